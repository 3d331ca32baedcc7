// The surface's drawing rules that need no window: captions, text boxes, steps, opacity bytes,
// colours, the glow sprite, the fixed texts and the layer images the painter makes for a size.
#include "gui/kit/SharedLook.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/GlowSprite.h"
#include "gui/surface/SurfaceLabels.h"
#include "gui/surface/SurfaceTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sorbel::gui;

// Each row gives captionText a raw label and the caption expected from it. The label is streamed
// into the failure message because all the rows share one check.
TEST (SurfaceLabels, CaptionTextRule)
{
    struct Case
    {
        const char* tag;
        const char* caption;
    };
    // The caption is the part before the first colon, or the whole text when there is no colon.
    // One leading "+" or "**" is dropped, so "+*Odd:" keeps its star. A semicolon starts a new
    // line, and a part that begins with "-" ends the caption: "A;-b;c:" gives "A" and loses the
    // "c" too.
    for (const Case c : { Case { "-x:NAME_Hidden", "" }, Case { "+Gain:NAME_Gain::help", "Gain" },
                          Case { "**Mix:NAME_Mix", "Mix" }, Case { "+*Odd:", "*Odd" }, Case { "A;B:NAME_Two lines", "A\nB" },
                          Case { "A;-B:NAME_Cut", "A" }, Case { "A;-b;c:", "A" }, Case { "P.BEND;RANGE;X", "P.BEND\nRANGE\nX" },
                          Case { ":NAME_Nothing before", "" }, Case { "", "" } })
        EXPECT_EQ (captionText (c.tag), juce::String (c.caption)) << c.tag;
    // A null label is accepted and reads as an empty caption.
    EXPECT_EQ (captionText (nullptr), juce::String());

    // A label that fills its field without a terminator is read to the field's end only.
    FFX_Element e;
    // Filling the whole field leaves no zero byte and no colon in it, so only the size of the
    // field can stop the reading.
    std::memset (e.label, 'Q', sizeof (e.label));
    EXPECT_EQ (captionText (e.label).length(), FFX_Element::kTextBytes);
}

TEST (SurfaceLabels, TextBoxFollowsOffsetSizeAndLength)
{
    // A 1000 x 400 surface (aspect 2.5); the element's centre is (0.2, 0.25); four characters give
    // a base box 2 x 0.025 x (0.7 x 4 / 2.5 + 0.05) = 0.0585 wide and 0.05 high.
    FFX_Element e;
    e.x = 0.1f;
    e.y = 0.2f;
    e.w = 0.2f;
    e.h = 0.1f;
    struct Case
    {
        // The first three values are offset_x, offset_y and size, in the order the failure message
        // prints them; 0.5 in an offset means no shift.
        TextPlacement p;
        juce::Rectangle<int> box;
    };
    // The edges are rounded, not the width. The centre is at pixel (200, 100) and the width is
    // 58.5, so the left edge 170.75 becomes 171, the right edge 229.25 becomes 229, and the box is
    // 58 wide. An offset counts double: 0.6 is 0.1 from the middle and moves the box 0.2 x 1000 =
    // 200 pixels. Without the centring tolerance 0.5005 would move it by one pixel, to 172.
    for (const Case c : {
             Case { { 0.5f, 0.5f, 0.14f, 0.0f }, { 171, 90, 58, 20 } },     // size 0.14: no growth
             Case { { 0.5005f, 0.5f, 0.14f, 0.0f }, { 171, 90, 58, 20 } },  // within 0.0007: exactly centred
             Case { { 0.6f, 0.5f, 0.14f, 0.0f }, { 371, 90, 58, 20 } },     // 0.2 of the width to the right
             Case { { 0.5f, 0.55f, 0.14f, 0.0f }, { 171, 130, 58, 20 } },   // 0.1 of the height down
             Case { { 0.5f, 0.5f, 0.24f, 0.0f }, { 153, 84, 94, 32 } },     // grown by 0.3 of itself per side
             Case { { 0.5f, 0.5f, 0.0f, 0.0f }, { 195, 98, 10, 4 } },       // shrunk by 0.42 per side
             Case { { 0.5f, 0.5f, -1.0f, 0.0f }, { 200, 100, 0, 0 } },      // shrunk past nothing: empty
         })
        EXPECT_EQ (textBox (e, c.p, 4, 1000, 400), c.box) << c.p.offset_x << " " << c.p.offset_y << " " << c.p.size;

    // The count is of raw characters, so the leading "+" that captionText drops is included here.
    EXPECT_EQ (charactersBeforeColon ("+Gain:NAME_Gain"), 5);
    // One coordinate that is not a number is enough to give an empty box.
    e.x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (textBox (e, {}, 4, 1000, 400).isEmpty());
}

