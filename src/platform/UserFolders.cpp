// Per-user folder tree: maker folder "TOVEK Audio" in the user's application-data folder, with
// "Shapes" beside the product folder "Sorbel".
#include "platform/UserFolders.h"

namespace sorbel
{
juce::File userApplicationDataRoot()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}
}

namespace
{
const juce::String separator = juce::File::getSeparatorString();

// Appends the folder name and the separator, then makes sure the folder exists. Returns whether it
// already existed as a directory. A plain file in its place counts as missing; creating it then
// fails silently and the caller's later file operations fail in their own way.
bool appendFolder (juce::String& out, const char* name)
{
    out << name << separator;
    const juce::File folder (out);
    if (out.isNotEmpty() && folder.isDirectory())
        return true;
    folder.createDirectory();
    return false;
}
}

void _get_path_TOVEK (juce::String& out)
{
    out.clear();
    out << sorbel::userApplicationDataRoot().getFullPathName() << separator;
    appendFolder (out, "TOVEK Audio");
}

void _get_path_TOVEK_CURRENT_PLUGIN (juce::String& out)
{
    _get_path_TOVEK (out);
    appendFolder (out, "Sorbel");
}

void _get_path_TOVEK_CURRENT_PLUGIN_Preferences (juce::String& out)
{
    _get_path_TOVEK_CURRENT_PLUGIN (out);
    if (appendFolder (out, "Preferences"))
        return;

    // A freshly created preferences folder gets the help marker, holding its own path.
    const juce::File marker (out + "helpactive.txt");
    juce::FileOutputStream stream (marker);
    if (stream.openedOk())
        stream.writeText (marker.getFullPathName(), false, false, nullptr);
}

bool _get_path_TOVEK_CURRENT_PLUGIN_Presets (juce::String& out, juce::String&)
{
    _get_path_TOVEK_CURRENT_PLUGIN (out);
    return appendFolder (out, "Presets");
}

bool _get_path_TOVEK_CURRENT_PLUGIN_Updates (juce::String& out, juce::String&)
{
    _get_path_TOVEK_CURRENT_PLUGIN (out);
    return appendFolder (out, "Updates");
}

void _get_path_TOVEK_SHAPES_GROOVES (juce::String& out)
{
    _get_path_TOVEK_CURRENT_PLUGIN (out);
    appendFolder (out, "Grooves");
}

void _get_path_TOVEK_SHAPES (juce::String& out)
{
    _get_path_TOVEK (out);
    appendFolder (out, "Shapes");
}

void _get_path_TOVEK_SHAPES_LFO (juce::String& out)
{
    _get_path_TOVEK_SHAPES (out);
    appendFolder (out, "LFO");
}

void _get_path_TOVEK_SHAPES_SEQ (juce::String& out)
{
    _get_path_TOVEK_SHAPES (out);
    appendFolder (out, "SEQ");
}

void _get_path_TOVEK_SHAPES_ENV (juce::String& out)
{
    _get_path_TOVEK_SHAPES (out);
    appendFolder (out, "ENV");
}

void _get_path_TOVEK_SHAPES_MOTIFLOOM (juce::String& out)
{
    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (out);
    appendFolder (out, "MOTIFLOOM");
}
