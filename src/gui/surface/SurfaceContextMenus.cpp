// The context menus a press opens at once: the start menu of the randomize button, the randomizer
// menu of the seed box, the MIDI-assign menu of a control in learn mode and the groove menu. Each
// is built for its press, shown modally, acted on and let go.
#include "gui/kit/CustomPopupMenu.h"
#include "gui/kit/Prompts.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceSteps.h"
#include "messages/CommandIds.h"
#include "messages/MidiMapList.h"
#include "platform/UserFolders.h"
#include "randomizer/RandomDraw.h"

using namespace sorbel;
using namespace sorbel::gui;

namespace
{
constexpr int kCategories = 9;
// These lie far above the largest assignment id in the MIDI menu, 15 * 1000 + 131 = 15131, so they
// cannot be mistaken for a channel and controller.
constexpr int kDeassignAll = 10000000, kDeassignControl = 10000001, kLearnAsDefault = 10000002;
// Groove files get 1000 plus their place in listed_grooves, clear of the fixed items 7 to 10.
constexpr int kRevealGrooves = 20000005, kGrooveFiles = 1000;

juce::String tr (const char* text) { return juce::translate (text); }

// The nine categories with ids base + index, "Arpeggio" after a separator.
juce::PopupMenu categoryMenu (int base)
{
    // The callers test for base to base + 8, so a change in the number of categories must be
    // carried into their ranges. The base must be above zero, since JUCE menus return 0 when
    // nothing is chosen.
    juce::PopupMenu menu;
    for (int c = 0; c < kCategories; ++c)
    {
        if (c == kCategories - 1)
            menu.addSeparator();
        menu.addItem (base + c, tr (random::category_name (c)));
    }
    return menu;
}

const char* const kGrooveHelp =
    "MIDI grooves\n"
    "\n"
    "Every MIDI file (with the extension \".mid\") that you place in this folder, or in a folder\n"
    "inside it, appears in the groove menu of the Retime section the next time you open it.\n"
    "\n"
    "A MIDI groove is a rhythmic pattern of MIDI notes. Unlike an audio loop you can edit it in any\n"
    "MIDI editor: move, add or remove notes and save it again under a name of your own.\n"
    "\n"
    "Only files whose names end with \".mid\" are recognized.\n";
}

void NIRD_OPENGL_FINAL_FX::show_press_menu()
{
    // The request is copied and reset before the menu opens. The menu is modal, so a press handled
    // while it is up can store a new request without this call wiping it afterwards.
    const auto which = press_menu;
    const int element = press_menu_element;
    press_menu = PressMenu::none;
    press_menu_element = -1;
    switch (which)
    {
        case PressMenu::start: show_start_menu(); break;
        case PressMenu::randomizer: show_randomizer_menu(); break;
        case PressMenu::midi_assign: show_midi_assign_menu (element); break;
        case PressMenu::groove: show_groove_menu (element); break;
        case PressMenu::none: break;
    }
}

void NIRD_OPENGL_FINAL_FX::copy_seed_code()
{
    // Without a valid category there is no seed to index, so the clipboard and seed_in_clipboard
    // both stay as they were.
    if (random_category < 0 || random_category >= kCategories)
        return;
    const auto code = seedCode (random_category, seeds[(size_t) random_category]);
    if (write_clipboard)
        write_clipboard (code);
    else
        juce::SystemClipboard::copyTextToClipboard (code);
    seed_in_clipboard = true;
}

void NIRD_OPENGL_FINAL_FX::paste_seed_code()
{
    // The clipboard hook is used when one is set, otherwise the system clipboard. If pasteText
    // returns nothing, no command is posted.
    const auto text = pasteText (read_clipboard ? read_clipboard()
                                                : juce::SystemClipboard::getTextFromClipboard().toStdString());
    if (! text.empty())
        ___POST_TEXT (true, cmd::apply_seed_code, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, text.c_str());
}