TEST (SurfaceLabels, StepIndexAndOpacityByte)
{
    struct Step
    {
        float v;
        int n, k;
    };
    // The value times the second argument is rounded to the nearest step and held between 0 and
    // that argument: 0.5 x 15 = 7.5 gives 8, 0.99 x 53 = 52.47 gives 52. A value that is not a
    // number counts as step 0.
    for (const Step s : { Step { 0.0f, 15, 0 }, Step { -2.0f, 15, 0 }, Step { 1.0f, 15, 15 }, Step { 7.0f, 53, 53 },
                          Step { 0.2f, 15, 3 }, Step { 0.5f, 15, 8 }, Step { 0.99f, 53, 52 }, Step { 0.999f, 7, 7 },
                          Step { std::nanf (""), 38, 0 } })
        EXPECT_EQ (stepIndex (s.v, s.n), s.k) << s.v << "/" << s.n;

    struct Byte
    {
        float a;
        int byte;
    };
    // Values below 0 and not-a-number give 0, values above 1 give 255. Cutting 0.5 x 255 = 127.5
    // short would give 127, so the row with 128 guards the middle.
    for (const Byte b : { Byte { -1.0f, 0 }, Byte { 0.0f, 0 }, Byte { std::nanf (""), 0 }, Byte { 0.46f, 117 },
                          Byte { 0.5f, 128 }, Byte { 0.999f, 255 }, Byte { 1.0f, 255 }, Byte { 3.0f, 255 } })
        EXPECT_EQ ((int) opacityByte (b.a), b.byte) << b.a;
}

TEST (SurfaceLabels, ColoursOfElementsCaptionsAndTransforms)
{
    FFX_Element e;
    e.colours[7][0] = 300.7f; // truncated, then the low byte
    e.colours[7][1] = 12.9f;
    e.colours[7][2] = 255.0f;
    e.colours[7][3] = 128.6f;
    // 300.7 is cut to 300, whose low byte is 300 - 256 = 44 = 0x2c; 12.9 becomes 0x0c and 128.6
    // becomes the alpha 0x80.
    EXPECT_EQ (elementColour (e, 7).getARGB(), 0x802c0cffu);
    // The third argument replaces the element's own alpha by full opacity and leaves the other
    // channels alone.
    EXPECT_EQ (elementColour (e, 7, true).getARGB(), 0xff2c0cffu);

    const auto grey = juce::Colours::lightgrey.interpolatedWith (juce::Colours::grey, 0.25f);
    struct Case
    {
        juce::uint32 in;
        juce::Colour out;
    };
    // The rows sit on both sides of two limits: 4 is still black and 5 is grey, 190 (0xbe) is
    // still grey and 191 (0xbf) is white at alpha 0xe0. 0xbebebe has a larger channel sum than
    // 0xbf0000 and still stays grey, so the sum does not decide.
    for (const Case c : { Case { 0xff040000, juce::Colours::black }, Case { 0x80000004, juce::Colours::black },
                          Case { 0xff050000, grey }, Case { 0xff646464, grey }, Case { 0xffbebebe, grey },
                          Case { 0xffbf0000, juce::Colours::white.withAlpha ((juce::uint8) 0xe0) },
                          Case { 0xffffffff, juce::Colours::white.withAlpha ((juce::uint8) 0xe0) } })
    {
        EXPECT_EQ (captionColour (juce::Colour (c.in), true), c.out) << juce::String::toHexString ((int) c.in);
        // With the flag off the colour passes through untouched, alpha included.
        EXPECT_EQ (captionColour (juce::Colour (c.in), false), juce::Colour (c.in));
    }

    // The alpha of 0x40 shows that number 0 takes over the caller's colour but makes it opaque.
    // The other numbers below give colours that do not depend on it.
    const auto own = juce::Colour (0x40123456);
    EXPECT_EQ (getMathTransformColour (0, 5, own), juce::Colour (0xff123456));
    EXPECT_EQ (getMathTransformColour (271, 5, own), juce::Colour (0xff52d6a4));
    EXPECT_EQ (getMathTransformColour (42, 5, own), juce::Colour (0xff9cb3cc));
    EXPECT_EQ (getMathTransformColour (1, 3, own), juce::Colour (0xff96618f));
    EXPECT_EQ (getMathTransformColour (313, 16, own), juce::Colour (0xffad705a));
    // 313 with 16 still has a colour of its own; 314 as the first argument, or 17 as the second,
    // falls back to the same grey.
    EXPECT_EQ (getMathTransformColour (314, 3, own), juce::Colour (0xff888888));
    EXPECT_EQ (getMathTransformColour (1, 17, own), juce::Colour (0xff888888));
}

