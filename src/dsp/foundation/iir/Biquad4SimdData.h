// State and coefficients of four biquads held in the four lanes of one SIMD vector.
#pragma once

#include "dsp/foundation/fstb/Vf32.h"

namespace ziv::dsp::iir
{

struct alignas (16) Biquad4SimdData
{
    using Vf32 = fstb::Vf32;

    // A new unit is the identity filter in every lane.
    Vf32 _z_eq_b[3] = { { { 1, 1, 1, 1 } }, { { 0, 0, 0, 0 } }, { { 0, 0, 0, 0 } } };
    Vf32 _a0        = { { 1, 1, 1, 1 } }; // kept, not used
    Vf32 _z_eq_a[2] = { { { 0, 0, 0, 0 } }, { { 0, 0, 0, 0 } } }; // a1, a2
    Vf32 _mem_x[2]  = {};
    Vf32 _mem_y[2]  = {};
    int  _mem_pos   = 0; // slot holding the most recent lane samples
};

} // namespace ziv::dsp::iir
