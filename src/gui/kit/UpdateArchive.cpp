// Installing an update archive through the checked ZIP reader.
#include "gui/kit/UpdateArchive.h"
#include "gui/kit/SafeZip.h"

namespace sorbel::gui::updates
{
// The archive is unpacked beside the target, moved in after a clean extraction, then its read-me
// is taken out as text. Missing input returns a result with ok still false.
Installed install (const juce::File& archive, const juce::File& updatesFolder)
{
    Installed result;
    if (! archive.existsAsFile() || ! updatesFolder.isDirectory())
        return result;

    const auto staging = zip::makeStagingFolder (updatesFolder.getParentDirectory(), "update");
    zip::Limits limits;
    limits.entry_bytes = 128 * 1024 * 1024;
    limits.total_bytes = 512 * 1024 * 1024;
    const auto extracted = zip::extract (archive, staging, [] (const juce::String& entry) { return entry; }, limits);
    // The && keeps moveInto from running after a fault, so a partly read archive stays in staging.
    result.ok = extracted.fault == zip::Fault::none && zip::moveInto (staging, extracted.written, updatesFolder);
    staging.deleteRecursively();
    if (! result.ok)
        return result;

    // For "Sorbel_UPDATE_7.zip" this looks for "Sorbel_UPDATE_7_ReadMe.txt".
    const auto readMe = updatesFolder.getChildFile (archive.getFileNameWithoutExtension() + "_ReadMe.txt");
    if (readMe.existsAsFile())
    {
        result.has_read_me = true;
        juce::FileInputStream in (readMe);
        juce::MemoryBlock text;
        if (in.openedOk())
            in.readIntoMemoryBlock (text, kReadMeBytes);
        result.read_me = text.toString();
        readMe.deleteFile();
    }
    return result;
}
}
