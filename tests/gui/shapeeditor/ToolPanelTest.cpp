// The tool panel's messages and records: buttons, grid divisions, edit modes, held keys, the wheel,
// adding shapes, tile requests, the tile menu with its math cascade, and the title.
#include "ToolPanelFixture.h"
#include "gui/shapeeditor/MathMenu.h"
#include "support/ScriptedPrompts.h"

using sorbel_test::PanelRecord;
using sorbel_test::ToolKeys;
using sorbel_test::ToolWindow;

namespace
{
// Keeps the order of the records, so one comparison with an expected vector checks which records
// came, how many and in what sequence. Tests do this with ASSERT_EQ before they index the list, so
// a missing record ends the test instead of reading past the end.
std::vector<int> ids (const std::vector<PanelRecord>& list)
{
    std::vector<int> out;
    for (const auto& r : list)
        out.push_back (r.id);
    return out;
}
}

TEST (ToolButtons, APressPostsItsKindsMessageAndMovesItsState)
{
    struct Case
    {
        int kind, state;
        bool right, shift, alt;
        int message;
    };
    // The state in each row is the one before the press: kind 6 gives 5012 at state 0 and 5013 at
    // state 1, the same pair two real clicks produce in the snap test. Kind 19 shows that
    // modifiers are combined: Shift with Alt gives 5040, Alt alone 5061, none 5041. A result of 0,
    // as for kind 31, stands for no message.
    const Case cases[] = {
        { 0, 0, false, false, false, 5005 }, { 5, 0, false, false, false, 5010 }, { 6, 0, false, false, false, 5012 },
        { 6, 1, false, false, false, 5013 }, { 7, 0, false, false, false, 5014 }, { 7, 0, true, false, false, 5015 },
        { 9, 0, true, false, false, 5017 },  { 8, 1, false, false, false, 5019 }, { 10, 0, false, false, false, 5063 },
        { 10, 1, false, false, false, 5064 }, { 10, 2, false, false, false, 5062 }, { 17, 0, true, false, false, 5033 },
        { 19, 0, false, true, true, 5040 },  { 19, 0, false, false, true, 5061 }, { 19, 0, false, false, false, 5041 },
        { 14, 0, false, false, false, 5054 }, { 28, 0, false, false, false, 5059 }, { 30, 0, false, false, false, 5050 },
        { 31, 0, false, false, false, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (NIRD_SG_EDITOR_BUTTON::press_message (c.kind, c.state, c.right, c.shift, c.alt), c.message) << "kind " << c.kind;

    // Kind 10 cycles through its three states and texts; momentary kinds drop back on release.
    NIRD_SG_EDITOR_BUTTON morph (10);
    // The text is read after each press, so four presses over three states must bring the first
    // text round again; three presses would not prove the wrap.
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i)
    {
        morph.press (false, {});
        shown.push_back (NIRD_SG_EDITOR_BUTTON::morph_text (morph.State));
    }
    EXPECT_EQ (shown, (std::vector<std::string> { "SMOOTH", "LINEAR", "OFF", "SMOOTH" }));
    NIRD_SG_EDITOR_BUTTON gridX (7);
    gridX.press (true, {});
    EXPECT_EQ (gridX.State, 1);
    gridX.release();
    EXPECT_EQ (gridX.State, 0);
    NIRD_SG_EDITOR_BUTTON inert (32);
    inert.press (false, {});
    EXPECT_EQ (inert.State, 0);

    // Black rises to 0xa0 in each colour channel while its alpha stays ff. White is already at the
    // top and must stay there: a sum that ran past 255 would spill into the neighbouring channel
    // or the alpha of 0x80.
    EXPECT_EQ (NIRD_SG_EDITOR_BUTTON::lightened (0xff000000u), 0xffa0a0a0u);
    EXPECT_EQ (NIRD_SG_EDITOR_BUTTON::lightened (0x80ffffffu), 0x80ffffffu);
}

TEST (ToolPanel, SnapPressedTwiceTellsTheWindowAndTheEngine)
{
    ToolWindow w;
    w.click (6);
    w.click (6);
    // The window gets the press message of the state the button had, 5012 and then 5013, whereas
    // the record for the engine carries the state after the press in e, 1 and then 0.
    EXPECT_EQ (w.messages(), (std::vector<int> { 5012, 5013 }));
    const auto r = w.records();
    ASSERT_EQ (r.size(), 2u);
    EXPECT_EQ (r[0].id, 1098);
    EXPECT_EQ (r[0].e, 1);
    EXPECT_EQ (r[1].e, 0);
    EXPECT_TRUE (r[0].sender);
    EXPECT_EQ (r[0].a, 0);
    EXPECT_EQ (w.panel.button (6).State, 0);
}

TEST (ToolPanel, GridDivisionsStepThroughTheirListAndWrap)
{
    struct Case
    {
        int from;
        bool up, fine;
        int to;
    };
    // The coarse list runs 2, 3, 4 and so on through 8, 12, 16, 24, 32, 48 to 64 and is closed at
    // both ends: up from 64 gives 2, down from 2 gives 64. A value between entries, such as 40,
    // goes to the next entry in the direction asked, here 48. Fine steps move by one, so 16
    // becomes 17 and 17 becomes 16.
    const Case cases[] = { { 64, true, false, 2 }, { 2, false, false, 64 }, { 3, false, false, 2 }, { 4, false, false, 3 },
                           { 16, true, true, 17 }, { 2, true, false, 3 }, { 3, true, false, 4 }, { 32, true, false, 48 },
                           { 40, true, false, 48 }, { 48, true, false, 64 }, { 12, false, false, 8 }, { 17, false, true, 16 } };
    for (const auto& c : cases)
        EXPECT_EQ (c.up ? NIRD_SG_EDITOR_PROPS::division_up (c.from, c.fine) : NIRD_SG_EDITOR_PROPS::division_down (c.from, c.fine), c.to)
            << c.from << (c.up ? " up" : " down");

    // With the link on, X follows to 24 and Y goes with it, in the node copy too.
    ToolWindow w;
    // The link is switched on in the node's record rather than with a click, so no link record
    // gets into the lists checked below.
    w.node->rec->SG_GRID_XY_LINK = 1;
    w.panel.button (7).Value = 16;
    // A right click steps up and a left click steps down. X goes from 16 to 24 and the linked Y is
    // sent straight after it, which gives two records but a single 5022 for the window.
    w.click (7, true);
    const auto r = w.records();
    ASSERT_EQ (ids (r), (std::vector<int> { 1095, 1096 }));
    EXPECT_EQ (r[0].e, 24);
    EXPECT_EQ (r[1].e, 24);
    EXPECT_EQ (w.node->rec->SG_GRID_X, 24);
    EXPECT_EQ (w.node->rec->SG_GRID_Y, 24);
    EXPECT_EQ (w.panel.button (9).Value, 24);
    EXPECT_EQ (w.messages(), (std::vector<int> { 5022 }));

    // Turning the link on makes Y take X's value; without the link Y stays.
    w.panel.button (8).State = 1;
    // The button state was set to 1 by hand just before, so this click is certain to turn the link
    // off and the next click on it turns it on again.
    w.click (8); // off
    w.panel.button (7).Value = 12;
    w.panel.button (9).Value = 32;
    w.click (9); // Y 32 down to 24, X stays
    EXPECT_EQ (w.panel.button (7).Value, 12);
    w.click (8); // on again
    EXPECT_EQ (w.panel.button (9).Value, 12);
    // Reading the records empties the list, so this holds just what came after the earlier read:
    // link off, Y to 24, link on, and Y set to X's 12. The last two show that switching the link
    // on sends the link first and the copied value second.
    const auto after = w.records();
    EXPECT_EQ (ids (after), (std::vector<int> { 1097, 1096, 1097, 1096 }));
    EXPECT_EQ (after[0].e, 0);
    EXPECT_EQ (after[2].e, 1);
    EXPECT_EQ (after[3].e, 12);
}

TEST (ToolPanel, EditModesSelectOneButtonAndTellTheEngineTheirMode)
{
    ToolWindow w;
    // The engine's mode numbers are not the button numbers: buttons 2, 3 and 4 send 4, 2 and 3,
    // while 0, 1 and 5 send their own number. A new edit mode needs its entry here as well as a
    // button.
    const int mode[6] = { 0, 1, 4, 2, 3, 5 };
    for (int b = 0; b < 6; ++b)
    {
        w.click (b);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (w.panel.button (i).State, i == b ? 1 : 0) << b;
        EXPECT_EQ (w.panel.Current_Tool, b);
        const auto r = w.records();
        // Other records may come before the mode record, so the last one is checked, and for the
        // messages the first. Both lists must be known to hold something, since back() and front()
        // on an empty vector are undefined.
        ASSERT_FALSE (r.empty());
        EXPECT_EQ (r.back().id, 1094);
        EXPECT_EQ (r.back().e, mode[b]);
        const auto m = w.messages();
        ASSERT_FALSE (m.empty());
        EXPECT_EQ (m.front(), 5005 + b);
        // The decay and attack pencils rebuild the stamp and say so.
        EXPECT_EQ (std::count (m.begin(), m.end(), 5114), b == 3 || b == 4 ? 1 : 0);
    }
}

TEST (ToolPanel, HeldKeysSwitchTemporarilyAndTheClickedModeComesBack)
{
    // The test sets the held keys and then calls the timer callback itself, so each key change is
    // seen at a known moment without waiting for a real timer.
    ToolKeys keys;
    ToolWindow w;
    w.click (2); // the step pencil, clicked
    w.drain();

    keys.held = juce::ModifierKeys::shiftModifier;
    w.panel.timerCallback();
    EXPECT_EQ (w.panel.button (6).State, 1);
    keys.held = 0;
    w.panel.timerCallback();
    EXPECT_EQ (w.panel.button (6).State, 0);
    // Holding Shift and letting it go posts the same two messages as two clicks on the snap
    // button, so the window needs no separate handling for the key.
    EXPECT_EQ (w.messages(), (std::vector<int> { 5012, 5013 }));

    // Alt while the clicked mode is the step pencil: back to the point editor on release.
    keys.held = juce::ModifierKeys::altModifier;
    w.panel.timerCallback();
    // 5007 is the step pencil's own message, 5005 plus button 2, so Alt selects a mode that is
    // already on. Going back to it on release would change nothing, which is why the release gives
    // the point editor, 5005.
    EXPECT_EQ (w.messages(), (std::vector<int> { 5007 }));
    keys.held = 0;
    w.panel.timerCallback();
    EXPECT_EQ (w.messages(), (std::vector<int> { 5005 }));
    EXPECT_EQ (w.panel.button (0).State, 1);

    // Command over the block editor: the line pencil while held, the block editor after.
    w.click (5);
    // The click has just sent the engine a mode record. Without this drain the check for an empty
    // record list at the end of the test would find it.
    w.drain();
    keys.held = juce::ModifierKeys::commandModifier;
    w.panel.timerCallback();
    EXPECT_EQ (w.panel.button (1).State, 1);
    EXPECT_EQ (w.panel.button (5).State, 0);
    keys.held = 0;
    w.panel.timerCallback();
    EXPECT_EQ (w.messages(), (std::vector<int> { 5006, 5010 }));
    EXPECT_EQ (w.panel.button (5).State, 1);
    EXPECT_TRUE (w.records().empty()); // held keys send the engine nothing
}

TEST (ToolPanel, TheWheelStepsGridXOnceAWholeStepIsCollected)
{
    ToolWindow w;
    // With the link off Y stays out of it, so a step sends the X record alone and the list of ids
    // can be compared exactly.
    w.node->rec->SG_GRID_XY_LINK = 0;
    w.panel.button (7).Value = 16;
    w.panel.wheel_step (0.1f, false);
    w.panel.wheel_step (0.1f, false);
    EXPECT_TRUE (w.records().empty());
    w.panel.wheel_step (0.1f, false);
    // The third movement makes the step, 16 to 24, and leaves a remainder instead of starting
    // again from zero. Small movements therefore add up across calls, and what is left over counts
    // in the next one. The four reversed movements below start from this -0.5 and give exactly one
    // step back.
    EXPECT_FLOAT_EQ (w.panel.Wheel_Accumulator, -0.5f);
    EXPECT_EQ (w.panel.button (7).Value, 24);
    const auto r = w.records();
    ASSERT_EQ (ids (r), (std::vector<int> { 1095 }));
    EXPECT_EQ (r[0].e, 24);
    // Reversed, the same movement steps down.
    for (int i = 0; i < 4; ++i)
        w.panel.wheel_step (0.1f, true);
    EXPECT_EQ (w.panel.button (7).Value, 16);
}

TEST (ToolPanel, HoverHelpNamesTheButtonAndReportsFunctionChanges)
{
    ToolWindow w;
    // Sets the hover flag and delivers the hover message directly, in that order, because the
    // panel works out the hovered button from the flags when the message comes in.
    const auto hover = [&w] (int i, bool on)
    {
        w.panel.button (i).Hover = on;
        w.panel.handleCommandMessage (5026);
    };
    hover (15, true);
    EXPECT_EQ (w.panel.Help->current_text, "SMOOTH\n");
    hover (15, false);
    hover (18, true);
    EXPECT_EQ (w.panel.Hovered_Function, 18);
    hover (18, false);
    hover (0, true);
    hover (0, false);
    hover (1, true);
    EXPECT_EQ (w.panel.Help->current_text, "LINE PENCIL\n(COMMAND)");
    // 15, then none, 18, then none: four changes; the pencils keep -1.
    const auto m = w.messages();
    EXPECT_EQ (std::count (m.begin(), m.end(), 5057), 4);
}

TEST (ToolPanel, AddingDuplicatesOrInitialisesAndStopsAtTen)
{
    // The add button's press is what counts: by the time its message is handled a quick click has
    // let the button (and the keys) go again, so nothing is held then.
    ToolKeys keys (0);
    ToolWindow w (4);
    // Position 1.0 among four shapes means index 3, and that is the e expected in each add record
    // below.
    w.node->rec->SGC_GUI_CURRENT_IN[4] = 1.0f; // the last shape is current
    // Hands the press listener a made-up mouse event, because the listener takes the modifiers
    // from the event. The message that follows is sent separately, which copies the gap between a
    // press and its handling.
    const auto pressAdd = [&w] (int mods) {
        auto& b = *w.panel.Add_Button;
        w.panel.Add_Press.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys (mods), 0.0f,
                                                       0.0f, 0.0f, 0.0f, 0.0f, &b, &b, juce::Time::getCurrentTime(), {},
                                                       juce::Time::getCurrentTime(), 1, false));
    };
    struct Case
    {
        int mods, message;
        float x;
    };
    // The message and the remembered press decide x together: 0 for a left press, 1 for a right
    // press, 1.5 when Alt is added and 2 when Shift is added.
    const Case cases[] = { { juce::ModifierKeys::leftButtonModifier, 5276, 0.0f },
                           { juce::ModifierKeys::rightButtonModifier, 5277, 1.0f },
                           { juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::altModifier, 5277, 1.5f },
                           { juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::shiftModifier, 5277, 2.0f } };
    for (const auto& c : cases)
    {
        pressAdd (c.mods);
        w.panel.handleCommandMessage (c.message);
        const auto r = w.records();
        ASSERT_EQ (ids (r), (std::vector<int> { 1065 })) << c.message;
        EXPECT_FLOAT_EQ (r[0].x, c.x);
        EXPECT_EQ (r[0].e, 3);
        EXPECT_EQ (w.messages(), (std::vector<int> { 5113 }));
    }

    // A middle press adds nothing, and a press answers one message only.
    pressAdd (juce::ModifierKeys::middleButtonModifier);
    w.panel.handleCommandMessage (5276);
    EXPECT_TRUE (w.records().empty());
    // The window is still told 5113 although nothing was added, so that message alone is no proof
    // of a new shape.
    EXPECT_EQ (w.messages(), (std::vector<int> { 5113 }));
    pressAdd (juce::ModifierKeys::leftButtonModifier);
    w.panel.handleCommandMessage (5276);
    w.panel.handleCommandMessage (5276);
    EXPECT_EQ (ids (w.records()), (std::vector<int> { 1065 }));

    ToolWindow full (10);
    // The remembered press is set directly here, since the helper above is tied to the other
    // window. At ten shapes the add record 1065 is replaced by 1074 with a of -1, and the window
    // hears nothing.
    full.panel.Add_Press.mods = juce::ModifierKeys::leftButtonModifier;
    full.panel.handleCommandMessage (5276);
    const auto r = full.records();
    ASSERT_EQ (ids (r), (std::vector<int> { 1074 }));
    EXPECT_EQ (r[0].a, -1);
    EXPECT_TRUE (full.messages().empty());
}

