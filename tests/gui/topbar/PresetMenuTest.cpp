// The preset menu as built and carried out: the tree the prompt service is handed, the letter
// submenus, the sections and packs with their codes, the modifier-only export, and what each item
// posts, writes or moves.
#include "gui/topbar/NIRD_SG_SELECTOR.h"
#include "gui/kit/SystemActions.h"
#include "gui/topbar/TopBarFixture.h"
#include "messages/CommandIds.h"

#include <gtest/gtest.h>

using namespace sorbel_test;
namespace cmd = sorbel::cmd;

namespace
{
// The selector inside a top bar, a main component and an editor, each keeping its messages.
struct MenuRig
{
    // Nests the selector in the top bar, that in the main component and that in the editor, since
    // the menu items address different parents. The timer is stopped so that nothing but the
    // test's own calls acts while messages are pumped, and the folders point into a fresh
    // temporary folder that the destructor deletes.
    MenuRig()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("presetmenu", "", false);
        prefs = root.getChildFile ("Preferences");
        presets = root.getChildFile ("Presets");
        prefs.createDirectory();
        presets.createDirectory();
        editor.addAndMakeVisible (main);
        main.addAndMakeVisible (topBar);
        topBar.addAndMakeVisible (bar);
        bar.setBounds (0, 0, 200, 20);
        bar.stopTimer();
        bar.preferences_folder = prefs;
        bar.presets_folder = presets;
    }
    ~MenuRig() { root.deleteRecursively(); }

    // Shows the menu, answering with the item whose text path is given (0 when none: dismissed).
    juce::PopupMenu open (juce::StringArray answerPath = {})
    {
        // The path is captured by value because the chooser stays in the prompt service after this
        // function has returned. An empty path and a path that is not found both answer 0, the
        // value for a dismissed menu.
        prompts.menu_chooser = [answerPath] (const juce::PopupMenu& m) {
            const auto* item = find (m, answerPath);
            return item != nullptr && ! answerPath.isEmpty() ? item->itemID : 0;
        };
        const auto before = prompts.menus.size();
        bar.show_preset_menu();
        EXPECT_EQ (prompts.menus.size(), before + 1);
        // This is the menu as it was shown, before the answer took effect, so its ticks describe
        // the old state. A test that wants to see the effect of a choice has to open the menu
        // again.
        return prompts.menus.back();
    }

    // The item at a path of texts ("Options", "Hide Bottom Keyboard"); null when absent.
    static const juce::PopupMenu::Item* find (const juce::PopupMenu& menu, const juce::StringArray& path, int depth = 0)
    {
        // Looks through one level at a time and goes down into the first item whose text matches;
        // a later item with the same text is not tried. The result points into the menu passed in,
        // which must live at least as long as the pointer is used.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.text != path[depth])
                continue;
            if (depth == path.size() - 1)
                return &item;
            return item.subMenu != nullptr ? find (*item.subMenu, path, depth + 1) : nullptr;
        }
        return nullptr;
    }
    static juce::StringArray texts (const juce::PopupMenu& menu)
    {
        juce::StringArray t;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                t.add (it.getItem().text);
        return t;
    }
    static juce::StringArray texts (const juce::PopupMenu& menu, const juce::StringArray& path)
    {
        const auto* item = find (menu, path);
        // A missing item gives a marker text instead of an empty list, so a check for an empty
        // submenu fails when the submenu is not there at all.
        return item != nullptr && item->subMenu != nullptr ? texts (*item->subMenu) : juce::StringArray { "<missing>" };
    }

    std::vector<int> messages (MessageParent& who)
    {
        // Messages arrive through the message queue, so the queue is run before the list is read.
        // Clearing the list afterwards makes each call return just what came since the last one.
        TopBarRig::pump();
        auto m = who.messages;
        who.messages.clear();
        return m;
    }
    std::vector<Posted> posts()
    {
        std::vector<COMMAND_POST*> out;
        bar.fill_all_posts (&out);
        std::vector<Posted> list;
        for (auto* r : out)
        {
            // The text is copied into a string before the post is deleted, because it is reached
            // through the post. A post without a text gives an empty string.
            list.push_back ({ r->id, r->a, r->e, r->f, r->g, r->x, r->text != nullptr ? juce::String::fromUTF8 (r->text) : juce::String(), false });
            COMMAND_POST_delete (r);
        }
        return list;
    }

    juce::File root, prefs, presets;
    ScriptedPrompts prompts;
    // Members are destroyed in reverse order, so the selector goes first, then the top bar, the
    // main component and the editor: each child before its parent. Moving the selector above them
    // would turn that round.
    MessageParent editor, main, topBar;
    NIRD_SG_SELECTOR bar { 5135, NIRD_SG_SELECTOR::preset_mode };
};

