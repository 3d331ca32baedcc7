// The two interpolation kernels of the phase-warp resampler and its phase-warped reading loops.
#include "dsp/foundation/rsplold/InterpPackPhaseWarp.h"
#include "dsp/foundation/rsplold/KernelPath.h"

#include <algorithm>
#include <cmath>

namespace rsplold
{

namespace
{

// x modulo lam (> 0) in [0, lam). The mip levels' lengths are powers of two, where the modulo
// is a mask (the same value without a division in every read).
inline int64_t wrap_on (int64_t x, int64_t lam) noexcept
{
    if ((lam & (lam - 1)) == 0)
        return x & (lam - 1);
    x %= lam;
    return x < 0 ? x + lam : x;
}

// Keeps a position on the table: modulo for a loop, clamped otherwise.
inline int64_t fit (const BaseVoiceState& v, int64_t x) noexcept
{
    const int64_t lam = v._table_len << 32;
    if (lam <= 0)
        return x;
    if (v._loop_flag)
        return wrap_on (x, lam);
    return x < 0 ? 0 : (x > lam - 1 ? lam - 1 : x);
}

inline float clamp01 (float x) noexcept { return x < 0 ? 0 : (x > 1 ? 1 : x); }

// Looping voices are reduced modulo the table before each sample.
inline void reduce (BaseVoiceState& v) noexcept
{
    const int64_t lam = v._table_len << 32;
    if (v._loop_flag && lam > 0)
        v._pos = wrap_on (v._pos, lam);
}

} // namespace

InterpPackPhaseWarp::InterpPackPhaseWarp ()
{
    _interp_1x.set_impulse (_fir_1x_coef_arr);
    _interp_2x.set_impulse (_fir_2x_coef_arr);
    // Built by the first pack (off the audio thread), shared read-only by all.
    static const LoopedRecords looped (_interp_2x);
    _looped_records = &looped;
}

bool InterpPackPhaseWarp::looped_avx2_runs () noexcept
{
    return avx2_path_runs ();
}

bool InterpPackPhaseWarp::looped_avx512_runs () noexcept
{
    return avx512_path_runs ();
}

InterpPackPhaseWarp::LoopedRecords::LoopedRecords (const InterpFlt<1>& kernel) noexcept
{
    constexpr int taps = InterpFlt<1>::nbr_taps;
    for (int p = 0; p < InterpFlt<1>::nbr_phases; ++p)
    {
        // A kernel record: the taps' differences to the next phase, then their values.
        const float* from = kernel.records() + std::size_t (p) * std::size_t (InterpFlt<1>::record_bytes) / sizeof (float);
        float* to = rec[p];
        std::copy (from, from + 8, to + kDif);
        std::copy (from + taps, from + taps + 8, to + kImp);
        std::copy (from + 8, from + taps, to + kDif4);
        std::copy (from + taps + 8, from + 2 * taps, to + kImp4);
    }
}

float InterpPackPhaseWarp::warped_sample_at (const BaseVoiceState& v, int64_t x, float warp, const float* mix_ptr,
                                             bool ovr_kernel) const noexcept
{
    const double  lam_d = double (v._table_len) * 4294967296.0;
    const int64_t xw    = fit (v, x + int64_t (std::trunc (double (warp) * lam_d)));
    auto kernel = [&] (int64_t p) {
        const float*   s = v._table + (p >> 32);
        const uint32_t f = uint32_t (p);
        return ovr_kernel ? _interp_2x.interpolate (s, f) : _interp_1x.interpolate (s, f);
    };
    const float a = kernel (xw);
    if (mix_ptr == nullptr)
        return a;
    const float m  = *mix_ptr;
    const float bv = kernel (fit (v, x));
    return a * clamp01 (2 * m) + bv * clamp01 (2 - 2 * m);
}

float InterpPackPhaseWarp::warped_sample (BaseVoiceState& v, float warp, const float* mix_ptr, bool ovr_kernel) const noexcept
{
    reduce (v);
    return warped_sample_at (v, v._pos, warp, mix_ptr, ovr_kernel);
}

__m128 InterpPackPhaseWarp::warped_samples_x4 (BaseVoiceState& v, const float warp[], const float mix[], int stride,
                                               bool ovr_kernel) const noexcept
{
    const double lam_d = double (v._table_len) * 4294967296.0;
    const float* warped[4];
    const float* plain[4];
    uint32_t fw[4], fp[4];
    for (int k = 0; k < 4; ++k)
    {
        reduce (v);
        const int64_t x = v._pos;
        const int64_t xw = fit (v, x + int64_t (std::trunc (double (warp[k * stride]) * lam_d)));
        warped[k] = v._table + (xw >> 32);
        fw[k] = uint32_t (xw);
        if (mix != nullptr)
        {
            const int64_t xp = fit (v, x);
            plain[k] = v._table + (xp >> 32);
            fp[k] = uint32_t (xp);
        }
        v._pos += v._step;
    }
    auto kernel = [&] (const float* const* src, const uint32_t* f) {
        return ovr_kernel ? _interp_2x.interpolate_x4 (src, f) : _interp_1x.interpolate_x4 (src, f);
    };
    const __m128 a = kernel (warped, fw);
    if (mix == nullptr)
        return a;
    alignas (16) float av[4], bv[4];
    _mm_store_ps (av, a);
    _mm_store_ps (bv, kernel (plain, fp));
    for (int k = 0; k < 4; ++k)
    {
        const float m = mix[k * stride];
        av[k] = av[k] * clamp01 (2 * m) + bv[k] * clamp01 (2 - 2 * m);
    }
    return _mm_load_ps (av);
}

namespace
{
// Four 32.32 positions of a voice's table split into what the 256-bit kernel takes: the integer
// index, the phase record (the fraction's top 6 bits, as the record's byte offset) and the blend
// between records (the fraction's other 26 bits as a float in [0, 1)). lo and hi hold positions
// 0-1 and 2-3.
[[gnu::target ("avx")]] inline void split_x4 (__m128i lo, __m128i hi, int32_t index[4], uint32_t record[4], float q[4]) noexcept
{
    const __m128 l = _mm_castsi128_ps (lo), h = _mm_castsi128_ps (hi);
    const __m128i f = _mm_castps_si128 (_mm_shuffle_ps (l, h, _MM_SHUFFLE (2, 0, 2, 0)));
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (index), _mm_castps_si128 (_mm_shuffle_ps (l, h, _MM_SHUFFLE (3, 1, 3, 1))));
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (record), InterpFlt<1>::record_offsets_x4 (_mm_srli_epi32 (f, 26)));
    _mm_storeu_ps (q, InterpFlt<1>::fractions_x4 (f));
}

