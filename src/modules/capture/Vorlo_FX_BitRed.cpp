// Bit/Samplerate module: formula shapers, bit and rate reduction, DC stage, level, mix and fade.
#include "modules/capture/Vorlo_FX_BitRed.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>

namespace
{
inline float clamp1 (float x) noexcept { return std::clamp (x, -1.0f, 1.0f); }

// One sample of formula 1..16, single precision with the constants the sound was tuned with.
float formula_value (float x, int formula) noexcept
{
    switch (formula)
    {
        case 1: return clamp1 (2.0f * x * std::sin (2.0f * 3.141592f * x));
        case 2: { const float s = std::sin (3.1415892f * x); return clamp1 (2.0f * s * s * s); }
        case 3: return clamp1 (0.8f * std::sin (std::exp (10.0f * x)));
        case 4: return clamp1 (std::cos (std::pow (x + 1.095f, 5.0f)));
        case 5: return clamp1 (std::sin (2.0f * x * std::cos (x * x * x)));
        case 6: return clamp1 (std::cos (std::sin (40.0f * x)));
        case 7: return clamp1 (0.6f * std::atan2 (x, 0.02f));
        // The added 0.01 keeps the logarithm finite at x = 0, where log (100) / 3 is about 1.54
        // and clips to 1.
        case 8: { const float t = 10.0f * x; return clamp1 (std::log (1.0f / (t * t + 0.01f)) / 3.0f); }
        case 9: return clamp1 (2.0f * std::sin (x * std::sin (100.0f * x) + 2.0f * x * x));
        case 10: return std::min (1.0f, std::sqrt (std::abs (std::sin (2.0f * 3.1415927f * x))));
        case 11: return clamp1 (std::cos (std::sin (100.0f * x)));
        // Splitting by sign keeps the square root's argument from going negative; 0.25 gives sin
        // (0.5), about 0.48, and -0.25 gives the mirrored value.
        case 12: return x > 0.0f ? clamp1 (std::sin (std::sqrt (x))) : clamp1 (-std::sin (std::sqrt (-x)));
        // Small values change sign: 0.05 becomes -0.05, and silence comes out as -0.1 rather than
        // 0.
        case 13: return x >= 0.0f ? clamp1 (x - 0.1f) : clamp1 (x + 0.1f);
        case 14:
        {
            float d = x;
            for (int k = 0; k < 5; ++k)
                d = d > 0.0f ? std::sin (std::sqrt (8.0f * d)) : -std::sin (std::sqrt (-2.0002f * d));
            return 0.25f * clamp1 (d);
        }
        case 15:
        {
            const float m = x >= 0.0f ? x - 0.1f : x + 0.1f;
            const float m2 = m * m;
            return clamp1 (2.0f * m2 * m + m * std::sin (200.0f * m2) + 0.1f * std::sin (100.0f * m2 * m2));
        }
        // This equals 2 x^2 - 1, so silence maps to a constant -1 and both full-scale ends map to
        // 1.
        case 16: return clamp1 (2.0f * (x * x - 0.5f));
        default: return x;
    }
}
}

Vorlo_FX_BitRed::Vorlo_FX_BitRed (double sampleRate)
{
    // The 2000 Hz floor applies only here; the setter takes any finite positive rate.
    set_Samplerate (std::isfinite (sampleRate) && sampleRate >= 2000.0 ? sampleRate : 44100.0);
}

void Vorlo_FX_BitRed::set_Samplerate (double sampleRate) noexcept
{
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0))
        sampleRate = 44100.0;
    sample_rate = sampleRate;
    // The offset moves 4 units per second, so the full way from -1 to 1 takes half a second at any
    // rate.
    dc_step = (float) (4.0 * (1.0 / sampleRate));
}

void Vorlo_FX_BitRed::clear_after_fault() noexcept
{
    for (float* block : { dry_left, dry_right, input_left, input_right })
        std::fill (block, block + kMaxBlock, 0.0f);
    hold_counter = 0;
    held_sample = 0.0f;
    dc_offset = 0.5f;
}

void Vorlo_FX_BitRed::Process_Math (float* buffer, int formula, int n) noexcept
{
    if (formula < 1 || formula > 16)
        return;
    for (int i = 0; i < n; ++i)
        buffer[i] = formula_value (buffer[i], formula);
}

