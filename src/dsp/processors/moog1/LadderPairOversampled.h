// The plain low-pass of both channels, rate changers included, in one pass for processors with
// AVX: each input sample pair goes through the two up-samplers, four steps of the two ladders
// and blockers, and the two down-samplers, in registers, without the oversampled work buffers in
// between. The ladders' serial chain leaves most of the processor idle; the rate changers'
// independent work fills it. Every lane does the operations of the separate passes in their
// order, so the samples and states are theirs to the bit.
//
// The same pass built for processors with fused multiply-adds fuses the products of the chain
// each step waits on with their sums (five fused operations in place of five products and five
// sums), the feedback's last product and sum, and those of the rate changers' sections; they are
// written out as fused operations, as the build fuses nothing it is not asked to. The ladders'
// state updates, estimators and blockers keep their products apart: fused there too, the samples
// drift further from the plain pass than the ladder's rounding noise. A fused sum rounds once
// where the plain one rounds twice, so the samples differ from the plain pass's in the last bits,
// more than 100 dB below the output.
#pragma once

#include "dsp/foundation/iir/Downsampler4xSimd.h"
#include "dsp/foundation/iir/Resampler4xPair.h"
#include "dsp/foundation/iir/Upsampler4xSimd.h"
#include "dsp/foundation/rsplold/KernelPath.h"
#include "dsp/processors/moog1/LadderPairSimd.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ziv::pi::moog1
{

namespace ladder_oversampled
{
// Whether the N 32-bit words at a and b hold the same bits. Inline, in a few vector compares:
// the coefficients are compared so on every block, where a call to memcmp cost more than the
// comparison itself.
template <int N>
[[gnu::always_inline]] inline bool same_words (const void* a, const void* b) noexcept
{
    const auto* pa = static_cast<const unsigned char*> (a);
    const auto* pb = static_cast<const unsigned char*> (b);
    // Four words a vector, the rest one by one.
    __m128i d = _mm_setzero_si128 ();
    int i = 0;
    for (; i + 4 <= N; i += 4)
        d = _mm_or_si128 (d, _mm_xor_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (pa + 4 * i)),
                                            _mm_loadu_si128 (reinterpret_cast<const __m128i*> (pb + 4 * i))));
    uint32_t t = 0;
    for (; i < N; ++i)
    {
        uint32_t x;
        uint32_t y;
        std::memcpy (&x, pa + 4 * i, 4);
        std::memcpy (&y, pb + 4 * i, 4);
        t |= x ^ y;
    }
    return t == 0 && _mm_movemask_epi8 (_mm_cmpeq_epi32 (d, _mm_setzero_si128 ())) == 0xffff;
}

// A product kept apart from the sum it goes into. It holds the value in a register, which keeps
// the instructions around it as the pass was tuned with; it changes no value.
[[gnu::always_inline]] inline __m128 unfused (__m128 v) noexcept
{
    asm ("" : "+x"(v));
    return v;
}

// c + a b: one rounding in the fused build (kFused), a product and a sum in the plain one.
template <bool kFused>
[[gnu::target ("avx"), gnu::always_inline]] inline __m128 plus_product (__m128 c, __m128 a, __m128 b) noexcept
{
    if constexpr (kFused)
        return dsp::iir::resampler_pair::fused_multiply_add (a, b, c);
    else
        return _mm_add_ps (c, _mm_mul_ps (a, b));
}
// The pair in lanes 0 and 1 (upper: lanes 2 and 3) of v, in lanes 0 and 1 with 2 and 3 zero.
[[gnu::target ("avx")]] inline ladder_pair::Vec stage_of (__m128 v, bool upper) noexcept
{
    return ladder_pair::Vec (upper ? _mm_movehl_ps (_mm_setzero_ps (), v) : _mm_movelh_ps (v, _mm_setzero_ps ()));
}

// Both channels' values in lanes 0 and 1 (2 and 3 zero, or a copy where marked).
struct Consts
{
    __m128 c_in, gss, ce0k, ce0kgs, cd0, cd3, ce3, comp, b0, b1, a1;
    __m128 cd12, ce12;          // stages 1 and 2 side by side
    __m128 k, gs, g, s_inv;     // twice: (left, right, left, right)
    __m128 magnitude_bits, half;
};

// The ladders' state, two stages to a vector (stage j in lanes 0 and 1, stage j + 1 in lanes 2
// and 3). Not four: a vector of all four would hold the first stages' next inputs until the last
// stage's output is known, and that wait would lie on the chain.
struct State
{
    __m128 ist01, ist23, zst01, zst23;
    __m128 fdbk, est0, est12; // est1 and est2 side by side
};

// The blockers' memories. Left in the compiler's view in every build: with 16 registers it still
// stores and reloads some of them, but fewer than when they were kept in memory every step.
struct Blockers
{
    __m128 x1, y1;
};

