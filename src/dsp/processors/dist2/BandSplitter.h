// Complementary all-pass band splitter of the two-stage distortion (low band and high band).
#pragma once

#include "dsp/foundation/iir/SvfBandMix.h"

namespace ziv::pi::dist2
{

class BandSplitter
{
public:
    void set_sample_freq (float fs) noexcept; // Hz; coefficients go stale
    void set_split_freq (float f) noexcept;   // Hz; coefficients go stale
    void clear_buffers () noexcept;
    // Low band and high band of n samples; low + high pass the DC and high ends unchanged.
    void process_block (float* low, float* high, const float* src, int nbr_spl) noexcept;

private:
    void update_coefs () noexcept;

    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    float _split_freq = 30;
    float _damp_0 = 0.5f;
    float _damp_1 = 1.0f;
    bool  _stale = true;
    float _a1 = 0, _ap1_x1 = 0, _ap1_y1 = 0;
    // Second-order all-passes (s^2 - d s + 1) / (s^2 + d s + 1). State-variable filters, because
    // the split may jump every block: direct-form sections tuned a few hertz low pump then.
    dsp::iir::SvfBandMix _ap_a; // d = 0.5 + 1.0
    dsp::iir::SvfBandMix _ap_b; // d = 0.5
};

} // namespace ziv::pi::dist2
