// The preset bar's messages to the top bar, the loads they ask for, the preset state the engine
// reports, and the top bar's side of the engine's records that the main component hands on.
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "gui/kit/Prompts.h"
#include "gui/kit/UiClock.h"
#include "gui/topbar/PresetFileText.h"
#include "messages/CommandIds.h"

namespace
{
namespace cmd = sorbel::cmd;
constexpr int kRandomCandidates = 5136, kEmptyClick = 5140, kRefreshCache = 5141, kDefaultMidiMap = 5143,
              kEmptyPrevious = 5144, kEmptyNext = 5145, kEmptyRandom = 5146;
constexpr int kLoadStarted = 5127, kLockNone = 5122;
constexpr int kHelpOff = 5100, kSettingsOn = 5103, kSaveLeft = 5276, kSaveRight = 5277, kSaveUnderName = 5278,
              kExportToDesktop = 5279, kDeleteToTrash = 5280, kExportPack = 5129, kInputMeterClick = 5286, kOutputMeterClick = 5287;
constexpr juce::uint32 kSavedNamePauseMs = 500;

// Both ranges include their ends. An id inside them means nothing to the top bar itself; the
// default branch of handleCommandMessage sends it on to the parent unchanged. The hover help ids
// that TopBarMouse.cpp posts, 5149 and 5176 to 5191, go up this way.
bool forwarded (int id) { return (id >= 5122 && id <= 5125) || (id >= 5149 && id <= 5217); }
}

void NIRD_GUI_PRESET::post_text (int id, int e, const juce::String& text)
{
    // The value `e` sits in the slot where the other posts of this class carry their 0 or 1, and
    // the text goes last, made from UTF-8.
    ___POST (true, id, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, e, 0, 0, nullptr, sorbel::makeCommandText (text.toRawUTF8()));
}

