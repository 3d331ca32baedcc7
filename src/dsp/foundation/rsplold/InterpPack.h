// The two interpolation kernels of the mip-mapped resampler: 24 taps at the output rate, 12 taps
// at twice the output rate.
#pragma once

#include "dsp/foundation/rsplold/InterpFlt.h"

namespace rsplold
{

class InterpPack
{
public:
    InterpPack ();
    virtual ~InterpPack () = default;

    InterpFlt<2> _interp_1x; // 24 taps, tables read at the output rate
    InterpFlt<1> _interp_2x; // 12 taps, tables read at twice the output rate

    static const double _fir_2x_coef_arr [InterpFlt<1>::imp_len];
};

} // namespace rsplold