// What the pass runs on, in its own layout: the constants, the ladders' and blockers' states, and
// the rate changers' paired stages. A caller that keeps it between calls (load once, then run
// block after block) makes none of it again: the constants are remade only when the coefficients
// they come from change (compared by their bits), and the states stay in the vector layout until
// the caller stores them back to the channels' own objects.
template <int NC42, int NC21>
struct OnePassState
{
    Consts kc;
    State st;
    Blockers dc;
    dsp::iir::resampler_pair::PairedStage<NC21> up21;
    dsp::iir::resampler_pair::PairedStage<NC42> up42;
    dsp::iir::resampler_pair::PairedStage<NC42> dn42;
    dsp::iir::resampler_pair::PairedStage<NC21> dn21;

    // The coefficients the constants were made from, as bits: the ladders' from their
    // feedback gain to their estimator terms (one run of the data block), the blockers' three.
    static constexpr int kLadderKey = 26;
    static constexpr int kBlockerKey = 3;
    uint32_t ladder_key[2][kLadderKey] = {};
    uint32_t blocker_key[2][kBlockerKey] = {};
    bool consts_made = false;

    template <class D>
    static const void* ladder_coefs (const D& d) noexcept
    {
        static_assert (offsetof (D, _e) + sizeof (d._e) - offsetof (D, _k) == kLadderKey * sizeof (float));
        return &d._k;
    }
    template <class B>
    static const void* blocker_coefs (const B& b) noexcept
    {
        static_assert (offsetof (B, _a1) + sizeof (b._a1) - offsetof (B, _b0) == kBlockerKey * sizeof (float));
        return &b._b0;
    }

    // The constants made again if a coefficient they come from has changed since they were made.
    template <class D, class B>
    void update_consts (const D& dl, const D& dr, const B& bl, const B& br) noexcept
    {
        if (consts_made && same_words<kLadderKey> (ladder_key[0], ladder_coefs (dl))
            && same_words<kLadderKey> (ladder_key[1], ladder_coefs (dr))
            && same_words<kBlockerKey> (blocker_key[0], blocker_coefs (bl))
            && same_words<kBlockerKey> (blocker_key[1], blocker_coefs (br))) [[likely]]
            return;
        make_consts (dl, dr, bl, br);
    }

    template <class D, class B>
    void make_consts (const D& dl, const D& dr, const B& bl, const B& br) noexcept;

    // From the channels' own objects: the constants and the states.
    template <class D, class B>
    void load (dsp::iir::Upsampler4xSimd<NC42, NC21>& us_l, dsp::iir::Upsampler4xSimd<NC42, NC21>& us_r, const D& dl,
               const D& dr, const B& bl, const B& br, dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_l,
               dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_r) noexcept;

    // The states back to the channels' own objects.
    template <class D, class B>
    void store (dsp::iir::Upsampler4xSimd<NC42, NC21>& us_l, dsp::iir::Upsampler4xSimd<NC42, NC21>& us_r, D& dl, D& dr,
                B& bl, B& br, dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_l,
                dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_r) const noexcept;
};

// c - a b, with a b a product that is exact: one rounding either way, so the fused form gives
// the plain one's value. Not forced inline, as fused_multiply_add (the plain build never calls
// it).
[[gnu::target ("avx,fma")]] inline __m128 minus_exact_product (__m128 c, __m128 a, __m128 b) noexcept
{
    return _mm_fnmadd_ps (a, b, c);
}

// The stage saturator of ladder_pair::saturate in this pass's own instructions, inlined into it
// (the shared form, called from here, is a call of a function built for the plain instruction
// set at every stage input), with the same values to the bit. Where it bends, the shared form
// clamps the input to +/-1.5 and to +/-0.5 and takes d, their difference; here the knee is made
// on the magnitude and given the input's sign, which changes no value: d's magnitude,
// min(|v|, 1.5) - 0.5, is exact either way, and rounding is symmetric about zero. The bend,
// 1 - |d| / 2, rounds the same number as 1.25 - min(|v|, 1.5) / 2, whose half is exact too:
// made so, it does not wait for d, and in the fused builds it is one operation. The magnitude's
// minimum is taken so that a NaN passes through it (the second operand), and a NaN comes out as
// the shared form's: the input's, quieted, without its sign. Shorter on the chain and fewer
// operations than the two clamps when the input drives the stages; the knee's last product is
// kept apart from its sum, as there.
template <bool kFused>
[[gnu::target ("avx"), gnu::always_inline]] inline __m128 saturate (const Consts& kc, __m128 v) noexcept
{
    const __m128 m = _mm_and_ps (v, kc.magnitude_bits);
    const __m128 linear = _mm_cmple_ps (m, kc.half);
    if (_mm_movemask_ps (linear) == 0xf)
        return v;
    const __m128 bent = _mm_min_ps (_mm_set1_ps (1.5f), m);
    const __m128 d = _mm_sub_ps (bent, kc.half);
    const __m128 top = _mm_set1_ps (1.25f);
    __m128 bend;
    if constexpr (kFused)
        bend = minus_exact_product (top, bent, kc.half);
    else
        bend = _mm_sub_ps (top, unfused (_mm_mul_ps (bent, kc.half)));
    const __m128 knee = _mm_add_ps (kc.half, unfused (_mm_mul_ps (d, bend)));
    // The sign: v's, but none for a NaN (min gives its second operand there, as the shared form
    // gives the NaN of the magnitude's path).
    const __m128 sign = _mm_andnot_ps (kc.magnitude_bits, _mm_min_ps (v, kc.half));
    return _mm_blendv_ps (_mm_or_ps (knee, sign), v, linear);
}

