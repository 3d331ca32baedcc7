// The preset bar's menu: every preset by section, the packs, the randomizer, the options, moving a
// preset to another category, panic and the favourites' export. Built anew at each opening from the
// entries and packs; the chosen item is carried out before the call returns (its questions answer
// later, through the prompt service).
#include "gui/topbar/NIRD_SG_SELECTOR.h"
#include "gui/kit/CustomPopupMenu.h"
#include "gui/kit/Modifiers.h"
#include "gui/kit/Prompts.h"
#include "gui/kit/SystemActions.h"
#include "gui/topbar/PresetFileText.h"
#include "gui/topbar/TopBarPictures.h"
#include "messages/CommandIds.h"

#include <algorithm>
#include <numeric>

namespace
{
namespace cmd = sorbel::cmd;

// Menu item ids beyond the presets'.
constexpr int kExportFavourites = 99999;
constexpr int kImportPacks = 20000003, kRevealPresets = 20000005, kSubmenus = 20000010, kDefaultMidi = 20000013,
              kHideKeyboard = 20000014, kRefreshCache = 20000017;
// The ids from kRandomFirst to kMutate must stay consecutive: run_preset_menu_item turns them into
// messages by subtraction, so 20100010 becomes 5322, Stop 5330 and Mutate 5331.
constexpr int kRandomFirst = 20100010, kRandomStop = 20100018, kMutate = 20100019, kShare = 20100020;
// The last digits of a move id are the category: 30000003 to 30000010 stand for 3 to 10.
constexpr int kMoveFirst = 30000003, kMoveLast = 30000010, kPanic = 40000000;
// Highest id a section can produce: section 10, index 9999, plus 1. Pack items start right above
// it.
constexpr int kLastSectionPreset = 110000;

// Messages: to the top bar (level 1), the main component (2) and the editor (3).
constexpr int kMsgExport = 5129, kMsgRefresh = 5141, kMsgDefaultMidi = 5143, kMsgImport = 5083,
              kMsgRandomFirst = 5322, kMsgKeyboard = 5142;

// Above this many entries the letter submenus are used whatever the marker says; from this many
// on they can be chosen.
constexpr int kForcedSubmenus = 1400, kOptionalSubmenus = 201;

// In category order, starting with category 3; both the randomizer and the move items are numbered
// by position here.
const char* const kCategoryNames[] = { "Bass Low", "Bass Electro", "Bass FX", "Lead", "Pluck", "Pad", "Key", "Sfx / Riser" };

juce::File marker (const juce::File& folder, const char* name) { return folder.getChildFile (name); }

// A marker holds "On"; only its presence is read. Nothing changes when it cannot be written.
void writeMarker (const juce::File& file)
{
    // JUCE opens an existing file for appending, hence the rewind and truncate below before the
    // text is written.
    juce::FileOutputStream out (file, 16384);
    if (! out.openedOk())
        return;
    out.setPosition (0);
    out.truncate();
    out.writeText ("On", false, false, nullptr);
}

void toggleMarker (const juce::File& file, bool present)
{
    if (present)
        file.deleteFile();
    else
        writeMarker (file);
}

// The letter menu of a name: 'B' .. 'Z' their own, anything else (also 'A' and lower case) "A".
int letterOf (const juce::String& name)
{
    // "Deep" gives 3, "deep" and "808" give 0. The result indexes the 26 letter menus, so it has
    // to stay within 0 to 25.
    const auto c = name.isEmpty() ? 0 : name[0];
    return c >= 'B' && c <= 'Z' ? (int) (c - 'A') : 0;
}
}

// Level 1 is the direct parent. When there are fewer ancestors than levels nothing is posted.
// Posting is asynchronous, so the receiver runs after the caller has finished setting its state.
void NIRD_SG_SELECTOR::post_to_ancestor (int level, int id)
{
    juce::Component* target = this;
    for (int i = 0; i < level && target != nullptr; ++i)
        target = target->getParentComponent();
    if (target != nullptr)
        target->postCommandMessage (id);
}