// One read's products: taps 0-7 (from s) by the weights of its phase record rec blended at q
// (in every lane), and taps 8-11 by theirs. The weights are InterpFlt<1>::weights_at_avx's, the
// blend taken from a register rather than from memory.
[[gnu::target ("avx"), gnu::always_inline]] inline void looped_read_avx (const float* s, const float* rec, __m256 q8, __m256& p8,
                                                                      __m128& p4) noexcept
{
    using L = InterpPackPhaseWarp::LoopedRecords;
    const __m256 w8 = _mm256_add_ps (_mm256_mul_ps (_mm256_load_ps (rec + L::kDif), q8), _mm256_load_ps (rec + L::kImp));
    const __m128 w4 = _mm_add_ps (_mm_mul_ps (_mm_load_ps (rec + L::kDif4), _mm256_castps256_ps128 (q8)), _mm_load_ps (rec + L::kImp4));
    p8 = _mm256_mul_ps (_mm256_loadu_ps (s), w8);
    p4 = _mm_mul_ps (_mm_loadu_ps (s + 8), w4);
}

// Two reads' sums [a | b]: taps 0-3 plus 4-7, then plus 8-11.
[[gnu::target ("avx"), gnu::always_inline]] inline __m256 looped_sums_x2_avx (__m256 a, __m256 b, __m128 a4, __m128 b4) noexcept
{
    const __m256 s = _mm256_add_ps (_mm256_permute2f128_ps (a, b, 0x20), _mm256_permute2f128_ps (a, b, 0x31));
    return _mm256_add_ps (s, _mm256_insertf128_ps (_mm256_castps128_ps256 (a4), b4, 1));
}

// Four looped positions (lo: 0-1, hi: 2-3) split for looped_read_avx: the indexes, the byte
// offsets of the phase records and the blends.
[[gnu::target ("avx"), gnu::always_inline]] inline void looped_split_avx (__m128i lo, __m128i hi, __m128i& index, __m128i& record,
                                                                       __m128& q) noexcept
{
    const __m128 l = _mm_castsi128_ps (lo), h = _mm_castsi128_ps (hi);
    const __m128i f = _mm_castps_si128 (_mm_shuffle_ps (l, h, _MM_SHUFFLE (2, 0, 2, 0)));
    index = _mm_castps_si128 (_mm_shuffle_ps (l, h, _MM_SHUFFLE (3, 1, 3, 1)));
    record = InterpPackPhaseWarp::LoopedRecords::offsets_x4 (f);
    q = InterpFlt<1>::fractions_x4 (f);
}

// Read k of four split positions (looped_split_avx), its blend spread over eight lanes from q2
// (the blends in both halves) by one in-lane permute.
template <int k>
[[gnu::target ("avx"), gnu::always_inline]] inline void looped_read_k_avx (const char* records, const float* taps, __m128i index,
                                                                        __m128i record, __m256 q2, __m256& p8, __m128& p4) noexcept
{
    const uint32_t at = uint32_t (k == 0 ? _mm_cvtsi128_si32 (index) : _mm_extract_epi32 (index, k));
    const uint32_t rec = uint32_t (k == 0 ? _mm_cvtsi128_si32 (record) : _mm_extract_epi32 (record, k));
    looped_read_avx (taps + at, reinterpret_cast<const float*> (records + rec), _mm256_permute_ps (q2, k * 0x55), p8, p4);
}

// InterpFlt<1>::interpolate_records_x4_avx of four looped positions (lo: 0-1, hi: 2-3) whose
// reads start at taps + index (the table less the kernel's half width), their phase records at
// `records` (LoopedRecords::rec) + the record's byte offset: the same weights, products and
// sums in the same order, so the same lanes to the bit. The indexes are read as unsigned (a looped position is never below 0), which spares
// each read a sign extension, and the four reads' sums are transposed two to a 256-bit register:
// read k's taps 0-3 plus 4-7 in one half, then taps 8-11 added, then (0 + 2) + (1 + 3) of each.
[[gnu::target ("avx"), gnu::always_inline]] inline __m128 looped_reads_x4_avx (const char* records, const float* taps, __m128i lo,
                                                                            __m128i hi) noexcept
{
    __m128i index, record;
    __m128 q;
    looped_split_avx (lo, hi, index, record, q);
    // The blends in both halves, so that one in-lane permute spreads a read's over eight lanes.
    const __m256 q2 = _mm256_insertf128_ps (_mm256_castps128_ps256 (q), q, 1);
    __m256 p8[4];
    __m128 p4[4];
    looped_read_k_avx<0> (records, taps, index, record, q2, p8[0], p4[0]);
    looped_read_k_avx<1> (records, taps, index, record, q2, p8[1], p4[1]);
    looped_read_k_avx<2> (records, taps, index, record, q2, p8[2], p4[2]);
    looped_read_k_avx<3> (records, taps, index, record, q2, p8[3], p4[3]);
    const __m256 v02 = looped_sums_x2_avx (p8[0], p8[2], p4[0], p4[2]);
    const __m256 v13 = looped_sums_x2_avx (p8[1], p8[3], p4[1], p4[3]);
    // Lanes 0 + 2 of reads 0, 1 | 2, 3, then lanes 1 + 3 of them.
    const __m256 x = _mm256_add_ps (_mm256_unpacklo_ps (v02, v13), _mm256_unpackhi_ps (v02, v13));
    const __m128 x_lo = _mm256_castps256_ps128 (x), x_hi = _mm256_extractf128_ps (x, 1);
    return _mm_add_ps (_mm_movelh_ps (x_lo, x_hi), _mm_movehl_ps (x_hi, x_lo));
}