// The same saturator with the shared form's own clamps: the comparisons, bitwise selections and
// arithmetic of ladder_pair::saturate in the same order, the knee's products kept apart from their
// sums. The pre-pass's rare second run takes this form: with it the pre-pass loop, the one quiet
// input runs, is built as it was tuned (with saturate there, the FMA build ran it 2.5 % slower).
[[gnu::target ("avx"), gnu::always_inline]] inline __m128 saturate_clamped (const Consts& kc, __m128 v) noexcept
{
    const __m128 linear = _mm_cmple_ps (_mm_and_ps (v, kc.magnitude_bits), kc.half);
    if (_mm_movemask_ps (linear) == 0xf)
        return v;
    const __m128 lim = _mm_set1_ps (1.5f), neg_lim = _mm_set1_ps (-1.5f), neg_half = _mm_set1_ps (-0.5f);
    const __m128 w = _mm_blendv_ps (_mm_blendv_ps (v, lim, _mm_cmpgt_ps (v, lim)), neg_lim, _mm_cmplt_ps (v, neg_lim));
    const __m128 a = _mm_blendv_ps (_mm_blendv_ps (w, kc.half, _mm_cmpgt_ps (w, kc.half)), neg_half, _mm_cmplt_ps (w, neg_half));
    const __m128 d = _mm_sub_ps (w, a);
    const __m128 bend = _mm_sub_ps (_mm_set1_ps (1.0f), unfused (_mm_mul_ps (_mm_and_ps (d, kc.magnitude_bits), kc.half)));
    const __m128 knee = _mm_add_ps (a, unfused (_mm_mul_ps (d, bend)));
    return _mm_blendv_ps (knee, v, linear);
}

// How a chain shapes its stage inputs: as they are (linear), or through either saturator.
enum class Shaping { linear, knee, clamped };

// A stage input through the saturator the chain asks for, or as it is.
template <bool kFused, Shaping kShaping>
[[gnu::target ("avx"), gnu::always_inline]] inline __m128 shape (const Consts& kc, __m128 v) noexcept
{
    if constexpr (kShaping == Shaping::clamped)
        return saturate_clamped (kc, v);
    else if constexpr (kShaping == Shaping::knee)
        return saturate<kFused> (kc, v);
    else
        return v;
}

// The five shaped stage inputs of a step with x (left, right, left, right): through the stage
// saturators, or as if each stays in its linear part, where it returns its input. The first
// input's fused form rounds the input's product and fuses the feedback's.
template <bool kFused, Shaping kShaping>
[[gnu::target ("avx"), gnu::always_inline]] inline void chain (const Consts& kc, const State& st, __m128 x, __m128 (&y)[5]) noexcept
{
    const __m128 q01 = _mm_mul_ps (_mm_add_ps (st.ist01, unfused (_mm_mul_ps (kc.gs, st.zst01))), kc.s_inv);
    const __m128 q23 = _mm_mul_ps (_mm_add_ps (st.ist23, unfused (_mm_mul_ps (kc.gs, st.zst23))), kc.s_inv);
    if constexpr (kFused)
        y[0] = shape<kFused, kShaping> (kc, plus_product<true> (_mm_mul_ps (kc.c_in, x), kc.c_in, st.fdbk));
    else
        y[0] = shape<kFused, kShaping> (kc, _mm_add_ps (_mm_mul_ps (kc.c_in, x), _mm_mul_ps (kc.c_in, st.fdbk)));
    y[1] = shape<kFused, kShaping> (kc, plus_product<kFused> (q01, kc.gss, y[0]));
    y[2] = shape<kFused, kShaping> (kc, plus_product<kFused> (_mm_movehl_ps (q01, q01), kc.gss, y[1]));
    y[3] = shape<kFused, kShaping> (kc, plus_product<kFused> (q23, kc.gss, y[2]));
    y[4] = shape<kFused, kShaping> (kc, plus_product<kFused> (_mm_movehl_ps (q23, q23), kc.gss, y[3]));
}

