// The pattern-grid screen's frames painted into a software image and probed at computed points
// away from any text: the trace marks by how long a cell was seen, the veil of a hovered button,
// which transition kinds draw the controls, the slots-full flash (and the intro that hides it) and
// the DONE control's glow after an add.
#include "gui/shapeeditor/PatternGridFixture.h"

#include <gtest/gtest.h>

using namespace sorbel_test;

namespace
{
const juce::Colour kWhite = juce::Colours::white, kBlack = juce::Colours::black;
const juce::Colour kViolet (0xffc71585), kGreyMark (0xff808080), kOrange (0xffffa500), kLightGreen (0xff90ee90);

// One frame over an opaque ground. Painting restarts a stopped timer: the test keeps time itself.
juce::Image frame (GridScreen& t, juce::Colour ground = kWhite)
{
    auto& s = *t.screen;
    juce::Image image (juce::Image::ARGB, s.getWidth(), s.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.fillAll (ground);
        s.paint (g);
    }
    s.stopTimer();
    return image;
}

juce::Colour at (const juce::Image& image, juce::Point<float> p) { return image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y)); }

void expectColour (juce::Colour got, juce::Colour want, int tolerance, const std::string& what)
{
    EXPECT_NEAR (got.getRed(), want.getRed(), tolerance) << what;
    EXPECT_NEAR (got.getGreen(), want.getGreen(), tolerance) << what;
    EXPECT_NEAR (got.getBlue(), want.getBlue(), tolerance) << what;
}

// A screen with nothing but the grid and the controls: help off, no hover.
void quiet (GridScreen& t)
{
    auto& s = *t.screen;
    s.help_on = false;
    s.help_fade = 0.0f;
    s.hover_fade = 0.0f;
}

// Bottom right, below the lattice and away from every control, caption and picture.
juce::Point<float> corner (const NIRD_SG_EDITOR_MOTIFLOOM_SCREEN& s) { return { (float) s.getWidth() - 4.0f, (float) s.getHeight() - 4.0f }; }

// Where the DONE control's cross strokes meet.
juce::Point<float> doneCross (const NIRD_SG_EDITOR_MOTIFLOOM_SCREEN& s)
{
    const auto& d = s.done_area;
    return { d.getRight() - 0.2f * 0.37f * d.getHeight(), d.getY() };
}
}

TEST (PatternGridPaint, TraceMarksFollowHowLongACellWasSeen)
{
    GridScreen t (1);
    quiet (t);
    auto& s = *t.screen;
    const int cell = 300;
    const float R = 5.0f * s.grid_transform.mat00;
    const auto centre = s.cell_point (cell);
    // Inside the mark's hexagon (half-width 0.69 of 0.8R) but outside its disc (radius 0.35R).
    const auto ring = centre + juce::Point<float> (0.5f * R, 0.0f);
    const auto plain = frame (t);
    const auto groundCentre = at (plain, centre), groundRing = at (plain, ring);

    const struct
    {
        float seen, traceFade;
        float hexAlpha;    // the white hexagon (grey below 0.37)
        bool grey, disc;
    } cases[] = {
        { 0.007f, 1.0f, 0.0f, false, false }, // too short to show
        { 0.2f, 1.0f, 1.0f, true, false },
        { 0.37f, 1.0f, 0.5f, false, true },   // the first violet mark: half strength
        { 1.147f, 1.0f, std::sqrt (0.777f) * 0.5f + 0.5f, false, true },
        { 1.147f, 0.5f, 0.5f * (std::sqrt (0.777f) * 0.5f + 0.5f), false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "seen " << c.seen << " trace fade " << c.traceFade);
        s.seen[1][cell] = c.seen;
        s.trace_fade = c.traceFade;
        const auto image = frame (t);
        const auto mark = c.grey ? kGreyMark : kWhite;
        expectColour (at (image, ring), groundRing.interpolatedWith (mark, c.hexAlpha), 4, "hexagon");
        auto middle = groundCentre.interpolatedWith (mark, c.hexAlpha);
        if (c.disc)
            middle = middle.interpolatedWith (kViolet, c.hexAlpha);
        expectColour (at (image, centre), middle, 4, "disc");
    }
    // The marks are of the current row: the same cell seen at another level shows nothing here.
    s.seen[1][cell] = 0.0f;
    s.seen[2][cell] = 1.0f;
    expectColour (at (frame (t), centre), groundCentre, 1, "another level's mark");
}

