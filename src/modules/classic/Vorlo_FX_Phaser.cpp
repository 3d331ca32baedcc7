// Six-stage all-pass phaser with feedback and a slew-limited mix.
#include "modules/classic/Vorlo_FX_Phaser.h"

#include <algorithm>

using sorbel::classic::clamp_safe;
using sorbel::classic::guard;

namespace
{
constexpr float kMixStep = 1e-4f;
// Bounds the stage memories and the fed-back value, so the recursion cannot build up beyond +/-10
// in either.
constexpr float kStateLimit = 10.0f;
}

Vorlo_FX_Phaser::Vorlo_FX_Phaser (double sampleRate)
    : sample_rate (sampleRate < 2000.0 ? 44100.0 : sampleRate)
{
    set_range();
}

void Vorlo_FX_Phaser::set_range() noexcept
{
    // Break values are fractions of half the rate. At 44100 Hz, 50 Hz becomes about 0.0023 and
    // 5000 Hz about 0.227.
    const double half = sample_rate * 0.5;
    lowest = (float) (50.0 / half);
    highest = (float) (5000.0 / half);
}

void Vorlo_FX_Phaser::set_Samplerate (double sampleRate)
{
    if (sampleRate == sample_rate)
        return;
    sample_rate = sampleRate;
    set_range();
}

// Feeds the last output back into the input and sends the sum through the six stages, each output
// being the next input. The coefficient is shared, so all stages turn the phase around the same
// frequency.
float Vorlo_FX_Phaser::Side::run (float input, float a, float fb) noexcept
{
    // The limit is applied when the stored value is used again, so the output returned by the
    // previous call was not clipped by it.
    feedback = std::clamp (guard (feedback), -kStateLimit, kStateLimit);
    float x = guard (fb * feedback + input);
    for (auto& s : state)
    {
        // One memory cell per stage is enough for an all-pass. With a = 0.5 and an empty state, an
        // input of 1 gives y = -0.5 and s = 0.75, and a following 0 gives y = 0.75.
        const float y = s - a * x;
        s = std::clamp (guard (x + a * y), -kStateLimit, kStateLimit);
        x = y;
    }
    feedback = x;
    return x;
}

void Vorlo_FX_Phaser::filter (float* left, float* right, int n, FxStream position, FxStream feedback,
                              FxStream lr, FxStream dryWet, bool on)
{
    for (int pos = 0; pos < n; pos += sorbel::classic::kMaxBlock)
    {
        const int len = std::min (sorbel::classic::kMaxBlock, n - pos);
        filter_block (left + pos, right + pos, len, position.from (pos), feedback.from (pos),
                      lr.from (pos), dryWet.from (pos), on);
    }
}

void Vorlo_FX_Phaser::filter_block (float* left, float* right, int n, FxStream position,
                                    FxStream feedback, FxStream lr, FxStream dryWet, bool on)
{
    // set_Samplerate stores any rate unchecked, so rates below 2000 Hz are turned away here and
    // the block passes unchanged.
    if (! fade.begin (on) || sample_rate < 2000.0)
        return;
    const bool copies = fade.needs_copy (on);
    if (copies)
        fade.keep_input (left, right, n);

    constexpr float wet_gain = 1.0f;
    for (int i = 0; i < n; ++i)
    {
        const float o = 0.5f - lr.at (i);
        const float p = position.at (i);
        const float pos_l = clamp_safe (p + o, 0.0f, 1.0f);
        const float pos_r = clamp_safe (p - o, 0.0f, 1.0f);
        // All-pass stages have unity gain, so the cap of 0.9 keeps the loop gain below one.
        const float fb = std::min (clamp_safe (feedback.at (i), 0.0f, 1.0f), 0.9f);

        const float m = clamp_safe (dryWet.at (i), 0.0f, 1.0f);
        if (m >= mix + kMixStep)
            mix += kMixStep;
        else if (m < mix)
            mix -= kMixStep;

        const float w_l = break_value (pos_l);
        const float w_r = break_value (pos_r);
        // A higher break value gives a smaller coefficient: 0.0023 yields about 0.995 and 0.227
        // about 0.63. Since w is positive, the magnitude stays below one, which each stage needs
        // to be stable.
        const float a_l = (1.0f - w_l) / (1.0f + w_l);
        const float a_r = (1.0f - w_r) / (1.0f + w_r);

        const float in_l = left[i];
        const float in_r = right[i];
        const float y_l = left_side.run (in_l, a_l, fb);
        const float y_r = right_side.run (in_r, a_r, fb);
        // This reduces to in + mix * y: the input stays at full level, and the notches appear
        // where the phase-turned signal opposes it.
        left[i] = guard ((1.0f - mix) * in_l + mix * (y_l * wet_gain + in_l));
        right[i] = guard ((1.0f - mix) * in_r + mix * (y_r * wet_gain + in_r));
    }

    if (copies)
        fade.apply (left, right, n, on);
}
