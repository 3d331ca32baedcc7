// Wrapper of the compressor/expander (effect type 61) with a second mode of its own. Zadoro mode
// runs the processor; demask mode leaves it still and instead pulls down any of 12 bands that
// stands out above its neighbours, then applies an output gain of -36..+36 dB. Both modes share
// the dry/wet law and an enable crossfade of 0.001 per sample.
#pragma once

#include "wrappers/KQ_Wrapper.h"

#include <array>

class KQ_Cpx final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 7;
    static constexpr int kBandCount = 12;
    static const std::array<float, kBandCount> kBandCentres; // Hz
    static const std::array<float, kBandCount> kBandWeights;

    // sampleRate in Hz; the block length is 64 whatever maxBlock says. The demask bank is
    // designed by the first set_Samplerate (or, failing that, for 44100 Hz when first needed).
    KQ_Cpx (double sampleRate, long maxBlock);

    // Also redesigns the demask bank (for 44100 Hz below 8000 Hz), clears its state and puts the
    // output gain back to 0 dB, to be ramped again to the current "Gain".
    void set_Samplerate (double sampleRate) override;

    // Zadoro mode: params holds kParamCount streams in processor order; mix: "Dry/Wet"; n: 1..64.
    void filter_Zadoro (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter_block (left, right, params, mix, enable, n);
    }

    // Demask mode: gain: the "Gain" stream (72 v - 36 dB, first value); demask: the "Demask"
    // first value (on unless 0); mix: "Dry/Wet"; n: 1..64 samples in place.
    void filter_DemaskGain (float* left, float* right, KQ_Stream gain, float demask, KQ_Stream mix, bool enable, long n);

    // The cut of band `band` in dB (0 or down to -9) from the 12 band levels in dB: bands more
    // than 1 dB above the mean of their neighbours within three bands are pulled down, bands at
    // -75 dB or below never.
    static float demask_cut_db (const float* levelsDb, int band) noexcept;

    // For inspection: the designed centre of a band (Hz, at most 0.45 times the demask rate), its
    // smoothed gain, the demask amount and the output gain ramp.
    float get_band_frequency (int band) const noexcept { return band_frequency[(size_t) band]; }
    float get_band_gain (int band) const noexcept { return smoothed[(size_t) band]; }
    float get_demask_amount() const noexcept { return amount; }
    float get_output_gain() const noexcept { return gain_current; }
    float get_output_gain_target() const noexcept { return gain_target; }
    int get_ramp_length() const noexcept { return ramp_length; }

private:
    // The demask bank's filter states, envelopes and band gains back to rest; its design and the
    // output gain ramp stay.
    void clear_own_state() noexcept override;
    void design_bank (float rate) noexcept;
    void run_demask (float* left, float* right, float demask, long n) noexcept;
    void update_targets (bool demaskOn) noexcept;
    void run_output_gain (float* left, float* right, KQ_Stream gain, long n) noexcept;

    struct Band
    {
        float b0 = 0, b2 = 0, a1 = 0, a2 = 0; // band-pass, b1 = 0
        float s1l = 0, s2l = 0, s1r = 0, s2r = 0;
    };
    std::array<Band, kBandCount> bands {};
    std::array<float, kBandCount> band_frequency {};
    std::array<float, kBandCount> envelope {};
    std::array<float, kBandCount> target {};
    std::array<float, kBandCount> smoothed {};
    float attack = 0, release = 0, fall = 0, rise = 0, amount_coef = 0;
    float amount = 0.0f;
    float demask_rate = 44100.0f;
    int counter = 0;
    bool designed = false;

    float gain_current = 1.0f, gain_target = 1.0f, gain_step = 0.0f;
    int gain_steps = 0;
    int ramp_length = 0;
    float cached_gain = -1.0f;
};
