// The top bar: the strip above the control surface with the logo and web link, the current
// section's name, the favourite star, the preset bar, the save button, undo and redo, the level
// meters, the preset lock and the MIDI learn button, under the main component's veil. It owns the
// preset cache and hands the engine a copy of the list after every change. Construction, layout
// and timer here; drawing in TopBarPaint.cpp, the mouse in TopBarMouse.cpp, the preset bar's
// messages and the loads in TopBarCommands.cpp, the cache's link to the bar in TopBarPresetList.cpp,
// the save button's road in TopBarSave.cpp, the panels, meters and factory presets in
// TopBarPanels.cpp.
#pragma once

#include "gui/kit/NIRD_FX_LOAD.h"
#include "gui/topbar/NIRD_HELP.h"
#include "gui/topbar/NIRD_SETTINGS.h"
#include "gui/topbar/NIRD_SG_SELECTOR.h"
#include "gui/topbar/NIRD_VUMETER.h"
#include "gui/topbar/PresetCacheManager.h"
#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class NIRD_GUI_PRESET : public juce::Component, public POST_COMMAND, public juce::Timer
{
public:
    static constexpr float kFadeRate = 4.9f;      // per second
    static constexpr float kRedoPressRate = 14.9f;
    static constexpr float kFlashFall = 1.7f;
    static constexpr int kPresetBarId = 5135;

    // The web pages of the link icon (plain click, and with a modifier); they open through the
    // kit's desktop actions.
    static constexpr const char* kWebPage = "https://tovek.audio/";
    static constexpr const char* kVideoPage = "https://tovek.audio/videos";

    // preferencesFolder holds the cache file; presetsFolder the preset files.
    NIRD_GUI_PRESET (const juce::File& preferencesFolder, const juce::File& presetsFolder);
    ~NIRD_GUI_PRESET() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent& e) override { mouseMove (e); }
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void handleCommandMessage (int id) override;

    // Shows the preset state the engine keeps: name, edited mark, help and settings panels open,
    // meter mode, lock mode, MIDI learn, favourite.
    void set_PRESET (juce::String name, bool edited, bool helpOpen, bool settingsOpen, int meterMode, int lockMode,
                     bool learnOn, bool favourite);

    // The preset bar's entries from the cache's list, reselecting `name` (null: the name the bar
    // waits to show, when its list is empty).
    void refresh_preset_list (const char* name);
    void preset_cache_add_or_delete (const juce::String& path, bool add);
    void resave_cache_when_changing_rank (const juce::String& path);

    // Loads the bar's selection (5135) or one of its random candidates by the held key (5136).
    void load_chosen_preset();
    void load_random_candidate();
    // The favourite star's toggle: flags, the rank in the bar and in the file, the save asked for.
    void toggle_favourite();

    // The engine's records the main component hands on.
    void rebuild_cache_and_list();                             // 508
    void show_saved_preset_later (const juce::String& name);   // 509: after 500 ms, by the timer
    void load_preset_by_name (const juce::String& name);       // 544
    void set_midi_learn_state (bool learnOn, bool keepMap, bool question, int mapSize, bool mpe1, bool mpe2); // 568
    void midi_activity();                                      // 569
    void select_section (int section);                         // 514 (1..10) and 585 (category + 3)

    // Preset packs (PresetPacks.cpp): the favourites exported as a pack on the desktop (5129), and
    // one pack archive installed into its folder of the presets folder.
    void Export_favorite_as_Pack();
    void import_PRESET_Pack (const juce::String& path);

    // Both level meters, as while no audio runs.
    void reset_meters();
    // The engine's meter rows: 511 (input, with the host's stopped state) and 512 (output).
    void input_levels (float left, float right, bool hostStopped);
    void output_levels (float left, float right);

    // The save button (5276/5277): the name entry, or with a modifier the export or the delete.
    void open_name_entry();
    void save_under_entered_name();  // 5278
    void export_to_desktop();        // 5279
    void delete_to_trash();          // 5280
    // The help button (5100/5101) and the settings button (5102/5103).
    void switch_panels (int id);
    // A meter clicked (5286/5287).
    void switch_meter_mode (int id);

    // The factory presets: the question once per version marker, the logo's install (Shift) and
    // restore (Alt). "Done !" shows when the engine's answer (508) arrives.
    void ask_install_new_presets();
    void ask_install_factory_presets();
    void ask_restore_factory_presets();

    PresetCacheManager cache;
    juce::File presets_folder, preferences_folder;
    bool cache_load_pending = true;
    bool offer_new_presets = false; // a newer factory library is present: ask on the next tick
    juce::String factory_done_text;  // shown when the engine has written the factory presets

    NIRD_SG_SELECTOR preset_bar { kPresetBarId, NIRD_SG_SELECTOR::preset_mode };
    NIRD_VUMETER meters[2] { NIRD_VUMETER { 0 }, NIRD_VUMETER { 1 } };
    NIRD_PREFERENCE_SHOW settings_button;
    NIRD_SETTINGS settings;
    NIRD_HELP_SHOW help_button;
    NIRD_HELP help_box;
    NIRD_FX_LOAD save_button;

    char titles[2][128] {};
    int format_code = 0;
    juce::String host_name;
    bool host_info_changed = false;
    bool audio_running = false;

    float veil_level = 1.0f; // the main component's fade, drawn over everything
    bool favourite = false;
    int lock_indicator = 0; // 0 off, 1..3 the lock levels, 4 the user's lock table
    bool lock_cycle = false;
    bool undo_available = false, redo_available = false, undo_pressed = false, redo_pressed = false;
    bool midi_learn = false, keep_midi_map = false, learn_question = false;
    int midi_map_size = 0;
    bool mpe[2] {};
    int activity_pin = 0;
    float activity_flash = 0.0f, highlight_flash = 0.0f; // highlight: the learn button's flash
    bool randomizer_active = false;
    bool help_open_request = false, settings_open_request = false;
    float help_amount = 0.0f, settings_amount = 0.0f;
    int meter_mode = 2;
    juce::StringArray pack_names;

    bool logo_hover = false, link_hover = false, star_hover = false, lock_hover = false, learn_hover = false,
         undo_hover = false, redo_hover = false;
    float lock_hover_fade = 0.0f, lock_active_fade = 0.0f, learn_hover_fade = 0.0f, learn_on_fade = 0.0f,
          undo_hover_fade = 0.0f, redo_hover_fade = 0.0f, undo_flash = 0.0f, redo_flash = 0.0f;
    juce::Rectangle<float> lock_button, learn_button, undo_pair;
    juce::Path star_path;

    float blink_countdown = 0.0f, blink_remaining = 0.0f, blink_alpha = 0.0f;
    bool blink_active = false, blink_toggle = false;
    juce::uint32 last_tick_ms = 0;

    // A saved preset's name waiting for its 500 ms to pass (509).
    juce::String deferred_name;
    bool deferred_pending = false;
    juce::uint32 deferred_due_ms = 0;

private:
    void post_text (int id, int e, const juce::String& text);
    void post_save (const juce::File& file, bool inPack, bool quiet);
    static bool path_fits (const juce::File& file);
    void load_selection();
    void name_loaded();
    // The favourite toggle after its question: the rank in the bar and the file, the save.
    void rewrite_favourite (bool save);
    void run_deferred_name();
    void hover_changed (bool& flag, bool now, int enterId, bool& enterPosted, bool repaintOnChange);
    bool advance_fades (float dt);
};
