// The vector kernels' path, from the processor's flags read once for the process.
#include "dsp/foundation/rsplold/KernelPath.h"

#include "dsp/foundation/fstb/CpuId.h"

namespace rsplold
{

KernelPath kernel_path() noexcept
{
    const auto& cpu = fstb::CpuId::process();
    if (cpu._fma_usable_flag)
        return KernelPath::fma;
    if (cpu._avx_usable_flag)
        return KernelPath::avx;
    return KernelPath::sse2;
}

bool kernel_path_runs (KernelPath path) noexcept
{
    const auto& cpu = fstb::CpuId::process();
    switch (path)
    {
        case KernelPath::fma: return cpu._fma_usable_flag;
        case KernelPath::avx: return cpu._avx_usable_flag;
        case KernelPath::sse2: break;
    }
    return true;
}

} // namespace rsplold
