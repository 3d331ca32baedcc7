// The harmonic reads of a block on each vector path.
#include "dsp/foundation/rsplold/HarmBlock.h"

#include <algorithm>
#include <bit>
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

// The longest run whose positions are found ahead of its reads.
constexpr long kRun = 64;

// A run's positions as the 256-bit kernels take them (InterpFlt::interpolate_records_x4_avx): the
// phase records by their byte offsets, so that a read finds its record with one add.
struct Positions
{
    alignas (32) int32_t index[kRun];
    alignas (32) uint32_t record[kRun];
    alignas (32) float   q[kRun];
};

// Positions four at a time in 256-bit doubles, each the one position() finds. Every step is
// exact on integers below 2^53, so the table length in 32.32 must stay below that (vector_ok):
// the truncated product is clamped as a double (a value the integer conversion cannot hold
// - not a number, or 2^63 and beyond - goes to 0 as the conversion's overflow value clamps
// there), the shift by the level is a floor of a division by a power of two, and so are the
// splits of the result into table index (its bits from 32 up), phase record (bits 26 to 31) and
// blend (the bits below, as a fraction); the record times its size in bytes is exact too. The
// random-access reads first take a phase that is not finite as 0 and the rest to its place in
// the cycle, and wrap an index past a looping level.
// A copy's phase, carrier + offset in the cycle (as x - floor (x), 0 where that rounds to 1).
inline double offset_phase (double carrier, double offset) noexcept
{
    const double x = carrier + offset;
    const double y = x - std::floor (x);
    return y >= 1.0 ? 0.0 : y;
}

template <bool Cycle>
struct VectorPositions
{
    __m256d len, top, level_scale, wrap, record_bytes; // level_scale: 2^-level, built from its bits

    [[gnu::target ("avx")]] VectorPositions (int64_t len_fix, int level, int64_t wrap_fix, int bytes) noexcept
        : len (_mm256_set1_pd (double (len_fix))), top (_mm256_set1_pd (double (len_fix - 1))),
          level_scale (_mm256_set1_pd (std::bit_cast<double> (uint64_t (1023 - level) << 52))),
          wrap (_mm256_set1_pd (double (wrap_fix))), record_bytes (_mm256_set1_pd (double (bytes)))
    {
    }

    [[gnu::target ("avx")]] void four (const double phases[4], Positions& out, long at) const noexcept
    {
        four_of (_mm256_loadu_pd (phases), out, at);
    }

    // The positions of four copies' phases (offset_phase's values: x - floor (x) is exact, and
    // -0 and +0 give the same position).
    [[gnu::target ("avx")]] void four_offset (const double carrier[4], __m256d offset, Positions& out, long at) const noexcept
    {
        const __m256d x = _mm256_add_pd (_mm256_loadu_pd (carrier), offset);
        const __m256d y = _mm256_sub_pd (x, _mm256_floor_pd (x));
        four_of (_mm256_andnot_pd (_mm256_cmp_pd (y, _mm256_set1_pd (1.0), _CMP_GE_OQ), y), out, at);
    }

