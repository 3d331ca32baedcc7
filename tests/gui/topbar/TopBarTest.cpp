// The top bar: its layout, the loads its preset bar asks for, the clicks on its buttons and the
// star's favourite toggle, its hover zones, and the engine's records it takes.
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/kit/SystemActions.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/topbar/TopBarFixture.h"
#include "messages/CommandExchange.h"
#include "messages/CommandIds.h"
#include "messages/CommandRecordSupport.h"
#include "messages/MidiMapList.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <array>

using namespace sorbel_test;
namespace cmd = sorbel::cmd;

namespace
{
// A bar listing Acid(A00), Deep Bass(D00), a favourite Fav(E01) and NoRank (a trailer without
// parentheses).
struct ListedBar : TopBarRig
{
    // The files are written before openWithList() so that the list it builds can contain them.
    // Whatever opening posts or sends is then taken away by posts() and messages(), so a test that
    // starts from here sees just the records and messages its own steps cause.
    ListedBar()
    {
        writePreset (preset ("Acid"), "Acid", "A00");
        writePreset (preset ("Deep Bass"), "Deep Bass", "D00");
        writePreset (preset ("Fav"), "Fav", "E01");
        preset ("NoRank").replaceWithText ("Sorbel_PRESET:QUJD:ENDNoRank");
        openWithList();
        bar->timerCallback();
        posts(); // the list for the engine
        messages();
    }
    // An entry is the file's name followed by its rank in parentheses, such as "Deep Bass(D00)"; a
    // name without its rank gives -1.
    int indexOf (const juce::String& entry) const { return bar->preset_bar.entries.indexOf (entry); }
};
}

// The mouse positions used further down depend on these bounds. The undo pair spans x 424 to 486,
// so 430 falls in its left half and 480 in its right one; 890 lies in the lock button (876 to 907)
// and 920 in the learn button (907 to 938).
TEST (TopBar, LaysOutItsButtonsOnAThousandByThirtyOne)
{
    TopBarRig rig;
    auto& bar = rig.open();
    // The preset bar runs to x 396 while the save button starts at 373, so the two bounds overlap
    // by 23 pixels.
    EXPECT_EQ (bar.preset_bar.getBounds(), juce::Rectangle<int> (196, 6, 200, 20));
    EXPECT_EQ (bar.save_button.getBounds(), juce::Rectangle<int> (373, 0, 50, 31));
    EXPECT_EQ (bar.undo_pair, juce::Rectangle<float> (424, 0, 62, 31));
    EXPECT_EQ (bar.lock_button, juce::Rectangle<float> (876, 0, 31, 31));
    EXPECT_EQ (bar.learn_button, juce::Rectangle<float> (907, 0, 31, 31));
    EXPECT_FALSE (bar.meters[0].isVisible()); // meter mode 2: the output meter alone
    // The meter ends at 519 + 357 = 876, exactly where the lock button begins.
    EXPECT_EQ (bar.meters[1].getBounds(), juce::Rectangle<int> (519, 0, 357, 31));
    // A bar of no size keeps its children where they were.
    bar.setSize (0, 31);
    EXPECT_EQ (bar.preset_bar.getBounds(), juce::Rectangle<int> (196, 6, 200, 20));
}

