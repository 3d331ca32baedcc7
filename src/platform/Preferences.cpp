// The 26 on/off user preferences and the export-folder preference.
#include "platform/Preferences.h"
#include "platform/UserFolders.h"

#include <filesystem>

namespace sorbel
{
namespace
{
// A preference's position here is its index, so entries cannot be reordered without giving
// existing files another meaning. Entry 11 has to stay the export path, because
// kExportFolderPreference selects it for separate handling in the reader and the writer.
constexpr PreferenceInfo kPreferences[kNumPreferences] = {
    { "Allow_ESC_Key.txt", true },      { "OpenGLFast.txt", false },       { "use_MIDIINNOTE.txt", true },
    { "show_clicksforOBS.txt", false }, { "use_PRESETCH2.txt", false },    { "show_Animation.txt", true },
    { "openglactive.txt", false },      { "MouseWheel.txt", false },       { "Latency.txt", true },
    { "Waveform.txt", true },           { "MouseHide.txt", false },        { "OSRexportpath.txt", false },
    { "Hideglow.txt", true },           { "fastanimation.txt", true },     { "Halfglow.txt", false },
    { "AutoOpt.txt", true },            { "MWheelZoom.txt", false },       { "qv7routing.txt", true },
    { "contrastedlabels.txt", false },  { "rclickmenu.txt", true },        { "notetohost.txt", true },
    { "midiout777.txt", false },        { "mwheelopen.txt", false },       { "vfrevealrec.txt", false },
    { "forcex16render.txt", false },    { "velocityOnLoad.txt", false },
};
}

bool replaceFileAtomically (const juce::File& target, const juce::String& content)
{
    note_file_work();
    // The temporary file sits in the target's own folder, so the rename stays within one file
    // system.
    const auto temp = target.getSiblingFile ("." + target.getFileName() + ".tmp");
    {
        // juce::FileOutputStream appends to an existing file, so a leftover from an interrupted
        // write has to go first.
        temp.deleteFile();
        juce::FileOutputStream stream (temp, 16384);
        if (! stream.openedOk())
            return false;
        stream.writeText (content, false, false, nullptr);
        // Flushing before the status check brings failures of the buffered write to light while
        // the old target is still untouched.
        stream.flush();
        if (stream.getStatus().failed())
        {
            temp.deleteFile();
            return false;
        }
    }
    // The stream's scope has ended here, so the file is closed before it is renamed.
    std::error_code error;
    std::filesystem::rename (temp.getFullPathName().toStdString(), target.getFullPathName().toStdString(), error);
    if (error)
    {
        temp.deleteFile();
        return false;
    }
    return true;
}

const PreferenceInfo* preferenceInfo (int index) noexcept
{
    if (index < 0 || index >= kNumPreferences)
        return nullptr;
    return &kPreferences[index];
}

juce::File desktopFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
}

bool readPreference (const juce::String& folder, int index)
{
    note_file_work();
    const auto* info = preferenceInfo (index);
    if (info == nullptr)
        return false;

    // Plain concatenation: without the trailing separator on `folder`, the name would fuse with
    // the last folder's name.
    const juce::File file (folder + info->fileName);
    if (! file.existsAsFile())
        return info->defaultOn;

    const auto content = file.loadFileAsString();
    if (index == kExportFolderPreference)
        return ! content.equalsIgnoreCase (desktopFolder().getFullPathName());
    // The match is exact, so "on" or "ON" followed by a newline reads as off, even where the
    // default is on.
    return content == "ON";
}

// For the export folder `on` is ignored and `text` decides; for every other index it is the
// reverse. An invalid index writes nothing and returns false.
bool writePreference (const juce::String& folder, int index, bool on, const char* text)
{
    note_file_work();
    const auto* info = preferenceInfo (index);
    if (info == nullptr)
        return false;

    const juce::File file (folder + info->fileName);
    if (index == kExportFolderPreference)
    {
        juce::String chosen;
        if (text != nullptr)
        {
            const auto candidate = juce::String::fromUTF8 (text);
            // The absolute-path test comes first because juce::File expects a full path. A
            // rejected candidate leaves `chosen` empty, which selects the desktop below.
            if (juce::File::isAbsolutePath (candidate) && juce::File (candidate).isDirectory())
                chosen = candidate;
        }
        replaceFileAtomically (file, chosen.isNotEmpty() ? chosen : desktopFolder().getFullPathName());
        return readPreference (folder, index);
    }

    replaceFileAtomically (file, on ? "ON" : "OFF");
    // Reading back replaces the write's own result: if storing "ON" fails over a file holding
    // "OFF", this returns false.
    return readPreference (folder, index);
}

juce::String exportFolderFromPreference (const juce::String& folder)
{
    const juce::File file (folder + kPreferences[kExportFolderPreference].fileName);
    if (file.existsAsFile())
    {
        const auto stored = file.loadFileAsString();
        // The directory is checked again at each read, since it may have been removed after it was
        // stored.
        if (juce::File::isAbsolutePath (stored) && juce::File (stored).isDirectory())
            return stored;
    }
    return desktopFolder().getFullPathName();
}
}

juce::String _get_TOVEK_Preference_text (int id)
{
    if (id != sorbel::kExportFolderPreference)
        return {};
    juce::String folder;
    // Besides filling in the path with its trailing separator, this creates missing folders, so it
    // runs only once the id has matched.
    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (folder);
    return sorbel::exportFolderFromPreference (folder);
}