juce::StringArray numbered (int n)
{
    juce::StringArray list;
    // Padding to five digits makes the text order equal to the number order, and the common P puts
    // the whole list under one letter.
    for (int i = 0; i < n; ++i)
        list.add ("P" + juce::String (i).paddedLeft ('0', 5) + "(B00)");
    return list;
}

std::unique_ptr<PRESET_PACK> pack (const char* name, std::initializer_list<const char*> names)
{
    auto p = std::make_unique<PRESET_PACK>();
    for (const auto* n : names)
        p->blind_add_preset (name, name, n);
    return p;
}
}

TEST (PresetMenu, LetterSubmenusFollowTheCountAndTheMarker)
{
    struct Case
    {
        int entries;
        bool marker, organizeShown, organizeTicked, letters;
    };
    // The rows stand at the edges. At 200 entries the option is missing and the marker has no
    // effect; at 201 the option appears and the marker switches the letters on; at 1401 the
    // letters come without a marker, and the option shows as ticked.
    const Case cases[] = {
        { 200, true, false, false, false },
        { 201, false, true, false, false },
        { 201, true, true, true, true },
        { 1401, false, true, true, true },
    };
    for (const auto& c : cases)
    {
        MenuRig rig;
        rig.bar.entries = numbered (c.entries);
        if (c.marker)
            rig.prefs.getChildFile ("allpresetsubmenus.txt").replaceWithText ("On");
        const auto menu = rig.open();
        const auto* organize = MenuRig::find (menu, { "Options", "Organize All Presets in Submenus" });
        EXPECT_EQ (organize != nullptr, c.organizeShown) << c.entries;
        if (organize != nullptr)
        {
            EXPECT_EQ (organize->isTicked, c.organizeTicked) << c.entries;
        }
        const auto all = MenuRig::texts (menu, { "All Presets (" + juce::String (c.entries) + ")" });
        if (c.letters)
        {
            // Though each name begins with P, the 26 letters are all listed, so the position of a
            // letter does not depend on which presets exist.
            EXPECT_EQ (all.size(), 26) << c.entries;
            EXPECT_EQ (all[0], "A");
            EXPECT_EQ (all[25], "Z");
            EXPECT_EQ (MenuRig::texts (menu, { "All Presets (" + juce::String (c.entries) + ")", "P" }).size(), c.entries);
        }
        else
            EXPECT_EQ (all.size(), c.entries) << c.entries;
    }

    // In submenu mode by count alone, the option writes no marker and deletes none.
    MenuRig rig;
    rig.bar.entries = numbered (1401);
    rig.open ({ "Options", "Organize All Presets in Submenus" });
    EXPECT_FALSE (rig.prefs.getChildFile ("allpresetsubmenus.txt").exists());
}

TEST (PresetMenu, NamesFileUnderTheirFirstCapitalLetter)
{
    MenuRig rig;
    auto list = numbered (197);
    // These five bring the count to 202, above the 200 below which the marker is ignored. 7x and
    // abc have no capital letter and both land under A, and Pack/Zed is filed and shown by the
    // part after the slash.
    list.addArray ({ "abc(A00)", "7x(A00)", "Axe(A00)", "Bob(A00)", "Pack/Zed(A00)" });
    rig.bar.entries = list;
    rig.prefs.getChildFile ("allpresetsubmenus.txt").replaceWithText ("On");
    const auto menu = rig.open();
    EXPECT_EQ (MenuRig::texts (menu, { "All Presets (202)", "A" }), (juce::StringArray { "7x", "abc", "Axe" }));
    EXPECT_EQ (MenuRig::texts (menu, { "All Presets (202)", "B" }), juce::StringArray { "Bob" });
    EXPECT_EQ (MenuRig::texts (menu, { "All Presets (202)", "Z" }), juce::StringArray { "Zed" });
    EXPECT_TRUE (MenuRig::texts (menu, { "All Presets (202)", "Q" }).isEmpty());
}