TEST (ToolPanel, TileRequestsBecomeSelectDeleteReorderAndRateRecords)
{
    ToolWindow w (4);
    auto& array = *w.panel.Array;
    ASSERT_EQ (array.Items.size(), 4u);
    array.press_slot (2, false);
    auto r = w.records();
    ASSERT_EQ (ids (r), (std::vector<int> { 1072 }));
    EXPECT_EQ (r[0].e, 2);

    // The last tile whose cross was pressed goes.
    w.panel.Tiles[1]->Delete_Pending = true;
    w.panel.Tiles[3]->Delete_Pending = true;
    w.panel.handleCommandMessage (5282);
    r = w.records();
    ASSERT_EQ (ids (r), (std::vector<int> { 1068 }));
    EXPECT_EQ (r[0].e, 3);
    EXPECT_EQ (r[0].f, 1);
    EXPECT_FALSE (w.panel.Tiles[1]->Delete_Pending);

    array.Unit_Order = { 2, 0, 1, 3 };
    array.Unit_Order_Count = 4;
    w.panel.handleCommandMessage (5288);
    r = w.records();
    ASSERT_EQ (ids (r), (std::vector<int> { 1071 }));
    EXPECT_EQ (r[0].e, 4);
    EXPECT_EQ (r[0].order, (std::vector<int> { 2, 0, 1, 3 }));

    // The message carries no index; the panel finds the tile by its changed flag and sends its
    // index in e and its speed in x. Unlike the snap record, this one has no sender set.
    w.panel.Tiles[2]->Speed_Changed = true;
    w.panel.Tiles[2]->Speed = 3.0f;
    w.panel.handleCommandMessage (5297);
    r = w.records();
    ASSERT_EQ (ids (r), (std::vector<int> { 1105 }));
    EXPECT_FALSE (r[0].sender);
    EXPECT_FLOAT_EQ (r[0].x, 3.0f);
    EXPECT_EQ (r[0].e, 2);

    // A pattern-grid shape takes no selection.
    w.node->shapes[0]->eS[20] = 1;
    array.press_slot (1, false);
    EXPECT_TRUE (w.records().empty());
}

