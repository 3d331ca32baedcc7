// Plain oversampled blocks of several table readers rendered side by side.
#include "dsp/foundation/rsplold/PlainGroup.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <type_traits>

namespace rsplold
{

namespace
{
using Vec = juce::dsp::SIMDRegister<float>;
static_assert (Vec::size() == 4, "the decimator lanes hold four readers");

// The decimators' states as lanes (row j holds field j of every decimator) and back.
void states_to_lanes (Downsampler2Flt::State* const state[4], float (&lanes)[9][4]) noexcept
{
    for (int k = 0; k < 4; ++k)
    {
        const auto& s = *state[k];
        const float v[9] = { s.xa, s.xb, s.a0, s.b0, s.a1, s.b1, s.a2, s.b2, s.a3 };
        for (int j = 0; j < 9; ++j)
            lanes[j][k] = v[j];
    }
}

void lanes_to_states (const float (&lanes)[9][4], Downsampler2Flt::State* const state[4]) noexcept
{
    for (int k = 0; k < 4; ++k)
        *state[k] = { lanes[0][k], lanes[1][k], lanes[2][k], lanes[3][k], lanes[4][k], lanes[5][k], lanes[6][k],
                      lanes[7][k], lanes[8][k] };
}
}

void downsample_block_x4 (const float coef[7], Downsampler2Flt::State* const state[4], const float* const src[4],
                          float* const dst[4], long n) noexcept
{
    // Lane k is decimator k; the operations per lane are those of downsample_block's two paths:
    // path A on the odd inputs (three coefficients c0, c2, c4, c6 in four sections), path B on
    // the even ones (c1, c3, c5).
    alignas (16) float lanes[9][4];
    states_to_lanes (state, lanes);
    Vec xa = Vec::fromRawArray (lanes[0]), xb = Vec::fromRawArray (lanes[1]);
    Vec a0 = Vec::fromRawArray (lanes[2]), b0 = Vec::fromRawArray (lanes[3]);
    Vec a1 = Vec::fromRawArray (lanes[4]), b1 = Vec::fromRawArray (lanes[5]);
    Vec a2 = Vec::fromRawArray (lanes[6]), b2 = Vec::fromRawArray (lanes[7]);
    Vec a3 = Vec::fromRawArray (lanes[8]);
    const Vec c0 (coef[0]), c1 (coef[1]), c2 (coef[2]), c3 (coef[3]), c4 (coef[4]), c5 (coef[5]), c6 (coef[6]);

    auto step = [&] (Vec e, Vec o) noexcept {
        const Vec na0 = (o - a0) * c0 + xa;
        const Vec nb0 = (e - b0) * c1 + xb;
        xa = o;
        xb = e;
        const Vec na1 = (na0 - a1) * c2 + a0;
        const Vec nb1 = (nb0 - b1) * c3 + b0;
        const Vec na2 = (na1 - a2) * c4 + a1;
        const Vec nb2 = (nb1 - b2) * c5 + b1;
        const Vec na3 = (na2 - a3) * c6 + a2;
        a0 = na0; b0 = nb0; a1 = na1; b1 = nb1; a2 = na2; b2 = nb2; a3 = na3;
        return na3 + nb2;
    };

    // Two output samples a pass: each lane's four inputs (e0 o0 e1 o1) loaded as a row and the
    // 4 x 4 block turned so that one vector holds one input of every lane; the two results are
    // turned back into each lane's pair.
    long i = 0;
    for (; i + 2 <= n; i += 2)
    {
        __m128 r0 = _mm_loadu_ps (src[0] + 2 * i), r1 = _mm_loadu_ps (src[1] + 2 * i);
        __m128 r2 = _mm_loadu_ps (src[2] + 2 * i), r3 = _mm_loadu_ps (src[3] + 2 * i);
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        const __m128 y0 = step (Vec (r0), Vec (r1)).value;
        const __m128 y1 = step (Vec (r2), Vec (r3)).value;
        const __m128 lo = _mm_unpacklo_ps (y0, y1); // lanes 0, 1
        const __m128 hi = _mm_unpackhi_ps (y0, y1); // lanes 2, 3
        _mm_storel_pi (reinterpret_cast<__m64*> (dst[0] + i), lo);
        _mm_storeh_pi (reinterpret_cast<__m64*> (dst[1] + i), lo);
        _mm_storel_pi (reinterpret_cast<__m64*> (dst[2] + i), hi);
        _mm_storeh_pi (reinterpret_cast<__m64*> (dst[3] + i), hi);
    }
    alignas (16) float even[4], odd[4], out[4];
    for (; i < n; ++i)
    {
        for (int k = 0; k < 4; ++k)
        {
            even[k] = src[k][2 * i];
            odd[k] = src[k][2 * i + 1];
        }
        step (Vec::fromRawArray (even), Vec::fromRawArray (odd)).copyToRawArray (out);
        for (int k = 0; k < 4; ++k)
            dst[k][i] = out[k];
    }

    xa.copyToRawArray (lanes[0]); xb.copyToRawArray (lanes[1]);
    a0.copyToRawArray (lanes[2]); b0.copyToRawArray (lanes[3]);
    a1.copyToRawArray (lanes[4]); b1.copyToRawArray (lanes[5]);
    a2.copyToRawArray (lanes[6]); b2.copyToRawArray (lanes[7]);
    a3.copyToRawArray (lanes[8]);
    lanes_to_states (lanes, state);
}

namespace
{
// One all-pass section of the decimator in eight lanes: (x - y) c + z.
[[gnu::target ("avx")]] inline __m256 section (__m256 x, __m256 y, __m256 c, __m256 z) noexcept
{
    return _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (x, y), c), z);
}