TEST (PresetMenu, SectionsCountTheirMembersAndTickTheShownPreset)
{
    MenuRig rig;
    // The letter of a code picks the section, the first digit marks a user preset and the second a
    // favourite. Mine is therefore in three sections, zeta in two. The small a in alpha's code
    // matches no section, so Bass Low counts two, and Loose, without a code, is found under All
    // Presets alone.
    rig.bar.entries = { "zeta(A01)", "alpha(a00)", "Alpha(A00)", "Loose", "Mine(H11)" };
    // Written in capitals to show that the shown name is matched without regard to case.
    rig.bar.displayed_name = "ZETA";
    rig.bar.selection_code = 20000 + 4; // Mine, in the favourites
    const auto menu = rig.open();
    const auto top = MenuRig::texts (menu);
    EXPECT_EQ (top.joinIntoString ("|"), "Start Randomizer|User (1)|Favorites (2)|Bass Low (2)|Bass Electro|Bass FX|Lead|"
                                         "Pluck|Pad|Key|Sfx / Riser (1)|All Presets (5)|Options|Move Preset|"
                                         "Panic (All Notes Off)");
    EXPECT_TRUE (MenuRig::find (menu, { "Favorites (2)" })->isTicked);
    EXPECT_FALSE (MenuRig::find (menu, { "Bass Low (2)" })->isTicked);
    EXPECT_TRUE (MenuRig::texts (menu, { "User (1)" }).size() == 1);
    // Equal texts without case keep their order; every section lists sorted.
    EXPECT_EQ (MenuRig::texts (menu, { "All Presets (5)" }), (juce::StringArray { "alpha", "Alpha", "Loose", "Mine", "zeta" }));
    EXPECT_EQ (MenuRig::find (menu, { "All Presets (5)", "alpha" })->itemID, 2);
    // An item id is the section's base plus the entry's index plus one, because 0 is kept for a
    // dismissed menu. Alpha has index 2, which gives 30003, and choosing it stores the code
    // without the added one, 30002.
    EXPECT_EQ (MenuRig::find (menu, { "Bass Low (2)", "Alpha" })->itemID, 30000 + 2 + 1);
    const auto* zeta = MenuRig::find (menu, { "Favorites (2)", "zeta" });
    EXPECT_TRUE (zeta->isTicked);
    // Mine is ticked through the selection code, which belongs to the favourites; zeta is ticked
    // through the shown name. The same Mine under All Presets has a different code and stays
    // without a tick.
    EXPECT_TRUE (MenuRig::find (menu, { "Favorites (2)", "Mine" })->isTicked);
    EXPECT_FALSE (MenuRig::find (menu, { "All Presets (5)", "Mine" })->isTicked);
    // An empty section is listed by its bare name with an empty submenu.
    EXPECT_TRUE (MenuRig::texts (menu, { "Lead" }).isEmpty());

    // Choosing a section's preset selects its entry and tells the top bar.
    rig.open ({ "Bass Low (2)", "Alpha" });
    EXPECT_EQ (rig.bar.selection_code, 30002);
    EXPECT_EQ (rig.bar.entry_index, 2);
    EXPECT_EQ (rig.bar.get_preset_section(), "Bass Low");
    EXPECT_EQ (rig.messages (rig.topBar), std::vector<int> { 5135 });
}

