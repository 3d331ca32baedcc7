// An update archive ("Sorbel_UPDATE_<n>.zip") unpacked into the product's "Updates" folder. The
// archive's entries keep their folders, but only inside "Updates"; nothing lands there unless the
// whole archive was read and checked.
#pragma once

#include <juce_core/juce_core.h>

namespace sorbel::gui::updates
{
// Only this much of a read-me is read and shown.
constexpr int kReadMeBytes = 64 * 1024;

struct Installed
{
    bool ok = false;
    bool has_read_me = false; // the update brought a read-me (its text may be empty)
    juce::String read_me;     // the read-me's text
};

// Unpacks `archive` into `updatesFolder` (replacing files of the same path). The read-me named
// after the archive ("<name>_ReadMe.txt", in the folder's top) is read and then deleted.
Installed install (const juce::File& archive, const juce::File& updatesFolder);
}