void NIRD_GUI_PRESET::handleCommandMessage (int id)
{
    // An id without a case of its own ends in the default branch: 5100 to 5103 go to
    // switch_panels, forwarded ids go to the parent, and any other id is dropped.
    switch (id)
    {
        case kPresetBarId: load_chosen_preset(); return;
        case kRandomCandidates: load_random_candidate(); return;
        case kEmptyClick:
            refresh_preset_list (nullptr);
            // A selection code is section * 10000 + entry index (see select_section), so the bare
            // index names section 0. The list is refreshed before this, so that the menu opens
            // with entries.
            preset_bar.selection_code = preset_bar.entry_index;
            preset_bar.show_preset_menu();
            return;
        case kRefreshCache: rebuild_cache_and_list(); return;
        case kSaveLeft: case kSaveRight: open_name_entry(); return;
        case kSaveUnderName: save_under_entered_name(); return;
        case kExportToDesktop: export_to_desktop(); return;
        case kDeleteToTrash: delete_to_trash(); return;
        case kExportPack: Export_favorite_as_Pack(); return;
        case kInputMeterClick: case kOutputMeterClick: switch_meter_mode (id); return;
        case kDefaultMidiMap:
            ___POST (true, cmd::write_default_midi_mapping, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
            return;
        case kEmptyPrevious: case kEmptyNext: case kEmptyRandom:
            refresh_preset_list (nullptr);
            // The click came while the bar had no list. With the list now refreshed, the same wish
            // is replayed as the bar's own command: 5144 becomes 5116, 5145 becomes 5117 and 5146
            // becomes 5120.
            preset_bar.handleCommandMessage (id == kEmptyPrevious ? 5116 : id == kEmptyNext ? 5117 : 5120);
            return;
        default:
            if (id >= kHelpOff && id <= kSettingsOn)
                switch_panels (id);
            else if (forwarded (id))
                if (auto* parent = getParentComponent())
                    parent->postCommandMessage (id);
            return;
    }
}

void NIRD_GUI_PRESET::load_chosen_preset()
{
    if (preset_bar.entries.isEmpty())
        refresh_preset_list (nullptr);

    // The question comes up only while the map is not kept and learn_question is still set. Either
    // answer changes one of these two flags, so the next load goes straight through until
    // set_midi_learn_state raises the question again.
    if (keep_midi_map || ! learn_question)
    {
        load_selection();
        return;
    }
    // The load waits for the answer; the box never holds the message thread.
    juce::Component::SafePointer<NIRD_GUI_PRESET> self (this);
    sorbel::gui::Prompts::current().askOkCancel (
        juce::translate ("Keep MIDI Learn?"), juce::translate ("Keep current MIDI learned controls?"), [self] (bool ok) {
            // The top bar may have been deleted while the box was open; the safe pointer is then
            // null and the answer is dropped.
            if (self == nullptr)
                return;
            if (ok)
            {
                self->keep_midi_map = true;
                // Both posts go out before load_selection() posts the load, so the choice about
                // the learned controls is ahead of the new preset.
                self->___POST (true, cmd::keep_midi_learn, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 1, 0, 0, nullptr, nullptr);
                self->___POST (true, cmd::midi_learn_report_gate, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 1, 0, 0, nullptr, nullptr);
            }
            else
            {
                // Cancel still loads the preset. It only leaves keep_midi_map off and stops
                // further questions.
                self->learn_question = false;
                self->___POST (true, cmd::midi_learn_report_gate, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
            }
            self->load_selection();
        });
}

void NIRD_GUI_PRESET::load_selection()
{
    // The key is read here and not when the question was asked, so after a wait the load takes
    // whatever is selected at the time of the answer. An empty key posts nothing at all.
    const auto key = preset_bar.get_Current_Selected_char();
    if (key.isEmpty())
        return;
    const auto file = sorbel::gui::preset_text::presetFileFor (presets_folder, key);
    // Remembers that a lock was on during this load. The lock button in mouseDown then takes the
    // short way round: from 2 it goes to 0 instead of 3.
    lock_cycle = lock_indicator > 0;
    // The load goes first, and the name and the favourite and edited flags follow it. The message
    // to the parent is only queued by postCommandMessage, so the parent handles it after this
    // method has returned.
    post_text (cmd::load_preset, sorbel::gui::preset_text::categoryCodeOfFile (file), file.getFullPathName());
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (kLoadStarted);
    post_text (cmd::preset_bar_text, 0, key);
    name_loaded();
}

void NIRD_GUI_PRESET::name_loaded()
{
    // After the load request: the favourite flag when it changed, then the preset as unedited.
    const bool fav = preset_bar.get_Current_Selected_is_favorite();
    // The favourite flag is posted only on a change, while the edited mark below is posted after
    // each load, even when the bar already showed the preset as unedited.
    if (fav != favourite)
    {
        favourite = fav;
        ___POST (true, cmd::preset_bar_fv, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, fav ? 1 : 0, 0, 0, nullptr, nullptr);
    }
    repaint();
    if (preset_bar.modified)
    {
        preset_bar.modified = false;
        preset_bar.repaint();
    }
    ___POST (true, cmd::preset_bar_star, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
}

void NIRD_GUI_PRESET::load_random_candidate()
{
    auto& bar = preset_bar;
    if (bar.entries.isEmpty())
        refresh_preset_list (nullptr);
    // Unlike load_chosen_preset, this path never asks. An open question is taken as answered with
    // OK, so the learned controls are kept.
    if (! keep_midi_map && learn_question)
    {
        keep_midi_map = true;
        ___POST (true, cmd::keep_midi_learn, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 1, 0, 0, nullptr, nullptr);
        ___POST (true, cmd::midi_learn_report_gate, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 1, 0, 0, nullptr, nullptr);
    }
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (kLockNone);

    // One modifier picks the candidate, with Shift before Alt and Alt before Ctrl. No modifier
    // gives the same candidate as Alt, number 0.
    const int candidate = bar.held_shift ? 1 : bar.held_alt ? 0 : bar.held_ctrl ? 2 : 0;
    // Cuts the rank off the end: "Mist(B00)" becomes "Mist". A text without "(" stays whole.
    const auto key = bar.random_candidates[(size_t) candidate].upToLastOccurrenceOf ("(", false, true);
    if (key.isEmpty())
        return;
    const auto file = sorbel::gui::preset_text::presetFileFor (presets_folder, key);
    lock_cycle = lock_indicator > 0;
    // The table is in candidate order, not in lock order: Shift (candidate 1) sends
    // load_preset_lock_2, and Ctrl (candidate 2) sends load_preset_lock_1.
    static constexpr int ids[3] = { cmd::load_preset_lock_0, cmd::load_preset_lock_2, cmd::load_preset_lock_1 };
    post_text (ids[candidate], 0, file.getFullPathName());
    repaint();
    // A random load leaves the preset marked as edited, the opposite of name_loaded(), so the bar
    // and the post below both carry 1.
    if (! bar.modified)
    {
        bar.modified = true;
        bar.repaint();
    }
    ___POST (true, cmd::preset_bar_star, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 1, 0, 0, nullptr, nullptr);
}

void NIRD_GUI_PRESET::set_PRESET (juce::String name, bool edited, bool helpOpen, bool settingsOpen, int meterMode,
                                  int lockMode, bool learnOn, bool fav)
{
    favourite = fav;
    midi_learn = learnOn;
    // The lock click in mouseDown and the drawing in paint() work with 0 to 4 only, so a value
    // outside is pulled to the nearest end.
    lock_indicator = juce::jlimit (0, 4, lockMode);
    auto& bar = preset_bar;
    bar.set_Displayed_preset_when_not_refreshed_yet (name, false);
    if (bar.modified != edited)
    {
        bar.modified = edited;
        bar.repaint();
    }
    if (name != "INIT")
    {
        const auto file = sorbel::gui::preset_text::presetFileFor (presets_folder, name);
        // A missing file gives an empty text, which fails the length test below, and the pending
        // section stays as it was. "INIT" is never looked up as a file.
        const auto text = file.existsAsFile() ? sorbel::gui::preset_text::readTail (file) : juce::String();
        if (text.length() > 9 && text.fromLastOccurrenceOf (":", false, false).startsWith ("END"))
        {
            // Takes what stands between the first "(" and the last ")" after the last ":END". With
            // ":ENDPads/Mist(B01)" that is "B01".
            const auto rank = text.fromLastOccurrenceOf (":END", false, false)
                                  .fromFirstOccurrenceOf ("(", false, false)
                                  .upToLastOccurrenceOf (")", false, false);
            if (rank.isNotEmpty() && rank[0] >= 'A' && rank[0] <= 'H')
            {
                // The section cannot be shown until an entry is selected, so it is left waiting
                // here. A later select_section() replaces it.
                bar.pending_selection = true;
                bar.pending_section = sorbel::gui::preset_text::categoryCode (rank);
            }
        }
    }
    help_open_request = helpOpen;
    // The amounts go straight to their end values 0 or 1, together with the request flags, so that
    // request and amount agree from the start.
    help_amount = helpOpen ? 1.0f : 0.0f;
    if (help_box.active != helpOpen)
    {
        help_box.active = helpOpen;
        help_box.repaint();
    }
    help_button.on = helpOpen;
    help_button.hover = false;
    help_button.repaint();
    settings_open_request = settingsOpen;
    settings_amount = settingsOpen ? 1.0f : 0.0f;
    if (settingsOpen)
    {
        settings_button.open = true;
        settings_button.hover = false;
        settings_button.gear_angle = 0.0f;
        settings_button.repaint();
    }
    meter_mode = meterMode;
    // Mode 1 selects the first meter, mode 2 the second, and mode 0 neither; paint() labels them
    // "In" and "Out" by the same numbers.
    meters[0].selected = meterMode == 1;
    meters[1].selected = meterMode == 2;
    resized();
    repaint();
}

// ---- the engine's records ----

void NIRD_GUI_PRESET::rebuild_cache_and_list()
{
    cache.rebuildCacheFromDisk();
    refresh_preset_list (nullptr);
    // The factory presets the user asked for are written once the engine answers.
    if (factory_done_text.isNotEmpty())
    {
        sorbel::gui::Prompts::current().showMessage (juce::translate ("Done !"), factory_done_text);
        // Cleared once shown, so a later cache refresh does not repeat the message.
        factory_done_text.clear();
    }
}

void NIRD_GUI_PRESET::show_saved_preset_later (const juce::String& name)
{
    // The engine has just written the file; the bar shows it after a pause, without holding the
    // message thread (and with it the window and the exchange) meanwhile.
    deferred_name = name;
    deferred_pending = true;
    deferred_due_ms = sorbel::gui::nowMs() + kSavedNamePauseMs;
}

void NIRD_GUI_PRESET::run_deferred_name()
{
    deferred_pending = false;
    preset_bar.set_Displayed_preset_when_not_refreshed_yet (deferred_name, true);
    char buffer[512] {};
    deferred_name.copyToUTF8 (buffer, sizeof (buffer) - 1);
    refresh_preset_list (buffer);
}

void NIRD_GUI_PRESET::load_preset_by_name (const juce::String& name)
{
    if (preset_bar.entries.isEmpty())
        refresh_preset_list (nullptr);
    // The list is brought to the name even when the name is empty; only the load is skipped then.
    refresh_preset_list (name.toRawUTF8());
    if (name.isEmpty())
        return;

    const auto file = sorbel::gui::preset_text::presetFileFor (presets_folder, name);
    const int section = sorbel::gui::preset_text::categoryCodeOfFile (file);
    auto element = sorbel::gui::preset_text::decodePresetFile (file, juce::String::fromUTF8 (titles[0]));
    // Here the preset is decoded before the post and handed over with the path. release() gives up
    // ownership, so the element must not be used or freed here afterwards. This path does not ask
    // about MIDI learn and sends no kLoadStarted.
    ___POST_4VALUE (true, cmd::load_preset, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, section, 0, 0, 0, nullptr,
                    sorbel::makeCommandText (file.getFullPathName().toRawUTF8()), element.release());
    post_text (cmd::preset_bar_text, 0, name);
    name_loaded();
}

void NIRD_GUI_PRESET::set_midi_learn_state (bool learnOn, bool keepMap, bool question, int mapSize, bool mpe1, bool mpe2)
{
    midi_learn = learnOn;
    // This flag and the next decide whether load_chosen_preset asks its question; a map size above
    // 0 changes the colour of the MIDI symbol in paint().
    keep_midi_map = keepMap;
    learn_question = question;
    midi_map_size = mapSize;
    mpe[0] = mpe1;
    mpe[1] = mpe2;
    repaint();
}

void NIRD_GUI_PRESET::midi_activity()
{
    // Steps through the five pins of the MIDI symbol, 0 to 4 and back to 0. paint() draws this pin
    // larger as long as activity_flash is above 0.
    activity_pin = activity_pin + 1 >= 5 ? 0 : activity_pin + 1;
    activity_flash = 1.0f;
}

void NIRD_GUI_PRESET::select_section (int section)
{
    // The section named here wins over a category a shown preset left waiting (set_PRESET). With no
    // entry selected yet (the list has not come, or the preset is not in it) the section waits for
    // one: an index of -1 in the code would put it at the end of the section before, and the label
    // would name no section meanwhile.
    if (preset_bar.entry_index < 0)
        preset_bar.pending_section = section;
    else
    {
        // Section 3 with entry 42 gives 30042. The waiting section is cleared because the code now
        // holds it.
        preset_bar.selection_code = section * 10000 + preset_bar.entry_index;
        preset_bar.pending_section = -1;
    }
    preset_bar.pending_selection = true;
    // The returned name is not used here; paint() asks for it again when it draws the label.
    preset_bar.get_preset_section();
    preset_bar.repaint();
    repaint();
}
