// Passes of the curve-modulator modes on the kernel paths.
#include "modules/ringmod/core/ModulatorKernels.h"

#include <immintrin.h>

namespace sorbel::ringmod::core
{
namespace
{
// The wrap correction of one centred curve value c at phase ph (see the header).
[[gnu::always_inline]] inline float wrap_corrected (float c, double ph, double half_jump, double step, double below_one) noexcept
{
    if (ph < step)
    {
        // t runs from 0 at the wrap to 1 one step later, so the term goes from -1 to 0: c gains
        // the whole half_jump at the wrap and nothing a step away. Half a step in, t = 0.5 gives 1
        // - 0.25 - 1 = -0.25. A step of 0 never gets here for phases in [0, 1).
        const double t = ph / step;
        c -= (float) (half_jump * (2.0 * t - t * t - 1.0));
    }
    else if (ph > below_one)
    {
        // Here t runs from -1 up to 0 and the term is (t + 1)^2, so the correction grows from 0 to
        // a full half_jump taken off just before the wrap.
        const double t = (ph - 1.0) / step;
        c -= (float) (half_jump * (t * t + 2.0 * t + 1.0));
    }
    return c;
}

[[gnu::always_inline]] inline void curve_osc_mix_on (const float* tone, float* x, const float* curve, const double* phases, int count,
                                                     float K, double half_jump, double step, float ds, float ws, float w) noexcept
{
    const double below_one = 1.0 - step;
    for (int j = 0; j < count; ++j)
    {
        float c = (curve[j] - 0.5f) * K;
        if (half_jump != 0.0)
            c = wrap_corrected (c, phases[j], half_jump, step, below_one);
        x[j] = tone[j] * ds + c * ws * w;
    }
}

[[gnu::target ("avx")]] void curve_osc_mix_avx (const float* tone, float* x, const float* curve, const double* phases, int count,
                                                float K, double half_jump, double step, float ds, float ws, float w) noexcept
{
    const double below_one = 1.0 - step;
    const __m256 half = _mm256_set1_ps (0.5f), k8 = _mm256_set1_ps (K);
    const __m256 ds8 = _mm256_set1_ps (ds), ws8 = _mm256_set1_ps (ws), w8 = _mm256_set1_ps (w);
    const __m256d below = _mm256_set1_pd (step), above = _mm256_set1_pd (below_one);
    const bool corrects = half_jump != 0.0;
    int j = 0;
    for (; j + 8 <= count; j += 8)
    {
        __m256 c = _mm256_mul_ps (_mm256_sub_ps (_mm256_loadu_ps (curve + j), half), k8);
        if (corrects)
        {
            // The samples within a step of the wrap, eight phases tested at once (most groups
            // have none).
            const __m256d lo = _mm256_loadu_pd (phases + j), hi = _mm256_loadu_pd (phases + j + 4);
            // The same strict comparisons as in wrap_corrected, so a group is passed over only
            // when none of its eight samples would change there.
            const __m256d near = _mm256_or_pd (_mm256_or_pd (_mm256_cmp_pd (lo, below, _CMP_LT_OQ), _mm256_cmp_pd (lo, above, _CMP_GT_OQ)),
                                               _mm256_or_pd (_mm256_cmp_pd (hi, below, _CMP_LT_OQ), _mm256_cmp_pd (hi, above, _CMP_GT_OQ)));
            if (_mm256_movemask_pd (near) != 0) [[unlikely]]
            {
                alignas (32) float v[8];
                _mm256_store_ps (v, c);
                // The whole group goes through the scalar correction; samples away from the wrap
                // come back unchanged.
                for (int q = 0; q < 8; ++q)
                    v[q] = wrap_corrected (v[q], phases[j + q], half_jump, step, below_one);
                c = _mm256_load_ps (v);
            }
        }
        // Grouped as (c x ws) x w like the scalar loop; another grouping could round differently
        // and part the two paths.
        const __m256 wet = _mm256_mul_ps (_mm256_mul_ps (c, ws8), w8);
        _mm256_storeu_ps (x + j, _mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (tone + j), ds8), wet));
    }
    // The last count % 8 samples: of 20, two groups take 16 and this takes 4.
    curve_osc_mix_on (tone + j, x + j, curve + j, phases + j, count - j, K, half_jump, step, ds, ws, w);
}
}

void curve_osc_centred (float* curve, const double* phases, int count, float K, double half_jump, double step) noexcept
{
    const double below_one = 1.0 - step;
    for (int j = 0; j < count; ++j)
    {
        // The value is read before its place is overwritten. The expression must stay the one in
        // curve_osc_mix_on, or the sound would shift when a level starts or stops moving.
        const float c = (curve[j] - 0.5f) * K;
        curve[j] = half_jump != 0.0 ? wrap_corrected (c, phases[j], half_jump, step, below_one) : c;
    }
}

// Every path but sse2 takes the AVX loop, so the caller may pass another path only on a processor
// that has AVX.
void curve_osc_steady_mix (rsplold::KernelPath path, const float* tone, float* x, const float* curve, const double* phases, int count,
                           float K, double half_jump, double step, float ds, float ws, float w) noexcept
{
    (path != rsplold::KernelPath::sse2 ? curve_osc_mix_avx : curve_osc_mix_on) (tone, x, curve, phases, count, K, half_jump, step, ds,
                                                                                 ws, w);
}
}
