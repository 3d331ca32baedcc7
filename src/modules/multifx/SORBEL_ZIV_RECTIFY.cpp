// "RECTIFY": the twelve curves, DC blocker and loudness match.
#include "modules/multifx/SORBEL_ZIV_RECTIFY.h"

#include "modules/multifx/MultiFxCommon.h"

#include <algorithm>
#include <cmath>

namespace
{
// Distorts a stereo signal with a selectable curve and evens out the change in loudness. For each
// sample, filter_RECTIFY turns the amount into a drive per channel, runs shape, removes the offset
// with a one-pole high-pass and blends the result with the input by the same amount. Two power
// trackers, fed before and after this, steer one gain shared by both channels, which keeps their
// balance. Blocker, trackers and gain carry over between calls until reset.
float coefficient (double rate, double seconds) noexcept
{
    // Share of the remaining distance covered per sample: 4 ms at 44100 Hz is 176.4 samples,
    // giving about 0.00565.
    return (float) (1.0 - std::exp (-1.0 / (std::max (rate, 2000.0) * seconds)));
}

// Follows a tracked power up with one coefficient and down with another.
void track (float& power, float value, float up, float down) noexcept
{
    power += (value - power) * (value > power ? up : down);
}
}

SORBEL_ZIV_RECTIFY::SORBEL_ZIV_RECTIFY (double rate)
{
    set_Samplerate (rate);
}

void SORBEL_ZIV_RECTIFY::set_Samplerate (double rate) noexcept
{
    sample_rate = rate;
    power_attack = coefficient (rate, 0.004);
    power_release = coefficient (rate, 0.12);
    gain_fall = coefficient (rate, 0.003);
    gain_rise = coefficient (rate, 0.18);
    reset();
}

void SORBEL_ZIV_RECTIFY::reset() noexcept
{
    previous_shaped = {};
    blocked = {};
    input_power = 0.0f;
    output_power = 0.0f;
    loudness_gain = 1.0f;
}

float SORBEL_ZIV_RECTIFY::fold (float h) noexcept
{
    // fmod keeps the sign of h, so a negative remainder is moved up one period. The curves add 1
    // to their argument so that silence gives 0: fold (1) is 0, fold (2) is 1 and fold (2.5) is
    // back at 0.5.
    float w = std::fmod (h, 4.0f);
    if (w < 0.0f)
        w += 4.0f;
    const float v = w < 2.0f ? w - 1.0f : 3.0f - w;
    return std::clamp (v, -1.0f, 1.0f);
}

float SORBEL_ZIV_RECTIFY::shape (float in, int selector, float drive, bool var) noexcept
{
    const float u = in * drive;
    switch (std::clamp (selector, 0, 11))
    {
        case 0: // full-wave rectifier
            return std::fabs (u) / std::max (1.0f, 0.72f * drive);
        case 1: // positive half
            return (var ? 1.25f : 1.4142135f) * std::max (0.0f, u) / std::max (1.0f, 0.78f * drive);
        case 2: // negative half
            return (var ? 1.25f : 1.4142135f) * std::min (0.0f, u) / std::max (1.0f, 0.78f * drive);
        case 3: // asymmetric
        {
            const float a = var ? 0.72f : 0.58f, b = var ? 2.8f : 2.2f, c = var ? 0.12f : 0.22f;
            return std::clamp (std::tanh (a * std::max (0.0f, u)) - c * std::tanh (b * std::max (0.0f, -u)), -1.0f, 1.0f);
        }
        case 4: // sine fold
            return std::sin (u * (var ? 1.18f : 1.0f));
        case 5: // triangle fold
            return fold ((var ? 1.15f : 1.0f) * u + 1.0f);
        case 6: // asymmetric triangle fold
        {
            const float g = u >= 0.0f ? (var ? 1.35f : 1.18f) : (var ? 0.72f : 0.84f);
            return fold (g * u + 1.0f);
        }
        case 7: // double fold
        {
            const float l = fold ((var ? 1.45f : 1.25f) * u + 1.0f);
            const float m = fold ((in * 0.18f + l) * 1.65f + 1.0f);
            return 0.52f * std::clamp (m, -1.0f, 1.0f) + 0.64f * l;
        }
        case 8:
        {
            const float d = drive * (var ? 1.2f : 1.0f);
            // Dividing by tanh (d) brings an input of 1 out at 1 whatever the drive.
            return std::tanh (in * d) / std::max (0.001f, std::tanh (d));
        }
        case 9: // dead zone
        {
            const float z = var ? 0.2f : 0.13f;
            const float a = std::fabs (in);
            if (a <= z)
                return 0.0f;
            const float k = std::max (1.0f, drive * (var ? 0.78f : 0.62f));
            // The part above z is rescaled to start at 0, so the output does not jump at the edge
            // of the zone, and an input of 1 still gives 1.
            return std::copysign (std::tanh ((a - z) / (1.0f - z) * k) / std::max (0.001f, std::tanh (k)), in);
        }
        case 10: // asymmetric hard clip
        {
            const float v = u * (var ? 1.2f : 1.0f);
            return std::clamp (v, var ? -0.42f : -0.62f, var ? 0.88f : 1.0f);
        }
        default: // soft saturation
        {
            const float g = drive * (var ? 1.18f : 1.0f);
            const float a = in * g;
            const float s = a / (std::fabs (a) + 1.0f);
            const float norm = g / (g + 1.0f);
            return norm > 1.0e-4f ? s / norm : s;
        }
    }
}

