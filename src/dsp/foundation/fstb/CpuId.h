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
};

} // namespace fstb
