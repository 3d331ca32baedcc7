// Processor feature flags read once from the CPUID instruction (leaf 1).
#pragma once

namespace fstb
{

class CpuId
{
public:
    CpuId () noexcept;

    bool _mmx_flag = false;
    bool _sse_flag = false; // leaf 1, EDX bit 25: chooses the vector mixing kernels
    bool _sse2_flag = false;
    bool _sse3_flag = false;
    bool _ssse3_flag = false;
    bool _sse41_flag = false;
    bool _sse42_flag = false;
    bool _fma3_flag = false;
    bool _avx_flag = false;
    // AVX the kernels may use: the processor has it and the system saves the 256-bit registers
    // (OSXSAVE, and XCR0 holding the SSE and AVX state); chooses the 256-bit table readers.
    bool _avx_usable_flag = false;
    // And FMA3 on top: chooses the table readers with fused multiply-adds.
    bool _fma_usable_flag = false;

    // The processor's flags, read once for the process (at static initialisation, so no audio
    // thread is the first to ask).
    static const CpuId& process() noexcept;
};

} // namespace fstb
