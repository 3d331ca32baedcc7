// "SUB", kind 2 of the multi-effect: the signal replaced by a chord of up to four pitch-shifted
// copies (octaves, fifths, fourths, thirds; below the input, above it with INV). "FREQ" sets the
// shifters' window (short at 1, long at 0), moved in fifths of the distance at most every 50 ms.
#pragma once

#include "wrappers/KQ_PitchShift1.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class SORBEL_ZIV_SUB
{
public:
    static constexpr int kVoices = 4;
    static constexpr int64_t kBlock = 64;

    struct Chord
    {
        std::array<float, kVoices> semitones;
        std::array<float, kVoices> levels;
    };

    // rate in Hz (already usable); the shifters are built with blocks of 64.
    explicit SORBEL_ZIV_SUB (double rate);
    ~SORBEL_ZIV_SUB();

    // Resets the shifters' processors at the new rate (may allocate: not for the audio thread).
    void set_Samplerate (double rate);
    // Shifters reset at the stored rate (their storage kept) and switched off, buffers zeroed,
    // window control back to 0.5 and not set. Allocates nothing.
    void reset();

    // The kind call: in place on n (1..64) samples; nothing happens without a "FREQ" stream.
    void filter_SUB (float* left, float* right, const float* freq, int64_t freqStride, int selector,
                     bool var, bool inv, int64_t n);
    // One block of at most 64 samples with the window control `control` (0..1).
    void filterBlock (float* left, float* right, int selector, bool var, bool inv, int64_t n, float control);

    static const Chord& chord (int selector, bool var) noexcept;

    float get_window_control() const noexcept { return window_control; }
    const KQ_PitchShift1& get_shifter (int k) const noexcept { return *shifters[(size_t) k]; }

private:
    void update_control (float v) noexcept;

    double sample_rate = 44100.0;
    std::array<std::unique_ptr<KQ_PitchShift1>, kVoices> shifters;
    std::vector<float> input_left, input_right, work_left, work_right, sum_left, sum_right;
    float window_control = 0.5f;
    int64_t countdown = 0;
    bool control_set = false;
};
