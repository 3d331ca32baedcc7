// The skewed pipeline of a four-stage biquad cascade in the lanes of one vector (lane l two
// samples behind lane l - 1), for kernels that make the cascade's input in the same loop: the
// input's own recursion then overlaps the cascade's. Built for AVX: the callers choose it at run
// time.
#pragma once

#include "dsp/foundation/iir/Biquad4SimdData.h"

#include <immintrin.h>
#include <type_traits>
#include <utility>

namespace ziv::dsp::iir::skewed
{

// Blend masks (bit l of each half: lane l) of the lanes from `first` (0 .. 4) up, and below it.
inline constexpr int lanes_from_imm (int first) noexcept
{
    return ((0xF << first) & 0xF) * 0x11;
}
inline constexpr int lanes_below_imm (int first) noexcept
{
    return 0xFF & ~lanes_from_imm (first);
}

// f (integral_constant <int, T>) for T = From .. To - 1 in turn, so each step's masks are constants.
template <int From, class F, int... T>
[[gnu::target ("avx"), gnu::always_inline]] inline void steps_over (F&& f, std::integer_sequence<int, T...>) noexcept
{
    (f (std::integral_constant<int, From + T> {}), ...);
}
template <int From, int To, class F>
[[gnu::target ("avx"), gnu::always_inline]] inline void steps (F&& f) noexcept
{
    steps_over<From> (f, std::make_integer_sequence<int, To - From> {});
}

// The four lanes' coefficients and history in registers, in the three-operand encoding, where a
// lane selection takes one operation; each step is the scalar section's products and sums in
// its order (no fused multiply-add).
struct VecStateAvx
{
    __m128 b0, b1, b2, a1, a2, x1, x2, y1, y2;

    [[gnu::target ("avx"), gnu::always_inline]] explicit VecStateAvx (const Biquad4SimdData& d) noexcept
    : b0 (_mm_load_ps (d._z_eq_b[0].v)), b1 (_mm_load_ps (d._z_eq_b[1].v)), b2 (_mm_load_ps (d._z_eq_b[2].v))
    , a1 (_mm_load_ps (d._z_eq_a[0].v)), a2 (_mm_load_ps (d._z_eq_a[1].v))
    , x1 (_mm_load_ps (d._mem_x[d._mem_pos].v)), x2 (_mm_load_ps (d._mem_x[1 - d._mem_pos].v))
    , y1 (_mm_load_ps (d._mem_y[d._mem_pos].v)), y2 (_mm_load_ps (d._mem_y[1 - d._mem_pos].v))
    {}

    // Lane 0 x, lanes 1 to 3 lanes 0 to 2 of prev.
    [[gnu::target ("avx"), gnu::always_inline]] static __m128 fed (float x, __m128 prev) noexcept
    {
        return _mm_blend_ps (_mm_permute_ps (prev, _MM_SHUFFLE (2, 1, 0, 0)), _mm_set_ss (x), 1);
    }

    [[gnu::target ("avx"), gnu::always_inline]] __m128 biquad (__m128 x) const noexcept
    {
        __m128 y = _mm_mul_ps (b0, x);
        y = _mm_add_ps (y, _mm_mul_ps (b1, x1));
        y = _mm_add_ps (y, _mm_mul_ps (b2, x2));
        y = _mm_sub_ps (y, _mm_mul_ps (a1, y1));
        y = _mm_sub_ps (y, _mm_mul_ps (a2, y2));
        return y;
    }

