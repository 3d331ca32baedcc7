// Polyphase FIR interpolation kernel of 12 * S taps with 64 phases, blended linearly between phases.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace rsplold
{

// The float k floats on from p: how the kernels' loads find their addresses from a pointer (a
// caller may give them another kind of address, with its own float_at found by its type).
inline const float* float_at (const float* p, int k) noexcept { return p + k; }

template <int S>
class InterpFlt
{
public:
    static constexpr int nbr_taps   = 12 * S;
    static constexpr int nbr_phases = 64;
    static constexpr int imp_len    = nbr_taps * nbr_phases;
    static constexpr std::size_t nbr_groups = std::size_t (nbr_taps / 4); // taps four at a time
    static constexpr int record_bytes = int (2 * nbr_taps * sizeof (float)); // one phase record

    virtual ~InterpFlt () = default;

    // Loads a 64 * N-point impulse (time-reversed into the phase records, h[64 N] taken as 0).
    void set_impulse (const double impulse[]) noexcept
    {
        for (int p = 0; p < nbr_phases; ++p)
            for (int t = 0; t < nbr_taps; ++t)
            {
                const int    k  = (nbr_taps - 1 - t) * nbr_phases + p;
                const double h0 = impulse[k];
                const double h1 = (k + 1 < imp_len) ? impulse[k + 1] : 0.0;
                _phase_arr[p]._imp[t] = float (h0);
                _phase_arr[p]._dif[t] = float (h1 - h0);
            }
    }

    // Kernel at integer index i (src points at src[i]) and 32-bit fraction f: taps apply to
    // src[i - (N/2 - 1)] .. src[i + N/2]. Four taps per SSE step: this read is the innermost
    // loop of every unison voice.
    inline float interpolate (const float* src, uint32_t f) const noexcept
    {
        const Phase&  ph = _phase_arr[f >> 26];
        const __m128  q  = _mm_set1_ps (fraction (f));
        const float*  s  = src - (nbr_taps / 2 - 1);
        __m128 acc = _mm_mul_ps (_mm_loadu_ps (s), weights (ph, q, 0));
        for (int t = 4; t < nbr_taps; t += 4)
            acc = _mm_add_ps (acc, _mm_mul_ps (_mm_loadu_ps (s + t), weights (ph, q, t)));
        return horizontal_sum (acc);
    }

    // Four reads at once, read k at src[k] with fraction f[k]; lane k equals
    // interpolate (src[k], f[k]) bit for bit (same products, same order of sums).
    inline __m128 interpolate_x4 (const float* const src[4], const uint32_t f[4]) const noexcept
    {
        __m128 acc[4];
        for (int k = 0; k < 4; ++k)
        {
            const Phase& ph = _phase_arr[f[k] >> 26];
            const __m128 q  = _mm_set1_ps (fraction (f[k]));
            const float* s  = src[k] - (nbr_taps / 2 - 1);
            acc[k] = _mm_mul_ps (_mm_loadu_ps (s), weights (ph, q, 0));
            for (int t = 4; t < nbr_taps; t += 4)
                acc[k] = _mm_add_ps (acc[k], _mm_mul_ps (_mm_loadu_ps (s + t), weights (ph, q, t)));
        }
        return sum_lanes (acc);
    }

    // interpolate_x4 with fused multiply-adds, for processors with AVX and FMA only (the caller
    // checks fstb::CpuId::_fma_usable_flag): the weights and the sums of products are each
    // rounded once instead of twice, so a read differs from interpolate's in its last bits
    // (far below -100 dB); the order of the sums is interpolate's.
    [[gnu::target ("avx,fma")]] inline __m128 interpolate_x4_fma (const float* const src[4], const uint32_t f[4]) const noexcept
    {
        __m128 acc[4];
        for (int k = 0; k < 4; ++k)
            acc[k] = accumulate_fma (_phase_arr[f[k] >> 26], _mm_set1_ps (fraction (f[k])), src[k] - (nbr_taps / 2 - 1));
        return sum_lanes (acc);
    }

    // One read of interpolate_x4_fma, to the bit (AVX and FMA only).
    [[gnu::target ("avx,fma")]] inline float interpolate_fma (const float* src, uint32_t f) const noexcept
    {
        return horizontal_sum (accumulate_fma (_phase_arr[f >> 26], _mm_set1_ps (fraction (f)), src - (nbr_taps / 2 - 1)));
    }

    // interpolate_x4_fma with the phase records and blends found by the caller, four at once:
    // lane k of phase is f[k] >> 26 and lane k of q is fraction (f[k]) (AVX and FMA only). The
    // same reads to the bit.
    [[gnu::target ("avx,fma")]] inline __m128 interpolate_x4_fma (const float* const src[4], __m128i phase, __m128 q) const noexcept
    {
        // Byte offsets of the four records (a record is 96 bytes: 64 phases x 96 fits 32 bits).
        alignas (16) uint32_t offset[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (offset), record_offsets_x4 (phase));
        // The blends in both halves, so that one in-lane permute spreads a read's over eight lanes.
        const __m256 q2 = _mm256_insertf128_ps (_mm256_castps128_ps256 (q), q, 1);
        __m128 acc[4];
        acc[0] = accumulate_fma_wide (record_at (offset[0]), _mm256_permute_ps (q2, 0x00), src[0] - (nbr_taps / 2 - 1));
        acc[1] = accumulate_fma_wide (record_at (offset[1]), _mm256_permute_ps (q2, 0x55), src[1] - (nbr_taps / 2 - 1));
        acc[2] = accumulate_fma_wide (record_at (offset[2]), _mm256_permute_ps (q2, 0xAA), src[2] - (nbr_taps / 2 - 1));
        acc[3] = accumulate_fma_wide (record_at (offset[3]), _mm256_permute_ps (q2, 0xFF), src[3] - (nbr_taps / 2 - 1));
        return sum_lanes (acc);
    }
    // Two reads of interpolate_x4_fma side by side in one 256-bit register, the same sums to the
    // bit: the read whose phase record is at rec_lo (record_of its fraction) and first tap at
    // s_lo in the low half, the one at rec_hi and s_hi in the high half. Blends: q_lo the low
    // read's in every lane, q_hi the high read's, q_pair the low read's in the low half and the
    // high read's in the high one. Each read's weights of taps 0-7 are one 256-bit fused
    // multiply-add, and those of taps 8-11 of both reads another; the halves meet through
    // two-source permutes, and the taps 8-11 of both reads are put together from two 128-bit
    // loads; so are their differences and values, unless the record holds the values just after
    // the differences (Imp4 = Dif4 + 4), when one 256-bit load a read takes both (below). Every
    // load lies inside the two records and the two reads' taps. Dif, Imp, Dif4 and Imp4: where a
    // record holds the differences and values of taps 0-7 and of taps 8-11, in floats from its
    // start (by default records ()'s layout; a copy laid out otherwise, with the same floats,
    // gives the same sums).
    // Rec and Tap: const float*, or a type whose float_at (p, k) gives the float k floats on from p (a
    // caller's way of making each load's address, found by argument-dependent lookup).
    template <int Dif = 0, int Imp = nbr_taps, int Dif4 = 8, int Imp4 = nbr_taps + 8, class Rec = const float*, class Tap = const float*>
    [[gnu::target ("avx,fma")]] static inline __m256 accumulate_pair_fma (Rec rec_lo, Rec rec_hi, Tap s_lo, Tap s_hi, __m256 q_lo,
                                                                        __m256 q_hi, __m256 q_pair) noexcept
    {
        static_assert (nbr_taps == 12, "taps 0-7 and 8-11");
        const __m256 w_lo = _mm256_fmadd_ps (_mm256_loadu_ps (float_at (rec_lo, Dif)), q_lo, _mm256_loadu_ps (float_at (rec_lo, Imp)));
        const __m256 w_hi = _mm256_fmadd_ps (_mm256_loadu_ps (float_at (rec_hi, Dif)), q_hi, _mm256_loadu_ps (float_at (rec_hi, Imp)));
        const __m256 w0 = _mm256_permute2f128_ps (w_lo, w_hi, 0x20), w1 = _mm256_permute2f128_ps (w_lo, w_hi, 0x31);
        __m256 w2;
        if constexpr (Imp4 == Dif4 + 4)
        {
            // A layout with each record's values of taps 8-11 just after their differences: one
            // 256-bit load a read gives both, and the halves meet through the same two-source
            // permutes as those of taps 0-7 (two loads a pair fewer than four 128-bit ones: the
            // loop of these reads is bound by its loads sooner than by its permutes).
            const __m256 x_lo = _mm256_loadu_ps (float_at (rec_lo, Dif4)), x_hi = _mm256_loadu_ps (float_at (rec_hi, Dif4));
            w2 = _mm256_fmadd_ps (_mm256_permute2f128_ps (x_lo, x_hi, 0x20), q_pair, _mm256_permute2f128_ps (x_lo, x_hi, 0x31));
        }
        else
            w2 = _mm256_fmadd_ps (halves (float_at (rec_lo, Dif4), float_at (rec_hi, Dif4)), q_pair,
                                  halves (float_at (rec_lo, Imp4), float_at (rec_hi, Imp4)));
        const __m256 t_lo = _mm256_loadu_ps (float_at (s_lo, 0)), t_hi = _mm256_loadu_ps (float_at (s_hi, 0));
        const __m256 s0 = _mm256_permute2f128_ps (t_lo, t_hi, 0x20), s1 = _mm256_permute2f128_ps (t_lo, t_hi, 0x31);
        const __m256 s2 = halves (float_at (s_lo, 8), float_at (s_hi, 8));
        return _mm256_fmadd_ps (s2, w2, _mm256_fmadd_ps (s1, w1, _mm256_mul_ps (s0, w0)));
    }
    // The phase record of a read at 32-bit fraction f (its phase f >> 26), as records () lays
    // them out.
    const float* record_of (uint32_t f) const noexcept { return _phase_arr[f >> 26]._dif; }

    // fraction (f) of four 32-bit fractions at once: the low 26 bits scaled by 2^-26 (the same
    // float, as f << 6 scaled by 2^-32 is that value times a power of two).
    static inline __m128 fractions_x4 (__m128i f) noexcept
    {
        const __m128i low = _mm_and_si128 (f, _mm_set1_epi32 (0x03FFFFFF));
        return _mm_mul_ps (_mm_cvtepi32_ps (low), _mm_set1_ps (1.0f / 67108864.0f));
    }

    // fractions_x4 of eight 32-bit fractions (lo: the first four) in one 256-bit register (AVX
    // only): the same floats.
    [[gnu::target ("avx")]] static inline __m256 fractions_x8 (__m128i lo, __m128i hi) noexcept
    {
        const __m256 f = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_castsi128_ps (lo)), _mm_castsi128_ps (hi), 1);
        const __m256 low = _mm256_and_ps (f, _mm256_castsi256_ps (_mm256_set1_epi32 (0x03FFFFFF)));
        return _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_castps_si256 (low)), _mm256_set1_ps (1.0f / 67108864.0f));
    }

    // Four reads whose positions the caller found ahead, for processors with AVX (the caller checks
    // fstb::CpuId::_avx_usable_flag): read k at base + index[k] with the phase record at byte
    // offset record[k] (record_offset or record_offsets_x4 of f >> 26, which spares each read the
    // multiplication) and blend q[k] = fraction (f), for its 32-bit fraction f ((f << 6) / 2^32
    // rounded to a float). Each read takes its taps eight at a time in 256-bit registers (the
    // last four of 12 in a 128-bit one) and adds the halves in the order interpolate_x4 adds its
    // groups of four (0-3, then 4-7, then 8-11, ...): lane k equals interpolate (base + index[k], f)
    // bit for bit.
    [[gnu::target ("avx")]] inline __m128 interpolate_records_x4_avx (const float* base, const int32_t index[4], const uint32_t record[4],
                                                                      const float q[4]) const noexcept
    {
        __m128 acc[4];
        for (int k = 0; k < 4; ++k)
            acc[k] = accumulate_avx (record_at (record[k]), q[k], base + index[k] - (nbr_taps / 2 - 1));
        return sum_lanes (acc);
    }
    // The same reads with their addresses found ahead too, so that a read costs no address
    // arithmetic of its own: read k's first tap at src[k] (base + index[k] - (nbr_taps / 2 - 1))
    // and its phase record at rec[k] (records () advanced by record[k] bytes).
    [[gnu::target ("avx")]] inline __m128 interpolate_at_x4_avx (const float* const src[4], const float* const rec[4],
                                                                 const float q[4]) const noexcept
    {
        __m128 acc[4];
        for (int k = 0; k < 4; ++k)
            acc[k] = accumulate_avx (*reinterpret_cast<const Phase*> (rec[k]), q[k], src[k]);
        return sum_lanes (acc);
    }

    // The same with interpolate_x4_fma's fused multiply-adds (12 taps; AVX and FMA only).
    [[gnu::target ("avx,fma")]] inline __m128 interpolate_at_x4_fma (const float* const src[4], const float* const rec[4],
                                                                     const float q[4]) const noexcept
    {
        __m128 acc[4];
        for (int k = 0; k < 4; ++k)
            acc[k] = accumulate_at_fma (rec[k], q[k], src[k]);
        return sum_lanes (acc);
    }
    // Eight such reads at once, lane k read k: each read's sums in the same order, reads 0-3 summed
    // in the low half and 4-7 in the high one, so the same reads to the bit with half the
    // transposing per read.
    [[gnu::target ("avx,fma")]] inline __m256 interpolate_at_x8_fma (const float* const src[8], const float* const rec[8],
                                                                     const float q[8]) const noexcept
    {
        __m256 acc[4];
        for (int k = 0; k < 4; ++k)
            acc[k] = pair (accumulate_at_fma (rec[k], q[k], src[k]), accumulate_at_fma (rec[k + 4], q[k + 4], src[k + 4]));
        return sum_lanes_x2 (acc);
    }

    // The pieces of interpolate for reads whose taps a caller makes itself (a table less a trend,
    // say): the weights of taps 4 g .. 4 g + 3 at fraction f, and the accumulation of one read as
    // interpolate makes it, from the taps' values four at a time. sum_lanes of four such
    // accumulations gives the four reads, each as interpolate would to the bit.
    inline void weights_at (uint32_t f, __m128 w[nbr_groups]) const noexcept
    {
        const Phase& ph = _phase_arr[f >> 26];
        const __m128 q  = _mm_set1_ps (fraction (f));
        for (int t = 0; t < nbr_taps; t += 4)
            w[std::size_t (t / 4)] = weights (ph, q, t);
    }
    static inline uint32_t record_offset (uint32_t phase) noexcept { return phase * uint32_t (sizeof (Phase)); }
    // The first phase record: records lie record_bytes apart, each the taps' nbr_taps differences
    // to the next phase, then their nbr_taps values at this phase.
    const float* records () const noexcept { return _phase_arr[0]._dif; }
    // The byte offsets of four phase records (lanes of f >> 26), as weights_at_avx takes them:
    // found side by side, so that a read's weights cost no address arithmetic of their own.
    [[gnu::target ("avx")]] static inline __m128i record_offsets_x4 (__m128i phase) noexcept
    {
        return _mm_mullo_epi32 (phase, _mm_set1_epi32 (int (sizeof (Phase))));
    }
    // weights_at's weights of taps 0-7 and 8-11 in one 256-bit and one 128-bit register, for
    // processors with AVX (the caller checks), from the record at a byte offset record_offsets_x4
    // gives and a blend found ahead (fraction (f) of a 32-bit fraction f, as fractions_x4 gives
    // it): the same values.
    [[gnu::target ("avx")]] inline void weights_at_avx (uint32_t offset, const float& q, __m256& w8, __m128& w4) const noexcept
    {
        static_assert (nbr_taps == 12, "taps 0-7 and 8-11");
        const Phase& ph = record_at (offset);
        const __m256 q8 = _mm256_broadcast_ss (&q);
        w8 = _mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (ph._dif), q8), _mm256_loadu_ps (ph._imp));
        w4 = _mm_add_ps (_mm_mul_ps (_mm_load_ps (ph._dif + 8), _mm256_castps256_ps128 (q8)), _mm_load_ps (ph._imp + 8));
    }
    static inline __m128 accumulate (const __m128 taps[nbr_groups], const __m128 w[nbr_groups]) noexcept
    {
        __m128 acc = _mm_mul_ps (taps[0], w[0]);
        for (std::size_t t = 1; t < nbr_groups; ++t)
            acc = _mm_add_ps (acc, _mm_mul_ps (taps[t], w[t]));
        return acc;
    }
    static inline __m128 sum_lanes (const __m128 acc[4]) noexcept
    {
        // Transposed, so that lane k sums (acc[k][0] + acc[k][2]) + (acc[k][1] + acc[k][3]).
        const __m128 t0 = _mm_unpacklo_ps (acc[0], acc[1]);
        const __m128 t1 = _mm_unpacklo_ps (acc[2], acc[3]);
        const __m128 t2 = _mm_unpackhi_ps (acc[0], acc[1]);
        const __m128 t3 = _mm_unpackhi_ps (acc[2], acc[3]);
        const __m128 c0 = _mm_movelh_ps (t0, t1);
        const __m128 c1 = _mm_movehl_ps (t1, t0);
        const __m128 c2 = _mm_movelh_ps (t2, t3);
        const __m128 c3 = _mm_movehl_ps (t3, t2);
        return _mm_add_ps (_mm_add_ps (c0, c2), _mm_add_ps (c1, c3));
    }
    // sum_lanes in each 128-bit half: two sets of four accumulations side by side, each half the
    // same sums in the same order.
    [[gnu::target ("avx")]] static inline __m256 sum_lanes_x2 (const __m256 acc[4]) noexcept
    {
        const __m256 t0 = _mm256_unpacklo_ps (acc[0], acc[1]);
        const __m256 t1 = _mm256_unpacklo_ps (acc[2], acc[3]);
        const __m256 t2 = _mm256_unpackhi_ps (acc[0], acc[1]);
        const __m256 t3 = _mm256_unpackhi_ps (acc[2], acc[3]);
        const __m256 c0 = _mm256_castpd_ps (_mm256_unpacklo_pd (_mm256_castps_pd (t0), _mm256_castps_pd (t1)));
        const __m256 c1 = _mm256_castpd_ps (_mm256_unpackhi_pd (_mm256_castps_pd (t0), _mm256_castps_pd (t1)));
        const __m256 c2 = _mm256_castpd_ps (_mm256_unpacklo_pd (_mm256_castps_pd (t2), _mm256_castps_pd (t3)));
        const __m256 c3 = _mm256_castpd_ps (_mm256_unpackhi_pd (_mm256_castps_pd (t2), _mm256_castps_pd (t3)));
        return _mm256_add_ps (_mm256_add_ps (c0, c2), _mm256_add_ps (c1, c3));
    }

    // sum_lanes_x2's sums with six shuffles where the transposition takes eight: lanes 0 and 2,
    // and 1 and 3, of two accumulations at a time added first, then the two sums of each; the
    // same additions in the same order. It keeps more values live between its steps, which costs
    // spills in a loop short of registers: the caller picks the one its loop takes better.
    [[gnu::target ("avx")]] static inline __m256 sum_lanes_x2_by_pairs (const __m256 acc[4]) noexcept
    {
        // (a0 + a2, a1 + a3, b0 + b2, b1 + b3) in each half, for a, b = acc[0], acc[1] and acc[2], acc[3].
        const __m256 x = _mm256_add_ps (pairs_lo (acc[0], acc[1]), pairs_hi (acc[0], acc[1]));
        const __m256 y = _mm256_add_ps (pairs_lo (acc[2], acc[3]), pairs_hi (acc[2], acc[3]));
        return _mm256_add_ps (_mm256_shuffle_ps (x, y, _MM_SHUFFLE (2, 0, 2, 0)), _mm256_shuffle_ps (x, y, _MM_SHUFFLE (3, 1, 3, 1)));
    }

    // The same fraction on two signals at once (both pointers at the integer index).
    inline void interpolate_pair (const float* a, const float* b, uint32_t f, float& out_a, float& out_b) const noexcept
    {
        const Phase&  ph = _phase_arr[f >> 26];
        const __m128  q  = _mm_set1_ps (fraction (f));
        const float*  sa = a - (nbr_taps / 2 - 1);
        const float*  sb = b - (nbr_taps / 2 - 1);
        __m128 w0 = weights (ph, q, 0);
        __m128 acc_a = _mm_mul_ps (_mm_loadu_ps (sa), w0);
        __m128 acc_b = _mm_mul_ps (_mm_loadu_ps (sb), w0);
        for (int t = 4; t < nbr_taps; t += 4)
        {
            const __m128 w = weights (ph, q, t);
            acc_a = _mm_add_ps (acc_a, _mm_mul_ps (_mm_loadu_ps (sa + t), w));
            acc_b = _mm_add_ps (acc_b, _mm_mul_ps (_mm_loadu_ps (sb + t), w));
        }
        out_a = horizontal_sum (acc_a);
        out_b = horizontal_sum (acc_b);
    }

