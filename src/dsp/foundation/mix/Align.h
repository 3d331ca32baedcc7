// Dispatch table of the 111 mixing kernels for 16-byte aligned buffers: the SSE form where one
// exists and the processor has SSE, the plain form everywhere else. Shared by every instance in
// the process; filled once by the first setup() call.
#pragma once

#include "dsp/foundation/mix/Fpu.h"
#include "dsp/foundation/mix/MixOpList.h"
#include "dsp/foundation/mix/SetupOnce.h"

namespace ziv::dsp::mix
{

class Align : public SetupOnce<Align>
{
public:
    // One entry per operation, same parameters as the Fpu function of that name. Null until
    // setup() has run; never changed afterwards. Buffers passed through it must start on 16-byte
    // boundaries.
#define ZIV_DSP_MIX_DECL(name) static decltype (&Fpu::name) name;
    ZIV_DSP_MIX_OP_LIST (ZIV_DSP_MIX_DECL)
#undef ZIV_DSP_MIX_DECL

    // setup() (from SetupOnce) is the public set-up, called by the constructors of every object
    // that calls through the table.

    // Copies the Generic table (the plain forms) into every entry.
    static void setup_unaligned ();
    // Number of entries holding a vector form after setup() (25 with SSE, 0 without).
    static int count_simd_entries () noexcept;

private:
    friend class SetupOnce<Align>;
    static void fill_table ();
};

} // namespace ziv::dsp::mix
