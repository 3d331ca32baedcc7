// A stereo peaking biquad whose two channels share quality and gain but have their own centre
// frequency; four of them make the "BELL" kind of the multi-effect.
#pragma once

#include <array>

class SORBEL_ZIV_ParametricEQ
{
public:
    // Starts at 44100 Hz with 440 Hz on both channels, quality 0.707 and 0 dB.
    SORBEL_ZIV_ParametricEQ() noexcept;

    // rate in Hz; clears the state and designs fresh coefficients for the rate.
    void set_Samplerate (double rate) noexcept;
    double get_sample_rate() const noexcept { return sample_rate; }

    // Hz; held to 10 .. 0.45 x rate when the coefficients are designed.
    void set_frequencies (float left, float right) noexcept { freq_left = left; freq_right = right; }
    // Q of both channels, held to 0.05 .. 24 when designing.
    void set_quality (float q) noexcept { quality = q; }
    // dB of both channels.
    void set_gain (float dB) noexcept { gain_db = dB; }

    // Recomputes both channels' coefficients from the fields (a cookbook peaking filter).
    void updateCoefficients() noexcept;
    void clear_state() noexcept;

    // One sample through one channel (transposed direct form II).
    float process_left (float x) noexcept { return tick (coef_left, state_left, x); }
    float process_right (float x) noexcept { return tick (coef_right, state_right, x); }

private:
    using Coefs = std::array<float, 5>; // b0, b1, b2, a1, a2 (a0 = 1)
    using State = std::array<float, 2>; // s1, s2

    static float tick (const Coefs& c, State& s, float x) noexcept
    {
        const float y = c[0] * x + s[0];
        s[0] = c[1] * x - c[3] * y + s[1];
        s[1] = c[2] * x - c[4] * y;
        return y;
    }
    // amplitude: 10^(gain_db / 40), shared by both channels.
    void design (float freq, double gain, Coefs& out) const noexcept;

    double sample_rate = 44100.0;
    float freq_left = 440.0f;
    float freq_right = 440.0f;
    float quality = 0.707f;
    float gain_db = 0.0f;
    Coefs coef_left { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    Coefs coef_right { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    State state_left {};
    State state_right {};
    // The amplitude of the last gain designed with: a per-sample redesign mostly moves the
    // frequencies only.
    float amplitude_of = 0.0f;
    double amplitude = 1.0;
};