// Read k of each of two groups of four split positions (a and b), their sums as
// looped_sums_x2_avx makes them: [a's | b's].
template <int k>
[[gnu::target ("avx"), gnu::always_inline]] inline void looped_pair_avx (const char* records, const float* taps, __m128i index_a,
                                                                      __m128i record_a, __m256 qa2, __m128i index_b, __m128i record_b,
                                                                      __m256 qb2, __m256& sums) noexcept
{
    __m256 pa, pb;
    __m128 pa4, pb4;
    looped_read_k_avx<k> (records, taps, index_a, record_a, qa2, pa, pa4);
    looped_read_k_avx<k> (records, taps, index_b, record_b, qb2, pb, pb4);
    sums = looped_sums_x2_avx (pa, pb, pa4, pb4);
}

// looped_reads_x4_avx of eight looped positions (a: 0-3, b: 4-7, each lo and hi as there), lane k
// read k: the same reads to the bit, their sums transposed four to a 256-bit register pair ([k |
// k + 4] in each), so that the last steps of the sums are shared by eight reads.
[[gnu::target ("avx"), gnu::always_inline]] inline __m256 looped_reads_x8_avx (const char* records, const float* taps, __m128i a_lo,
                                                                            __m128i a_hi, __m128i b_lo, __m128i b_hi) noexcept
{
    __m128i index_a, record_a, index_b, record_b;
    __m128 q_a, q_b;
    looped_split_avx (a_lo, a_hi, index_a, record_a, q_a);
    looped_split_avx (b_lo, b_hi, index_b, record_b, q_b);
    const __m256 qa2 = _mm256_insertf128_ps (_mm256_castps128_ps256 (q_a), q_a, 1);
    const __m256 qb2 = _mm256_insertf128_ps (_mm256_castps128_ps256 (q_b), q_b, 1);
    __m256 v[4];
    looped_pair_avx<0> (records, taps, index_a, record_a, qa2, index_b, record_b, qb2, v[0]);
    looped_pair_avx<1> (records, taps, index_a, record_a, qa2, index_b, record_b, qb2, v[1]);
    looped_pair_avx<2> (records, taps, index_a, record_a, qa2, index_b, record_b, qb2, v[2]);
    looped_pair_avx<3> (records, taps, index_a, record_a, qa2, index_b, record_b, qb2, v[3]);
    // Lanes 0 + 2 and 1 + 3 of reads 0, 1 | 4, 5 and of 2, 3 | 6, 7, then the two added.
    const __m256 x = _mm256_add_ps (_mm256_unpacklo_ps (v[0], v[1]), _mm256_unpackhi_ps (v[0], v[1]));
    const __m256 y = _mm256_add_ps (_mm256_unpacklo_ps (v[2], v[3]), _mm256_unpackhi_ps (v[2], v[3]));
    return _mm256_add_ps (_mm256_shuffle_ps (x, y, _MM_SHUFFLE (1, 0, 1, 0)), _mm256_shuffle_ps (x, y, _MM_SHUFFLE (3, 2, 3, 2)));
}

// Positions held on a table that does not loop: below 0 gives 0, past the end its last position.
[[gnu::target ("avx")]] inline __m128i hold_x2 (__m128i x, __m128i last) noexcept
{
    x = _mm_andnot_si128 (_mm_cmpgt_epi64 (_mm_setzero_si128(), x), x);
    const __m128i past = _mm_cmpgt_epi64 (x, last);
    return _mm_or_si128 (_mm_andnot_si128 (past, x), _mm_and_si128 (past, last));
}

}

struct InterpPackPhaseWarp::TableGeometry
{
    int64_t lam = 0;          // the table's length in 32.32 units
    bool wraps = false;       // positions loop (modulo lam)
    bool side_by_side = true; // the positions can be found side by side
    double lam_d = 0.0;
    uint64_t mask = ~uint64_t (0);

    explicit TableGeometry (const BaseVoiceState& v) noexcept
        : lam (v._table_len << 32),
          wraps (v._loop_flag && lam > 0),
          side_by_side (! wraps || (lam & (lam - 1)) == 0),
          lam_d (double (v._table_len) * 4294967296.0),
          mask (wraps ? uint64_t (lam - 1) : ~uint64_t (0))
    {
    }
};

