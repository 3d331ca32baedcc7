// Pitch helpers of the Dade and Raduro 2 modules: the MIDI note table, the 38 scale records behind
// their "Scale" parameter, the snap of a semitone offset to a scale, the note-to-frequency blend,
// the per-channel rate ratio of an "L/R" control and the trigger bit of a "Trigs" choice.
#pragma once

#include <array>

namespace sorbel::capture
{
inline constexpr int kScaleCount = 38; // 0 "OFF", 1..36 the shared list, 37 "Chromat"

// 13.75 * 2^((k - 9) / 12) Hz for k = 0..127 (A4 = 440 Hz at 69); built once, shared.
const std::array<double, 128>& note_frequencies() noexcept;

// Record s: entry d (0..11) = d when semitone d belongs to scale s, else -1; entry 12 = 12.
const std::array<std::array<double, 13>, kScaleCount>& scale_records() noexcept;

// Semitone offset p snapped to scale s: 0 unchanged, 37 to the nearest semitone, 1..36 to the
// nearest degree of the octave it lies in (the octave above counts; ties go to the lower degree).
double snap_to_scale (double p, int scale) noexcept;

// Frequency of a fractional note number, blended linearly between the two neighbouring notes of
// the table; notes outside 0..127 use the nearest end of the table.
double note_to_frequency (double note) noexcept;

// Rate ratio of a 0..1 spread control c: 1 at 0.5, up to 1.125 at 1, down to 1/1.125 at 0.
double channel_ratio (double c) noexcept;

// The trigger bit that choice 0..13 of a "Trigs" parameter listens to (0: none).
int trigger_bit (int choice) noexcept;

// First frame 0..n-1 whose trigger word carries `bit`, or -1 when the sub-block's summary word
// (index 66) does not carry it. A summary bit without a frame reads as frame 0.
int first_trigger_frame (const int* triggers, int bit, int n) noexcept;
}
