// The surface's edit path: records to the engine and what the host hears by edit mode, stepped
// values, the masters a slave needs, couplings, value-by-name, the kick-sync panel's messages,
// preferences and the user lock table.
#include "engine/chain/UserLockTable.h"
#include "gui/surface/NIRD_KICK_SYNC.h"
#include "gui/surface/SurfaceSteps.h"
#include "support/ScriptedPrompts.h"

#include <unistd.h>
#include "gui/SurfacePointerFixture.h"

using namespace sorbel_test;
namespace cmd = sorbel::cmd;
using V = std::vector<std::string>;

TEST (SurfaceEditPath, ModesPostUndoStepsAndWrapTheHostsGesture)
{
    SurfaceBench b ({ SurfaceBench::knob ("+A:NAME_A", 0, 0.2f), SurfaceBench::knob ("B:NAME_B", 1) }, { 0, 3 });
    auto& s = b.surface;

    s.drag_start_value = 0.2f;
    EXPECT_TRUE (s._____Set_Parameter_from_GUI (false, true, 0, 1, 0.4f));
    EXPECT_TRUE (b.entries[0]->gesture);
    s._____Set_Parameter_from_GUI (false, true, 0, 0, 0.5f);
    s._____Set_Parameter_from_GUI (false, true, 0, 2, 0.5f);
    EXPECT_FALSE (b.entries[0]->gesture);
    auto posts = b.posts();
    ASSERT_EQ (posts.size(), 2u);
    EXPECT_EQ (posts[0].id, cmd::undo_step_drag);
    EXPECT_FLOAT_EQ (posts[0].x, 0.2f);
    EXPECT_EQ (posts[0].e, 0);
    EXPECT_EQ (posts[1].id, cmd::set_undo_value);
    EXPECT_FLOAT_EQ (posts[1].x, 0.5f);
    EXPECT_EQ (b.heard (0), (V { "begin", "v=0.400000", "v=0.500000", "end" }));
    EXPECT_FLOAT_EQ (b.element (0).current_in, 0.5f);
    EXPECT_FLOAT_EQ (b.element (0).current_out, 0.5f);
    EXPECT_EQ (s.last_edited, 0);

    // A complete edit: on a float nothing is recorded, on a choice the old and the new value.
    b.clear();
    s._____Set_Parameter_from_GUI (false, true, 0, 3, 0.7f);
    EXPECT_TRUE (b.posts().empty());
    EXPECT_EQ (b.heard (0), (V { "begin", "v=0.700000", "end" }));
    b.element (1).current_out = 0.0f;
    EXPECT_FALSE (s._____Set_Parameter_from_GUI (false, true, 1, 3, 1.0f));
    posts = b.posts();
    ASSERT_EQ (posts.size(), 2u);
    EXPECT_EQ (posts[0].id, cmd::undo_step_choice);
    EXPECT_FLOAT_EQ (posts[0].x, 0.0f);
    EXPECT_EQ (posts[1].id, cmd::set_undo_value);
    EXPECT_FLOAT_EQ (posts[1].x, 1.0f);
    EXPECT_EQ (b.heard (1), (V { "begin", "v=1.000000", "end" }));

    // Mode 4 records nothing; apply false only asks for the value text, the host hears nothing.
    b.clear();
    s._____Set_Parameter_from_GUI (false, true, 1, 4, 0.0f);
    EXPECT_TRUE (b.posts().empty());
    b.clear();
    s._____Set_Parameter_from_GUI (false, false, 0, 3, 0.1f);
    posts = b.posts();
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].id, cmd::send_master_label);
    EXPECT_EQ (posts[0].e, 0);
    EXPECT_TRUE (b.heard (0).empty());

    // Out of range: nothing.
    EXPECT_FALSE (s._____Set_Parameter_from_GUI (false, true, -1, 3, 0.5f));
    EXPECT_FALSE (s._____Set_Parameter_from_GUI (false, true, 9, 3, 0.5f));
    EXPECT_TRUE (b.posts().empty());
}

