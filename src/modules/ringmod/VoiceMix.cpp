// A unison voice added into the wet sums, built for every processor and for those with AVX.
#include "modules/ringmod/VoiceMix.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <immintrin.h>

namespace sorbel::ringmod
{
namespace
{
// Samples from..n - 1 one at a time. Elementwise only, so a vector build's lanes do these
// operations in this order; no fused multiply-adds are allowed into any build (none targets them).
[[gnu::always_inline]] inline void mix_body (float* __restrict wet_l, float* __restrict wet_r, const float* __restrict side_l,
                                            const float* __restrict side_r, const float* __restrict env, int from, int n,
                                            const VoiceMix& v) noexcept
{
    const float inv = 1.0f / (float) n;
    for (int i = from; i < n; ++i)
    {
        const float t = (float) (i + 1) * inv;
        const float w = env[i] * (v.l0 + (v.l1 - v.l0) * t);
        wet_l[i] += side_l[i] * w * (v.sl + (v.tl - v.sl) * t);
        wet_r[i] += side_r[i] * w * (v.sr + (v.tr - v.sr) * t);
    }
}
}

void mix_voice_plain (float* wet_l, float* wet_r, const float* side_l, const float* side_r, const float* env, int n,
                      const VoiceMix& v) noexcept
{
    mix_body (wet_l, wet_r, side_l, side_r, env, 0, n, v);
}

[[gnu::target ("avx")]] void mix_voice_avx (float* wet_l, float* wet_r, const float* side_l, const float* side_r,
                                            const float* env, int n, const VoiceMix& v) noexcept
{
    const __m256 inv = _mm256_set1_ps (1.0f / (float) n);
    const __m256 l0 = _mm256_set1_ps (v.l0), dl = _mm256_set1_ps (v.l1 - v.l0);
    const __m256 sl = _mm256_set1_ps (v.sl), dsl = _mm256_set1_ps (v.tl - v.sl);
    const __m256 sr = _mm256_set1_ps (v.sr), dsr = _mm256_set1_ps (v.tr - v.sr);
    __m256i index = _mm256_setr_epi32 (1, 2, 3, 4, 5, 6, 7, 8);
    const __m128i eight = _mm_set1_epi32 (8);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 t = _mm256_mul_ps (_mm256_cvtepi32_ps (index), inv);
        const __m256 w = _mm256_mul_ps (_mm256_loadu_ps (env + i), _mm256_add_ps (l0, _mm256_mul_ps (dl, t)));
        const __m256 gl = _mm256_add_ps (sl, _mm256_mul_ps (dsl, t));
        const __m256 gr = _mm256_add_ps (sr, _mm256_mul_ps (dsr, t));
        _mm256_storeu_ps (wet_l + i, _mm256_add_ps (_mm256_loadu_ps (wet_l + i),
                                                    _mm256_mul_ps (_mm256_mul_ps (_mm256_loadu_ps (side_l + i), w), gl)));
        _mm256_storeu_ps (wet_r + i, _mm256_add_ps (_mm256_loadu_ps (wet_r + i),
                                                    _mm256_mul_ps (_mm256_mul_ps (_mm256_loadu_ps (side_r + i), w), gr)));
        // Eight more in each half (the 256-bit integer add needs AVX2).
        index = _mm256_setr_m128i (_mm_add_epi32 (_mm256_castsi256_si128 (index), eight),
                                   _mm_add_epi32 (_mm256_extractf128_si256 (index, 1), eight));
    }
    mix_body (wet_l, wet_r, side_l, side_r, env, i, n, v);
}

void mix_voice (float* wet_l, float* wet_r, const float* side_l, const float* side_r, const float* env, int n,
                const VoiceMix& v) noexcept
{
    if (rsplold::kernel_path() != rsplold::KernelPath::sse2)
        mix_voice_avx (wet_l, wet_r, side_l, side_r, env, n, v);
    else
        mix_voice_plain (wet_l, wet_r, side_l, side_r, env, n, v);
}

} // namespace sorbel::ringmod