// One oversampled step of both ladders and blockers; returns the blocker outputs in lanes 0
// and 1. With pre_pass, the chain runs first as if linear and again through the saturators only
// when a stage input leaves the linear part (counted in reruns): the shorter chain for quiet
// input. Without, straight through the saturators, whose own all-linear exit keeps their cost
// low: the cheaper way once the input drives them most of the time.
template <bool kFused, bool kPrePass, bool kHeld>
[[gnu::target ("avx"), gnu::always_inline]] inline __m128 step (const Consts& kc, State& st, Blockers& dc_st, __m128 x, int& reruns) noexcept
{
    const __m128 a23 = _mm_add_ps (st.ist23, unfused (_mm_mul_ps (kc.gs, st.zst23)));
    const __m128 f_part = _mm_add_ps (_mm_add_ps (st.est0, unfused (_mm_mul_ps (kc.cd0, x))), unfused (_mm_mul_ps (kc.ce0k, _mm_movehl_ps (a23, a23))));
    __m128 y[5];
    // The stage inputs side by side as the state updates take them: in y_in01 and y_in23 the
    // inputs of stages 0 to 3, in y_out01 and y_out23 their outputs (the inputs of stages 1 to 4).
    __m128 y_in01, y_in23, y_out01, y_out23;
    const auto side_by_side = [&] () __attribute__ ((target ("avx"), always_inline))
    {
        y_in01 = _mm_movelh_ps (y[0], y[1]);
        y_in23 = _mm_movelh_ps (y[2], y[3]);
        y_out01 = _mm_movelh_ps (y[1], y[2]);
        y_out23 = _mm_movelh_ps (y[3], y[4]);
    };
    if constexpr (! kPrePass)
    {
        chain<kFused, Shaping::knee> (kc, st, x, y);
        side_by_side ();
    }
    else
    {
        chain<kFused, Shaping::linear> (kc, st, x, y);
        side_by_side ();
        // A stage input outside the linear part: |v| > 0.5, or NaN. The magnitudes' bits order
        // as the values do, NaN's above every number, so the largest of them as an integer
        // answers for all five (y_in01, y_in23 and y_out23 hold them) in one comparison.
        const auto magnitudes = [&kc] (__m128 v) { return _mm_castps_si128 (_mm_and_ps (v, kc.magnitude_bits)); };
        const __m128i top = _mm_max_epi32 (_mm_max_epi32 (magnitudes (y_in01), magnitudes (y_in23)), magnitudes (y_out23));
        if (! _mm_testz_si128 (_mm_cmpgt_epi32 (top, _mm_castps_si128 (kc.half)), _mm_cmpgt_epi32 (top, _mm_castps_si128 (kc.half)))) [[unlikely]]
        {
            ++reruns;
            // Again from the state (hidden from the compiler, so that it does not keep the
            // first pass's values for this rare case), through the saturators. Where the
            // constants are held in registers (kHeld), they stay in view.
            State again = st;
            const Consts* kc_again = &kc;
            __m128 x_again = x;
            asm ("" : "+x"(again.ist01), "+x"(again.ist23), "+x"(again.zst01), "+x"(again.zst23), "+x"(again.fdbk), "+x"(x_again));
            if constexpr (! kHeld)
                asm ("" : "+r"(kc_again));
            chain<kFused, Shaping::clamped> (*kc_again, again, x_again, y);
            side_by_side ();
        }
    }
    st.fdbk = plus_product<kFused> (f_part, kc.ce0kgs, y[3]);

    const __m128 v01 = unfused (_mm_mul_ps (kc.gs, _mm_add_ps (st.zst01, y_in01)));
    const __m128 v23 = unfused (_mm_mul_ps (kc.gs, _mm_add_ps (st.zst23, y_in23)));
    const __m128 o01 = _mm_add_ps (st.ist01, v01), o23 = _mm_add_ps (st.ist23, v23);
    st.ist01 = _mm_add_ps (o01, v01);
    st.ist23 = _mm_add_ps (o23, v23);
    st.zst01 = _mm_sub_ps (unfused (_mm_mul_ps (kc.g, _mm_sub_ps (y_out01, y_in01))), y_out01);
    st.zst23 = _mm_sub_ps (unfused (_mm_mul_ps (kc.g, _mm_sub_ps (y_out23, y_in23))), y_out23);
    const __m128 o3 = _mm_movehl_ps (o23, o23);

    // est0, est1 and est2 become e1, e2 and e3.
    const __m128 w = _mm_mul_ps (kc.k, o3);
    const __m128 e12 = _mm_add_ps (_mm_add_ps (st.est12, unfused (_mm_mul_ps (kc.cd12, x))), unfused (_mm_mul_ps (kc.ce12, w)));
    const __m128 e3 = _mm_add_ps (unfused (_mm_mul_ps (kc.cd3, x)), unfused (_mm_mul_ps (kc.ce3, w)));
    st.est0 = e12;
    st.est12 = _mm_shuffle_ps (e12, e3, _MM_SHUFFLE (1, 0, 3, 2));

    const __m128 out = _mm_mul_ps (kc.comp, o3);
    const __m128 dc = _mm_sub_ps (_mm_add_ps (unfused (_mm_mul_ps (kc.b0, out)), unfused (_mm_mul_ps (kc.b1, dc_st.x1))), unfused (_mm_mul_ps (kc.a1, dc_st.y1)));
    dc_st.x1 = out;
    dc_st.y1 = dc;
    return dc;
}

