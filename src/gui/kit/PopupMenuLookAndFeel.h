// The one popup-menu style of the interface: a near-black menu with light grey text, a grey bar
// under the highlighted item and a light green band with a white tick behind ticked items. Only
// the item drawing and the font are its own; the menu window, sizes, scrolling and keys are the
// framework's.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PopupMenuLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr juce::uint32 kBackground = 0xff0a0c0e;
    static constexpr juce::uint32 kHighlightBackground = 0xff808080;
    static constexpr juce::uint32 kHighlightText = 0xffffffff;
    static constexpr juce::uint32 kText = 0xffe5e5e5;
    // The ticked-item band: light green brightened towards white, faint at its start.
    static constexpr juce::uint32 kBandRgb = 0xe8fbe8;
    static constexpr juce::uint8 kBandStartAlpha = 0x2b, kBandEndAlpha = 0xcc;

    PopupMenuLookAndFeel();
    ~PopupMenuLookAndFeel() override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    juce::Font getPopupMenuFont() override;
};
