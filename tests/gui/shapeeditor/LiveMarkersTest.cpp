// The live markers' rules: unison note names and cents, the start marker's colour and alpha, and
// the engine's live values taken by the surface (the follower's input shifted by the start offset).
#include "CurveFixture.h"
#include "messages/EditorStateRecord.h"

TEST (LiveMarkers, UnisonVoicesAreNamedByNoteAndCents)
{
    struct Case
    {
        double term;
        float base;
        const char* note;
        const char* cents;
    };
    // A pitch term of 94548.4622 multiplies the base by e.
    const double semitone = 94548.4622 * std::log (std::pow (2.0, 1.0 / 12.0));
    const Case cases[] = { { 0.0, 440.0f, "A4", "0" },
                           { 0.0, 261.63f, "C4", "0" },
                           { 0.0, 0.0f, "NA", "0.0" },
                           { 0.0, -5.0f, "NA", "0.0" },
                           { 0.0, 8.1758f * std::pow (2.0f, 11.0f / 12.0f), "B-1", "0" },
                           { semitone * 0.12, 440.0f, "A4", "12" },
                           { -semitone * 0.03, 440.0f, "A4", "-3" },
                           { semitone * 12.0, 440.0f, "A5", "0" } };
    for (const auto& c : cases)
    {
        const auto [note, cents] = NIRD_SG_EDITOR_CURVE_GL::unison_label (c.term, c.base);
        EXPECT_EQ (note, c.note) << c.base;
        EXPECT_EQ (cents, c.cents) << c.base;
    }
}

TEST (LiveMarkers, TheStartMarkerIsOrangeOrCadetBlueAndBrightestWhenHovered)
{
    using C = NIRD_SG_EDITOR_CURVE_GL;
    EXPECT_EQ (C::start_marker_colour (0.25f, true, true), juce::Colour (0xffffa500));
    EXPECT_EQ (C::start_marker_colour (-0.25f, true, false), juce::Colour (0xff5f9ea0).withAlpha (0.61f));
    EXPECT_EQ (C::start_marker_colour (0.25f, false, false), juce::Colour (0xffffa500).withAlpha (0.37f));
}

TEST (LiveMarkers, TheFollowerInputIsShiftedByTheStartAndSpeed)
{
    sorbel_test::Surface s ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
    auto& c = *s.curve;
    c.Node_Kind = 0;
    c.Edit_Shape->ST = 0.25f;
    c.Edit_Shape->SP = 2.0f;
    SG_EDITOR_SGC_GUI_RECORD record;
    record.state.live_edit = true;
    record.state.node_values[0] = 0.5f;
    record.state.node_values[1] = 0.7f;
    record.steps.resize (3);
    c.take_live_values (record);
    EXPECT_TRUE (c.Live_Shown);
    EXPECT_FLOAT_EQ (c.Live_X, 0.25f); // frac (0.25 + 2 + 2 * 0.5)
    EXPECT_FLOAT_EQ (c.Live_Y, 0.7f);
    EXPECT_EQ (c.Unison_Voices.size(), 3u);
}