namespace
{
// The four rounds' warped (and, with `plain`, unwarped) positions of warped_samples_x4, found
// side by side as the 256-bit kernel takes them: the same integers. False, with the voice
// untouched, where they cannot be (a looping table whose length is not a power of two, a warp
// offset of 2^51 or more, or one not finite); else the voice is left where the fourth round
// leaves it.
struct WarpedPositions
{
    int32_t index_w[4], index_p[4];
    uint32_t record_w[4], record_p[4];
    float q_w[4], q_p[4];
};

// The bits of 1.5 2^52: a double t + 1.5 2^52 in [2^52, 2^53) has its mantissa count units, so
// its bits less these are t as an integer.
constexpr uint64_t kShiftBits = 0x4338000000000000;

// Four warps' offsets into the table (the warp times its length, truncated toward zero), as
// doubles.
[[gnu::target ("avx"), gnu::always_inline]] inline __m256d truncated_offsets_x4_avx (__m128 warp, double lam_d) noexcept
{
    return _mm256_round_pd (_mm256_mul_pd (_mm256_cvtps_pd (warp), _mm256_set1_pd (lam_d)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// Whether the four offsets t are each below 2^51 in magnitude (and finite), within which the
// double's mantissa converts them exactly.
[[gnu::target ("avx"), gnu::always_inline]] inline bool offsets_near_x4_avx (__m256d t) noexcept
{
    const __m256d magnitude = _mm256_andnot_pd (_mm256_set1_pd (-0.0), t);
    return _mm256_movemask_pd (_mm256_cmp_pd (magnitude, _mm256_set1_pd (0x1p51), _CMP_LT_OQ)) == 0xF;
}

// Offsets t near enough (offsets_near_x4_avx) plus 1.5 2^52: their bits less kShiftBits are the
// offsets as 64-bit integers.
[[gnu::target ("avx"), gnu::always_inline]] inline __m256d shifted_offsets_x4_avx (__m256d t) noexcept
{
    return _mm256_add_pd (t, _mm256_set1_pd (0x1.8p52));
}

// Four warps' offsets as 64-bit integers, the first two in lo, the last two in hi; false where
// one is not near enough to convert.
[[gnu::target ("avx"), gnu::always_inline]] inline bool warp_offsets_x4_avx (__m128 warp, double lam_d, __m128i& off_lo,
                                                                          __m128i& off_hi) noexcept
{
    const __m256d t = truncated_offsets_x4_avx (warp, lam_d);
    if (! offsets_near_x4_avx (t))
        return false;
    const __m256d shifted = shifted_offsets_x4_avx (t);
    const __m128i bits = _mm_set1_epi64x (int64_t (kShiftBits));
    off_lo = _mm_sub_epi64 (_mm_castpd_si128 (_mm256_castpd256_pd128 (shifted)), bits);
    off_hi = _mm_sub_epi64 (_mm_castpd_si128 (_mm256_extractf128_pd (shifted, 1)), bits);
    return true;
}

template <typename Geometry>
[[gnu::target ("avx")]] inline bool warped_positions_x4_avx (BaseVoiceState& v, const Geometry& table, const float warp[], int stride,
                                                             bool plain, WarpedPositions& out) noexcept
{
    // warped_samples_x4's positions side by side, where the fixed-point arithmetic allows it: a
    // table of a power-of-two length or none that loops (a modulo by the mask, which commutes
    // with the additions), and warp offsets below 2^51 (exactly converted through the double's
    // mantissa). Anything else is left to the rounds one by one.
    if (! table.side_by_side)
        return false;
    const int64_t lam = table.lam;
    const bool wraps = table.wraps;
    const double lam_d = table.lam_d;
    __m128i off_lo, off_hi;
    if (! warp_offsets_x4_avx (_mm_setr_ps (warp[0], warp[stride], warp[2 * stride], warp[3 * stride]), lam_d, off_lo, off_hi))
        return false;

    // The rounds' positions: each reduced before its read, the step added after it.
    const uint64_t mask = table.mask;
    const uint64_t p0 = uint64_t (wraps ? (v._pos & (lam - 1)) : v._pos);
    const uint64_t s = uint64_t (v._step);
    const __m128i x_lo = _mm_and_si128 (_mm_set_epi64x (int64_t (p0 + s), int64_t (p0)), _mm_set1_epi64x (int64_t (mask)));
    const __m128i x_hi = _mm_and_si128 (_mm_set_epi64x (int64_t (p0 + 3 * s), int64_t (p0 + 2 * s)), _mm_set1_epi64x (int64_t (mask)));
    v._pos = int64_t ((wraps ? ((p0 + 3 * s) & mask) : (p0 + 3 * s)) + s);

    __m128i w_lo = _mm_add_epi64 (x_lo, off_lo), w_hi = _mm_add_epi64 (x_hi, off_hi);
    __m128i p_lo = x_lo, p_hi = x_hi;
    if (wraps)
    {
        w_lo = _mm_and_si128 (w_lo, _mm_set1_epi64x (int64_t (mask)));
        w_hi = _mm_and_si128 (w_hi, _mm_set1_epi64x (int64_t (mask)));
    }
    else if (lam > 0)
    {
        const __m128i last = _mm_set1_epi64x (lam - 1);
        w_lo = hold_x2 (w_lo, last);
        w_hi = hold_x2 (w_hi, last);
        p_lo = hold_x2 (p_lo, last);
        p_hi = hold_x2 (p_hi, last);
    }
    split_x4 (w_lo, w_hi, out.index_w, out.record_w, out.q_w);
    if (plain)
        split_x4 (p_lo, p_hi, out.index_p, out.record_p, out.q_p);
    return true;
}
}

[[gnu::target ("avx")]] __m128 InterpPackPhaseWarp::warped_samples_x4_avx (BaseVoiceState& v, const float warp[],
                                                                           const float mix[], int stride) const noexcept
{
    return warped_x4_avx (v, TableGeometry (v), warp, mix, stride);
}

[[gnu::target ("avx")]] long InterpPackPhaseWarp::warped_block_avx (BaseVoiceState& v, const float warp[], const float mix[],
                                                                   long count, float scale, float dst[]) const noexcept
{
    // The groups inline, so that what they take from the voice's table is found once; the looped
    // block usually leaves them nothing (then the groups' set-up is not made at all).
    const TableGeometry table (v);
    long i = 0;
    if (mix == nullptr && table.wraps && table.side_by_side)
    {
        i = looped_avx512 ? looped_warped_block_avx512 (v, table, warp, count, scale, dst)
            : looped_avx2 ? looped_warped_block_avx2 (v, table, warp, count, scale, dst)
                          : looped_warped_block_avx (v, table, warp, count, scale, dst);
        if (i + 4 > count) [[likely]]
            return i;
    }
    const __m128 g = _mm_set1_ps (scale);
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (dst + i, _mm_mul_ps (g, warped_x4_avx (v, table, warp + i, mix != nullptr ? mix + i : nullptr, 1)));
    return i;
}

namespace
{
// looped_warped_block_avx's groups from positions x_lo, x_hi (the rounds' positions, advanced
// group by group and left unreduced: the mask of a power-of-two length takes the sum with the
// warp offset modulo the length whatever multiple of it the position carries), carried less
// kShiftBits: the shifted offsets' bits then add to them as they are, which spares each group
// the subtraction. With kChecked, each group's warps are checked first and the groups stop at
// one that reaches too far (its positions left in x_lo, x_hi); without, the caller has found
// every warp of the block near enough. Returns the samples done.
// Two warped positions of a group: its positions (less kShiftBits) plus the offsets' shifted
// doubles, reduced by the mask.
inline __m128i looped_at (__m128i x, __m128d shifted, __m128i mask2) noexcept
{
    return _mm_and_si128 (_mm_add_epi64 (x, _mm_castpd_si128 (shifted)), mask2);
}

template <bool kChecked>
[[gnu::target ("avx"), gnu::always_inline]] inline long looped_groups_avx (const char* records, const float* taps, double lam_d,
                                                                        __m128i mask2, __m128i step4, __m128 g, __m128i& x_lo,
                                                                        __m128i& x_hi, const float warp[], long count, float dst[]) noexcept
{
    long i = 0;
    if constexpr (! kChecked)
    {
        // Eight reads a step, their two groups' positions from the first's.
        const __m256 g8 = _mm256_set_m128 (g, g);
        const __m128i step8 = _mm_add_epi64 (step4, step4);
        for (; i + 8 <= count; i += 8)
        {
            const __m256d sa = shifted_offsets_x4_avx (truncated_offsets_x4_avx (_mm_loadu_ps (warp + i), lam_d));
            const __m256d sb = shifted_offsets_x4_avx (truncated_offsets_x4_avx (_mm_loadu_ps (warp + i + 4), lam_d));
            const __m128i xb_lo = _mm_add_epi64 (x_lo, step4), xb_hi = _mm_add_epi64 (x_hi, step4);
            const __m256 r = looped_reads_x8_avx (records, taps, looped_at (x_lo, _mm256_castpd256_pd128 (sa), mask2),
                                                  looped_at (x_hi, _mm256_extractf128_pd (sa, 1), mask2),
                                                  looped_at (xb_lo, _mm256_castpd256_pd128 (sb), mask2),
                                                  looped_at (xb_hi, _mm256_extractf128_pd (sb, 1), mask2));
            _mm256_storeu_ps (dst + i, _mm256_mul_ps (g8, r));
            x_lo = _mm_add_epi64 (x_lo, step8);
            x_hi = _mm_add_epi64 (x_hi, step8);
        }
    }
    for (; i + 4 <= count; i += 4)
    {
        const __m256d t = truncated_offsets_x4_avx (_mm_loadu_ps (warp + i), lam_d);
        if (kChecked && ! offsets_near_x4_avx (t)) [[unlikely]]
            return i;
        const __m256d shifted = shifted_offsets_x4_avx (t);
        const __m128i w_lo = looped_at (x_lo, _mm256_castpd256_pd128 (shifted), mask2);
        const __m128i w_hi = looped_at (x_hi, _mm256_extractf128_pd (shifted, 1), mask2);
        _mm_storeu_ps (dst + i, _mm_mul_ps (g, looped_reads_x4_avx (records, taps, w_lo, w_hi)));
        x_lo = _mm_add_epi64 (x_lo, step4);
        x_hi = _mm_add_epi64 (x_hi, step4);
    }
    return i;
}

// One read of the eight-read step for processors with AVX2: looped_read_avx's products from its
// taps at `t` and its phase record at `rec`, its blend q8 in every lane. Taps 8-11's differences
// are multiplied beside their values in a 256-bit register whose low half is kept (the same
// products), so that q8 serves both multiplies as it stands.
[[gnu::target ("avx2"), gnu::always_inline]] inline void looped_read_at_avx2 (const float* t, const char* rec, __m256 q8,
                                                                           __m256& p8, __m128& p4) noexcept
{
    using L = InterpPackPhaseWarp::LoopedRecords;
    const float* r = reinterpret_cast<const float*> (rec);
    const __m256 w8 = _mm256_add_ps (_mm256_mul_ps (_mm256_load_ps (r + L::kDif), q8), _mm256_load_ps (r + L::kImp));
    static_assert (L::kImp4 == L::kDif4 + 4);
    const __m128 d4q = _mm256_castps256_ps128 (_mm256_mul_ps (_mm256_load_ps (r + L::kDif4), q8));
    const __m128 w4 = _mm_add_ps (d4q, _mm_load_ps (r + L::kImp4));
    p8 = _mm256_mul_ps (_mm256_loadu_ps (t), w8);
    p4 = _mm_mul_ps (_mm_loadu_ps (t + 8), w4);
}

// The eight-read steps of looped_groups_avx<false> for processors with AVX2: the same positions
// (four to a 256-bit register), reads, sums and products, to the bit. The reads' tap indexes,
// record offsets and blends are found eight at a time, where the steps for AVX alone take each
// index and record out of its lane. Leaves the positions of the next group in x_lo, x_hi;
// returns the samples done.
//
// Every warp the steps take is checked on the way, as warps_below_avx checks it against `limit`:
// `near` is left false where one is not below it (the values made are then of no use, but every
// read stays on the table, the positions being masked).
[[gnu::target ("avx2"), gnu::always_inline]] inline long looped_eights_avx2 (const char* records, const float* taps, double lam_d,
                                                                          __m128i mask2, __m128i step4, float scale, float limit,
                                                                          __m128i& x_lo, __m128i& x_hi, const float warp[], long count,
                                                                          float dst[], bool& near) noexcept
{
    const __m256 no_sign = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF)), lim8 = _mm256_set1_ps (limit);
    __m256 outside = _mm256_setzero_ps();
    static_assert (InterpPackPhaseWarp::LoopedRecords::kFloats * sizeof (float) == 128, "(f >> 26) << 7");
    const __m256i mask4 = _mm256_broadcastsi128_si256 (mask2);
    const __m256i step4w = _mm256_broadcastsi128_si256 (step4);
    const __m256i step8 = _mm256_add_epi64 (step4w, step4w);
    const __m256 g8 = _mm256_set1_ps (scale);
    // Where a step's reads load from: their tap indexes and record byte offsets, 32 bits each (the
    // table is shorter than 2^26), in memory, from where each read's pair is loaded as scalars
    // beside the vector work (rather than taken out of the registers lane by lane).
    struct Offsets
    {
        alignas (32) uint32_t tap[8];
        alignas (32) uint32_t rec[8];
    };
    // The step of warps w from positions x: the warps checked, their offsets added and masked,
    // the reads' offsets stored in `at` and their blends left in qa (reads 0-3) and qb (4-7),
    // each in both halves. A reduced position's index is its high half, its record the
    // fraction's top 6 bits times 128.
    const auto prepare = [&] (const float* w, __m256i x, Offsets& at, __m256& qa, __m256& qb)
                             __attribute__ ((target ("avx2"), always_inline)) {
        outside = _mm256_or_ps (outside, _mm256_cmp_ps (_mm256_and_ps (_mm256_loadu_ps (w), no_sign), lim8, _CMP_NLT_UQ));
        const __m256d sa = shifted_offsets_x4_avx (truncated_offsets_x4_avx (_mm_loadu_ps (w), lam_d));
        const __m256d sb = shifted_offsets_x4_avx (truncated_offsets_x4_avx (_mm_loadu_ps (w + 4), lam_d));
        // looped_at of both groups: their positions (less kShiftBits) plus the shifted offsets, masked.
        const __m256 wa = _mm256_castsi256_ps (_mm256_and_si256 (_mm256_add_epi64 (x, _mm256_castpd_si256 (sa)), mask4));
        const __m256 wb = _mm256_castsi256_ps (
            _mm256_and_si256 (_mm256_add_epi64 (_mm256_add_epi64 (x, step4w), _mm256_castpd_si256 (sb)), mask4));
        // The low and high halves of reads 0-7: the shuffles leave 0 1 4 5 | 2 3 6 7, the middle
        // pairs swapped back; the blends as InterpFlt<1>::fractions_x4 makes them.
        const __m256i f = _mm256_permute4x64_epi64 (_mm256_castps_si256 (_mm256_shuffle_ps (wa, wb, _MM_SHUFFLE (2, 0, 2, 0))),
                                                    _MM_SHUFFLE (3, 1, 2, 0));
        const __m256i index = _mm256_permute4x64_epi64 (_mm256_castps_si256 (_mm256_shuffle_ps (wa, wb, _MM_SHUFFLE (3, 1, 3, 1))),
                                                        _MM_SHUFFLE (3, 1, 2, 0));
        _mm256_store_si256 (reinterpret_cast<__m256i*> (at.tap), index);
        _mm256_store_si256 (reinterpret_cast<__m256i*> (at.rec), _mm256_slli_epi32 (_mm256_srli_epi32 (f, 26), 7));
        const __m256 q = _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_and_si256 (f, _mm256_set1_epi32 (0x03FFFFFF))),
                                        _mm256_set1_ps (1.0f / 67108864.0f));
        qa = _mm256_permute2f128_ps (q, q, 0x00);
        qb = _mm256_permute2f128_ps (q, q, 0x11);
    };
    // A step's reads: read k of each group side by side, summed as looped_pair_avx sums them
    // into v[k].
    const auto read = [&] (Offsets& at, __m256 qa, __m256 qb, __m256 v[4]) __attribute__ ((target ("avx2"), always_inline)) {
        asm ("" : "+m"(at.tap), "+m"(at.rec)); // loaded as scalars, not taken out of the stores' registers
        const auto pair = [&]<int k> () __attribute__ ((target ("avx2"), always_inline)) {
            __m256 pa, pb;
            __m128 pa4, pb4;
            looped_read_at_avx2 (taps + at.tap[k], records + at.rec[k], _mm256_permute_ps (qa, k * 0x55), pa, pa4);
            looped_read_at_avx2 (taps + at.tap[k + 4], records + at.rec[k + 4], _mm256_permute_ps (qb, k * 0x55), pb, pb4);
            v[k] = looped_sums_x2_avx (pa, pb, pa4, pb4);
        };
        pair.template operator()<0> ();
        pair.template operator()<1> ();
        pair.template operator()<2> ();
        pair.template operator()<3> ();
    };
    // The last steps of a step's sums as looped_reads_x8_avx takes them, scaled into out.
    const auto finish = [&] (const __m256 v[4], float* out) __attribute__ ((target ("avx2"), always_inline)) {
        const __m256 s01 = _mm256_add_ps (_mm256_unpacklo_ps (v[0], v[1]), _mm256_unpackhi_ps (v[0], v[1]));
        const __m256 s23 = _mm256_add_ps (_mm256_unpacklo_ps (v[2], v[3]), _mm256_unpackhi_ps (v[2], v[3]));
        const __m256 r = _mm256_add_ps (_mm256_shuffle_ps (s01, s23, _MM_SHUFFLE (1, 0, 1, 0)), _mm256_shuffle_ps (s01, s23, _MM_SHUFFLE (3, 2, 3, 2)));
        _mm256_storeu_ps (out, _mm256_mul_ps (g8, r));
    };
    // The steps overlap in three stages: a step's offsets are found a step ahead of its reads, and
    // its sums finished a step behind them. The chain from a warp to the loads it places
    // (conversion, rounding, the position, the offsets) is then under way while the step before
    // reads, and the reads' sums are finished while the next step's loads wait, rather than each
    // step's work waiting on its own chain from end to end.
    __m256i x = _mm256_set_m128i (x_hi, x_lo);
    const long steps = count >> 3;
    if (steps > 0)
    {
        // Step n: step n + 1's offsets found into `ahead` (the last step's made again, unused,
        // rather than a branch), step n's read from `at` into `sums`, and the sums before them
        // (`done`) finished into `out` (a spare row for the first step), which then moves on to n.
        Offsets at[2];
        alignas (32) float spare[8];
        float* out = spare;
        __m256 qa, qb, qa_next, qb_next, v[4] {}, w[4];
        const auto step = [&] (long n, Offsets& cur, Offsets& ahead, __m256 q_a, __m256 q_b, __m256& qa_ahead, __m256& qb_ahead,
                               const __m256 done[4], __m256 sums[4]) __attribute__ ((target ("avx2"), always_inline)) {
            prepare (warp + 8 * std::min (n + 1, steps - 1), x, ahead, qa_ahead, qb_ahead);
            x = _mm256_add_epi64 (x, step8);
            read (cur, q_a, q_b, sums);
            finish (done, out);
            out = dst + 8 * n;
        };
        prepare (warp, x, at[0], qa, qb);
        x = _mm256_add_epi64 (x, step8);
        long n = 0;
        for (; n + 2 <= steps; n += 2)
        {
            step (n, at[0], at[1], qa, qb, qa_next, qb_next, v, w);
            step (n + 1, at[1], at[0], qa_next, qb_next, qa, qb, w, v);
        }
        if (n < steps)
        {
            step (n, at[0], at[1], qa, qb, qa_next, qb_next, v, w);
            finish (w, out);
        }
        else
            finish (v, out);
        // The positions where the steps leave them: the last prepare's are past the last step.
        x = _mm256_sub_epi64 (x, step8);
    }
    const long i = 8 * steps;
    x_lo = _mm256_castsi256_si128 (x);
    x_hi = _mm256_extracti128_si256 (x, 1);
    near = _mm256_testz_ps (outside, outside) != 0;
    return i;
}

