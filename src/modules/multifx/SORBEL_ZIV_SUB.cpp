// "SUB": chord tables, window-control smoothing and the voice mix.
#include "modules/multifx/SORBEL_ZIV_SUB.h"

#include "modules/multifx/MultiFxCommon.h"

#include <algorithm>
#include <cmath>

namespace
{
using Chord = SORBEL_ZIV_SUB::Chord;

// Replaces a stereo signal by a normalised sum of pitch-shifted copies of itself, voiced by the
// chord tables. filter_SUB cuts the call into pieces of at most 64 samples, refreshes the smoothed
// window control between them and hands each piece to filterBlock, which feeds the same input to
// one shifter per voice. Unused voices have level and interval 0; intervals are stored positive
// and filterBlock picks the direction. The control, its countdown and the shifters keep their
// state between calls until reset.
constexpr std::array<Chord, 12> NORMAL { {
    { { 12, 0, 0, 0 }, { 1, 0, 0, 0 } },
    { { 7, 0, 0, 0 }, { 1, 0, 0, 0 } },
    { { 5, 0, 0, 0 }, { 1, 0, 0, 0 } },
    { { 4, 0, 0, 0 }, { 1, 0, 0, 0 } },
    { { 12, 7, 0, 0 }, { 1, 0.78f, 0, 0 } },
    { { 12, 5, 0, 0 }, { 1, 0.78f, 0, 0 } },
    { { 12, 4, 0, 0 }, { 1, 0.72f, 0, 0 } },
    { { 7, 5, 0, 0 }, { 1, 0.78f, 0, 0 } },
    { { 7, 4, 0, 0 }, { 1, 0.72f, 0, 0 } },
    { { 5, 4, 0, 0 }, { 1, 0.72f, 0, 0 } },
    { { 12, 7, 4, 0 }, { 1, 0.72f, 0.62f, 0 } },
    { { 12, 7, 5, 4 }, { 1, 0.72f, 0.62f, 0.58f } },
} };

constexpr std::array<Chord, 12> VARIANT { {
    { { 12, 7, 0, 0 }, { 1, 0.78f, 0, 0 } },
    { { 12, 7, 5, 0 }, { 1, 0.76f, 0.6f, 0 } },
    { { 12, 9, 5, 0 }, { 1, 0.74f, 0.6f, 0 } },
    { { 12, 8, 4, 0 }, { 1, 0.72f, 0.6f, 0 } },
    { { 12, 10, 5, 2 }, { 1, 0.7f, 0.58f, 0.46f } },
    { { 12, 11, 7, 4 }, { 1, 0.68f, 0.56f, 0.46f } },
    { { 12, 9, 6, 3 }, { 1, 0.68f, 0.56f, 0.48f } },
    { { 12, 10, 6, 1 }, { 1, 0.66f, 0.56f, 0.5f } },
    { { 12, 8, 6, 2 }, { 1, 0.66f, 0.58f, 0.5f } },
    { { 11, 7, 6, 1 }, { 1, 0.64f, 0.58f, 0.52f } },
    { { 12, 7, 2, 1 }, { 1, 0.64f, 0.6f, 0.54f } },
    { { 12, 11, 6, 1 }, { 1, 0.62f, 0.6f, 0.56f } },
} };
}

SORBEL_ZIV_SUB::SORBEL_ZIV_SUB (double rate)
: sample_rate (rate),
  input_left ((size_t) kBlock), input_right ((size_t) kBlock),
  work_left ((size_t) kBlock), work_right ((size_t) kBlock),
  sum_left ((size_t) kBlock), sum_right ((size_t) kBlock)
{
    // The shifters must exist before reset, which dereferences them.
    for (auto& s : shifters)
        s = std::make_unique<KQ_PitchShift1> (rate, kBlock);
    reset();
}

SORBEL_ZIV_SUB::~SORBEL_ZIV_SUB() = default;

void SORBEL_ZIV_SUB::set_Samplerate (double rate)
{
    sample_rate = rate;
    for (auto& s : shifters)
        s->set_Samplerate (rate);
    reset();
}

void SORBEL_ZIV_SUB::reset()
{
    for (auto& s : shifters)
    {
        s->reset_processor();
        s->set_enable_level (0.0f);
        s->clear_processed();
    }
    for (auto* v : { &input_left, &input_right, &work_left, &work_right, &sum_left, &sum_right })
        std::fill (v->begin(), v->end(), 0.0f);
    // The 0.5 is only a placeholder: with control_set cleared, the next update_control jumps
    // straight to its target.
    window_control = 0.5f;
    countdown = 0;
    control_set = false;
}

const SORBEL_ZIV_SUB::Chord& SORBEL_ZIV_SUB::chord (int selector, bool var) noexcept
{
    return (var ? VARIANT : NORMAL)[(size_t) std::clamp (selector, 0, 11)];
}

