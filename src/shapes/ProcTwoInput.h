// The Proc stage's two-input operators ("ADD" .. "+/-1"): one value, and a block of values four or
// eight at a time, every lane in the same order of operations as one value, so all forms give the
// same values to the bit. The eight-wide block runs where the table readers' 256-bit kernels run.
#pragma once

#include "dsp/foundation/rsplold/KernelPath.h"
#include "shapes/SGProcessor.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace sorbel::shapes
{
// c(x): 0 below 0 (and for NaN), else at most 1.
inline float proc_c01 (float x) noexcept
{
    return x > 0.0f ? std::min (1.0f, x) : 0.0f;
}

// The operators are written once for a value and for four or eight lanes (T is float, __m128 or
// __m256), each lane as the scalar one: the bound to 0..1 and "MIN" / "MAX" as the comparisons
// that give the scalar results (std::min (a, b) is b < a ? b : a, std::max (a, b) is
// a < b ? b : a); the lanes' bound is then taken as the processor's max and min (below). Values
// of a vector type go by reference, so no call passes one across the ABI of a form built without
// the 256-bit state.

// r = c(x): max (x, 0) then min (m, 1), which gives 0 for NaN and -0 as c does.
template <typename T>
[[gnu::always_inline]] inline void proc_c01_into (const T& x, T& r) noexcept
{
    const T zero {}, one = zero + 1.0f;
    const T m = x > zero ? x : zero;
    r = m < one ? m : one;
}

// r = the operator op on a (the node's value) and b (the "Other" value) before its bound: gives
// whether the operator holds r to 0..1 (every two-input operator does; the others pass a on).
template <typename T>
[[gnu::always_inline]] inline bool proc_two_input_unbound (int op, const T& a, const T& b, T& r) noexcept
{
    switch (op)
    {
        case SG_PROC_ADD: r = a + b; return true;
        case SG_PROC_ADD05: r = (a + b) - 0.5f; return true;
        case SG_PROC_SUB: r = a - b; return true;
        case SG_PROC_SUB05: r = (a - b) + 0.5f; return true;
        case SG_PROC_MULT: r = a * b; return true;
        case SG_PROC_MULTBI: r = (a - 0.5f) * b + 0.5f; return true;
        case SG_PROC_MULTTOP: r = (a - 1.0f) * b + 1.0f; return true;
        case SG_PROC_MIN: r = b < a ? b : a; return true;
        case SG_PROC_MAX: r = a < b ? b : a; return true;
        case SG_PROC_MULT100: r = a * (1.0f + 99.0f * b); return true;
        case SG_PROC_MULT10: r = 10.0f * a * b; return true;
        case SG_PROC_INVERT:
        {
            const T k = (0.5f - b) * 2.0f;
            r = (a - 0.5f) * k + 0.5f;
            return true;
        }
        case SG_PROC_DIV16: r = a / (1.0f + 15.0f * b); return true;
        case SG_PROC_MULTBI2: r = 2.0f * (a - 0.5f) * (b - 0.5f) + 0.5f; return true;
        case SG_PROC_SUB_INV: r = b - a; return true;
        case SG_PROC_PLUS_MINUS_1: r = a + (b - 0.5f) * 2.0f; return true;
        default: r = a; return false;
    }
}

// r = the operator op on a and b, bound.
template <typename T>
[[gnu::always_inline]] inline void proc_two_input_into (int op, const T& a, const T& b, T& r) noexcept
{
    T v;
    if (proc_two_input_unbound<T> (op, a, b, v))
        proc_c01_into<T> (v, r);
    else
        r = v;
}

// The bound of four and eight lanes as the processor's max and min, where the compiler made a
// compare and a select of each select above: max (x, 0) gives its second operand for NaN and
// for two zeros (so 0 and +0, as the select does), and min (m, 1) gives 1 where m is 1 or more.
[[gnu::always_inline]] inline void proc_two_input_into_sse2 (int op, const __m128& a, const __m128& b, __m128& r) noexcept
{
    __m128 v;
    if (proc_two_input_unbound<__m128> (op, a, b, v))
        r = _mm_min_ps (_mm_max_ps (v, _mm_setzero_ps()), _mm_set1_ps (1.0f));
    else
        r = v;
}

[[gnu::always_inline, gnu::target ("avx")]] inline void proc_two_input_into_avx (int op, const __m256& a, const __m256& b,
                                                                              __m256& r) noexcept
{
    __m256 v;
    if (proc_two_input_unbound<__m256> (op, a, b, v))
        r = _mm256_min_ps (_mm256_max_ps (v, _mm256_setzero_ps()), _mm256_set1_ps (1.0f));
    else
        r = v;
}

// The operator op on the values a and b.
inline float proc_two_input_value (int op, float a, float b) noexcept
{
    float r;
    proc_two_input_into (op, a, b, r);
    return r;
}

// out[i] = proc_two_input_value (k, a[i * a_step], b[i * b_step]) for i = 0 .. count - 1 (steps 0
// or 1; out may be a), four values a step.
template <int k>
inline void proc_two_input_run_sse2 (float* out, const float* a, int a_step, const float* b, int b_step, int count) noexcept
{
    const __m128 a4 = _mm_set1_ps (a[0]), b4 = _mm_set1_ps (b[0]);
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        __m128 r;
        proc_two_input_into_sse2 (k, a_step != 0 ? _mm_loadu_ps (a + i) : a4, b_step != 0 ? _mm_loadu_ps (b + i) : b4, r);
        _mm_storeu_ps (out + i, r);
    }
    for (; i < count; ++i)
        out[i] = proc_two_input_value (k, a[i * a_step], b[i * b_step]);
}

