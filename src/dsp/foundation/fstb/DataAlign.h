// Load/store policy of the vector kernels: aligned (16-byte) or unaligned memory access.
#pragma once

#include "dsp/foundation/fstb/ToolsSimd.h"

namespace fstb
{

// Lets a kernel template choose its memory instructions at compile time through a bool, as both
// specialisations offer the same members.
template <bool A>
class DataAlign;

// Pointers must be multiples of 16 bytes here, since the aligned SSE load and store can fault on
// others.
template <>
class DataAlign<true>
{
public:
    static constexpr bool _aligned_flag = true;
    static inline ToolsSimd::VectF32 load_f32 (const float* ptr) noexcept { return ToolsSimd::load_f32 (ptr); }
    static inline void store_f32 (float* ptr, ToolsSimd::VectF32 v) noexcept { ToolsSimd::store_f32 (ptr, v); }
};

template <>
class DataAlign<false>
{
public:
    static constexpr bool _aligned_flag = false;
    static inline ToolsSimd::VectF32 load_f32 (const float* ptr) noexcept { return ToolsSimd::loadu_f32 (ptr); }
    static inline void store_f32 (float* ptr, ToolsSimd::VectF32 v) noexcept { ToolsSimd::storeu_f32 (ptr, v); }
};

} // namespace fstb