// Rows of floats a fixed number of floats apart (rows of one array): the address of a row is its
// first row's plus a constant, where a row of pointers would take a load each time.
template <long Stride>
struct FixedRows
{
    const float* first;
    const float* operator[] (int k) const noexcept { return first + k * Stride; }
};

// Floats at..at + 7 of the eight rows src[k], turned: t[j] holds float at + j of every row. Src:
// an array of row pointers, or FixedRows.
template <class Src>
[[gnu::target ("avx")]] inline void transpose_8x8 (const Src& src, long at, __m256 t[8]) noexcept
{
    // Rows k and k + 4 share a register (low and high halves), so the in-lane shuffles below
    // turn both 4 x 4 quarters of each half at once.
    __m256 r[8];
    for (int k = 0; k < 4; ++k)
    {
        r[k] = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (src[k] + at)), _mm_loadu_ps (src[k + 4] + at), 1);
        r[k + 4] = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (src[k] + at + 4)),
                                         _mm_loadu_ps (src[k + 4] + at + 4), 1);
    }
    for (int h = 0; h < 2; ++h)
    {
        __m256* q = r + 4 * h;
        const __m256 u0 = _mm256_unpacklo_ps (q[0], q[1]), u1 = _mm256_unpackhi_ps (q[0], q[1]);
        const __m256 u2 = _mm256_unpacklo_ps (q[2], q[3]), u3 = _mm256_unpackhi_ps (q[2], q[3]);
        t[4 * h + 0] = _mm256_shuffle_ps (u0, u2, _MM_SHUFFLE (1, 0, 1, 0));
        t[4 * h + 1] = _mm256_shuffle_ps (u0, u2, _MM_SHUFFLE (3, 2, 3, 2));
        t[4 * h + 2] = _mm256_shuffle_ps (u1, u3, _MM_SHUFFLE (1, 0, 1, 0));
        t[4 * h + 3] = _mm256_shuffle_ps (u1, u3, _MM_SHUFFLE (3, 2, 3, 2));
    }
}

// Four vectors of eight lanes (y_j: sample i + j of every lane) stored as four samples of each
// lane's output dst[k] + i.
[[gnu::target ("avx")]] inline void store_4x8 (__m256 y0, __m256 y1, __m256 y2, __m256 y3, float* const dst[8], long i) noexcept
{
    const __m256 u0 = _mm256_unpacklo_ps (y0, y1), u1 = _mm256_unpackhi_ps (y0, y1);
    const __m256 u2 = _mm256_unpacklo_ps (y2, y3), u3 = _mm256_unpackhi_ps (y2, y3);
    // Lane k in the low half, lane k + 4 in the high one.
    const __m256 v[4] = { _mm256_shuffle_ps (u0, u2, _MM_SHUFFLE (1, 0, 1, 0)), _mm256_shuffle_ps (u0, u2, _MM_SHUFFLE (3, 2, 3, 2)),
                          _mm256_shuffle_ps (u1, u3, _MM_SHUFFLE (1, 0, 1, 0)), _mm256_shuffle_ps (u1, u3, _MM_SHUFFLE (3, 2, 3, 2)) };
    for (int k = 0; k < 4; ++k)
    {
        _mm_storeu_ps (dst[k] + i, _mm256_castps256_ps128 (v[k]));
        _mm_storeu_ps (dst[k + 4] + i, _mm256_extractf128_ps (v[k], 1));
    }
}

