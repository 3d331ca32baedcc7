// Block-constant gains on two channels, eight samples a step where the processor has AVX.
#include "dsp/foundation/mix/StereoGains.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <immintrin.h>

namespace ziv::dsp::mix
{

namespace
{
// Scales, copies with scaling or cross-mixes two channels under gains that stay fixed for the
// whole call. Each public method picks a path: the AVX variant runs when the caller leaves widest
// true and the processor check passes, otherwise the plain loop runs from sample 0. The AVX
// variants take whole groups of eight and pass the index they reached to the plain loop, which
// finishes the rest. No state is kept between calls.
void scale_plain (float* l, float* r, int i, int n, float gl, float gr) noexcept
{
    for (; i < n; ++i)
    {
        l[i] *= gl;
        r[i] *= gr;
    }
}

void scale_from_plain (float* l, float* r, const float* sl, const float* sr, int i, int n, float gl, float gr) noexcept
{
    for (; i < n; ++i)
    {
        l[i] = sl[i] * gl;
        r[i] = sr[i] * gr;
    }
}

void blend_plain (float* l, float* r, const float* dl, const float* dr, int i, int n, float wet, float dry) noexcept
{
    for (; i < n; ++i)
    {
        l[i] = wet * l[i] + dry * dl[i];
        r[i] = wet * r[i] + dry * dr[i];
    }
}

// The attribute enables AVX for this function alone, so it may be called only after avx_path_runs
// has agreed.
[[gnu::target ("avx")]] void scale_avx (float* l, float* r, int n, float gl, float gr) noexcept
{
    const __m256 vl = _mm256_set1_ps (gl), vr = _mm256_set1_ps (gr);
    int i = 0;
    // With n = 19 the loop runs at i = 0 and 8 and stops at 16, leaving samples 16 to 18 to the
    // plain loop. Below eight samples it does not run at all.
    for (; i + 8 <= n; i += 8)
    {
        _mm256_storeu_ps (l + i, _mm256_mul_ps (_mm256_loadu_ps (l + i), vl));
        _mm256_storeu_ps (r + i, _mm256_mul_ps (_mm256_loadu_ps (r + i), vr));
    }
    scale_plain (l, r, i, n, gl, gr);
}

[[gnu::target ("avx")]] void scale_from_avx (float* l, float* r, const float* sl, const float* sr, int n, float gl, float gr) noexcept
{
    const __m256 vl = _mm256_set1_ps (gl), vr = _mm256_set1_ps (gr);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        // Eight samples are loaded before any is stored, so sl may equal l. The unaligned forms
        // accept any float address.
        _mm256_storeu_ps (l + i, _mm256_mul_ps (_mm256_loadu_ps (sl + i), vl));
        _mm256_storeu_ps (r + i, _mm256_mul_ps (_mm256_loadu_ps (sr + i), vr));
    }
    scale_from_plain (l, r, sl, sr, i, n, gl, gr);
}

[[gnu::target ("avx")]] void blend_avx (float* l, float* r, const float* dl, const float* dr, int n, float wet, float dry) noexcept
{
    const __m256 w = _mm256_set1_ps (wet), d = _mm256_set1_ps (dry);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        // Separate multiply and add, not a fused one, keep the plain loop's rounding.
        const __m256 yl = _mm256_add_ps (_mm256_mul_ps (w, _mm256_loadu_ps (l + i)), _mm256_mul_ps (d, _mm256_loadu_ps (dl + i)));
        const __m256 yr = _mm256_add_ps (_mm256_mul_ps (w, _mm256_loadu_ps (r + i)), _mm256_mul_ps (d, _mm256_loadu_ps (dr + i)));
        _mm256_storeu_ps (l + i, yl);
        _mm256_storeu_ps (r + i, yr);
    }
    blend_plain (l, r, dl, dr, i, n, wet, dry);
}
} // namespace

void StereoGains::scale (float* l, float* r, int n, float gl, float gr, bool widest) noexcept
{
    if (widest && rsplold::avx_path_runs())
        scale_avx (l, r, n, gl, gr);
    else
        scale_plain (l, r, 0, n, gl, gr);
}

void StereoGains::scale_from (float* l, float* r, const float* sl, const float* sr, int n, float gl, float gr, bool widest) noexcept
{
    if (widest && rsplold::avx_path_runs())
        scale_from_avx (l, r, sl, sr, n, gl, gr);
    else
        scale_from_plain (l, r, sl, sr, 0, n, gl, gr);
}

void StereoGains::blend (float* l, float* r, const float* dl, const float* dr, int n, float wet, float dry, bool widest) noexcept
{
    if (widest && rsplold::avx_path_runs())
        blend_avx (l, r, dl, dr, n, wet, dry);
    else
        blend_plain (l, r, dl, dr, 0, n, wet, dry);
}

} // namespace ziv::dsp::mix
