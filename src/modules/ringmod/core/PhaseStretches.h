// The phase chain of the curve modes (2-4): step_phases with the wrap's test only where a step
// may reach 1.
#pragma once

#include "modules/ringmod/core/CoreFrame.h"

namespace sorbel::ringmod::core
{
// step_phases in stretches, for the curve modes' runs: from a phase in [0, 1) with a step in
// (0, 1/16], the steps whose sums surely stay below 1 (the margin is far above their rounding) are
// taken without the wrap's test, and only the step that may reach 1 is tested, as step_phases
// tests it. The same phases, with a store and a sum a sample where the phase does not wrap.
inline double step_phases_in_stretches (double p, double step, double* out, int count) noexcept
{
    if (! (p >= 0.0 && p < 1.0 && step > 0.0 && step <= 0.0625))
        return step_phases (p, step, out, count);
    int q = 0;
    while (q < count)
    {
        const double room = (1.0 - 0x1p-30 - p) / step;
        const int left = count - q;
        const int sure = room >= double (left) ? left : (room > 0.0 ? int (room) : 0);
#pragma GCC unroll 4
        for (int end = q + sure; q < end; ++q)
        {
            out[q] = p;
            p += step;
        }
        if (q < count)
        {
            out[q++] = p;
            p += step;
            if (p >= 1.0)
                p -= 1.0;
        }
    }
    return p;
}
} // namespace sorbel::ringmod::core
