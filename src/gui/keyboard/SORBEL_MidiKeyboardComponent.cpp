// The interface's piano keyboard.
#include "gui/keyboard/SORBEL_MidiKeyboardComponent.h"

namespace
{
// Works on the remainder within the octave, where 0 is C: note 61 gives 1 and is black, 64 gives 4
// and is white.
bool isBlackKey (int note)
{
    switch (note % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}
}

// The orientation argument is ignored; the keyboard is horizontal whatever the caller passes.
SORBEL_MidiKeyboardComponent::SORBEL_MidiKeyboardComponent (juce::MidiKeyboardState& keyboardState,
                                                            SORBEL_MidiNoteDisplayState& displayState,
                                                            juce::MidiKeyboardComponent::Orientation)
    : juce::MidiKeyboardComponent (keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard),
      keyboard_state (keyboardState),
      display (displayState)
{
    setBlackNoteLengthProportion (0.61f);
    setBlackNoteWidthProportion (0.55f);
    setKeyWidth (10.0f);
    setLowestVisibleKey (48);
    refresh_timer.startTimer (16);
}

SORBEL_MidiKeyboardComponent::~SORBEL_MidiKeyboardComponent() { refresh_timer.stopTimer(); }

// A key counts as lit from either of two sources: a note the engine sounds, or one held in the
// keyboard state on the displayed channels. Notes outside 0 to 127 are rejected before either is
// asked.
bool SORBEL_MidiKeyboardComponent::isLit (int note) const
{
    if (note < 0 || note > 127)
        return false;
    return engineSounds (note) || keyboard_state.isNoteOnForChannels (getMidiChannelsToDisplay(), note);
}

// Compares each key in the range with its state at the last pass and repaints the whole component
// once if one differs, so an unchanged keyboard causes no drawing.
void SORBEL_MidiKeyboardComponent::refreshLitKeys()
{
    bool changed = false;
    for (int note = juce::jmax (getRangeStart(), 0); note <= juce::jmin (getRangeEnd(), 127); ++note)
    {
        const bool now = isLit (note);
        if (now != lit[(size_t) note])
        {
            lit[(size_t) note] = now;
            changed = true;
        }
    }
    if (changed)
        repaint();
}

void SORBEL_MidiKeyboardComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                                  bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    if (! isDown && ! engineSounds (note))
    {
        juce::MidiKeyboardComponent::drawWhiteNote (note, g, area, false, isOver, lineColour, textColour);
        return;
    }

    // The nearest white key below: a lit one joins this key in one flat wash, an unlit one lets a
    // shadow fall from the left.
    int neighbour = note - 1;
    // For E (64) this skips 63 and stops at 62; for note 0 it ends at -1, which counts as unlit.
    while (neighbour >= 0 && isBlackKey (neighbour))
        --neighbour;
    const bool neighbourLit = neighbour >= 0 && neighbour <= 127 && neighbour >= getRangeStart() && isLit (neighbour);

    if (neighbourLit)
    {
        g.setColour (juce::Colour (0x2bffffff));
    }
    else
    {
        // The shadow fades out at half the key's width; from there on the colour equals the flat
        // wash of the other branch.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xe6000000), area.getX(), area.getY(),
                                                 juce::Colour (0x2bffffff), area.getX() + area.getWidth() * 0.5f,
                                                 area.getY(), false));
    }
    g.fillRect (area);
    g.setColour (juce::Colour (0x30000000));
    g.fillRect (area);
    // Passed as neither down nor hovered, so the base class adds its lines and text without
    // tinting the wash again.
    juce::MidiKeyboardComponent::drawWhiteNote (note, g, area, false, false, lineColour, textColour);
}

void SORBEL_MidiKeyboardComponent::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                                  bool isOver, juce::Colour noteFillColour)
{
    const auto overlay = [&g, area] {
        g.setColour (juce::Colour (0x8c808080));
        // Inset by one pixel so the outline stays visible; the clamp keeps a key narrower than two
        // pixels from getting a negative size.
        g.fillRect (area.getX() + 1.0f, area.getY() + 1.0f, juce::jmax (0.0f, area.getWidth() - 2.0f),
                    juce::jmax (0.0f, area.getHeight() - 2.0f));
    };

    if (isDown)
    {
        g.setColour (juce::Colour (0xff808080).interpolatedWith (juce::Colour (0xff000000), 0.91f));
        g.fillRect (area);
        g.setColour (noteFillColour);
        g.drawRect (area, 1.0f);
        overlay();
        return;
    }
    if (note > 127)
    {
        juce::MidiKeyboardComponent::drawBlackNote (note, g, area, false, isOver, noteFillColour);
        return;
    }
    const bool sounding = engineSounds (note);
    // A note sounded only by the engine takes the base class's pressed look, unlike a held key,
    // which is drawn entirely above.
    juce::MidiKeyboardComponent::drawBlackNote (note, g, area, sounding, isOver, noteFillColour);
    if (sounding)
        overlay();
}