TEST (ToolPanel, TheTileMenuDeletesAndEditsTheMathCascade)
{
    sorbel_test::ScriptedPrompts prompts;
    ToolWindow w (4);
    auto& array = *w.panel.Array;

    // "Delete Other shapes..." on the last of four, confirmed.
    prompts.menu_answers = { 2 };
    prompts.ok_answers = { 1 };
    array.press_slot (3, true);
    auto r = w.records();
    ASSERT_EQ (ids (r), (std::vector<int> { 1072, 1068, 1068, 1068 }));
    // Deleting an index moves the shapes behind it down by one, so taking index 0 three times
    // removes the three in front and leaves the one that was last. Counting 0, 1, 2 would hit the
    // wrong shapes. Only the first record of the run has f set to 1.
    for (int k = 1; k <= 3; ++k)
    {
        EXPECT_EQ (r[(size_t) k].e, 0);
        EXPECT_EQ (r[(size_t) k].f, k == 1 ? 1 : 0);
    }
    EXPECT_EQ (prompts.asked.back().title, "Delete Other shapes ?");
    EXPECT_EQ (prompts.asked.back().text, "The 3 other shapes will be deleted.\n\nPress OK to proceed.");

    // Cancelled: nothing goes.
    prompts.menu_answers = { 3 };
    prompts.ok_answers = { 0 };
    array.press_slot (1, true);
    // The right press selects its tile before the menu is answered, so the select record stays
    // even though the deletion was cancelled.
    EXPECT_EQ (ids (w.records()), (std::vector<int> { 1072 }));

    // "32" keeps the flags; "Close Curve" then toggles its flag off.
    w.node->shapes[2]->SMP = 0x4000 | 2048;
    // The answers are 100000 plus a value: 32 for the point count and 16384, which is 0x4000, for
    // the curve flag. The first replaces 2048 by 32 and leaves the flag, giving 0x4000 | 32; the
    // second works on that result and clears the flag, leaving 32.
    prompts.menu_answers = { 100032, 116384 };
    array.press_slot (2, true);
    r = w.records();
    array.press_slot (2, true);
    const auto second = w.records();
    ASSERT_EQ (ids (r), (std::vector<int> { 1072, 1106 }));
    ASSERT_EQ (ids (second), (std::vector<int> { 1072, 1106 }));
    EXPECT_EQ (r[1].g, 0x4000 | 32);
    EXPECT_EQ (second[1].g, 32);
    EXPECT_EQ (r[1].e, 2);
    EXPECT_FALSE (r[1].sender);
}

