// The engine's reports to the pattern-grid screen as the main component executes them: the recall
// record (563) arms the recall button only when it names a choice, the stay flag (565, 566) and
// the rate caption (567); without a shape-editor window they are taken and change nothing.
#include "ToolPanelFixture.h"
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/shapeeditor/PatternGridLattice.h"
#include "messages/CommandIds.h"

#include <gtest/gtest.h>

namespace
{
COMMAND_POST* report (int id, int e = 0, int f = 0, int g = 0, int h = 0)
{
    auto* r = new COMMAND_POST();
    r->id = id;
    r->e = e;
    r->f = f;
    r->g = g;
    r->h = h;
    return r;
}

void run (NIRD_GUI_MAIN& main, std::vector<COMMAND_POST*> list)
{
    main.COMMAND_execute_GUI_POST (&list);
    for (auto* r : list)
        EXPECT_FALSE (r->valid) << r->id << " is taken";
    sorbel::CommandExchange::deleteAll (list);
}
}

TEST (PatternGridRows, RecallStayAndRateReportsReachTheScreen)
{
    namespace cmd = sorbel::cmd;
    juce::MidiKeyboardState keys;
    NIRD_GUI_MAIN main { keys };
    main.setSize (1000, 618);

    // No window yet: the reports are consumed without effect.
    run (main, { report (cmd::pattern_grid_recall, 1075, 0, 0, 1), report (cmd::pattern_grid_engine_on),
                 report (cmd::pattern_grid_rate, 2) });
    ASSERT_EQ (main.shape_editor(), nullptr);

    auto* open = report (cmd::shape_editor_node);
    open->x = 0.75f;
    open->payload = sorbel_test::toolNode (3);
    run (main, { open });
    ASSERT_NE (main.shape_editor(), nullptr);
    auto& screen = main.shape_editor()->screen;
    screen.stopTimer();

    run (main, { report (cmd::pattern_grid_recall, 1075 + 4, 2150, 0, 1) });
    EXPECT_TRUE (screen.recall_enabled);
    EXPECT_EQ ((std::array<int, 4> { screen.recall_memory[0], screen.recall_memory[1], screen.recall_memory[2], screen.recall_memory[3] }),
               (std::array<int, 4> { 1075 + 4, 2150, 0, 1 }));
    // A record of no choice (its three numbers add up to 0) disarms it.
    run (main, { report (cmd::pattern_grid_recall, 0, 0, 0, -1) });
    EXPECT_FALSE (screen.recall_enabled);

    run (main, { report (cmd::pattern_grid_engine_on) });
    EXPECT_TRUE (screen.stay_in_editor);
    run (main, { report (cmd::pattern_grid_engine_off) });
    EXPECT_FALSE (screen.stay_in_editor);

    for (auto [index, caption] : { std::pair { 0, "RATE ONE BAR" }, { 1, "RATE 1/2 BAR" }, { 2, "RATE 4TH" }, { 16, "RATE BAR" }, { 7, "" } })
    {
        screen.rate_caption_fade = 0.0f;
        run (main, { report (cmd::pattern_grid_rate, index) });
        EXPECT_EQ (screen.rate_index, index);
        EXPECT_FLOAT_EQ (screen.rate_caption_fade, 1.0f);
        EXPECT_STREQ (sorbel::patterngrid::rateCaption (screen.rate_index), caption);
    }
}