// The same eight values a step. The last eight are made first and stored last: in place, the
// group before them may cover some of them, with the values made from the same inputs.
template <int k>
[[gnu::target ("avx")]] inline void proc_two_input_run_avx (float* out, const float* a, int a_step, const float* b,
                                                            int b_step, int count) noexcept
{
    if (count < 8)
    {
        proc_two_input_run_sse2<k> (out, a, a_step, b, b_step, count);
        return;
    }
    const __m256 a8 = _mm256_set1_ps (a[0]), b8 = _mm256_set1_ps (b[0]);
    const int last = count - 8;
    __m256 r_last;
    proc_two_input_into_avx (k, a_step != 0 ? _mm256_loadu_ps (a + last) : a8,
                             b_step != 0 ? _mm256_loadu_ps (b + last) : b8, r_last);
    for (int i = 0; i < last; i += 8)
    {
        __m256 r;
        proc_two_input_into_avx (k, a_step != 0 ? _mm256_loadu_ps (a + i) : a8,
                                 b_step != 0 ? _mm256_loadu_ps (b + i) : b8, r);
        _mm256_storeu_ps (out + i, r);
    }
    _mm256_storeu_ps (out + last, r_last);
}

// The runs of every operator number (those without a two-input operator give out = a, as the
// operator does), one table per form: a block finds its run with one load.
using ProcTwoInputRun = void (*) (float* out, const float* a, int a_step, const float* b, int b_step, int count);
constexpr int kProcTwoInputRuns = SG_PROC_PLUS_MINUS_1 + 1;

constexpr int proc_two_input_run_op (int op) noexcept
{
    switch (op)
    {
        case SG_PROC_ADD: case SG_PROC_ADD05: case SG_PROC_SUB: case SG_PROC_SUB05: case SG_PROC_MULT:
        case SG_PROC_MULTBI: case SG_PROC_MULTTOP: case SG_PROC_MIN: case SG_PROC_MAX: case SG_PROC_MULT100:
        case SG_PROC_MULT10: case SG_PROC_INVERT: case SG_PROC_DIV16: case SG_PROC_MULTBI2: case SG_PROC_SUB_INV:
        case SG_PROC_PLUS_MINUS_1:
            return op;
        default: return -1;
    }
}

template <int... op>
constexpr std::array<ProcTwoInputRun, sizeof...(op)> proc_two_input_runs (bool wide,
                                                                          std::integer_sequence<int, op...>) noexcept
{
    if (wide)
        return { &proc_two_input_run_avx<proc_two_input_run_op (op)>... };
    return { &proc_two_input_run_sse2<proc_two_input_run_op (op)>... };
}

inline constexpr std::array<std::array<ProcTwoInputRun, kProcTwoInputRuns>, 2> kProcTwoInputRunTables {
    proc_two_input_runs (false, std::make_integer_sequence<int, kProcTwoInputRuns> {}),
    proc_two_input_runs (true, std::make_integer_sequence<int, kProcTwoInputRuns> {})
};

// The block through one of the two forms (wide: the eight-wide one), the operator chosen once.
inline void proc_two_input_block_form (bool wide, int op, float* out, const float* a, int a_step, const float* b,
                                       int b_step, int count) noexcept
{
    const int index = op >= 0 && op < kProcTwoInputRuns ? op : SG_PROC_THRU;
    kProcTwoInputRunTables[wide ? 1 : 0][static_cast<size_t> (index)](out, a, a_step, b, b_step, count);
}

// out[i] = proc_two_input_value (op, a[i * a_step], b[i * b_step]) for i = 0 .. count - 1 (steps 0
// or 1; out may be a), with the operator and the steps chosen once for the whole block.
inline void proc_two_input_block (int op, float* out, const float* a, int a_step, const float* b, int b_step,
                                  int count) noexcept
{
    proc_two_input_block_form (rsplold::avx_path_runs(), op, out, a, a_step, b, b_step, count);
}
}
