// The desktop's trash as file managers keep it: the moved file in "Trash/files" and, beside it in
// "Trash/info", a record of where it came from and when, so "restore" can put it back. A profile
// that never trashed anything has no such folders yet; they are made here rather than refusing.
#include "gui/kit/SystemActions.h"

namespace sorbel::gui::system_actions
{
namespace
{
juce::File trash_home()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    if (dataHome.isNotEmpty() && juce::File::isAbsolutePath (dataHome))
        return juce::File (dataHome).getChildFile ("Trash");
    return juce::File ("~/.local/share/Trash");
}

// The record's path is a URL path: every byte outside the unreserved set and "/" escaped.
juce::String escaped_path (const juce::String& path)
{
    juce::String out;
    const auto* utf8 = path.toRawUTF8();
    for (size_t i = 0; utf8[i] != 0; ++i)
    {
        const auto c = (unsigned char) utf8[i];
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            out << (char) c;
        else
            out << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }
    return out;
}
}

bool move_to_desktop_trash (const juce::File& file)
{
    if (! file.exists())
        return true; // nothing is left where it was
    const auto trash = trash_home();
    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");
    if (! files.createDirectory() || ! info.createDirectory())
        return false;
    // A name neither folder holds yet, so an earlier trashed file of the same name stays.
    auto target = files.getChildFile (file.getFileName());
    for (int n = 2; target.exists() || info.getChildFile (target.getFileName() + ".trashinfo").exists(); ++n)
        target = files.getChildFile (file.getFileNameWithoutExtension() + " " + juce::String (n) + file.getFileExtension());
    const auto record = info.getChildFile (target.getFileName() + ".trashinfo");
    const auto when = juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S");
    if (! record.replaceWithText ("[Trash Info]\nPath=" + escaped_path (file.getFullPathName()) + "\nDeletionDate=" + when + "\n", false, false, "\n"))
        return false;
    if (! file.moveFileTo (target) || file.exists())
    {
        record.deleteFile();
        return false;
    }
    return true;
}
}