private:
    static_assert (nbr_taps % 4 == 0, "taps are read four at a time");

    struct alignas (16) Phase
    {
        float _dif[std::size_t (nbr_taps)] = {};
        float _imp[std::size_t (nbr_taps)] = {};
    };
    Phase _phase_arr[nbr_phases];
    static_assert (sizeof (Phase) == std::size_t (record_bytes), "records lie back to back");

    const Phase& record_at (uint32_t bytes) const noexcept
    {
        return *reinterpret_cast<const Phase*> (reinterpret_cast<const char*> (_phase_arr) + bytes);
    }

    // One read of the fused kernels: taps from s (the read's first tap), weights of ph blended
    // at q, each rounded once; the sums in interpolate's order.
    [[gnu::target ("avx,fma")]] static inline __m128 accumulate_fma (const Phase& ph, __m128 q, const float* s) noexcept
    {
        __m128 acc = _mm_mul_ps (_mm_loadu_ps (s), _mm_fmadd_ps (_mm_load_ps (ph._dif), q, _mm_load_ps (ph._imp)));
        for (int t = 4; t < nbr_taps; t += 4)
            acc = _mm_fmadd_ps (_mm_loadu_ps (s + t), _mm_fmadd_ps (_mm_load_ps (ph._dif + t), q, _mm_load_ps (ph._imp + t)), acc);
        return acc;
    }

    // accumulate_fma with the weights of taps 0-7 made by one 256-bit fused multiply-add: a
    // weight is the same single rounding whatever the register's width, so the read is the same.
    // (q8: the blend in every lane).
    [[gnu::target ("avx,fma")]] static inline __m128 accumulate_fma_wide (const Phase& ph, __m256 q8, const float* s) noexcept
    {
        static_assert (nbr_taps == 12, "taps 0-7 and 8-11");
        const __m256 w8 = _mm256_fmadd_ps (_mm256_loadu_ps (ph._dif), q8, _mm256_loadu_ps (ph._imp));
        const __m128 w4 = _mm_fmadd_ps (_mm_load_ps (ph._dif + 8), _mm256_castps256_ps128 (q8), _mm_load_ps (ph._imp + 8));
        const __m128 w_hi = _mm256_extractf128_ps (w8, 1);
        const __m128 acc = _mm_mul_ps (_mm_loadu_ps (s), _mm256_castps256_ps128 (w8));
        return _mm_fmadd_ps (_mm_loadu_ps (s + 8), w4, _mm_fmadd_ps (_mm_loadu_ps (s + 4), w_hi, acc));
    }

    // One read of interpolate_records_x4_avx from its first tap s.
    [[gnu::target ("avx")]] static inline __m128 accumulate_avx (const Phase& ph, const float& q, const float* s) noexcept
    {
        const __m256 q8 = _mm256_broadcast_ss (&q);
        const __m256 w8 = _mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (ph._dif), q8), _mm256_loadu_ps (ph._imp));
        const __m256 p8 = _mm256_mul_ps (_mm256_loadu_ps (s), w8);
        __m128 acc = _mm_add_ps (_mm256_castps256_ps128 (p8), _mm256_extractf128_ps (p8, 1));
        int t = 8;
        for (; t + 8 <= nbr_taps; t += 8)
        {
            const __m256 w = _mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (ph._dif + t), q8), _mm256_loadu_ps (ph._imp + t));
            const __m256 p = _mm256_mul_ps (_mm256_loadu_ps (s + t), w);
            acc = _mm_add_ps (_mm_add_ps (acc, _mm256_castps256_ps128 (p)), _mm256_extractf128_ps (p, 1));
        }
        if (t < nbr_taps)
        {
            const __m128 w4 = _mm_add_ps (_mm_mul_ps (_mm_load_ps (ph._dif + t), _mm256_castps256_ps128 (q8)), _mm_load_ps (ph._imp + t));
            acc = _mm_add_ps (acc, _mm_mul_ps (_mm_loadu_ps (s + t), w4));
        }
        return acc;
    }

    // One read of interpolate_at_x4_fma: weights of taps 0-7 and 8-11 each one fused rounding,
    // the products of taps 0-7 rounded and their halves added (t with t + 4), then taps 8-11
    // fused onto those sums.
    [[gnu::target ("avx,fma")]] static inline __m128 accumulate_at_fma (const float* rec, const float& q, const float* s) noexcept
    {
        static_assert (nbr_taps == 12, "taps 0-7 and 8-11");
        const Phase& ph = *reinterpret_cast<const Phase*> (rec);
        const __m256 q8 = _mm256_broadcast_ss (&q);
        const __m256 w8 = _mm256_fmadd_ps (_mm256_loadu_ps (ph._dif), q8, _mm256_loadu_ps (ph._imp));
        const __m128 w4 = _mm_fmadd_ps (_mm_load_ps (ph._dif + 8), _mm256_castps256_ps128 (q8), _mm_load_ps (ph._imp + 8));
        const __m256 p8 = _mm256_mul_ps (_mm256_loadu_ps (s), w8);
        const __m128 p4 = _mm_add_ps (_mm256_castps256_ps128 (p8), _mm256_extractf128_ps (p8, 1));
        return _mm_fmadd_ps (_mm_loadu_ps (s + 8), w4, p4);
    }

    // The four floats at lo, then the four at hi: two 128-bit loads.
    [[gnu::target ("avx")]] static inline __m256 halves (const float* lo, const float* hi) noexcept
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (lo)), _mm_loadu_ps (hi), 1);
    }

    // Floats 0, 1 of a then of b in each half, and floats 2, 3.
    [[gnu::target ("avx")]] static inline __m256 pairs_lo (__m256 a, __m256 b) noexcept
    {
        return _mm256_castpd_ps (_mm256_unpacklo_pd (_mm256_castps_pd (a), _mm256_castps_pd (b)));
    }
    [[gnu::target ("avx")]] static inline __m256 pairs_hi (__m256 a, __m256 b) noexcept
    {
        return _mm256_castpd_ps (_mm256_unpackhi_pd (_mm256_castps_pd (a), _mm256_castps_pd (b)));
    }

    [[gnu::target ("avx")]] static inline __m256 pair (__m128 lo, __m128 hi) noexcept
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (lo), hi, 1);
    }

    // Position between two phase records, [0, 1).
    static inline float fraction (uint32_t f) noexcept
    {
        return float (uint32_t (f << 6)) * (1.0f / 4294967296.0f);
    }
    // Taps t .. t + 3 of the kernel blended between phase p and p + 1.
    static inline __m128 weights (const Phase& ph, __m128 q, int t) noexcept
    {
        return _mm_add_ps (_mm_mul_ps (_mm_load_ps (ph._dif + t), q), _mm_load_ps (ph._imp + t));
    }
    static inline float horizontal_sum (__m128 v) noexcept
    {
        const __m128 h = _mm_add_ps (v, _mm_movehl_ps (v, v));                   // (0+2, 1+3, ..)
        return _mm_cvtss_f32 (_mm_add_ss (h, _mm_shuffle_ps (h, h, _MM_SHUFFLE (1, 1, 1, 1))));
    }
};

} // namespace rsplold
