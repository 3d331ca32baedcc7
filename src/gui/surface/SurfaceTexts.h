// The surface's fixed texts: the drop messages shown while a file hovers over the window and the
// help texts of the top-bar widgets.
#pragma once

#include <juce_core/juce_core.h>

namespace sorbel::gui
{
// Where the maker's pages live; the about help text names them.
struct MakerAddresses
{
    static constexpr const char* site = "www.tovek-audio.example";
    static constexpr const char* videos = "video.tovek-audio.example";
};

inline constexpr int kHelpTexts = 42;

// "Drop to Update to 1.x.y" for an update number 101 or above (101 .. 109 give 1.0.1 .. 1.0.9, 118
// gives 1.1.8); empty below 101.
juce::String updateDropMessage (int version);

// The groove message for a file name without extension, the base choice 1..5 (others add no base
// text) and whether the retime rate is kept.
juce::String grooveDropMessage (const juce::String& name, int base, bool keepRetime);

// Help text `index` 0 .. 41 of the top-bar widgets (empty for any other index); text 33 depends on
// whether preset packs exist, text 11 names `exportFolder`. Translated.
juce::String helpText (int index, bool presetPacks, const juce::String& exportFolder);
}
