// One sample through a voice's chain of first-order all-pass stages,
// y_k = c_k (x_k - y_k[-1]) + x_k[-1] with x_k the output of stage k - 1, in two arithmetic
// forms. The chain sits inside the feedback loop, so each sample waits for the whole chain: the
// form the voices run keeps only a product and a sum of every stage on that wait.
#pragma once

#include "dsp/foundation/iir/AllPass1pChain.h"

namespace ziv::pi::phase1
{

using ChainStage = dsp::iir::AllPass1pChain::Stage;

// The stage as written: it waits for a difference, a product and a sum. mem_in: the chain's
// last input. The reference the voices' form is compared with.
inline float all_pass_chain_plain (ChainStage* st, int n, float& mem_in, float u) noexcept
{
    float q = mem_in;
    mem_in = u;
    for (int k = 0; k < n; ++k)
    {
        const float y = st[k]._coef * (u - st[k]._mem) + q;
        q = st[k]._mem;
        st[k]._mem = y;
        u = y;
    }
    return u;
}

// The same all-pass as c_k x_k + (x_k[-1] - c_k y_k[-1]): the bracket needs only the stage's
// memories, so it is ready before the stage's input arrives. Rounds differently from the plain
// form (a few parts in 1e7 of the signal).
inline float all_pass_chain (ChainStage* st, int n, float& mem_in, float u) noexcept
{
    float q = mem_in;
    mem_in = u;
    for (int k = 0; k < n; ++k)
    {
        const float c = st[k]._coef, m = st[k]._mem;
        const float y = c * u + (q - c * m);
        q = m;
        st[k]._mem = y;
        u = y;
    }
    return u;
}

// Two chains of n stages side by side, each as all_pass_chain runs it: one chain's arithmetic
// fills the other's wait.
inline void all_pass_chain_pair (ChainStage* sa, ChainStage* sb, int n, float& mem_a, float& mem_b, float& ua,
                                 float& ub) noexcept
{
    float qa = mem_a, qb = mem_b;
    mem_a = ua;
    mem_b = ub;
    for (int k = 0; k < n; ++k)
    {
        const float ca = sa[k]._coef, ma = sa[k]._mem, cb = sb[k]._coef, mb = sb[k]._mem;
        const float ya = ca * ua + (qa - ca * ma);
        const float yb = cb * ub + (qb - cb * mb);
        qa = ma;
        qb = mb;
        sa[k]._mem = ya;
        sb[k]._mem = yb;
        ua = ya;
        ub = yb;
    }
}

} // namespace ziv::pi::phase1
