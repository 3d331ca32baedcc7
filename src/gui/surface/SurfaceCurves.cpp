// Curve displays: grid or dB scale and the selection overlay in layer 1; the filled curve, the
// silence tint, the zoom text, the unison voice map and the transform plate in layer 2; the
// modulation bar, hover icon, zoom preview, play and level lines, trail dots and trail activity
// in the live pass.
#include "gui/kit/SharedLook.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceFamilyRules.h"
#include "gui/surface/SurfaceIcons.h"
#include "gui/surface/SurfaceLabels.h"
#include "gui/surface/SurfacePainter.h"
#include "gui/surface/SurfaceTables.h"
#include "modules/ringmod/ZidureDistribution.h"
#include "shapes/ShapeShort.h"

#include <cmath>

namespace sorbel::gui
{
namespace
{
// The null test comes first, so loops can pass the result of surface.element() straight in and
// dereference it once this returns true.
bool isCurveDisplay (const FFX_Element* e) { return e != nullptr && (e->type == 9 || e->type == 10); }

// Element positions are fractions of the surface, so the same element maps to whatever size is
// passed in: x = 0.25 on a width of 800 starts at pixel 200. The layer passes give the layer's
// size, the live pass the surface's.
juce::Rectangle<float> displayBounds (const FFX_Element& e, int W, int H)
{
    return { e.x * (float) W, e.y * (float) H, e.w * (float) W, e.h * (float) H };
}

// The length is capped at the size of the label field, so a label that fills the whole array
// without a terminator is not read past its end. Case is ignored.
bool labelHas (const FFX_Element& e, const char* tag)
{
    return juce::String::fromUTF8 (e.label, (int) strnlen (e.label, sizeof (e.label))).containsIgnoreCase (tag);
}

// Cached tag tests of the live pass.
bool isBipolar (FFX_Element& e)
{
    // The value -2 means not tested yet. The label is searched once and the answer kept as 0 or 1,
    // so a label changed later has no effect here until the field is set back to -2.
    if (e.props.ISBIPOLAR == -2)
        e.props.ISBIPOLAR = labelHas (e, ":ISBIPOLAR:") ? 1 : 0;
    return e.props.ISBIPOLAR == 1;
}

bool isResponse (FFX_Element& e)
{
    // Works as in isBipolar: -2 asks for one label search, and 0 or 1 is the remembered answer.
    if (e.props.ISRESPONS == -2)
        e.props.ISRESPONS = labelHas (e, ":ISRESPONS:") ? 1 : 0;
    return e.props.ISRESPONS == 1;
}

// A path scaled to fit `box` (aspect kept, centred), never enlarged; nothing for an empty path.
void fillFitted (juce::Graphics& g, const juce::Path& icon, juce::Rectangle<float> box, bool onlyShrink)
{
    const auto b = icon.getBounds();
    // Empty bounds on either side would leave no usable scale for the fit.
    if (b.isEmpty() || box.isEmpty())
        return;
    const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (b, box);
    // With onlyShrink set, an icon that would need a scale of 1 or more is left out altogether,
    // not drawn at its own size. A path 20 wide and high in a box of 40 by 40 gives scale 2 and
    // draws nothing; in a box of 10 by 10 it gives 0.5 and is drawn.
    if (onlyShrink && ! (fit.mat00 < 1.0f))
        return;
    g.fillPath (icon, fit);
}

juce::Colour opaque (juce::Colour c) { return c.withAlpha ((juce::uint8) 255); }

// sRGB channel to linear light and back.
float linear (float v) { return v <= 0.04045f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f); }
// Inverse of linear(). The two thresholds belong together: 0.04045 / 12.92 is about 0.0031308, so
// a change to one function needs the matching change in the other.
float gamma (float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow (v, 1.0f / 2.4f) - 0.055f; }
// The weights apply to linear light, hence the conversion of each channel first. They add up to 1,
// so white gives 1 and black 0; alpha plays no part.
float luminance (juce::Colour c)
{
    return 0.2126f * linear (c.getFloatRed()) + 0.7152f * linear (c.getFloatGreen()) + 0.0722f * linear (c.getFloatBlue());
}

// A colour brought to relative luminance `target` (never brighter than its brightest channel
// allows).
juce::Colour atLuminance (juce::Colour c, float target)
{
    const float l = luminance (c);
    // Black has no hue to scale and would divide by zero below. Written as a negated test, it also
    // catches a luminance that is not a number.
    if (! (l > 0.000001f))
        return c;
    float r = linear (c.getFloatRed()), g = linear (c.getFloatGreen()), b = linear (c.getFloatBlue());
    // One factor for all three linear channels keeps the hue, and the first limit stops the
    // largest channel at 1. Pure blue has luminance 0.0722; for a target of 0.3 the wanted factor
    // is about 4.16, but the limit is 1, so it stays as it is.
    const float k = std::min (1.0f / std::max ({ r, g, b }), target / l);
    r *= k;
    g *= k;
    b *= k;
    return juce::Colour::fromFloatRGBA (gamma (r), gamma (g), gamma (b), c.getFloatAlpha());
}

// The transform colour and fade of a voice's symbol glow.
juce::Colour voiceColour (const NIRD_SHAPE_Short_Voice& v, float& fade)
{
    const float t = juce::jlimit (0.0f, 1.0f, v.transform_mix);
    if (v.transform_a != 0 && v.transform_b != 0)
    {
        // With two transforms the colour changes over only in the middle of the mix, from 0.4 to
        // 0.6, with a smoothstep. A mix of 0.45 gives u = 0.25 and a weight of about 0.16 for the
        // second colour; below 0.4 the first colour is used alone.
        const float u = juce::jlimit (0.0f, 1.0f, (t - 0.4f) / 0.2f);
        fade = 1.0f;
        return transformColour (v.transform_a).interpolatedWith (transformColour (v.transform_b), u * u * (3.0f - 2.0f * u));
    }
    // With one transform or none, colour and fade come from the same function that draw_curves
    // uses for the transform plate, so glow and plate agree.
    const auto plate = transformPlate (v.transform_a, v.transform_b, t);
    fade = plate.fade;
    return plate.colour;
}
}

