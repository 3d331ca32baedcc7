// Caption and value-text rules of the surface.
#include "gui/surface/SurfaceLabels.h"

#include "gui/kit/SharedLook.h"

#include <cmath>

namespace sorbel::gui
{
namespace
{
// 18 families, the whole run repeated three times in the index space.
constexpr const char* kFontFamilies[18] = { "Arial",
                                            "Arial Black",
                                            "Comic Sans MS",
                                            "Courier New",
                                            "Georgia",
                                            "Impact",
                                            "Lucida Console",
                                            "Lucida Sans Unicode",
                                            "Palatino Linotype",
                                            "Tahoma",
                                            "Times New Roman",
                                            "Trebuchet MS",
                                            "Verdana",
                                            "Symbol",
                                            "MS Serif",
                                            "MS Sans Serif",
                                            "Webdings",
                                            "Wingdings" };
// Three runs of the 18 families; it must change along with the table and the styles in
// elementFont.
constexpr int kFontCount = 54;

struct TransformColour
{
    int id;
    juce::uint32 argb;
};
constexpr TransformColour kBasicColours[] = {
    { 271, 0xff52d6a4 }, { 270, 0xffe5c454 }, { 272, 0xffff9850 }, { 273, 0xffe46755 }, { 3, 0xff78ba58 },
    { 7, 0xffb8ce55 },   { 9, 0xffe85d91 },   { 278, 0xffe8a178 }, { 19, 0xffc57add }, { 21, 0xffaa8ee8 },
    { 127, 0xff63c9d8 }, { 155, 0xff5e9ddf }, { 4, 0xff8794ec },   { 5, 0xff48aeac },   { 26, 0xffd58fc0 },
    { 208, 0xff91bda8 }, { 25, 0xffbba66b },  { 42, 0xff9cb3cc },
};
constexpr juce::uint32 kCategoryColours[17] = { 0xff888888, 0xffaa873b, 0xffa65346, 0xff96618f, 0xff596ba8, 0xff728b45,
                                                0xff398c9e, 0xffa06e38, 0xff9f5673, 0xff8055a6, 0xff448d72, 0xff9c9441,
                                                0xff457aaf, 0xff788b69, 0xff438d89, 0xff797395, 0xffad705a };
constexpr int kLastTransform = 313;

juce::uint8 channel (float v) { return (juce::uint8) ((int) v & 0xff); }
}

// Rounds a value from 0 to 1 to the nearest of n + 1 positions, where n is the last index and must
// be at least 1. With n = 7, 0.43 gives floor (3.01 + 0.5) = 3.
int stepIndex (float v, int n)
{
    if (v >= 1.0f)
        return n;
    // Written as a negation so that NaN ends up at 0 as well.
    if (! (v > 0.0f))
        return 0;
    const int k = (int) std::floor ((v + 0.5f / (float) n) * (float) n);
    return juce::jlimit (0, n, k);
}

// Limits its input, unlike channel(): anything above 1 is opaque, and negative values and NaN are
// transparent. 0.5 gives 128.
juce::uint8 opacityByte (float a)
{
    if (! (a > 0.0f))
        return 0;
    if (a >= 1.0f)
        return 255;
    return (juce::uint8) juce::roundToInt (a * 255.0f);
}

// The colour components are floats already on the 0 to 255 scale, so they are not multiplied here.
juce::Colour elementColour (const FFX_Element& e, int k, bool opaque)
{
    const auto& c = e.colours[k];
    const juce::uint8 alpha = opaque ? (juce::uint8) 255 : channel (c[3]);
    return juce::Colour (channel (c[0]), channel (c[1]), channel (c[2]), alpha);
}

// Reduces a raw label to what is shown: "++Cut;off:NAME" becomes "Cut" and "off" on two lines. A
// null tag or a leading '-' gives no caption.
juce::String captionText (const char* tag)
{
    if (tag == nullptr || tag[0] == '-')
        return {};
    // The length is bounded because a label that fills its buffer may have no terminator.
    auto text = juce::String::fromUTF8 (tag, (int) strnlen (tag, FFX_Element::kTextBytes));
    if (text.startsWithChar ('+') || text.startsWithChar ('*'))
    {
        const auto lead = text[0];
        int i = 0;
        // Only the run of the first character goes, so "+*A" leaves "*A".
        while (text[i] == lead)
            ++i;
        text = text.substring (i);
    }
    text = text.upToFirstOccurrenceOf (":", false, false);
    // Has to run before the semicolons become line breaks, or the ";-" mark would no longer be
    // found.
    text = text.upToFirstOccurrenceOf (";-", false, true);
    return text.replaceCharacter (';', '\n');
}

TextPlacement captionPlacement (const FFX_Element& e)
{
    return { e.label_box[0], e.label_box[1], e.label_box[2], e.label_box[3] };
}

TextPlacement valuePlacement (const FFX_Element& e) { return { e.unit_box[0], e.unit_box[1], e.unit_box[2], e.unit_box[3] }; }

int charactersBeforeColon (const juce::String& text) { return text.upToFirstOccurrenceOf (":", false, false).length(); }

// Computes a pixel box around the element's centre. An offset of 0.5 means centred, and the
// distance from it counts double: offset_x 0.6 shifts the text by 0.2 of the surface width.
juce::Rectangle<int> textBox (const FFX_Element& e, const TextPlacement& p, int characters, int width, int height)
{
    const double W = width, H = height;
    const double aspect = height > 0 ? W / H : 1.0;
    double cx = e.x + e.w * 0.5;
    if (std::abs (p.offset_x - 0.5f) >= 0.0007f)
        cx += 2.0 * (p.offset_x - 0.5);
    const double cy = e.y + e.h * 0.5 + 2.0 * (p.offset_y - 0.5);
    // The width grows with the text and is divided by the aspect, so it follows the surface
    // height. Ten characters on 1600 by 800 give b = 3.55 and a half width of 142 pixels before
    // scaling.
    const double b = 0.7 * characters / aspect + 0.05;

    double left = (cx - 0.025 * b) * W, right = (cx + 0.025 * b) * W;
    double top = (cy - 0.025) * H, bottom = (cy + 0.025) * H;
    // Size 0.14 leaves the box as it is. Each side moves by s times the full extent, so size 0.5
    // gives s = 1.08 and a box 3.16 times as large.
    const double s = 3.0 * p.size - 0.42;
    const double growX = s * (right - left), growY = s * (bottom - top);
    left -= growX;
    right += growX;
    top -= growY;
    bottom += growY;
    // A shrink past nothing leaves an empty box at the centre.
    if (right < left)
        left = right = (left + right) * 0.5;
    if (bottom < top)
        top = bottom = (top + bottom) * 0.5;
    // A NaN or infinite placement must stop here, since rounding it to an integer gives no usable
    // result.
    if (! std::isfinite (left + right + top + bottom))
        return {};
    // The edges are rounded first and the size taken from them, so the right and bottom edges stay
    // on their own rounded pixels.
    const int l = (int) std::lround (left), t = (int) std::lround (top);
    return { l, t, (int) std::lround (right) - l, (int) std::lround (bottom) - t };
}

const char* elementFontName (int index)
{
    if (index < 0 || index >= kFontCount)
        return nullptr;
    return kFontFamilies[index % 18];
}

// The selector picks family and style together: 0.7 gives index 37, which is family 1 in the third
// run, hence bold. The first two runs are both regular.
juce::Font elementFont (float selector, float height)
{
    static constexpr const char* styles[3] = { "Regular", "Regular", "Bold" };
    const int index = juce::jmin (stepIndex (selector, 53), kFontCount - 1);
    return substitutedFont (elementFontName (index), styles[index / 18], height);
}

juce::Colour captionColour (juce::Colour colour7, bool contrast)
{
    if (! contrast)
        return colour7;
    // Brightness is the strongest channel. Up to 4 of 255 counts as black; above the grey c, about
    // 190, the text turns translucent white, and in between it takes that grey.
    const float b = (float) juce::jmax (colour7.getRed(), colour7.getGreen(), colour7.getBlue()) / 255.0f;
    if (b <= 0.017f)
        return juce::Colours::black;
    const auto c = juce::Colours::lightgrey.interpolatedWith (juce::Colours::grey, 0.25f);
    const float cb = (float) juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) / 255.0f;
    return b > cb ? juce::Colours::white.withAlpha ((juce::uint8) 0xe0) : c;
}

void drawTextInBox (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, float fontSelector, int lines)
{
    if (box.isEmpty() || text.isEmpty())
        return;
    // The font height follows the box, so textBox alone decides how large a text appears.
    g.setFont (elementFont (fontSelector, 0.95f * (float) box.getHeight()));
    g.drawFittedText (text, box, juce::Justification::centred, lines);
}

// The first rule that fits wins: id 0 keeps the element's own colour, ids out of range are grey,
// then the table of single ids, then the category. Id 271 therefore ignores its category, while id
// 100 in category 2 takes the third category colour.
juce::Colour getMathTransformColour (int id, int category, juce::Colour own)
{
    if (id == 0)
        return own.withAlpha ((juce::uint8) 255);
    if (id > kLastTransform || id < 0)
        return juce::Colour (0xff888888);
    for (const auto& b : kBasicColours)
        if (b.id == id)
            return juce::Colour (b.argb);
    if (category < 0 || category >= (int) std::size (kCategoryColours))
        return juce::Colour (0xff888888);
    return juce::Colour (kCategoryColours[category]);
}
}