// Whether every warp of warp[0 .. count) lies below `limit` in magnitude (none is not a number),
// eight at a time.
[[gnu::target ("avx")]] inline bool warps_below_avx (const float warp[], long count, float limit) noexcept
{
    const __m256 no_sign = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF)), lim8 = _mm256_set1_ps (limit);
    __m256 outside = _mm256_setzero_ps();
    long i = 0;
    for (; i + 8 <= count; i += 8)
        outside = _mm256_or_ps (outside, _mm256_cmp_ps (_mm256_and_ps (_mm256_loadu_ps (warp + i), no_sign), lim8, _CMP_NLT_UQ));
    bool below = _mm256_testz_ps (outside, outside) != 0;
    for (; i < count; ++i)
        below = below && std::abs (warp[i]) < limit;
    return below;
}

// The looped groups' first positions from p0 on, step s apart, on a table of mask2's length:
// lanes 0 and 1 (lo) and 2 and 3 (hi), less kShiftBits, as the groups carry them.
[[gnu::target ("avx"), gnu::always_inline]] inline void first_positions (uint64_t p0, uint64_t s, __m128i mask2, __m128i& lo,
                                                                          __m128i& hi) noexcept
{
    const __m128i pattern = _mm_set1_epi64x (int64_t (kShiftBits));
    lo = _mm_sub_epi64 (_mm_and_si128 (_mm_set_epi64x (int64_t (p0 + s), int64_t (p0)), mask2), pattern);
    hi = _mm_sub_epi64 (_mm_and_si128 (_mm_set_epi64x (int64_t (p0 + 3 * s), int64_t (p0 + 2 * s)), mask2), pattern);
}

