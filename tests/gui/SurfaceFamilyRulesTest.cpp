// The element families' rules that are numbers and texts: knob ring spans, the selected cell of a
// grid, the transform plate, the voice jitter, MIDI badges, format names and the about geometry.
#include "gui/surface/SurfaceFamilyRules.h"

#include <gtest/gtest.h>

using namespace sorbel::gui;

namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;
}

TEST (SurfaceFamilyRules, KnobRingSweepsOrMarks)
{
    struct Case
    {
        int type;
        float p48, third, glow, from, to;
    };
    const float D = 0.5f * 1.5f * kPi - 0.75f * kPi; // third value 0.5: twelve o'clock
    for (const auto& c : { Case { 18, 1.0f, 0.75f, 0.0f, 0.0f, 0.375f * kPi },     // bipolar from the top
                           Case { 18, 1.0f, 0.25f, 0.0f, -0.375f * kPi, 0.0f },    // ... also leftwards
                           Case { 18, 0.0f, 0.5f, 0.0f, -0.75f * kPi, D },         // sweep from the lower left
                           Case { 18, 0.004f, 0.5f, 0.0f, -0.75f * kPi, D },       // rounds to 0 %: still a sweep
                           Case { 18, 0.01f, 0.5f, 0.0f, D - 0.03f * kPi, D + 0.03f * kPi }, // 1 %: a marker
                           Case { 19, 0.0f, 0.5f, 0.0f, D - 0.03f * kPi, D + 0.03f * kPi },  // type 19: a marker
                           Case { 19, 0.0f, 0.5f, 0.5f, D - 0.045f * kPi, D + 0.045f * kPi }, // pressed: wider
                           Case { 19, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f } })                       // 1 or more wins over type 19
    {
        FFX_Element e;
        e.type = c.type;
        // This value picks the ring style: at 1 the ring starts from the top, so a third value of
        // 0.5 leaves it with no length, as in the last case.
        e.params[48] = c.p48;
        e.follow_out = c.third;
        // A glow of 0.5 widens the marker's half-width from 0.03 pi to 0.045 pi while its centre
        // stays on the angle.
        const auto span = knobRingSpan (e, c.glow);
        EXPECT_NEAR (span.getStart(), c.from, 1e-5f) << c.type << " " << c.p48 << " " << c.third;
        EXPECT_NEAR (span.getEnd(), c.to, 1e-5f) << c.type << " " << c.p48 << " " << c.third;
    }
}

TEST (SurfaceFamilyRules, KnobClearAreaReachesTheBottomOfTheBox)
{
    FFX_Element e;
    e.x = 0.1f;
    e.y = 0.2f;
    e.w = 0.1f;
    e.h = 0.3f;
    const auto k = knobGeometry (e, 1000, 400);
    // The radius follows the 100 px width (0.1 of 1000), which is the shorter side here, as the
    // height is 0.3 * 400 = 120 px.
    EXPECT_NEAR (k.radius, 0.29344f * 100.0f, 1e-3f);
    const auto area = knobClearArea (k, 400);
    EXPECT_GE ((float) area.getBottom(), k.box.getBottom());
    EXPECT_LE ((float) area.getY(), k.box.getY());
    // The left margin scales with the window's height, not its width: 0.00597 * 400 is about 2.4
    // px.
    EXPECT_LE ((float) area.getX(), k.box.getX() - 0.00597f * 400.0f);
}

TEST (SurfaceFamilyRules, GridSelectsTheNearestCell)
{
    struct Case
    {
        float v;
        int n, cell;
    };
    // The cell is v * (n - 1), rounded with halves going up: 0.4375 * 8 = 3.5 picks cell 4, 0.43 *
    // 8 = 3.44 picks cell 3. Values outside 0 to 1 are held to the end cells, and NaN must give
    // cell 0 rather than an undefined index.
    for (const auto& c : { Case { 0.5f, 9, 4 }, Case { 0.4375f, 9, 4 }, Case { 0.43f, 9, 3 }, Case { 1.0f, 9, 8 }, Case { 0.0f, 9, 0 },
                           Case { -1.0f, 9, 0 }, Case { 2.0f, 3, 2 }, Case { std::nanf (""), 4, 0 } })
        EXPECT_EQ (selectedSubButton (c.v, c.n), c.cell) << c.v << " of " << c.n;
    // No single threshold fits these four answers, since 17 and 127 show the text while 18 and 131
    // do not.
    EXPECT_TRUE (gridShowsEntryText (127));
    EXPECT_TRUE (gridShowsEntryText (17));
    EXPECT_FALSE (gridShowsEntryText (18));
    EXPECT_FALSE (gridShowsEntryText (131));
}

