// The logo and the link icon.
#include "gui/topbar/TopBarPictures.h"

namespace sorbel::gui::topbar_pictures
{
namespace
{
// The image cache is shared by the whole process and knows a picture by its key alone, so each
// picture needs its own; with a shared key, the second would come back as the first.
constexpr juce::int64 kLogoKey = 0x50c0b1a7a10601, kLinkKey = 0x50c0b1a7a10602;

// Returns the cached picture or, on a miss, draws and stores it. The size is not part of the key,
// so a new size under an old key has no effect while the old picture is cached.
template <typename Draw>
juce::Image cached (juce::int64 key, Draw draw, int width = kWidth, int height = kHeight)
{
    auto image = juce::ImageCache::getFromHashCode (key);
    if (image.isValid())
        return image;
    // The last argument clears the pixels, so whatever the drawing leaves untouched is
    // transparent.
    image = juce::Image (juce::Image::ARGB, width, height, true);
    {
        // The inner block ends the drawing context before the picture is put in the cache and
        // shared.
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        draw (g);
    }
    juce::ImageCache::addImageToCache (image, key);
    // Copies of an image share their pixels, so a caller that drew into the result would alter the
    // cached picture too.
    return image;
}

// The five letters of the maker's name as strokes in boxes of 56 x 75 with gaps of 16, on the
// picture's left part: the link icon's arrow, drawn beside the logo, takes the right end.
void drawWordmark (juce::Graphics& g)
{
    const juce::PathStrokeType stroke (11.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::square);
    // The step is a box plus its gap, 56 + 16 = 72. Letter 4 thus starts at 8 + 4 * 72 = 296 and
    // its box ends at 352, clear of the link icon's box, which begins at 420.
    const float top = 20.0f, h = 75.0f, w = 56.0f, step = 72.0f;
    auto letter = [&] (int i, auto&& build) {
        juce::Path p;
        build (p, 8.0f + step * (float) i);
        g.strokePath (p, stroke);
    };
    letter (0, [&] (juce::Path& p, float x) { // T
        p.startNewSubPath (x, top);
        p.lineTo (x + w, top);
        p.startNewSubPath (x + w / 2, top);
        p.lineTo (x + w / 2, top + h);
    });
    letter (1, [&] (juce::Path& p, float x) { p.addEllipse (x, top, w, h); }); // O
    letter (2, [&] (juce::Path& p, float x) { // V
        p.startNewSubPath (x, top);
        p.lineTo (x + w / 2, top + h);
        p.lineTo (x + w, top);
    });
    letter (3, [&] (juce::Path& p, float x) { // E
        p.startNewSubPath (x + w, top);
        p.lineTo (x, top);
        p.lineTo (x, top + h);
        p.lineTo (x + w, top + h);
        // A new sub-path lifts the pen, so the middle bar starts at the stem. It is 0.8 * 56 =
        // 44.8 long, shorter than the outer bars.
        p.startNewSubPath (x, top + h / 2);
        p.lineTo (x + 0.8f * w, top + h / 2);
    });
    letter (4, [&] (juce::Path& p, float x) { // K
        p.startNewSubPath (x, top);
        p.lineTo (x, top + h);
        p.startNewSubPath (x + w, top);
        // Both arms are one line turning here, so the turn gets a mitred corner, which overlaps
        // the stem and leaves no gap.
        p.lineTo (x + 6.0f, top + h / 2);
        p.lineTo (x + w, top + h);
    });
}

void drawLinkArrow (juce::Graphics& g)
{
    const juce::PathStrokeType stroke (9.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::square);
    juce::Path box;
    // The outline stays open between (452, 30) and (490, 68), leaving its upper right corner free
    // for the arrow.
    box.startNewSubPath (452.0f, 30.0f);
    box.lineTo (420.0f, 30.0f);
    box.lineTo (420.0f, 100.0f);
    box.lineTo (490.0f, 100.0f);
    box.lineTo (490.0f, 68.0f);
    g.strokePath (box, stroke);
    juce::Path arrow;
    arrow.startNewSubPath (455.0f, 65.0f);
    arrow.lineTo (500.0f, 20.0f);
    // The head's corner lies at (504, 16); half the 9-wide stroke brings its edge to 508.5, still
    // inside the 512-wide picture.
    arrow.startNewSubPath (472.0f, 16.0f);
    arrow.lineTo (504.0f, 16.0f);
    arrow.lineTo (504.0f, 48.0f);
    g.strokePath (arrow, stroke);
}
}

juce::Image logo() { return cached (kLogoKey, drawWordmark); }
juce::Image link_icon() { return cached (kLinkKey, drawLinkArrow); }

juce::Image pack_icon()
{
    constexpr juce::int64 kPackKey = 0x50c0b1a7a10603;
    return cached (
        kPackKey,
        [] (juce::Graphics& g) {
            const juce::PathStrokeType stroke (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
            juce::Path p;
            // The box's front and its open top edge.
            p.addRectangle (14.0f, 30.0f, 36.0f, 26.0f);
            // The two flaps, hinged on the top edge and leaning outwards.
            p.startNewSubPath (14.0f, 30.0f);
            p.lineTo (4.0f, 18.0f);
            p.lineTo (22.0f, 14.0f);
            p.lineTo (30.0f, 30.0f);
            // The second flap mirrors the first about x = 32: 14 becomes 50, 4 becomes 60, 22
            // becomes 42 and 30 becomes 34.
            p.startNewSubPath (50.0f, 30.0f);
            p.lineTo (60.0f, 18.0f);
            p.lineTo (42.0f, 14.0f);
            p.lineTo (34.0f, 30.0f);
            g.strokePath (p, stroke);
        },
        64, 64);
}
}
