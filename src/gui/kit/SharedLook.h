// The look every component of the interface shares. Its one job beyond the framework's defaults is
// the font table: the interface asks for typefaces by the names it was designed with, none of which
// a Debian system has, and every such name is drawn with the installed family that stands in for it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorbel::gui
{
// An installed family and the style to ask it for.
struct FontSubstitute
{
    juce::String family;
    juce::String style;
};

// The installed face for a requested name and style ("Regular", "Bold", "Italic", "Bold Italic").
// Placeholders such as the framework's default sans-serif name are resolved like the names they
// stand for; an unknown name gets the sans-serif substitute.
FontSubstitute substituteFont (const juce::String& requestedName, const juce::String& requestedStyle);

// A font of `height` for a requested name and style, already pointing at its substitute.
juce::Font substitutedFont (const juce::String& requestedName, const juce::String& requestedStyle, float height);

// The menus' font: the sans-serif face the menus were designed with, at 20.
juce::Font menuFont();

class SharedLook : public juce::LookAndFeel_V4
{
public:
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    // Makes the shared look the framework's default while `holder` lives, so that every font of
    // the interface, also those of framework widgets, goes through the table. Several holders may
    // exist at once (one per open editor); the last one to go restores the framework's look.
    class Default
    {
    public:
        Default();
        ~Default();

    private:
        juce::SharedResourcePointer<SharedLook> look;
    };
};
}