// The voice where the looped groups leave it, i of `groups` reads done, x_lo their next position.
[[gnu::target ("avx"), gnu::always_inline]] inline void leave_voice (BaseVoiceState& v, __m128i x_lo, uint64_t mask, uint64_t s,
                                                                      long i, long groups) noexcept
{
    const uint64_t next = uint64_t (_mm_cvtsi128_si64 (x_lo)) + kShiftBits;
    if (i < groups)
        v._pos = int64_t (next & mask); // stopped at a group that reaches too far
    // Where the groups leave the voice: the last round's reduced position plus one step.
    else if (i > 0)
        v._pos = int64_t (((next - s) & mask) + s);
}
}

[[gnu::target ("avx")]] long InterpPackPhaseWarp::looped_warped_block_avx (BaseVoiceState& v, const TableGeometry& table,
                                                                          const float warp[], long count, float scale,
                                                                          float dst[]) const noexcept
{
    // warped_positions_x4_avx's positions for the usual block (a looping table of a power-of-two
    // length, no plain reads to blend): the rounds' unwarped positions stay in registers from
    // group to group, the voice is written once at the end, and a group whose warps reach too
    // far hands the rest of the block back to the groups, from where the voice is then. The
    // usual block's warps are all near enough, which is found for the whole block at once: the
    // table's length in 32.32 units is a power of two, so a warp's offset is below 2^51 in
    // magnitude exactly where the warp is below 2^51 / lam (as the scaling is exact, and the
    // truncation of a value below a whole number stays below it).
    const uint64_t mask = table.mask;
    const uint64_t s = uint64_t (v._step);
    const __m128i mask2 = _mm_set1_epi64x (int64_t (mask));
    const __m128i step4 = _mm_set1_epi64x (int64_t (4 * s));
    const __m128 g = _mm_set1_ps (scale);
    // Held in locals: the stores to dst could otherwise be taken to change them.
    const double lam_d = table.lam_d;
    const float* taps = v._table - (InterpFlt<1>::nbr_taps / 2 - 1);
    const char* records = reinterpret_cast<const char*> (_looped_records->rec);
    // Lane 0 of x_lo is the next group's first position from group to group, less kShiftBits
    // (the groups' positions are carried so).
    __m128i x_lo, x_hi;
    first_positions (uint64_t (v._pos) & mask, s, mask2, x_lo, x_hi);
    const long groups = count / 4 * 4;
    const double limit = 0x1p51 / lam_d;
    const bool near = limit <= 0x1p100 && warps_below_avx (warp, groups, float (limit));
    long i = 0;
    if (near)
        i = looped_groups_avx<false> (records, taps, lam_d, mask2, step4, g, x_lo, x_hi, warp, count, dst);
    else
        i = looped_groups_avx<true> (records, taps, lam_d, mask2, step4, g, x_lo, x_hi, warp, count, dst);
    leave_voice (v, x_lo, mask, s, i, groups);
    return i;
}