TEST (PatternGridPaint, AHoveredButtonVeilsTheScreenMoreOverTheTutorial)
{
    const struct
    {
        const char* what;
        float NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::*fade;
        bool tutorial;
        float veil;
    } cases[] = {
        { "tutorial", &NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::tutorial_hover_fade, true, 0.64f },
        { "done", &NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::done_hover_fade, false, 0.5f },
        { "trace", &NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::trace_hover_fade, false, 0.5f },
        // A hovered button that is not enabled (its enabled fade is 0) veils nothing.
        { "randomize, disabled", &NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::randomize_hover_fade, false, 0.0f },
        { "recall, disabled", &NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::recall_hover_fade, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        GridScreen t (1);
        quiet (t);
        auto& s = *t.screen;
        s.randomize_enabled_fade = s.recall_enabled_fade = 0.0f;
        s.*(c.fade) = 1.0f;
        s.tutorial_hover = c.tutorial;
        expectColour (at (frame (t), corner (s)), kWhite.interpolatedWith (kBlack, c.veil), 2, c.what);
    }
    // The fades add up, capped at a full veil of one half.
    GridScreen t (1);
    quiet (t);
    t.screen->trace_hover_fade = 0.3f;
    t.screen->done_hover_fade = 0.3f;
    expectColour (at (frame (t), corner (*t.screen)), kWhite.interpolatedWith (kBlack, 0.3f), 2, "two at 0.3");
    t.screen->done_hover_fade = 0.9f;
    expectColour (at (frame (t), corner (*t.screen)), kWhite.interpolatedWith (kBlack, 0.5f), 2, "capped");
}

TEST (PatternGridPaint, ControlsAreDrawnOnlyWithoutAZoomOrSlide)
{
    for (int kind : { 0, 2, 3, 4, 5, 6, 7, 8, 9 })
    {
        GridScreen t (2);
        quiet (t);
        t.shape().eS[17] = kind;
        t.shape().eS[18] = 500;
        t.screen->ZEPH_Refresh_from_SG_Current();
        t.screen->transition_progress = 0.3f;
        const auto cross = at (frame (t, kBlack), doneCross (*t.screen));
        const bool drawn = kind == 0 || kind == 4 || kind == 5;
        if (drawn)
            expectColour (cross, kOrange, 10, "kind " + std::to_string (kind));
        else
            EXPECT_GT (std::abs (cross.getBlue() - kOrange.getBlue()) + std::abs (cross.getGreen() - kOrange.getGreen())
                           + std::abs (cross.getRed() - kOrange.getRed()),
                       60)
                << "kind " << kind << " draws no DONE control";
    }
}

TEST (PatternGridPaint, SlotsFullFlashesVioletUnlessTheIntroRuns)
{
    GridScreen t (1, 11);
    quiet (t);
    auto& s = *t.screen;
    t.click (300);
    EXPECT_EQ (t.messages(), std::vector<int> { 5049 });
    ASSERT_FLOAT_EQ (s.slots_full_fade, 1.0f);
    expectColour (at (frame (t), corner (s)), kWhite.interpolatedWith (kViolet, 0.37f), 2, "full flash");
    t.tick (500); // the flash falls by one per second, drawn by its square
    expectColour (at (frame (t), corner (s)), kWhite.interpolatedWith (kViolet, 0.37f * 0.25f), 2, "half-way");
    s.intro = 0.5f;
    expectColour (at (frame (t), corner (s)), kWhite, 1, "hidden by the intro");
}

TEST (PatternGridPaint, TheDoneControlGlowsAfterAnAddUnlessItReadsCancel)
{
    GridScreen t (1, 3);
    quiet (t);
    auto& s = *t.screen;
    t.click (300);
    t.tick (600); // the plus has flown off: the pulse starts
    ASSERT_GT (s.done_pulse, 0.95f);
    s.done_pulse = 1.0f;
    const float W = (float) s.getWidth(), H = (float) s.getHeight();
    // Inside the glow's disc, above the DONE text.
    const juce::Point<float> glowPoint (0.982f * W, 0.034f * W - 0.3f * 0.07f * H);
    ASSERT_LT (glowPoint.y, s.done_area.getY() - 0.97f * s.done_area.getHeight());
    const auto glow = kOrange.interpolatedWith (kLightGreen, 0.5f).interpolatedWith (kWhite, 0.5f);
    expectColour (at (frame (t), glowPoint), kWhite.interpolatedWith (glow, 0.55f), 3, "glow");
    s.modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::altModifier));
    expectColour (at (frame (t), glowPoint), kWhite, 1, "CANCEL has no glow");
}

TEST (PatternGridPaint, AScreenMadeShorterDrawsAsOneMadeAtThatSize)
{
    // A window made lower but not narrower (the editor's height changes alone) must not keep the
    // honeycomb pictures of the old height.
    GridScreen resizedOnce (1), fresh (1);
    quiet (resizedOnce);
    quiet (fresh);
    frame (resizedOnce);
    resizedOnce.screen->setBounds (0, 0, 750, 420);
    resizedOnce.screen->render_layers();
    fresh.screen->setBounds (0, 0, 750, 420);
    fresh.screen->render_layers();
    const auto a = frame (resizedOnce), b = frame (fresh);
    int differing = 0;
    for (int y = 0; y < a.getHeight(); y += 3)
        for (int x = 0; x < a.getWidth(); x += 3)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++differing;
    EXPECT_EQ (differing, 0);
}
