// The Proc stage's two-input operators ("ADD" .. "+/-1"): one value, and a block of values four at a
// time. The 4-wide form writes each operator as the scalar one, in the same order of operations,
// and takes the bound to 0..1 and "MIN" / "MAX" through the processor's min and max in the operand
// order that gives the scalar comparisons' results, so both give the same values to the bit.
#pragma once

#include "shapes/SGProcessor.h"

#include <xmmintrin.h>

#include <algorithm>
#include <type_traits>

namespace sorbel::shapes
{
// c(x): 0 below 0 (and for NaN), else at most 1.
inline float proc_c01 (float x) noexcept
{
    return x > 0.0f ? std::min (1.0f, x) : 0.0f;
}
// max (x, 0) gives 0 for NaN and -0 as x > 0 ? x : 0 does; min (m, 1) is m < 1 ? m : 1.
inline __m128 proc_c01 (__m128 x) noexcept
{
    return _mm_min_ps (_mm_max_ps (x, _mm_setzero_ps()), _mm_set1_ps (1.0f));
}
// std::min (a, b) is b < a ? b : a, std::max (a, b) is a < b ? b : a.
inline float proc_min (float a, float b) noexcept { return std::min (a, b); }
inline float proc_max (float a, float b) noexcept { return std::max (a, b); }
inline __m128 proc_min (__m128 a, __m128 b) noexcept { return _mm_min_ps (b, a); }
inline __m128 proc_max (__m128 a, __m128 b) noexcept { return _mm_max_ps (b, a); }

// The operator op on a (the node's value) and b (the "Other" value); T is float or __m128.
template <typename T>
inline T proc_two_input_value (int op, T a, T b) noexcept
{
    switch (op)
    {
        case SG_PROC_ADD: return proc_c01 (a + b);
        case SG_PROC_ADD05: return proc_c01 ((a + b) - 0.5f);
        case SG_PROC_SUB: return proc_c01 (a - b);
        case SG_PROC_SUB05: return proc_c01 ((a - b) + 0.5f);
        case SG_PROC_MULT: return proc_c01 (a * b);
        case SG_PROC_MULTBI: return proc_c01 ((a - 0.5f) * b + 0.5f);
        case SG_PROC_MULTTOP: return proc_c01 ((a - 1.0f) * b + 1.0f);
        case SG_PROC_MIN: return proc_c01 (proc_min (a, b));
        case SG_PROC_MAX: return proc_c01 (proc_max (a, b));
        case SG_PROC_MULT100: return proc_c01 (a * (1.0f + 99.0f * b));
        case SG_PROC_MULT10: return proc_c01 (10.0f * a * b);
        case SG_PROC_INVERT:
        {
            const T k = (0.5f - b) * 2.0f;
            return proc_c01 ((a - 0.5f) * k + 0.5f);
        }
        case SG_PROC_DIV16: return proc_c01 (a / (1.0f + 15.0f * b));
        case SG_PROC_MULTBI2: return proc_c01 (2.0f * (a - 0.5f) * (b - 0.5f) + 0.5f);
        case SG_PROC_SUB_INV: return proc_c01 (b - a);
        case SG_PROC_PLUS_MINUS_1: return proc_c01 (a + (b - 0.5f) * 2.0f);
        default: return a;
    }
}

// out[i] = proc_two_input_value (op, a[i * a_step], b[i * b_step]) for i = 0 .. count - 1 (steps 0
// or 1; out may be a), with the operator and the steps chosen once for the whole block.
inline void proc_two_input_block (int op, float* out, const float* a, int a_step, const float* b, int b_step,
                                  int count) noexcept
{
    const auto run = [&] (auto op_constant) {
        constexpr int k = decltype (op_constant)::value;
        const __m128 a4 = _mm_set1_ps (a[0]), b4 = _mm_set1_ps (b[0]);
        int i = 0;
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps (out + i, proc_two_input_value<__m128> (k, a_step != 0 ? _mm_loadu_ps (a + i) : a4,
                                                                  b_step != 0 ? _mm_loadu_ps (b + i) : b4));
        for (; i < count; ++i)
            out[i] = proc_two_input_value<float> (k, a[i * a_step], b[i * b_step]);
    };
    switch (op)
    {
        case SG_PROC_ADD: run (std::integral_constant<int, SG_PROC_ADD> {}); break;
        case SG_PROC_ADD05: run (std::integral_constant<int, SG_PROC_ADD05> {}); break;
        case SG_PROC_SUB: run (std::integral_constant<int, SG_PROC_SUB> {}); break;
        case SG_PROC_SUB05: run (std::integral_constant<int, SG_PROC_SUB05> {}); break;
        case SG_PROC_MULT: run (std::integral_constant<int, SG_PROC_MULT> {}); break;
        case SG_PROC_MULTBI: run (std::integral_constant<int, SG_PROC_MULTBI> {}); break;
        case SG_PROC_MULTTOP: run (std::integral_constant<int, SG_PROC_MULTTOP> {}); break;
        case SG_PROC_MIN: run (std::integral_constant<int, SG_PROC_MIN> {}); break;
        case SG_PROC_MAX: run (std::integral_constant<int, SG_PROC_MAX> {}); break;
        case SG_PROC_MULT100: run (std::integral_constant<int, SG_PROC_MULT100> {}); break;
        case SG_PROC_MULT10: run (std::integral_constant<int, SG_PROC_MULT10> {}); break;
        case SG_PROC_INVERT: run (std::integral_constant<int, SG_PROC_INVERT> {}); break;
        case SG_PROC_DIV16: run (std::integral_constant<int, SG_PROC_DIV16> {}); break;
        case SG_PROC_MULTBI2: run (std::integral_constant<int, SG_PROC_MULTBI2> {}); break;
        case SG_PROC_SUB_INV: run (std::integral_constant<int, SG_PROC_SUB_INV> {}); break;
        case SG_PROC_PLUS_MINUS_1: run (std::integral_constant<int, SG_PROC_PLUS_MINUS_1> {}); break;
        default: run (std::integral_constant<int, -1> {}); break;
    }
}
}