TEST (SurfaceEditPath, SteppedValuesSnapToTheNearestPosition)
{
    struct Case
    {
        float code, in, out;
    };
    for (const Case c : { Case { 0.05f, 0.3f, 0.25f }, Case { 0.05f, 0.9f, 1.0f }, Case { 0.05f, -0.2f, 0.0f },
                          Case { 0.02f, 0.3f, 0.3f }, Case { 1.0f, 0.3f, 0.3f }, Case { 0.0f, 1.7f, 1.0f },
                          // 0.29 x 100 is just below 29 in binary: still 29 positions.
                          Case { 0.29f, 1.0f / 28.0f, 1.0f / 28.0f } })
        EXPECT_FLOAT_EQ (sorbel::gui::snapToSteps (c.in, c.code), c.out) << c.code << " " << c.in;
    EXPECT_EQ (sorbel::gui::stepPositions (0.29f), 29);
    EXPECT_EQ (sorbel::gui::stepPositions (0.57f), 57);

    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K", 0) });
    b.element (0).params[48] = 0.05f;
    b.surface._____Set_Parameter_from_GUI (false, true, 0, 3, 0.3f);
    EXPECT_FLOAT_EQ (b.element (0).current_in, 0.25f);
    EXPECT_FLOAT_EQ (b.float_params[0]->get(), 0.25f);
}

TEST (SurfaceEditPath, ASlaveSwitchesItsMastersOnFirst)
{
    // Element 0 is master slot 2 (off at 0.2), element 1 its slave, element 2 a grid slave.
    SurfaceBench b ({ SurfaceBench::knob ("M:NAME_M", 0, 0.2f), SurfaceBench::knob ("S:NAME_S:UPDATEALLPROC", 1),
                      SurfaceBench::box ("G:NAME_G", 23, 300, 0, 50, 50) });
    auto& s = b.surface;
    s.master_element[2] = 0;
    s.element_master_slot[0] = 2;
    s.master_values[2] = 0.2f;
    s.slave_masks[1] = s.slave_masks[2] = 1u << 2;

    s._____Set_Parameter_from_GUI (false, true, 1, 3, 0.6f);
    EXPECT_EQ (b.ids(), (std::vector<int> { cmd::force_refresh, cmd::resend_labels, cmd::force_refresh }));
    EXPECT_EQ (b.heard (0), (V { "begin", "v=1.000000", "end" }));
    EXPECT_EQ (b.heard (1), (V { "begin", "v=0.600000", "end" }));
    EXPECT_FLOAT_EQ (b.element (0).current_in, 1.0f);

    // A set (mode 0) leaves the masters alone; a grid switched to 0 while its master was off ends
    // on, and its momentary release is dropped.
    b.clear();
    b.element (0).current_in = 0.2f;
    s._____Set_Parameter_from_GUI (false, true, 1, 0, 0.3f);
    EXPECT_TRUE (b.heard (0).empty());
    s.momentary_release = { true, 2 };
    s._____Set_Parameter_from_GUI (false, true, 2, 3, 0.0f);
    EXPECT_FLOAT_EQ (b.element (2).current_in, 1.0f);
    EXPECT_FALSE (s.momentary_release.on);
}

TEST (SurfaceEditPath, CouplingsOfSpecialElements)
{
    SurfaceBench b ({ SurfaceBench::box ("VEL:NAME_VEL to LFE RESPONS:", 23, 0, 0, 50, 50),
                      SurfaceBench::box ("LFE:NAME_LFE Mult ADSR", 23, 60, 0, 50, 50),
                      SurfaceBench::box ("KICK:KICKEDIT(1)", 23, 120, 0, 50, 50),
                      SurfaceBench::knob ("SD:NAME_Start Delay:", 3) });
    auto& s = b.surface;
    s.specials.velocity_response = 0;
    s.specials.lfe_adsr_switch = 1;
    s.specials.kick_edit = 2;
    s.specials.start_delay = 3;

    s._____Set_Parameter_from_GUI (false, true, 0, 3, 0.3f);
    EXPECT_FLOAT_EQ (b.element (1).current_in, 0.0f);
    s._____Set_Parameter_from_GUI (false, true, 0, 3, 0.7f);
    EXPECT_FLOAT_EQ (b.element (1).current_in, 1.0f);

    s._____Set_Parameter_from_GUI (false, true, 2, 3, 1.0f);
    EXPECT_TRUE (s.kick_sync_on);
    EXPECT_FLOAT_EQ (s.kick_sync_panel->start_handle_flash, 1.0f);

    // The kick-sync panel: the moved start handle edits the start delay, "EXIT" turns kick edit off.
    s.kick_sync_panel->set_start_value (0.4f);
    s.handleCommandMessage (sorbel::ui::kick_sync_start_moved);
    EXPECT_FLOAT_EQ (b.element (3).current_in, 0.4f);
    s.handleCommandMessage (sorbel::ui::kick_sync_exit);
    EXPECT_FALSE (s.kick_sync_on);
    EXPECT_FLOAT_EQ (b.element (2).current_in, 0.0f);

    // By name: every element whose label holds it goes on.
    s.set_VST_Value_from_Name ("LFE Mult", 0.0f);
    s._____Set_Parameter_from_GUI (false, true, 1, 3, 0.0f);
    s.set_VST_Value_from_Name ("NAME_LFE Mult ADSR", 0.0f);
    EXPECT_FLOAT_EQ (b.element (1).current_in, 1.0f);
    EXPECT_FLOAT_EQ (b.element (0).current_in, 0.7f);
}

