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

Generic::SetupMark::SetupMark ()
{
    setup_fpu ();
    _setup_flag = true;
}

// The function-local static serialises concurrent first callers.
Generic::SetupMark& Generic::use_instance ()
{
    static SetupMark mark;
    return mark;
}

void Generic::setup ()
{
    SetupMark& mark = use_instance ();
    if (! mark._setup_flag)
    {
        setup_fpu ();
        mark._setup_flag = true;
    }
}

} // namespace ziv::dsp::mix
