// The two channels' ladders and direct-current blockers in one pass: lane 0 of a vector is the
// left channel, lane 1 the right one. Every lane runs the same operations in the same order as
// the ladder's own block loop and the blocker's sample step, so the results equal the
// channel-by-channel path bit for bit; the pass costs one latency chain instead of two.
#pragma once

#include "dsp/foundation/shape/RatioVal.h"

#include <juce_dsp/juce_dsp.h>

#include <cstddef>

#include <immintrin.h>

namespace ziv::pi::moog1
{

namespace ladder_pair
{
using Vec = juce::dsp::SIMDRegister<float>;

using Mask = Vec::vMaskType;

// a where the mask is set, else b (bitwise, so every value passes unchanged).
inline Vec select (Mask m, Vec a, Vec b) noexcept
{
    Vec r;
    r.value = juce::dsp::SIMDNativeOps<float>::bit_or ((a & m).value, (b & ~m).value);
    return r;
}

inline Vec magnitude (Vec v) noexcept { return v & Mask::expand (0x7fffffffu); }
inline Vec negated (Vec v) noexcept { return v ^ Mask::expand (0x80000000u); }

// The stage saturator: linear on [-0.5, 0.5] (returned as it is), a parabola to +/-1 at +/-1.5.
// Signals mostly stay in the linear part: the knee is computed only when a lane leaves it.
[[gnu::always_inline]] inline Vec saturate (Vec v) noexcept
{
    const Vec half (0.5f);
    const Mask linear = Vec::lessThanOrEqual (magnitude (v), half);
    if (linear == 0xffffffffu)
        return v;
    const Vec lim (1.5f), neg_lim (-1.5f), neg_half (-0.5f);
    const Vec w = select (Vec::lessThan (v, neg_lim), neg_lim, select (Vec::greaterThan (v, lim), lim, v));
    const Vec a = select (Vec::lessThan (w, neg_half), neg_half, select (Vec::greaterThan (w, half), half, w));
    const Vec d = w - a;
    const Vec knee = a + d * (Vec (1.0f) - magnitude (d) * half);
    return select (linear, v, knee);
}

// Feedback shapers of the variants that have an exact vector form.
struct Bypass
{
    static Vec shape (Vec v) noexcept { return v; }
};

// v becomes -v when lo <= |v| < hi (lo, hi: std::ratio).
template <class Lo, class Hi>
struct NegCond
{
    static Vec shape (Vec v) noexcept
    {
        const Vec a = magnitude (v);
        const Mask in = Vec::greaterThanOrEqual (a, Vec (dsp::shape::ratio_val<Lo, float>()))
                        & Vec::lessThan (a, Vec (dsp::shape::ratio_val<Hi, float>()));
        return select (in, negated (v), v);
    }
};

// Joined in a register: built in a small buffer, each vector's load would wait for the stores
// of its two halves to finish (they cannot be forwarded to a load that spans both), one pair
// after another through the same buffer.
inline Vec pair (float l, float r) noexcept
{
    Vec v;
    v.value = _mm_unpacklo_ps (_mm_set_ss (l), _mm_set_ss (r));
    return v;
}

// The samples at l and r as lanes 0 and 1 (2 and 3 zero), and back. Two scalar loads joined in a
// register: a vector loaded from a small buffer just written sample by sample would wait for the
// last sample's stores to finish, which ties each sample to the whole of the one before.
inline Vec load_pair (const float* l, const float* r) noexcept
{
    Vec v;
    v.value = _mm_unpacklo_ps (_mm_load_ss (l), _mm_load_ss (r));
    return v;
}

inline void store_pair (Vec v, float* l, float* r) noexcept
{
    _mm_store_ss (l, v.value);
    _mm_store_ss (r, _mm_shuffle_ps (v.value, v.value, _MM_SHUFFLE (1, 1, 1, 1)));
}

inline void split (Vec v, float& l, float& r) noexcept
{
    _mm_store_ss (&l, v.value);
    _mm_store_ss (&r, _mm_shuffle_ps (v.value, v.value, _MM_SHUFFLE (1, 1, 1, 1)));
}

// The two ladders' coefficients and state and the two blockers', lane 0 left, lane 1 right.
// D: the ladder's data block (coefficients up to date); B: the blocker with fields _b0, _b1,
// _a1, _x1, _y1.
template <class D, class B>
struct LanePair
{
    static constexpr int N = 4;
    Vec c_in, gs, g, s_inv, k, comp;
    Vec cd[std::size_t (N)], ce[std::size_t (N)], ist[std::size_t (N)], zst[std::size_t (N)];
    Vec fdbk, est0, est1, est2;
    Vec b0, b1, a1, x1, y1;

    LanePair (const D& dl, const D& dr, const B& bl, const B& br) noexcept
        : c_in (pair (dl._c_in, dr._c_in)), gs (pair (dl._gs, dr._gs)), g (pair (dl._g, dr._g))
        , s_inv (pair (dl._scale_inv, dr._scale_inv)), k (pair (dl._k, dr._k)), comp (pair (dl._comp, dr._comp))
        , fdbk (pair (dl._fdbk, dr._fdbk)), est0 (pair (dl._est[0], dr._est[0])), est1 (pair (dl._est[1], dr._est[1]))
        , est2 (pair (dl._est[2], dr._est[2])), b0 (pair (bl._b0, br._b0)), b1 (pair (bl._b1, br._b1))
        , a1 (pair (bl._a1, br._a1)), x1 (pair (bl._x1, br._x1)), y1 (pair (bl._y1, br._y1))
    {
        for (int j = 0; j < N; ++j)
        {
            cd[j] = pair (dl._d[j], dr._d[j]);
            ce[j] = pair (dl._e[j], dr._e[j]);
            ist[j] = pair (dl._ist[j], dr._ist[j]);
            zst[j] = pair (dl._zst[j], dr._zst[j]);
        }
    }

