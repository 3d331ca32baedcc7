// Pitch tables of the oscillator engine: note frequencies, the ratio-to-pitch logarithm table, the
// scale-lock rows of the "Scale" choice and the microtunings of the "MICROTU" choice. Built once
// per process and shared read-only by every module.
#pragma once

#include <array>

namespace sorbel::ringmod
{
inline constexpr int kLogTableSize = 4080;
inline constexpr int kScaleRows = 38;     // "Scale" choices 0..37
inline constexpr int kTuningCount = 55;   // "MICROTU" choices 0..54

struct ToneTables
{
    // f(n) = 13.75 * 2^((n - 9) / 12) Hz; n = 69 gives 440 Hz.
    std::array<double, 128> note_frequency {};
    // Entry 0 is -36000; entry k >= 1 is ratio v = 0.025 k in 1/65536 octave (65536 at v = 2),
    // rounded to the nearest whole number.
    std::array<double, kLogTableSize> log_ratio {};
    // Row r, index d (0..11): d when pitch class d belongs to scale r, else -1; index 12 is 12 for
    // rows 1..36. Rows 0 ("OFF") and 37 ("Chromat") are all -1: no lock. One more row of -1
    // follows with its flag set, so a row index one past the choices still reads as no lock.
    std::array<std::array<double, 13>, kScaleRows + 1> scale {};
    bool extra_row_flag = true;
    // Offset in cents from equal temperament of each pitch class (0 = C) for every tuning.
    std::array<std::array<float, 12>, kTuningCount> tuning_cents {};
    // The same offsets in semitones (each cents value over 100.0, as a double), for the voices'
    // pitch, which asks for one each block.
    std::array<std::array<double, 12>, kTuningCount> tuning_semitones {};

    // True when choice `row` locks pitches to a scale.
    bool scale_locks (int row) const noexcept;
    // The pitch (semitones, any octave) of the scale of `row` nearest to `semitones`; the input
    // itself when the row does not lock.
    double snap_to_scale (int row, double semitones) const noexcept;
};

// The tables, built on first use (thread-safe static initialisation) and never changed.
const ToneTables& tone_tables();
}