TEST (SurfacePreferences, TimerPaceRestartMessageAndIgnoredIndices)
{
    NIRD_OPENGL_FINAL_FX s;
    ScriptedPrompts prompts;
    EXPECT_EQ (s.timer_period_ms, 5);
    s.set_Preference (13, true, false);
    EXPECT_EQ (s.timer_period_ms, 5);
    s.set_Preference (13, false, false);
    EXPECT_EQ (s.timer_period_ms, 35);
    EXPECT_EQ (s.timer_period_ms, 35);
    s.set_Preference (13, true, false);
    EXPECT_EQ (s.timer_period_ms, 1);

    s.set_Preference (8, true, false);
    EXPECT_TRUE (prompts.asked.empty());
    s.set_Preference (8, true, true);
    ASSERT_EQ (prompts.asked.size(), 1u);
    EXPECT_EQ (prompts.asked[0].title, "Sorbel need restart.");
    EXPECT_EQ (prompts.asked[0].text, "Changing Sorbel latency compensation requires a restart.\n\n"
                                      "Please save your project and reload it to activate changes.");
    EXPECT_FALSE (s.preferences[8]);

    for (const int kept : { 7, 10, 12, 16, 18, 19, 22 })
    {
        s.set_Preference (kept, true, false);
        EXPECT_TRUE (s.preferences[(size_t) kept]) << kept;
    }
    s.set_Preference (25, true, false);
    EXPECT_FALSE (s.preferences[25]);
}

TEST (SurfaceUserLocks, AStillClickFlipsAnEntryAndTheFileKeepsExactly256Flags)
{
    SurfaceBench b ({ SurfaceBench::knob ("A:NAME_A", 0), SurfaceBench::knob ("B:NAME_B", 1) });
    auto& s = b.surface;
    const auto file = sorbel::UserLockTable::shared().file();
    bool flags[256] = {};
    flags[255] = true;
    _TOVEK_set_all_lock_user (flags);
    s.lock_mode_flags[3] = true;

    // A drag under 17 px stays a click: entry 1 flips; past 17 px it is a drag and flips nothing.
    b.dragFrom (knobCentre (1), knobCentre (1) + juce::Point<float> (0, -12), SurfaceBench::leftButton(), 3);
    EXPECT_TRUE (s.user_locks[1]);
    b.dragFrom (knobCentre (0), knobCentre (0) + juce::Point<float> (0, -25), SurfaceBench::leftButton(), 3);
    EXPECT_FALSE (s.user_locks[0]);
    const auto text = file.loadFileAsString();
    ASSERT_EQ (file.getSize(), 256);
    EXPECT_EQ (text.substring (0, 3), "010");
    EXPECT_EQ (text.getLastCharacter(), '1');
    EXPECT_EQ (text.removeCharacters ("01"), "");

    // A folder that cannot be written keeps the old table.
    const auto folder = file.getParentDirectory();
    folder.setReadOnly (true);
    b.click (knobCentre (0));
    folder.setReadOnly (false);
    if (geteuid() != 0) // a root test run writes anyway
    {
        EXPECT_EQ (file.loadFileAsString(), text);
    }
    EXPECT_EQ (file.getSize(), 256);
}