TEST (SurfaceLabels, ElementFontsByStep)
{
    EXPECT_STREQ (elementFontName (0), "Arial");
    EXPECT_STREQ (elementFontName (18 + 5), "Impact");
    EXPECT_STREQ (elementFontName (53), "Wingdings");
    // The names cover steps 0 to 53, and the step after the last gives null, so a caller has to
    // check before using the name as text.
    EXPECT_EQ (elementFontName (54), nullptr);
    EXPECT_FALSE (elementFont (0.0f, 20.0f).isBold());
    // elementFont takes a fraction of 53 steps, not a step number. Bold begins at step 36, so
    // 35/53 and 36/53 check both sides of that limit.
    EXPECT_FALSE (elementFont (35.0f / 53.0f, 20.0f).isBold());
    EXPECT_TRUE (elementFont (36.0f / 53.0f, 20.0f).isBold());
    EXPECT_TRUE (elementFont (1.0f, 20.0f).isBold());
    // Fonts come through the shared table: an element asking for Arial gets its installed stand-in.
    EXPECT_EQ (elementFont (0.0f, 20.0f).getTypefaceName(), substituteFont ("Arial", "Regular").family);
}

TEST (SurfaceGlow, SpriteOfSide600)
{
    const auto sprite = makeGlowSprite (600);
    // These two must stop the test, because the pixel reads below use coordinates up to 599.
    ASSERT_EQ (sprite.getWidth(), 600);
    ASSERT_EQ (sprite.getHeight(), 600);
    juce::Image::BitmapData data (sprite, juce::Image::BitmapData::readOnly);
    // The stored pixel is read directly. JUCE's colour getters undo the premultiplication and
    // would hide the channel values checked here.
    const auto raw = [&] (int x, int y) { return *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y)); };
    EXPECT_EQ (raw (300, 300).getNativeARGB(), 0xffffffffu);
    // 150 px right of the centre: x = 0.5, r = 0.354, alpha 0.0171 x 255 -> 4, white premultiplied.
    EXPECT_EQ (raw (450, 300).getAlpha(), 4);
    EXPECT_EQ (raw (450, 300).getRed(), 4);
    EXPECT_EQ (raw (300, 150).getAlpha(), 4);
    // An r of 0.354 at x = 0.5 is the distance divided by the square root of 2. It is about 0.71
    // at the middle of an edge and reaches about 1 only in the corners, where the glow has faded
    // to nothing.
    for (auto corner : { juce::Point<int> (0, 0), { 599, 0 }, { 0, 599 }, { 599, 599 } })
        EXPECT_EQ (raw (corner.x, corner.y).getNativeARGB(), 0u) << corner.toString();
    // The middle of an edge keeps a faint halo.
    EXPECT_EQ (raw (0, 300).getAlpha(), 1);

    EXPECT_EQ (makeGlowSprite (300).getWidth(), 300);
    // A side of 0 gives an invalid image, not an empty one that could be drawn.
    EXPECT_FALSE (makeGlowSprite (0).isValid());
}