    [[gnu::target ("avx")]] void four_of (__m256d p, Positions& out, long at) const noexcept
    {
        if constexpr (Cycle)
        {
            const __m256d magnitude = _mm256_andnot_pd (_mm256_set1_pd (-0.0), p);
            p = _mm256_and_pd (p, _mm256_cmp_pd (magnitude, _mm256_set1_pd (INFINITY), _CMP_LT_OQ));
            p = _mm256_sub_pd (p, _mm256_floor_pd (p));
            p = _mm256_add_pd (p, _mm256_and_pd (_mm256_cmp_pd (p, _mm256_setzero_pd(), _CMP_LT_OQ), _mm256_set1_pd (1.0)));
        }
        __m256d t = _mm256_round_pd (_mm256_mul_pd (p, len), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        t = _mm256_and_pd (t, _mm256_cmp_pd (t, _mm256_set1_pd (9223372036854775808.0), _CMP_LT_OQ));
        t = _mm256_min_pd (_mm256_max_pd (t, _mm256_setzero_pd()), top);
        __m256d u = _mm256_floor_pd (_mm256_mul_pd (t, level_scale));
        if constexpr (Cycle)
            u = _mm256_sub_pd (u, _mm256_and_pd (_mm256_cmp_pd (u, wrap, _CMP_GE_OQ), wrap));
        // u / 2^26: its integer part v is the table index and phase record together (v = 64
        // index + record), its fractional part the blend.
        const __m256d w = _mm256_mul_pd (u, _mm256_set1_pd (0x1p-26));
        const __m256d v = _mm256_floor_pd (w);
        const __m256d blend = _mm256_sub_pd (w, v);
        const __m256d index = _mm256_floor_pd (_mm256_mul_pd (v, _mm256_set1_pd (0x1p-6)));
        const __m256d phase = _mm256_sub_pd (v, _mm256_mul_pd (index, _mm256_set1_pd (64.0)));
        _mm_store_si128 (reinterpret_cast<__m128i*> (out.index + at), _mm256_cvttpd_epi32 (index));
        _mm_store_si128 (reinterpret_cast<__m128i*> (out.record + at), _mm256_cvttpd_epi32 (_mm256_mul_pd (phase, record_bytes)));
        _mm_store_ps (out.q + at, _mm256_cvtpd_ps (blend));
    }
};

bool vector_ok (int64_t len_fix, int level) noexcept
{
    return len_fix > 0 && len_fix <= (int64_t (1) << 53) && level >= 0 && level < 64;
}

// Where a run reads: a table level, its length in 32.32 and, for the random-access reads, the
// length past which a looping level's index wraps (0: none).
struct RunTable
{
    const float* table;
    int64_t len_fix;
    int level;
    int64_t wrap_fix;
};

// The positions of n phases (1 .. kRun), and copies of the last one up to a multiple of four.
// With Offset the phases are copy phases, carrier[j] + offset taken into the cycle (in: the
// carrier's phases).
template <bool Cycle, bool Offset = false>
[[gnu::target ("avx")]] void find_positions (const RunTable& at, int record_bytes, const double in[], long n, Positions& out,
                                             double offset = 0.0) noexcept
{
    const VectorPositions<Cycle> vp (at.len_fix, at.level, at.wrap_fix, record_bytes);
    const __m256d shift = _mm256_set1_pd (offset);
    const auto four = [&] (const double* from, long i) [[gnu::always_inline]] {
        if constexpr (Offset)
            vp.four_offset (from, shift, out, i);
        else
            vp.four (from, out, i);
    };
    long i = 0;
    for (; i + 4 <= n; i += 4)
        four (in + i, i);
    if (i < n)
    {
        double rest[4];
        for (long j = 0; j < 4; ++j)
            rest[j] = in[std::min (i + j, n - 1)];
        four (rest, i);
    }
}

// Four reads (count of them, 1..4) into dst: stored, or with Add added at a gain (dst + read x
// gain, a float multiply and an add per read). The product is held apart from the add, so that
// a build for processors with fused multiply-adds cannot join them into one rounding.
template <bool Add>
[[gnu::always_inline]] inline void put (__m128 reads, float gain, float dst[], long count) noexcept
{
    if constexpr (Add)
    {
        reads = _mm_mul_ps (reads, _mm_set1_ps (gain));
        asm ("" : "+x"(reads));
    }
    if (count == 4)
    {
        _mm_storeu_ps (dst, Add ? _mm_add_ps (_mm_loadu_ps (dst), reads) : reads);
        return;
    }
    alignas (16) float all[4];
    _mm_store_ps (all, reads);
    for (long j = 0; j < count; ++j)
        dst[j] = Add ? dst[j] + all[j] : all[j];
}

// A run's reads four a pass with the 256-bit kernel (the last pass on the padded positions).
template <int S, bool Add>
[[gnu::target ("avx")]] void reads_avx (const InterpFlt<S>& k, const float* base, const Positions& p, float gain,
                                        float dst[], long n) noexcept
{
    long i = 0;
    for (; i + 4 <= n; i += 4)
        put<Add> (k.interpolate_records_x4_avx (base, p.index + i, p.record + i, p.q + i), gain, dst + i, 4);
    if (i < n)
        put<Add> (k.interpolate_records_x4_avx (base, p.index + i, p.record + i, p.q + i), gain, dst + i, n - i);
}

template <bool Add>
[[gnu::target ("avx,fma")]] void reads_fma (const InterpFlt<1>& k12, const float* base, const Positions& p, float gain,
                                            float dst[], long n) noexcept
{
    long i = 0;
    for (; i + 4 <= n; i += 4)
        put<Add> (k12.interpolate_records_x4_fma (base, p.index + i, p.record + i, p.q + i), gain, dst + i, 4);
    if (i < n)
        put<Add> (k12.interpolate_records_x4_fma (base, p.index + i, p.record + i, p.q + i), gain, dst + i, n - i);
}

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

template <int S>
using Reads = void (*) (const InterpFlt<S>&, const float*, const Positions&, float, float[], long) noexcept;

// The 256-bit paths: a run's positions, then its reads (Offset: as find_positions; gain: as the
// reads take it).
template <int S, bool Cycle, bool Offset = false>
void read_runs (Reads<S> reads, const InterpFlt<S>& k, const RunTable& at, const double in[], float dst[], long n,
                double offset = 0.0, float gain = 1.0f) noexcept
{
    Positions p;
    for (long done = 0; done < n; done += kRun)
    {
        const long m = std::min (kRun, n - done);
        find_positions<Cycle, Offset> (at, InterpFlt<S>::record_bytes, in + done, m, p, offset);
        reads (k, at.table, p, gain, dst + done, m);
    }
}

void read_random_sse2 (const InterpFlt<2>& k24, const RandomReadContext& ctx, const double phases[], float dst[],
                       long n) noexcept
{
    const double lenf = double (ctx._len_fix);
    for (long i = 0; i < n; ++i)
    {
        double ph = std::isfinite (phases[i]) ? phases[i] : 0.0;
        ph -= std::floor (ph);
        if (ph < 0)
            ph += 1;
        int64_t t = int64_t (std::trunc (ph * lenf));
        t = std::clamp<int64_t> (t, 0, ctx._len_fix - 1);
        int64_t u = t >> ctx._level;
        if (ctx._wrap > 0 && (u >> 32) >= ctx._wrap)
            u -= ctx._wrap << 32;
        dst[i] = k24.interpolate (ctx._table + (u >> 32), uint32_t (u));
    }
}
}

