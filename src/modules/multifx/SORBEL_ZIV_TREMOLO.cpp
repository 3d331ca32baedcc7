// "TREMOLO": waveforms, compensation tables and the per-sample modulation.
#include "modules/multifx/SORBEL_ZIV_TREMOLO.h"

#include "modules/multifx/MultiFxCommon.h"

#include <algorithm>
#include <cmath>

namespace
{
// Modulates the level of two channels with a low-frequency waveform. For each sample,
// filter_TREMOLO turns the control into a rate, reads the waveform at the running phase, adds a
// bias in modulation_gain and multiplies by a compensation looked up for that bias. The selector
// sets the bias target and, with var, also the waveform. Phase and bias persist between calls,
// while the compensation tables are computed once and only read afterwards.
constexpr double kTwoPi = 2.0 * M_PI;

// Loudness compensation of one waveform (512 points of a cycle) at bias b: the inverse square
// root of its RMS gain where that is below 1, kept within 1..1.35.
float compensation (const std::array<float, 512>& w, float b) noexcept
{
    double sum = 0.0;
    for (float v : w)
    {
        const double g = SORBEL_ZIV_TREMOLO::modulation_gain (v, b);
        sum += g * g;
    }
    const double r = std::sqrt (sum / (double) w.size());
    // A sine at bias -1 keeps just its positive half, with an RMS of 0.5; the entry would be 1.41
    // and is held to 1.35. At bias 0 the RMS exceeds 1 and the entry is 1.
    const double entry = r < 1.0 ? std::sqrt (1.0 / std::max (1.0e-4, r)) : 1.0;
    return (float) std::clamp (entry, 1.0, 1.35);
}

float lookup (const SORBEL_ZIV_TREMOLO::Table& t, float bias) noexcept
{
    const float pos = std::clamp ((bias + 1.0f) * 0.5f, 0.0f, 1.0f) * 256.0f;
    const int i = (int) pos;
    // At bias 1 the position is 256, the last entry, and interpolating would read one past it.
    if (i > 255)
        return t[256];
    const float frac = pos - (float) i;
    return t[(size_t) i] + frac * (t[(size_t) i + 1] - t[(size_t) i]);
}
}

SORBEL_ZIV_TREMOLO::SORBEL_ZIV_TREMOLO (double rate) : sample_rate (rate)
{
    reset();
}

void SORBEL_ZIV_TREMOLO::set_Samplerate (double rate)
{
    sample_rate = rate;
    reset();
}

void SORBEL_ZIV_TREMOLO::reset() noexcept
{
    phase = 0.0;
    bias = 0.0f;
    bias_set = false;
}

// Comes out at roughly w + b + 1, cut off at 0: a w of -0.5 gives about 0.5 at bias 0 and silence
// at bias -1.
float SORBEL_ZIV_TREMOLO::modulation_gain (float w, float b) noexcept
{
    // (1 - d^2) / 1e-4 with d = 1 - min (1, v / 20000), written so that float rounding of d^2
    // cannot swamp the result: v - v^2 / 40000.
    const double v = std::max (0.0, (double) w + (double) b + 1.0);
    const double u = std::min (1.0, v * 0.5e-4);
    return (float) ((2.0 * u - u * u) / 1.0e-4);
}

// Three curves that meet at their joints: 0.5 Hz at 0, 4 Hz at 0.25, 10 Hz at 0.75 and 50 Hz at 1.
// Changing one segment alone would make the rate jump.
double SORBEL_ZIV_TREMOLO::lfo_rate (float x) noexcept
{
    const double v = std::clamp ((double) x, 0.0, 1.0);
    if (v <= 0.25)
        return 0.5 * std::exp2 (12.0 * v);
    if (v <= 0.75)
        return 4.0 + 12.0 * (v - 0.25);
    return 10.0 * std::pow (5.0, 4.0 * (v - 0.75));
}