// Returns the index of the first element whose FREEZEOUT is 1, or -1 when there is none. The
// search runs again only when the surface's list generation differs from the remembered one, so a
// FREEZEOUT changed without a new generation goes unnoticed.
int SurfacePainter::selection_overlay_element (const NIRD_OPENGL_FINAL_FX& surface)
{
    if (selection_generation != surface.list_generation)
    {
        selection_generation = surface.list_generation;
        pointer.selection_overlay = -1;
        for (int i = 0; i < surface.element_count() && pointer.selection_overlay < 0; ++i)
            if (const auto* e = surface.element (i); e != nullptr && e->props.FREEZEOUT == 1)
                pointer.selection_overlay = i;
    }
    return pointer.selection_overlay;
}

// Redraws the background of each shown curve display in one go; unlike draw_curves it has no dirty
// test. Displays that are hidden or marked as having no curve are skipped before the clear, so
// their pixels in this layer stay untouched.
void SurfacePainter::draw_curve_backgrounds (NIRD_OPENGL_FINAL_FX& surface)
{
    auto& layer = images[1];
    blank[1] = false;
    juce::Graphics g (layer);
    const int W = layer.getWidth(), H = layer.getHeight();
    const int selection = selection_overlay_element (surface);

    for (int i = 0; i < surface.element_count(); ++i)
    {
        auto* e = surface.element (i);
        if (! isCurveDisplay (e) || ! surface.is_element_shown (i) || FFX_PROPS_NOCURVEDRAW (e))
            continue;
        const auto r = displayBounds (*e, W, H);
        // The grid, labels and overlay are translucent, so drawing over the old pixels would make
        // them denser with each redraw. The intersection keeps a display that reaches over the
        // layer's edge inside the image.
        layer.clear (outerPixels (r).getIntersection (layer.getBounds()));
        const float L = r.getX(), T = r.getY(), Wd = r.getWidth(), Hd = r.getHeight();
        const float tg = 0.0007f * Wd;

        if (labelHas (*e, ":SHOWDBVISU:"))
        {
            const float a = 0.5f * Hd, cy = T + a;
            // Distances of the scale lines from the centre line, as linear amplitude times half
            // the height: a is full scale at the top and bottom edges, 0.5 a lies about 6 dB and
            // 0.25 a about 12 dB lower, and 0 is the centre line.
            const float offsets[5] = { a, 0.75f * a, 0.5f * a, 0.25f * a, 0.0f };
            g.setColour (juce::Colours::lightgrey.withAlpha ((juce::uint8) 0x2b));
            for (int k = 0; k < 5; ++k)
            {
                g.fillRect (L, cy - offsets[k], Wd, 1.0f);
                // The last offset is 0, where the mirrored line would land on the first one and
                // double its opacity.
                if (k != 4)
                    g.fillRect (L, cy + offsets[k], Wd, 1.0f);
            }
            static const char* const texts[4] = { "0 dB", "-3 dB", "-6 dB", "-12 dB" };
            g.setColour (juce::Colours::lightgrey.withAlpha ((juce::uint8) 0x5e));
            g.setFont (substitutedFont ("Tahoma", "Regular", juce::jlimit (0.1f, 10000.0f, 0.1f * a)));
            const float inset = 0.02f * a, boxW = std::max (0.0f, Wd - 2.0f * inset), boxH = std::max (1.0f, 0.2f * a);
            for (int k = 0; k < 4; ++k)
            {
                const float up = cy - offsets[k], down = cy + offsets[k];
                // In the upper half a label hangs below its line and in the lower half it stands
                // on it, so the 0 dB labels at the outer edges stay inside the display. The centre
                // line has no label.
                const juce::Rectangle<float> upper (L + inset, up, boxW, boxH), lower (L + inset, down - boxH, boxW, boxH);
                g.drawText (texts[k], upper, juce::Justification::topLeft, false);
                g.drawText (texts[k], lower, juce::Justification::bottomLeft, false);
                g.drawText (texts[k], upper, juce::Justification::topRight, false);
                g.drawText (texts[k], lower, juce::Justification::bottomRight, false);
            }
        }
        else
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
            const int c = e->grid_x, rows = e->grid_y;
            // A count of n cells needs n + 1 lines, both edges included. A count of zero draws no
            // lines and avoids the division by zero; the rows below follow the same rule.
            if (c > 0)
                for (int k = 0; k <= c; ++k)
                    g.drawLine (L + (float) k * Wd / (float) c, T, L + (float) k * Wd / (float) c, T + Hd, tg);
            if (rows > 0)
                for (int k = 0; k <= rows; ++k)
                    g.drawLine (L, T + (float) k * Hd / (float) rows, L + Wd, T + (float) k * Hd / (float) rows, tg);
        }

        // From here on the loop body runs only for the selection display, and only with both
        // switches on. Drawing meant for each display has to go above this line.
        if (i != selection || ! surface.selection_switches[0] || ! surface.selection_switches[1])
            continue;
        // The stripe pattern is built on first need and reused while the image is valid. It has
        // the layer's size and a one pixel stripe every 2.5 % of the width, so every 25 pixels on
        // a layer 1000 wide.
        if (! hatch.isValid())
        {
            hatch = juce::Image (juce::Image::ARGB, W, H, true);
            juce::Graphics hg (hatch);
            hg.setColour (juce::Colours::white);
            for (float x = 0.0f; x < (float) W; x += 0.025f * (float) W)
                hg.fillRect (x, 0.0f, 1.0f, (float) H);
        }
        const float s = surface.selection_start, l = surface.selection_length;
        std::vector<juce::Rectangle<float>> parts;
        // Start and length are fractions of the display, and a selection that runs past the right
        // edge continues from the left. Start 0.8 with length 0.5 gives one part from 0.8 to 1 and
        // one from 0 to 0.3. A length of 1 or more covers the whole display wherever it starts.
        if (s + l <= 1.0f)
            parts.push_back ({ L + s * Wd, T, l * Wd, Hd });
        else if (l >= 1.0f)
            parts.push_back (r);
        else
        {
            parts.push_back ({ L + s * Wd, T, (1.0f - s) * Wd, Hd });
            parts.push_back ({ L, T, (s + l - 1.0f) * Wd, Hd });
        }
        for (const auto& part : parts)
        {
            g.setColour (juce::Colours::lightyellow.withAlpha ((juce::uint8) 0x0d));
            g.fillRect (part);
            // The pattern is anchored at the layer's origin, not at the part, so the stripes of
            // the two halves of a wrapped selection belong to one continuous grid.
            g.setTiledImageFill (hatch, 0, 0, 0.05f);
            g.fillRect (part);
            g.setColour (juce::Colours::lightyellow.withAlpha ((juce::uint8) 0x52));
            g.drawRect (part, 1.7f);
            if (part.getWidth() > 10.0f)
            {
                g.setColour (juce::Colours::lightyellow.withAlpha ((juce::uint8) 0xcc));
                const juce::Rectangle<float> box (part.getX() + 0.05f * Hd, part.getY() + 0.16f * Hd,
                                                  std::max (0.0f, part.getWidth() - 0.1f * Hd), std::max (0.0f, 0.12f * Hd));
                // The shrink-only flag means the icon appears only where it has to be reduced to
                // fit this box.
                fillFitted (g, surface.icons[1], box, true);
            }
        }
    }
}