// The eight rows r[k] (eight floats each) turned: t[j] holds float j of every row.
[[gnu::target ("avx")]] inline void transpose_rows_8x8 (const __m256 r[8], __m256 t[8]) noexcept
{
    const __m256 u0 = _mm256_unpacklo_ps (r[0], r[1]), u1 = _mm256_unpackhi_ps (r[0], r[1]);
    const __m256 u2 = _mm256_unpacklo_ps (r[2], r[3]), u3 = _mm256_unpackhi_ps (r[2], r[3]);
    const __m256 u4 = _mm256_unpacklo_ps (r[4], r[5]), u5 = _mm256_unpackhi_ps (r[4], r[5]);
    const __m256 u6 = _mm256_unpacklo_ps (r[6], r[7]), u7 = _mm256_unpackhi_ps (r[6], r[7]);
    const __m256 v0 = _mm256_shuffle_ps (u0, u2, _MM_SHUFFLE (1, 0, 1, 0)), v1 = _mm256_shuffle_ps (u0, u2, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 v2 = _mm256_shuffle_ps (u1, u3, _MM_SHUFFLE (1, 0, 1, 0)), v3 = _mm256_shuffle_ps (u1, u3, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 v4 = _mm256_shuffle_ps (u4, u6, _MM_SHUFFLE (1, 0, 1, 0)), v5 = _mm256_shuffle_ps (u4, u6, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 v6 = _mm256_shuffle_ps (u5, u7, _MM_SHUFFLE (1, 0, 1, 0)), v7 = _mm256_shuffle_ps (u5, u7, _MM_SHUFFLE (3, 2, 3, 2));
    t[0] = _mm256_permute2f128_ps (v0, v4, 0x20); t[4] = _mm256_permute2f128_ps (v0, v4, 0x31);
    t[1] = _mm256_permute2f128_ps (v1, v5, 0x20); t[5] = _mm256_permute2f128_ps (v1, v5, 0x31);
    t[2] = _mm256_permute2f128_ps (v2, v6, 0x20); t[6] = _mm256_permute2f128_ps (v2, v6, 0x31);
    t[3] = _mm256_permute2f128_ps (v3, v7, 0x20); t[7] = _mm256_permute2f128_ps (v3, v7, 0x31);
}


// Eight decimators' states in the lanes of 256-bit registers, with their step (a lambda would
// not take the function's target).
struct Lanes8
{
    __m256 xa, xb, a0, b0, a1, b1, a2, b2, a3;
    __m256 c0, c1, c2, c3, c4, c5, c6;

    // One output sample of every lane from its inputs e (even) and o (odd).
    [[gnu::target ("avx")]] inline __m256 step (__m256 e, __m256 o) noexcept
    {
        const __m256 na0 = section (o, a0, c0, xa);
        const __m256 nb0 = section (e, b0, c1, xb);
        xa = o;
        xb = e;
        const __m256 na1 = section (na0, a1, c2, a0);
        const __m256 nb1 = section (nb0, b1, c3, b0);
        const __m256 na2 = section (na1, a2, c4, a1);
        const __m256 nb2 = section (nb1, b2, c5, b1);
        const __m256 na3 = section (na2, a3, c6, a2);
        a0 = na0; b0 = nb0; a1 = na1; b1 = nb1; a2 = na2; b2 = nb2; a3 = na3;
        return _mm256_add_ps (na3, nb2);
    }
};

// x, or x times half (0.5 in every lane) where Halve.
template <bool Halve>
[[gnu::target ("avx")]] inline __m256 halved (__m256 x, __m256 half) noexcept
{
    if constexpr (Halve)
        return _mm256_mul_ps (x, half);
    else
        return x;
}

// downsample_block_x4's operations in eight lanes; Halve: each input times 0.5 first (the reads
// read_voice_block_fma<false> leaves unhalved, halved here as they are turned into lanes). Src as
// transpose_8x8's (FixedRows spares the loop the reload of eight row pointers every pass, which
// the sixteen pointers in and out leave no registers to hold).
template <bool Halve = false, class Src = const float* const*>
[[gnu::target ("avx")]] void downsample_block_x8_avx (const float coef[7], Downsampler2Flt::State* const state[8],
                                                     const Src src, float* const dst[8], long n) noexcept
{
    const __m256 half = _mm256_set1_ps (0.5f);
    // The states turned into lanes in registers (field j of every decimator in one vector): one
    // load of the first eight fields per state, where field-by-field stores and a vector load
    // would wait on each other.
    Lanes8 d;
    {
        __m256 rows[8], t[8];
        for (int k = 0; k < 8; ++k)
            rows[k] = _mm256_loadu_ps (Downsampler2Flt::fields_of (*state[k]));
        transpose_rows_8x8 (rows, t);
        d.xa = t[0]; d.xb = t[1]; d.a0 = t[2]; d.b0 = t[3]; d.a1 = t[4]; d.b1 = t[5]; d.a2 = t[6]; d.b2 = t[7];
        d.a3 = _mm256_setr_ps (state[0]->a3, state[1]->a3, state[2]->a3, state[3]->a3, state[4]->a3, state[5]->a3, state[6]->a3,
                               state[7]->a3);
    }
    d.c0 = _mm256_set1_ps (coef[0]); d.c1 = _mm256_set1_ps (coef[1]); d.c2 = _mm256_set1_ps (coef[2]);
    d.c3 = _mm256_set1_ps (coef[3]); d.c4 = _mm256_set1_ps (coef[4]); d.c5 = _mm256_set1_ps (coef[5]);
    d.c6 = _mm256_set1_ps (coef[6]);

    // Four output samples a pass: each lane's eight inputs loaded as a row, the 8 x 8 block
    // turned so that vector j holds input j of every lane, and the four results turned back into
    // four samples of each lane.
    long i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m256 t[8];
        transpose_8x8 (src, 2 * i, t);
        const __m256 y0 = d.step (halved<Halve> (t[0], half), halved<Halve> (t[1], half));
        const __m256 y1 = d.step (halved<Halve> (t[2], half), halved<Halve> (t[3], half));
        const __m256 y2 = d.step (halved<Halve> (t[4], half), halved<Halve> (t[5], half));
        const __m256 y3 = d.step (halved<Halve> (t[6], half), halved<Halve> (t[7], half));
        store_4x8 (y0, y1, y2, y3, dst, i);
    }
    alignas (32) float even[8], odd[8], out[8];
    for (; i < n; ++i)
    {
        for (int k = 0; k < 8; ++k)
        {
            even[k] = src[k][2 * i];
            odd[k] = src[k][2 * i + 1];
        }
        _mm256_store_ps (out, d.step (halved<Halve> (_mm256_load_ps (even), half), halved<Halve> (_mm256_load_ps (odd), half)));
        for (int k = 0; k < 8; ++k)
            dst[k][i] = out[k];
    }

    const __m256 fields[8] = { d.xa, d.xb, d.a0, d.b0, d.a1, d.b1, d.a2, d.b2 };
    __m256 rows[8];
    transpose_rows_8x8 (fields, rows);
    alignas (32) float last[8];
    _mm256_store_ps (last, d.a3);
    for (int k = 0; k < 8; ++k)
    {
        _mm256_storeu_ps (Downsampler2Flt::fields_of (*state[k]), rows[k]);
        state[k]->a3 = last[k];
    }
}

// The reads' positions in a run as 64-bit lanes of two vectors: one add steps four of them, and
// their high and low halves give the four table indices and fractions side by side. Inside a run
// an index lies within the table (from 0 on), so it fits 32 bits unsigned. (A struct, as a
// lambda would not take the function's target.)
struct RunPositions
{
    const float* table;
    __m128 p01, p23;
    __m128i step4;

    [[gnu::target ("avx,fma")]] RunPositions (const float* t, int64_t pos, int64_t step) noexcept
        : table (t), p01 (_mm_castsi128_ps (_mm_set_epi64x (pos + step, pos))),
          p23 (_mm_castsi128_ps (_mm_set_epi64x (pos + 3 * step, pos + 2 * step))), step4 (_mm_set1_epi64x (4 * step))
    {
    }

    // The next four reads' fractions and taps; the positions step on.
    [[gnu::target ("avx,fma")]] inline void next_four (__m128i& frac, const float* s[4]) noexcept
    {
        frac = _mm_castps_si128 (_mm_shuffle_ps (p01, p23, _MM_SHUFFLE (2, 0, 2, 0)));
        const __m128i index = _mm_castps_si128 (_mm_shuffle_ps (p01, p23, _MM_SHUFFLE (3, 1, 3, 1)));
        p01 = _mm_castsi128_ps (_mm_add_epi64 (_mm_castps_si128 (p01), step4));
        p23 = _mm_castsi128_ps (_mm_add_epi64 (_mm_castps_si128 (p23), step4));
        s[0] = table + uint32_t (_mm_extract_epi32 (index, 0));
        s[1] = table + uint32_t (_mm_extract_epi32 (index, 1));
        s[2] = table + uint32_t (_mm_extract_epi32 (index, 2));
        s[3] = table + uint32_t (_mm_extract_epi32 (index, 3));
    }
};

// The read loop's bases for its loads' addresses: the phase records and the first tap, one base
// for every place in a record (or in the taps) that a read loads from, each hidden from the
// compiler by an empty asm once, before the loop. No two loads of a read then share an address
// the compiler could make once for both (it did: an add per record and a lea per read's taps), so
// each load takes base plus the read's offset or index in its own addressing.
template <int N>
struct Bases
{
    const char* at[std::size_t (N)];

    Bases (const char* base, const int (&offset)[std::size_t (N)]) noexcept
    {
        for (std::size_t k = 0; k < std::size_t (N); ++k)
        {
            at[k] = base + offset[k];
            asm ("" : "+r" (at[k]));
        }
    }
};

// A read's phase record (offset bytes into the records) and its first tap (index floats on from
// the run's first tap) as the read's loads take them: float_at (r, k) with k one of the record's
// places (LoopedRecords::kDif, kImp, kDif4, kImp4) or, for the taps, 0 or 8. Taps 8-11's values
// share their differences' base (the kernel loads both at once from kDif4 in this layout).
struct RecordAt
{
    const Bases<3>& bases;
    unsigned long long offset;

    friend inline const float* float_at (const RecordAt& r, int k) noexcept
    {
        using L = InterpPackPhaseWarp::LoopedRecords;
        const char* const base = k == L::kDif ? r.bases.at[0] : k == L::kImp ? r.bases.at[1] : r.bases.at[2] + 4 * (k - L::kDif4);
        return reinterpret_cast<const float*> (base + r.offset);
    }
};
struct TapAt
{
    const Bases<2>& bases;
    unsigned long long index;

    friend inline const float* float_at (const TapAt& t, int k) noexcept
    {
        return reinterpret_cast<const float*> (t.bases.at[k == 0 ? 0 : 1]) + t.index;
    }
};

// A read's index (its position's high half) and its phase record's byte offset (the fraction's
// top 6 bits times 128) from its 32.32 position. The two-operand shifts of the plain form copy the
// position first, so each read took an add, two copies, two shifts and a mask. BMI2's rotate and
// shift write another register (the rotate's wrapped bits are masked off; the shift's count
// waits in a register, hidden from the compiler, which would otherwise fold it into a
// two-operand shift): an add, a rotate, a mask and a shift. Where Bmi2, the processor must have
// BMI2 (bmi2_runs, KernelPath.h).
template <bool Bmi2>
struct PositionShifts;

template <>
struct PositionShifts<false>
{
    static unsigned long long record (unsigned long long p) noexcept { return (p >> (26 - 7)) & (63u << 7); }
    static unsigned long long index (unsigned long long p) noexcept { return p >> 32; }
};

template <>
struct PositionShifts<true>
{
    unsigned long long by_32;

    static PositionShifts made() noexcept
    {
        PositionShifts s { 32 };
        asm ("" : "+r"(s.by_32));
        return s;
    }
    static unsigned long long record (unsigned long long p) noexcept
    {
        unsigned long long r;
        asm ("rorx $19, %1, %0" : "=r"(r) : "r"(p));
        return r & (63u << 7);
    }
    unsigned long long index (unsigned long long p) const noexcept
    {
        unsigned long long r;
        asm ("shrx %2, %1, %0" : "=r"(r) : "r"(p), "r"(by_32));
        return r;
    }
};
static_assert (InterpPackPhaseWarp::LoopedRecords::kFloats * sizeof (float) == 128, "(f >> 26) << 7");

// Reads j (at pa) and j + 4 (four steps of `one` on) of a pass of eight side by side, J the
// permute that spreads blend j of a 4-lane half over the half; pa steps on by one read. The phase records
// are the looped block's copies (records: LoopedRecords::rec), 128 bytes apart and aligned, so
// that no record load crosses a cache line (a kernel record of 96 bytes splits half of its value
// loads) and a record's offset is a shift and a mask of the read's position.
template <int J, bool Bmi2>
[[gnu::target ("avx,fma")]] inline __m256 read_pair (const Bases<3>& records, const Bases<2>& taps, unsigned long long& pa,
                                                     unsigned long long one, PositionShifts<Bmi2> shifts, __m256 q, __m256 q_lo,
                                                     __m256 q_hi) noexcept
{
    using L = InterpPackPhaseWarp::LoopedRecords;
    // Read j + 4's position four steps on, in one add the compiler cannot turn into a second
    // position stepped on its own (which held a register more, and the loop spilled).
    unsigned long long pb;
    asm ("lea (%1,%2,4), %0" : "=r"(pb) : "r"(pa), "r"(one));
    const __m256 acc = InterpFlt<1>::accumulate_pair_fma<L::kDif, L::kImp, L::kDif4, L::kImp4> (
        RecordAt { records, shifts.record (pa) }, RecordAt { records, shifts.record (pb) }, TapAt { taps, shifts.index (pa) },
        TapAt { taps, shifts.index (pb) }, _mm256_permute_ps (q_lo, J), _mm256_permute_ps (q_hi, J), _mm256_permute_ps (q, J));
    pa += one;
    return acc;
}

// The 2 n reads of one reader at half gain (interpolate_block's oversampled chunk), with the
// kernel's fused multiply-adds. A looping table is read in runs that stay inside it: the run's
// length is found once, so its reads skip the wrap test, keep the positions in registers and find
// their fractions side by side, eight reads a pass; those take the kernel's weights from its
// records in the looped layout (`looped`, the same floats).
// The reads are read_voice_block's, to the bit, in the same order. Halve false leaves the half
// gain to the caller (the reads before their last multiplication; each read times 0.5 there is
// the same float), which spares the read loop an instruction on its every pass.
template <bool Halve, bool Bmi2>
[[gnu::target ("avx,fma"), gnu::always_inline]] inline void read_voice_block_fma (BaseVoiceState& v, const InterpFlt<1>& k12,
                                                     const InterpPackPhaseWarp::LoopedRecords& looped, float dst[], long count) noexcept
{
    constexpr float gain = Halve ? 0.5f : 1.0f;
    const __m128 g = _mm_set1_ps (gain);
    const int64_t step = v._step;
    const bool runs = v._loop_flag && v._table_len > 0 && step > 0 && v._pos >= 0;
    const int64_t end = v._table_len << 32;
    // How far past the end a run may go unwrapped (the table's guard repeats its start there, so
    // those reads equal the wrapped ones): a block that crosses the end then takes one run, whose
    // position is brought back by the length once, where it would take a run to the end, a
    // group tested read by read and a second run.
    const int64_t past = int64_t (v._wrap_room) << 32;
    // The fractions' lane offsets (reads 0-3 of a pass, k steps on) and their steps of four and
    // eight reads hold for the call: each run then starts its fractions from its position's low
    // half in a broadcast and an add (the low halves wrap as the positions' do, so the sum is the
    // low half of each read's position), where it built the four sums lane by lane.
    const __m128i lane_steps = _mm_setr_epi32 (0, int (uint32_t (step)), int (uint32_t (2 * step)), int (uint32_t (3 * step)));
    const __m128i step4 = _mm_set1_epi32 (int (uint32_t (4 * step)));
    const __m128i step8 = _mm_add_epi32 (step4, step4);
    long i = 0;
    while (i + 4 <= count)
    {
        long groups = 0;
        bool over = false;
        if (runs)
        {
            v.fit_pos();
            const int64_t room = end - v._pos;
            const long left = (count - i) / 4;
            const int64_t last = (int64_t (4 * left) - 1) * step;
            // Most blocks end before the table does: a multiply tells, and the division that
            // finds where a run ends is left for the blocks that cross it and run too far past.
            if (room > 0 && last < room)
                groups = left;
            else if (room > 0 && last < room + past)
            {
                groups = left;
                over = true;
            }
            else
                groups = std::min<long> (room > 0 ? (long) ((room + step - 1) / step / 4) : 0, left);
        }
        if (groups == 0)
        {
            // A group that crosses the table's end (or a table that does not loop) takes the
            // position test per read.
            const float* s[4];
            uint32_t f[4];
            detail::next_four_reads (v, s, f);
            _mm_storeu_ps (dst + i, _mm_mul_ps (k12.interpolate_x4_fma (s, f), g));
            i += 4;
            continue;
        }
        const int64_t pos = v._pos;
        const float* const table = v._table;
        [[maybe_unused]] const __m256 g8 = _mm256_set1_ps (0.5f);
        const long e = i + 4 * groups;
        // Eight reads a pass, reads j and j + 4 side by side in one register, their sums then in
        // the halves of one. The taps' places are stepped in integer registers (moving indices
        // out of vector lanes costs more than the integer adds, which the vector units leave
        // idle): the position of read j, one 64-bit add a read (inside a run the index fits 31
        // bits, so the add carries the fraction into it as the reader does), read j + 4's an add
        // of four steps to it, the index its high half and the phase record's offset a shift and
        // a mask of it (PositionShifts). The
        // fractions' low 32 bits also step side by side for the blends, as they wrap with the
        // positions' low halves.
        unsigned long long a = (unsigned long long) pos;
        const unsigned long long one = (unsigned long long) step;
        __m128i f_lo = _mm_add_epi32 (_mm_set1_epi32 (int (uint32_t (pos))), lane_steps);
        __m128i f_hi = _mm_add_epi32 (f_lo, step4);
        const float* const first_tap = table - (InterpFlt<1>::nbr_taps / 2 - 1);
        using L = InterpPackPhaseWarp::LoopedRecords;
        const Bases<3> records (reinterpret_cast<const char*> (looped.rec), { 4 * L::kDif, 4 * L::kImp, 4 * L::kDif4 });
        const Bases<2> taps (reinterpret_cast<const char*> (first_tap), { 0, 4 * 8 });
        PositionShifts<Bmi2> shifts {};
        if constexpr (Bmi2)
            shifts = PositionShifts<true>::made();
        // The passes counted down and their output stepped by a pointer of its own: the loop's
        // end test is the count's decrement, and neither the output's base nor the run's end
        // takes a register through the loop (both were reloaded from the stack on every pass).
        float* out = dst + i;
        for (long passes = groups / 2; passes > 0; --passes)
        {
            const __m256 q = InterpFlt<1>::fractions_x8 (f_lo, f_hi);
            f_lo = _mm_add_epi32 (f_lo, step8);
            f_hi = _mm_add_epi32 (f_hi, step8);
            const __m256 q_lo = _mm256_permute2f128_ps (q, q, 0x00), q_hi = _mm256_permute2f128_ps (q, q, 0x11);
            __m256 acc[4];
            acc[0] = read_pair<0x00, Bmi2> (records, taps, a, one, shifts, q, q_lo, q_hi);
            acc[1] = read_pair<0x55, Bmi2> (records, taps, a, one, shifts, q, q_lo, q_hi);
            acc[2] = read_pair<0xAA, Bmi2> (records, taps, a, one, shifts, q, q_lo, q_hi);
            acc[3] = read_pair<0xFF, Bmi2> (records, taps, a, one, shifts, q, q_lo, q_hi);
            // Four steps more in one lea the compiler cannot see through: seen, it kept a
            // second position two reads on with eight steps added to each, whose sum took a
            // register it then spilled.
            asm ("lea (%1,%2,4), %0" : "=r"(a) : "r"(a), "r"(one));
            if constexpr (Halve)
                _mm256_storeu_ps (out, _mm256_mul_ps (InterpFlt<1>::sum_lanes_x2_by_pairs (acc), g8));
            else
                _mm256_storeu_ps (out, InterpFlt<1>::sum_lanes_x2_by_pairs (acc));
            out += 8;
        }
        i += 8 * (groups / 2);
        if (i < e)
        {
            RunPositions run (table, int64_t (a), step);
            const float* s[4];
            __m128i frac;
            run.next_four (frac, s);
            const __m128 q = InterpFlt<1>::fractions_x4 (frac);
            _mm_storeu_ps (dst + i, _mm_mul_ps (k12.interpolate_x4_fma (s, _mm_srli_epi32 (frac, 26), q), g));
            i += 4;
        }
        // A run over the end wraps once (its reads reach less than a length past it), where the
        // read past the end would have wrapped.
        v._pos = pos + 4 * groups * step - (over ? end : 0);
    }
    // A count that is not a multiple of four leaves reads made one at a time, with the same fused
    // kernel.
    for (; i < count; ++i)
    {
        v.fit_pos();
        dst[i] = k12.interpolate_fma (v._table + (v._pos >> 32), uint32_t (v._pos)) * gain;
        v._pos += v._step;
    }
}

// The reads of a pass's readers in one call, each reader's read_voice_block_fma's one after the
// other into reads[k]: the saved registers, the stack frame and the kernel's arguments are set up
// once for the group instead of once per reader (the rest of a reader's set-up, its positions,
// steps and run tests, is its own). Inlined here the read loop still spills nothing more than
// as a call of its own (the compiler takes one register copy more a pass).
template <bool Halve, bool Bmi2, std::size_t Rows>
[[gnu::target ("avx,fma")]] [[gnu::noinline]] void read_voices_block_fma (ResamplerFltPhaseWarp::PlainState* const states[], int lanes,
                                                                   const InterpFlt<1>& k12, const InterpPackPhaseWarp::LoopedRecords& looped,
                                                                   float (*reads)[Rows], long count) noexcept
{
    for (int k = 0; k < lanes; ++k)
        read_voice_block_fma<Halve, Bmi2> (states[k]->cur, k12, looped, reads[k], count);
}

// Paths: sse2 the 4-wide kernel and decimators; avx the same kernel with eight decimators a pass
// (the same samples to the bit); fma as avx, with the fused multiply-add kernel.
using Path = KernelPath;

// The group renderer of every path: each reader's 2 n reads, then the decimators of four readers
// side by side, or of eight where AVX runs them (three or four readers left take the 4-wide pass,
// which costs the same per pass, two a 2-lane pass where AVX runs; a last one alone takes its own
// decimator).
template <Path P, bool Bmi2 = false>
void render_groups (const InterpPackPhaseWarp& pack, ResamplerFltPhaseWarp::PlainState* const states[], float* const dst[],
                    int count, long n) noexcept
{
    const InterpFlt<1>& k12 = pack._interp_2x;
    n = std::clamp<long> (n, 0, kPlainGroupMaxBlock);
    if (n == 0 || count <= 0)
        return;
    constexpr int kWidest = P == Path::sse2 ? 4 : 8;
    constexpr auto kLanes = std::size_t (kWidest);
    alignas (32) float reads[kLanes][std::size_t (2 * kPlainGroupMaxBlock)];
    alignas (32) float spare_out[kPlainGroupMaxBlock];
    for (int first = 0; first < count;)
    {
        if (count - first == 1)
        {
            // One reader left (as after six full passes for 49 voices): its own decimator costs
            // half of a 4-lane pass, and gives the same samples.
            auto& s = *states[first];
            if constexpr (P == Path::fma)
                read_voices_block_fma<true, Bmi2> (states + first, 1, k12, pack.looped_records(), reads, 2 * n);
            else
                detail::read_voice_block (s.cur, k12, reads[0], 2 * n, 0.5f);
            Downsampler2Flt d;
            d.set_state (s.dec);
            d.downsample_block_on (P != Path::sse2, dst[first], reads[0], n);
            s.dec = d.get_state();
            return;
        }
        // Two readers left (one note's two voices) take a 2-lane pass of their own, the 4-lane
        // one's samples without its two spare lanes of silence.
        const int width = kWidest == 8 && count - first > 4 ? 8 : P != Path::sse2 && count - first == 2 ? 2 : 4;
        const int lanes = std::min (width, count - first);
        // Spare lanes' states are cleared only where a lane is spare (clearing all of them on
        // every pass took a string store).
        Downsampler2Flt::State spare_state[kLanes];
        Downsampler2Flt::State* st[kLanes];
        const float* src[kLanes];
        float* out[kLanes];
        // Eight lanes take the reads unhalved and halve them as they decimate.
        if constexpr (P == Path::fma)
        {
            if (width == 8)
                read_voices_block_fma<false, Bmi2> (states + first, lanes, k12, pack.looped_records(), reads, 2 * n);
            else
                read_voices_block_fma<true, Bmi2> (states + first, lanes, k12, pack.looped_records(), reads, 2 * n);
        }
        for (int k = 0; k < width; ++k)
        {
            if (k < lanes)
            {
                auto& s = *states[first + k];
                if constexpr (P != Path::fma)
                    detail::read_voice_block (s.cur, k12, reads[k], 2 * n, 0.5f);
                st[k] = &s.dec;
                out[k] = dst[first + k];
            }
            else
            {
                std::fill_n (reads[k], 2 * n, 0.0f);
                spare_state[k] = {};
                st[k] = &spare_state[k];
                out[k] = spare_out;
            }
            src[k] = reads[k];
        }
        if (width == 8)
            downsample_block_x8_avx<P == Path::fma> (Downsampler2Flt::_coef_arr, st,
                                                     FixedRows<2 * kPlainGroupMaxBlock> { reads[0] }, out, n);
        else if constexpr (P != Path::sse2)
        {
            if (width == 2)
                downsample_two_avx (Downsampler2Flt::_coef_arr, st, src, out, n);
            else
                downsample_four_avx (Downsampler2Flt::_coef_arr, st, src, out, n);
        }
        else
            downsample_block_x4 (Downsampler2Flt::_coef_arr, st, src, out, n);
        first += lanes;
    }
}
}

void render_plain_group_sse2 (const InterpPackPhaseWarp& pack, ResamplerFltPhaseWarp::PlainState* const states[],
                              float* const dst[], int count, long n) noexcept
{
    render_groups<Path::sse2> (pack, states, dst, count, n);
}

void render_plain_group_avx (const InterpPackPhaseWarp& pack, ResamplerFltPhaseWarp::PlainState* const states[],
                             float* const dst[], int count, long n) noexcept
{
    render_groups<Path::avx> (pack, states, dst, count, n);
}

void render_plain_group_fma (const InterpPackPhaseWarp& pack, ResamplerFltPhaseWarp::PlainState* const states[],
                             float* const dst[], int count, long n) noexcept
{
    render_plain_group_fma_shifts (pack, states, dst, count, n, bmi2_runs());
}

void render_plain_group_fma_shifts (const InterpPackPhaseWarp& pack, ResamplerFltPhaseWarp::PlainState* const states[],
                                    float* const dst[], int count, long n, bool bmi2) noexcept
{
    if (bmi2)
        render_groups<Path::fma, true> (pack, states, dst, count, n);
    else
        render_groups<Path::fma, false> (pack, states, dst, count, n);
}

void render_plain_group (const InterpPackPhaseWarp& pack, ResamplerFltPhaseWarp::PlainState* const states[],
                         float* const dst[], int count, long n) noexcept
{
    switch (kernel_path())
    {
        case KernelPath::fma: render_plain_group_fma (pack, states, dst, count, n); return;
        case KernelPath::avx: render_plain_group_avx (pack, states, dst, count, n); return;
        case KernelPath::sse2: break;
    }
    render_plain_group_sse2 (pack, states, dst, count, n);
}

void downsample_group (Downsampler2Flt::State* const states[], const float* const src[], float* const dst[], int count,
                       long n) noexcept
{
    n = std::clamp<long> (n, 0, kPlainGroupMaxBlock);
    if (n == 0 || count <= 0)
        return;
    const bool avx = kernel_path() != KernelPath::sse2;
    const int widest = avx ? 8 : 4;
    alignas (32) static const float silence[2 * kPlainGroupMaxBlock] {};
    alignas (32) float spare_out[kPlainGroupMaxBlock];
    for (int first = 0; first < count;)
    {
        if (count - first == 1)
        {
            Downsampler2Flt d;
            d.set_state (*states[first]);
            d.downsample_block_on (avx, dst[first], src[first], n);
            *states[first] = d.get_state();
            return;
        }
        const int width = widest == 8 && count - first > 4 ? 8 : avx && count - first == 2 ? 2 : 4;
        const int lanes = std::min (width, count - first);
        Downsampler2Flt::State spare_state[8]; // cleared where a lane is spare, as in render_groups
        Downsampler2Flt::State* st[8];
        const float* in[8];
        float* out[8];
        for (int k = 0; k < width; ++k)
        {
            const bool used = k < lanes;
            if (! used)
                spare_state[k] = {};
            st[k] = used ? states[first + k] : &spare_state[k];
            in[k] = used ? src[first + k] : silence;
            out[k] = used ? dst[first + k] : spare_out;
        }
        if (width == 8)
            downsample_block_x8_avx (Downsampler2Flt::_coef_arr, st, in, out, n);
        else if (width == 2)
            downsample_two_avx (Downsampler2Flt::_coef_arr, st, in, out, n);
        else if (avx)
            downsample_four_avx (Downsampler2Flt::_coef_arr, st, in, out, n);
        else
            downsample_block_x4 (Downsampler2Flt::_coef_arr, st, in, out, n);
        first += lanes;
    }
}

} // namespace rsplold
