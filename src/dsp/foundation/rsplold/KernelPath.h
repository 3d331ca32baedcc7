// Which build of the table readers' vector kernels this processor runs, chosen once for the
// process: every grouped or block reader that has 256-bit and fused multiply-add forms asks here,
// so all of them take the same path on one machine.
#pragma once

namespace rsplold
{

enum class KernelPath
{
    sse2, // 4-wide kernel: every x86-64 processor
    avx,  // 256-bit work where it gives the 4-wide path's samples to the bit
    fma   // as avx, with the kernel read through fused multiply-adds (last bits differ)
};

// With AVX and FMA the fused path, with AVX alone the 256-bit one, else the 4-wide one (the system
// must save the 256-bit state for either: fstb::CpuId's usable flags).
KernelPath kernel_path() noexcept;

// Whether this processor can run a path (a comparison that names one checks first).
bool kernel_path_runs (KernelPath path) noexcept;

// Whether the 256-bit path runs here, asked once: for the kernels that take it wherever it runs
// (they give the 4-wide path's values to the bit), called where a lookup per call would show.
inline bool avx_path_runs() noexcept
{
    static const bool runs = kernel_path_runs (KernelPath::avx);
    return runs;
}

// Whether AVX2's 256-bit integer and permute instructions run beside the 256-bit path, asked once
// (for the kernels that have an AVX2 form next to their AVX one).
inline bool avx2_path_runs() noexcept
{
    static const bool runs = [] {
        __builtin_cpu_init();
        return avx_path_runs() && __builtin_cpu_supports ("avx2");
    }();
    return runs;
}

// Whether AVX-512's foundation and its 128/256-bit forms (F, VL) run beside the AVX2 path, asked
// once (for the kernels built again for its 32 vector registers or its masked forms).
inline bool avx512_path_runs() noexcept
{
    static const bool runs = [] {
        __builtin_cpu_init();
        return avx2_path_runs() && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
    }();
    return runs;
}

// Whether BMI2's three-operand shifts and rotate run here, asked once (for the integer work of
// the kernels that have a form with them).
inline bool bmi2_runs() noexcept
{
    static const bool runs = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("bmi2");
    }();
    return runs;
}

} // namespace rsplold