// Fills the submenus first and attaches them afterwards, because a PopupMenu is copied when added
// and later items would not show. Item ids carry the section or pack and the index, which
// choose_menu_preset takes apart again.
void NIRD_SG_SELECTOR::show_preset_menu()
{
    CustomPopupMenu main;
    std::array<juce::PopupMenu, 11> sections;
    std::array<juce::PopupMenu, 26> letters;
    std::array<int, 11> counts {};
    juce::PopupMenu randomizer, options, move;

    const int N = entries.size();
    const bool submenuMarker = marker (preferences_folder, "allpresetsubmenus.txt").existsAsFile();
    const bool submenus = submenuMarker || N > kForcedSubmenus;
    const bool keyboardHidden = marker (preferences_folder, "hidebotkeyboard.txt").existsAsFile();
    const bool letterMenus = N >= kOptionalSubmenus && submenus;

    // Equal texts (ignoring case) keep their list order.
    std::vector<int> order ((size_t) N);
    // Indices are sorted instead of the entries, since the item ids below must refer to positions
    // in the unsorted list.
    std::iota (order.begin(), order.end(), 0);
    std::stable_sort (order.begin(), order.end(),
                      [this] (int a, int b) { return entries[a].compareIgnoreCase (entries[b]) < 0; });

    for (const int i : order)
    {
        const auto& entry = entries.getReference (i);
        const auto rank = rank_of (entry);
        auto name = entry;
        // Works on a copy, so the list entry keeps its full text.
        check_if_tagged (name, 0, true);
        const bool namedTick = name.equalsIgnoreCase (displayed_name);
        // One preset may belong to several sections and then gets an item, with its own id, in
        // each of them.
        for (int k = 0; k <= 10; ++k)
        {
            if (! rank_in_section (rank, k))
                continue;
            // Section 4, entry 27 gives code 40027 and item id 40028. The 1 is added because a
            // menu result of 0 means that nothing was chosen. The scheme holds for indices up to
            // 9999.
            const int code = k * 10000 + i;
            // A match by name ticks the preset in each section that lists it; a match by code
            // ticks just the item that was chosen.
            const bool ticked = namedTick || code == selection_code;
            // Letter menus replace the flat list in section 0 alone; the other sections stay flat.
            auto& target = k == 0 && letterMenus ? letters[(size_t) letterOf (name)] : sections[(size_t) k];
            target.addItem (code + 1, name, true, ticked);
            ++counts[(size_t) k];
        }
    }
    // All 26 letters are added, so their positions do not shift with the presets present.
    if (letterMenus)
        for (int l = 0; l < 26; ++l)
            sections[0].addSubMenu (juce::String::charToString ((juce::juce_wchar) ('A' + l)), letters[(size_t) l], true);

    for (int c = 0; c < 8; ++c)
        randomizer.addItem (kRandomFirst + c, kCategoryNames[c]);
    randomizer.addSeparator();
    randomizer.addItem (kRandomStop, "Stop Randomizer", randomizer_active);
    randomizer.addSeparator();
    randomizer.addItem (kMutate, "Start Mutate");
    randomizer.addSeparator();
    randomizer.addItem (kShare, "Share & Discover Presets");

    auto& menu = main.menu;
    // Code 40027 gives 4, which ticks that section's heading; from 11 on the value points at a
    // pack. The loop below starts at 1, so a choice from section 0 ticks no heading.
    const int current = selection_code / 10000;
    menu.addSubMenu ("Start Randomizer", randomizer);
    menu.addSeparator();
    for (int k = 1; k <= 10; ++k)
    {
        auto heading = section_title (k);
        if (counts[(size_t) k] > 0)
            heading << " (" << counts[(size_t) k] << ")";
        menu.addSubMenu (heading, sections[(size_t) k], true, nullptr, k == current);
        if (k == 2 || k == 5 || k == 10)
            menu.addSeparator();
    }

    // Sorts the member itself, not a copy. The item ids hold positions in this order and
    // choose_menu_preset looks packs up by position, so the order must not change between building
    // the menu and handling the choice.
    std::stable_sort (packs.begin(), packs.end(),
                      [] (const auto& a, const auto& b) { return a->name.compareIgnoreCase (b->name) < 0; });
    menu.addSeparator();
    for (int n = 0; n < (int) packs.size(); ++n)
    {
        const auto& pack = *packs[(size_t) n];
        // A skipped pack still uses up its number, which keeps the ids in step with the positions
        // in packs.
        if (! pack.used)
            continue;
        // The first pack has base 110000, so its first preset is item 110001, one above
        // kLastSectionPreset. The second pack starts at 120001.
        const int base = (11 + n) * 10000;
        juce::PopupMenu packMenu;
        for (int j = 0; j < (int) pack.preset_names.size(); ++j)
            packMenu.addItem (base + j + 1, pack.preset_names[(size_t) j], true, selection_code - base == j);
        menu.addSubMenu (pack.name, packMenu, true, sorbel::gui::topbar_pictures::pack_icon(), 11 + n == current);
    }

    menu.addSeparator();
    // Added after the loops above have filled section 0, directly or through the letter menus.
    menu.addSubMenu ("All Presets (" + juce::String (N) + ")", sections[0], true);
    menu.addSeparator();

    options.addItem (kRevealPresets, "Reveal Presets Location...");
    options.addItem (kRefreshCache, "Refresh Preset Cache...");
    if (N >= kOptionalSubmenus)
    {
        options.addSeparator();
        // The tick shows the effective state, so it is also set when the number of presets forces
        // submenus without a marker.
        options.addItem (kSubmenus, "Organize All Presets in Submenus", true, submenus);
    }
    options.addSeparator();
    options.addItem (kImportPacks, "Import Pack(s) Manually...");
    options.addSeparator();
    options.addItem (kHideKeyboard, "Hide Bottom Keyboard", true, keyboardHidden);
    options.addSeparator();
    options.addItem (kDefaultMidi, "Set Current MIDI Learn as Default");
    menu.addSubMenu ("Options", options);

    for (int c = 0; c < 8; ++c)
        move.addItem (kMoveFirst + c, juce::String ("Move to ") + kCategoryNames[c]);
    menu.addSeparator();
    menu.addSubMenu ("Move Preset", move);
    menu.addSeparator();
    menu.addItem (kPanic, "Panic (All Notes Off)");

    const auto mods = sorbel::gui::currentModifiers();
    // The export item appears when a modifier key is held as the menu is built. The result is
    // passed on with the chosen id, because that id alone does not tell the export from a preset.
    const bool exportShown = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
    if (exportShown)
    {
        menu.addSeparator();
        // Greyed out while section 2 has no presets; the export picks its presets with the same
        // tag number, 2.
        menu.addItem (kExportFavourites, "Export Favorite as Pack...", counts[2] >= 1);
    }

    // The zeros leave the visible item, the column count and the item height at JUCE's defaults.
    const auto shown = juce::PopupMenu::Options()
                           .withTargetComponent (this)
                           .withMinimumWidth (getWidth())
                           .withItemThatMustBeVisible (0)
                           .withMaximumNumColumns (0)
                           .withStandardItemHeight (0);
    // Blocks until the menu closes; 0 means it was dismissed.
    const int result = sorbel::gui::Prompts::current().showMenu (menu, shown);
    if (result > 0)
        run_preset_menu_item (result, exportShown);
}

