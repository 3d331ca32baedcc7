// Short delay line of the multi-effect.
#include "modules/multifx/SORBEL_ZIV_DELAY.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

// Allocates and zeroes the circular lines and computes four interpolated reads at once in SSE
// registers. Resizing and clearing also return the write position to slot 0, so both channels
// restart together from silence.
void SORBEL_ZIV_DELAY::resize (int64_t newLength)
{
    // With at least 16 slots, length - 8 stays above the 2-sample minimum delay that locate()
    // enforces.
    length = std::max<int64_t> (16, newLength);
    for (auto& line : lines)
        line.assign ((size_t) length, 0.0f);
    write_index = 0;
}

void SORBEL_ZIV_DELAY::clear() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    write_index = 0;
}


void SORBEL_ZIV_DELAY::read_x4 (const int* channel, const double* d, float* out) const noexcept
{
    using Vec = juce::dsp::SIMDRegister<float>;
    // The aligned loads below need 16-byte addresses; each row of p is 16 bytes, so every row
    // start qualifies.
    alignas (16) float phi[4], p[4][4];
    for (int k = 0; k < 4; ++k)
        locate (channel[k], d[k], phi[k], p[k]);
    // Transposed: one register per point, the four reads in its lanes.
    __m128 r0 = _mm_load_ps (p[0]), r1 = _mm_load_ps (p[1]), r2 = _mm_load_ps (p[2]), r3 = _mm_load_ps (p[3]);
    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
    const Vec ym1 = Vec::fromNative (r0), y0 = Vec::fromNative (r1), y1 = Vec::fromNative (r2), y2 = Vec::fromNative (r3);
    const Vec f = Vec::fromNative (_mm_load_ps (phi));
    const Vec half (0.5f), two (2.0f), two_half (2.5f), one_half (1.5f);
    const Vec c1 = half * (y1 - ym1);
    const Vec c2 = ym1 - two_half * y0 + two * y1 - half * y2;
    const Vec c3 = half * (y2 - ym1) + one_half * (y0 - y1);
    // Stored unaligned because callers may pass a plain float array.
    _mm_storeu_ps (out, (((c3 * f + c2) * f + c1) * f + y0).value);
}