// The pass of process_lowpass_pair_oversampled on the state ps (loaded, its constants up to date),
// inlined into each build of it (kFused: the builds for FMA; kHeld: the build with 32 vector
// registers, see below).
template <bool kFused, bool kHeld, int NC42, int NC21>
[[gnu::target ("avx"), gnu::always_inline]] inline void run_kept (OnePassState<NC42, NC21>& ps, float* dst_l, float* dst_r,
                                                                  const float* src_l, const float* src_r, int n) noexcept
{
    using dsp::iir::resampler_pair::PairedStage;
    // The held build's constants in a copy of its own, which the compiler keeps in registers
    // (the caller's buffers could alias the state's); the other reads them where they are.
    Consts cst;
    if constexpr (kHeld)
        cst = ps.kc;
    State st = ps.st;
    Blockers dc_st = ps.dc;

    // With 16 vector registers, the constants and the rate changers' states are read from memory
    // at each use, through pointers the compiler cannot follow from one sample to the next: held
    // in registers they would push the ladders' states out to memory, and a state's store and
    // reload would lie on the chain. The rate changers' chains have time to spare.
    // With 32 (kHeld), the constants' pointer stays in view and the compiler keeps what fits in
    // registers; the rate changers' memories are still read and written each sample (kept in
    // registers too, they took registers the ladders' values use better: 2-3 % slower). Each
    // sample loads about 96 values where the FMA build loads about 156, and runs some 410
    // instructions, about as many; the ladders' chain waits less behind them (see
    // process_lowpass_pair_oversampled_fused_avx512 for the times).
    const Consts* kc = kHeld ? &cst : &ps.kc;
    PairedStage<NC21>* up21_p = &ps.up21;
    PairedStage<NC42>* up42_p = &ps.up42;
    PairedStage<NC42>* dn42_p = &ps.dn42;
    PairedStage<NC21>* dn21_p = &ps.dn21;
    // The pre-pass until more than half of this block's steps so far (and more than a few) have
    // had to run again: then the input drives the saturators most of the time, and the straight
    // chain is the cheaper one for the rest of the block. Both give the same samples.
    constexpr int kFewReruns = 8;
    // The up-samplers run one input sample ahead of the ladders: sample i + 1's four steps are
    // made while sample i's go through the ladders. Made just before they are needed, they would
    // enter the processor's queues behind the ladders' waiting chain, and the ladders would then
    // wait for them at the start of each sample; a sample ahead, they are done long before.
    // Their second stage runs after the second of sample i's steps, spread for the reason the
    // down-samplers below are.
    __m128 ov01_next = _mm_setzero_ps ();
    __m128 ov23_next = _mm_setzero_ps ();
    __m128 up_h = _mm_setzero_ps ();
    const auto upsample_first = [&] (int i) __attribute__ ((target ("avx"), always_inline))
    {
        // Lanes (left even, left odd, right even, right odd) of each stage.
        const __m128 lr = _mm_unpacklo_ps (_mm_load_ss (src_l + i), _mm_load_ss (src_r + i));
        up_h = up21_p->template process_avx<kFused> (_mm_shuffle_ps (lr, lr, _MM_SHUFFLE (1, 1, 0, 0)));
    };
    const auto upsample_last = [&] () __attribute__ ((target ("avx"), always_inline))
    {
        ov01_next = up42_p->template process_avx<kFused> (_mm_moveldup_ps (up_h)); // steps 0 and 1: (l0, l1, r0, r1)
        ov23_next = up42_p->template process_avx<kFused> (_mm_movehdup_ps (up_h)); // steps 2 and 3
    };
    const auto upsample = [&] (int i) __attribute__ ((target ("avx"), always_inline))
    {
        upsample_first (i);
        upsample_last ();
    };
    // The blockers' outputs of the sample before, waiting for the down-samplers.
    __m128 dc01_behind = _mm_setzero_ps ();
    __m128 dc23_behind = _mm_setzero_ps ();
    // The down-samplers on the blockers' outputs of sample i, in three parts. They run one sample
    // behind the ladders, a part after each of the next sample's first three ladder steps: their
    // chain of sections starts only at the last step of a sample, and placed right after it, the
    // processor would retire nothing else until it ends, while the next sample's ladder steps
    // fill its queues behind it and wait. Spread a sample behind, each part's inputs are long
    // known when it enters the queues, and it is done before it has to be retired.
    __m128 dn_mid = _mm_setzero_ps ();
    const auto downsample_first = [&] () __attribute__ ((target ("avx"), always_inline))
    {
        // Down-samplers: the even path takes each pair's second sample, the odd path its first.
        // The odd path's half sums of p0 (lanes 1 and 3) and the even path's of p1 (lanes 0 and
        // 2) in one sum and one product: each lane adds the same two values in the same order.
        const __m128 p0 = dn42_p->template process_avx<kFused> (dc01_behind);
        const __m128 p1 = dn42_p->template process_avx<kFused> (dc23_behind);
        const __m128 own = _mm_blend_ps (p1, p0, 0xa);
        const __m128 partner = _mm_permute_ps (_mm_blend_ps (p0, p1, 0xa), _MM_SHUFFLE (2, 3, 0, 1));
        dn_mid = dn21_p->template sections_avx<0, 2, kFused> (_mm_mul_ps (kc->half, _mm_add_ps (own, partner)));
    };
    const auto downsample_second = [&] () __attribute__ ((target ("avx"), always_inline))
    {
        dn_mid = dn21_p->template sections_avx<2, 3, kFused> (dn_mid);
    };
    const auto downsample_last = [&] (int i) __attribute__ ((target ("avx"), always_inline))
    {
        const __m128 y = dn21_p->template sections_avx<3, 4, kFused> (dn_mid);
        const __m128 out = _mm_mul_ps (kc->half, _mm_add_ps (y, _mm_permute_ps (y, _MM_SHUFFLE (2, 3, 0, 1))));
        _mm_store_ss (dst_l + i, out);
        _mm_store_ss (dst_r + i, _mm_movehl_ps (out, out));
    };
    const auto downsample = [&] (int i) __attribute__ ((target ("avx"), always_inline))
    {
        downsample_first ();
        downsample_second ();
        downsample_last (i);
    };
    // One input sample i through the ladders, and sample i - 1 through the down-samplers (when
    // there is one: behind); the two loops below each build it with one of the two chains, so
    // that the registers of each are allocated for that chain alone. dst may equal src: sample
    // i - 1 is written after samples i and i + 1 have been read.
    int reruns = 0;
    // The pointers hidden from the compiler at each sample (all; with kHeld, the rate changers')
    // and step (the constants, without kHeld).
    const auto hide_step = [&] ()
    {
        if constexpr (! kHeld)
            asm volatile ("" : "+r"(kc));
    };
    const auto hide_all = [&] ()
    {
        if constexpr (! kHeld)
            asm volatile ("" : "+r"(kc), "+r"(up21_p), "+r"(up42_p), "+r"(dn42_p), "+r"(dn21_p));
        else
            asm volatile ("" : "+r"(up21_p), "+r"(up42_p), "+r"(dn42_p), "+r"(dn21_p));
    };
    const auto sample = [&] (auto pre_pass, auto ahead, auto behind, int i) __attribute__ ((target ("avx"), always_inline))
    {
        hide_all ();
        const __m128 ov01 = ov01_next;
        const __m128 ov23 = ov23_next;
        if constexpr (decltype (ahead)::value)
            upsample_first (i + 1);
        constexpr bool kBehind = decltype (behind)::value;

        // Each step's pair twice, (l, r, l, r); the blockers' outputs of each two steps as
        // (left second, left first, right second, right first), the down-samplers' order.
        const __m128 dc0 = step<kFused, decltype (pre_pass)::value, kHeld> (*kc, st, dc_st, _mm_permute_ps (ov01, _MM_SHUFFLE (2, 0, 2, 0)), reruns);
        if constexpr (kBehind)
            downsample_first ();
        hide_step ();
        const __m128 dc01 = _mm_unpacklo_ps (step<kFused, decltype (pre_pass)::value, kHeld> (*kc, st, dc_st, _mm_permute_ps (ov01, _MM_SHUFFLE (3, 1, 3, 1)), reruns), dc0);
        if constexpr (kBehind)
            downsample_second ();
        if constexpr (decltype (ahead)::value)
            upsample_last ();
        hide_step ();
        const __m128 dc2 = step<kFused, decltype (pre_pass)::value, kHeld> (*kc, st, dc_st, _mm_permute_ps (ov23, _MM_SHUFFLE (2, 0, 2, 0)), reruns);
        if constexpr (kBehind)
            downsample_last (i - 1);
        hide_step ();
        const __m128 dc23 = _mm_unpacklo_ps (step<kFused, decltype (pre_pass)::value, kHeld> (*kc, st, dc_st, _mm_permute_ps (ov23, _MM_SHUFFLE (3, 1, 3, 1)), reruns), dc2);
        dc01_behind = dc01;
        dc23_behind = dc23;
    };
    if (n > 0)
    {
        upsample (0);
        int i = 0;
        if (n > 1)
        {
            // The first sample has none before it to down-sample.
            sample (std::true_type {}, std::true_type {}, std::false_type {}, 0);
            i = 1;
            for (; i < n - 1 && (reruns <= kFewReruns || reruns <= 2 * i); ++i)
                sample (std::true_type {}, std::true_type {}, std::true_type {}, i);
            for (; i < n - 1; ++i)
                sample (std::false_type {}, std::true_type {}, std::true_type {}, i);
            // The last sample has none after it to up-sample.
            sample (std::false_type {}, std::false_type {}, std::true_type {}, i);
        }
        else
            sample (std::false_type {}, std::false_type {}, std::false_type {}, 0);
        downsample (i);
    }

    ps.st = st;
    ps.dc = dc_st;
}

