// Scans of a node's value stream, four values a step without a branch per value: whether a run
// holds a value that is not finite, and whether it holds a value other than a given one, apart or
// both in one pass (the Proc stage closes every stream with them); and the hold of a run to 0..1.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <limits>

namespace sorbel::shapes
{
// Whether some v[i], i = 0 .. count - 1, is infinite or NaN: a value is finite when its magnitude
// is at most the largest float, which NaN fails.
inline bool any_not_finite (const float* v, int count) noexcept
{
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    __m128 outside = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= count; i += 4)
        outside = _mm_or_ps (outside, _mm_cmpnle_ps (_mm_and_ps (_mm_loadu_ps (v + i), magnitude), largest));
    bool found = _mm_movemask_ps (outside) != 0;
    for (; i < count; ++i)
        found = found || ! (std::fabs (v[i]) <= std::numeric_limits<float>::max());
    return found;
}

// Whether some v[i], i = 0 .. count - 1, differs from value as != tells (NaN differs from
// everything, -0 equals 0).
inline bool any_differs (const float* v, int count, float value) noexcept
{
    const __m128 x = _mm_set1_ps (value);
    __m128 differs = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= count; i += 4)
        differs = _mm_or_ps (differs, _mm_cmpneq_ps (_mm_loadu_ps (v + i), x));
    bool found = _mm_movemask_ps (differs) != 0;
    for (; i < count; ++i)
        found = found || v[i] != value;
    return found;
}

// Both questions the closing of a stream asks, answered in one pass over v[0 .. count - 1]
// (count at least 1): whether some value is not finite (any_not_finite), and whether some value
// differs from v[0] (any_differs against v[0]; only a NaN differs from itself).
struct StreamFacts
{
    bool not_finite;
    bool differs;
};

inline StreamFacts scan_stream (const float* v, int count) noexcept
{
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    const __m128 first = _mm_set1_ps (v[0]);
    __m128 outside = _mm_setzero_ps(), differs = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 x = _mm_loadu_ps (v + i);
        outside = _mm_or_ps (outside, _mm_cmpnle_ps (_mm_and_ps (x, magnitude), largest));
        differs = _mm_or_ps (differs, _mm_cmpneq_ps (x, first));
    }
    StreamFacts facts { _mm_movemask_ps (outside) != 0, _mm_movemask_ps (differs) != 0 };
    for (; i < count; ++i)
    {
        facts.not_finite = facts.not_finite || ! (std::fabs (v[i]) <= std::numeric_limits<float>::max());
        facts.differs = facts.differs || v[i] != v[0];
    }
    return facts;
}

// out[i] = in[i] < 0 ? 0 : (in[i] > 1 ? 1 : in[i]) for i = 0 .. count - 1 (in and out may be the
// same; NaN and -0 are kept), as the processor's min against 1 and then max against 0.
inline void hold_unit_run (const float* in, float* out, int count) noexcept
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (out + i, _mm_max_ps (zero, _mm_min_ps (one, _mm_loadu_ps (in + i))));
    for (; i < count; ++i)
        out[i] = _mm_cvtss_f32 (_mm_max_ss (zero, _mm_min_ss (one, _mm_set_ss (in[i]))));
}
}