// Both channels share one offset, which ramps per frame and carries over to the next sub-block. n
// must be at least 1, because the last frame is read; filter returns earlier otherwise.
void Vorlo_FX_BitRed::dc_stage (float* left, float* right, float target, bool autoDc, int n) noexcept
{
    float d = dc_offset;
    if (autoDc)
    {
        for (int i = 0; i < n; ++i)
        {
            // Clipping happens around the shifted signal, then the shift is taken out again. With
            // d = 0.5, an input of 0.8 becomes 1.3, clips to 1 and ends at 0.5, while -0.8 comes
            // back unchanged.
            left[i] = clamp1 (clamp1 (left[i] + d) - d);
            right[i] = clamp1 (clamp1 (right[i] + d) - d);
            if (target > d)
                d = clamp1 (d + dc_step);
            else if (target < d)
                d = clamp1 (d - dc_step);
        }
    }
    else
    {
        // Silent edges mean no signal to offset: draw the offset back to the centre.
        if (left[0] == 0.0f && left[n - 1] == 0.0f && right[0] == 0.0f && right[n - 1] == 0.0f)
            target = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            left[i] = clamp1 (left[i] + d);
            right[i] = clamp1 (right[i] + d);
            // The minimum and maximum make the ramp stop exactly on the target instead of stepping
            // over it.
            if (target > d)
                d = std::min (target, d + dc_step);
            else if (target < d)
                d = std::max (target, d - dc_step);
            d = clamp1 (d);
        }
    }
    dc_offset = d;
}

void Vorlo_FX_BitRed::reduce_bits (float* x, float bit, int n) const noexcept
{
    // Levels lie 1 / h apart and are shifted by half a step, c. For bit = 0.125, h is about 2.14
    // and c about 0.233, so v = 0.5 gives floor (1.305) = 1 and comes out as 0.467 - 0.233 =
    // 0.233. Negative input mirrors this, and zero passes through so that silence stays silent.
    const float h = std::exp2 (16.0f * bit + 0.1f) / 2.0f;
    const float c = 0.5f / h;
    for (int i = 0; i < n; ++i)
    {
        const float v = x[i];
        if (v > 0.0f)
            x[i] = std::floor (v * h + c) / h - c;
        else if (v < 0.0f)
            x[i] = -(std::floor (c - v * h) / h - c);
    }
}

void Vorlo_FX_BitRed::sample_and_hold (float* x, float sample, int n) noexcept
{
    // Held rate 70 + 16314 s^3 Hz; a new sample is taken every R + 2 samples.
    const float denominator = sample * sample * sample * 16314.0f + 70.0f;
    // At 44100 Hz, sample = 0 gives R = 630 and sample = 0.5 gives R = 20, so a new value is taken
    // every 632 or 22 frames. The 70 in the denominator also rules out a division by zero.
    const auto R = (int64_t) (sample_rate / (double) denominator);
    for (int i = 0; i < n; ++i)
    {
        // If R has shrunk since the last call, the counter may already be above it, and the next
        // frame is taken at once.
        if (hold_counter <= R)
        {
            ++hold_counter;
            x[i] = held_sample;
        }
        else
        {
            held_sample = x[i];
            hold_counter = 0;
        }
    }
}

void Vorlo_FX_BitRed::filter (float* left, float* right, const Controls& c, int n) noexcept
{
    if (n < 1)
        return;
    // The work buffers hold kMaxBlock frames; frames past that stay unprocessed.
    n = std::min (n, kMaxBlock);
    if (! fade.begin (c.on))
        return;

    const bool fading = fade.fading (c.on);
    if (fading)
    {
        // This copy must come before the DC stage, which overwrites the buffers in place.
        std::memcpy (input_left, left, sizeof (float) * (size_t) n);
        std::memcpy (input_right, right, sizeof (float) * (size_t) n);
    }

    // The DC stage runs inside the on/off crossfade, so switching the module off fades to the
    // untouched input and lets the module idle, whether or not the DC stage is on.
    bool lofi = true;
    if (c.on_dc)
    {
        dc_stage (left, right, 2.0f * c.dc_offset - 1.0f, c.auto_dc, n);
        // The three switches act only as a group: any one of them runs all the lo-fi stages, each
        // still subject to its own value. With none set, level and dry/wet are skipped as well.
        lofi = c.on_bit || c.on_sr || c.on_math;
    }

    if (lofi)
    {
        // The dry signal is taken after the DC stage, so dry/wet never mixes the offset or its
        // clipping away.
        std::memcpy (dry_left, left, sizeof (float) * (size_t) n);
        std::memcpy (dry_right, right, sizeof (float) * (size_t) n);

        for (float* x : { left, right })
        {
            Process_Math (x, c.formula, n);
            if (c.bit < 1.0f)
                reduce_bits (x, c.bit, n);
            if (c.sample < 1.0f)
                sample_and_hold (x, c.sample, n); // the right channel carries the left's state on
            if (c.level.per_sample())
                for (int i = 0; i < n; ++i)
                    x[i] *= c.level.at (i, 1.0f);
            else
            {
                const float g = c.level.first (1.0f);
                for (int i = 0; i < n; ++i)
                    x[i] *= g;
            }
        }

        // A per-sample stream is mixed even if it starts at 1, since later values may differ.
        if (c.dry_wet.stride == 1 || c.dry_wet.data[0] != 1.0f)
            sorbel::capture::mix_dry_wet (left, right, dry_left, dry_right, c.dry_wet, n);
    }

    if (fading)
        fade.apply (left, right, input_left, input_right, n, c.on);
}