// The pass on the channels' own objects: their state loaded, run and stored back.
template <bool kFused, bool kHeld, class D, class B, int NC42, int NC21>
[[gnu::target ("avx"), gnu::always_inline]] inline void run_pair (
    dsp::iir::Upsampler4xSimd<NC42, NC21>& us_l, dsp::iir::Upsampler4xSimd<NC42, NC21>& us_r, D& dl, D& dr, B& bl,
    B& br, dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_l, dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_r,
    float* dst_l, float* dst_r, const float* src_l, const float* src_r, int n) noexcept
{
    OnePassState<NC42, NC21> ps;
    ps.load (us_l, us_r, dl, dr, bl, br, ds_l, ds_r);
    run_kept<kFused, kHeld> (ps, dst_l, dst_r, src_l, src_r, n);
    ps.store (us_l, us_r, dl, dr, bl, br, ds_l, ds_r);
}

template <int NC42, int NC21>
template <class D, class B>
void OnePassState<NC42, NC21>::make_consts (const D& dl, const D& dr, const B& bl, const B& br) noexcept
{
    using namespace ladder_pair;
    const LanePair<D, B> p (dl, dr, bl, br);
    static_assert (LanePair<D, B>::N == 4);
    const auto twice = [] (Vec v) { return _mm_movelh_ps (v.value, v.value); };
    const Vec ce0k = p.ce[0] * p.k;
    kc = Consts { p.c_in.value, (p.gs * p.s_inv).value, ce0k.value, (ce0k * p.gs).value, p.cd[0].value,
                  p.cd[3].value, p.ce[3].value, p.comp.value, p.b0.value, p.b1.value, p.a1.value,
                  _mm_movelh_ps (p.cd[1].value, p.cd[2].value), _mm_movelh_ps (p.ce[1].value, p.ce[2].value),
                  twice (p.k), twice (p.gs), twice (p.g), twice (p.s_inv),
                  _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)), _mm_set1_ps (0.5f) };
    std::memcpy (ladder_key[0], ladder_coefs (dl), sizeof (ladder_key[0]));
    std::memcpy (ladder_key[1], ladder_coefs (dr), sizeof (ladder_key[1]));
    std::memcpy (blocker_key[0], blocker_coefs (bl), sizeof (blocker_key[0]));
    std::memcpy (blocker_key[1], blocker_coefs (br), sizeof (blocker_key[1]));
    consts_made = true;
}

