// Small numeric helpers shared by the sub-effect path and its wave oscillator: the one-pole
// smoothing of gains and levels, and frequency ratios in 1/65536 octave read from the engine's
// logarithm table.
#pragma once

#include "modules/ringmod/ToneTables.h"

#include <algorithm>
#include <cmath>

namespace sorbel::ringmod::sub_math
{
// Coefficient of a one-pole smoother with a 3 ms time constant at `rate` Hz (44100 when the rate
// is not a positive finite number).
inline float onepole_coefficient (double rate) noexcept
{
    const double r = (std::isfinite (rate) && rate > 0.0) ? rate : 44100.0;
    return (float) (1.0 - std::exp (-1.0 / (0.003 * r)));
}

// One step of y toward target; y lands on the target once within 1e-6 or once a step no longer
// moves it.
inline void onepole_step (float& y, float target, float a) noexcept
{
    const float next = y + (target - y) * a;
    y = (std::abs (target - next) < 1e-6f || next == y) ? target : next;
}

// log2(x) x 65536 before rounding: below 100 interpolated in the logarithm table at 40 x (the
// table holds the ratios 0.025 k), above it computed directly.
inline double ratio_units (const ToneTables& t, double x) noexcept
{
    if (x < 100.0)
    {
        const double pos = std::clamp (40.0 * x, 0.0, (double) (kLogTableSize - 2));
        const int i = (int) pos;
        const double frac = pos - (double) i;
        return t.log_ratio[(size_t) i] + frac * (t.log_ratio[(size_t) i + 1] - t.log_ratio[(size_t) i]);
    }
    return 94548.4622 * std::log (x);
}

// The reader pitch of ratio x (wave samples per output sample): the table value truncated below
// 100, the direct value rounded above.
inline long long ratio_pitch (const ToneTables& t, double x) noexcept
{
    const double u = ratio_units (t, x);
    return x < 100.0 ? (long long) u : std::llround (u);
}
}
