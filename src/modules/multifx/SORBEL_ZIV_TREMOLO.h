// "TREMOLO", kind 12 of the multi-effect: an amplitude LFO of 0.5 to 50 Hz whose depth and bias
// the selector sets, with the loss of loudness made up from precomputed tables (257 bias values
// for the sine and for the twelve variant waveforms, plain and inverted), shared by all instances.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class SORBEL_ZIV_TREMOLO
{
public:
    static constexpr int kTableSize = 257;
    static constexpr int kVariants = 12;
    using Table = std::array<float, kTableSize>;

    explicit SORBEL_ZIV_TREMOLO (double rate);
    // Resets (the tables do not depend on the rate).
    void set_Samplerate (double rate);
    // Phase 0, bias 0 and not yet set.
    void reset() noexcept;

    void filter_TREMOLO (float* left, float* right, const float* freq, int64_t freqStride, int selector,
                         bool var, bool stereo, bool inv, int64_t n) noexcept;

    // Variant waveform `type` (0..11, clamped) at `phase` cycles, in -1..1.
    static float variantWaveform (int type, float phase) noexcept;
    // Gain of a waveform value w at bias b: max(0, w + b + 1), bent very slightly below linear.
    static float modulation_gain (float w, float bias) noexcept;
    // LFO rate in Hz for a "FREQ" value 0..1: 0.5..4 Hz, 4..10 Hz, 10..50 Hz over three spans.
    static double lfo_rate (float x) noexcept;

    // The loudness compensation tables: the same for every instance, built once per process.
    struct CompensationTables
    {
        CompensationTables();
        Table sine {};
        std::array<Table, kVariants> variant {};
        std::array<Table, kVariants> inverted {};
    };
    static const CompensationTables& compensation_tables();

    const Table& get_sine_table() const noexcept { return tables.sine; }
    const Table& get_variant_table (int type, bool inverted) const noexcept
    {
        return (inverted ? tables.inverted : tables.variant)[(size_t) type];
    }
    double get_phase() const noexcept { return phase; }
    float get_bias() const noexcept { return bias; }

private:
    double sample_rate = 44100.0;
    double phase = 0.0;
    float bias = 0.0f;
    bool bias_set = false;
    const CompensationTables& tables = compensation_tables();
};
