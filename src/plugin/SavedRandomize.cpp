// The saved randomize list.
#include "plugin/SavedRandomize.h"
#include "platform/Preferences.h"

namespace sorbel
{
// Builds a dated entry and appends it to the list file, once the folder, the path and the
// resulting size have passed their checks.
void appendSavedRandomize (const juce::File& folder, const juce::String& line, juce::Time date)
{
    note_file_work();
    if (line.isEmpty() || ! folder.isDirectory())
        return;

    const auto file = folder.getChildFile ("SAVED_BEST_RANDOMIZE.txt");
    if (file.isDirectory())
        return;

    const auto size = file.existsAsFile() ? file.getSize() : juce::int64 { 0 };
    const auto entry = (size > 0 ? "," : "") + line + "(" + date.formatted ("%Y_%m_%d") + ")";
    const auto bytes = (juce::int64) entry.getNumBytesAsUTF8();
    // The leading comma counts too: at 5242870 bytes an entry of 10 bytes still fits, one of 11 is
    // dropped whole.
    if (size + bytes > kSavedRandomizeMaxBytes)
        return;

    if (! file.existsAsFile() && ! file.create().wasOk())
        return;

    // JUCE positions this stream at the end of an existing file, so earlier entries are kept.
    juce::FileOutputStream stream (file);
    if (stream.openedOk())
        stream.write (entry.toRawUTF8(), (size_t) bytes);
}
}
