// The "Live Control" module: turns Page Up and Page Down into MIDI for the host, so a performer can
// step through songs and markers, start songs, toggle recording, undo, clear and set a level with
// two pedals. Each key's presses become gestures (Key_Analyser); gestures, alone or combined,
// select one of ten commands, whose controller and note messages go into the slot's MIDI output.
// The audio passes unchanged.
#pragma once

#include "modules/capture/Key_Analyser.h"

#include <juce_audio_basics/juce_audio_basics.h>

class Vorlo_FX_oldFilter
{
public:
    static constexpr double kMinRate = 11025.0;
    static constexpr double kDefaultLevel = 0.8538;
    static constexpr int kStartupBlocks = 10;

    // sampleRate in Hz; the module runs at no less than 11025 Hz, its key analysers at the rate
    // given (44100 when it is not above 0).
    explicit Vorlo_FX_oldFilter (double sampleRate);

    // Stores max(rate, 11025) when it changed; the key analysers keep their rate.
    void set_Samplerate (double sampleRate) noexcept;

    struct Controls
    {
        int song = 0;        // 0..15, read during start-up only
        int marker = 0;      // 0..15, read during start-up only
        bool record = false; // read during start-up only
        float level = 0.0f;  // 0..1, read during start-up only
        bool on = false;
    };

    // One sub-block of n frames: key gestures of this sub-block (pageUp / pageDown: whether each
    // key is held now) and at most one command, written into `midi` at positions from `offset`.
    void process (const Controls& c, bool pageUp, bool pageDown, juce::MidiBuffer& midi, int offset,
                  int n);

    // Writes command 0..9 at positions offset, offset + 2, ... (never past offset + n - 1) and
    // updates the state.
    void Send_LIVE_CONTROL_Message (juce::MidiBuffer& midi, int offset, int command, int n);

    double get_sample_rate() const noexcept { return sample_rate; }
    const Key_Analyser& page_up_analyser() const noexcept { return page_up; }
    int get_song() const noexcept { return song; }
    int get_marker() const noexcept { return marker; }
    bool is_waiting() const noexcept { return waiting; }
    bool is_recording() const noexcept { return recording; }
    bool in_level_mode() const noexcept { return level_mode; }
    double get_level() const noexcept { return level; }

private:
    static int level_value (double level) noexcept;

    double sample_rate = 44100.0;
    double sample_period = 1.0 / 44100.0;
    Key_Analyser page_up;
    Key_Analyser page_down;
    int song = 0;
    bool waiting = true;
    int marker = 0;
    double level = kDefaultLevel;
    bool recording = false;
    bool undo_pending = false;
    bool level_mode = false;
    int startup_count = kStartupBlocks;
};