TEST (TopBar, LoadsTheChosenPresetWithItsCategory)
{
    struct Case
    {
        // The list entry to load. Its rank decides two things: the letter gives the category (D is
        // 6, E is 7), and a last part of "01" marks a favourite.
        const char* entry;
        int category;
        const char* key;
        // The bar's favourite flag before the load. It is set by hand, so that the same entry can
        // be loaded both with and without a change of the flag.
        bool wasFavourite;
        std::vector<int> posted;
    };
    const std::vector<int> plain { cmd::load_preset, cmd::preset_bar_text, cmd::preset_bar_star };
    const std::vector<int> favouriteChanged { cmd::load_preset, cmd::preset_bar_text, cmd::preset_bar_fv, cmd::preset_bar_star };
    const Case cases[] = {
        { "Deep Bass(D00)", 6, "Deep Bass", false, plain },
        { "NoRank(F00)", 3, "NoRank", false, plain },
        // The favourite flag is told only when it changes, after the name and before the mark.
        { "Fav(E01)", 7, "Fav", false, favouriteChanged },
        { "Fav(E01)", 7, "Fav", true, plain },
        { "Deep Bass(D00)", 6, "Deep Bass", true, favouriteChanged },
    };
    for (const auto& c : cases)
    {
        ListedBar rig;
        auto& bar = *rig.bar;
        bar.favourite = c.wasFavourite;
        bar.preset_bar.modified = true;
        // The selection is put one entry before the wanted one, so that the next arrow lands on
        // it. A selection code is the section times 10000 plus the index, so a bare index means
        // section 0.
        bar.preset_bar.selection_code = bar.preset_bar.entry_index = rig.indexOf (c.entry) - 1;
        bar.preset_bar.handleCommandMessage (5117); // the next arrow
        EXPECT_EQ (rig.messages(), std::vector<int> { 5127 }) << c.entry;
        const auto p = rig.posts();
        ASSERT_EQ (TopBarRig::ids (p), c.posted) << c.entry;
        EXPECT_EQ (p[0].e, c.category);
        EXPECT_EQ (p[0].text, rig.preset (c.key).getFullPathName());
        EXPECT_FALSE (p[0].element);
        EXPECT_EQ (p[1].text, c.key);
        // Four records mean that the favourite flag was posted, at index 2 between the name and
        // the mark. It carries the new state: 1 when Fav is loaded over a plain preset, 0 when
        // Deep Bass is loaded over a favourite.
        if (p.size() == 4)
        {
            EXPECT_EQ (p[2].e, c.wasFavourite ? 0 : 1) << c.entry;
        }
        // The mark is the last record in both sequences. It carries 0 here because the load clears
        // the edited state set above.
        EXPECT_EQ (p.back().e, 0);
        EXPECT_EQ (bar.favourite, juce::String (c.entry).contains ("01)")) << c.entry;
        EXPECT_FALSE (bar.preset_bar.modified);
    }
}

// With learned controls in question, a load is held back until the user answers. Both answers end
// in the load; they differ in whether keep_midi_learn goes out first and in what the report gate
// carries.
TEST (TopBar, AsksToKeepLearnedControlsBeforeALoad)
{
    for (const int ok : { 1, 0 })
    {
        ListedBar rig;
        ScriptedPrompts prompts;
        prompts.ok_answers = { ok };
        rig.bar->learn_question = true;
        rig.bar->preset_bar.set_current_selection (0);
        rig.bar->handleCommandMessage (5135);
        ASSERT_EQ (prompts.asked.size(), 1u);
        EXPECT_EQ (prompts.asked[0].title, "Keep MIDI Learn?");
        EXPECT_TRUE (rig.posts().empty()); // the load waits for the answer
        // The answer arrives through the message queue, so the records exist only after messages()
        // has run.
        rig.messages();
        const auto p = rig.posts();
        const std::vector<int> kept { cmd::keep_midi_learn, cmd::midi_learn_report_gate, cmd::load_preset,
                                      cmd::preset_bar_text, cmd::preset_bar_star };
        const std::vector<int> dropped { cmd::midi_learn_report_gate, cmd::load_preset, cmd::preset_bar_text,
                                         cmd::preset_bar_star };
        ASSERT_EQ (TopBarRig::ids (p), ok ? kept : dropped);
        // The gate record carries the answer. Keeping puts keep_midi_learn before it, which moves
        // the gate from index 0 to index 1.
        EXPECT_EQ (p[ok ? 1 : 0].e, ok);
        EXPECT_EQ (rig.bar->keep_midi_map, ok == 1);
        // Keeping leaves the question open, while dropping the learned controls closes it.
        EXPECT_EQ (rig.bar->learn_question, ok == 1);
    }
}

