// Passes of the curve modulator's mode 3 ("CURVE OSC") over one piece of a block, on a kernel
// path: AVX eight values at a time, the same arithmetic per sample on every path, so every path
// gives the same samples to the bit.
#pragma once

#include "dsp/foundation/rsplold/KernelPath.h"

namespace sorbel::ringmod::core
{
// The centring and correction of curve_osc_steady_mix alone, in place (for a level that moves
// per sample).
void curve_osc_centred (float* curve, const double* phases, int count, float K, double half_jump, double step) noexcept;
// Mode 3 with one level for the block: each curve value read at phases[j] centred and scaled,
// c = (curve[j] - 0.5) x K, then (with half_jump not 0) the samples within a phase step of the
// wrap corrected by the jump's two-sample polynomial residual,
//   ph < step:     c -= half_jump x (2t - t^2 - 1),  t = ph / step
//   ph > 1 - step: c -= half_jump x (t^2 + 2t + 1),  t = (ph - 1) / step
// (in double, rounded to a float), and mixed into the tone: x[j] = tone[j] x ds + c x ws x w
// (tone may be x).
void curve_osc_steady_mix (rsplold::KernelPath path, const float* tone, float* x, const float* curve, const double* phases, int count,
                           float K, double half_jump, double step, float ds, float ws, float w) noexcept;
}
