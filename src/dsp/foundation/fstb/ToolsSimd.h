// Four-lane single-precision SIMD helpers (SSE) and the shared 4/n ramp table.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

#include <array>

namespace fstb
{

namespace detail
{
constexpr std::array<float, 1025> make_inv_table_4 () noexcept
{
    std::array<float, 1025> t {};
    t[0] = 4.0f;
    for (int k = 1; k <= 1024; ++k)
        t[size_t (k)] = 4.0f / float (k);
    return t;
}
} // namespace detail

class ToolsSimd
{
public:
    using VectF32 = __m128;

    // Entry k = 4/k (single precision) for k = 1 to 1024; entry 0 = 4. Program data, computed at
    // compile time: the step factor of four-sample ramps over blocks of up to 1024 samples.
    static constexpr std::array<float, 1025> _inv_table_4 = detail::make_inv_table_4 ();

    static inline VectF32 load_f32 (const float* ptr) noexcept { return _mm_load_ps (ptr); }
    static inline VectF32 loadu_f32 (const float* ptr) noexcept { return _mm_loadu_ps (ptr); }
    static inline void store_f32 (float* ptr, VectF32 v) noexcept { _mm_store_ps (ptr, v); }
    static inline void storeu_f32 (float* ptr, VectF32 v) noexcept { _mm_storeu_ps (ptr, v); }
    static inline VectF32 set1_f32 (float x) noexcept { return _mm_set1_ps (x); }
    // Lanes in memory order: a0 is lane 0.
    static inline VectF32 set_f32 (float a0, float a1, float a2, float a3) noexcept
    {
        return _mm_setr_ps (a0, a1, a2, a3);
    }
    static inline VectF32 set_f32_zero () noexcept { return _mm_setzero_ps (); }
    static inline float get_lane_0 (VectF32 v) noexcept { return _mm_cvtss_f32 (v); }
    static inline float get_lane_3 (VectF32 v) noexcept
    {
        return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 3, 3)));
    }
    // (x, a0, a1, a2): the lanes of a moved up by one, x entering lane 0.
    static inline VectF32 shift_in (float x, VectF32 a) noexcept
    {
        return _mm_move_ss (_mm_shuffle_ps (a, a, _MM_SHUFFLE (2, 1, 0, 0)), _mm_set_ss (x));
    }
    static inline VectF32 add (VectF32 a, VectF32 b) noexcept { return _mm_add_ps (a, b); }
    static inline VectF32 sub (VectF32 a, VectF32 b) noexcept { return _mm_sub_ps (a, b); }
    static inline VectF32 mul (VectF32 a, VectF32 b) noexcept { return _mm_mul_ps (a, b); }
    static inline VectF32 mac (VectF32 acc, VectF32 a, VectF32 b) noexcept
    {
        return _mm_add_ps (acc, _mm_mul_ps (a, b));
    }
};

} // namespace fstb
