// Writing recorded takes as audio files, and opening the folder they went to. Runs on the
// recorder's worker thread.
#pragma once

#include "modules/capture/VUR2Slot.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace sorbel::capture
{
struct VUR2_ExportFormat
{
    double sample_rate = 44100.0;
    bool aiff = false;   // else WAV
    bool bits24 = false; // else 16 bits
    bool stereo = true;  // else the left channel alone
};

// Writes every selected take of the table into a new folder "ZOD <date>" inside `base` (created
// when missing; a folder or file that already exists is never written to: a fresh name is taken).
// Returns the folder, or a null File when it could not be created.
juce::File export_takes (const float* store, const VUR2_Table& table, const VUR2_ExportFormat& format,
                         const juce::File& base, juce::Time now);

// The file name of a take: "ZOD Slot <n>.wav" without a detected note, else
// " Slot <n> - <note><octave> - <year> <month 0..11> <day> - <h> <m> <s>.wav".
juce::String take_file_name (const VUR2_Slot& s, int slot, bool aiff, juce::Time now);

// The frames of a take worth writing: trailing silence and leading near-silence (|x| < 1e-5)
// trimmed. False when fewer than 12 frames remain.
bool exportable_range (const float* store, const VUR2_Slot& s, bool stereo, int64_t& from, int64_t& to) noexcept;

// Opens a folder in the system's file browser. Replaceable (tests record the calls); the default
// asks the system to open the folder when it exists.
using FolderOpener = std::function<void (const juce::File&)>;
void set_folder_opener (FolderOpener opener);
void open_folder (const juce::File& folder);
}