template <int NC42, int NC21>
template <class D, class B>
void OnePassState<NC42, NC21>::load (dsp::iir::Upsampler4xSimd<NC42, NC21>& us_l,
                                     dsp::iir::Upsampler4xSimd<NC42, NC21>& us_r, const D& dl, const D& dr,
                                     const B& bl, const B& br, dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_l,
                                     dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_r) noexcept
{
    using namespace ladder_pair;
    make_consts (dl, dr, bl, br);
    const LanePair<D, B> p (dl, dr, bl, br);
    st = State { _mm_movelh_ps (p.ist[0].value, p.ist[1].value), _mm_movelh_ps (p.ist[2].value, p.ist[3].value),
                 _mm_movelh_ps (p.zst[0].value, p.zst[1].value), _mm_movelh_ps (p.zst[2].value, p.zst[3].value),
                 p.fdbk.value, p.est0.value, _mm_movelh_ps (p.est1.value, p.est2.value) };
    dc = Blockers { p.x1.value, p.y1.value };
    up21.load (us_l.stage_21 (), us_r.stage_21 ());
    up42.load (us_l.stage_42 (), us_r.stage_42 ());
    dn42.load (ds_l.stage_42 (), ds_r.stage_42 ());
    dn21.load (ds_l.stage_21 (), ds_r.stage_21 ());
}

template <int NC42, int NC21>
template <class D, class B>
void OnePassState<NC42, NC21>::store (dsp::iir::Upsampler4xSimd<NC42, NC21>& us_l,
                                      dsp::iir::Upsampler4xSimd<NC42, NC21>& us_r, D& dl, D& dr, B& bl, B& br,
                                      dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_l,
                                      dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_r) const noexcept
{
    using namespace ladder_pair;
    LanePair<D, B> p (dl, dr, bl, br);
    p.ist[0] = stage_of (st.ist01, false);
    p.ist[1] = stage_of (st.ist01, true);
    p.ist[2] = stage_of (st.ist23, false);
    p.ist[3] = stage_of (st.ist23, true);
    p.zst[0] = stage_of (st.zst01, false);
    p.zst[1] = stage_of (st.zst01, true);
    p.zst[2] = stage_of (st.zst23, false);
    p.zst[3] = stage_of (st.zst23, true);
    p.fdbk = stage_of (st.fdbk, false);
    p.est0 = stage_of (st.est0, false);
    p.est1 = stage_of (st.est12, false);
    p.est2 = stage_of (st.est12, true);
    p.x1 = Vec (dc.x1);
    p.y1 = Vec (dc.y1);
    p.store (dl, dr, bl, br);
    up21.store (us_l.stage_21 (), us_r.stage_21 ());
    up42.store (us_l.stage_42 (), us_r.stage_42 ());
    dn42.store (ds_l.stage_42 (), ds_r.stage_42 ());
    dn21.store (ds_l.stage_21 (), ds_r.stage_21 ());
}
} // namespace ladder_oversampled

