// "ZERO": crossing counter, pattern gate and DC blocker.
#include "modules/multifx/SORBEL_ZIV_ZERO.h"

#include "modules/multifx/MultiFxCommon.h"

#include <algorithm>
#include <cmath>

namespace
{
// Pattern length in counted crossings, and which steps of it act (bit i = step i).
constexpr std::array<uint64_t, 12> PERIOD { 2, 3, 4, 4, 5, 6, 6, 8, 8, 10, 12, 16 };
// Every mask fits within its PERIOD entry: 0x15 with period 6, for example, acts on steps 0, 2 and
// 4 and leaves 1, 3 and 5 alone.
constexpr std::array<uint32_t, 12> MASK { 0x1, 0x1, 0x3, 0x1, 0x5, 0x9, 0x15, 0x33, 0x55, 0x111, 0x249, 0x5555 };
}

void SORBEL_ZIV_ZERO::reset() noexcept
{
    previous_in = {};
    spacing = { kCounterMax, kCounterMax };
    count = {};
    previous_gated = {};
    blocked = {};
}

void SORBEL_ZIV_ZERO::filter_ZERO (float* left, float* right, const float* freq, int64_t freqStride,
                                   int selector, bool var, bool stereo, bool inv, int64_t n) noexcept
{
    const auto sel = (size_t) std::clamp (selector, 0, 11);
    const float a = 0.82f * SORBEL_ZIV_state_curve (selector) + 0.18f;
    // With a = 1 the acting steps are muted when var is set and fully inverted otherwise; with a =
    // 0.5 the gains are 0.5 and 0.
    const float actGain = var ? 1.0f - a : 1.0f - 2.0f * a; // silence or flip-and-scale
    const uint64_t P = PERIOD[sel];
    const uint32_t M = MASK[sel];
    const uint64_t rightOffset = stereo ? std::max<uint64_t> (1, P / 2) : 0; // half a pattern apart
    float* io[2] = { left, right };

    for (int64_t i = 0; i < n; ++i)
    {
        const double f = sorbel::multifx::base_frequency (sample_rate, sorbel::multifx::control_at (freq, freqStride, i));
        // Half a period rounded to whole samples, 221 for 100 Hz at 44100; the floor of 1 keeps D
        // positive at very high frequencies.
        const int64_t D = std::max<int64_t> (1, (int64_t) (sample_rate / (2.0 * f) + 0.5));
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const float in = io[ch][i];
            // Zero counts as positive. A crossing that comes too early is dropped, not postponed,
            // because previous_in moves on regardless.
            if ((in < 0.0f) != (previous_in[ch] < 0.0f) && spacing[ch] >= D)
            {
                ++count[ch];
                spacing[ch] = 0;
            }
            // Saturates so that long silence cannot overflow the counter.
            spacing[ch] = std::min (spacing[ch] + 1, kCounterMax);
            previous_in[ch] = in;

            // Each channel follows its own count. With P = 5 the right offset is 2, so count 4
            // gives step 1.
            const uint64_t step = ch == 0 ? count[ch] % P : (rightOffset + count[ch] % P) % P;
            const bool bit = ((M >> step) & 1u) != 0;
            const float gated = bit != inv ? in * actGain : in;

            // Changing only some half-cycles leaves an offset, which this one-pole high-pass
            // removes; its state must carry over between blocks.
            blocked[ch] = sorbel::multifx::flush_tiny (blocked[ch] * 0.9995f + (gated - previous_gated[ch]));
            previous_gated[ch] = gated;
            io[ch][i] = blocked[ch];
        }
    }
}
