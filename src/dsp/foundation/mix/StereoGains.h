// Two channels in place under block-constant gains, eight samples a step where the processor has
// AVX: the plain loops' products and sums in their order, so the same samples to the bit.
#pragma once

namespace ziv::dsp::mix
{

class StereoGains
{
public:
    // l[i] *= gl, r[i] *= gr. widest false takes the plain loop.
    static void scale (float* l, float* r, int n, float gl, float gr, bool widest = true) noexcept;
    // l[i] = sl[i] * gl, r[i] = sr[i] * gr: a scaled copy (the sources may be the destinations).
    // widest false takes the plain loop.
    static void scale_from (float* l, float* r, const float* sl, const float* sr, int n, float gl, float gr,
                            bool widest = true) noexcept;
    // l[i] = wet * l[i] + dry * dl[i], the same for r with dr. widest false takes the plain loop.
    static void blend (float* l, float* r, const float* dl, const float* dr, int n, float wet, float dry,
                       bool widest = true) noexcept;
};

} // namespace ziv::dsp::mix
