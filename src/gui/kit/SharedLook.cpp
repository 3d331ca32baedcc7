// The shared look and its font table.
#include "gui/kit/SharedLook.h"

namespace sorbel::gui
{
namespace
{
enum class Kind
{
    sans,
    condensedSans, // drawn narrow, as the designed face was
    arial,
    arialNarrow,
    heavy,         // the black display faces: one condensed bold face for all of them
    serif,
    mono
};

struct Entry
{
    const char* name;
    Kind kind;
};

// Names are compared ignoring case. Everything not listed is drawn as sans-serif.
constexpr Entry kTable[] = {
    { "Tahoma", Kind::condensedSans },
    { "Verdana", Kind::sans },
    { "Arial", Kind::arial },
    { "Helvetica", Kind::arial },
    { "Arial Narrow", Kind::arialNarrow },
    { "Impact", Kind::heavy },
    { "Arial Black", Kind::heavy },
    { "Times New Roman", Kind::serif },
    { "Times", Kind::serif },
    { "Georgia", Kind::serif },
    { "Palatino Linotype", Kind::serif },
    { "MS Serif", Kind::serif },
    { "Courier New", Kind::mono },
    { "Courier", Kind::mono },
    { "Lucida Console", Kind::mono },
    { "Consolas", Kind::mono },
};

Kind kindOf (const juce::String& name)
{
    if (name == juce::Font::getDefaultSerifFontName())
        return Kind::serif;
    if (name == juce::Font::getDefaultMonospacedFontName())
        return Kind::mono;
    for (const auto& entry : kTable)
        if (name.equalsIgnoreCase (entry.name))
            return entry.kind;
    return Kind::sans;
}

bool isBold (const juce::String& style) { return style.containsIgnoreCase ("bold") || style.containsIgnoreCase ("black"); }
bool isItalic (const juce::String& style)
{
    return style.containsIgnoreCase ("italic") || style.containsIgnoreCase ("oblique");
}

// Style names as the installed families spell them.
juce::String plainStyle (bool bold, bool italic, const char* slanted)
{
    if (bold && italic)
        return juce::String ("Bold ") + slanted;
    if (bold)
        return "Bold";
    if (italic)
        return slanted;
    return {};
}

// The style, or the family's name for its upright face.
juce::String styleOr (bool bold, bool italic, const char* slanted, const char* upright)
{
    const auto s = plainStyle (bold, italic, slanted);
    return s.isEmpty() ? juce::String (upright) : s;
}
}

FontSubstitute substituteFont (const juce::String& requestedName, const juce::String& requestedStyle)
{
    // A font that already names an installed substitute keeps its face.
    for (const char* family : { "DejaVu Sans", "Liberation Sans", "Liberation Sans Narrow", "Open Sans Condensed",
                                "Liberation Serif", "Liberation Mono" })
        if (requestedName.equalsIgnoreCase (family))
            return { family, requestedStyle };

    const bool bold = isBold (requestedStyle);
    const bool italic = isItalic (requestedStyle);

    switch (kindOf (requestedName))
    {
        case Kind::condensedSans:
        {
            // The condensed faces are styles of the sans family.
            const auto rest = plainStyle (bold, italic, "Oblique");
            return { "DejaVu Sans", rest.isEmpty() ? "Condensed" : "Condensed " + rest };
        }
        case Kind::arial:
            return { "Liberation Sans", styleOr (bold, italic, "Italic", "Regular") };
        case Kind::arialNarrow:
            return { "Liberation Sans Narrow", styleOr (bold, italic, "Italic", "Regular") };
        case Kind::heavy:
            return { "Open Sans Condensed", "Bold" };
        case Kind::serif:
            return { "Liberation Serif", styleOr (bold, italic, "Italic", "Regular") };
        case Kind::mono:
            return { "Liberation Mono", styleOr (bold, italic, "Italic", "Regular") };
        case Kind::sans:
            break;
    }
    return { "DejaVu Sans", styleOr (bold, italic, "Oblique", "Book") };
}

juce::Font substitutedFont (const juce::String& requestedName, const juce::String& requestedStyle, float height)
{
    const auto sub = substituteFont (requestedName, requestedStyle);
    return juce::Font (sub.family, sub.style, height);
}

juce::Font menuFont() { return substitutedFont ("Segoe UI", "Regular", 20.0f); }

juce::Typeface::Ptr SharedLook::getTypefaceForFont (const juce::Font& font)
{
    const auto sub = substituteFont (font.getTypefaceName(), font.getTypefaceStyle());
    juce::Font f (font);
    f.setTypefaceName (sub.family);
    f.setTypefaceStyle (sub.style);
    return juce::Typeface::createSystemTypefaceFor (f);
}

SharedLook::Default::Default()
{
    juce::LookAndFeel::setDefaultLookAndFeel (&look.get());
    juce::Typeface::clearTypefaceCache();
}

SharedLook::Default::~Default()
{
    // Only the last holder of the shared look hands the default back.
    if (look.getReferenceCount() == 1)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }
}
}
