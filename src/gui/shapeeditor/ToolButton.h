// The tool panel's buttons and the close cross, drawn in code with the tool icon strip. A button's
// kind fixes its face, its shape and what a press tells its parent; the panel sets its state, the
// number it shows and, for the block editor, its tint. Neither sends engine records.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class NIRD_SG_EDITOR_BUTTON : public juce::Component
{
public:
    static constexpr int kKinds = 34;
    static constexpr juce::uint32 kFace = 0xff16191b;
    static constexpr juce::uint32 kPressed = 0xffc1c0cc;

    explicit NIRD_SG_EDITOR_BUTTON (int kind);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // A press without an event: posts the kind's message (when there is a parent) and moves the state.
    void press (bool right, juce::ModifierKeys mods);
    void release();

    // The cell of the icon strip a kind shows (-1 none) and the message a press posts (0 none).
    static int icon_of (int kind) noexcept;
    static int press_message (int kind, int state, bool right, bool shift, bool alt) noexcept;
    // The pressed fill of the block editor: the tint lightened.
    static juce::uint32 lightened (juce::uint32 tint) noexcept;
    // The text kind 10 shows in a state.
    static const char* morph_text (int state) noexcept;

    const int Kind;
    int State = 0;
    bool Hover = false;
    int Value = 16;
    const int Icon;
    juce::uint32 Tint = 0;
    bool Stamp_Lit = false;

private:
    void tell (int id);
    void paint_glyph (juce::Graphics& g, bool pressed, juce::Colour pressedColour);
};

class NIRD_SG_EDITOR_CLOSE : public juce::Component
{
public:
    NIRD_SG_EDITOR_CLOSE() { setOpaque (false); }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    bool Hover = false;
};