TEST (PresetMenu, PacksSortWithoutCaseAndCarryTheirCodes)
{
    MenuRig rig;
    rig.bar.entries = { "b/One(A00)", "Two(A00)", "alpha/Two(A00)" };
    rig.bar.packs.push_back (pack ("b", { "One" }));
    rig.bar.packs.push_back (pack ("alpha", { "Zero", "Two" }));
    rig.bar.packs.push_back (pack ("Beta", { "X" }));
    auto menu = rig.open ({ "alpha", "Two" });
    const auto top = MenuRig::texts (menu);
    EXPECT_EQ (top.joinIntoString ("|").fromFirstOccurrenceOf ("Sfx / Riser|", false, false).upToFirstOccurrenceOf ("|All", false, false),
               "alpha|b|Beta");
    // Pack codes follow the sorted order, not the order in which the packs were added: alpha
    // starts at 110000, b at 120000 and Beta at 130000. Two is the second preset of its pack,
    // hence 110002.
    EXPECT_EQ (MenuRig::find (menu, { "alpha", "Two" })->itemID, 110002);
    EXPECT_EQ (MenuRig::find (menu, { "b", "One" })->itemID, 120001);
    EXPECT_EQ (MenuRig::find (menu, { "Beta", "X" })->itemID, 130001);
    EXPECT_TRUE (MenuRig::find (menu, { "alpha" })->image != nullptr);
    // The pack preset's code, the first entry of that name, the pack's name as the section.
    EXPECT_EQ (rig.bar.selection_code, 110001);
    // Both "Two" and "alpha/Two" would fit. The search takes the earlier entry, index 1, although
    // the choice was made in the pack alpha.
    EXPECT_EQ (rig.bar.entry_index, 1);
    EXPECT_EQ (rig.bar.get_preset_section(), "alpha");
    EXPECT_TRUE (rig.bar.section_is_pack);
    EXPECT_EQ (rig.messages (rig.topBar), std::vector<int> { 5135 });

    menu = rig.open();
    EXPECT_TRUE (MenuRig::find (menu, { "alpha" })->isTicked);
    EXPECT_TRUE (MenuRig::find (menu, { "alpha", "Two" })->isTicked);
    EXPECT_FALSE (MenuRig::find (menu, { "b" })->isTicked);
}

TEST (PresetMenu, RandomizerStopAndExportDependOnState)
{
    MenuRig rig;
    rig.bar.entries = { "A(A00)" };
    auto menu = rig.open();
    EXPECT_FALSE (MenuRig::find (menu, { "Start Randomizer", "Stop Randomizer" })->isEnabled);
    EXPECT_EQ (MenuRig::find (menu, { "Export Favorite as Pack..." }), nullptr);

    const int mods[] = { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier };
    for (const int m : mods)
    {
        // The keys are held for one pass of the loop and released at its end, so each of the three
        // modifiers is shown to be enough by itself.
        HeldKeys held (m);
        menu = rig.open();
        const auto* item = MenuRig::find (menu, { "Export Favorite as Pack..." });
        ASSERT_NE (item, nullptr) << m;
        EXPECT_FALSE (item->isEnabled); // no favourites
    }
    // The last digit makes the preset a favourite, which is what enables the export item; in the
    // loop above it was listed but disabled.
    rig.bar.entries = { "A(A01)" };
    rig.bar.randomizer_active = true;
    HeldKeys held (juce::ModifierKeys::shiftModifier);
    menu = rig.open ({ "Export Favorite as Pack..." });
    EXPECT_TRUE (MenuRig::find (menu, { "Start Randomizer", "Stop Randomizer" })->isEnabled);
    EXPECT_EQ (MenuRig::find (menu, { "Export Favorite as Pack..." })->itemID, 99999);
    EXPECT_EQ (rig.messages (rig.topBar), std::vector<int> { 5129 });
}

TEST (PresetMenu, ItemsPostTheirMessagesAndCommands)
{
    struct Case
    {
        juce::StringArray path;
        int topBar, main, editor, command;
    };
    // Zero means that nothing may arrive there. Each row checks the three parents and the command
    // list together, so an item that also reached a wrong parent would fail. The randomizer's
    // messages count up with the sections: 5322 for Bass Low, and 5329 for Sfx / Riser seven
    // places further on.
    const Case cases[] = {
        { { "Start Randomizer", "Bass Low" }, 0, 5322, 0, 0 },
        { { "Start Randomizer", "Sfx / Riser" }, 0, 5329, 0, 0 },
        { { "Start Randomizer", "Start Mutate" }, 0, 5331, 0, 0 },
        { { "Options", "Import Pack(s) Manually..." }, 0, 5083, 0, 0 },
        { { "Options", "Set Current MIDI Learn as Default" }, 5143, 0, 0, 0 },
        { { "Options", "Hide Bottom Keyboard" }, 0, 0, 5142, 0 },
        { { "Panic (All Notes Off)" }, 0, 0, 0, cmd::midi_reset },
    };
    for (const auto& c : cases)
    {
        MenuRig rig;
        rig.bar.entries = { "A(A00)" };
        rig.open (c.path);
        const auto none = std::vector<int>();
        EXPECT_EQ (rig.messages (rig.topBar), c.topBar ? std::vector<int> { c.topBar } : none) << c.path.joinIntoString (">");
        EXPECT_EQ (rig.messages (rig.main), c.main ? std::vector<int> { c.main } : none) << c.path.joinIntoString (">");
        EXPECT_EQ (rig.messages (rig.editor), c.editor ? std::vector<int> { c.editor } : none) << c.path.joinIntoString (">");
        const auto p = rig.posts();
        if (c.command == 0)
        {
            EXPECT_TRUE (p.empty()) << c.path.joinIntoString (">");
            continue;
        }
        ASSERT_EQ (p.size(), 1u);
        EXPECT_EQ (p[0].id, c.command);
        EXPECT_EQ (p[0].a, -1);
    }
}