TEST (SurfaceTexts, DropMessages)
{
    EXPECT_EQ (updateDropMessage (118), "Drop to Update to 1.1.8");
    EXPECT_EQ (updateDropMessage (110), "Drop to Update to 1.1.0");
    EXPECT_EQ (updateDropMessage (105), "Drop to Update to 1.0.5");
    EXPECT_EQ (updateDropMessage (101), "Drop to Update to 1.0.1");
    // 100 and lower give no message at all; 101 is the lowest number here that does.
    EXPECT_EQ (updateDropMessage (100), "");
    EXPECT_EQ (updateDropMessage (-1), "");

    // The flag picks between the two Retime Rate endings. The number adds a base only where it has
    // a name here: 3 gives 1/8T, while 0 and 6 add none.
    EXPECT_EQ (grooveDropMessage ("Funk", 0, false), "Drop to Import Groove:\nFunk\n\n - set Retime Rate from MIDI File)\n");
    EXPECT_EQ (grooveDropMessage ("Funk", 3, true), "Drop to Import Groove:\nFunk\n\n(With 1/8T as base - Adapted to Retime Rate)\n");
    EXPECT_EQ (grooveDropMessage ("Funk", 6, true), "Drop to Import Groove:\nFunk\n\n - Adapted to Retime Rate)\n");
}

TEST (SurfaceTexts, HelpTexts)
{
    EXPECT_EQ (helpText (0, false, {}), "Enable this option to exit the editor using the ESCAPE key.");
    EXPECT_EQ (helpText (41, false, {}), "Redo last change (not Editor Redo)");
    EXPECT_EQ (helpText (-1, false, {}), "");
    // Valid indices run from 0 to 41; on either side the text is empty rather than an error.
    EXPECT_EQ (helpText (42, false, {}), "");
    EXPECT_EQ (helpText (11, false, "/x/out"), "Set custom export folder, current is: /x/out");
    EXPECT_TRUE (helpText (27, false, {}).contains (MakerAddresses::site));
    EXPECT_EQ (helpText (34, false, {}), "Input meter.            Click to enlarge.");
    const auto packs = helpText (33, true, {}), plain = helpText (33, false, {});
    EXPECT_TRUE (packs.endsWith ("Right-click to move to another pack"));
    EXPECT_TRUE (plain.endsWith ("SEVERAL CLICKS: Generate Random Names"));
    // The position of SHIFT fixes the padding as well as the words before it: character 37 in the
    // plain text and 44 in the packs text.
    EXPECT_EQ (plain.indexOf ("SHIFT"), 20 + 17);
    EXPECT_EQ (packs.indexOf ("SHIFT"), 20 + 24);
    for (int i = 0; i < kHelpTexts; ++i)
        EXPECT_TRUE (helpText (i, false, "/f").isNotEmpty()) << i;
}

TEST (SurfacePainterImages, MadeForTheSizeAndTheHalfGlow)
{
    NIRD_OPENGL_FINAL_FX surface;
    surface.veil_level = 0.0f;
    surface.setSize (1600, 600);
    juce::Image target (juce::Image::RGB, 1600, 600, true);
    // The target is captured by reference, so the larger or smaller image assigned to it later is
    // the one painted on.
    const auto paint = [&] {
        juce::Graphics g (target);
        surface.paint (g);
    };
    paint();
    // The address of the pixel data serves as the image's identity: the same address after another
    // paint means the layer was kept. It must not be null, or that comparison would prove nothing.
    const auto* first = surface.painter.image (0).getPixelData();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (surface.painter.image (7).getBounds(), juce::Rectangle<int> (0, 0, 1600, 600));
    EXPECT_EQ (surface.painter.glow_sprite().getWidth(), 600);
    // Without elements nothing but the top line is drawn.
    EXPECT_EQ (target.getPixelAt (800, 0), juce::Colour (0xff555555));
    EXPECT_EQ (target.getPixelAt (800, 300), juce::Colour (0xff000000));

    paint();
    EXPECT_EQ (surface.painter.image (0).getPixelData(), first); // same size: nothing made again

    // The size stays the same here, yet the layers are made again, because this preference halves
    // the glow's side from the surface height 600 to 300.
    surface.set_Preference (14, true, false);
    paint();
    EXPECT_EQ (surface.painter.glow_sprite().getWidth(), 300);
    EXPECT_NE (surface.painter.image (0).getPixelData(), first);

    surface.setSize (800, 300);
    target = juce::Image (juce::Image::RGB, 800, 300, true);
    paint();
    EXPECT_EQ (surface.painter.image (3).getBounds(), juce::Rectangle<int> (0, 0, 800, 300));
    // Half of the new height of 300, so the halving outlasts a change of size.
    EXPECT_EQ (surface.painter.glow_sprite().getWidth(), 150);
}
