// One stereo peaking-equaliser band of the sub-effect notch bank: a biquad with its own
// coefficient computation (the audio-EQ cookbook's peaking form in single precision) and one
// transposed direct form II state per channel.
#pragma once

class ParametricEQ
{
public:
    // Rate 44100 Hz, centre 1000 Hz, Q 1, gain 0 dB; coefficients computed, states zero.
    ParametricEQ() noexcept;

    // Rate in Hz: recomputes the coefficients and zeroes both states.
    void set_Samplerate (double rate) noexcept;

    void set_frequency (float hz) noexcept { frequency = hz; }
    void set_Q (float q) noexcept { quality = q; }
    void set_gain (float dB) noexcept { gain = dB; }

    // Recomputes the coefficients from rate, frequency, Q and gain (nothing for a rate of 0 or
    // less); the states are left alone. The coefficients are written without a lock: their only
    // writers are the owner's retune on the audio thread and the rate change, which runs at
    // construction and from prepareToPlay, never while a block is being processed.
    void updateCoefficients() noexcept;

    // n samples of each channel in place; outputs of magnitude 1e-8 or less are written as 0.
    void process (float* left, float* right, int n) noexcept;

    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };
    const Coefficients& coefficients() const noexcept { return coef; }
    double get_sample_rate() const noexcept { return sample_rate; }
    float get_frequency() const noexcept { return frequency; }
    float get_Q() const noexcept { return quality; }
    float get_gain() const noexcept { return gain; }

private:
    struct State
    {
        float z1 = 0.0f, z2 = 0.0f;
    };
    void run (State& s, float* x, int n) const noexcept;

    // Both channels use the same coefficients, so one set is kept.
    Coefficients coef;
    State state[2];
    double sample_rate = 44100.0;
    float frequency = 1000.0f;
    float quality = 1.0f;
    float gain = 0.0f;
};
