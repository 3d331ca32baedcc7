// Paths of the per-user folder tree. Each function empties `out`, leaves the folder path in it
// (ending with the separator) and creates the folder, and every folder above it, when missing.
#pragma once

#include <juce_core/juce_core.h>

void _get_path_TOVEK (juce::String& out);
void _get_path_TOVEK_CURRENT_PLUGIN (juce::String& out);
void _get_path_TOVEK_CURRENT_PLUGIN_Preferences (juce::String& out); // writes "helpactive.txt" on creation
bool _get_path_TOVEK_CURRENT_PLUGIN_Presets (juce::String& out, juce::String& unused); // true: existed
bool _get_path_TOVEK_CURRENT_PLUGIN_Updates (juce::String& out, juce::String& unused); // true: existed
void _get_path_TOVEK_SHAPES_GROOVES (juce::String& out);
void _get_path_TOVEK_SHAPES (juce::String& out);
void _get_path_TOVEK_SHAPES_LFO (juce::String& out);
void _get_path_TOVEK_SHAPES_SEQ (juce::String& out);
void _get_path_TOVEK_SHAPES_ENV (juce::String& out);
void _get_path_TOVEK_SHAPES_MOTIFLOOM (juce::String& out);

namespace sorbel
{
// The root below which the maker folder lives: the user's application-data folder
// (~/.config on Linux).
juce::File userApplicationDataRoot();

// "Dove Zad WaveShapes": the built-in wave-shape folder inside the product folder.
inline constexpr const char* kWaveShapeFolderName = "Dove Zad WaveShapes";
}