TEST (PresetMenu, OptionsWriteMarkersOpenPagesAndAskFirst)
{
    MenuRig rig;
    // 201 entries are needed for the submenu option to be listed at all; with 200 the choice below
    // would find no item and dismiss the menu.
    rig.bar.entries = numbered (201);
    const auto keyboard = rig.prefs.getChildFile ("hidebotkeyboard.txt");
    const auto submenus = rig.prefs.getChildFile ("allpresetsubmenus.txt");
    rig.open ({ "Options", "Hide Bottom Keyboard" });
    EXPECT_EQ (keyboard.loadFileAsString(), "On");
    // The returned menu was built while the marker file existed and so shows the tick; the same
    // choice then deletes the file, which the next check confirms.
    EXPECT_TRUE (MenuRig::find (rig.open ({ "Options", "Hide Bottom Keyboard" }), { "Options", "Hide Bottom Keyboard" })->isTicked);
    EXPECT_FALSE (keyboard.exists());
    rig.open ({ "Options", "Organize All Presets in Submenus" });
    EXPECT_EQ (submenus.loadFileAsString(), "On");
    rig.open ({ "Options", "Organize All Presets in Submenus" });
    EXPECT_FALSE (submenus.exists());

    juce::String opened;
    juce::File revealed;
    // These hooks are shared by the whole program and are replaced by lambdas that refer to local
    // variables. They must be put back before the test ends, or a later call would write to
    // variables that no longer exist.
    const auto savedOpen = sorbel::gui::system_actions::open_url;
    const auto savedReveal = sorbel::gui::system_actions::reveal;
    sorbel::gui::system_actions::open_url = [&] (const juce::String& url) { opened = url; };
    sorbel::gui::system_actions::reveal = [&] (const juce::File& f) { revealed = f; };
    rig.open ({ "Start Randomizer", "Share & Discover Presets" });
    rig.open ({ "Options", "Reveal Presets Location..." });
    sorbel::gui::system_actions::open_url = savedOpen;
    sorbel::gui::system_actions::reveal = savedReveal;
    EXPECT_EQ (opened, NIRD_SG_SELECTOR::kCommunityPage);
    EXPECT_EQ (revealed, rig.presets.getChildFile ("INIT.txt"));

    rig.messages (rig.editor);
    // 0 stands for Cancel and 1 for OK. The question is asked in both passes, but the refresh
    // message goes out in the second alone.
    for (const int ok : { 0, 1 })
    {
        rig.prompts.ok_answers = { ok };
        rig.open ({ "Options", "Refresh Preset Cache..." });
        EXPECT_EQ (rig.prompts.asked.back().title, "Refresh Preset Cache?");
        EXPECT_EQ (rig.messages (rig.topBar), ok ? std::vector<int> { 5141 } : std::vector<int>());
    }
}

