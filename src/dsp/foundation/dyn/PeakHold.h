// The peak a level meter holds over a block: the largest magnitude of the samples and the peak
// held before them, as one sample after another would raise it.
#pragma once

namespace ziv::dsp::dyn
{

class PeakHold
{
public:
    // max (peak, |x[0]|, .., |x[n-1]|), taking a sample only where it is above the peak so far:
    // samples that are not numbers leave the peak as it is. Eight samples a step on AVX, with the
    // same result (the largest of a set does not depend on the order it is taken in).
    static float raise (float peak, const float* x, int n) noexcept;
};

} // namespace ziv::dsp::dyn