// Redraws either all editable curve displays or just those marked dirty. Each one is built from
// the bottom up: fill, outline, silence tint, zoom text, voice map and last the transform plate,
// so a later step covers an earlier one.
void SurfacePainter::draw_curves (NIRD_OPENGL_FINAL_FX& surface, bool all)
{
    auto& layer = images[2];
    blank[2] = false;
    juce::Graphics g (layer);
    const int W = layer.getWidth(), H = layer.getHeight();

    for (int i = 0; i < surface.element_count(); ++i)
    {
        auto* e = surface.element (i);
        if (! isCurveDisplay (e) || ! surface.is_element_shown (i) || ! FFX_PROPS_ALLOW_EDIT (e) || FFX_PROPS_NOCURVEDRAW (e))
            continue;
        if (! all && ! surface.element_dirty[(size_t) i])
            continue;
        // The mark is cleared before the early exits below, so an inactive display or one without
        // a shape also counts as done until it is marked again. Displays skipped by the visibility
        // test above keep their mark and are drawn once they are shown.
        surface.element_dirty[(size_t) i] = false;

        const auto r = displayBounds (*e, W, H);
        layer.clear (outerPixels (r).getIntersection (layer.getBounds()));
        // An inactive display gets a dark cover in place of its curve, voice map and plate.
        if (! surface.is_element_active (i))
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xba));
            g.fillRect (r);
            continue;
        }
        const auto* shape = surface.element_shapes[(size_t) i].get();
        // A display without a shape, or 7 pixels wide or less, stays empty: its old pixels are
        // already cleared. Both edges are rounded before the subtraction, so 10.4 to 17.6 counts
        // as 8 pixels and is drawn.
        if (shape == nullptr || std::round (r.getRight()) - std::round (r.getX()) <= 7.0f)
            continue;

        const float L = r.getX(), T = r.getY(), Wd = r.getWidth(), Hd = r.getHeight(), bottom = T + Hd;
        // The curve starts on a whole pixel and spans one pixel more than the rounded width, so it
        // reaches past the right edge without a gap. With a left edge of 10.3 and a width of 99.6
        // it runs from 10 to 111, while the display ends at 109.9.
        const float span = std::round (Wd) + 1.0f;
        const auto X = [&] (float u) { return std::floor (L) + u * span; };
        const auto Y = [&] (float v) { return T + (1.0f - v) * Hd; };

        const bool dyna = FFX_PROPS_IS_DYNA (e);
        auto fill = elementColour (*e, 3, true);
        auto stroke = elementColour (*e, 4);
        if (dyna)
        {
            const float t = juce::jlimit (0.0f, 1.0f, shape->transform_mix);
            const auto a = shape->transform_a, b = shape->transform_b;
            const auto own4 = elementColour (*e, 4), own3 = elementColour (*e, 3, true);
            // A side without a transform falls back to the element's own colour, so a mix from
            // none to one fades in from the normal look. The outline is then pulled 55 % back
            // towards its own colour; the fill below takes the transform colour in full.
            stroke = opaque ((a != 0 ? transformColour (a) : own4).interpolatedWith (b != 0 ? transformColour (b) : own4, t))
                         .interpolatedWith (own4, 0.55f);
            fill = (a != 0 ? transformColour (a) : own3).interpolatedWith (b != 0 ? transformColour (b) : own3, t);
        }
        // The gradient runs over the height of the display, not of the curve, so all segments
        // share the same tint at the same height. It stays the current fill until the outline sets
        // its colour after the loop.
        g.setGradientFill (juce::ColourGradient (fill.withAlpha ((juce::uint8) 0xc6), 0.0f, T, fill.withAlpha ((juce::uint8) 0x5e), 0.0f,
                                                 bottom, false));
        juce::Path curve;
        for (const auto& s : shape->segments)
        {
            const juce::Point<float> p0 (X (s.x1), Y (s.y1)), p3 (X (s.x2), Y (s.y2));
            // c1 and c2 place the control point as fractions of the way from the segment's start
            // to its end. From x1 = 0.2 to x2 = 0.6, c1 = 0.5 puts it at 0.4; with c2 also 0.5 the
            // segment is a straight line. The single point serves as both control points of the
            // cubic.
            const juce::Point<float> c (X (s.x1 + s.c1 * (s.x2 - s.x1)), Y (s.y1 + s.c2 * (s.y2 - s.y1)));
            juce::Path piece;
            // The upper corners of the filled piece are rounded to whole pixels, so two segments
            // that meet at the same x get the same corner there. The outline keeps the exact
            // positions.
            piece.startNewSubPath (std::floor (p0.x + 0.5f), p0.y);
            piece.cubicTo (c, c, { std::floor (p3.x + 0.5f), p3.y });
            piece.lineTo (p3.x, bottom);
            piece.lineTo (p0.x, bottom);
            piece.closeSubPath();
            g.fillPath (piece);
            // Each segment opens its own sub-path, so a jump in level between two segments is not
            // joined by a vertical stroke.
            curve.startNewSubPath (p0);
            curve.cubicTo (c, c, p3);
        }
        g.setColour (stroke);
        g.strokePath (curve, juce::PathStrokeType (std::max (0.00196f * Wd, 1.7f), juce::PathStrokeType::mitered,
                                                   juce::PathStrokeType::butt));

        if (isResponse (*e) && ! shape->segments.empty())
        {
            // The highest point is taken from the start of each segment and the end of the last
            // one, which covers all nodes while the segments join up.
            float m = shape->segments.back().y2;
            for (const auto& s : shape->segments)
                m = std::max (m, s.y1);
            if (m < 0.05f)
            {
                // The tint grows as the peak falls below 0.05: a peak of 0.02 gives an opacity of
                // 0.6, and a curve at zero gives full red.
                g.setColour (juce::Colours::red.withAlpha (opacityByte ((0.05f - m) / 0.05f)));
                g.fillRect (r);
            }
        }

        const float zoom = surface.shape_zoom[(size_t) i];
        if (dyna && zoom > 1.0f)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x42));
            g.setFont (substitutedFont ("Tahoma", "Bold", 0.1f * Hd));
            const float in = 0.035f * Hd;
            g.drawFittedText ("x " + juce::String (zoom, 2),
                              juce::Rectangle<float> (L + in, T + in, std::max (0.0f, Wd - 2 * in), std::max (0.0f, Hd - 2 * in)).toNearestInt(),
                              juce::Justification::centredTop, 2);
        }

        // Drawn over the finished curve but before the plate, so the voice map's dark cover does
        // not hide the plate.
        if (i == surface.specials.unison)
            draw_voice_map (g, surface, i);

        const auto plate = transformPlate (shape->transform_a, shape->transform_b, shape->transform_mix);
        if (plate.shown)
        {
            // A pill in the lower right corner, from 67 % to 99 % of the width and 77 % to 96 % of
            // the height.
            const juce::Rectangle<float> B (L + 0.67f * Wd, T + 0.77f * Hd, 0.32f * Wd, 0.19f * Hd);
            const auto I = B.reduced (std::min (0.05f * B.getWidth(), 0.5f * B.getWidth()), std::min (0.12f * B.getHeight(), 0.5f * B.getHeight()));
            const float f = plate.fade;
            g.setColour (juce::Colours::black.withAlpha (opacityByte (0.8f * f)));
            g.fillRoundedRectangle (B, 0.5f * B.getHeight());
            g.setColour (plate.colour.withAlpha (opacityByte (f)));
            g.fillRoundedRectangle (I, 0.5f * I.getHeight());
            // The rim fades in twice as fast as the body and is fully white from a fade of 0.5.
            g.setColour (juce::Colours::white.withAlpha (opacityByte (std::min (2.0f * f, 1.0f))));
            g.drawRoundedRectangle (I, 0.5f * I.getHeight(), std::max (0.11f * I.getHeight(), 1.0f));
            g.setFont (substitutedFont ("Tahoma", "Bold", 0.67f * I.getHeight()));
            g.drawText (plate.name, I, juce::Justification::centred, true);
        }
    }
}