TEST (SurfaceFamilyRules, TransformPlateColourFadeAndName)
{
    struct Case
    {
        int a, b;
        float mix;
        juce::uint32 colour;
        float fade;
        const char* name;
    };
    // An id of 0 means that side is empty. With a alone the fade is (1 - mix) / 0.1, with b alone
    // mix / 0.1, both capped at 1, so 0.95 and 0.05 each give 0.5. With both sides set the plate
    // stays opaque and changes colour instead.
    for (const auto& c : { Case { 270, 0, 0.03f, 0xffe5c454, 1.0f, "MULT" }, // (1 - 0.03) / 0.1 is above 1
                           Case { 270, 0, 0.2f, 0xffe5c454, 1.0f, "MULT" },
                           Case { 270, 0, 0.95f, 0xffe5c454, 0.5f, "MULT" },
                           Case { 0, 271, 0.05f, 0xff52d6a4, 0.5f, "GAIN" },
                           Case { 270, 271, 0.45f, 0xffe5c454, 1.0f, "MULT" },
                           Case { 270, 271, 0.55f, 0xff52d6a4, 1.0f, "GAIN" },
                           Case { 400, 0, 0.0f, 0xff888888, 1.0f, "?" },   // past the catalogue
                           Case { -3, 0, 0.0f, 0xff888888, 1.0f, "?" } })  // below it
    {
        const auto p = transformPlate (c.a, c.b, c.mix);
        // Ids outside the catalogue still show a plate, grey and named "?"; two empty sides hide
        // it.
        EXPECT_TRUE (p.shown);
        EXPECT_EQ (p.colour.getARGB(), c.colour) << c.a << " " << c.b << " " << c.mix;
        EXPECT_NEAR (p.fade, c.fade, 1e-5f) << c.a << " " << c.b << " " << c.mix;
        EXPECT_EQ (p.name, juce::String (c.name));
    }
    EXPECT_FALSE (transformPlate (0, 0, 0.5f).shown);
    // Between 0.45 and 0.55 the colour moves smoothly and the name switches at 0.5.
    const auto mid = transformPlate (270, 271, 0.5f);
    EXPECT_NE (mid.colour.getARGB(), 0xffe5c454u);
    EXPECT_NE (mid.colour.getARGB(), 0xff52d6a4u);
    EXPECT_EQ (mid.name, "GAIN");
}

TEST (SurfaceFamilyRules, VoiceJitterComesFromTheTopBytesOfTwoHashes)
{
    // (0 + 1) * 0x9e3779b9 has top byte 0x9e, (0 + 1) * 0x85ebca6b 0x85.
    const auto j0 = voiceJitter (0);
    // A byte is spread over -2.5 to 2.5: 0x9e is 158, and (158 / 255 - 0.5) * 5 is about 0.6.
    EXPECT_NEAR (j0.x, (158.0f / 255.0f - 0.5f) * 5.0f, 1e-5f);
    EXPECT_NEAR (j0.y, (133.0f / 255.0f - 0.5f) * 5.0f, 1e-5f);
    // 2 * 0x9e3779b9 wraps to 0x3c6ef372.
    EXPECT_NEAR (voiceJitter (1).x, (60.0f / 255.0f - 0.5f) * 5.0f, 1e-5f);
    for (int i = 0; i < 300; ++i)
    {
        // The bound is inclusive because the bytes 0 and 255 land exactly on -2.5 and 2.5.
        EXPECT_LE (std::abs (voiceJitter (i).x), 2.5f);
        EXPECT_LE (std::abs (voiceJitter (i).y), 2.5f);
    }
}

TEST (SurfaceFamilyRules, BadgeAndFormatTexts)
{
    EXPECT_EQ (badgeText (7, 1), "7/1");
    // Number 0 is a valid one and prints as "0", while -1 and 132 lie outside the range and give
    // an empty text.
    EXPECT_EQ (badgeText (0, 16), "0/16");
    EXPECT_EQ (badgeText (129, 2), "129/2");
    EXPECT_EQ (badgeText (130, 3), "PB/3");
    EXPECT_EQ (badgeText (131, 16), "AF/16");
    EXPECT_EQ (badgeText (132, 1), "");
    EXPECT_EQ (badgeText (-1, 1), "");

    // The index is the format code. Codes 3 and 4 share one name, and an unknown code gives a
    // single space, not an empty string.
    const char* const names[] = { " ", "VST", "VST3", "Audio Unit", "Audio Unit", "AAX", "Standalone", "Unity", " " };
    for (int code = 0; code <= 8; ++code)
        EXPECT_EQ (formatName (code), juce::String (names[code])) << code;
    EXPECT_EQ (formatName (-1), " ");
}

TEST (SurfaceFamilyRules, AboutGeometry)
{
    const float W = 1400.0f, H = 500.0f;
    // The third argument is the progress, 1 being fully open, and the last one the direction, true
    // for opening.
    const auto opened = aboutGeometry (W, H, 1.0f, true);
    const auto quarter = aboutGeometry (W, H, 0.25f, true);
    EXPECT_FLOAT_EQ (quarter.band_x, W); // wholly off to the right
    EXPECT_NEAR (opened.picture_x - quarter.picture_x, 0.0455f * W, 0.01f);
    // The band does not move at an even pace: 0.625 is halfway from 0.25 to 1, yet the band stands
    // at 787.5 px, not at 700.
    EXPECT_NEAR (aboutGeometry (W, H, 0.625f, true).band_x, 0.5625f * W, 0.01f);
    EXPECT_FLOAT_EQ (opened.band_x, 0.0f);
    // Closing fades the picture faster.
    EXPECT_NEAR (aboutGeometry (W, H, 0.5f, false).picture_opacity, 0.125f, 1e-6f);
    EXPECT_NEAR (aboutGeometry (W, H, 0.5f, true).picture_opacity, 0.5f, 1e-6f);
    // The product box is at most 256 px and drifts left as the screen opens.
    EXPECT_LE (opened.box_side, 256.0f);
    // The lower height keeps the 256 px cap out of the way: 0.7 * 300 is already only 210, so the
    // formula itself is measured.
    EXPECT_NEAR (aboutGeometry (W, 300.0f, 1.0f, true).box_side, 0.7f * (300.0f - aboutGeometry (W, 300.0f, 1.0f, true).t), 1e-3f);
    EXPECT_NEAR (quarter.box_x - opened.box_x, 0.75f * 0.3f * opened.box_side, 1e-3f);
}
