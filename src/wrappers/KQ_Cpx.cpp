// Wrapper of the compressor/expander, with the demask stage and output gain.
#include "wrappers/KQ_Cpx.h"

#include "dsp/foundation/mix/StereoGains.h"
#include "dsp/processors/cpx/Zadoro.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

// Neighbouring centres lie a factor of about 1.4 apart, roughly half an octave, so the three bands
// on each side that demask_cut_db compares with reach about an octave and a half.
const std::array<float, KQ_Cpx::kBandCount> KQ_Cpx::kBandCentres {
    280.0f, 400.0f, 570.0f, 800.0f, 1150.0f, 1650.0f, 2350.0f, 3350.0f, 4800.0f, 6800.0f, 9700.0f, 13800.0f
};
// The outer bands react less: low mud and top air are cut more gently.
const std::array<float, KQ_Cpx::kBandCount> KQ_Cpx::kBandWeights {
    0.7f, 0.7f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.82f, 0.82f
};

namespace
{
constexpr float kCrossfadeStep = 0.001f;
constexpr int kTargetInterval = 32; // samples between two recomputations of the band targets
// The amount approaches 0 exponentially, so this floor (-80 dB) decides when a switched-off demask
// counts as finished.
constexpr float kAmountFloor = 0.0001f;

// Coefficient of a smoother that covers about 63 % of the remaining distance in `seconds`: 0.01 s
// at 44100 Hz gives 1 - exp (-1/441), about 0.00227 per sample.
float one_pole (float rate, float seconds) noexcept
{
    return 1.0f - std::exp (-1.0f / (rate * seconds));
}

bool nearly_equal (float a, float b) noexcept
{
    const float d = std::abs (a - b);
    return d <= std::numeric_limits<float>::min()
           || d <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
}

KQ_Cpx::KQ_Cpx (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::cpx::Zadoro>)
{
    fade_start = kCrossfadeStep;
    fade_step = kCrossfadeStep;
    // Zadoro mode runs the plain pattern: nothing shapes the processor's input.
    input_is_dry = true;
    direct_output = kq_writes_exact_output<ziv::pi::cpx::Zadoro>();
    in_place = kq_runs_in_place<ziv::pi::cpx::Zadoro>();
    // A gain ramp lasts 10 ms, 441 samples at 44100 Hz. It must be recomputed whenever the rate
    // changes.
    ramp_length = (int) std::floor (0.01 * sample_rate);
}

void KQ_Cpx::set_Samplerate (double sampleRate)
{
    KQ_Wrapper::set_Samplerate (sampleRate);
    const float r = (float) sample_rate;
    design_bank (r < 8000.0f ? 44100.0f : r);
    ramp_length = (int) std::floor (0.01 * sample_rate);
    gain_current = 1.0f;
    gain_target = 1.0f;
    gain_steps = 0;
    // No clamped "Gain" is negative, so -1 makes the next value from 0 to 1 count as new and be
    // converted again.
    cached_gain = -1.0f;
}

void KQ_Cpx::design_bank (float rate) noexcept
{
    demask_rate = rate;
    for (int b = 0; b < kBandCount; ++b)
    {
        // Band-pass, Q 1.25, unity gain at its centre.
        const float f = std::min (kBandCentres[(size_t) b], 0.45f * rate);
        // The limit of 0.45 times the rate keeps each centre below half the rate: at 22050 Hz the
        // 13800 Hz band moves down to 9922.5 Hz.
        const float w = 2.0f * std::numbers::pi_v<float> * f / rate;
        const float alpha = std::sin (w) / 2.5f;
        auto& band = bands[(size_t) b];
        band = Band {};
        band.b0 = alpha / (1.0f + alpha);
        band.b2 = -alpha / (1.0f + alpha);
        band.a1 = -2.0f * std::cos (w) / (1.0f + alpha);
        band.a2 = (1.0f - alpha) / (1.0f + alpha);
        band_frequency[(size_t) b] = f;
        envelope[(size_t) b] = 0.0f;
        target[(size_t) b] = 1.0f;
        smoothed[(size_t) b] = 1.0f;
    }
    // Attack and release drive the envelopes, fall and rise the band gains. Both pairs react
    // quickly to a band that grows and let go slowly, which keeps the gains from fluttering.
    attack = one_pole (rate, 0.008f);
    release = one_pole (rate, 0.12f);
    fall = one_pole (rate, 0.018f);
    rise = one_pole (rate, 0.18f);
    amount_coef = one_pole (rate, 0.01f);
    amount = 0.0f;
    counter = 0;
    designed = true;
}

void KQ_Cpx::clear_own_state() noexcept
{
    for (auto& band : bands)
        band.s1l = band.s2l = band.s1r = band.s2r = 0.0f;
    envelope.fill (0.0f);
    target.fill (1.0f);
    smoothed.fill (1.0f);
    // Starting from 0, an active demask fades in again over its 10 ms time constant.
    amount = 0.0f;
    counter = 0;
}

// Example: a middle band at -20 dB whose neighbours average -26 dB has an excess of 6 dB and gets
// -1.1 * (6 - 1) = -5.5 dB; with the weight 0.7 of an outer band it would be -3.85 dB. The window
// shrinks at the edges but still holds at least three neighbours, so count is never 0. `band` must
// be 0 to 11.
float KQ_Cpx::demask_cut_db (const float* levelsDb, int band) noexcept
{
    const int lo = std::max (0, band - 3);
    const int hi = std::min (kBandCount - 1, band + 3);
    float sum = 0.0f;
    int count = 0;
    for (int j = lo; j <= hi; ++j)
    {
        if (j == band)
            continue;
        sum += levelsDb[j];
        ++count;
    }
    const float level = levelsDb[band];
    const float excess = level - sum / (float) count;
    if (level > -75.0f && excess > 1.0f)
        return std::max (-9.0f, -1.1f * (excess - 1.0f) * kBandWeights[(size_t) band]);
    return 0.0f;
}

void KQ_Cpx::update_targets (bool demaskOn) noexcept
{
    if (! demaskOn)
    {
        // With demask off the gains head back to unity while the amount is still fading out.
        target.fill (1.0f);
        return;
    }
    // The envelopes hold power, hence 10 log10 here but a division by 20 for the cut, which is
    // applied to amplitude. The tiny offset puts silence at -200 dB instead of minus infinity,
    // well under the -75 dB limit.
    std::array<float, kBandCount> levels {};
    for (size_t b = 0; b < (size_t) kBandCount; ++b)
        levels[b] = 10.0f * std::log10 (envelope[b] + 1e-20f);
    for (int b = 0; b < kBandCount; ++b)
        target[(size_t) b] = std::pow (10.0f, demask_cut_db (levels.data(), b) / 20.0f);
}

void KQ_Cpx::run_demask (float* left, float* right, float demask, long n) noexcept
{
    const bool demaskOn = demask != 0.0f && ! std::isnan (demask);
    const float want = demaskOn ? 1.0f : 0.0f;
    // Once the fade-out is over an idle demask costs nothing; until then the bank must keep
    // running.
    if (! demaskOn && amount <= kAmountFloor)
        return;
    if (! designed)
        design_bank (44100.0f);

    std::array<float, kBandCount> yl {}, yr {};
    for (long i = 0; i < n; ++i)
    {
        const float xl = left[i];
        const float xr = right[i];
        for (size_t b = 0; b < (size_t) kBandCount; ++b)
        {
            auto& band = bands[b];
            const float ol = band.b0 * xl + band.s1l;
            band.s1l = -band.a1 * ol + band.s2l;
            band.s2l = band.b2 * xl - band.a2 * ol;
            const float orr = band.b0 * xr + band.s1r;
            band.s1r = -band.a1 * orr + band.s2r;
            band.s2r = band.b2 * xr - band.a2 * orr;
            yl[b] = ol;
            yr[b] = orr;
            // Both channels feed one envelope, so they get the same band gains and the stereo
            // balance holds.
            const float p = 0.5f * (ol * ol + orr * orr);
            envelope[b] += (p - envelope[b]) * (p > envelope[b] ? attack : release);
        }
        // The counter is a member and runs on across blocks, so short blocks do not change the
        // spacing of the updates.
        if (++counter >= kTargetInterval)
        {
            counter = 0;
            update_targets (demaskOn);
        }
        amount += amount_coef * (want - amount);
        float sumL = 0.0f, sumR = 0.0f;
        for (size_t b = 0; b < (size_t) kBandCount; ++b)
        {
            smoothed[b] += (target[b] - smoothed[b]) * (target[b] < smoothed[b] ? fall : rise);
            // Only the change is added to the input: with all gains at 1 the sum is 0 and the
            // signal passes unaltered. A tone at a band's centre with gain 0.5 receives -0.5 times
            // itself from that band.
            sumL += (smoothed[b] - 1.0f) * yl[b];
            sumR += (smoothed[b] - 1.0f) * yr[b];
        }
        left[i] = xl + amount * sumL;
        right[i] = xr + amount * sumR;
    }
    if (! demaskOn && amount <= kAmountFloor)
    {
        // Snapping to rest lets the next switch-on start from unity gains.
        amount = 0.0f;
        target.fill (1.0f);
        smoothed.fill (1.0f);
    }
}

void KQ_Cpx::run_output_gain (float* left, float* right, KQ_Stream gain, long n) noexcept
{
    // A missing stream keeps the last gain, and a NaN is ignored below.
    const float v = gain.data != nullptr ? gain.first() : cached_gain;
    if (v != cached_gain && ! std::isnan (v))
    {
        // 0.5 gives 0 dB, 0.75 gives +18 dB, a factor of about 7.94.
        const float db = 72.0f * std::clamp (v, 0.0f, 1.0f) - 36.0f;
        const float g = db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
        if (! nearly_equal (g, gain_target))
        {
            if (ramp_length <= 0)
            {
                gain_current = gain_target = g;
                gain_steps = 0;
            }
            else
            {
                gain_target = g;
                gain_steps = ramp_length;
                // The step starts from the gain reached so far, so a target that changes during a
                // ramp causes no jump.
                gain_step = (g - gain_current) / (float) gain_steps;
            }
        }
        cached_gain = v;
    }
    long i = 0;
    for (; i < n && gain_steps > 0; ++i)
    {
        float g = gain_target;
        // The ramp ends exactly on its target, so the next ramp starts from there.
        if (--gain_steps == 0)
            gain_current = gain_target;
        else
        {
            gain_current += gain_step;
            g = gain_current;
        }
        left[i] *= g;
        right[i] *= g;
    }
    // Past the ramp every sample takes the target: a loop without a branch.
    if (i < n)
        ziv::dsp::mix::StereoGains::scale (left + i, right + i, (int) (n - i), gain_target, gain_target);
}

void KQ_Cpx::filter_DemaskGain (float* left, float* right, KQ_Stream gain, float demask, KQ_Stream mix, bool enable, long n)
{
    // Cleared before the early returns, so a block left untouched is not reported as processed.
    processed = false;
    if (n < 1)
        return;
    n = std::min (n, block_length);
    if (! enter_enable (enable))
        return;
    if (is_constant_zero (mix))
        return;
    processed = true;
    // The dry copy must come before run_demask, which overwrites the buffers in place.
    if (reads_dry (mix, enable))
        copy_dry (left, right, n);
    run_demask (left, right, demask, n);
    run_output_gain (left, right, gain, n);
    apply_dry_wet (left, right, mix, n, false);
    apply_enable_fade (left, right, enable, n, fade_step);
}
