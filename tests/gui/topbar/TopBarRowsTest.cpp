// The engine's records that reach the top bar's panels and meters through the main component: the
// preset state (548), the meter rows (511, 512), a stored preference (584), and the surface's help
// text for the help box (5081).
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "messages/CommandExchange.h"
#include "messages/CommandIds.h"
#include "messages/CommandRecordSupport.h"

#include <gtest/gtest.h>

namespace
{
namespace cmd = sorbel::cmd;

struct Rows
{
    Rows() { main.setSize (1000, 618); }
    ~Rows() { sorbel::CommandExchange::deleteAll (records); }
    void run (COMMAND_POST* r)
    {
        sorbel::CommandExchange::deleteAll (records);
        records.assign ({ r });
        main.COMMAND_execute_GUI_POST (&records);
    }
    juce::MidiKeyboardState keys;
    NIRD_GUI_MAIN main { keys };
    std::vector<COMMAND_POST*> records;
};
}

TEST (TopBarRows, PresetStateMetersPreferencesAndHelpText)
{
    Rows m;
    auto& bar = *m.main.top_bar();

    auto* state = makeRecord (cmd::preset_bar_state, 1);
    state->f = 1;  // help open
    state->h = 1;  // favourite
    state->x = 0;  // meter mode
    state->text = sorbel::makeCommandText ("Deep Bass");
    m.run (state);
    EXPECT_TRUE (bar.preset_bar.modified);
    EXPECT_EQ (bar.preset_bar.pending_display_name, "Deep Bass");
    EXPECT_TRUE (bar.help_box.active);
    EXPECT_TRUE (bar.help_button.on);
    EXPECT_EQ (bar.help_amount, 1.0f);
    EXPECT_EQ (bar.meter_mode, 0);
    EXPECT_TRUE (bar.favourite);

    auto* input = makeRecord (cmd::input_meter, 1);
    input->x = 0.5f;
    input->y = 2.0f;
    m.run (input);
    EXPECT_EQ (bar.meters[0].peak[0], 0.5f);
    EXPECT_EQ (bar.meters[0].clip[1], 1.0f);
    EXPECT_TRUE (bar.meters[0].stopped);
    auto* output = makeRecord (cmd::output_meter, 1);
    output->x = 0.25f;
    bar.meters[1].stopped = true;
    m.run (output);
    EXPECT_EQ (bar.meters[1].peak[0], 0.25f);
    EXPECT_FALSE (bar.meters[1].stopped);

    // A cancelled folder choice is stored as "off": the toggle shows what was stored.
    bar.settings.set_on (11, true);
    auto* stored = makeRecord (cmd::preference_changed, 11);
    stored->f = 0;
    m.run (stored);
    EXPECT_FALSE (bar.settings.is_on (11));
    EXPECT_FALSE (m.records[0]->valid);

    auto& surface = *m.main.surface();
    surface.help_text = "Output gain";
    surface.help_element = 12;
    m.main.handleCommandMessage (sorbel::ui::show_element_help);
    EXPECT_EQ (bar.help_box.current_text, "Output gain.");
    EXPECT_EQ (bar.help_box.current_help_id, 12);
}
