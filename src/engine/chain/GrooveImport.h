// Groove import: the timing of a standard MIDI file's notes measured against a note grid, as the
// point lists from which the chain's time node gets its three groove shapes.
#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace sorbel::groove
{
// The four answers of a failed import, in the order the checks run.
inline constexpr const char* kCannotRead = "can't read MIDI File.";
inline constexpr const char* kTimeFormat = "MIDI File Time Format not Supported.";
inline constexpr const char* kTooShort = "MIDI File too short.";
inline constexpr const char* kTooFewEvents = "MIDI File doesn't contain enough events to import groove.";

// Files above this size are refused unread: a groove is a few kilobytes, and the reader would
// otherwise hold the whole file in memory.
inline constexpr juce::int64 kMaxFileBytes = 8 * 1024 * 1024;
// Points taken at most (the leading (0, 0) included); later notes are left out so that a dense
// file cannot give the time node shapes of unbounded size.
inline constexpr int kMaxPoints = 4096;

struct Points
{
    // (note position, grid position) and (doubled position, grid position), both normalised to the
    // import length and starting at (0, 0); the doubled positions never fall.
    std::vector<std::pair<float, float>> groove, doubled;
    int units = 0;          // file length in 2-second units, 1..4
    float length = 0.0f;    // import length in units (min (rate, units))
};

// Grid steps per unit for a note-grid mode: 4, 8, 12 for modes 1, 2, 3; 16 otherwise.
int grid_steps (int mode) noexcept;

// Reads `file` and measures its first track's note-ons against the grid of `mode`; rate: bars
// per cycle of the "Retime Rate" knob (4 when the knob is not kept). Empty on success (with
// `out` filled), else one of the four messages (with `out` left empty).
juce::String read_points (const juce::File& file, int mode, double rate, Points& out);
}