// Each held key picks one of the three random candidates and a load command of its own. The result
// counts as edited, unlike a plain load, so the mark is posted as 1 and no preset_bar_text is
// sent.
TEST (TopBar, DiceWithAKeyHeldLoadsThatKeysCandidateAsEdited)
{
    struct Case
    {
        int keys;
        // The candidate and the number in the command's name do not run in step: shift takes
        // candidate 1 with lock_2, and ctrl takes candidate 2 with lock_1. With shift and alt held
        // together, shift decides.
        int candidate, command;
        bool question; // learned controls whose keep question is open: kept without asking
    };
    const Case cases[] = {
        { juce::ModifierKeys::shiftModifier, 1, cmd::load_preset_lock_2, false },
        { juce::ModifierKeys::altModifier, 0, cmd::load_preset_lock_0, true },
        { juce::ModifierKeys::ctrlModifier, 2, cmd::load_preset_lock_1, false },
        { juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier, 1, cmd::load_preset_lock_2, false },
    };
    for (const auto& c : cases)
    {
        ListedBar rig;
        auto& bar = *rig.bar;
        ScriptedPrompts prompts;
        bar.learn_question = c.question;
        // The keys must be held before the timer callback below and stay held through the dice
        // command, so this object lives to the end of the loop body.
        HeldKeys held (c.keys);
        bar.preset_bar.timerCallback(); // the bar sees the keys
        bar.preset_bar.handleCommandMessage (5120);
        EXPECT_EQ (rig.messages(), std::vector<int> { 5122 }) << c.keys;
        const auto p = rig.posts();
        const std::vector<int> load { c.command, cmd::preset_bar_star };
        const std::vector<int> keptFirst { cmd::keep_midi_learn, cmd::midi_learn_report_gate, c.command, cmd::preset_bar_star };
        ASSERT_EQ (TopBarRig::ids (p), c.question ? keptFirst : load) << c.keys;
        EXPECT_TRUE (prompts.asked.empty());
        // A candidate is a list entry with its rank. Cutting at the last "(" turns "Deep
        // Bass(D00)" into "Deep Bass" and would leave an earlier parenthesis in a name untouched.
        const auto key = bar.preset_bar.random_candidates[(size_t) c.candidate].upToLastOccurrenceOf ("(", false, false);
        // The load is found from the end, as the record before the mark, because the kept controls
        // put two more records in front of it.
        EXPECT_EQ (p[p.size() - 2].text, rig.preset (key).getFullPathName()) << c.keys;
        EXPECT_EQ (p.back().e, 1);
        EXPECT_TRUE (bar.preset_bar.modified);
        EXPECT_EQ (bar.keep_midi_map, c.question);
    }
}

TEST (TopBar, UndoAndRedoHalvesPostWithNoNode)
{
    TopBarRig rig;
    auto& bar = rig.open();
    // Just the undo side is made available here, yet the click on the redo half is expected to
    // post its record as well.
    bar.undo_available = true;
    rig.down (430, 15);
    rig.down (480, 15);
    // The records are taken straight from the bar because the checks need their raw fields. They
    // belong to the test from then on, which is why the loop deletes each one after reading it.
    std::vector<COMMAND_POST*> out;
    bar.fill_all_posts (&out);
    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[0]->id, cmd::undo_value);
    EXPECT_EQ (out[1]->id, cmd::redo_value);
    for (auto* r : out)
    {
        // No node: a..d are -1, and nothing else is set.
        EXPECT_EQ ((std::array<int, 7> { r->a, r->b, r->c, r->d, r->e, r->f, r->g }), (std::array<int, 7> { -1, -1, -1, -1, 0, 0, 0 }));
        EXPECT_EQ (r->x, 0.0f);
        EXPECT_EQ (r->text, nullptr);
        COMMAND_POST_delete (r);
    }
    EXPECT_FALSE (bar.undo_pressed); // released again
}

