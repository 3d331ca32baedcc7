// The two interpolation kernels of the mip-mapped resampler.
#include "dsp/foundation/rsplold/InterpPack.h"

#include "dsp/foundation/rsplold/InterpPackPhaseWarp.h"

namespace rsplold
{

InterpPack::InterpPack ()
{
    _interp_1x.set_impulse (InterpPackPhaseWarp::_fir_1x_coef_arr);
    _interp_2x.set_impulse (_fir_2x_coef_arr);
}

} // namespace rsplold