    void store (D& dl, D& dr, B& bl, B& br) const noexcept
    {
        for (int j = 0; j < N; ++j)
        {
            split (ist[j], dl._ist[j], dr._ist[j]);
            split (zst[j], dl._zst[j], dr._zst[j]);
        }
        split (fdbk, dl._fdbk, dr._fdbk);
        split (est0, dl._est[0], dr._est[0]);
        split (est1, dl._est[1], dr._est[1]);
        split (est2, dl._est[2], dr._est[2]);
        split (x1, bl._x1, br._x1);
        split (y1, bl._y1, br._y1);
    }

    // The estimator's step from the input x and the last stage's output o3 scaled by k (w).
    inline void estimate (Vec x, Vec w, Vec f_new) noexcept
    {
        const Vec e1 = est1 + cd[1] * x + ce[1] * w;
        const Vec e2 = est2 + cd[2] * x + ce[2] * w;
        const Vec e3 = cd[3] * x + ce[3] * w;
        fdbk = f_new;
        est0 = e1;
        est1 = e2;
        est2 = e3;
    }

    // The blocker's step on the ladder's output.
    inline Vec block_dc (Vec o3) noexcept
    {
        const Vec out = comp * o3;
        const Vec dc = b0 * out + b1 * x1 - a1 * y1;
        x1 = out;
        y1 = dc;
        return dc;
    }
};
}

// n samples of each channel, in place in left and right: the ladders' block step (no pitch
// modulation) followed by the blocker. Fb: the variant's feedback shaper.
template <class Fb, class D, class B>
void process_ladder_pair (D& dl, D& dr, B& bl, B& br, float* left, float* right, int n) noexcept
{
    using namespace ladder_pair;
    LanePair<D, B> p (dl, dr, bl, br);
    constexpr int N = 4;
    static_assert (N == LanePair<D, B>::N);
    for (int i = 0; i < n; ++i)
    {
        const Vec x = load_pair (left + i, right + i);
        const Vec u = p.c_in * x + Fb::shape (p.c_in * p.fdbk);
        Vec y[N + 1];
        Vec o[N], v[N];
        y[0] = saturate (u);
        for (int j = 0; j < N; ++j)
        {
            v[j] = p.gs * (p.zst[j] + y[j]);
            o[j] = p.ist[j] + v[j];
            y[j + 1] = saturate (o[j] * p.s_inv);
        }
        for (int j = 0; j < N; ++j)
        {
            p.ist[j] = o[j] + v[j];
            p.zst[j] = p.g * (y[j + 1] - y[j]) - y[j + 1];
        }
        const Vec w = p.k * o[N - 1];
        p.estimate (x, w, p.est0 + p.cd[0] * x + p.ce[0] * w);
        store_pair (p.block_dc (o[N - 1]), left + i, right + i);
    }
    p.store (dl, dr, bl, br);
}

// The same as process_ladder_pair with the plain feedback (no shaper), rearranged to shorten the
// chain that each sample waits on: a stage's input to the next saturator is computed as
// P + (g s / s) y from a part P known at the start of the sample, in place of ((z + y) g s + i) / s,
// and the feedback estimate takes the last stage's output the same way. Every value the state
// keeps is the same expression as before; only the rounding of the chained sums differs, more than
// 100 dB down while the ladder does not self-oscillate. Used only with the plain feedback: a shaper
// with a threshold could turn a rounding difference into a different branch.
template <class D, class B>
void process_ladder_pair_short_chain (D& dl, D& dr, B& bl, B& br, float* left, float* right, int n) noexcept
{
    using namespace ladder_pair;
    LanePair<D, B> p (dl, dr, bl, br);
    constexpr int N = 4;
    static_assert (N == LanePair<D, B>::N);
    const Vec gss = p.gs * p.s_inv;
    const Vec ce0k = p.ce[0] * p.k;
    const Vec ce0kgs = ce0k * p.gs;
    for (int i = 0; i < n; ++i)
    {
        const Vec x = load_pair (left + i, right + i);
        // Off the chain: each stage's part that does not depend on this sample's stage inputs.
        Vec a[N], q[N];
        for (int j = 0; j < N; ++j)
        {
            a[j] = p.ist[j] + p.gs * p.zst[j];
            q[j] = a[j] * p.s_inv;
        }
        const Vec f_part = p.est0 + p.cd[0] * x + ce0k * a[N - 1];
        Vec y[N + 1];
        y[0] = saturate (p.c_in * x + p.c_in * p.fdbk);
        for (int j = 0; j < N; ++j)
            y[j + 1] = saturate (q[j] + gss * y[j]);
        Vec o[N];
        for (int j = 0; j < N; ++j)
        {
            const Vec v = p.gs * (p.zst[j] + y[j]);
            o[j] = p.ist[j] + v;
            p.ist[j] = o[j] + v;
            p.zst[j] = p.g * (y[j + 1] - y[j]) - y[j + 1];
        }
        p.estimate (x, p.k * o[N - 1], f_part + ce0kgs * y[N - 1]);
        store_pair (p.block_dc (o[N - 1]), left + i, right + i);
    }
    p.store (dl, dr, bl, br);
}

} // namespace ziv::pi::moog1
