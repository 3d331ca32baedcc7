// One level meter of the top bar: two horizontal peak bars (left above right) with falling peaks,
// clip lights, held dB readouts and, on a wide meter, a dB scale while hovered or chosen. Meter 0
// shows the audio entering the effect chain, meter 1 the audio leaving it (drawn under a veil).
// Time comes from the interface clock, so tests drive the fall themselves.
#pragma once

#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

class NIRD_VUMETER : public juce::Component, public POST_COMMAND, public juce::Timer
{
public:
    static constexpr float kFallDbPerSecond = 18.0f;
    static constexpr float kHoldSeconds = 1.0f;
    static constexpr float kHoverRate = 1.8f;
    static constexpr float kSilentDb = -200.0f;

    explicit NIRD_VUMETER (int meterIndex);
    ~NIRD_VUMETER() override;

    void paint (juce::Graphics&) override;
    void resized() override {}
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;

    // One peak pair as the engine measured it (linear; infinite or not-a-number counts as 0).
    void set_input_Levels (float left, float right);
    void set_stopped (bool isStopped);
    // While no audio runs: negative peaks 0, readouts below silence back at silence and held.
    void reset_for_stopped_host();

    // The readout of one channel: one decimal and " dB", or "-inf." at -60 dB and below.
    static juce::String readout_text (float db);
    // The dB scale's ticks of a meter `width` pixels wide: each column where the whole-dB value
    // changes to a multiple of 3, with its value (positive, dB below full scale).
    struct Tick
    {
        int x, db;
    };
    static std::vector<Tick> scale_ticks (int width);
    // Whether a tick carries a label: the ticks of 3, 6, 9, 12 and 21 dB below full scale.
    static bool labelled (int db) { return db <= 22 && db != 15 && db != 18; }

    int index;
    bool stopped = false;
    float peak[2] {}, clip[2] {}, hold[2] { kSilentDb, kSilentDb }, hold_time[2] {};
    bool hovered = false, selected = false;
    float hover_fade = 0.0f;
    juce::uint32 last_tick;
};