TEST (PresetMenu, MoveRewritesTheCategoryLetterOnly)
{
    struct Case
    {
        const char* entry;
        const char* fileTrailer;
        const char* newEntry;
        const char* newTrailer;
    };
    const Case cases[] = {
        { "MyName(A01)", "MyName(A01)", "MyName(C01)", "MyName(C01)" },
        // The file's own user and favourite digits stay; only the letter follows the entry.
        { "MyName(A00)", "MyName(A11)", "MyName(C00)", "MyName(C11)" },
        { "Pk/Deep(B00)", "Pk/Deep(B00)", "Pk/Deep(C00)", "Pk/Deep(C00)" },
        // A trailer of five characters or fewer is replaced whole.
        { "X(A00)", "X(A0)", "X(C00)", "X(C00)" },
    };
    for (const auto& c : cases)
    {
        MenuRig rig;
        rig.bar.entries = { c.entry };
        rig.bar.entry_index = 0;
        const auto key = juce::String (c.entry).upToLastOccurrenceOf ("(", false, false);
        const auto file = rig.presets.getChildFile (key + ".txt");
        // A key such as Pk/Deep names a sub-folder, which has to exist before the file can be
        // written.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (juce::String ("Sorbel_PRESET:QUJD:END") + c.fileTrailer);
        rig.open ({ "Move Preset", "Move to Bass FX" });
        const auto p = rig.posts();
        ASSERT_EQ (TopBarRig::ids (p), std::vector<int> { cmd::preset_category }) << c.entry;
        // Bass FX is sent as 5 and written as the letter C; in the test below Key is sent as 9 and
        // written as G. Counting A as 0, the number is the letter's place plus 3.
        EXPECT_EQ (p[0].e, 5);
        EXPECT_EQ (rig.bar.entries[0], c.newEntry);
        // Comparing the whole text also proves that the part before the trailer was left as it
        // was.
        EXPECT_EQ (file.loadFileAsString(), juce::String ("Sorbel_PRESET:QUJD:END") + c.newTrailer) << c.entry;
        EXPECT_EQ (rig.messages (rig.topBar), std::vector<int> { 5141 });
    }
}

TEST (PresetMenu, MoveLeavesAnUnreadableFileAndSavesAnEditedPresetWithoutDeletingIt)
{
    {
        // A folder where the preset should be: nothing read, nothing written.
        MenuRig rig;
        rig.bar.entries = { "Dir(A00)" };
        rig.bar.entry_index = 0;
        rig.presets.getChildFile ("Dir.txt").createDirectory();
        rig.open ({ "Move Preset", "Move to Lead" });
        EXPECT_TRUE (rig.presets.getChildFile ("Dir.txt").isDirectory());
        // The engine is still told of the new category although no file could be rewritten, so the
        // command is no sign that the file was changed.
        EXPECT_EQ (TopBarRig::ids (rig.posts()), std::vector<int> { cmd::preset_category });
    }
    for (const int ok : { 0, 1 })
    {
        MenuRig rig;
        rig.bar.entries = { "Mine(A11)" };
        rig.bar.entry_index = 0;
        rig.bar.displayed_name = "Mine";
        rig.bar.modified = true;
        const auto file = rig.presets.getChildFile ("Mine.txt");
        file.replaceWithText ("Sorbel_PRESET:QUJD:ENDMine(A11)");
        rig.prompts.ok_answers = { ok };
        rig.open ({ "Move Preset", "Move to Key" });
        rig.messages (rig.topBar);
        EXPECT_EQ (rig.prompts.asked.back().title, "Save Preset First?");
        const auto p = rig.posts();
        // The file is rewritten under either answer, from A11 to G11 with both digits kept.
        // Cancelling stops the save, not the move.
        EXPECT_EQ (file.loadFileAsString(), "Sorbel_PRESET:QUJD:ENDMine(G11)"); // still there for the engine's save
        if (! ok)
        {
            EXPECT_EQ (TopBarRig::ids (p), std::vector<int> { cmd::preset_category });
            EXPECT_TRUE (rig.bar.modified);
            continue;
        }
        // The category is posted ahead of the save, and the bar's text and star follow it. The
        // star is sent as 0, in step with the modified flag, which a cancelled question leaves
        // set.
        ASSERT_EQ (TopBarRig::ids (p), (std::vector<int> { cmd::preset_category, cmd::save_preset, cmd::preset_bar_text, cmd::preset_bar_star }));
        EXPECT_EQ (p[0].e, 9);
        EXPECT_EQ (p[1].e, 1);
        EXPECT_EQ (p[1].f, 1);
        EXPECT_EQ (p[1].g, 1);
        EXPECT_EQ (p[1].x, 0.0f);
        EXPECT_EQ (p[1].text, file.getFullPathName());
        EXPECT_EQ (p[2].text, "Mine");
        EXPECT_EQ (p[3].e, 0);
        EXPECT_FALSE (rig.bar.modified);
    }
}