namespace
{
// looped_warped_block_avx2's work, inlined into the builds for AVX2 and for AVX-512 (whose 32
// vector registers hold a step's addresses and blends where 16 spill them): the same reads.
[[gnu::target ("avx2"), gnu::always_inline]] inline long looped_block_avx2 (const InterpPackPhaseWarp::LoopedRecords* looped_records,
                                                                         BaseVoiceState& v, uint64_t mask, double lam_d,
                                                                         const float warp[], long count, float scale,
                                                                         float dst[]) noexcept
{
    // looped_warped_block_avx's positions and groups, the eight-read steps inline and the warps
    // found near enough as they go (one step taking a warp too far, or the last group's, and the
    // block is made again by the checked groups from its start, as where the scan finds one).
    const uint64_t s = uint64_t (v._step);
    const __m128i mask2 = _mm_set1_epi64x (int64_t (mask));
    const __m128i step4 = _mm_set1_epi64x (int64_t (4 * s));
    const __m128 g = _mm_set1_ps (scale);
    const float* taps = v._table - (InterpFlt<1>::nbr_taps / 2 - 1);
    const char* records = reinterpret_cast<const char*> (looped_records->rec);
    __m128i start_lo, start_hi;
    first_positions (uint64_t (v._pos) & mask, s, mask2, start_lo, start_hi);
    __m128i x_lo = start_lo, x_hi = start_hi;
    const long groups = count / 4 * 4;
    const double limit = 0x1p51 / lam_d;
    bool near = limit <= 0x1p100;
    long i = 0;
    // The eight-read steps on a table shorter than 2^26 (far past any level a reader is given);
    // a longer one takes the groups' own steps.
    if (near && mask < uint64_t (1) << 58)
        i = looped_eights_avx2 (records, taps, lam_d, mask2, step4, scale, float (limit), x_lo, x_hi, warp, count, dst, near);
    // The groups of four after them, where there are any.
    if (near && i < groups && (near = warps_below_avx (warp + i, groups - i, float (limit))))
        i += looped_groups_avx<false> (records, taps, lam_d, mask2, step4, g, x_lo, x_hi, warp + i, count - i, dst + i);
    if (! near)
    {
        x_lo = start_lo;
        x_hi = start_hi;
        i = looped_groups_avx<true> (records, taps, lam_d, mask2, step4, g, x_lo, x_hi, warp, count, dst);
    }
    leave_voice (v, x_lo, mask, s, i, groups);
    return i;
}

}

