// The harmonic reads of a block on each vector path.
#include "dsp/foundation/rsplold/HarmBlock.h"

#include <algorithm>
#include <cmath>

namespace rsplold
{

namespace
{
using Ctx = ResamplerFltPhaseWarp::HarmReadContext;

// Where read_harm reads phase p: the table position and the 32-bit fraction.
inline void position (const Ctx& ctx, double p, const float*& src, uint32_t& f) noexcept
{
    int64_t t = int64_t (std::trunc (p * ctx._len_dbl));
    t = std::clamp<int64_t> (t, 0, ctx._len_fix - 1);
    const int64_t u = t >> ctx._level;
    src = ctx._table + (u >> 32);
    f = uint32_t (u);
}

// Positions four at a time in 256-bit doubles, each the one position() finds. Every step is
// exact on integers below 2^53, so the table length in 32.32 must stay below that (vector_ok):
// the truncated product is clamped as a double (a value the integer conversion cannot hold
// - not a number, or 2^63 and beyond - goes to 0 as the conversion's overflow value clamps
// there), the shift by the level is a floor of a division by a power of two, and index and
// fraction are the quotient and remainder by 2^32.
struct VectorPositions
{
    const Ctx& ctx;
    __m256d len, top, level_scale;

    static bool vector_ok (const Ctx& ctx) noexcept
    {
        return ctx._len_fix > 0 && ctx._len_fix <= (int64_t (1) << 53) && ctx._level >= 0 && ctx._level < 64;
    }

    [[gnu::target ("avx")]] explicit VectorPositions (const Ctx& c) noexcept
        : ctx (c), len (_mm256_set1_pd (c._len_dbl)), top (_mm256_set1_pd (double (c._len_fix - 1))),
          level_scale (_mm256_set1_pd (std::ldexp (1.0, -c._level)))
    {
    }

    [[gnu::target ("avx")]] void four (const double p[4], const float* src[4], uint32_t f[4]) const noexcept
    {
        const __m256d two63 = _mm256_set1_pd (9223372036854775808.0);
        __m256d t = _mm256_round_pd (_mm256_mul_pd (_mm256_loadu_pd (p), len), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        t = _mm256_and_pd (t, _mm256_cmp_pd (t, two63, _CMP_LT_OQ));
        t = _mm256_min_pd (_mm256_max_pd (t, _mm256_setzero_pd()), top);
        const __m256d u = _mm256_floor_pd (_mm256_mul_pd (t, level_scale));
        const __m256d index = _mm256_floor_pd (_mm256_mul_pd (u, _mm256_set1_pd (1.0 / 4294967296.0)));
        const __m256d frac = _mm256_sub_pd (u, _mm256_mul_pd (index, _mm256_set1_pd (4294967296.0)));
        // The fraction (0 .. 2^32 - 1) through the signed conversion, offset by 2^31.
        const __m128i fi = _mm_xor_si128 (_mm256_cvttpd_epi32 (_mm256_sub_pd (frac, _mm256_set1_pd (2147483648.0))),
                                          _mm_set1_epi32 (int (0x80000000u)));
        alignas (16) int32_t idx[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (idx), _mm256_cvttpd_epi32 (index));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (f), fi);
        for (int j = 0; j < 4; ++j)
            src[j] = ctx._table + idx[j];
    }
};

void read_sse2 (const InterpFlt<1>& k12, const Ctx& ctx, const double phases[], float dst[], long n) noexcept
{
    long i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const float* src[4];
        uint32_t     f[4];
        for (int j = 0; j < 4; ++j)
            position (ctx, phases[i + j], src[j], f[j]);
        _mm_storeu_ps (dst + i, k12.interpolate_x4 (src, f));
    }
    for (; i < n; ++i)
    {
        const float* src;
        uint32_t     f;
        position (ctx, phases[i], src, f);
        dst[i] = k12.interpolate (src, f);
    }
}

// The longest run whose positions are found ahead of its reads.
constexpr long kRun = 64;

// Positions of n (up to kRun) phases, four at a time where the table allows.
[[gnu::target ("avx")]] void positions (const Ctx& ctx, const double phases[], long n, const float* src[],
                                        uint32_t f[]) noexcept
{
    long i = 0;
    if (VectorPositions::vector_ok (ctx))
    {
        const VectorPositions pos (ctx);
        for (; i + 4 <= n; i += 4)
            pos.four (phases + i, src + i, f + i);
    }
    for (; i < n; ++i)
        position (ctx, phases[i], src[i], f[i]);
}

// The reads of one run: eight a pass with the 256-bit kernel, a rest of four or more in one 4-wide
// pass, the last few one by one as on the 4-wide path.
[[gnu::target ("avx")]] void reads_avx (const InterpFlt<1>& k12, const float* const src[], const uint32_t f[],
                                        float dst[], long n) noexcept
{
    long i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (dst + i, k12.interpolate_x8_avx (src + i, f + i));
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (dst + i, k12.interpolate_x4 (src + i, f + i));
    for (; i < n; ++i)
        dst[i] = k12.interpolate (src[i], f[i]);
}

[[gnu::target ("avx,fma")]] void reads_fma (const InterpFlt<1>& k12, const float* const src[], const uint32_t f[],
                                            float dst[], long n) noexcept
{
    long i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (dst + i, k12.interpolate_x8_fma (src + i, f + i));
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (dst + i, k12.interpolate_x4_fma (src + i, f + i));
    for (; i < n; ++i)
        dst[i] = k12.interpolate (src[i], f[i]);
}

using Reads = void (*) (const InterpFlt<1>&, const float* const[], const uint32_t[], float[], long) noexcept;

// The 256-bit paths: a run's positions, then its reads.
template <Reads R>
void read_runs (const InterpFlt<1>& k12, const Ctx& ctx, const double phases[], float dst[], long n) noexcept
{
    const float* src[kRun];
    uint32_t     f[kRun];
    for (long done = 0; done < n; done += kRun)
    {
        const long m = std::min (kRun, n - done);
        positions (ctx, phases + done, m, src, f);
        R (k12, src, f, dst + done, m);
    }
}
}

void read_harm_block_on (KernelPath path, const InterpFlt<1>& k12, const Ctx& ctx, const double phases[], float dst[],
                         long n) noexcept
{
    switch (path)
    {
        case KernelPath::fma: read_runs<reads_fma> (k12, ctx, phases, dst, n); return;
        case KernelPath::avx: read_runs<reads_avx> (k12, ctx, phases, dst, n); return;
        case KernelPath::sse2: break;
    }
    read_sse2 (k12, ctx, phases, dst, n);
}

} // namespace rsplold
