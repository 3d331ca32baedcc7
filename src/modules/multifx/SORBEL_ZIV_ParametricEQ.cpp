// Stereo peaking biquad of the "BELL" kind.
#include "modules/multifx/SORBEL_ZIV_ParametricEQ.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

// Runs a peaking filter on each of two channels, with gain and quality shared and a frequency per
// side. The setters only store values, so a change reaches process_left and process_right once
// updateCoefficients has run, which a new sample rate also triggers.
SORBEL_ZIV_ParametricEQ::SORBEL_ZIV_ParametricEQ() noexcept
{
    updateCoefficients();
}

void SORBEL_ZIV_ParametricEQ::set_Samplerate (double rate) noexcept
{
    sample_rate = rate;
    clear_state();
    updateCoefficients();
}

void SORBEL_ZIV_ParametricEQ::clear_state() noexcept
{
    state_left = {};
    state_right = {};
}

void SORBEL_ZIV_ParametricEQ::updateCoefficients() noexcept
{
    // Comparing bits skips std::pow while the gain stands still, even for a NaN, which never
    // equals itself.
    if (std::bit_cast<uint32_t> (gain_db) != std::bit_cast<uint32_t> (amplitude_of))
    {
        amplitude_of = gain_db;
        amplitude = std::pow (10.0, (double) gain_db / 40.0);
    }
    design (freq_left, amplitude, coef_left);
    // Both sides at one frequency share the design.
    if (std::bit_cast<uint32_t> (freq_right) == std::bit_cast<uint32_t> (freq_left))
        coef_right = coef_left;
    else
        design (freq_right, amplitude, coef_right);
}

void SORBEL_ZIV_ParametricEQ::design (float freq, double gain, Coefs& out) const noexcept
{
    // Designed in double, stored as floats.
    const double rate = sample_rate;
    // The upper limit, 19845 Hz at 44100, keeps w below pi, so its sine and alpha stay positive.
    const double f = std::clamp ((double) freq, 10.0, 0.45 * rate);
    const double q = std::clamp ((double) quality, 0.05, 24.0);
    const double A = gain;
    const double w = 2.0 * M_PI * f / rate;
    const double alpha = std::sin (w) / (2.0 * q);
    const double d = 1.0 + alpha / A;
    out[0] = (float) ((1.0 + alpha * A) / d);
    out[1] = (float) (-2.0 * std::cos (w) / d);
    out[2] = (float) ((1.0 - alpha * A) / d);
    out[3] = out[1];
    out[4] = (float) ((1.0 - alpha / A) / d);
}