void NIRD_OPENGL_FINAL_FX::stop_randomizer()
{
    // Any one of the four flags means a lock mode is in use. JUCE delivers the parent's message
    // later, so lock mode is not yet left when this method returns; the command that turns the
    // randomizer off is posted either way.
    if (lock_mode_flags[0] || lock_mode_flags[1] || lock_mode_flags[2] || lock_mode_flags[3])
        if (auto* parent = getParentComponent())
            parent->postCommandMessage (ui::lock_mode_none);
    ___POST (true, cmd::random_mode_off, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
}

void NIRD_OPENGL_FINAL_FX::show_start_menu()
{
    CustomPopupMenu popup;
    popup.menu.addSubMenu (tr ("Start Randomizer"), categoryMenu (20));
    popup.menu.addSeparator();
    popup.menu.addItem (8000, tr ("Start Mutate"));
    const int r = Prompts::current().showMenu (popup.menu, juce::PopupMenu::Options());
    // Item 22 posts preset category 22 - 17 = 5 and random category 22 - 20 = 2. The last item,
    // 28, has no preset category and posts only random category 8. The category goes out before
    // random_mode_on, so it is already in the queue when the mode starts.
    if (r >= 20 && r <= 28)
    {
        if (r < 28)
            ___POST (true, cmd::preset_category, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, r - 17, 0, 0, nullptr, nullptr);
        ___POST (true, cmd::random_category, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, r - 20, 0, 0, nullptr, nullptr);
        ___POST (true, cmd::random_mode_on, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
    }
    else if (r == 8000)
        mutate_panel_open = true;
}

void NIRD_OPENGL_FINAL_FX::show_randomizer_menu()
{
    // Read once before the menu opens: it greys out the items that need a running randomizer,
    // while the category, mutate, share and lock items stay usable.
    const bool on = random_mode;
    const bool locked = lock_mode_flags[0] || lock_mode_flags[1] || lock_mode_flags[2] || lock_mode_flags[3];
    const juce::String category = random_category >= 0 && random_category < kCategories
                                      ? tr (random::category_name (random_category))
                                      : juce::String();
    CustomPopupMenu popup;
    auto& m = popup.menu;
    m.addItem (3000, tr ("Generate Next ") + category, on);
    m.addItem (3001, tr ("Generate Previous ") + category, on);
    m.addSeparator();
    m.addSubMenu (tr ("Change Category"), categoryMenu (2020));
    m.addSeparator();
    m.addItem (2032, tr ("Share & Discover Presets"));
    m.addSeparator();
    m.addItem (2031, mutate_panel_open ? tr ("Stop Mutate") : tr ("Start Mutate"));
    m.addSeparator();
    // The ids here are 4 and 11 to 16. None of the explicit branches below takes them, so they
    // fall through to apply_lock_item; a new item elsewhere in this menu needs its own branch or
    // it ends up there too.
    juce::PopupMenu lockMenu;
    lockMenu.addItem (11, tr ("Lock All"));
    lockMenu.addItem (12, tr ("Lock None"));
    lockMenu.addItem (4, tr ("Lock Invert"));
    lockMenu.addSeparator();
    lockMenu.addItem (13, locked ? tr ("Exit Lock Mode") : tr ("Enter User Lock Mode"));
    lockMenu.addSeparator();
    for (int k = 1; k <= 3; ++k)
        lockMenu.addItem (13 + k, tr ("Same as Lock ") + juce::String (k));
    m.addSubMenu (tr ("Use Lock Mode"), lockMenu);
    m.addSeparator();
    juce::PopupMenu options;
    options.addItem (2040, tr ("Copy Preset as Text"), on);
    options.addItem (2050, tr ("Paste Text as Preset"), on);
    options.addSeparator();
    options.addItem (2060, tr ("Randomize Current Seed"), on);
    options.addItem (2070, tr ("Randomize All Seeds"), on);
    m.addSubMenu (tr ("Options"), options);
    m.addSeparator();
    m.addItem (2030, tr ("Stop Randomizer"), on);

    menu_open = true;
    const int r = Prompts::current().showMenu (m, juce::PopupMenu::Options());
    // A category change or the mutate item keeps the flag: the next press on an element only clears it.
    if (! ((r >= 2020 && r <= 2028) || r == 2031))
        menu_open = false;
    // The two helpers differ in the four place arguments: zeros here, -1 in postNone. Only this
    // one passes values on, through e and f.
    auto postPlain = [this] (int id, int e, int f) {
        ___POST (true, id, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, e, f, 0, nullptr, nullptr);
    };
    auto postNone = [this] (int id) {
        ___POST (true, id, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
    };
    if (r == 3000 || r == 3001)
    {
        // The last value is the direction: 0 for the next preset, 1 for the previous one. The
        // matching zone is then set to full flash.
        postPlain (cmd::randomize_now, 0, r - 3000);
        zone_flash[r == 3000 ? 3 : 1] = 1.0f;
    }
    else if (r >= 2020 && r <= 2028)
    {
        // The same mapping as in the start menu, moved up by 2000: item 2022 posts preset category
        // 5 and random category 2, and 2028 skips the first. The mode itself is not switched on
        // here.
        if (r < 2028)
            postPlain (cmd::preset_category, r - 2017, 0);
        postPlain (cmd::random_category, r - 2020, 0);
    }
    else if (r == 2030)
        stop_randomizer();
    else if (r == 2031)
        mutate_panel_open = ! mutate_panel_open;
    else if (r == 2032)
        Prompts::current().openWebPage (kSharePage);
    else if (r == 2040)
        copy_seed_code();
    else if (r == 2050)
        paste_seed_code();
    else if (r == 2060)
        postNone (cmd::new_seed_randomize);
    else if (r == 2070)
        postNone (cmd::fresh_seeds_randomize);
    else if (r > 0)
        apply_lock_item (r);
    // Runs after a dismissed menu too, since menu_open may have changed even when nothing was
    // chosen.
    repaint();
}

void NIRD_OPENGL_FINAL_FX::show_midi_assign_menu (int i)
{
    const int generation = list_generation;
    // Used only up to the opening of the menu. What the commands need is copied to locals, because
    // the pointer may no longer be valid once the modal menu has let other events run.
    auto* e = element (i);
    if (e == nullptr || i >= kElements)
        return;
    const int level = e->level, node = e->node_index, host = e->host_index;
    bool assigned = false;
    // The first entry for this host index decides, and a control of -1 counts as unassigned. The
    // result only enables or greys out the de-assign item.
    for (const auto& entry : midi_map)
        if (entry.host_index == host)
        {
            assigned = entry.control != -1;
            break;
        }

    CustomPopupMenu popup;
    auto& m = popup.menu;
    for (int c = 1; c <= 16; ++c)
    {
        juce::PopupMenu channel;
        // Each channel has its own block of 1000 ids. CC 10 on channel 3 becomes 2010, and the
        // last command below turns it back: 2009 / 1000 + 1 = 3 and 2009 % 1000 + 1 = 10.
        const int base = (c - 1) * 1000;
        for (int n = 1; n <= 128; ++n)
            channel.addItem (base + n, tr ("Assign to CC ") + juce::String (n));
        channel.addSeparator();
        // PitchBend and AfterTouch use the numbers after the 128 controllers and travel the same
        // way, arriving as controller 130 and 131.
        channel.addItem (base + 130, tr ("Assign to PitchBend"));
        channel.addSeparator();
        channel.addItem (base + 131, tr ("Assign to AfterTouch"));
        m.addSubMenu (tr ("CH ") + juce::String (c), channel);
    }
    m.addSeparator();
    m.addItem (kDeassignAll, tr ("De-Assign All..."));
    m.addItem (kDeassignControl, tr ("De-Assign Control (Shift)"), assigned);
    m.addSeparator();
    m.addItem (kLearnAsDefault, tr ("Set Current MIDI Learn as Default"));

    const int r = Prompts::current().showMenu (m, juce::PopupMenu::Options());
    // A dismissed menu must stop here, as 0 would otherwise be decoded as an assignment.
    if (r <= 0)
        return;
    // This item and the default item concern the whole mapping, not the element, so they are
    // handled before the check on the list generation.
    if (r == kDeassignAll)
    {
        if (Prompts::current().askOkCancelNow (tr ("Confirm Clearing All MIDI Learned Controls?"),
                                               tr ("Click OK to proceed with removing current MIDI learning assignments.")))
            ___POST (true, cmd::midi_learn_clear_all, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
        return;
    }
    if (r == kLearnAsDefault)
    {
        ___POST (true, cmd::write_default_midi_mapping, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
        return;
    }
    // The element's node and parameter were read before the menu; a list taken over meanwhile
    // may have moved them, so the assignment is dropped then.
    if (generation != list_generation)
        return;
    // Must be tested before the decoding, which would read this id as a channel beyond ten
    // thousand.
    if (r == kDeassignControl)
        ___POST (true, cmd::midi_learn_arm, false, 0, level, 0, node, 0.0f, 0.0f, 0.0f, host, 1, 0, nullptr, nullptr);
    else
        ___POST (true, cmd::midi_assign, false, 0, level, 0, node, 0.0f, 0.0f, 0.0f, host, (r - 1) / 1000 + 1,
                 (r - 1) % 1000 + 1, nullptr, nullptr);
}

void NIRD_OPENGL_FINAL_FX::show_groove_menu (int i)
{
    juce::String path;
    _get_path_TOVEK_SHAPES_GROOVES (path);
    const juce::File folder (path);

    CustomPopupMenu popup;
    auto& m = popup.menu;
    m.addItem (7, tr ("Lock Groove on Preset Load"), true, groove_lock_on_load);
    m.addItem (9, tr ("Keep Retime Rate on Import"), true, keep_retime_rate);
    // Ticked for a groove_base of 5 only. Choosing it switches between 5 and 4, so turning it off
    // leads to plain 1/16 even if another base was set before it was turned on.
    m.addItem (10, tr ("Import on closest 1/16"), true, groove_base == 5);
    m.addSeparator();
    m.addItem (8, tr ("Import MIDI Groove..."));
    m.addSeparator();
    // Links are followed; a folder that links back into itself is walked once.
    listed_grooves.clear();
    // The folder is read again each time the menu opens, so new files appear without a restart.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.mid", juce::File::findFiles,
                                                                   juce::File::FollowSymlinks::noCycles))
        listed_grooves.push_back (entry.getFile());
    // The id carries the index, and the branch below subtracts kGrooveFiles to find the file. The
    // list must therefore stay unchanged while the menu is open. Files of the same name in
    // different folders look alike here but keep separate ids.
    for (size_t k = 0; k < listed_grooves.size(); ++k)
        m.addItem (kGrooveFiles + (int) k, listed_grooves[k].getFileName());
    m.addSeparator();
    m.addItem (kRevealGrooves, tr ("Reveal MIDI Grooves Location..."));

    const int r = Prompts::current().showMenu (m, juce::PopupMenu::Options());
    // Has the groove element redrawn, since its lock mark depends on groove_lock_on_load.
    auto markGroove = [this, i] {
        mark_dirty (i);
        repaint();
    };
    // Shared by the file chooser and the listed files, so both get the same length check and the
    // same follow-up.
    auto import = [&] (const juce::File& file) {
        const auto full = file.getFullPathName();
        // The limit counts UTF-8 bytes, not characters, so a path with accented letters reaches it
        // sooner. A path that is too long leaves the settings untouched.
        if ((int) full.getNumBytesAsUTF8() > kLongestPath)
        {
            Prompts::current().showMessage (tr ("Import MIDI Groove"), tr ("The file's path is too long to import:") + "\n" + full);
            return;
        }
        ___POST_TEXT (true, cmd::import_groove_and_lock, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, groove_base, keep_retime_rate ? 1 : 0, 0,
                      full.toRawUTF8());
        // An import also switches Retime on and sets the lock, whatever the two were before.
        set_VST_Value_from_Name ("RETIME:NAME_Retime ON:MASTER2:", 1.0f);
        groove_lock_on_load = true;
        markGroove();
    };
    if (r == 7)
    {
        // Flipped before the post, so the command carries the new state. The retime item below
        // works the same way.
        groove_lock_on_load = ! groove_lock_on_load;
        markGroove();
        ___POST (true, cmd::groove_lock, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, groove_lock_on_load ? 1 : 0, 0, 0, nullptr, nullptr);
    }
    else if (r == 9)
    {
        keep_retime_rate = ! keep_retime_rate;
        ___POST (true, cmd::keep_retime_rate, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, keep_retime_rate ? 1 : 0, 0, 0, nullptr, nullptr);
    }
    else if (r == 10)
        groove_base = groove_base == 5 ? 4 : 5;
    else if (r == 8)
    {
        const auto chosen = Prompts::current().chooseFileNow (tr ("Import MIDI File"),
                                                              juce::File::getSpecialLocation (juce::File::userDesktopDirectory), "*.mid");
        // Cancelling the chooser gives an empty File, and then nothing is imported.
        if (chosen != juce::File())
            import (chosen);
    }
    else if (r >= kGrooveFiles && r - kGrooveFiles < (int) listed_grooves.size())
        import (listed_grooves[(size_t) (r - kGrooveFiles)]);
    else if (r == kRevealGrooves)
    {
        // The help file is written only when nothing has that name, so a text the user has changed
        // is kept. It also gives the file browser something to point at when the folder holds no
        // grooves.
        const auto help = folder.getChildFile (kGrooveHelpName);
        // A folder of that name is left alone: nothing can be written into it.
        if (! help.exists())
            help.replaceWithText (kGrooveHelp, false, false, "\n");
        Prompts::current().revealFile (help);
    }
}
