// Processor feature flags read once from the CPUID instruction (leaf 1).
#include "dsp/foundation/fstb/CpuId.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define FSTB_CPUID_X86 1
#elif defined(_M_X64) || defined(_M_IX86)
#include <intrin.h>
#define FSTB_CPUID_MSVC 1
#endif

namespace fstb
{

// Asks the processor for its features and turns the answer into plain flags. The constructor gets
// the register values by the compiler's own route, decodes the bits, then works out which AVX and
// FMA3 flags are usable. One namespace-level object runs this at start-up, and process() hands out
// a reference to it.
CpuId::CpuId () noexcept
{
    unsigned int ecx = 0;
    unsigned int edx = 0;
    bool ok = false;
#if defined(FSTB_CPUID_X86)
    unsigned int eax = 0;
    unsigned int ebx = 0;
    ok = (__get_cpuid (1, &eax, &ebx, &ecx, &edx) != 0);
#elif defined(FSTB_CPUID_MSVC)
    int regs[4] = {};
    // Leaf 0 returns the highest supported leaf in regs[0], which must be checked before leaf 1 is
    // read.
    __cpuid (regs, 0);
    if (regs[0] >= 1)
    {
        __cpuid (regs, 1);
        ecx = unsigned (regs[2]);
        edx = unsigned (regs[3]);
        ok = true;
    }
#endif
    if (! ok)
        return; // no CPUID: every feature stays off and the plain kernels are used

    _mmx_flag = ((edx >> 23) & 1u) != 0;
    _sse_flag = ((edx >> 25) & 1u) != 0;
    _sse2_flag = ((edx >> 26) & 1u) != 0;
    _sse3_flag = (ecx & 1u) != 0;
    _ssse3_flag = ((ecx >> 9) & 1u) != 0;
    _fma3_flag = ((ecx >> 12) & 1u) != 0;
    _sse41_flag = ((ecx >> 19) & 1u) != 0;
    _sse42_flag = ((ecx >> 20) & 1u) != 0;
    _avx_flag = ((ecx >> 28) & 1u) != 0;

    const bool osxsave = ((ecx >> 27) & 1u) != 0;
    // xgetbv is an illegal instruction unless OSXSAVE is set, so this test has to come first.
    if (_avx_flag && osxsave)
    {
#if defined(FSTB_CPUID_X86)
        unsigned int xcr0_lo = 0, xcr0_hi = 0;
        __asm__ volatile ("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
        // Both state bits are needed: a low half of 7 passes, while 3 leaves only the SSE bit and
        // fails.
        _avx_usable_flag = (xcr0_lo & 0x6u) == 0x6u;
#elif defined(FSTB_CPUID_MSVC)
        _avx_usable_flag = (_xgetbv (0) & 0x6u) == 0x6u;
#endif
    }
    _fma_usable_flag = _avx_usable_flag && _fma3_flag;
}

namespace
{
const CpuId process_flags;
}

const CpuId& CpuId::process() noexcept
{
    return process_flags;
}

} // namespace fstb