float SORBEL_ZIV_TREMOLO::variantWaveform (int type, float phaseIn) noexcept
{
    // Brings the caller's phase, which runs from -0.5 to 0.5, into 0..1: -0.25 becomes 0.75.
    const double p = (double) phaseIn - std::floor ((double) phaseIn);
    const double s = std::sin (kTwoPi * p);
    double w = 0.0;
    switch (std::clamp (type, 0, kVariants - 1))
    {
        case 0: w = 1.0 - 4.0 * std::fabs (p - 0.5); break;
        case 1: w = p < 0.7 ? 2.0 * p / 0.7 - 1.0 : 1.0 - 2.0 * (p - 0.7) / 0.3; break;
        case 2: w = p < 0.3 ? 2.0 * p / 0.3 - 1.0 : 1.0 - 2.0 * (p - 0.3) / 0.7; break;
        // The divisor is tanh (3), which stretches the peaks to 1.
        case 3: w = std::tanh (3.0 * s) / 0.9950548; break;
        case 4: w = std::tanh ((0.125 - std::fabs (p - 0.5)) * 32.0); break;
        case 5: w = std::tanh ((0.375 - std::fabs (p - 0.5)) * 32.0); break;
        case 6: w = std::copysign (std::pow (std::fabs (s), 0.45), s); break;
        // The power is taken of the magnitude, since a negative base would give NaN, and the sign
        // is put back afterwards.
        case 7: w = std::copysign (std::pow (std::fabs (s), 1.8), s); break;
        case 8: w = 2.0 * std::max (0.0, s) - 1.0; break;
        case 9: w = 1.0 - 2.0 * std::max (0.0, -s); break;
        case 10: w = std::sin (2.0 * kTwoPi * p); break;
        default: w = std::clamp (0.72 * s + 0.28 * std::sin (3.0 * kTwoPi * p), -1.0, 1.0); break;
    }
    return (float) std::clamp (w, -1.0, 1.0);
}

const SORBEL_ZIV_TREMOLO::CompensationTables& SORBEL_ZIV_TREMOLO::compensation_tables()
{
    static const CompensationTables shared;
    return shared;
}

SORBEL_ZIV_TREMOLO::CompensationTables::CompensationTables()
{
    std::array<float, 512> wave {};
    std::array<float, 512> negated {};
    const auto fill = [] (Table& t, const std::array<float, 512>& w)
    {
        for (int j = 0; j < kTableSize; ++j)
            t[(size_t) j] = compensation (w, (float) j / 128.0f - 1.0f);
    };

    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = (float) std::sin (kTwoPi * (double) i / 512.0);
    fill (sine, wave);

    for (int type = 0; type < kVariants; ++type)
    {
        for (size_t i = 0; i < wave.size(); ++i)
        {
            wave[i] = variantWaveform (type, (float) i / 512.0f);
            negated[i] = -wave[i];
        }
        fill (variant[(size_t) type], wave);
        // Negation needs its own table because the gain is cut at 0: a waveform and its mirror
        // lose different parts.
        fill (inverted[(size_t) type], negated);
    }
}

void SORBEL_ZIV_TREMOLO::filter_TREMOLO (float* left, float* right, const float* freq, int64_t freqStride,
                                         int selector, bool var, bool stereo, bool inv, int64_t n) noexcept
{
    const int sel = std::clamp (selector, 0, kVariants - 1);
    const float e = (float) sel / 11.0f;
    // +1 at selector 0 (swings 1..3), -1 at selector 11 (the waveform's positive half).
    const float target = 2.0f * std::clamp (1.0f - e, 0.0f, 1.0f) - 1.0f;
    const float smooth = 1.0f - (float) std::exp (-1.0 / (sample_rate * 0.01)); // 10 ms
    // After a reset the bias starts at its target, so only later selector changes glide.
    if (! bias_set)
    {
        bias = target;
        bias_set = true;
    }
    // The sine table also serves inv, since a negated sine takes the same values half a cycle
    // later.
    const Table& table = ! var ? tables.sine : (inv ? tables.inverted : tables.variant)[(size_t) sel];

    for (int64_t i = 0; i < n; ++i)
    {
        bias += (target - bias) * smooth;
        const double rate = lfo_rate (sorbel::multifx::control_at (freq, freqStride, i));

        double right_phase = phase;
        if (stereo)
        {
            right_phase = phase + 0.5;
            if (right_phase >= 0.5)
                right_phase -= 1.0;
        }
        float wl = var ? variantWaveform (sel, (float) phase) : (float) std::sin (kTwoPi * phase);
        float wr = var ? variantWaveform (sel, (float) right_phase) : (float) std::sin (kTwoPi * right_phase);
        if (inv)
        {
            wl = -wl;
            wr = -wr;
        }
        const float c = lookup (table, bias);
        left[i] *= modulation_gain (wl, bias) * c;
        right[i] *= modulation_gain (wr, bias) * c;

        phase += rate / sample_rate;
        // Leaves the phase above -0.5 and at most 0.5: 0.6 becomes -0.4 and 0.5 stays. Keeping it
        // small preserves precision in the casts to float.
        if (phase >= 0.5)
            phase -= std::ceil (phase - 0.5); // nearest whole cycle, ties towards zero
    }
}