// Dims the display, then draws in two passes: the halos of all voices first and the symbols after
// them, so no halo covers a neighbour's symbol. The counts and the preset text come last. It
// relies on the caller having found the element and its shape non-null, and on g drawing into
// layer 2, whose size it reads.
void SurfacePainter::draw_voice_map (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface, int i)
{
    const auto& e = *surface.element (i);
    const auto* shape = surface.element_shapes[(size_t) i].get();
    const int W = images[2].getWidth(), H = images[2].getHeight();
    const auto r = displayBounds (e, W, H);
    const float L = r.getX(), T = r.getY(), Wd = r.getWidth(), Hd = r.getHeight();

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x5e));
    g.fillRect (r);
    const auto& points = shape->voice_points;
    // With fewer than two voices only the dark cover is drawn. The return comes before saveState,
    // so the graphics state stays balanced.
    if (points.size() < 2)
        return;

    float sum = 0.0f;
    for (const auto& p : points)
        sum += p.level;
    // Base symbol size, shrinking as the summed levels grow, within limits. For a width of 560, a
    // sum of 28 or less gives about 18.9 pixels and a sum of 100 or more about 5.3.
    const float u = 0.91f * Wd / juce::jlimit (28.0f, 100.0f, sum) * 1.04f;
    // A mode counts as on when its element's current_in is above 0.5; a null element counts as
    // off.
    const auto modeOn = [&] (int index) {
        const auto* m = surface.element (index);
        return m != nullptr && m->current_in > 0.5f;
    };
    const auto& sp = surface.specials;
    const bool zidure = modeOn (sp.zidure), bow = modeOn (sp.bow), harmonic = modeOn (sp.harmonic), flip = modeOn (sp.flip);
    const auto c = (shape->ST >= 0.0f ? juce::Colours::orange.interpolatedWith (juce::Colours::white, 0.2f)
                                      : juce::Colours::blue.interpolatedWith (juce::Colours::white, 0.5f))
                       .withAlpha ((juce::uint8) 0x80);
    // The halos are brought to this luminance, so transform colours of different brightness glow
    // about as strongly as the symbols.
    const float Lc = luminance (c);
    static const juce::Path star = starIcon();
    const auto sb = star.getBounds();
    // The star is scaled about the origin of its own coordinates, not the centre of its bounds, so
    // its reach is the largest distance of any bound from that origin.
    const float extent = std::max ({ std::abs (sb.getX()), std::abs (sb.getY()), std::abs (sb.getRight()), std::abs (sb.getBottom()) });

    g.saveState();
    // Keeps the halos and symbols of voices near the edge out of neighbouring displays. It applies
    // to everything up to restoreState, the texts included.
    g.reduceClipRegion (outerPixels (r));

    for (size_t k = 0; k < points.size(); ++k)
    {
        const auto& p = points[k];
        if ((p.transform_a == 0 && p.transform_b == 0) || ! (p.level > 0.0f))
            continue;
        float fade = 0.0f;
        auto colour = atLuminance (voiceColour (p, fade), Lc);
        const float level = juce::jlimit (0.0f, 1.0f, p.level);
        // The jitter moves only the halo; the symbol pass below uses the exact position. It is
        // keyed by the voice's index in the list, which skipped voices do not shift.
        const auto centre = juce::Point<float> (L + p.x * Wd, T + p.y * Hd) + voiceJitter ((int) k);
        const float s = u * level;
        float r1 = 0.0f, r2 = 2.33f * s * extent, t0 = 0.0f;
        if (zidure)
        {
            // The halo starts at the outer edge of the voice's circle: the circle drawn below has
            // a diameter of 3.8 * 0.64 s, so its radius is 1.216 s, plus half the line thickness.
            // For s = 10 this gives r1 = 12.7, r2 = about 28.9 and t0 = about 0.44. These factors
            // must change together with those of the symbol pass.
            r1 = std::max (0.108f * s, 1.0f) / 2.0f + 1.216f * s;
            r2 = r1 + 1.6172f * s;
            t0 = r2 > 0.0f ? std::min (r1 / r2, 0.999f) : 0.0f;
        }
        if (! (r2 > 0.0f))
            continue;
        const float a = 0.082f * fade * level;
        juce::ColourGradient halo (colour.withAlpha (opacityByte (a)), centre, colour.withAlpha ((juce::uint8) 0), centre.translated (r2, 0.0f), true);
        // The constructor's two stops are dropped and only its centre and radius kept. The new
        // stops hold full strength up to t0, then fall to 35 % at 45 % of the remaining way, to 8
        // % at 75 %, and to nothing at the rim.
        halo.clearColours();
        halo.addColour (0.0, colour.withAlpha (opacityByte (a)));
        halo.addColour (t0, colour.withAlpha (opacityByte (a)));
        halo.addColour ((1.0f - t0) * 0.45f + t0, colour.withAlpha (opacityByte (0.35f * a)));
        halo.addColour (t0 + 0.75f * (1.0f - t0), colour.withAlpha (opacityByte (0.08f * a)));
        halo.addColour (1.0, colour.withAlpha ((juce::uint8) 0));
        g.setGradientFill (halo);
        juce::Path area;
        area.addEllipse (juce::Rectangle<float> (2 * r2, 2 * r2).withCentre (centre));
        if (zidure)
        {
            area.addEllipse (juce::Rectangle<float> (2 * r1, 2 * r1).withCentre (centre));
            // Even-odd filling turns the two circles into a ring, which leaves the inside of the
            // voice's circle free of glow.
            area.setUsingNonZeroWinding (false);
        }
        g.fillPath (area);
    }

    // An opaque copy of the symbol colour, from which the mode lines take an opacity that follows
    // each voice's level.
    const auto rgb = c.withAlpha ((juce::uint8) 255);
    for (size_t k = 0; k < points.size(); ++k)
    {
        const auto& p = points[k];
        const float level = juce::jlimit (0.0f, 1.0f, p.level);
        const float s = u * p.level, thickness = std::max (0.108f * s, 1.0f), rho = 0.64f * s;
        const juce::Point<float> at (L + p.x * Wd, T + p.y * Hd);
        if (zidure)
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x17));
            g.fillEllipse (juce::Rectangle<float> (3.8f * rho, 3.8f * rho).withCentre (at));
            // Each voice's symbol is the wave the engine's table gives it with this wave selected
            // (the table the voices play from, so the map shows what sounds).
            const int n = SORBEL_zidure_wave (surface.selected_preview, p.voice, shape->voice_counts & 0xffff);
            g.setColour (c);
            // A wave number outside the table, or one with an empty path, leaves just the circle.
            if (n >= 0 && n < NIRD_OPENGL_FINAL_FX::kOscillatorPreviews && ! surface.oscillator_paths[(size_t) n].isEmpty())
                g.strokePath (surface.oscillator_paths[(size_t) n], juce::PathStrokeType (thickness / std::max (rho, 0.001f)),
                              juce::AffineTransform::scale (rho).translated (at));
            g.drawEllipse (juce::Rectangle<float> (3.8f * rho, 3.8f * rho).withCentre (at), thickness);
        }
        else
        {
            g.setColour (c);
            g.fillPath (star, juce::AffineTransform::scale (rho).translated (at));
        }
        if (bow)
        {
            g.setColour (rgb.withAlpha (opacityByte (0.18f * level)));
            g.drawLine (at.x, T, at.x, T + Hd, 1.0f);
        }
        // Joins each voice to the one before it, so the first has no line. A step that does not go
        // to the right is left out unless flip is on.
        if (harmonic && k > 0)
        {
            const auto& q = points[k - 1];
            if (p.x > q.x || flip)
            {
                g.setColour (rgb.withAlpha (opacityByte (0.33f * level)));
                g.drawLine (L + q.x * Wd, T + q.y * Hd, at.x, at.y, 1.6f);
            }
        }
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2e));
    g.setFont (substitutedFont ("Tahoma", "Regular", 0.09f * Hd));
    const int in = (int) (0.027f * Hd);
    // voice_counts packs two 16 bit numbers. The low half is shown first and the high half in
    // brackets: 0x00030008 reads "8 (3)". The low half is also the voice count handed to the wave
    // table above.
    g.drawFittedText (juce::String (shape->voice_counts & 0xffff) + " (" + juce::String ((shape->voice_counts >> 16) & 0xffff) + ")",
                      juce::Rectangle<float> (L + (float) in, T + (float) in, std::max (0.0f, Wd - 2.0f * (float) in),
                                              std::max (0.0f, Hd - 2.0f * (float) in))
                          .toNearestInt(),
                      juce::Justification::topLeft, 2);

    if (surface.loaded_preset_fade > 0.0f && surface.loaded_preset_text.isNotEmpty())
    {
        // The factor keeps the text at full strength until the fade drops below about 0.43, after
        // which it dies away: a fade of 0.2 gives 0.46. The dark cover follows the same value, so
        // both vanish together.
        const float f = juce::jlimit (0.0f, 1.0f, 2.3f * surface.loaded_preset_fade);
        g.setColour (juce::Colours::black.withAlpha (opacityByte (0.62f * f)));
        g.fillRect (r);
        g.setColour (juce::Colours::white.withAlpha (opacityByte (f)));
        g.setFont (substitutedFont ("Tahoma", "Bold", 0.23f * Hd));
        g.drawFittedText (surface.preset_name_line, r.toNearestInt(), juce::Justification::centred, 2);
        g.setColour (juce::Colours::lightgreen.interpolatedWith (juce::Colours::white, 0.5f).withAlpha (opacityByte (f)));
        g.setFont (substitutedFont ("Tahoma", "Bold", 0.17f * Hd));
        g.drawFittedText (surface.preset_category_line, r.translated (0.0f, 0.127f * Hd).toNearestInt(), juce::Justification::centredTop, 2);
    }
    g.restoreState();
}