void SORBEL_ZIV_SUB::update_control (float v) noexcept
{
    // A long window at "FREQ" 0, a short one at 1; moved a fifth of the way per update so the
    // shifters never retune abruptly, and left alone once within 0.001.
    const float target = 1.0f - sorbel::multifx::unit_value (v);
    // Later values glide: from 0.5 towards a target of 1 the control goes 0.6, 0.68, 0.744.
    if (! control_set)
        window_control = target;
    else if (std::fabs (target - window_control) >= 0.001f)
        window_control += 0.2f * (target - window_control);
    control_set = true;
}

void SORBEL_ZIV_SUB::filter_SUB (float* left, float* right, const float* freq, int64_t freqStride, int selector,
                                 bool var, bool inv, int64_t n)
{
    if (left == nullptr || right == nullptr || freq == nullptr)
        return;
    if (freqStride > 0)
    {
        // Per-sample "FREQ": the control follows it at most every 50 ms.
        const int64_t interval = std::max<int64_t> (1, (int64_t) (sample_rate * 50.0 * 0.001 + 0.5));
        int64_t pos = 0;
        while (pos < n)
        {
            // The countdown lives across calls, so the spacing does not depend on the caller's
            // block size. At 44100 Hz the interval is 2205 samples: 34 pieces of 64, then one of
            // 29 before the next update.
            if (! control_set || countdown <= 0)
            {
                update_control (freq[pos * freqStride]);
                countdown = interval;
            }
            // A piece ends at the end of the call, the buffer size or the next update, whichever
            // comes first, so the control is constant inside it.
            const int64_t len = std::max<int64_t> (1, std::min ({ n - pos, kBlock, countdown }));
            filterBlock (left + pos, right + pos, selector, var, inv, len, window_control);
            countdown -= len;
            pos += len;
        }
        return;
    }
    // One value serves the whole call, so the control moves once per call, however short. The zero
    // countdown makes a later per-sample stream update at its first sample.
    update_control (freq[0]);
    countdown = 0;
    for (int64_t pos = 0; pos < n; pos += kBlock)
        filterBlock (left + pos, right + pos, selector, var, inv, std::min (kBlock, n - pos), window_control);
}

void SORBEL_ZIV_SUB::filterBlock (float* left, float* right, int selector, bool var, bool inv, int64_t n, float control)
{
    n = std::clamp<int64_t> (n, 0, kBlock);
    const Chord& c = chord (selector, var);
    const auto active = [&c] (size_t k) { return c.levels[k] > 0.0f && c.semitones[k] > 0.0f; };

    float power = 0.0f;
    for (size_t k = 0; k < (size_t) kVoices; ++k)
        if (active (k))
            power += c.levels[k] * c.levels[k];
    // Brings the squared gains to a sum of 1, so a chord does not get louder just by having more
    // voices. Levels 1 and 0.78 give a power of 1.6084 and gains of about 0.788 and 0.615.
    const float g = power > 0.0f ? 1.0f / std::sqrt (power) : 0.0f;

    // left and right are also the output and the shifters work in place, so each voice needs a
    // fresh copy of the untouched input.
    std::copy_n (left, n, input_left.begin());
    std::copy_n (right, n, input_right.begin());
    std::fill_n (sum_left.begin(), n, 0.0f);
    std::fill_n (sum_right.begin(), n, 0.0f);

    const float one = 1.0f, unchanged = 0.5f;
    for (size_t k = 0; k < (size_t) kVoices; ++k)
    {
        KQ_PitchShift1& shifter = *shifters[k];
        const float s = inv ? c.semitones[k] : -c.semitones[k];
        // Here 0.5 means no shift and 0..1 spans 24 semitones: -12 becomes 0, -7 about 0.208 and
        // +12 becomes 1.
        const float pitch = std::clamp (0.5f + s / 24.0f, 0.0f, 1.0f);
        if (active (k))
        {
            std::copy_n (input_left.begin(), n, work_left.begin());
            std::copy_n (input_right.begin(), n, work_right.begin());
            // Stride 0 holds the single pitch, control and one values for the whole block.
            shifter.filter_PitchShift1 (work_left.data(), work_right.data(), &pitch, 0, &control, 0, &one, 0, true, n);
            const float gain = c.levels[k] * g;
            for (int64_t i = 0; i < n; ++i)
            {
                sum_left[(size_t) i] += work_left[(size_t) i] * gain;
                sum_right[(size_t) i] += work_right[(size_t) i] * gain;
            }
        }
        else if (shifter.get_processed())
        {
            // A voice the chord no longer uses runs down its own fade; the output is not heard.
            std::copy_n (input_left.begin(), n, work_left.begin());
            std::copy_n (input_right.begin(), n, work_right.begin());
            shifter.filter_PitchShift1 (work_left.data(), work_right.data(), &unchanged, 0, &control, 0, &one, 0, false, n);
        }
    }
    std::copy_n (sum_left.begin(), n, left);
    std::copy_n (sum_right.begin(), n, right);
}