    [[gnu::target ("avx"), gnu::always_inline]] __m128 step (__m128 x) noexcept
    {
        const __m128 y = biquad (x);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // A step of the lanes set in the blend mask On (bit l: lane l), known when the kernel is
    // built; the others keep their history.
    template <int On>
    [[gnu::target ("avx"), gnu::always_inline]] __m128 step_lanes_on (__m128 x) noexcept
    {
        const __m128 y = biquad (x);
        x2 = _mm_blend_ps (x2, x1, On);
        x1 = _mm_blend_ps (x1, x, On);
        y2 = _mm_blend_ps (y2, y1, On);
        y1 = _mm_blend_ps (y1, y, On);
        return y;
    }

    [[gnu::target ("avx"), gnu::always_inline]] void store (Biquad4SimdData& d, int nbr_steps) const noexcept
    {
        d._mem_pos ^= (nbr_steps & 1);
        _mm_store_ps (d._mem_x[d._mem_pos].v, x1);
        _mm_store_ps (d._mem_x[1 - d._mem_pos].v, x2);
        _mm_store_ps (d._mem_y[d._mem_pos].v, y1);
        _mm_store_ps (d._mem_y[1 - d._mem_pos].v, y2);
    }
};

// The immediate form with each lane two samples behind the one before it (lane l on sample
// t - 2 l at step t). Lane to lane, a step's output is needed only two steps later, so the next
// step no longer waits for it: a step waits only for its own lane's last output (three operations
// in place of seven). Each lane does the same sample steps as in the fill, latency and drain
// passes, in a longer fill and drain (six steps each).
constexpr int kSkewedLag = 6; // the last lane's lag, in steps

// The pass in its three parts, for kernels that run their own loop between the fill and the
// drain: fill (feed) takes inputs 0 .. 5, step (x, out) input t = 6, 7, ... in order with out
// where output t - 6 goes, drain the last six outputs, store the state back. A block of
// nbr_spl >= 8 samples takes nbr_spl - 6 steps.
struct ImmediateAvx
{
    VecStateAvx s;

    [[gnu::target ("avx"), gnu::always_inline]] explicit ImmediateAvx (const Biquad4SimdData& d) noexcept : s (d) {}

    // Fill: at step t the lanes up to t / 2 run; each predecessor has run the two steps before,
    // so its y2 is the output it made two steps back. No output yet. Unrolled, the lane sets are
    // constants.
    template <class Feed>
    [[gnu::target ("avx"), gnu::always_inline]] void fill (Feed&& feed) noexcept
    {
        steps<0, kSkewedLag> ([&] (auto t) __attribute__ ((target ("avx"), always_inline)) {
            s.step_lanes_on<0xF & ~lanes_from_imm (decltype (t)::value / 2 + 1)> (VecStateAvx::fed (feed (t), s.y2));
        });
    }

    [[gnu::target ("avx"), gnu::always_inline]] void step (float x, float* out) noexcept
    {
        const __m128 y = s.step (VecStateAvx::fed (x, s.y2));
        _mm_store_ss (out, _mm_permute_ps (y, _MM_SHUFFLE (3, 3, 3, 3)));
    }

    // Drain: at step t the lanes from t / 2 + 1 up run. A lane whose successor takes its last
    // sample has not run since, so the outputs of two steps back are tracked apart. end: where
    // output nbr_spl - 6 goes.
    [[gnu::target ("avx"), gnu::always_inline]] void drain (float* end) noexcept
    {
        __m128 o1 = s.y1;
        __m128 o2 = s.y2;
        steps<0, kSkewedLag> ([&] (auto t) __attribute__ ((target ("avx"), always_inline)) {
            const __m128 y = s.step_lanes_on<0xF & lanes_from_imm (decltype (t)::value / 2 + 1)> (VecStateAvx::fed (0.0f, o2));
            o2 = o1;
            o1 = y;
            _mm_store_ss (end + t, _mm_permute_ps (y, _MM_SHUFFLE (3, 3, 3, 3)));
        });
    }

    [[gnu::target ("avx"), gnu::always_inline]] void store (Biquad4SimdData& d, int nbr_spl) const noexcept
    {
        s.store (d, nbr_spl);
    }
};

// feed (t) gives input sample t; it is called once for each t from 0 to nbr_spl - 1, in order,
// and sample t's output is written after feed (t + 6) is called (so feed may read a buffer that
// dst is). nbr_spl >= 8.
template <class Feed>
[[gnu::target ("avx"), gnu::always_inline]] inline void serial_immediate_avx (Biquad4SimdData& data, float* dst, int nbr_spl, Feed&& feed) noexcept
{
    ImmediateAvx p (data);
    p.fill (feed);
    for (int pos = kSkewedLag; pos < nbr_spl; ++pos)
        p.step (feed (pos), dst + pos - kSkewedLag);
    p.drain (dst + nbr_spl - kSkewedLag);
    p.store (data, nbr_spl);
}

} // namespace ziv::dsp::iir::skewed
