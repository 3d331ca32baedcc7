// Band-pass e s / (s^2 + e s + 1) as a trapezoidal state-variable filter: the two-pole filter of
// SvfBandMix with the band alone at weight e (unity peak). Its integrator states stay bounded when
// the centre or the bandwidth jumps between blocks.
#pragma once

#include "dsp/foundation/iir/SvfBandMix.h"

namespace ziv::dsp::iir
{

class SvfBandPass
{
public:
    SvfBandPass () noexcept { set (0.0f, 1.0f); } // silent until set, as a closed band
    // g: prewarped centre, tan (pi f / fs); e: bandwidth (1 / Q for a unity-peak band-pass).
    void set (float g, float e) noexcept { _svf.set (g, e, 0.0f, e); }
    void clear_buffers () noexcept { _svf.clear_buffers (); }
    void process_block (float* dst, const float* src, int nbr_spl) noexcept { _svf.process_block (dst, src, nbr_spl); }

private:
    SvfBandMix _svf;
};

} // namespace ziv::dsp::iir
