// Dispatch table of the mixing kernels for buffers of any alignment.
#include "dsp/foundation/mix/Generic.h"

namespace ziv::dsp::mix
{

#define ZIV_DSP_MIX_DEF(name) decltype (&Fpu::name) Generic::name = nullptr;
ZIV_DSP_MIX_OP_LIST (ZIV_DSP_MIX_DEF)
#undef ZIV_DSP_MIX_DEF

void Generic::setup_fpu ()
{
#define ZIV_DSP_MIX_SET(name) Generic::name = &Fpu::name;
    ZIV_DSP_MIX_OP_LIST (ZIV_DSP_MIX_SET)
#undef ZIV_DSP_MIX_SET
}

} // namespace ziv::dsp::mix
