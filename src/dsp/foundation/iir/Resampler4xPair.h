// The 4x up- and down-samplers of two channels in one vector pass. Lanes hold (left even path,
// left odd path, right even path, right odd path) of a stage, so one vector step runs a section
// of all four paths; every lane performs the scalar sampler's operations in the same order, so
// the results and end states equal two separate samplers bit for bit.
#pragma once

#include "dsp/foundation/iir/Downsampler4xSimd.h"
#include "dsp/foundation/iir/Upsampler4xSimd.h"

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

namespace ziv::dsp::iir
{

namespace resampler_pair
{
using Vec = juce::dsp::SIMDRegister<float>;
using Ops = juce::dsp::SIMDNativeOps<float>;

alignas (16) inline constexpr uint32_t kEvenLanes[4] = { 0xffffffffu, 0u, 0xffffffffu, 0u };

// Joined in registers: built in a small buffer, each vector's load would wait for its four
// stores to finish (they cannot be forwarded to a load that spans them).
inline Vec make (float a, float b, float c, float d) noexcept
{
    return Vec (_mm_unpacklo_ps (_mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (c)), _mm_unpacklo_ps (_mm_set_ss (b), _mm_set_ss (d))));
}

inline Vec dup_even (Vec v) noexcept { return Vec (Ops::dupeven (v.value)); }
inline Vec dup_odd (Vec v) noexcept { return Vec (Ops::dupodd (v.value)); }
inline Vec swap_pairs (Vec v) noexcept { return Vec (Ops::swapevenodd (v.value)); }

// Lanes 0 and 2 from even, 1 and 3 from odd (bitwise, so every value passes unchanged).
inline Vec select_even (Vec even, Vec odd) noexcept
{
    const auto m = Vec::vMaskType::fromRawArray (kEvenLanes);
    Vec r;
    r.value = Ops::bit_or ((even & m).value, (odd & ~m).value);
    return r;
}

// a b + c with one rounding, for code built for FMA. Not forced inline: the passes shared by the
// builds with and without FMA are built for AVX alone, which this cannot be inlined into; once
// such a pass is inlined into its FMA build, so is this.
[[gnu::target ("avx,fma")]] inline __m128 fused_multiply_add (__m128 a, __m128 b, __m128 c) noexcept
{
    return _mm_fmadd_ps (a, b, c);
}

// One stage (NC coefficients) of two channels, its coefficients and memories in the vector
// layout, loaded from and stored to the two scalar stages on request: a caller that keeps it
// between blocks makes the layout once. The odd path has NC / 2 sections, the even one
// (NC + 1) / 2; in the sections the odd path lacks, its lanes keep their value.
template <int NC>
class PairedStage
{
public:
    using Stage = detail::PolyphaseStage2<NC>;
    static constexpr int NE = Stage::NE;
    static constexpr int NO = Stage::NO;

    PairedStage () noexcept = default;

    [[gnu::always_inline]] void load (Stage& l, Stage& r) noexcept
    {
        const float* ce = l.even_coefs ();
        const float* co = l.odd_coefs ();
        const float* rce = r.even_coefs ();
        const float* rco = r.odd_coefs ();
        for (int k = 0; k < NE; ++k)
            _c[k] = make (ce[k], k < NO ? co[k] : 0.0f, rce[k], k < NO ? rco[k] : 0.0f);
        for (int k = 0; k <= NE; ++k)
            _m[k] = make (l.even_mem ()[k], k <= NO ? l.odd_mem ()[k] : 0.0f, r.even_mem ()[k], k <= NO ? r.odd_mem ()[k] : 0.0f);
    }

    [[gnu::always_inline]] void store (Stage& l, Stage& r) const noexcept
    {
        for (int k = 0; k <= NE; ++k)
        {
            alignas (16) float v[4];
            _m[k].copyToRawArray (v);
            l.even_mem ()[k] = v[0];
            r.even_mem ()[k] = v[2];
            if (k <= NO)
            {
                l.odd_mem ()[k] = v[1];
                r.odd_mem ()[k] = v[3];
            }
        }
    }

    // y = a (x - y_prev) + x_prev per section, as the scalar stage computes it.
    inline Vec process (Vec in) noexcept
    {
        for (int k = 0; k < NE; ++k)
        {
            const Vec y = (in - _m[k + 1]) * _c[k] + _m[k];
            _m[k] = in;
            in = (k < NO) ? y : select_even (y, in);
        }
        _m[NE] = in;
        return in;
    }

    // The same for code built for AVX: one blend passes the odd lanes through the sections their
    // path lacks (the same values, in one instruction where the plain form needs three). kFused
    // (only where inlined into code built for FMA): each section's product and sum in one
    // rounding, so the results differ from the plain form's in their last bits.
    template <bool kFused = false>
    [[gnu::target ("avx"), gnu::always_inline]] inline __m128 process_avx (__m128 in) noexcept
    {
        return sections_avx<0, NE, kFused> (in);
    }

