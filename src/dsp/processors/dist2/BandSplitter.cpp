// Complementary all-pass band splitter of the two-stage distortion (low band and high band).
#include "dsp/processors/dist2/BandSplitter.h"

#include "dsp/foundation/fstb/Approx.h"

namespace ziv::pi::dist2
{

// Splits a signal by running it through two all-pass branches and taking their sum and difference.
// The setters just mark the coefficients stale, and process_block recomputes them once before its
// loop, so several changes cost one update.
void BandSplitter::set_sample_freq (float fs) noexcept
{
    _sample_freq = fs;
    _inv_fs = 1 / fs;
    _stale = true;
}

void BandSplitter::set_split_freq (float f) noexcept
{
    _split_freq = f;
    _stale = true;
}

void BandSplitter::clear_buffers () noexcept
{
    _ap1_x1 = 0;
    _ap1_y1 = 0;
    _ap_a.clear_buffers ();
    _ap_b.clear_buffers ();
}

void BandSplitter::update_coefs () noexcept
{
    const float k  = fstb::Approx::prewarp_cot (_split_freq * _inv_fs);
    _a1 = (1 - k) / (1 + k);
    const float g = 1 / k;
    const float d_a = _damp_0 + _damp_1;
    const float d_b = _damp_0;
    _ap_a.set (g, d_a, 1, -2 * d_a);
    _ap_b.set (g, d_b, 1, -2 * d_b);
    _stale = false;
}

void BandSplitter::process_block (float* low, float* high, const float* src, int nbr_spl) noexcept
{
    if (_stale)
        update_coefs ();
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float u = src[i] * 0.5f;
        const float a = _ap_a.process_sample (u);
        // First-order all-pass, +1 at DC and -1 at Nyquist. This sign change moves the signal from
        // the sum to the difference.
        const float b1 = _a1 * (u - _ap1_y1) + _ap1_x1;
        _ap1_x1 = u;
        _ap1_y1 = b1;
        const float b = _ap_b.process_sample (b1);
        // With the input halved, equal branches at DC give low = src and high = 0. The bands add
        // up to 2a, an all-passed copy of the input with flat magnitude.
        low[i]  = a + b;
        high[i] = a - b;
    }
}

} // namespace ziv::pi::dist2
