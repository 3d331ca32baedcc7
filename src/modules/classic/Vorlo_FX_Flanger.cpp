// Flanger/chorus: modulated short delay with feedback, loop sign and stereo spread.
#include "modules/classic/Vorlo_FX_Flanger.h"

#include <algorithm>
#include <cmath>

using sorbel::classic::clamp_safe;
using sorbel::classic::guard;

namespace
{
// Wrapping by AND works because 8192 is a power of two. It also handles an index just below zero:
// -1 & 8191 is 8191, the last ring slot.
constexpr int64_t kMask = Vorlo_FX_Flanger::kRingSize - 1;
constexpr float kMixStep = 1e-4f;
}

Vorlo_FX_Flanger::Vorlo_FX_Flanger (double sampleRate)
    : line_l ((size_t) kRingSize + 10, 0.0f), line_r ((size_t) kRingSize + 10, 0.0f),
      sample_rate (sampleRate)
{
    set_delays();
}

// Turns the millisecond limits into samples. At 44100 Hz min_delay is 22.05, max_delay 110.25 and
// delay_range 88.2.
void Vorlo_FX_Flanger::set_delays() noexcept
{
    min_delay = (float) (0.001 * kMinTimeMs * sample_rate);
    max_delay = (float) (0.001 * kMaxTimeMs * sample_rate);
    delay_range = max_delay - min_delay;
}

void Vorlo_FX_Flanger::set_Samplerate (double sampleRate)
{
    if (sampleRate == sample_rate)
        return;
    sample_rate = sampleRate;
    set_delays();
    // Lines no block wrote since the last clear still hold its zeros (the oscillator module's
    // flanger clears through two rate changes, and most of the time has not run between loads).
    if (lines_written)
    {
        std::fill (line_l.begin(), line_l.end(), 0.0f);
        std::fill (line_r.begin(), line_r.end(), 0.0f);
        lines_written = false;
    }
    // Both write positions and the loop memory restart with the emptied lines. The on/off fade
    // keeps its level.
    write_l = write_r = 0;
    feedback_l = feedback_r = 0.0f;
    mix = 0.0f;
}

// The sum is clamped, so a wide spread cannot push the delay out of range. At 44100 Hz position
// 0.5 without spread gives 0.5 * 88.2 + 22.05 + 1 = 67.15 samples.
float Vorlo_FX_Flanger::delay_for (float position, float spread) const noexcept
{
    return clamp_safe (position + spread, 0.001f, 1.0f) * delay_range + min_delay + 1.0f;
}

float Vorlo_FX_Flanger::read (const float* line, int64_t writeIndex, float delay) const noexcept
{
    double pos = (double) writeIndex - (double) delay;
    if (pos < 0.0)
        pos += (double) kRingSize;
    // The whole part picks the four neighbours and the fraction interpolates between them. Write
    // index 100 with delay 67.15 gives 32.85, so k is 32, t is 0.85 and slots 31 to 34 are read.
    const auto k = (int64_t) std::floor (pos);
    const auto t = (float) (pos - (double) k);
    return sorbel::classic::hermite (line[(k - 1) & kMask], line[k & kMask], line[(k + 1) & kMask],
                                     line[(k + 2) & kMask], t);
}

void Vorlo_FX_Flanger::filter (float* left, float* right, const float* position, int positionStride,
                               const float* feedback, int feedbackStride, const float* dryWet,
                               int dryWetStride, const float* lr, int lrStride, float loopSign,
                               bool on, int64_t n)
{
    const FxStream p { position, positionStride };
    const FxStream fb { feedback, feedbackStride };
    const FxStream dw { dryWet, dryWetStride };
    const FxStream s { lr, lrStride };
    for (int64_t pos = 0; pos < n; pos += sorbel::classic::kMaxBlock)
    {
        const int len = (int) std::min<int64_t> (sorbel::classic::kMaxBlock, n - pos);
        const int o = (int) pos;
        filter_block (left + pos, right + pos, p.from (o), fb.from (o), dw.from (o), s.from (o),
                      loopSign, on, len);
    }
}

void Vorlo_FX_Flanger::filter_block (float* left, float* right, FxStream position,
                                     FxStream feedback, FxStream dryWet, FxStream lr,
                                     float loopSign, bool on, int n)
{
    // When the fade reports nothing to do, the block stays as it came and the lines, feedback and
    // mix stand still.
    if (! fade.begin (on))
        return;
    const bool copies = fade.needs_copy (on);
    if (copies)
        fade.keep_input (left, right, n);

    float* const bl = line_l.data();
    float* const br = line_r.data();
    lines_written = true;
    for (int i = 0; i < n; ++i)
    {
        const float m = clamp_safe (dryWet.at (i), 0.0f, 1.0f);
        // The mix moves by one step per sample, so a full sweep takes about 10000 samples. It
        // rests while the target is less than one step above it, which stops it from hopping
        // around the target.
        if (m >= mix + kMixStep)
            mix += kMixStep;
        else if (m < mix)
            mix -= kMixStep;

        // The sides move in opposite directions: lr 0.25 at position 0.5 reads the left at 0.75
        // and the right at 0.25.
        const float u = 0.5f - lr.at (i);
        const float p = position.at (i);
        const float c = clamp_safe (feedback.at (i), 0.0f, 0.95f);

        const float in_l = left[i];
        // The input is written before the delayed read, and feedback_l still holds the previous
        // sample's result. The sign applies to input and feedback together, so -1 also flips the
        // first echo.
        bl[write_l] = guard ((feedback_l + in_l) * loopSign);
        const float y_l = read (bl, write_l, delay_for (p, u));
        feedback_l = c * y_l;
        left[i] = guard ((1.0f - mix) * in_l + mix * y_l);

        const float in_r = right[i];
        br[write_r] = guard ((feedback_r + in_r) * loopSign);
        const float y_r = read (br, write_r, delay_for (p, -u));
        feedback_r = c * y_r;
        right[i] = guard ((1.0f - mix) * in_r + mix * y_r);

        write_l = (write_l + 1) & kMask;
        write_r = (write_r + 1) & kMask;
    }

    if (copies)
        fade.apply (left, right, n, on);
}
