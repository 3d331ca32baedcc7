// The interface's piano keyboard: the framework's keyboard playing into the processor's keyboard
// state, whose keys also light up for the notes the engine is sounding, with a look of their own
// for lit keys. A 16 ms timer repaints it when the lit set changes.
#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>

// One int per MIDI note; above 0 while the engine sounds that note. Written on the message thread
// only (from the engine's note report), read by the keyboards.
struct SORBEL_MidiNoteDisplayState
{
    std::array<int, 128> levels {};
};

class SORBEL_MidiKeyboardComponent : public juce::MidiKeyboardComponent
{
public:
    // The orientation is always horizontal, whatever is asked for.
    SORBEL_MidiKeyboardComponent (juce::MidiKeyboardState& keyboardState, SORBEL_MidiNoteDisplayState& displayState,
                                  juce::MidiKeyboardComponent::Orientation orientation);
    ~SORBEL_MidiKeyboardComponent() override;

    // Lit: the engine sounds note k, or it is held on a shown channel.
    bool isLit (int note) const;
    // The 16 ms check: updates the lit flags within the available range, repaints on a change.
    void refreshLitKeys();

    void drawWhiteNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

    std::array<bool, 128> lit {};

private:
    class EngineRefreshTimer : public juce::Timer
    {
    public:
        explicit EngineRefreshTimer (SORBEL_MidiKeyboardComponent& k) : keyboard (k) {}
        void timerCallback() override { keyboard.refreshLitKeys(); }

    private:
        SORBEL_MidiKeyboardComponent& keyboard;
    };

    bool engineSounds (int note) const { return note >= 0 && note < 128 && display.levels[(size_t) note] > 0; }

    juce::MidiKeyboardState& keyboard_state;
    SORBEL_MidiNoteDisplayState& display;
    EngineRefreshTimer refresh_timer { *this };
};