[[gnu::target ("avx2")]] long InterpPackPhaseWarp::looped_warped_block_avx2 (BaseVoiceState& v, const TableGeometry& table,
                                                                            const float warp[], long count, float scale,
                                                                            float dst[]) const noexcept
{
    return looped_block_avx2 (_looped_records, v, table.mask, table.lam_d, warp, count, scale, dst);
}

[[gnu::target ("avx2,avx512f,avx512vl")]] long InterpPackPhaseWarp::looped_warped_block_avx512 (BaseVoiceState& v, const TableGeometry& table,
                                                                                               const float warp[], long count, float scale,
                                                                                               float dst[]) const noexcept
{
    return looped_block_avx2 (_looped_records, v, table.mask, table.lam_d, warp, count, scale, dst);
}

[[gnu::target ("avx"), gnu::always_inline]] inline __m128 InterpPackPhaseWarp::warped_x4_avx (BaseVoiceState& v, const TableGeometry& table,
                                                                                               const float warp[], const float mix[],
                                                                                               int stride) const noexcept
{
    WarpedPositions at;
    if (! warped_positions_x4_avx (v, table, warp, stride, mix != nullptr, at))
    {
        // The positions as warped_samples_x4 finds them, round by round.
        const double lam_d = table.lam_d;
        auto split = [] (int64_t x, int32_t& index, uint32_t& record, float& q) {
            const uint32_t f = uint32_t (x);
            index = int32_t (x >> 32);
            record = InterpFlt<1>::record_offset (f >> 26);
            q = float (uint32_t (f << 6)) * (1.0f / 4294967296.0f);
        };
        for (int k = 0; k < 4; ++k)
        {
            reduce (v);
            const int64_t x = v._pos;
            split (fit (v, x + int64_t (std::trunc (double (warp[k * stride]) * lam_d))), at.index_w[k], at.record_w[k], at.q_w[k]);
            if (mix != nullptr)
                split (fit (v, x), at.index_p[k], at.record_p[k], at.q_p[k]);
            v._pos += v._step;
        }
    }
    const __m128 a = _interp_2x.interpolate_records_x4_avx (v._table, at.index_w, at.record_w, at.q_w);
    if (mix == nullptr)
        return a;
    const __m128 b = _interp_2x.interpolate_records_x4_avx (v._table, at.index_p, at.record_p, at.q_p);
    // clamp01 lane by lane: below 0 gives 0, above 1 gives 1, anything else (NaN too) stays.
    auto clamp = [] (__m128 x) {
        const __m128 low = _mm_cmplt_ps (x, _mm_setzero_ps());
        const __m128 high = _mm_cmpgt_ps (x, _mm_set1_ps (1.0f));
        const __m128 r = _mm_andnot_ps (low, x);
        return _mm_or_ps (_mm_andnot_ps (high, r), _mm_and_ps (high, _mm_set1_ps (1.0f)));
    };
    const __m128 m = _mm_setr_ps (mix[0], mix[stride], mix[2 * stride], mix[3 * stride]);
    const __m128 two = _mm_set1_ps (2.0f);
    const __m128 wet = clamp (_mm_mul_ps (two, m));
    const __m128 dry = clamp (_mm_sub_ps (two, _mm_mul_ps (two, m)));
    return _mm_add_ps (_mm_mul_ps (a, wet), _mm_mul_ps (b, dry));
}

void InterpPackPhaseWarp::interp_norm_phase_warp (float dst[], long n, BaseVoiceState& v, const float warp[],
                                                  const float mix[]) const noexcept
{
    long i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (dst + i, warped_samples_x4 (v, warp + 2 * i, mix != nullptr ? mix + 2 * i : nullptr, 2, false));
    for (; i < n; ++i)
    {
        dst[i] = warped_sample (v, warp[2 * i], mix != nullptr ? &mix[2 * i] : nullptr, false);
        v._pos += v._step;
    }
}

void InterpPackPhaseWarp::interp_ovrspl_ramp_add_phase_warp (float dst[], long n, BaseVoiceState& v, float gain,
                                                             float gain_step, const float warp[],
                                                             const float mix[]) const noexcept
{
    float g = 0.5f * gain;
    const float gs = 0.5f * gain_step;
    for (long i = 0; i < n; ++i, g += gs)
    {
        dst[i] += warped_sample (v, warp[i], mix != nullptr ? &mix[i] : nullptr, true) * g;
        v._pos += v._step;
    }
}

void InterpPackPhaseWarp::interp_norm_ramp_add_phase_warp (float dst[], long n, BaseVoiceState& v, float gain,
                                                           float gain_step, const float warp[],
                                                           const float mix[]) const noexcept
{
    float g = gain;
    const float gs = 2 * gain_step;
    for (long i = 0; i < n; i += 2, g += gs)
    {
        dst[i] += warped_sample (v, warp[i], mix != nullptr ? &mix[i] : nullptr, false) * g;
        v._pos += v._step;
    }
}

void InterpPackPhaseWarp::interp_external_oversampled_ramp_add_phase_warp (float dst[], long n, int factor,
                                                                           BaseVoiceState& v, float gain,
                                                                           float gain_step, const float warp[],
                                                                           const float mix[], bool store_flag) const noexcept
{
    reduce (v);
    const int64_t x0 = v._pos;
    const int64_t s  = v._ovrspl_flag ? v._step * 2 : v._step; // per output-rate sample
    for (long i = 0; i < n; ++i)
    {
        const int64_t x = x0 + (int64_t (i) * s) / factor;
        const float   w = (warp != nullptr) ? warp[i] : 0.0f;
        const float   y = warped_sample_at (v, x, w, mix != nullptr ? &mix[i] : nullptr, v._ovrspl_flag);
        if (store_flag)
            dst[i] = y;
        else
            dst[i] += y * gain;
        gain += gain_step;
    }
    v._pos = x0 + s * (n / factor);
    reduce (v);
}

} // namespace rsplold