    // Sections K0 to K1 - 1 of process_avx, so that a caller can spread one step's sections
    // among other work: the first call of a step with K0 = 0, the last with K1 = NE, each taking
    // the output of the one before. Together they are process_avx, operation for operation.
    template <int K0, int K1, bool kFused = false>
    [[gnu::target ("avx"), gnu::always_inline]] inline __m128 sections_avx (__m128 in) noexcept
    {
        static_assert (0 <= K0 && K0 < K1 && K1 <= NE);
        for (int k = K0; k < K1; ++k)
        {
            const __m128 d = _mm_sub_ps (in, _m[k + 1].value);
            __m128 y;
            if constexpr (kFused)
                y = fused_multiply_add (d, _c[k].value, _m[k].value);
            else
                y = _mm_add_ps (_mm_mul_ps (d, _c[k].value), _m[k].value);
            _m[k].value = in;
            in = (k < NO) ? y : _mm_blend_ps (y, in, 0xa);
        }
        if constexpr (K1 == NE)
            _m[NE].value = in;
        return in;
    }

private:
    Vec _c[std::size_t (NE)];
    Vec _m[std::size_t (NE + 1)];
};

// A PairedStage loaded from two stages when made and stored back to them when it ends.
template <int NC>
class StagePair : public PairedStage<NC>
{
public:
    using Stage = typename PairedStage<NC>::Stage;

    // Inlined with the destructor into the passes that make their pairs at each call: the
    // ladder's one-pass kernel, which makes four, runs fewer instructions so, its loop included
    // (the compiler then knows where the pairs lie).
    [[gnu::always_inline]] StagePair (Stage& l, Stage& r) noexcept : _l (l), _r (r) { this->load (l, r); }
    [[gnu::always_inline]] ~StagePair () { this->store (_l, _r); }

    StagePair (const StagePair&) = delete;
    StagePair& operator= (const StagePair&) = delete;

private:
    Stage& _l;
    Stage& _r;
};
} // namespace resampler_pair

// n input samples of each channel to 4 n output samples; equals ul.process_block (dl, sl, n)
// and ur.process_block (dr, sr, n). dl and dr must not overlap the sources.
template <int NC42, int NC21>
void upsample_4x_pair (Upsampler4xSimd<NC42, NC21>& ul, Upsampler4xSimd<NC42, NC21>& ur, float dl[], float dr[],
                       const float sl[], const float sr[], long n) noexcept
{
    using namespace resampler_pair;
    StagePair<NC21> s21 (ul.stage_21 (), ur.stage_21 ());
    StagePair<NC42> s42 (ul.stage_42 (), ur.stage_42 ());
    for (long i = 0; i < n; ++i)
    {
        // (sl, sl, sr, sr) from two loads, and the outputs stored four at a time: shuffles move
        // the values unchanged.
        const __m128 lr = _mm_unpacklo_ps (_mm_load_ss (sl + i), _mm_load_ss (sr + i));
        const Vec h = s21.process (Vec (_mm_shuffle_ps (lr, lr, _MM_SHUFFLE (1, 1, 0, 0))));
        const __m128 a = s42.process (dup_even (h)).value;
        const __m128 b = s42.process (dup_odd (h)).value;
        _mm_storeu_ps (dl + i * 4, _mm_movelh_ps (a, b));
        _mm_storeu_ps (dr + i * 4, _mm_movehl_ps (b, a));
    }
}

// 4 n input samples of each channel to n output samples; equals ql.process_block (dl, sl, n)
// and qr.process_block (dr, sr, n). dl may equal sl and dr sr.
template <int NC42, int NC21>
void downsample_4x_pair (Downsampler4xSimd<NC42, NC21>& ql, Downsampler4xSimd<NC42, NC21>& qr, float dl[], float dr[],
                         const float sl[], const float sr[], long n) noexcept
{
    using namespace resampler_pair;
    StagePair<NC42> s42 (ql.stage_42 (), qr.stage_42 ());
    StagePair<NC21> s21 (ql.stage_21 (), qr.stage_21 ());
    const Vec half (0.5f);
    for (long i = 0; i < n; ++i)
    {
        const __m128 l = _mm_loadu_ps (sl + i * 4);
        const __m128 r = _mm_loadu_ps (sr + i * 4);
        // Each pair (first, second): the even path takes the second, the odd path the first.
        const Vec p0 = s42.process (Vec (_mm_shuffle_ps (l, r, _MM_SHUFFLE (0, 1, 0, 1))));
        const Vec p1 = s42.process (Vec (_mm_shuffle_ps (l, r, _MM_SHUFFLE (2, 3, 2, 3))));
        const Vec o = half * (p0 + swap_pairs (p0));
        const Vec e = half * (p1 + swap_pairs (p1));
        const Vec y = s21.process (select_even (e, o));
        const __m128 out = (half * (y + swap_pairs (y))).value;
        _mm_store_ss (dl + i, out);
        _mm_store_ss (dr + i, _mm_movehl_ps (out, out));
    }
}

} // namespace ziv::dsp::iir
