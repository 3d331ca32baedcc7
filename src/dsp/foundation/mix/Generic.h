// Dispatch table of the 111 mixing kernels for buffers of any alignment: always the plain forms.
#pragma once

#include "dsp/foundation/mix/Fpu.h"
#include "dsp/foundation/mix/MixOpList.h"
#include "dsp/foundation/mix/SetupOnce.h"

namespace ziv::dsp::mix
{

class Generic : public SetupOnce<Generic>
{
public:
    // One entry per operation, same parameters as the Fpu function of that name. Null until the
    // table is set up; never changed afterwards.
#define ZIV_DSP_MIX_DECL(name) static decltype (&Fpu::name) name;
    ZIV_DSP_MIX_OP_LIST (ZIV_DSP_MIX_DECL)
#undef ZIV_DSP_MIX_DECL

    // setup() (from SetupOnce) fills the table on the first call.

    // Stores every Fpu function in its entry (no guard of its own).
    static void setup_fpu ();

private:
    friend class SetupOnce<Generic>;
    static void fill_table () { setup_fpu (); }
};

} // namespace ziv::dsp::mix