TEST (ToolPanel, AMenuAnsweredAfterTheNodeWasReplacedChangesNothing)
{
    sorbel_test::ScriptedPrompts prompts;
    ToolWindow w (4);
    prompts.menu_answers = { 8 }; // "Delete"
    w.panel.Array->Clicked_Index = 2;
    w.panel.handleCommandMessage (5290);
    // The exchange hands over another node before the answer arrives.
    std::unique_ptr<SG> other (sorbel_test::toolNode (2));
    // Gives the second node an identity of its own, so that it can be told from the one the menu
    // was opened for.
    other->rec->ID_SG = 7;
    w.panel.update_SG_Current (other.get());
    const auto r = w.records();
    EXPECT_EQ (ids (r), (std::vector<int> { 1072 }));
    // The second node is declared after the window and so is destroyed before it. Handing the
    // first node back keeps the panel from holding a pointer to a deleted node while the window is
    // torn down.
    w.panel.update_SG_Current (w.node.get());
}

TEST (ToolPanel, TheMathCascadeMenuListsEveryOperationOnce)
{
    const auto entries = sorbel::shapeeditor::mathEntries();
    int counts[sorbel::shapeeditor::kMathCategories] = {};
    for (int i = 0; i < sorbel::shapeeditor::kMathOperations; ++i)
    {
        EXPECT_EQ (entries[(size_t) i].id, i);
        ++counts[entries[(size_t) i].category];
    }
    // The counts add up to 314, the same number the menu check below expects. An operation added
    // to the table changes one of these counts, that total and the upper id limit 50314.
    const int expected[] = { 1, 21, 21, 4, 12, 4, 13, 6, 24, 39, 10, 20, 36, 16, 22, 41, 24 };
    for (int c = 0; c < sorbel::shapeeditor::kMathCategories; ++c)
        EXPECT_EQ (counts[c], expected[c]) << sorbel::shapeeditor::mathCategoryName (c);

    // Every operation is reachable exactly once: the source, the quick list or its category.
    auto menu = sorbel::shapeeditor::createMathTransformMenu (208, 0x8000 | 64);
    std::vector<int> seen;
    bool lowPassTicked = false, pointsTicked = false;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID >= 50000 && item.itemID < 50314)
            seen.push_back (item.itemID - 50000);
        lowPassTicked |= item.itemID == 50208 && item.isTicked;
        pointsTicked |= item.itemID == 100064 && item.isTicked;
    }
    // Sorting puts equal ids side by side, where adjacent_find sees them. With 314 ids, no pair
    // alike and each inside a range of 314 values, none can be missing either.
    std::sort (seen.begin(), seen.end());
    ASSERT_EQ (seen.size(), 314u);
    EXPECT_EQ (std::adjacent_find (seen.begin(), seen.end()), seen.end());
    EXPECT_TRUE (lowPassTicked);
    EXPECT_TRUE (pointsTicked);
}

