// The engine's records that reach the tool panel through the main component: block mode (570),
// the pattern-grid flash (521), live values (580) and the tool message (582).
#include "ToolPanelFixture.h"
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "messages/CommandIds.h"
#include "messages/EditorStateRecord.h"

namespace
{
// Opens a shape editor inside the main component by sending it a node record, then feeds further
// engine records through the same entry point. Tests read the effect on the tool panel, its badges
// and the curve. The constructor must run the node record first, because the accessors below
// dereference the editor it opens. The timers of window, panel and curve are stopped, so ticks
// happen only where a test calls them.
struct MainWithEditor
{
    MainWithEditor()
    {
        main.setSize (1000, 618);
        auto* r = record (sorbel::cmd::shape_editor_node);
        r->x = 0.75f;
        r->payload = sorbel_test::toolNode (3);
        run ({ r });
        window().stopTimer();
        window().tools.stopTimer();
        window().curve.stopTimer();
        // Delivers what was posted while the editor opened, so it cannot arrive in the middle of a
        // test.
        ToolWindow::pump();
    }
    static COMMAND_POST* record (int id)
    {
        auto* r = new COMMAND_POST();
        r->id = id;
        return r;
    }
    // Takes ownership of the records: they are deleted once executed, so a caller must not touch
    // its pointers afterwards.
    void run (std::vector<COMMAND_POST*> list)
    {
        main.COMMAND_execute_GUI_POST (&list);
        sorbel::CommandExchange::deleteAll (list);
    }
    NIRD_SG_EDITOR_COMMON& window() { return *main.shape_editor(); }
    NIRD_SG_EDITOR_PROPS& tools() { return window().tools; }

    using ToolWindow = sorbel_test::ToolWindow;
    // Declared before the main component, which is constructed from it, and therefore destroyed
    // after it.
    juce::MidiKeyboardState keys;
    NIRD_GUI_MAIN main { keys };
};
}

TEST (ToolPanelRows, BlockModeAndTheGridFlashSwitchTheTool)
{
    MainWithEditor m;
    m.run ({ MainWithEditor::record (sorbel::cmd::block_edit_mode) });
    MainWithEditor::ToolWindow::pump();
    EXPECT_EQ (m.tools().Current_Tool, 5);
    EXPECT_EQ (m.tools().button (5).State, 1);
    EXPECT_EQ (m.window().curve.Mode, 5);

    // Sent while tool 5 is still selected, so this also shows that the old button is released.
    // Tool, button index and curve mode share one number.
    m.run ({ MainWithEditor::record (sorbel::cmd::pattern_grid_flash) });
    MainWithEditor::ToolWindow::pump();
    EXPECT_EQ (m.tools().Current_Tool, 0);
    EXPECT_EQ (m.tools().button (0).State, 1);
    EXPECT_EQ (m.tools().button (5).State, 0);
    EXPECT_EQ (m.window().curve.Mode, 0);
}

TEST (ToolPanelRows, LiveValuesSpareAHeldKnobButMoveItsArc)
{
    MainWithEditor m;
    auto& badge = m.tools().morph_badge();
    auto& knob = badge.Badge_Knob;
    // Gives every role the same pair of values, so any badge can be checked against one call.
    const auto live = [&m] (float in, float out, bool composer)
    {
        auto* r = MainWithEditor::record (sorbel::cmd::node_editor_state);
        auto* s = new SG_EDITOR_SGC_GUI_RECORD();
        for (int k = 0; k < SG_ROLE_COUNT; ++k)
        {
            s->state.role_values[k] = in;
            s->state.role_values_out[k] = out;
        }
        s->composer_present = composer;
        r->payload = s;
        m.run ({ r });
    };
    live (0.3f, 0.4f, false);
    EXPECT_FLOAT_EQ (knob.SG_GUI_Current->Value, 0.3f);
    EXPECT_FLOAT_EQ (knob.SG_GUI_Current->Output, 0.4f);
    EXPECT_FLOAT_EQ (m.tools().Role_Badges[0]->Badge_Value, 0.3f);

    knob.press();
    // Without its timer the knob cannot alter the value itself, so a change after the drag could
    // only come from the live record.
    knob.stopTimer();
    knob.drag_to (-10);
    const float dragged = knob.SG_GUI_Current->Value;
    live (0.8f, 0.9f, false);
    EXPECT_FLOAT_EQ (knob.SG_GUI_Current->Value, dragged);
    EXPECT_FLOAT_EQ (knob.SG_GUI_Current->Output, 0.9f);
    knob.release();

    // With the composer's list present the MORPH badge takes neither value.
    live (0.1f, 0.2f, true);
    EXPECT_FLOAT_EQ (knob.SG_GUI_Current->Output, 0.9f);
    EXPECT_FLOAT_EQ (m.tools().Role_Badges[5]->Badge_Output_Value, 0.2f);
}

TEST (ToolPanelRows, TheToolMessageFillsTheHiddenLabelAtLevelFour)
{
    MainWithEditor m;
    // Builds the record through a real outbox, because the text has to travel with it.
    POST_COMMAND box;
    box.___POST_TEXT (false, sorbel::cmd::tool_message, 0, 1, 2, 3, 0.0f, 0.0f, 0.0f, 0, 0, 0, "Only ten shapes");
    std::vector<COMMAND_POST*> list;
    box.fill_all_posts (&list);
    m.run (list);
    auto& label = *m.tools().Message_Label;
    EXPECT_EQ (label.Text, "Only ten shapes");
    EXPECT_FLOAT_EQ (label.Level, 4.0f);
    EXPECT_FALSE (label.Rising);
    EXPECT_FALSE (label.isVisible());
}

TEST (ToolPanelRows, TheWindowsTickLightsTheDiceWhileADecayOrAttackPencilIsInUse)
{
    MainWithEditor m;
    m.tools().handleCommandMessage (5008); // the decay pencil
    MainWithEditor::ToolWindow::pump();
    // The dice are lit by the window's tick and not by the tool change alone. The pump comes
    // first, so that messages posted by the change have arrived when the tick looks.
    m.window().timerCallback();
    for (int kind = 11; kind <= 14; ++kind)
        EXPECT_TRUE (m.tools().button (kind).Stamp_Lit) << kind;
    m.tools().handleCommandMessage (5005);
    MainWithEditor::ToolWindow::pump();
    m.window().timerCallback();
    EXPECT_FALSE (m.tools().button (11).Stamp_Lit);
}
