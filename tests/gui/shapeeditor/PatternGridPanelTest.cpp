// The pattern-grid side panel on its own: clicks by level, button and held keys read back from its
// outbox, the hive dialog answered by a scripted prompt service (also while the engine replaces
// the node copy), the texts it shows, the transition and hover fades on a clock the test moves,
// and its picture probed at computed points.
#include "ToolPanelFixture.h"
#include "gui/shapeeditor/PatternGridPanel.h"
#include "messages/CommandExchange.h"
#include "messages/CommandIds.h"
#include "support/ManualUiClock.h"
#include "support/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <optional>

namespace pgrid = sorbel::patterngrid;
using sorbel_test::ToolKeys;
namespace cmd = sorbel::cmd;

namespace
{
struct PanelSent
{
    int id, e, f;
    bool operator== (const PanelSent& o) const { return id == o.id && e == o.e && f == o.f; }
};

std::ostream& operator<< (std::ostream& os, const PanelSent& s) { return os << "{" << s.id << ", " << s.e << ", " << s.f << "}"; }

void pumpPanel()
{
    for (int i = 0; i < 4; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

// Hive 10, cell 41; hive 20, cell 0; hive 30, cell 7.
constexpr int kPanelP0 = 10 * pgrid::kCells + 41, kPanelP1 = 20 * pgrid::kCells, kPanelP2 = 30 * pgrid::kCells + 7;

// A node copy whose first (current) shape is a pattern-grid shape at a level.
std::unique_ptr<SG> panelGridNode (int level, int remembered = 0, int flag = 1)
{
    std::unique_ptr<SG> node (sorbel_test::toolNode (3));
    auto& e = node->shapes[0]->eS;
    e[pgrid::grid_flag] = flag;
    e[pgrid::pattern_level] = level;
    e[0] = kPanelP0;
    e[1] = kPanelP1;
    e[2] = kPanelP2;
    e[pgrid::remembered_cell] = remembered;
    return node;
}

struct SidePanelHost : juce::Component
{
    explicit SidePanelHost (int level, int remembered = 0) : node (panelGridNode (level, remembered))
    {
        setSize (300, 400);
        addAndMakeVisible (panel);
        panel.setBounds (0, 0, 240, 330);
        panel.stopTimer();
        bind (node.get());
    }
    void bind (SG* n)
    {
        panel.node = n;
        panel.ZEPH_Update_from_SG_Current();
    }
    // The records of the panel's outbox since the last call, with the node identity checked.
    std::vector<PanelSent> sent()
    {
        pumpPanel();
        std::vector<COMMAND_POST*> out;
        panel.fill_all_posts (&out);
        std::vector<PanelSent> list;
        for (auto* r : out)
        {
            EXPECT_TRUE (r->sender_flag);
            EXPECT_EQ ((std::array<int, 4> { r->a, r->b, r->c, r->d }), (std::array<int, 4> { 0, 1, 2, 3 }));
            EXPECT_EQ (r->g, 0);
            EXPECT_EQ (r->payload, nullptr);
            list.push_back ({ r->id, r->e, r->f });
        }
        sorbel::CommandExchange::deleteAll (out);
        return list;
    }
    // Shift held long enough for the hive strip to answer.
    void holdShift (sorbel_test::ManualUiClock& clock)
    {
        panel.last_tick = clock.now;
        clock.now += 100;
        panel.mytimerCallback();
    }

    std::unique_ptr<SG> node;
    NIRD_SG_EDITOR_MOTIFLOOM panel;
};

enum class PanelTarget
{
    back,
    die,
    centre,
    corner, // inside the row, away from the hexagon and the buttons
    strip,  // the hive strip's middle
};

juce::Point<float> panelPoint (const NIRD_SG_EDITOR_MOTIFLOOM& p, int row, PanelTarget t)
{
    const auto& R = p.row_area[(size_t) row];
    switch (t)
    {
        case PanelTarget::back: return p.back_button[(size_t) row].getCentre();
        case PanelTarget::die: return p.die_button[(size_t) row].getCentre();
        case PanelTarget::centre: return p.row_centre (row);
        case PanelTarget::corner: return { R.getX() + 3.0f, R.getY() + 3.0f };
        case PanelTarget::strip: return { R.getX() + 10.0f, p.hive_strip (row).getCentreY() };
    }
    return {};
}
}

TEST (PatternGridPanel, ClicksByLevelButtonAndHeldKeys)
{
    enum Button
    {
        left,
        right,
        middle
    };
    const struct Case
    {
        int level, row;
        PanelTarget target;
        Button button;
        int keys; // held while the shift fade builds up, and at the click
        std::optional<PanelSent> expected;
    } cases[] = {
        // Level 0: the die steps row 0's hive (down with the right button), the centre accepts P0.
        { 0, 0, PanelTarget::die, left, 0, PanelSent { cmd::pattern_hive_step, 0, 1 } },
        { 0, 0, PanelTarget::die, right, 0, PanelSent { cmd::pattern_hive_step, 0, -1 } },
        { 0, 0, PanelTarget::die, middle, 0, PanelSent { cmd::pattern_hive_step, 0, 1 } },
        { 0, 0, PanelTarget::centre, left, 0, PanelSent { cmd::pattern_level_deeper, 0, kPanelP0 } },
        { 0, 0, PanelTarget::centre, left, juce::ModifierKeys::ctrlModifier, PanelSent { cmd::pattern_level_deeper, 0, kPanelP0 } },
        { 0, 0, PanelTarget::centre, left, juce::ModifierKeys::shiftModifier, PanelSent { cmd::pattern_level_deeper, 0, kPanelP0 } },
        { 0, 0, PanelTarget::centre, right, 0, std::nullopt },
        { 0, 0, PanelTarget::corner, left, 0, std::nullopt },
        { 0, 0, PanelTarget::back, left, 0, std::nullopt },  // nothing to go back from
        { 0, 1, PanelTarget::die, left, 0, std::nullopt },   // not the row being chosen
        { 0, 1, PanelTarget::centre, left, 0, std::nullopt },
        // Level 1: every back button goes back, with any button; row 1 accepts P1.
        { 1, 0, PanelTarget::back, right, 0, PanelSent { cmd::pattern_back_level, 1, 0 } },
        { 1, 1, PanelTarget::back, middle, 0, PanelSent { cmd::pattern_back_level, 1, 0 } },
        { 1, 1, PanelTarget::die, right, juce::ModifierKeys::altModifier, PanelSent { cmd::pattern_hive_step, 1, -1 } },
        { 1, 0, PanelTarget::die, left, 0, std::nullopt },
        { 1, 1, PanelTarget::centre, left, 0, PanelSent { cmd::pattern_level_deeper, 1, kPanelP1 } },
        { 1, 0, PanelTarget::centre, left, 0, std::nullopt },
        { 1, 0, PanelTarget::strip, left, juce::ModifierKeys::shiftModifier, std::nullopt }, // a chosen row's hive is not the engine's
        // Level 2: row 2's die steps, its centre does not accept.
        { 2, 2, PanelTarget::die, left, 0, PanelSent { cmd::pattern_hive_step, 2, 1 } },
        { 2, 2, PanelTarget::centre, left, 0, std::nullopt },
        { 2, 2, PanelTarget::back, left, 0, PanelSent { cmd::pattern_back_level, 2, 0 } },
        // Level 3: back acts, neither the die nor the centre.
        { 3, 2, PanelTarget::back, left, 0, PanelSent { cmd::pattern_back_level, 3, 0 } },
        { 3, 0, PanelTarget::back, left, 0, PanelSent { cmd::pattern_back_level, 3, 0 } },
        { 3, 2, PanelTarget::die, left, 0, std::nullopt },
        { 3, 2, PanelTarget::centre, left, 0, std::nullopt },
        { 3, 2, PanelTarget::strip, left, juce::ModifierKeys::shiftModifier, std::nullopt },
    };
    sorbel_test::ScriptedPrompts prompts;
    sorbel_test::ManualUiClock clock (1000);
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("case " + std::to_string (n++));
        ToolKeys keys (c.keys);
        SidePanelHost host (c.level);
        host.holdShift (clock);
        host.panel.click_at (panelPoint (host.panel, c.row, c.target), c.button == left, c.button == right);
        const auto sent = host.sent();
        if (c.expected.has_value())
            EXPECT_EQ (sent, std::vector<PanelSent> { *c.expected });
        else
            EXPECT_TRUE (sent.empty()) << sent.front();
    }
    EXPECT_TRUE (prompts.text_forms.empty());

    // A shape the grid did not make, or no node at all: no click acts.
    SidePanelHost plain (1);
    plain.node->shapes[0]->eS[pgrid::grid_flag] = 0;
    for (auto t : { PanelTarget::back, PanelTarget::die, PanelTarget::centre })
        plain.panel.click_at (panelPoint (plain.panel, 1, t), true, false);
    plain.bind (nullptr);
    plain.panel.click_at (panelPoint (plain.panel, 0, PanelTarget::die), true, false);
    EXPECT_TRUE (plain.sent().empty());
}

TEST (PatternGridPanel, TheHiveDialogSetsTheCurrentRowsHiveByTheDifference)
{
    sorbel_test::ScriptedPrompts prompts;
    sorbel_test::ManualUiClock clock (1000);
    ToolKeys shift (juce::ModifierKeys::shiftModifier);
    // Row 1 shows hive 20: the engine is sent the step from 20 to the typed hive.
    const struct
    {
        std::optional<juce::String> answer;
        std::optional<int> step;
    } cases[] = {
        { juce::String ("abc"), -20 },      { juce::String ("-5"), 5 - 20 },  { juce::String ("99999999"), pgrid::kMaxHive - 20 },
        { juce::String ("  25 "), 5 },      { juce::String ("20"), 0 },       { std::nullopt, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SidePanelHost host (1);
        host.holdShift (clock);
        prompts.text_answers.push_back (c.answer);
        host.panel.click_at (panelPoint (host.panel, 1, PanelTarget::strip), true, false);
        const auto sent = host.sent();
        if (c.step.has_value())
            EXPECT_EQ (sent, (std::vector<PanelSent> { { cmd::pattern_hive_step, 1, *c.step } })) << *c.answer;
        else
            EXPECT_TRUE (sent.empty());
    }
    ASSERT_EQ (prompts.text_forms.size(), 6u);
    const auto& form = prompts.text_forms.front();
    EXPECT_EQ (form.title, "Set Hive Number");
    EXPECT_EQ (form.message, "Set Hive Number (0 - 1997658)");
    EXPECT_EQ (form.field_name, "HIVE");
    EXPECT_EQ (form.field_label, "Hive number");
    EXPECT_EQ (form.initial, "20");
    EXPECT_EQ (form.ok_text, "ok");
    EXPECT_EQ (form.cancel_text, "cancel");

    // Without the shift fade the strip is part of the row: no dialog.
    {
        ToolKeys none (0);
        SidePanelHost host (1);
        host.panel.click_at (panelPoint (host.panel, 1, PanelTarget::strip), true, false);
        EXPECT_TRUE (host.sent().empty());
        EXPECT_EQ (prompts.text_forms.size(), 6u);
    }
}

TEST (PatternGridPanel, TheHiveAnswerActsOnlyOnTheNodeCopyThatHoldsTheGridWhenItArrives)
{
    sorbel_test::ScriptedPrompts prompts;
    sorbel_test::ManualUiClock clock (1000);
    ToolKeys shift (juce::ModifierKeys::shiftModifier);

    // The box is open while the engine's next copy replaces the node: the answer reads the copy
    // the panel holds then.
    const struct
    {
        int level, flag, p0;
        std::optional<PanelSent> expected;
    } cases[] = {
        { 0, 0, kPanelP0, std::nullopt },                                  // the grid was left
        { 1, 1, kPanelP0, std::nullopt },                                  // another row is being chosen
        { 0, 1, 12 * pgrid::kCells + 3, PanelSent { cmd::pattern_hive_step, 0, 100 - 12 } }, // a new hive under the box
    };
    for (const auto& c : cases)
    {
        SidePanelHost host (0);
        host.holdShift (clock);
        prompts.text_answers.push_back (juce::String ("100"));
        host.panel.click_at (panelPoint (host.panel, 0, PanelTarget::strip), true, false);
        auto fresh = panelGridNode (c.level, 0, c.flag);
        fresh->shapes[0]->eS[0] = c.p0;
        host.node.reset(); // the old copy is freed, as the main component frees it
        host.node = std::move (fresh);
        host.bind (host.node.get());
        const auto sent = host.sent();
        if (c.expected.has_value())
            EXPECT_EQ (sent, std::vector<PanelSent> { *c.expected });
        else
            EXPECT_TRUE (sent.empty());
    }

    // The panel itself goes (the window closed) while the box is open.
    auto host = std::make_unique<SidePanelHost> (0);
    host->holdShift (clock);
    prompts.text_answers.push_back (juce::String ("100"));
    host->panel.click_at (panelPoint (host->panel, 0, PanelTarget::strip), true, false);
    host.reset();
    pumpPanel();
    EXPECT_EQ (prompts.text_forms.size(), 4u);
}

TEST (PatternGridPanel, CellAndHiveTexts)
{
    const struct
    {
        int level, remembered, row;
        const char* cell;
    } cases[] = {
        { 0, 0, 0, "#42" },   // cell 41
        { 1, 0, 1, "THRU" },  // cell 0 in row 1
        { 1, 0, 0, "#42" },
        { 1, 6, 1, "#7" },    // the remembered cell shows in the row being chosen
        { 1, 6, 0, "#42" },
        { 3, 6, 2, "#8" },    // not at level 3
    };
    for (const auto& c : cases)
    {
        SidePanelHost host (c.level, c.remembered);
        EXPECT_EQ (host.panel.cell_text (c.row), juce::String (c.cell)) << c.level << " " << c.row;
    }
    SidePanelHost host (0);
    host.node->shapes[0]->eS[0] = 5 * pgrid::kCells;
    EXPECT_EQ (host.panel.cell_text (0), "#1");
    EXPECT_EQ (host.panel.hive_text (0), "HIVE #5");
    EXPECT_EQ (host.panel.hive_text (2), "HIVE #30");
    host.node->shapes[0]->eS[0] = -77; // a bad copy shows pattern 0
    EXPECT_EQ (host.panel.hive_text (0), "HIVE #0");

    // The rows' centres, where the screen's link lines end: none before the panel has a size.
    EXPECT_FLOAT_EQ (host.panel.row_centre_y (1), 330.0f / 2.0f);
    NIRD_SG_EDITOR_MOTIFLOOM unplaced;
    unplaced.stopTimer();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (unplaced.row_centre_y (i), -1.0f) << i;
}

TEST (PatternGridPanel, TransitionsRunAQuarterSecondAndANewShapeClearsThem)
{
    sorbel_test::ManualUiClock clock (5000);
    ToolKeys none (0);
    SidePanelHost host (1);
    host.panel.last_tick = clock.now;
    auto& e = host.node->shapes[0]->eS;
    e[pgrid::transition_kind] = 3;
    host.bind (host.node.get());
    EXPECT_EQ (host.panel.running_kind, 3);
    EXPECT_FLOAT_EQ (host.panel.transition_progress, 0.01f);
    // The same kind again (the engine's next copy) does not restart it.
    for (int t = 0; t < 11; ++t)
    {
        clock.now += 20;
        host.panel.mytimerCallback();
    }
    host.bind (host.node.get());
    EXPECT_NEAR (host.panel.transition_progress, 0.01f + 4.17f * 0.22f, 1e-4f);
    clock.now += 20;
    host.panel.mytimerCallback();
    EXPECT_EQ (host.panel.running_kind, 0);
    EXPECT_FLOAT_EQ (host.panel.transition_progress, 1.0f);

    // Hovering sets the flags; the fades follow; another current shape clears both.
    host.panel.hover_at (host.panel.die_button[1].getCentre());
    EXPECT_TRUE (host.panel.hover[5]);
    EXPECT_TRUE (host.panel.hover[6]);
    EXPECT_FALSE (host.panel.hover[4]);
    clock.now += 100;
    host.panel.mytimerCallback();
    EXPECT_NEAR (host.panel.hover_fade[5], 0.46f, 1e-4f);
    // Shape 2 becomes current, with a transition of its own: that too is dropped.
    host.node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 1.0f;
    host.node->shapes[2]->eS[pgrid::grid_flag] = 1;
    host.node->shapes[2]->eS[pgrid::transition_kind] = 6;
    host.bind (host.node.get());
    EXPECT_EQ (host.panel.running_kind, 0);
    EXPECT_FALSE (host.panel.hover[5]);
    EXPECT_EQ (host.panel.hover_fade[5], 0.0f);
}

TEST (PatternGridPanel, PictureRowsInLevelColoursAndTheShadeOfGoingBack)
{
    ToolKeys none (0);
    sorbel_test::ManualUiClock clock (5000);
    SidePanelHost host (1);
    auto& p = host.panel;
    const float r = p.row_area[0].getHeight();
    // Just inside a row's dim frame, left of its outline.
    const auto frame = [&] (int i) { return juce::Point<int> ((int) (0.037f * r) + 1, (int) p.row_area[(size_t) i].getCentreY()); };
    const auto panelDim = [] (int i)
    {
        const auto c = pgrid::levelColour (i, 1.0f);
        return juce::Colour ((juce::uint8) (c.getRed() / 6), (juce::uint8) (c.getGreen() / 6), (juce::uint8) (c.getBlue() / 6));
    };
    ASSERT_LT ((float) frame (0).x + 1.0f, 0.0595f * r);

    auto image = p.createComponentSnapshot (p.getLocalBounds(), true, 1.0f);
    for (int i = 0; i <= 1; ++i)
        EXPECT_EQ (image.getPixelAt (frame (i).x, frame (i).y).getARGB(), panelDim (i).getARGB()) << "row " << i;
    // Row 2 is not drawn at level 1: black with only the hint's text.
    EXPECT_EQ (image.getPixelAt (frame (2).x, frame (2).y).getARGB(), 0xff000000u);
    // Row 0 is chosen: its hexagon is filled at a quarter of the level colour.
    const auto hexTop = [&] (int i)
    {
        const auto c = p.row_centre (i);
        const float a = 0.5f * r; // the hexagon square's side
        return juce::Point<int> ((int) c.x, (int) (c.y - 0.3f * a));
    };
    const auto chosen = panelDim (0).interpolatedWith (pgrid::levelColour (0, 1.0f), 0.25f);
    const auto got = image.getPixelAt (hexTop (0).x, hexTop (0).y);
    EXPECT_NEAR (got.getRed(), chosen.getRed(), 2);
    EXPECT_EQ (image.getPixelAt (hexTop (1).x, hexTop (1).y).getARGB(), panelDim (1).getARGB()) << "row 1 is still open";

    // Hovering row 0's up arrow darkens row 1 (by up to 70 %).
    p.hover_at (p.back_button[0].getCentre());
    p.last_tick = clock.now;
    clock.now += 400;
    p.mytimerCallback();
    ASSERT_EQ (p.hover_fade[0], 1.0f);
    image = p.createComponentSnapshot (p.getLocalBounds(), true, 1.0f);
    const auto shaded = image.getPixelAt (frame (1).x, frame (1).y);
    EXPECT_NEAR (shaded.getRed(), juce::roundToInt (panelDim (1).getRed() * 0.3f), 1);
    EXPECT_EQ (image.getPixelAt (frame (0).x, frame (0).y).getARGB(), panelDim (0).getARGB());

    // A copy whose current shape is not a grid shape, or a bad copy, still paints: black, or clamped.
    p.hover_at ({ -10.0f, -10.0f });
    p.hover_fade.fill (0.0f);
    host.node->shapes[0]->eS[pgrid::pattern_level] = 99;
    host.node->shapes[0]->eS[0] = -1;
    host.node->shapes[0]->eS[pgrid::remembered_cell] = 1 << 20;
    host.node->shapes[0]->eS[pgrid::transition_kind] = -4;
    host.bind (host.node.get());
    image = p.createComponentSnapshot (p.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (frame (2).x, frame (2).y).getARGB(), panelDim (2).getARGB()) << "level 3: all rows";
    host.node->shapes[0]->eS[pgrid::grid_flag] = 0;
    image = p.createComponentSnapshot (p.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (frame (0).x, frame (0).y).getARGB(), 0xff000000u);
}