// n input samples of each channel, src to dst (dst may equal src): the up-samplers us, the
// shortened-chain ladder step of process_ladder_pair_short_chain and the blockers on the four
// oversampled steps of each sample, then the down-samplers ds. D: the ladder's data block
// (coefficients up to date); B: the blocker.
template <class D, class B, int NC42, int NC21>
[[gnu::target ("avx")]] void process_lowpass_pair_oversampled (
    dsp::iir::Upsampler4xSimd<NC42, NC21>& us_l, dsp::iir::Upsampler4xSimd<NC42, NC21>& us_r, D& dl, D& dr, B& bl,
    B& br, dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_l, dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_r,
    float* dst_l, float* dst_r, const float* src_l, const float* src_r, int n) noexcept
{
    ladder_oversampled::run_pair<false, false> (us_l, us_r, dl, dr, bl, br, ds_l, ds_r, dst_l, dst_r, src_l, src_r, n);
}

// The same with fused multiply-adds (see the top of this file): for processors with FMA.
template <class D, class B, int NC42, int NC21>
[[gnu::target ("avx,fma")]] void process_lowpass_pair_oversampled_fused (
    dsp::iir::Upsampler4xSimd<NC42, NC21>& us_l, dsp::iir::Upsampler4xSimd<NC42, NC21>& us_r, D& dl, D& dr, B& bl,
    B& br, dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_l, dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_r,
    float* dst_l, float* dst_r, const float* src_l, const float* src_r, int n) noexcept
{
    ladder_oversampled::run_pair<true, false> (us_l, us_r, dl, dr, bl, br, ds_l, ds_r, dst_l, dst_r, src_l, src_r, n);
}

// The fused pass built for processors with AVX-512's 32 vector registers (its 128-bit forms of the
// same operations, in the same order: the samples and states are the fused build's to the bit).
// Only the register allocation and the instructions' order differ: see kHeld in run_pair. The
// compiler's scheduling pass before register allocation, which it leaves off for this processor
// family, runs for this build: with 16 registers its order costs spills (the FMA build ran 450
// instructions a sample with it where it runs 412, and no faster); with 32 it costs a few and
// spreads the independent work better. On quiet input, against the FMA build in the same run:
// the registers alone about 0.87-0.89 of its time, with the scheduling pass 0.84, with the rate
// changers' memories read each sample about 0.82.
template <class D, class B, int NC42, int NC21>
[[gnu::target ("avx,fma,avx512f,avx512vl"), gnu::optimize ("schedule-insns")]] void process_lowpass_pair_oversampled_fused_avx512 (
    dsp::iir::Upsampler4xSimd<NC42, NC21>& us_l, dsp::iir::Upsampler4xSimd<NC42, NC21>& us_r, D& dl, D& dr, B& bl,
    B& br, dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_l, dsp::iir::Downsampler4xSimd<NC42, NC21>& ds_r,
    float* dst_l, float* dst_r, const float* src_l, const float* src_r, int n) noexcept
{
    ladder_oversampled::run_pair<true, true> (us_l, us_r, dl, dr, bl, br, ds_l, ds_r, dst_l, dst_r, src_l, src_r, n);
}

// The three builds on a state the caller keeps between calls (loaded from the channels' objects,
// its constants brought up to date with update_consts before each call): the same samples and
// states, without making the state's layout and the constants again at every call.
template <int NC42, int NC21>
[[gnu::target ("avx")]] void process_lowpass_pair_oversampled_kept (ladder_oversampled::OnePassState<NC42, NC21>& ps,
                                                                     float* dst_l, float* dst_r, const float* src_l,
                                                                     const float* src_r, int n) noexcept
{
    ladder_oversampled::run_kept<false, false> (ps, dst_l, dst_r, src_l, src_r, n);
}

template <int NC42, int NC21>
[[gnu::target ("avx,fma")]] void process_lowpass_pair_oversampled_fused_kept (
    ladder_oversampled::OnePassState<NC42, NC21>& ps, float* dst_l, float* dst_r, const float* src_l,
    const float* src_r, int n) noexcept
{
    ladder_oversampled::run_kept<true, false> (ps, dst_l, dst_r, src_l, src_r, n);
}

template <int NC42, int NC21>
[[gnu::target ("avx,fma,avx512f,avx512vl"), gnu::optimize ("schedule-insns")]] void process_lowpass_pair_oversampled_fused_avx512_kept (
    ladder_oversampled::OnePassState<NC42, NC21>& ps, float* dst_l, float* dst_r, const float* src_l,
    const float* src_r, int n) noexcept
{
    ladder_oversampled::run_kept<true, true> (ps, dst_l, dst_r, src_l, src_r, n);
}

// Whether process_lowpass_pair_oversampled_fused_avx512 runs on this processor (asked once).
inline bool oversampled_avx512_runs () noexcept
{
    return rsplold::avx512_path_runs ();
}

} // namespace ziv::pi::moog1
