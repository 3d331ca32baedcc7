#include "modules/distortion/TransferBlock.h"

#include <cfloat>
#include <cmath>

namespace sorbel::distortion
{
namespace
{
// The fold: the phase p in [0, 1] of a finite driven input u, and whether it lies on the negative
// half-wave. Written with selects only, so a run of them vectorises.
inline float fold_phase (float u, bool& negative) noexcept
{
    float y = std::fabs (u);
    const float q = y * 0.25f;
    y = y > 4.0f ? 4.0f * (q - std::floor (q)) : y;
    negative = y > 2.0f;
    return y <= 1.0f ? y : (y <= 2.0f ? 2.0f - y : (y <= 3.0f ? y - 2.0f : 4.0f - y));
}

// The bend only acts below 0.5: above it both controls equal s, which is a straight line. Its
// curved segment spans the unit square and 2p lies in [0, 1), so its value is the blended curve
// read straight.
inline float bend_phase (float p, const TransferValues& v) noexcept
{
    return p < 0.5f ? 0.5f * v.bend->table_curve (2.0f * p) : p;
}
}

float transfer_one (const CurveReader& reader, int32_t& cache, float x, const TransferValues& v) noexcept
{
    const float u = v.g * x;
    if (! std::isfinite (u))
        return 0.0f;
    bool negative = false;
    float p = fold_phase (u, negative);
    if (v.bend != nullptr)
        p = bend_phase (p, v);
    const float y = reader.value (p, cache);
    return negative != (x < 0.0f) ? -y : y;
}

void transfer_block (const CurveReader& reader, int32_t& cache, float* x, int n, const TransferValues& v) noexcept
{
    constexpr int kRun = 64;
    float phase[kRun];
    unsigned char flip[kRun], finite[kRun];
    for (int start = 0; start < n; start += kRun)
    {
        const int count = n - start < kRun ? n - start : kRun;
        float* in = x + start;
        for (int i = 0; i < count; ++i)
        {
            const float u = v.g * in[i];
            // Not finite, and not a number, fail this test.
            finite[i] = std::fabs (u) <= FLT_MAX ? 1 : 0;
            bool negative = false;
            phase[i] = finite[i] != 0 ? fold_phase (u, negative) : 0.0f;
            flip[i] = negative != (in[i] < 0.0f) ? 1 : 0;
        }
        if (v.bend != nullptr)
            for (int i = 0; i < count; ++i)
                phase[i] = bend_phase (phase[i], v);
        for (int i = 0; i < count; ++i)
        {
            if (finite[i] == 0)
            {
                in[i] = 0.0f;
                continue;
            }
            const float y = reader.value (phase[i], cache);
            in[i] = flip[i] != 0 ? -y : y;
        }
    }
}
}
