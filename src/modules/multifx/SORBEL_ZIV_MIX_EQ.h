// "MIX EQ", kind 8 of the multi-effect: a chain of four biquads that morphs from flat to one of
// 48 curves (12 selectors x VAR x INV) as "FREQ" goes from 0 to 1. Every design is precomputed
// at 257 morph positions, so processing only interpolates coefficients.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class SORBEL_ZIV_MIX_EQ
{
public:
    static constexpr int kVariants = 4;   // 2 x INV + VAR
    static constexpr int kSelectors = 12;
    static constexpr int kPositions = 257;
    static constexpr int kBands = 4;
    static constexpr int kCoefs = 5;      // b0, b1, b2, a1, a2 (a0 = 1)
    static constexpr size_t kTableSize = (size_t) kVariants * kSelectors * kPositions * kBands * kCoefs;

    enum class BandKind { none, high_pass, low_pass, peak, low_shelf, high_shelf };
    struct Band
    {
        BandKind kind = BandKind::none;
        float freq = 0.0f;   // Hz
        float q = 0.707f;
        float gain = 0.0f;   // dB (0 for pass filters)
    };
    using Recipe = std::array<Band, kBands>;

    // rate in Hz (the multi-effect's, already usable); builds the table.
    explicit SORBEL_ZIV_MIX_EQ (double rate);

    // Rebuilds the table for a new rate and clears the states.
    void set_Samplerate (double rate);
    double get_sample_rate() const noexcept { return sample_rate; }

    // Fills the coefficient table for the stored rate.
    void buildCoefficientTable();
    void clear_state() noexcept;

    // In place on n (1..64) samples; freq is the "FREQ" stream (null: absent), var selects the
    // second recipe set and inv the mirrored one. Absent or zero "FREQ" passes the input untouched.
    void filter_MIX_EQ (float* left, float* right, const float* freq, int64_t freqStride, int selector,
                        bool var, bool inv, int64_t n) noexcept;

    // The recipe of a selector as played: the base recipe of VAR, mirrored when inv is set.
    static Recipe recipe (int selector, bool var, bool inv) noexcept;
    // Coefficients of one band at table position 0..256 (b0, b1, b2, a1, a2).
    const float* coefficients (int variant, int selector, int position, int band) const noexcept;

private:
    static size_t index_of (int variant, int selector, int position, int band) noexcept;
    static void design_band (const Band& band, double rate, int position, float* out) noexcept;

    double sample_rate = 44100.0;
    std::vector<float> table;
    std::array<float, kBands> left_s1 {}, left_s2 {}, right_s1 {}, right_s2 {};
};