namespace
{
// The harmonic reads at n phases (Offset: copy phases, carrier + offset), stored or added (Add).
template <bool Add, bool Offset>
void harm_block (KernelPath path, const InterpFlt<1>& k12, const Ctx& ctx, const double in[], double offset, float gain,
                 float dst[], long n) noexcept
{
    // A table too long for exact positions in doubles (beyond any wave bank's) takes the 4-wide path.
    if (path != KernelPath::sse2 && vector_ok (ctx._len_fix, ctx._level))
    {
        const RunTable at { ctx._table, ctx._len_fix, ctx._level, 0 };
        read_runs<1, false, Offset> (path == KernelPath::fma ? &reads_fma<Add> : &reads_avx<1, Add>, k12, at, in, dst, n,
                                     offset, gain);
        return;
    }
    double phases[kRun];
    float reads[kRun];
    for (long done = 0; done < n; done += kRun)
    {
        const long m = std::min (kRun, n - done);
        const double* at = in + done;
        if constexpr (Offset)
        {
            for (long j = 0; j < m; ++j)
                phases[j] = offset_phase (in[done + j], offset);
            at = phases;
        }
        read_sse2 (k12, ctx, at, Add ? reads : dst + done, m);
        if constexpr (Add)
            for (long j = 0; j < m; ++j)
                dst[done + j] += reads[j] * gain;
    }
}
}

void read_harm_block_on (KernelPath path, const InterpFlt<1>& k12, const Ctx& ctx, const double phases[], float dst[],
                         long n) noexcept
{
    harm_block<false, false> (path, k12, ctx, phases, 0.0, 1.0f, dst, n);
}

void read_harm_offset_block_on (KernelPath path, const InterpFlt<1>& k12, const Ctx& ctx, const double carrier[], double offset,
                                float dst[], long n) noexcept
{
    harm_block<false, true> (path, k12, ctx, carrier, offset, 1.0f, dst, n);
}

void add_harm_block_on (KernelPath path, const InterpFlt<1>& k12, const Ctx& ctx, const double phases[], float gain,
                        float dst[], long n) noexcept
{
    harm_block<true, false> (path, k12, ctx, phases, 0.0, gain, dst, n);
}

void add_harm_offset_block_on (KernelPath path, const InterpFlt<1>& k12, const Ctx& ctx, const double carrier[],
                               double offset, float gain, float dst[], long n) noexcept
{
    harm_block<true, true> (path, k12, ctx, carrier, offset, gain, dst, n);
}

void read_random_block_on (KernelPath path, const InterpFlt<2>& k24, const RandomReadContext& ctx, const double phases[],
                           float dst[], long n) noexcept
{
    if (path != KernelPath::sse2 && vector_ok (ctx._len_fix, ctx._level))
    {
        const RunTable at { ctx._table, ctx._len_fix, ctx._level, ctx._wrap << 32 };
        read_runs<2, true> (&reads_avx<2, false>, k24, at, phases, dst, n);
        return;
    }
    read_random_sse2 (k24, ctx, phases, dst, n);
}

} // namespace rsplold