// Draws what moves, straight in surface pixels and not into a layer. For each active display the
// order is modulation bar, hover icon, zoom preview, play lines, dots and activity tint, and later
// ones lie on top. Nothing is drawn while kick_sync_on is set.
void SurfacePainter::draw_live_curves (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface)
{
    if (surface.kick_sync_on)
        return;
    const int W = surface.getWidth(), H = surface.getHeight();
    // The lines show while playing, and also when stopped as long as playhead_second is off.
    const bool playLines = surface.playhead_playing || ! surface.playhead_second;

    for (int i = 0; i < surface.element_count(); ++i)
    {
        auto* e = surface.element (i);
        if (! isCurveDisplay (e) || ! surface.is_element_shown (i) || ! surface.is_element_active (i))
            continue;
        const auto r = displayBounds (*e, W, H);
        const float L = r.getX(), T = r.getY(), Wd = r.getWidth(), Hd = r.getHeight();
        const bool editable = FFX_PROPS_ALLOW_EDIT (e), noCurve = FFX_PROPS_NOCURVEDRAW (e);
        const auto* shape = surface.element_shapes[(size_t) i].get();
        const int activity = surface.trail_activity_count;

        // Modulation bar.
        if (e->params[12] > 0.0f)
        {
            g.setColour (elementColour (*e, 5, true).withAlpha (opacityByte (e->params[12])));
            // The position parameter reaches a fifth of the width beyond both sides: 0 puts the
            // bar's left edge at -0.2, 0.5 at the middle and 1 at 1.2 of the width. The small
            // addition keeps the bar from having no width at all.
            const float x = L + (1.4f * e->params[15] - 0.2f) * Wd, wb = (e->params[14] + 0.0001f) * Wd;
            const float v = e->follow_out, radius = e->params[13] * 0.5f * wb;
            if (isBipolar (*e))
            {
                if (std::abs (v - 0.5f) > 0.001f)
                {
                    // A bipolar bar grows from the middle line in either direction. With a height
                    // of 200, a value of 0.75 fills the 50 pixels above the middle and 0.25 the 50
                    // below it; a value at the middle has no bar.
                    const float a = T + 0.5f * Hd, b = T + Hd - v * Hd;
                    g.fillRoundedRectangle (x, std::min (a, b), wb, std::abs (b - a), radius);
                }
            }
            else if (v > 0.001f)
                g.fillRoundedRectangle (x, T + Hd - v * Hd, wb, v * Hd, radius);
        }

        // The hovered display's edit icon.
        const float hoverFade = surface.curve_hover_fade;
        if (i == surface.hovered_curve && editable && hoverFade > 0.0f)
        {
            auto area = outerPixels (r);
            // For these displays only the right half lights up, which is where the icon sits in
            // any case.
            if (FFX_PROPS_IS_DYNA (e))
                area = area.withLeft (juce::roundToInt (r.getCentreX()));
            g.setColour (juce::Colours::white.withAlpha (opacityByte (0.028f * hoverFade)));
            g.fillRect (area);
            // The second term ties the icon to the height of the whole surface, so it does not
            // become tiny in a low display: a display 100 high on a surface 800 high gets 18.4
            // pixels, not 5.
            const float q = std::max (0.05f * Hd, 0.023f * (float) H);
            const juce::Rectangle<float> box (L + 0.7f * Wd - q / 2, T + 0.5f * Hd - q / 2, q, q);
            g.setColour (juce::Colours::white.withAlpha (opacityByte (0.127f * hoverFade + 0.2f)));
            g.fillRoundedRectangle (box, 0.07f * q);
            g.setColour (juce::Colours::white.withAlpha (opacityByte (juce::jlimit (0.0f, 1.0f, 0.25f + 0.25f * hoverFade + 0.5f * surface.curve_button_fade))));
            for (float dy : { -0.23f * q, 0.0f, 0.23f * q })
                g.drawLine (box.getX() + 0.127f * q, box.getCentreY() + dy, box.getRight() - 0.127f * q, box.getCentreY() + dy, 0.1f * q);
        }

        // Zoom preview.
        if (FFX_PROPS_IS_ZOOMABLE (e) && ! noCurve && surface.zoom_peak > 0.0f)
        {
            // The square root lifts weak peaks, and the offset hides the faintest: a peak of 0.25
            // gives 0.45, and one of 0.0025 or less gives nothing.
            const float a = juce::jlimit (0.0f, 1.0f, std::sqrt (surface.zoom_peak) - 0.05f);
            // Unlike the element bounds, this rectangle is used as it is, already in surface
            // pixels.
            const auto z = surface.zoom_preview;
            g.setColour (juce::Colours::orange.interpolatedWith (juce::Colours::yellow, 0.55f).withAlpha (opacityByte (0.32f * a)));
            g.fillRect (z);
            static const juce::Path magnifier = magnifierIcon();
            const float in = 0.32f * z.getWidth();
            const auto inner = z.reduced (std::min (in, 0.5f * z.getWidth()), std::min (in, 0.5f * z.getHeight()));
            const auto mb = magnifier.getBounds();
            if (! inner.isEmpty() && ! mb.isEmpty())
            {
                const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (mb, inner);
                g.setColour (juce::Colours::white.withAlpha (opacityByte (a)));
                // The stroke is scaled with the path: its width is given in the icon's units.
                g.strokePath (magnifier, juce::PathStrokeType (0.17f * 0.32f * z.getWidth() / fit.mat00), fit);
            }
        }

        // Play position, level and start line, and the trail dots: only while the audio runs.
        if (surface.audio_running)
        {
            if (editable && ! noCurve)
            {
                // A negative start value counts back from the right edge, so -0.25 becomes 0.75.
                // Without a shape the start is 0 and the rate 1.
                float p0 = shape != nullptr ? shape->ST : 0.0f;
                if (p0 < 0.0f)
                    p0 += 1.0f;
                p0 = juce::jlimit (0.0f, 1.0f, p0);
                const float rate = shape != nullptr ? shape->SP : 1.0f;
                float x;
                if (e->type == 9)
                {
                    const float pr = rate * e->current_in;
                    // The position is multiplied by the rate and wrapped into the display: rate 2
                    // at 0.75 gives 1.5 and so 0.5. A finished run without a start offset is
                    // pinned to the right edge, because wrapping would throw the line back to the
                    // left.
                    x = p0 == 0.0f && e->current_in == 1.0f ? 1.0f : pr - std::floor (pr);
                }
                else
                    x = juce::jlimit (0.0f, 1.0f, e->current_in);
                const float thickness = std::max (2.8f * 0.0007f * Wd, 1.0f);
                if (playLines)
                {
                    g.setColour (elementColour (*e, 6));
                    g.drawLine (L + x * Wd, T, L + x * Wd, T + Hd, thickness);
                    if (e->type == 9)
                    {
                        const float y = T + Hd - e->current_out * Hd;
                        g.drawLine (L, y, L + Wd, y, thickness);
                    }
                }
                // The start line does not depend on playLines, so it stays visible while the play
                // lines are hidden.
                if (p0 != 0.0f)
                {
                    g.setColour (juce::Colours::orange.withAlpha ((juce::uint8) 0xa3));
                    g.drawLine (L + p0 * Wd, T, L + p0 * Wd, T + Hd, thickness);
                }
            }

            // Trail dots.
            const bool trailAllowed = activity > 0 ? e->follow_out > 0.01f : surface.playhead_playing;
            // Displays no higher than a tenth of the surface show no dots. While trail activity
            // runs, the display's own follow_out decides; otherwise the playhead has to be
            // playing.
            if (surface.preferences[12] && e->h > 0.1f && trailAllowed)
            {
                const float d0 = 0.0007f * Wd;
                const auto& t = e->trail;
                const auto at = [&] (int k) { return juce::Point<float> (L + t.position[k] * Wd, T + (1.0f - t.value[k]) * Hd); };
                g.setColour (juce::Colours::white);
                if (glow.isValid() && ! (activity > 0 && e->current_in == 0.0f))
                {
                    // Weakens the glow in low displays: a height of 0.2 gives 0.4, and from half
                    // the surface's height on it is at full strength.
                    const float m = juce::jlimit (0.25f, 1.0f, 2.0f * e->h);
                    for (int k = 0; k < 2; ++k)
                    {
                        const float z = t.brightness[k];
                        if (! (z > 0.0f))
                            continue;
                        const float d = (4.0f * z + 3.7f) * d0;
                        g.setColour (juce::Colours::white);
                        g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (at (k)));
                        // The glow sets in only above a brightness of about 0.63, where the square
                        // passes 0.4, and is full at 1 in a tall display. Of the two dots only the
                        // first gets it.
                        const float o = juce::jlimit (0.0f, 1.0f, (z * z - 0.4f) * 1.7f * m);
                        if (k == 0 && o > 0.0f)
                        {
                            g.setOpacity (o);
                            // Half the image's height centres it in both directions, which takes a
                            // square glow image for granted.
                            const float half = 0.5f * (float) glow.getHeight();
                            g.drawImageAt (glow, (int) (at (k).x - half), (int) (at (k).y - half));
                            g.setOpacity (1.0f);
                        }
                    }
                }
                else
                    for (int k = 0; k < 2; ++k)
                        if (t.brightness[k] > 0.0f)
                        {
                            const float d = (7.0f * t.brightness[k] + 3.7f) * d0;
                            g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (at (k)));
                        }
            }
        }

        // Trail activity.
        if (e->type == 10 && ! noCurve && activity > 0)
        {
            const float fade = surface.trail_activity_fade;
            // Activity 1 is blue and any other positive value green. The tint reaches from the
            // left edge to the current position.
            const auto colour = activity == 1 ? juce::Colours::blue : juce::Colours::green;
            g.setColour (colour.withAlpha (opacityByte (0.1f * fade)));
            g.fillRect (L, T, juce::jlimit (0.0f, 1.0f, e->current_in) * Wd, Hd);
            // On the morph destination the right half is marked as well, laid over the progress
            // tint, so the two greens add up where they overlap.
            if (activity == 2 && i == surface.specials.lfe_morph_destination)
            {
                const juce::Rectangle<float> half (L + Wd / 2, T, Wd / 2, Hd);
                g.setColour (juce::Colours::green.withAlpha (opacityByte (0.1f * fade)));
                g.fillRect (half);
                g.setColour (juce::Colours::lightgreen.withAlpha (opacityByte (0.34f * fade)));
                // The margin is about 23 % of the shorter side: a half 200 wide and 100 high
                // leaves 22.9 pixels all round. Unlike the selection icon, this one may also be
                // enlarged to fill its box.
                const float in = 0.18f * 1.27f * std::min (half.getWidth(), Hd);
                fillFitted (g, surface.icons[0], half.reduced (std::min (in, 0.5f * half.getWidth()), std::min (in, 0.5f * Hd)), false);
            }
        }
    }
}
}