TEST (ToolPanel, TheTitleIsTheNameBeforeItsLastUnderscoreAndFirstColon)
{
    struct Case
    {
        const char* name;
        const char* title;
    };
    // The underscore cut comes first and the colon cut second. "a_b:c_d" becomes "a_b:c" and then
    // "a_b"; the other order would give "a_b" and then "a". A name with neither mark is merely put
    // in capitals.
    const Case cases[] = { { "Lfo One_3", "LFO ONE" }, { "wave:a_b_c", "WAVE" }, { "plain", "PLAIN" }, { "a_b:c_d", "A_B" } };
    for (const auto& c : cases)
    {
        ToolWindow w (1, c.name);
        EXPECT_EQ (w.panel.title_text(), c.title) << c.name;
    }
    ToolWindow w (1);
    w.panel.Show_Value = true;
    w.panel.Shown_Value = 12.5f;
    EXPECT_EQ (w.panel.title_text(), "12.50");
    ToolWindow warp (1, "OSC Warp Shape");
    EXPECT_TRUE (warp.panel.Is_Warp_Shape);
}

TEST (ToolPanel, APatternGridShapeSwapsTheButtonsForTheSidePanel)
{
    ToolWindow w (3);
    EXPECT_TRUE (w.panel.button (15).isVisible());
    EXPECT_FALSE (w.panel.pattern_grid.isVisible());
    w.node->shapes[0]->eS[20] = 1; // morph 0: shape 0 is current
    w.panel.reset_SG_SHAPE_SELECT();
    EXPECT_FALSE (w.panel.button (15).isVisible());
    EXPECT_FALSE (w.panel.Help->isVisible());
    EXPECT_TRUE (w.panel.pattern_grid.isVisible());
    EXPECT_TRUE (w.panel.Array->isVisible());
    // Moves the position to the last of three shapes, which has no grid flag, so the buttons
    // return although shape 0 still carries its flag. The reset has to be called again for the
    // panel to look at the current shape anew.
    w.node->rec->SGC_GUI_CURRENT_IN[4] = 1.0f;
    w.panel.reset_SG_SHAPE_SELECT();
    EXPECT_TRUE (w.panel.button (15).isVisible());
    // The MORPH knob follows the morph position unless it is held.
    EXPECT_FLOAT_EQ (w.panel.morph_badge().Badge_Knob.SG_GUI_Current->Value, 1.0f);
}
