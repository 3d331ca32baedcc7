// Dispatch table of the mixing kernels for 16-byte aligned buffers.
#include "dsp/foundation/mix/Align.h"

#include "dsp/foundation/fstb/CpuId.h"
#include "dsp/foundation/fstb/DataAlign.h"
#include "dsp/foundation/mix/Generic.h"
#include "dsp/foundation/mix/Simd.h"

namespace ziv::dsp::mix
{

namespace
{
using SimdA = Simd<fstb::DataAlign<true>, fstb::DataAlign<true>>;
}

// decltype gives each entry the exact type of its Fpu counterpart, so a signature change there
// carries over to the table.
#define ZIV_DSP_MIX_DEF(name) decltype (&Fpu::name) Align::name = nullptr;
ZIV_DSP_MIX_OP_LIST (ZIV_DSP_MIX_DEF)
#undef ZIV_DSP_MIX_DEF

void Align::setup_unaligned ()
{
    Generic::setup ();
#define ZIV_DSP_MIX_COPY(name) Align::name = Generic::name;
    ZIV_DSP_MIX_OP_LIST (ZIV_DSP_MIX_COPY)
#undef ZIV_DSP_MIX_COPY
}

void Align::fill_table ()
{
    // The plain forms go in first, so operations without a vector form stay callable; the reverse
    // order would overwrite the vector entries.
    setup_unaligned ();
    const fstb::CpuId cpu;
    if (cpu._sse_flag)
    {
#define ZIV_DSP_MIX_SIMD(name) Align::name = &SimdA::name;
        ZIV_DSP_MIX_SIMD_OP_LIST (ZIV_DSP_MIX_SIMD)
#undef ZIV_DSP_MIX_SIMD
    }
}

int Align::count_simd_entries () noexcept
{
    int nbr = 0;
// Compares addresses with the live table, so the count is 0 while the entries are still null.
#define ZIV_DSP_MIX_COUNT(name) nbr += (Align::name == &SimdA::name) ? 1 : 0;
    ZIV_DSP_MIX_SIMD_OP_LIST (ZIV_DSP_MIX_COUNT)
#undef ZIV_DSP_MIX_COUNT
    return nbr;
}

} // namespace ziv::dsp::mix
