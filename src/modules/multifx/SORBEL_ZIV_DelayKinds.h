// The multi-effect's kinds built from short delays and all-pass filters tuned by "FREQ":
// "A-FLANGE" (two-tap flanger), "N-PHASE" (six-stage phaser), "I-COMB" (three-tap comb) and
// "PHASE CELL" (four resonant all-pass cells). Each runs in place on at most 64 samples; the
// selector sets depth and feedback through the state curve.
#pragma once

#include "modules/multifx/SORBEL_ZIV_DELAY.h"

#include <array>
#include <cstddef>
#include <cstdint>

class SORBEL_ZIV_A_FLANGE
{
public:
    explicit SORBEL_ZIV_A_FLANGE (double rate) { set_Samplerate (rate); }
    // Resizes (and zeroes) the line for 0.1 s at the new rate.
    void set_Samplerate (double rate);
    void reset() noexcept { line.clear(); }

    void filter_A_FLANGE (float* left, float* right, const float* freq, int64_t freqStride, int selector,
                          bool var, bool stereo, bool inv, int64_t n) noexcept;

    const SORBEL_ZIV_DELAY& get_line() const noexcept { return line; }

private:
    double sample_rate = 44100.0;
    SORBEL_ZIV_DELAY line;
};

class SORBEL_ZIV_N_PHASE
{
public:
    explicit SORBEL_ZIV_N_PHASE (double rate) : sample_rate (rate) {}
    void set_Samplerate (double rate) noexcept { sample_rate = rate; reset(); }
    void reset() noexcept;

    void filter_N_PHASE (float* left, float* right, const float* freq, int64_t freqStride, int selector,
                         bool var, bool stereo, bool inv, int64_t n) noexcept;

private:
    static constexpr int kStages = 6;
    double sample_rate = 44100.0;
    std::array<std::array<float, kStages>, 2> stages {}; // [channel][stage]
    std::array<float, 2> last_out {};                    // feedback source per channel
    std::array<std::array<float, kStages>, 2> coef {};   // all-pass coefficient cache
    std::array<double, 2> coef_centre { -1.0, -1.0 };    // centre the cache was made for
    std::array<double, kStages> coef_mult {};            // ... and its stage multipliers
};

class SORBEL_ZIV_I_COMB
{
public:
    explicit SORBEL_ZIV_I_COMB (double rate) { set_Samplerate (rate); }
    // Resizes (and zeroes) the line for 0.15 s at the new rate.
    void set_Samplerate (double rate);
    void reset() noexcept { line.clear(); }

    void filter_I_COMB (float* left, float* right, const float* freq, int64_t freqStride, int selector,
                        bool var, bool stereo, bool inv, int64_t n) noexcept;

    const SORBEL_ZIV_DELAY& get_line() const noexcept { return line; }

private:
    double sample_rate = 44100.0;
    SORBEL_ZIV_DELAY line;
};

class SORBEL_ZIV_PHASE_CELL
{
public:
    static constexpr int kCells = 4;

    explicit SORBEL_ZIV_PHASE_CELL (double rate) : sample_rate (rate) {}
    void set_Samplerate (double rate) noexcept { sample_rate = rate; reset(); }
    void reset() noexcept;

    void filter_PHASE_CELL (float* left, float* right, const float* freq, int64_t freqStride, int selector,
                            bool var, bool stereo, bool inv, int64_t n) noexcept;

    // Hz of cell k (0..3) for a channel frequency: the ratio of the cell times the channel
    // frequency, at most 0.44 x rate, and 15 Hz where that product is lower.
    static double cell_frequency (double rate, double channelFreq, int cell, bool var) noexcept;

private:
    struct Cell
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };
    double sample_rate = 44100.0;
    std::array<std::array<Cell, kCells>, 2> cells {};     // [channel][cell]
    std::array<std::array<float, kCells>, 2> kappa {};    // cos (2 pi F / rate) cache
    std::array<double, 2> kappa_freq { -1.0, -1.0 };      // channel frequency of the cache
    std::array<bool, 2> kappa_var { false, false };
};