void NIRD_SG_SELECTOR::run_preset_menu_item (int r, bool exportShown)
{
    auto& prompts = sorbel::gui::Prompts::current();
    // Must be tested before the preset range: 99999 is also the id of section 9, entry 9998. With
    // the export item not shown, the id falls through and chooses that preset.
    if (r == kExportFavourites && exportShown)
        post_to_ancestor (1, kMsgExport);
    else if (r >= 1 && r <= kLastSectionPreset)
        choose_menu_preset (r);
    else if (r > kLastSectionPreset && r < kImportPacks)
        choose_menu_preset (r);
    else if (r >= kRandomFirst && r <= kMutate)
        post_to_ancestor (2, kMsgRandomFirst + r - kRandomFirst);
    else if (r == kShare)
        sorbel::gui::system_actions::open_url (kCommunityPage);
    else if (r == kRevealPresets)
        sorbel::gui::system_actions::reveal (presets_folder.getChildFile ("INIT.txt"));
    else if (r == kRefreshCache)
    {
        // The answer comes after this call has returned, when the bar may have been destroyed; the
        // SafePointer is then null and the answer is dropped.
        juce::Component::SafePointer<NIRD_SG_SELECTOR> self (this);
        prompts.askOkCancel (juce::translate ("Refresh Preset Cache?"),
                             juce::translate ("This will safely rebuild the preset cache and will not delete or modify any "
                                              "of your presets.\n\n Do you want to continue?"),
                             [self] (bool ok) {
                                 if (ok && self != nullptr)
                                     self->post_to_ancestor (1, kMsgRefresh);
                             });
    }
    else if (r == kSubmenus)
    {
        const auto file = marker (preferences_folder, "allpresetsubmenus.txt");
        // Above kForcedSubmenus the option counts as on even without a marker, so choosing it
        // deletes the marker or does nothing. With 1500 presets the submenus therefore stay.
        toggleMarker (file, file.existsAsFile() || entries.size() > kForcedSubmenus);
    }
    else if (r == kImportPacks)
        post_to_ancestor (2, kMsgImport);
    else if (r == kHideKeyboard)
    {
        // The marker is changed before the message is posted, so the receiver finds the new state
        // on disk.
        const auto file = marker (preferences_folder, "hidebotkeyboard.txt");
        toggleMarker (file, file.existsAsFile());
        post_to_ancestor (3, kMsgKeyboard);
    }
    else if (r == kDefaultMidi)
        post_to_ancestor (1, kMsgDefaultMidi);
    else if (r >= kMoveFirst && r <= kMoveLast)
    {
        // 30000004 gives category 4, the second name in kCategoryNames.
        const int category = r - 30000000;
        if (! modified)
        {
            move_preset (category, false);
            return;
        }
        juce::Component::SafePointer<NIRD_SG_SELECTOR> self (this);
        prompts.askOkCancel (juce::translate ("Save Preset First?"),
                             juce::translate ("This preset has been edited.\n\nPress 'OK' to save this preset before "
                                              "moving to new category."),
                             [self, category] (bool ok) {
                                 // Cancel does not stop the move: it goes ahead without saving.
                                 // Both answers arrive here and differ in the flag.
                                 if (self != nullptr)
                                     self->move_preset (category, ok);
                             });
    }
    else if (r == kPanic)
        ___POST (true, cmd::midi_reset, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
}

// Turns an item id back into a selection code and finds the matching index in entries. Ids up to
// 10000 belong to section 0, where code and index are the same.
void NIRD_SG_SELECTOR::choose_menu_preset (int r)
{
    const int code = r - 1;
    selection_code = previous_selection_code = entry_index = code;
    // Set together with the codes before the message below is posted, so the receiver sees the
    // complete selection.
    pending_selection = true;
    if (r > kLastSectionPreset)
    {
        // Reverses the pack numbering: code 120003 gives n = 1 and j = 3.
        const int n = code / 10000 - 11, j = code % 10000;
        // The code is checked against the present packs before indexing. If the pack or the name
        // is not found, entry_index keeps the whole code.
        if (juce::isPositiveAndBelow (n, (int) packs.size()) && packs[(size_t) n]->used)
        {
            const auto& names = packs[(size_t) n]->preset_names;
            const auto name = juce::isPositiveAndBelow (j, (int) names.size()) ? names[(size_t) j] : juce::String();
            for (int i = 0; i < entries.size(); ++i)
            {
                // Reduces an entry to its bare name for the comparison: "Dub/Deep(B00)" becomes
                // "Deep". The last "(" is used, so brackets within the name are kept.
                auto base = entries[i].upToLastOccurrenceOf ("(", false, false);
                if (base.containsChar ('/'))
                    base = base.fromLastOccurrenceOf ("/", false, false);
                if (base.equalsIgnoreCase (name))
                {
                    entry_index = i;
                    break;
                }
            }
        }
    }
    else if (r >= 10001)
        entry_index = code % 10000;
    post_to_ancestor (1, command_id);
    repaint();
}

// Order matters: the new rank text is worked out first, then the file's trailer is rewritten, then
// the edited preset is saved if asked, and the refresh is posted last so that it comes after the
// rewrite.
void NIRD_SG_SELECTOR::move_preset (int category, bool saveFirst)
{
    // Read before the category changes, and used again for the save further down.
    const bool favourite = get_Current_Selected_is_favorite();
    juce::String oldText, newText, base;
    set_is_favorite_and_kind (-1, favourite, oldText, newText, base, category);
    ___POST (true, cmd::preset_category, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, category, 0, 0, nullptr, nullptr);
    // Without a usable new text there is nothing to write, so the file is not touched and no
    // refresh is posted.
    if (newText.length() < 2)
        return;

    // Only the category letter changes: the user and favourite digits stay as the file has them.
    // A file that cannot be read whole (or is too big to be a preset) stays as it is.
    const auto file = sorbel::gui::preset_text::presetFileFor (presets_folder, base);
    sorbel::gui::preset_text::rewriteTrailer (file, [&] (const juce::String& whole) {
        auto trailer = whole.fromLastOccurrenceOf ("/", false, false);
        auto replacement = newText.fromLastOccurrenceOf ("/", false, false);
        if (trailer.length() >= 6)
        {
            // The last three characters, two digits and the bracket, are left out of both strings.
            // For "Deep(B10)" keep is 6, so "Deep(B" is replaced by "Deep(L" and the file ends up
            // with "Deep(L10)".
            const int keep = trailer.length() - 3;
            trailer = trailer.substring (0, keep);
            replacement = replacement.substring (0, keep);
        }
        // Replaces within the whole trailer, so a pack folder before the "/" stays.
        return whole.replace (trailer, replacement, true);
    });

    if (saveFirst)
    {
        juce::String rel;
        const bool inPack = get_File_Save_As_Text (rel);
        const auto path = sorbel::gui::preset_text::presetFileFor (presets_folder, rel).getFullPathName();
        // The byte count leaves out the terminating zero, so a path exactly as long as the limit
        // is refused too. In that case the preset stays marked as edited, but the move itself
        // stands.
        if (path.getNumBytesAsUTF8() >= (size_t) sorbel::kCommandTextBytes)
            sorbel::gui::Prompts::current().showMessage (juce::translate ("Preset not saved"),
                                                         juce::translate ("The preset's path is too long:\n\n") + path);
        else
        {
            // The engine's save replaces the file itself; deleting it here first would lose the
            // preset if the save did not happen.
            ___POST (true, cmd::save_preset, false, 0, 0, 0, 0, inPack ? 1.0f : 0.0f, 0.0f, 0.0f, 1, favourite ? 1 : 0, 1,
                     nullptr, sorbel::makeCommandText (path.toRawUTF8()));
            ___POST (true, cmd::preset_bar_text, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr,
                     sorbel::makeCommandText (rel.toRawUTF8()));
            ___POST (true, cmd::preset_bar_star, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
            modified = false;
            repaint();
        }
    }
    // Also reached when the trailer was not rewritten or the path was too long.
    post_to_ancestor (1, kMsgRefresh);
}