// The message is 5122 plus the new mode, so mode 4 tells 5126. A left click steps on by one and
// wraps from 4 to 0. A right click jumps from 1 to 4, and from 4 back to 0. With the cycle flag
// set, a left click goes from 1 to 2 but from 2 to 0.
TEST (TopBar, LockButtonCycles)
{
    struct Case
    {
        int mode;
        bool cycle, right;
        int want, message;
    };
    const Case cases[] = {
        { 0, false, false, 1, 5123 }, { 3, false, false, 4, 5126 }, { 4, false, false, 0, 5122 },
        { 4, false, true, 0, 5122 },  { 1, false, true, 4, 5126 },  { 2, true, false, 0, 5122 },
        { 0, true, false, 0, 5122 },  { 1, true, false, 2, 5124 },
    };
    for (const auto& c : cases)
    {
        TopBarRig rig;
        auto& bar = rig.open();
        bar.lock_indicator = c.mode;
        bar.lock_cycle = c.cycle;
        rig.down (890, 15, c.right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
        EXPECT_EQ (bar.lock_indicator, c.want) << c.mode;
        EXPECT_EQ (rig.messages(), std::vector<int> { c.message }) << c.mode;
        // Reaching mode 0 also ends the cycle, whichever click led there; the other modes make no
        // claim about the flag.
        if (c.want == 0)
        {
            EXPECT_FALSE (bar.lock_cycle);
        }
    }
}

TEST (TopBar, MidiLearnLogoAndLinkClicks)
{
    TopBarRig rig;
    rig.open();
    juce::StringArray opened;
    const auto previous = sorbel::gui::system_actions::open_url;
    // Opening a page is replaced by noting its address, so the test can compare what was asked for
    // and no browser starts.
    sorbel::gui::system_actions::open_url = [&] (const juce::String& url) { opened.add (url); };
    ScriptedPrompts prompts; // the factory questions, answered Cancel

    // The first click turns learning on (5098) and the second turns it off again (5097). With ctrl
    // held, the same button posts a request to keep the learned controls instead.
    rig.down (920, 15);
    rig.down (920, 15);
    EXPECT_EQ (rig.messages(), (std::vector<int> { 5098, 5097 }));
    rig.down (920, 15, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    auto p = rig.posts();
    ASSERT_EQ (TopBarRig::ids (p), std::vector<int> { cmd::keep_midi_learn });
    EXPECT_EQ (p[0].e, 1);

    rig.down (20, 10);
    rig.down (20, 10, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    rig.down (20, 10, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    // The messages were last read before the ctrl click on the learn button, so this single 5095
    // also shows that the ctrl click sent none. The two logo clicks with a key held ask their
    // questions, and Cancel leaves nothing further to do.
    EXPECT_EQ (rig.messages(), std::vector<int> { 5095 });
    ASSERT_EQ (prompts.asked.size(), 2u);
    EXPECT_EQ (prompts.asked[0].title, "Install New Factory Presets ?");
    EXPECT_EQ (prompts.asked[1].title, "Restore Factory Presets ?");

    // The link's left click opens the web page and its right click the video page, in the order
    // the list below expects.
    rig.down (90, 15);
    rig.down (90, 15, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (opened, juce::StringArray ({ NIRD_GUI_PRESET::kWebPage, NIRD_GUI_PRESET::kVideoPage }));
    // The recording lambda refers to the local `opened`, so the hook gets its former value back
    // once the clicks are checked.
    sorbel::gui::system_actions::open_url = previous;
}

TEST (TopBar, HoverZonesTellTheirHelp)
{
    TopBarRig rig;
    auto& bar = rig.open();
    rig.move (430, 15); // undo
    rig.move (480, 15); // redo
    rig.move (495, 15); // out of the pair
    // Three moves give two messages: neither the step from undo to redo nor leaving the pair sends
    // the 5149 that the zones below send when they are left.
    EXPECT_EQ (rig.messages(), (std::vector<int> { 5190, 5191 }));
    rig.move (20, 10);  // logo
    rig.move (90, 10);  // link
    rig.move (186, 15); // star
    // Each of these zones sends its own help message on entry, and 5149 when the mouse leaves it.
    // The star's 5149 is absent because the mouse is still over it.
    EXPECT_EQ (rig.messages(), (std::vector<int> { 5176, 5149, 5177, 5149, 5178 }));
    EXPECT_EQ (bar.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    rig.move (890, 15);
    rig.move (920, 15);
    // Leaving the star for the lock: the lock's enter comes first, so no 5149 follows it.
    EXPECT_EQ (rig.messages(), (std::vector<int> { 5186, 5149, 5189 }));
    bar.mouseExit (rig.event ({ 999.0f, 15.0f }));
    EXPECT_EQ (rig.messages(), std::vector<int> { 5149 });
    EXPECT_FALSE (bar.learn_hover);
}

// The star reacts to a click only once a mouse move has put the pointer over it. A bare click at
// the same spot posts nothing and leaves the flag alone, so the star tests below move first.
TEST (TopBar, StarWithoutAMoveOverItDoesNothing)
{
    ListedBar rig;
    rig.down (186, 15);
    EXPECT_TRUE (rig.posts().empty());
    EXPECT_FALSE (rig.bar->favourite);
}

// Making an edited preset a favourite has to save the edits too, so the bar asks first. On OK it
// posts the flag, the save and the cleared mark, and changes the rank in the file, the cache and
// the list.
TEST (TopBar, StarOnAnEditedPresetSavesItAsAFavourite)
{
    ListedBar rig;
    auto& bar = *rig.bar;
    ScriptedPrompts prompts;
    prompts.ok_answers = { 1 };
    bar.preset_bar.set_current_selection (rig.indexOf ("Deep Bass(D00)"));
    // The name is set by hand because the selection above is made without a load.
    bar.preset_bar.displayed_name = "Deep Bass";
    bar.preset_bar.modified = true;
    const auto before = rig.preset ("Deep Bass").loadFileAsString();

    rig.move (186, 15);
    // Takes away the hover message, so that what the queue holds after the click comes from the
    // click.
    rig.messages();
    rig.down (186, 15);
    ASSERT_EQ (prompts.asked.size(), 1u);
    EXPECT_EQ (prompts.asked[0].title, "Save Favorite Preset ?");
    rig.messages(); // the answer
    const auto p = rig.posts();
    ASSERT_EQ (TopBarRig::ids (p), (std::vector<int> { cmd::preset_bar_fv, cmd::preset_category, cmd::save_preset,
                                                        cmd::preset_bar_text, cmd::preset_bar_star }));
    EXPECT_EQ (p[0].e, 1);
    EXPECT_EQ (p[1].e, -1);
    EXPECT_EQ (p[2].x, 0.0f);
    EXPECT_EQ (p[2].e, 1);
    EXPECT_EQ (p[2].f, 1);
    EXPECT_EQ (p[2].g, 1);
    // The save names the path of the file already there, so the preset is replaced and no second
    // one appears under a new name.
    EXPECT_EQ (p[2].text, rig.preset ("Deep Bass").getFullPathName());
    EXPECT_EQ (p[3].text, "Deep Bass");
    EXPECT_EQ (p[4].e, 0);

    // The file is still there (the engine's save replaces it) and only its rank's third
    // character changed; the cache follows.
    const auto after = rig.preset ("Deep Bass").loadFileAsString();
    // Equal length is required first: the loop compares position by position and would otherwise
    // read a shift as many differences. From "D00" to "D01" exactly one character may change.
    ASSERT_EQ (after.length(), before.length());
    int differences = 0;
    for (int i = 0; i < after.length(); ++i)
        differences += after[i] != before[i] ? 1 : 0;
    EXPECT_EQ (differences, 1);
    EXPECT_TRUE (after.endsWith ("Deep Bass(D01)"));
    bool cached = false;
    for (const auto& r : bar.cache.presets)
        cached = cached || (r.name == "Deep Bass" && r.rank == "D01");
    EXPECT_TRUE (cached);
    EXPECT_TRUE (bar.preset_bar.entries.contains ("Deep Bass(D01)"));
}

TEST (TopBar, StarNeverCreatesOrEmptiesAPresetFile)
{
    ListedBar rig;
    auto& bar = *rig.bar;
    bar.preset_bar.set_current_selection (rig.indexOf ("Acid(A00)"));
    bar.preset_bar.displayed_name = "Acid";
    // The entry stays in the list although its file is gone, so the click works on a preset that
    // can no longer be rewritten. The flag still turns on, but no file may appear in its place.
    rig.preset ("Acid").deleteFile(); // gone since the list was made
    rig.move (186, 15);
    rig.down (186, 15);
    EXPECT_FALSE (rig.preset ("Acid").exists());
    EXPECT_TRUE (bar.favourite);
    // Un-favouriting never asks.
    ScriptedPrompts prompts;
    bar.preset_bar.modified = true;
    // No new move is needed: the pointer has not left the star since the click before. The flag is
    // on, so this click turns it off, and the edited state set above must not lead to a question.
    rig.down (186, 15);
    EXPECT_TRUE (prompts.asked.empty());
}

// The order comes from the names stored in the files (Acid, Pad 1, Pad 2, Sub), while the entries
// show the file names, each under the first folder of its path.
TEST (TopBar, ListGroupsPacksByTheirFirstFolderAndReselectsTheLastMatch)
{
    TopBarRig rig;
    writePreset (rig.preset ("Acid"), "Acid", "A00");
    writePreset (rig.preset ("A/Pad"), "Pad 1", "F00");
    writePreset (rig.preset ("B/Pad"), "Pad 2", "F01");
    writePreset (rig.preset ("A/Deep/Sub"), "Sub", "B00"); // two levels down: listed under A
    auto& bar = rig.openWithList();
    auto& list = bar.preset_bar;
    // The cache's order (by stored name) with each key's first folder.
    EXPECT_EQ (list.entries.joinIntoString ("|"), "Acid(A00)|A/Pad(F00)|B/Pad(F01)|A/Sub(B00)");
    ASSERT_EQ (list.packs.size(), 2u);
    EXPECT_EQ (list.packs[0]->name, "A");
    EXPECT_EQ (list.packs[0]->folder, rig.presets.getFullPathName() + "/A/");
    // A pack keeps bare names, without folder or rank, in the order of the list.
    EXPECT_EQ (list.packs[0]->preset_names, (std::vector<juce::String> { "Pad", "Sub" }));
    EXPECT_EQ (list.packs[1]->preset_names, std::vector<juce::String> { "Pad" });

    struct Case
    {
        const char* name; // null: none given
        // Empties the list before the refresh, to stand for a bar that has not been filled yet;
        // the refresh fills it again with the four entries.
        bool emptyFirst;
        const char* pending;
        // The selection before and after the refresh. For "Pad" both index 1 and index 2 match,
        // and 2 wins; "X/pad" matches nothing because of its small p, so the selection stays at 0.
        int before, want;
    };
    const Case cases[] = {
        { "Pad", false, "", 0, 2 },     // the same file name in two folders: the later one
        { "X/pad", false, "", 0, 0 },   // the part after "/", matched with its case
        { "Other/Acid", false, "", 3, 0 },
        { nullptr, true, "Sub", -1, 3 }, // an empty bar takes the name it waits to show
        { nullptr, false, "Sub", 1, 1 }, // a filled bar keeps its selection
    };
    for (const auto& c : cases)
    {
        if (c.emptyFirst)
            list.entries.clear();
        list.entry_index = c.before;
        list.pending_display_name = c.pending;
        bar.refresh_preset_list (c.name);
        EXPECT_EQ (list.entry_index, c.want) << (c.name != nullptr ? c.name : "no name");
        EXPECT_EQ (list.entries.size(), 4);
    }
}

// Showing a preset by name looks up the rank in its file and holds the category as pending until
// an entry is selected. A file without a rank, a missing file and INIT leave nothing pending.
TEST (TopBar, PresetStateSettlesTheCategoryOfTheShownPresetsFile)
{
    struct Case
    {
        const char* name;
        int section; // -1: nothing pending
        const char* entry;
    };
    const Case cases[] = { { "Deep Bass", 6, "Deep Bass(D00)" }, { "MyPack/Lead", 4, "MyPack/Lead(B10)" },
                           { "NoRank", -1, "" }, { "INIT", -1, "" }, { "Missing", -1, "" } };
    for (const auto& c : cases)
    {
        TopBarRig rig;
        writePreset (rig.preset ("Deep Bass"), "Deep Bass", "D00");
        writePreset (rig.preset ("MyPack/Lead"), "MyPack/Lead", "B10");
        writePreset (rig.preset ("INIT"), "INIT", "C00"); // never read for INIT
        rig.preset ("NoRank").replaceWithText ("Sorbel_PRESET:QUJD:ENDNoRank");
        auto& bar = rig.openWithList();
        bar.set_PRESET (c.name, false, false, false, 2, 0, false, false);
        EXPECT_EQ (bar.preset_bar.pending_selection, c.section >= 0) << c.name;
        if (c.section >= 0)
        {
            EXPECT_EQ (bar.preset_bar.pending_section, c.section) << c.name;
            // The next selection is placed in that category.
            bar.preset_bar.set_current_selection (bar.preset_bar.entries.indexOf (c.entry));
            // Dividing by 10000 takes the section back out of the selection code: section 6 with
            // entry 0 is 60000, which gives 6.
            EXPECT_EQ (bar.preset_bar.selection_code / 10000, c.section) << c.name;
            // A section the engine names (514, or the randomizer's category) wins over one waiting.
            bar.set_PRESET (c.name, false, false, false, 2, 0, false, false);
            bar.select_section (9);
            EXPECT_EQ (bar.preset_bar.selection_code / 10000, 9) << c.name;
            EXPECT_EQ (bar.preset_bar.section_name, "Key") << c.name;
        }
    }
}

TEST (TopBar, ASectionNamedBeforeAnEntryIsSelectedWaitsForOne)
{
    // The randomizer starts (its first category, section 3) while INIT is shown and before the
    // preset list reached the bar: no entry is selected.
    TopBarRig rig;
    writePreset (rig.preset ("Deep Bass"), "Deep Bass", "D00");
    // Opened without its list: the preset file exists, but the bar has no entries until
    // refresh_preset_list is called further down.
    auto& bar = rig.open();
    auto& p = bar.preset_bar;
    ASSERT_EQ (p.entry_index, -1);
    EXPECT_EQ (p.get_preset_section(), "All Presets");
    bar.select_section (3);
    EXPECT_EQ (p.get_preset_section(), "Bass Low");

    // Stopped, the list arrived, still nothing selected: the label keeps the section.
    bar.randomizer_active = p.randomizer_active = false;
    bar.refresh_preset_list (nullptr);
    ASSERT_FALSE (p.entries.isEmpty());
    EXPECT_EQ (p.get_preset_section(), "Bass Low");

    // The next selection lies in that section.
    p.set_current_selection (p.entries.indexOf ("Deep Bass(D00)"));
    ASSERT_GE (p.entry_index, 0);
    EXPECT_EQ (p.get_preset_section(), "Bass Low");
    // Section 3 waited through the refresh and is now joined with the index of the selected entry:
    // 3 * 10000 + index.
    EXPECT_EQ (p.selection_code, 30000 + p.entry_index);
}

// The rank and the preset's content are read independently. A file whose content cannot be decoded
// is still loaded by its path with the category of its rank, just without an element; where no
// category can be had from the rank, 3 is used.
TEST (TopBar, LoadByNameReadsTheRankAndDecodesThePreset)
{
    struct Case
    {
        const char* what;
        juce::String content; // empty: a real preset of rank C07
        int section;
        // Whether the load carries the decoded preset, and whether the rank ends in 01.
        bool element, favourite;
    };
    const Case cases[] = {
        { "rank C07", {}, 5, true, false },
        { "rank Z01", "Sorbel_PRESET:QUJD:ENDPad X(Z01)", 3, false, true },
        { "9 characters", "123456789", 3, false, false },
        { "not Base64", "Sorbel_PRESET:!!!!:ENDPad X(B00)", 4, false, false },
        { "another product's header", "Other_PRESET:QUJD:ENDPad X(B00)", 4, false, false },
    };
    for (const auto& c : cases)
    {
        TopBarRig rig;
        if (c.content.isEmpty())
            writePreset (rig.preset ("Pad X"), "Pad X", "C07", true);
        else
            rig.preset ("Pad X").replaceWithText (c.content);
        auto& bar = rig.open();
        // Clears what opening the bar has posted, so that the first record read below is the load.
        bar.timerCallback();
        rig.posts();
        bar.load_preset_by_name ("Pad X");
        const auto p = rig.posts();
        // A favourite rank (Z01) also tells the engine the favourite flag (1052) before 1051.
        const std::vector<int> plain { cmd::load_preset, cmd::preset_bar_text, cmd::preset_bar_star };
        const std::vector<int> favourite { cmd::load_preset, cmd::preset_bar_text, cmd::preset_bar_fv, cmd::preset_bar_star };
        ASSERT_EQ (TopBarRig::ids (p), c.favourite ? favourite : plain) << c.what;
        EXPECT_EQ (p[0].e, c.section) << c.what;
        EXPECT_EQ (p[0].element, c.element) << c.what;
        EXPECT_EQ (p[0].text, rig.preset ("Pad X").getFullPathName());
        EXPECT_EQ (p[1].text, "Pad X");
        EXPECT_EQ (p.back().e, 0);
    }

    // A file larger than any preset is not decoded (no element), but its rank is still read from
    // its end.
    TopBarRig rig;
    {
        // The stream lives in its own block so that it is flushed and closed before the bar reads
        // the file.
        juce::FileOutputStream out (rig.preset ("Huge"));
        out.writeText ("Sorbel_PRESET:", false, false, nullptr);
        // Moving the write position past the end makes the file large without writing its middle.
        // The 13 bytes of the trailer then put it just over the limit.
        out.setPosition (sorbel::preset::kMaxTextBytes);
        out.writeText (":ENDHuge(C00)", false, false, nullptr);
    }
    auto& bar = rig.open();
    bar.timerCallback();
    rig.posts();
    bar.load_preset_by_name ("Huge");
    const auto p = rig.posts();
    ASSERT_FALSE (p.empty());
    EXPECT_EQ (p[0].id, cmd::load_preset);
    EXPECT_EQ (p[0].e, 5);
    EXPECT_FALSE (p[0].element);
}

// Runs records through the main component one at a time and checks what reaches the bar. The steps
// build on each other: the rebuilt list is needed by the name and selection records after it.
TEST (TopBar, MainComponentHandsTheTopBarItsRecords)
{
    // Created before the component, so that the waits below run on a time the test moves by hand.
    ManualUiClock clock (1000);
    juce::MidiKeyboardState keys;
    NIRD_GUI_MAIN main { keys };
    main.setSize (1000, 618);
    auto& bar = *main.top_bar();
    juce::String presetsPath, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (presetsPath, unused);
    const juce::File presets (presetsPath);
    writePreset (presets.getChildFile ("Saved One.txt"), "Saved One", "B10");
    writePreset (presets.getChildFile ("MyPack/In Pack.txt"), "MyPack/In Pack", "A00");

    std::vector<COMMAND_POST*> records;
    // Each run first deletes the record of the run before, then hands over the new one and expects
    // it to be marked as consumed. The record itself stays in `records`, so the last one is
    // deleted at the end of the test.
    auto run = [&] (COMMAND_POST* r) {
        sorbel::CommandExchange::deleteAll (records);
        records = { r };
        main.COMMAND_execute_GUI_POST (&records);
        EXPECT_FALSE (r->valid) << r->id;
    };
    auto withText = [] (int id, const char* text) {
        auto* r = makeRecord (id, 0);
        r->text = sorbel::makeCommandText (text);
        return r;
    };

    run (makeRecord (cmd::preset_list_rebuild, 0));
    EXPECT_EQ (bar.preset_bar.entries.size(), bar.cache.presets.size());
    EXPECT_TRUE (bar.preset_bar.entries.contains ("Saved One(B10)"));

    // 509 waits half a second without holding the thread; the pack list is copied at once.
    run (withText (cmd::preset_name_shown, "Saved One"));
    EXPECT_TRUE (bar.pack_names.contains ("MyPack"));
    EXPECT_TRUE (main.surface()->preset_packs);
    // At 400 ms the name must still be waiting; the further 100 ms reach the half second, and the
    // next timer callback shows it and selects its entry.
    clock.now += 400;
    bar.timerCallback();
    EXPECT_NE (bar.preset_bar.displayed_name, "Saved One");
    clock.now += 100;
    bar.timerCallback();
    EXPECT_EQ (bar.preset_bar.displayed_name, "Saved One");
    EXPECT_EQ (bar.preset_bar.entries[bar.preset_bar.entry_index], "Saved One(B10)");

    auto* undo = makeRecord (cmd::undo_state, -1);
    undo->f = 2;
    run (undo);
    EXPECT_TRUE (bar.undo_available);
    EXPECT_FALSE (bar.redo_available);

    run (makeRecord (cmd::preset_bar_section, 4));
    EXPECT_EQ (bar.preset_bar.selection_code / 10000, 4);
    EXPECT_EQ (bar.preset_bar.section_name, "Bass Electro");

    for (int i = 0; i < 5; ++i)
        run (makeRecord (cmd::activity_blink, 0));
    EXPECT_EQ (bar.activity_pin, 0);
    EXPECT_EQ (bar.activity_flash, 1.0f);

    auto* learn = makeRecord (cmd::midi_learn_state, 1);
    learn->f = 1;
    learn->x = 1.0f;
    // A list of three mappings; the bar is expected to take over its size.
    learn->payload = new sorbel::MidiMapList (3);
    run (learn);
    EXPECT_TRUE (bar.midi_learn && bar.keep_midi_map && ! bar.learn_question && bar.mpe[0] && ! bar.mpe[1]);
    EXPECT_EQ (bar.midi_map_size, 3);

    auto* seeds = makeRecord (cmd::random_seeds, 1);
    seeds->f = 7;
    seeds->payload = std::calloc (72, 1);
    run (seeds);
    EXPECT_TRUE (bar.preset_bar.randomizer_active);
    EXPECT_EQ (bar.preset_bar.section_name, "Sfx / Riser");

    // A saved file reported by its path joins the cache and is selected.
    const auto saved = writePreset (presets.getChildFile ("MyPack/Fresh.txt"), "MyPack/Fresh", "C11");
    run (withText (cmd::preset_cache_add, saved.getFullPathName().toRawUTF8()));
    EXPECT_EQ (bar.preset_bar.entries[bar.preset_bar.entry_index], "MyPack/Fresh(C11)");

    // Selecting by this record is looser than the refresh by name: "saved" differs in case and is
    // just the start of "Saved One", yet it finds the entry.
    run (withText (cmd::preset_bar_select, "saved"));
    EXPECT_EQ (bar.preset_bar.entries[bar.preset_bar.entry_index], "Saved One(B10)");
    sorbel::CommandExchange::deleteAll (records);
}

TEST (TopBar, LogoBlinksForASecondAboutThreeSecondsAfterOpening)
{
    ManualUiClock clock (5000);
    TopBarRig rig;
    auto& bar = rig.open();
    bar.blink_countdown = 1.0f; // as in one opening of seven
    // The time of the last tick is set to now, so that the first callback counts 10 ms and not the
    // time since the bar was opened.
    bar.last_tick_ms = clock.now;
    // Steps the clock by 10 ms per callback until the blink reaches the wanted state, and returns
    // the time that took. The limit of 10000 ms ends the loop after 1000 steps if the state never
    // comes, and that result then fails the check.
    auto tickUntil = [&] (bool active) {
        int ms = 0;
        while (bar.blink_active != active && ms < 10000)
        {
            clock.now += 10;
            ms += 10;
            bar.timerCallback();
        }
        return ms;
    };
    EXPECT_NEAR (tickUntil (true), 2860, 20);
    // Counting starts again from zero at the moment the blink began, so this is the length of the
    // blink itself. The tolerance of 20 ms is two ticks.
    EXPECT_NEAR (tickUntil (false), 1000, 20);
    EXPECT_EQ (bar.blink_alpha, 0.0f);
}