void SORBEL_ZIV_RECTIFY::filter_RECTIFY (float* left, float* right, const float* freq, int64_t freqStride,
                                         int selector, bool var, bool stereo, bool inv, int64_t n) noexcept
{
    const float s = var ? 1.2f : 1.0f;
    const float spread = stereo ? 0.055f : 0.0f;
    const int sel = std::clamp (selector, 0, 11);
    const float depth = sel < 4 ? 5.0f : sel < 8 ? 8.0f : 10.0f;

    for (int64_t i = 0; i < n; ++i)
    {
        const float x = sorbel::multifx::control_at (freq, freqStride, i);
        // At a negligible amount the sample passes untouched and the blocker and trackers freeze,
        // but the gain keeps easing back to 1 for the next use.
        if (x <= 1.0e-6f)
        {
            loudness_gain += (1.0f - loudness_gain) * gain_rise;
            continue;
        }
        const float delta = std::max (1.0f, x * depth + 1.0f) * s;
        // At full amount, selector 0 without var has a drive of 6, which stereo splits into 5.67
        // on the left and 6.33 on the right.
        const float drive[2] = { std::max (1.0f, delta * (1.0f - spread)), std::max (1.0f, delta * (1.0f + spread)) };
        const float in[2] = { left[i], right[i] };
        float m[2];
        for (size_t c = 0; c < 2; ++c)
        {
            float y = shape (in[c], sel, drive[c], var);
            if (inv)
                y = -y;
            // A constant y adds nothing here, and the offset already held shrinks by 0.5 percent
            // per sample.
            blocked[c] = sorbel::multifx::flush_tiny (blocked[c] * 0.995f + (y - previous_shaped[c]));
            previous_shaped[c] = y;
            m[c] = in[c] + (blocked[c] - in[c]) * x;
        }
        track (input_power, 0.5f * (in[0] * in[0] + in[1] * in[1]), power_attack, power_release);
        track (output_power, 0.5f * (m[0] * m[0] + m[1] * m[1]), power_attack, power_release);
        // The small constants make the ratio 1 in silence instead of dividing by zero. Powers of
        // 0.25 in and 0.04 out would ask for 2.5, which is held to 1.5.
        const float target = std::clamp (std::sqrt ((input_power + 1.0e-8f) / (output_power + 1.0e-8f)), 0.3f, 1.5f);
        loudness_gain += (target - loudness_gain) * (loudness_gain > target ? gain_fall : gain_rise);
        left[i] = sorbel::multifx::soft_limit (m[0] * loudness_gain);
        right[i] = sorbel::multifx::soft_limit (m[1] * loudness_gain);
    }
}
