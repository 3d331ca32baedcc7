// The kick/bass phase-sync panel over the surface's unison control: it draws a loaded kick and the
// instrument's bass, captured together by the engine, over 200 ms and lets the user slide the
// bass start (0 to 100 ms, the start-delay control) until the two line up.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

struct KICK_SYNC_str;

class NIRD_KICK_SYNC : public juce::Component, private juce::Timer
{
public:
    static constexpr int kButtons = 8;
    enum Button
    {
        left = 0,
        right,
        mono_sum,
        separate,
        mix,
        start_handle,
        load_kick,
        exit
    };
    // The channel views.
    static constexpr int kLeft = 0, kRight = 1, kSum = 2;

    NIRD_KICK_SYNC();
    ~NIRD_KICK_SYNC() override;

    // ---- set from outside (message thread)

    // Prompt flags, set by the editor's drag-and-drop and kick loading: a usable kick file hovers
    // over the editor (the drop prompt), a kick reference was sent and the panel waits for the
    // root note (the note prompt). The timer fades the prompts in and out.
    bool kick_drop_highlight = false;
    bool kick_loaded_flash = false;

    // A new capture from the engine: what the panel draws is copied (the record keeps and frees
    // the original). The start value at this moment is the one the bass was captured with; both
    // prompt flags go off.
    void take_capture (const KICK_SYNC_str& capture);
    bool has_capture() const noexcept { return capture.length > 0; }

    // The bass start 0..1 (0 to 100 ms), kept equal to the start-delay control by the surface;
    // the layout follows.
    void set_start_value (float v);
    float start_value() const noexcept { return start; }

    // The start handle blinks from 1 down to 0 (the surface sets 1 when kick sync switches on).
    float start_handle_flash = 0.0f;

    // ---- state the painting reads

    bool mix_view = false;
    int channel_view = kSum;
    float drop_level = 0.0f;  // fade of the drop prompt 0..1
    float note_level = 0.0f;  // fade of the note prompt 0..1

    juce::Rectangle<float> button_bounds (int i) const { return buttons[(size_t) i]; }
    bool is_hovered (int i) const { return hovered[(size_t) i]; }
    // Whether the waveforms are drawn: a capture whose four peaks are all at least 0.001.
    bool shows_waveforms() const noexcept;

    // The trace colours: the kick's (orange brightened towards white) and the bass's.
    static juce::Colour kick_colour();
    static juce::Colour bass_colour() { return juce::Colour (0xff90ee90); }

    // The traces' values at pixel column x (before the channel factor), for a panel of width w.
    float kick_at (int x, float w) const;
    float bass_at (int x, float w) const;

    // ---- component

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    // The wheel over the panel stays with it: the control under the panel must not move.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    // One tick of the fades (the 50 ms timer's work; tests call it with their own clock).
    void timerCallback() override;

private:
    // The stored part of a capture: four buffers of `length` samples, the window and the peaks.
    struct Capture
    {
        int length = 0;
        int window = 0;
        std::vector<float> kick_l, kick_r, bass_l, bass_r;
        std::array<float, 4> peaks {};
    };

    void hover_at (juce::Point<int> p);
    void clear_hover();
    float sample_at (const std::vector<float>& l, const std::vector<float>& r, int i) const;
    void paint_traces (juce::Graphics&, float handleX) const;
    void paint_texts (juce::Graphics&, float handleX, bool waves) const;
    void paint_buttons (juce::Graphics&) const;
    void paint_prompts (juce::Graphics&) const;

    std::array<juce::Rectangle<float>, kButtons> buttons;
    std::array<bool, kButtons> hovered {};
    std::array<bool, kButtons> lit {};
    int pressed_index = -1;
    Capture capture;
    float start = 0.0f;
    float start_at_capture = 0.0f;
    float drag_scale = 50.0f;
    bool dragging = false;
    float drag_start_value = 0.0f;
    juce::uint32 last_tick_ms = 0;
};
