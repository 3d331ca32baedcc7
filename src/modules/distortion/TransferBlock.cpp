#include "modules/distortion/TransferBlock.h"

#include <emmintrin.h>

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

inline __m128 pick_lanes (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

// fold_phase of in[0..count) driven by g, four lanes at a time: the phases (0 where the driven
// input is not finite), whether the result's sign flips, and whether the input was finite (as
// all-ones masks). The whole part of q = |u| / 4 is a conversion to int where that is exact and q
// itself above 2^23, where q is whole; y - 2 and 2 - w are exact where they are taken, so the two
// selects give the four cases of fold_phase.
void fold_run (const float* in, int count, float g, float* phase, int32_t* flip, int32_t* finite) noexcept
{
    const __m128 drive = _mm_set1_ps (g), magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 quarter = _mm_set1_ps (0.25f), exact = _mm_set1_ps (8388608.0f), largest = _mm_set1_ps (FLT_MAX);
    const __m128 one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f), four = _mm_set1_ps (4.0f);
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 x = _mm_loadu_ps (in + i);
        const __m128 a = _mm_and_ps (_mm_mul_ps (drive, x), magnitude);
        const __m128 q = _mm_mul_ps (a, quarter);
        const __m128 small = _mm_cmplt_ps (q, exact);
        const __m128 whole = pick_lanes (small, _mm_cvtepi32_ps (_mm_cvttps_epi32 (_mm_and_ps (small, q))), q);
        const __m128 y = pick_lanes (_mm_cmpgt_ps (a, four), _mm_mul_ps (four, _mm_sub_ps (q, whole)), a);
        const __m128 w = pick_lanes (_mm_cmple_ps (y, two), y, _mm_sub_ps (y, two));
        const __m128 p = pick_lanes (_mm_cmple_ps (w, one), w, _mm_sub_ps (two, w));
        const __m128 ok = _mm_cmple_ps (a, largest); // false for infinities and NaN
        _mm_storeu_ps (phase + i, _mm_and_ps (ok, p));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (flip + i),
                          _mm_castps_si128 (_mm_xor_ps (_mm_cmpgt_ps (y, two), _mm_cmplt_ps (x, _mm_setzero_ps()))));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (finite + i), _mm_castps_si128 (ok));
    }
    for (; i < count; ++i)
    {
        const float u = g * in[i];
        bool negative = false;
        finite[i] = std::isfinite (u) ? -1 : 0;
        phase[i] = finite[i] != 0 ? fold_phase (u, negative) : 0.0f;
        flip[i] = negative != (in[i] < 0.0f) ? -1 : 0;
    }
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
    int32_t flip[kRun], finite[kRun];
    for (int start = 0; start < n; start += kRun)
    {
        const int count = n - start < kRun ? n - start : kRun;
        float* in = x + start;
        fold_run (in, count, v.g, phase, flip, finite);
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
