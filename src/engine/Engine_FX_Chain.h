// The effect graph of one instance. This is the chain's outer shell as the processor drives it:
// with no structure document decoded it keeps no slots and renders nothing into the buffers.
#pragma once

#include "plugin/CommandPost.h"
#include "plugin/MidiShot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class fast_Bezier;
class SG_Processor;
class SORBEL_RandomLevelEstimator;

// Statistics the chain fills per sub-block.
struct NIRD_DSP_STATS
{
    int64_t sub_blocks = 0;
};

class Engine_FX_Chain : public POST_COMMAND
{
public:
    Engine_FX_Chain (int rack, int level, int index, fast_Bezier* curveTables,
                     std::vector<SG_Processor*>* nodeProcessors);
    ~Engine_FX_Chain();

    void COMMAND_get_ENGINE_POST_To_GUI (std::vector<COMMAND_POST*>* out);
    void prepareToPlay (double sampleRate, int latency);
    void set_PREFERENCES_Compute_Waveforms (bool on);

    void delete_children_and_nodes();
    void load_XML_NIRD_FX (juce::XmlElement* firstChild, std::vector<SG_Processor*>* nodeProcessors);
    void Rebuild_FX_and_send_to_GUI (bool editorOpen, bool);

    // Host parameters: one record per master node with a host position (none without slots).
    int numHostParameters() const { return 0; }
    int HOST_PARAM_update_from_host (bool gap, bool playing, bool, bool editorOpen);
    void HOST_PARAM_update_all_values_after_preset_Load (bool fromHostState, bool);

    // Loads a preset from `document` when given, else from the file at `path` (or the text form in
    // `text`); returns the category code (3..10 for the eight named categories).
    int Load_TOVEK_Preset (const juce::String& path, const juce::String& text,
                           std::unique_ptr<juce::XmlElement> document, int mode);
    void fill_XML_NIRD_PRESET (juce::XmlElement* element, int editorHeight, bool full, bool);
    void Load_XML_NIRD_PRESET (juce::XmlElement* firstChild, bool respectLocks, bool hostState);

    void process_Stereo (bool stopped, const juce::AudioPlayHead::CurrentPositionInfo& position,
                         float* left, float* right, float* third, float* fourth,
                         float* dryLeft, float* dryRight, NIRD_DSP_STATS* stats,
                         bool* followHostTransport, float* transportValue,
                         juce::MidiBuffer& midi, int start, int count, void* waveStructures,
                         int latency, bool editorOpen, float velocity, float firstDataByte,
                         bool offline, bool legato);

    void update_Sync (const juce::AudioPlayHead::CurrentPositionInfo& position, bool resync, bool clear, double);
    bool get_READAHEAD() const { return false; }
    // A new list (owned by the caller) of (MIDI channel, controller, host parameter) entries.
    struct MidiMapEntry { int channel, controller, parameter; };
    std::vector<MidiMapEntry>* MIDIMAP_create_vector() const;
    void disable_all_effect_for_CPU (bool idle);
    void Clear_Buffer_After_Load_Preset();
    void SG_EDITOR_SGC_Global_Update_to_GUI (int rack, int level, int node, bool force);

    // MIDI shots: the mode the chain's nodes set (0 off, 1 one-shot, 2 gated), the notes and the
    // per-sample shot positions of the current sub-block.
    int32_t midishot_mode = 0;
    bool get_MIDISHOT_IS_LEGATO() const { return false; }
    void set_CURRENT_NOTE_MIDISHOT (int note, int sampleOffset);
    void SEND_MIDISHOT_NOTE_TO_SORBEL (const std::vector<sorbel::ShotNote>& notes);
    const int64_t* midishot_values = nullptr;
    std::vector<sorbel::ShotNote> midishot_notes;
    int32_t current_midishot_note = -1;

    bool isIdle() const noexcept { return effects_disabled; }
    size_t numSlots() const noexcept { return 0; }

    // Preset and interface state that the processor reads and the dispatcher sets.
    juce::String icki_text;               // kick-sync audio path kept from the preset
    juce::String lp_text;                 // preset-bar text
    bool lp_star = false, fv_flag = false, pb_flag1 = false, pb_flag2 = false;
    int preset_bar_number = 0;
    int preset_category = 3;
    int preset_load_mode = 0;
    int lock_mode = -1;
    bool preset_loaded = false;
    bool velocity_on_load = false;
    bool resync_request = false;
    bool pattern_grid_active = false;
    bool kick_sync_on = false;
    juce::String current_seed_code;
    bool midimap_changed = false;
    bool mpem = false, mpeg = false, keep_midi_learn = false, learn_done = false;
    int learn_report_gate = 0;
    SORBEL_RandomLevelEstimator* level_estimator = nullptr;

private:
    int rack, level, index;
    fast_Bezier* bezier;
    double sample_rate = 44100.0;
    bool compute_waveforms = true;
    bool effects_disabled = false;
};
