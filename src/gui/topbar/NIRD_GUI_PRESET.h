// The top bar. This is its shell: the preset cache, the preset bar's and the settings panel's
// outboxes and state, the level meters' readings, the marks the main component and the editor set,
// the host's identity and the veil. The widgets and their drawing build on it.
#pragma once

#include "gui/topbar/PresetCacheManager.h"
#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// One level meter's readings.
class NIRD_VUMETER : public juce::Component
{
public:
    // While no audio runs: incoming levels 0, negative shown levels 0, readings below -200 dB held
    // at -200 with full hold; repaints when anything changed.
    void reset_for_stopped_host();

    float incoming[2] {}, shown[2] {}, db[2] { -200.0f, -200.0f }, hold[2] { 1.0f, 1.0f };
    bool stopped = false;
};

// The 26 preference toggles; a toggle change is stored and sent to the engine.
class NIRD_SETTINGS : public juce::Component, public POST_COMMAND
{
public:
    std::array<bool, 26> shown {};
    int format_code = 0;
    juce::String host_name;
};

// The preset bar.
class NIRD_SG_SELECTOR : public juce::Component, public POST_COMMAND
{
public:
    char title[128] {};
    bool audio_running = false;
    bool modified = false;
    bool favourite = false;
    juce::String shown_name;
};

class NIRD_GUI_PRESET : public juce::Component, public POST_COMMAND
{
public:
    explicit NIRD_GUI_PRESET (const juce::File& preferencesFolder);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Shows a preset: name, modified mark, two flags and an int, lock mode, MIDI-learn flag,
    // favourite mark.
    void set_PRESET (juce::String name, bool modified, bool flag1, bool flag2, int number, int lockMode,
                     bool midiLearn, bool favourite);

    // Both level meters, as while no audio runs.
    void reset_meters();

    PresetCacheManager cache;
    bool cache_load_pending = true;
    bool offer_new_presets = false;

    NIRD_VUMETER meters[2];
    NIRD_SETTINGS settings;
    NIRD_SG_SELECTOR preset_bar;

    char titles[2][128] {};
    int format_code = 0;
    juce::String host_name;
    bool host_info_changed = false;
    bool audio_running = false;
    float veil_level = 0.0f;
    bool undo_available = false, redo_available = false;
    int lock_indicator = 0;
    float highlight_flash = 0.0f;
    bool preset_flag1 = false, preset_flag2 = false;
    int preset_number = 0;
    bool midi_learn = false;
};
