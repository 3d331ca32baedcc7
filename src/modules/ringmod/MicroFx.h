// The formant micro-filter of one oscillator: two resonators that follow vowel formants, blended
// into the oscillator by a per-sample amount. Its state record holds the rate, the smoothing
// lengths, the resonators and an 8251-sample history of the filter input.
#pragma once

#include <cstdint>

struct SORBEL_MicroFX_MONO
{
    static constexpr int kHistory = 8251;
    static constexpr int kFirstType = 21; // formant types 21..26
    static constexpr int kLastType = 26;

    double rate = 44100.0;
    int length = 441;              // smoothing length of the position, samples (0.01 s)
    float step = 1.0f / 221.0f;    // 1 / (0.005 s in samples): the gain smoothing step
    int index[2] = { -1, -1 };     // formant set of each resonator; -1 = none yet
    float gain[2] = { 0.5f, 0.5f };
    float position = 0.5f;         // smoothed formant position 0..1
    float res[2][2] = {};          // resonator states (two per resonator)
    int write = 0;
    float history[kHistory] = {};

    // r in Hz (44100 for a rate below 2000 or not finite); clears the state.
    void set_rate (double r) noexcept;
    void clear() noexcept;
    // Forgets the formant choice (indices -1, gains 0.5) but keeps the history and resonators.
    void restart() noexcept
    {
        index[0] = index[1] = -1;
        gain[0] = gain[1] = 0.5f;
    }

    // In place on n (<= 64) samples. type: 21..26 picks the vowel pair the position moves
    // between (others leave the buffer as it is); frequency: oscillator frequency in Hz, which
    // keeps the resonators below Nyquist; amount: per-sample wet amounts 0..1 (null: 1);
    // positions: per-sample formant positions 0..1 (null: the stored position).
    void filter (float* buffer, int n, int type, float frequency, const float* amount,
                 const float* positions) noexcept;
};
