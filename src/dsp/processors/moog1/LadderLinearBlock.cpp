// The plain low-pass's block form in its linear part: the model, the matrices' build, the bound
// and the block product.
#include "dsp/processors/moog1/LadderLinearBlock.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace ziv::pi::moog1
{

namespace
{
// A channel's state variables, in the order of the form's vectors.
enum : int
{
    kUp21Even = 0,   // 5 memories
    kUp21Odd = 5,    // 5
    kUp42Even = 10,  // 3
    kUp42Odd = 13,   // 2
    kIst = 15,       // 4 integrator states
    kZst = 19,       // 4 difference states
    kFdbk = 23,
    kEst = 24,       // 3 estimator states
    kDcX1 = 27,
    kDcY1 = 28,
    kDn42Even = 29,  // 3
    kDn42Odd = 32,   // 2
    kDn21Even = 34,  // 5
    kDn21Odd = 39,   // 5
    kEnd = 44
};
static_assert (kEnd == LadderLinearBlock::kStates);
constexpr int kHeld = LadderLinearBlock::kHeld;

// The held variables (ladder_block_build::kHeldVar): each model variable's place in the held
// state (a copy: the place of the one it copies), the model variable at each place and the
// variables it stands for; and whether every variable but the copies is held once.
struct HeldPlaces
{
    int of_var[kEnd];
    int var_at[kHeld];
    int count[kHeld];
    bool each_once;
};
constexpr HeldPlaces held_places () noexcept
{
    HeldPlaces h {};
    h.each_once = true;
    for (int v = 0; v < kEnd; ++v)
        h.of_var[v] = -1;
    for (int at = 0; at < kHeld; ++at)
    {
        const int v = ladder_block_build::kHeldVar[at];
        h.each_once = h.each_once && h.of_var[v] < 0;
        h.of_var[v] = at;
        h.var_at[at] = v;
    }
    for (const auto& c : LadderLinearBlock::kCopies)
    {
        h.each_once = h.each_once && h.of_var[c.var] < 0 && h.of_var[c.of] >= 0;
        h.of_var[c.var] = h.of_var[c.of];
    }
    for (int v = 0; v < kEnd; ++v)
    {
        h.each_once = h.each_once && h.of_var[v] >= 0;
        if (h.of_var[v] >= 0)
            ++h.count[h.of_var[v]];
    }
    return h;
}
constexpr HeldPlaces kPlaces = held_places ();
static_assert (kPlaces.each_once);

// A held variable is its value times the square root of the variables it stands for: the held
// state's Euclidean norm is then the model state's, and the bound (norms and directions taken
// in the held state) measures states as it would in the model's variables, restricted to those
// the chain reaches. (The scale is undone on the way back to the kernel: a value a float holds
// comes back as that float.)
struct HeldScales
{
    double up[kHeld], down[kHeld];
    HeldScales () noexcept
    {
        for (int h = 0; h < kHeld; ++h)
        {
            up[h] = std::sqrt (double (kPlaces.count[h]));
            down[h] = 1.0 / up[h];
        }
    }
};
const HeldScales kScales;

// A channel's plain held variables from the model's, and back: a variable at a time by its
// constant place (the scale only where a held value stands for copies, the others' being 1).
template <std::size_t... H>
[[gnu::always_inline]] inline void vars_to_plain (const double* s, double* z, std::index_sequence<H...>) noexcept
{
    ((z[H] = kPlaces.count[H] == 1 ? s[kPlaces.var_at[H]] : kScales.up[H] * s[kPlaces.var_at[H]]), ...);
}

template <std::size_t... V>
[[gnu::always_inline]] inline void plain_to_vars (const double* z, double* s, std::index_sequence<V...>) noexcept
{
    ((s[V] = kPlaces.count[kPlaces.of_var[V]] == 1 ? z[kPlaces.of_var[V]] : kScales.down[kPlaces.of_var[V]] * z[kPlaces.of_var[V]]), ...);
}

// The held variables the basis turns (LadderLinearBlock::Buffers::q): the first kTurned of the
// held state; the rest are their plain selves.
constexpr int kTurned = ladder_block_build::kTurned;

// A held state's plain variables to its coordinates in the basis q, and back (plain and z
// apart).
void to_basis (const double* q, const double* plain, double* z) noexcept
{
    for (int i = 0; i < kTurned; ++i)
    {
        double acc = 0;
        for (int r = 0; r < kTurned; ++r)
            acc += q[r * kHeld + i] * plain[r];
        z[i] = acc;
    }
    std::copy (plain + kTurned, plain + kHeld, z + kTurned);
}

void from_basis (const double* q, const double* z, double* plain) noexcept
{
    for (int r = 0; r < kTurned; ++r)
    {
        double acc = 0;
        for (int i = 0; i < kTurned; ++i)
            acc += q[r * kHeld + i] * z[i];
        plain[r] = acc;
    }
    std::copy (z + kTurned, z + kHeld, plain + kTurned);
}

// The same from q's transpose, a row of it at a time (the held state's way back on a flush).
[[gnu::target ("avx")]] void from_basis_t (const double* qt, const double* z, double* plain) noexcept
{
    alignas (32) double acc[kTurned] = {};
    for (int i = 0; i < kTurned; ++i)
    {
        const double* const row = qt + i * kHeld;
        const double x = z[i];
        for (int r = 0; r < kTurned; ++r)
            acc[r] += row[r] * x;
    }
    std::copy (acc, acc + kTurned, plain);
    std::copy (z + kTurned, z + kHeld, plain + kTurned);
}

// Four doubles a value (the build runs four of the model's states side by side, in a function
// made for 256-bit vectors, where these are one). The helpers taking and returning them are
// always inlined there, so none passes them by value across a call: the warning that such a
// call's convention differs without AVX does not apply.
typedef double Lanes4 __attribute__ ((vector_size (32)));
#pragma GCC diagnostic ignored "-Wpsabi"

// A path of first-order all-pass sections, as the rate changers' stages run it: memory k is
// section k's last input, the last memory the path's last output. T: a double, or a few
// independent ones side by side (Lanes4), each lane the same operations in the same order.
template <class T>
[[gnu::always_inline]] inline T run_path (const double* c, T* m, int sections, T in) noexcept
{
    for (int k = 0; k < sections; ++k)
    {
        const T y = c[k] * (in - m[k + 1]) + m[k];
        m[k] = in;
        in = y;
    }
    m[sections] = in;
    return in;
}

template <class S>
void mem_to (S& st, const double* even, const double* odd) noexcept
{
    for (int k = 0; k <= S::NE; ++k)
        st.even_mem ()[k] = float (even[k]);
    for (int k = 0; k <= S::NO; ++k)
        st.odd_mem ()[k] = float (odd[k]);
}

template <class S>
void mem_from (S& st, double* even, double* odd) noexcept
{
    for (int k = 0; k <= S::NE; ++k)
        even[k] = st.even_mem ()[k];
    for (int k = 0; k <= S::NO; ++k)
        odd[k] = st.odd_mem ()[k];
}

// The block product's sizes: M is column-major, kRows to a column.
constexpr int kRows = LadderLinearBlock::kRows;
constexpr int kCols = LadderLinearBlock::kCols;
constexpr int kLen = LadderLinearBlock::kLen;
constexpr int kCoordRow = LadderLinearBlock::kCoordRow;
constexpr int kVectors = LadderLinearBlock::kVectors;
constexpr auto& kColumnRanges = LadderLinearBlock::kColumnRanges;
constexpr auto& kQuadRanges = LadderLinearBlock::kQuadRanges;
// The ladder's part (the up-samplers' and ladder's variables) first, then the rest's.
constexpr bool parts_in_order () noexcept
{
    bool ok = ladder_block_build::group_start (ladder_block_build::kDn21OddGroup) == LadderLinearBlock::kLadderStates
              && ladder_block_build::group_start (ladder_block_build::kGroupCount) == kHeld
              && ladder_block_build::kGroupSize[ladder_block_build::kLadderGroup] == ladder_block_build::kTurned;
    for (int h = 0; h < kHeld; ++h)
        ok = ok && (h < LadderLinearBlock::kLadderStates) == (kPlaces.var_at[h] < kDcX1);
    return ok;
}
static_assert (parts_in_order ());
static_assert (kRows % 8 == 0 && kCoordRow % 8 == 0);

// The 256-bit products run the rows in passes of a few vectors of 4 rows, each pass over the
// ranges of columns that reach any of its vectors, on those alone (kQuadRanges): vectors that
// share the columns they reach go together, so that whole ranges drop out of a pass. A pass's two
// channels' accumulators and a column's two broadcast inputs stay in the 16 registers: the fused
// product reads the matrix values as its multiply-adds' memory operands (a load each, no
// register), so 7 vectors a pass; the AVX one needs a register for the product and one for the
// matrix value, so 6. The held state fills its rows to the coordinates' (no padding between).
template <int... U>
struct Pass
{
    static constexpr std::size_t size = sizeof... (U);
    static constexpr int n = int (size);
    static constexpr int at[size] = { U... };
    static_assert (n <= 7);
    // The members range k reaches, a bit each.
    static constexpr unsigned reach (int k) noexcept
    {
        unsigned bits = 0;
        for (int i = 0; i < n; ++i)
            bits |= ((LadderLinearBlock::kQuadRanges[k].rows >> at[i]) & 1u) << i;
        return bits;
    }
};

// The fused product's passes: a pass broadcasts every column it reaches, so the columns few
// vectors are reached by (the blocker's and down-samplers', which reach no ladder variable nor
// coordinate; the last inputs, which reach no early output) drop out of a pass where they can:
// the first outputs skip the last inputs' columns, the ladder's next variables the blocker's and
// down-samplers' columns, and the rest (which all columns reach) go together.
using FusedPass0 = Pass<0, 1, 2, 3, 4, 5, 6>;          // the first outputs
using FusedPass1 = Pass<8, 9, 10, 11, 12, 13>;          // the ladder's next variables
using FusedPass2 = Pass<7, 14, 15, 16, 17, 18, 19>;     // the last outputs, the blocker's and down-samplers' next variables, the coordinates
// The AVX product's, of 6 vectors at most.
using Pass0 = Pass<0, 1, 2, 3, 4, 5>;        // the first outputs
using Pass1 = Pass<6, 7, 14, 15, 16, 17>;    // the last outputs, the blocker's and down-samplers' next variables
using Pass2 = Pass<8, 9, 10, 11, 12, 13>;    // the ladder's next variables (none of the blocker's columns reach them)
using Pass3 = Pass<18, 19>;                  // the coordinates (nor them)
static_assert (kCoordRow == kLen + kHeld);

// Every vector in one pass.
template <class... P>
constexpr bool passes_cover () noexcept
{
    unsigned seen = 0;
    bool once = true;
    const auto add = [&] (int q) {
        once = once && ((seen >> q) & 1u) == 0;
        seen |= 1u << q;
    };
    (([&] {
         for (int i = 0; i < P::n; ++i)
             add (P::at[i]);
     }()),
     ...);
    return once && seen == (1u << LadderLinearBlock::kQuads) - 1u;
}
static_assert (LadderLinearBlock::kQuads == 20 && passes_cover<Pass0, Pass1, Pass2, Pass3> () && passes_cover<FusedPass0, FusedPass1, FusedPass2> ());

// Between passes: each pass broadcasts the inputs afresh (else the compiler keeps the first
// pass's broadcasts of the unrolled columns for the next and spills them, at a store each).
[[gnu::always_inline]] inline void pass_barrier () noexcept
{
    asm volatile ("" ::: "memory");
}

// acc + b v (v: 4 aligned values at p), rounded once, the matrix value read as the instruction's
// memory operand for each channel's accumulator. Written out: free to pick the multiply-add's
// form, the compiler moves accumulators between registers, at a copy each.
[[gnu::always_inline]] inline void fma_from (__m256d& acc, __m256d b, const double* p) noexcept
{
    asm ("vfmadd231pd %[v], %[b], %[acc]" : [acc] "+x"(acc) : [b] "x"(b), [v] "m"(*reinterpret_cast<const __m256d*> (p)));
}

template <class P, int K, std::size_t... I>
[[gnu::target ("avx,fma"), gnu::always_inline]] inline void columns_fma (const double* __restrict m, const double* __restrict zl, const double* __restrict zr,
                                                                         __m256d (&al)[P::size], __m256d (&ar)[P::size], std::index_sequence<I...>) noexcept
{
    constexpr unsigned reach = P::reach (K);
    if constexpr (reach != 0)
        for (int j = kQuadRanges[K].from; j < kQuadRanges[K].to; ++j)
        {
            const double* col = m + j * kRows;
            const __m256d bl = _mm256_broadcast_sd (zl + j);
            const __m256d br = _mm256_broadcast_sd (zr + j);
            (
                [&] () __attribute__ ((target ("avx,fma"), always_inline)) {
                    if constexpr (((reach >> I) & 1u) != 0)
                    {
                        fma_from (al[I], bl, col + 4 * P::at[I]);
                        fma_from (ar[I], br, col + 4 * P::at[I]);
                    }
                }(),
                ...);
        }
}

template <class P, std::size_t... K, std::size_t... I>
[[gnu::target ("avx,fma"), gnu::always_inline]] inline void pass_fma (const double* __restrict m, const double* __restrict zl, const double* __restrict zr, double* __restrict rl,
                                                                      double* __restrict rr, std::index_sequence<K...>, std::index_sequence<I...>) noexcept
{
    // Every accumulator by a constant index (never a loop's), so that all stay in registers.
    __m256d al[P::size], ar[P::size];
    ((al[I] = _mm256_setzero_pd (), ar[I] = _mm256_setzero_pd ()), ...);
    (columns_fma<P, int (K)> (m, zl, zr, al, ar, std::index_sequence<I...> ()), ...);
    ((_mm256_store_pd (rl + 4 * P::at[I], al[I]), _mm256_store_pd (rr + 4 * P::at[I], ar[I])), ...);
}

[[gnu::target ("avx,fma")]] void product_fma (const double* __restrict m, const double* __restrict zl, const double* __restrict zr, double* __restrict rl, double* __restrict rr) noexcept
{
    constexpr auto ranges = std::make_index_sequence<LadderLinearBlock::kQuadRangeCount> ();
    pass_fma<FusedPass0> (m, zl, zr, rl, rr, ranges, std::make_index_sequence<FusedPass0::size> ());
    pass_barrier ();
    pass_fma<FusedPass1> (m, zl, zr, rl, rr, ranges, std::make_index_sequence<FusedPass1::size> ());
    pass_barrier ();
    pass_fma<FusedPass2> (m, zl, zr, rl, rr, ranges, std::make_index_sequence<FusedPass2::size> ());
}

// With AVX-512: all the rows of both channels in one pass over the columns (an accumulator a
// vector and channel, 20 of the 32 registers), each column's broadcast once, the zero vectors
// skipped as the 256-bit products skip theirs (the same sums in the same order, so the same
// values). As there, every accumulator by a constant index and the inputs through restrict
// pointers, so that all stay in registers and are stored once, where they belong.
static_assert (2 * kVectors + 2 <= 32);

template <int K, std::size_t... Q>
[[gnu::target ("avx512f"), gnu::always_inline]] inline void columns_avx512 (const double* __restrict m, const double* __restrict zl, const double* __restrict zr,
                                                                            __m512d (&al)[kVectors], __m512d (&ar)[kVectors], std::index_sequence<Q...>) noexcept
{
    constexpr unsigned rows = kColumnRanges[K].rows;
    for (int j = kColumnRanges[K].from; j < kColumnRanges[K].to; ++j)
    {
        const double* col = m + j * kRows;
        const __m512d bl = _mm512_set1_pd (zl[j]);
        const __m512d br = _mm512_set1_pd (zr[j]);
        (
            [&] () __attribute__ ((target ("avx512f"), always_inline)) {
                if constexpr (((rows >> Q) & 1u) != 0)
                {
                    const __m512d v = _mm512_load_pd (col + 8 * Q);
                    al[Q] = _mm512_fmadd_pd (v, bl, al[Q]);
                    ar[Q] = _mm512_fmadd_pd (v, br, ar[Q]);
                }
            }(),
            ...);
    }
}

template <std::size_t... K, std::size_t... Q>
[[gnu::target ("avx512f"), gnu::always_inline]] inline void pass_avx512 (const double* __restrict m, const double* __restrict zl, const double* __restrict zr, double* __restrict rl,
                                                                         double* __restrict rr, std::index_sequence<K...>, std::index_sequence<Q...>) noexcept
{
    __m512d al[kVectors], ar[kVectors];
    ((al[Q] = _mm512_setzero_pd (), ar[Q] = _mm512_setzero_pd ()), ...);
    (columns_avx512<int (K)> (m, zl, zr, al, ar, std::index_sequence<Q...> ()), ...);
    ((_mm512_store_pd (rl + 8 * Q, al[Q]), _mm512_store_pd (rr + 8 * Q, ar[Q])), ...);
}

[[gnu::target ("avx512f")]] void product_avx512 (const double* __restrict m, const double* __restrict zl, const double* __restrict zr, double* __restrict rl, double* __restrict rr) noexcept
{
    pass_avx512 (m, zl, zr, rl, rr, std::make_index_sequence<LadderLinearBlock::kColumnRangeCount> (), std::make_index_sequence<kVectors> ());
}

// Without FMA, the same passes: each product and sum rounded apart.
template <class P, int K, std::size_t... I>
[[gnu::target ("avx"), gnu::always_inline]] inline void columns_avx (const double* __restrict m, const double* __restrict zl, const double* __restrict zr,
                                                                     __m256d (&al)[P::size], __m256d (&ar)[P::size], std::index_sequence<I...>) noexcept
{
    constexpr unsigned reach = P::reach (K);
    if constexpr (reach != 0)
    {
        // A loop even for the few columns of an input range, its end hidden from the compiler:
        // unrolled, it draws their broadcasts ahead and spills them (products and sums apart take
        // a register more than the fused ones).
        int to = kQuadRanges[K].to;
        asm ("" : "+r"(to));
        for (int j = kQuadRanges[K].from; j < to; ++j)
        {
            const double* col = m + j * kRows;
            const __m256d bl = _mm256_broadcast_sd (zl + j);
            const __m256d br = _mm256_broadcast_sd (zr + j);
            (
                [&] () __attribute__ ((target ("avx"), always_inline)) {
                    if constexpr (((reach >> I) & 1u) != 0)
                    {
                        const __m256d v = _mm256_load_pd (col + 4 * P::at[I]);
                        al[I] = _mm256_add_pd (al[I], _mm256_mul_pd (v, bl));
                        ar[I] = _mm256_add_pd (ar[I], _mm256_mul_pd (v, br));
                    }
                }(),
                ...);
        }
    }
}

template <class P, std::size_t... K, std::size_t... I>
[[gnu::target ("avx"), gnu::always_inline]] inline void pass_avx (const double* __restrict m, const double* __restrict zl, const double* __restrict zr, double* __restrict rl,
                                                                  double* __restrict rr, std::index_sequence<K...>, std::index_sequence<I...>) noexcept
{
    static_assert (P::n <= 6);
    // Every accumulator by a constant index (never a loop's), so that all stay in registers.
    __m256d al[P::size], ar[P::size];
    ((al[I] = _mm256_setzero_pd (), ar[I] = _mm256_setzero_pd ()), ...);
    (columns_avx<P, int (K)> (m, zl, zr, al, ar, std::index_sequence<I...> ()), ...);
    ((_mm256_store_pd (rl + 4 * P::at[I], al[I]), _mm256_store_pd (rr + 4 * P::at[I], ar[I])), ...);
}

[[gnu::target ("avx")]] void product_avx (const double* __restrict m, const double* __restrict zl, const double* __restrict zr, double* __restrict rl, double* __restrict rr) noexcept
{
    constexpr auto ranges = std::make_index_sequence<LadderLinearBlock::kQuadRangeCount> ();
    pass_avx<Pass0> (m, zl, zr, rl, rr, ranges, std::make_index_sequence<Pass0::size> ());
    pass_barrier ();
    pass_avx<Pass1> (m, zl, zr, rl, rr, ranges, std::make_index_sequence<Pass1::size> ());
    pass_barrier ();
    pass_avx<Pass2> (m, zl, zr, rl, rr, ranges, std::make_index_sequence<Pass2::size> ());
    pass_barrier ();
    pass_avx<Pass3> (m, zl, zr, rl, rr, ranges, std::make_index_sequence<Pass3::size> ());
}

// The model's step (LadderLinearBlock::Model::step) on a double or on lanes of them.
template <class T>
[[gnu::always_inline]] inline T model_step (const LadderLinearBlock::Model& md, T* s, T x, T* stages) noexcept
{
    const auto& [ce21, co21, ce42, co42, c_in, gs, g, s_inv, k, comp, d, e, b0, b1, a1] = md;
    // Up-sampler: both paths of the first stage take x; the second stage runs on each of their
    // outputs in turn, its two paths giving two oversampled steps each.
    const T a = run_path (ce21, s + kUp21Even, 4, x);
    const T b = run_path (co21, s + kUp21Odd, 4, x);
    T ov[4];
    ov[0] = run_path (ce42, s + kUp42Even, 2, a);
    ov[1] = run_path (co42, s + kUp42Odd, 1, a);
    ov[2] = run_path (ce42, s + kUp42Even, 2, b);
    ov[3] = run_path (co42, s + kUp42Odd, 1, b);

    T* const ist = s + kIst;
    T* const zst = s + kZst;
    T* const est = s + kEst;
    T dc[4];
    for (int q = 0; q < 4; ++q)
    {
        const T xo = ov[q];
        T y[5];
        T o[4];
        T v[4];
        y[0] = c_in * xo + c_in * s[kFdbk];
        for (int j = 0; j < 4; ++j)
        {
            v[j] = gs * (zst[j] + y[j]);
            o[j] = ist[j] + v[j];
            y[j + 1] = o[j] * s_inv;
        }
        for (int j = 0; j < 4; ++j)
        {
            ist[j] = o[j] + v[j];
            zst[j] = g * (y[j + 1] - y[j]) - y[j + 1];
        }
        const T w = k * o[3];
        const T f_new = est[0] + d[0] * xo + e[0] * w;
        const T e1 = est[1] + d[1] * xo + e[1] * w;
        const T e2 = est[2] + d[2] * xo + e[2] * w;
        const T e3 = d[3] * xo + e[3] * w;
        s[kFdbk] = f_new;
        est[0] = e1;
        est[1] = e2;
        est[2] = e3;
        const T out = comp * o[3];
        dc[q] = b0 * out + b1 * s[kDcX1] - a1 * s[kDcY1];
        s[kDcX1] = out;
        s[kDcY1] = dc[q];
        if (stages != nullptr)
            for (int j = 0; j < 5; ++j)
                stages[q * 5 + j] = y[j];
    }

    // Down-sampler: each pair's second step to the even path, its first to the odd one.
    const T e0 = run_path (ce42, s + kDn42Even, 2, dc[1]);
    const T o0 = run_path (co42, s + kDn42Odd, 1, dc[0]);
    const T e1 = run_path (ce42, s + kDn42Even, 2, dc[3]);
    const T o1 = run_path (co42, s + kDn42Odd, 1, dc[2]);
    const T ev = run_path (ce21, s + kDn21Even, 4, 0.5 * (e1 + o1));
    const T od = run_path (co21, s + kDn21Odd, 4, 0.5 * (e0 + o0));
    return 0.5 * (ev + od);
}
} // namespace

double LadderLinearBlock::Model::step (double* s, double x, double* stages) const noexcept
{
    return model_step (*this, s, x, stages);
}

LadderLinearBlock::Buffers::Buffers ()
    : mem (size_t (kRows * kCols + 4 * kSlot + 3 * kDirs * kHeld + kPRows * kHeld + 5 * kHeld * kHeld), 0.0)
{
    point ();
    for (int i = 0; i < kHeld; ++i)
    {
        q[i * kHeld + i] = 1.0;
        qt[i * kHeld + i] = 1.0;
    }
}

void LadderLinearBlock::Buffers::point () noexcept
{
    // Columns of 64-byte multiples keep every column aligned; the work vectors follow, each
    // channel's outputs on a 64-byte boundary too (the AVX-512 product stores them whole).
    static_assert (kRows % 8 == 0 && kSlot % 8 == 0 && (kDirs * kHeld) % 4 == 0);
    // Rows of kHeld keep the build's stage rows, directions and Gram rows on 32-byte
    // boundaries (its lanes read and write them four at a time, aligned).
    static_assert (kHeld % 4 == 0);
    m = mem.data ();
    zr = m + kRows * kCols;
    now = zr + half * 2 * kSlot;
    next = zr + (1 - half) * 2 * kSlot;
    dir = zr + 4 * kSlot;
    dirt = dir + kDirs * kHeld;
    dirp = dirt + kDirs * kHeld;
    p = dirp + kDirs * kHeld;
    gram = p + kPRows * kHeld;
    eig = gram + kHeld * kHeld;
    q = eig + kHeld * kHeld;
    qn = q + kHeld * kHeld;
    qt = qn + kHeld * kHeld;
}

bool LadderLinearBlock::plain_build () const noexcept
{
    return _plain_build_asked || ! rsplold::avx_path_runs ();
}

bool LadderLinearBlock::build_some (int& work) noexcept
{
    static_assert (kGramSteps % kGramUnit == 0 && kPRows % kGainRows == 0 && kLen % kInDirUnits == 0);
    static_assert (kMaxUnitCost == std::max ({ kUnitCost[0], kUnitCost[1], kUnitCost[2], kUnitCost[3], kUnitCost[4],
                                               kUnitCost[5], kUnitCost[6], kUnitCost[7], kUnitCost[8], kUnitCost[9] }));
    static_assert (kDone == 10);
    static_assert (kWorkPerCall >= kMaxUnitCost, "every unit fits in a call");
    const bool plain = plain_build ();
    while (_phase != kDone && kUnitCost[_phase] <= work)
    {
        work -= kUnitCost[_phase];
        _build_work += kUnitCost[_phase];
        _plan_done += kUnitCost[_phase];
        if (plain)
            build_unit (_phase, _at);
        if (++_at == kPhaseUnits[_phase])
        {
            ++_phase;
            _at = 0;
        }
    }
    if (plain)
        return _phase == kDone;
    // The pieces the plan's work so far allows: all of them once it is complete (then the
    // allowance is kPieceTotal, their sum).
    static_assert (int64_t (kWorkAll) * kPieceTotal < int64_t (1) << 31);
    const int allowed = _plan_done * kPieceTotal / kWorkAll;
    while (_piece_phase != kDone && _piece_spent + kPieceCost[_piece_phase] <= allowed)
    {
        _piece_spent += kPieceCost[_piece_phase];
        build_piece (_piece_phase, _piece_at);
        if (++_piece_at == kPieceUnits[_piece_phase])
        {
            ++_piece_phase;
            _piece_at = 0;
        }
    }
    return _phase == kDone && _piece_phase == kDone;
}

void LadderLinearBlock::start_build () noexcept
{
    _phase = 0;
    _at = 0;
    _plan_done = 0;
    _piece_phase = 0;
    _piece_at = 0;
    _piece_spent = 0;
}

void LadderLinearBlock::build_unit (int phase, int u) noexcept
{
    switch (phase)
    {
    case kColumns: build_columns (u); break;
    case kInput: build_input (); break;
    case kBasis: build_basis (u); break;
    case kInputDirs: build_input_dirs (u * (kLen / kInDirUnits), (u + 1) * (kLen / kInDirUnits)); break;
    case kGram: build_gram (u * kGramUnit, kGramUnit); break;
    case kSubspaceStart: build_subspace_start (); break;
    case kSubspace: build_subspace_step (); break;
    case kOrthonormal: build_orthonormal (); break;
    case kDirGains: build_dir_gains (u * kGainRows, kGainRows); break;
    case kFinish:
        build_finish_dirs ();
        build_finish_coords (0, kCols);
        break;
    default: break;
    }
}

void LadderLinearBlock::build_piece (int phase, int u) noexcept
{
    static_assert (kHeld % 4 == 0 && kLen % kInDirPiece == 0 && kGramSteps % kGramPiece == 0 && kPRows % kGainPiece == 0
                   && kCols % kCoordPiece == 0);
    switch (phase)
    {
    case kColumns: columns_avx (4 * u); break;
    case kInput: build_input (); break;
    case kBasis: build_basis (u); break;
    case kInputDirs: build_input_dirs (u * kInDirPiece, (u + 1) * kInDirPiece); break;
    case kGram: build_gram (u * kGramPiece, kGramPiece); break;
    case kSubspaceStart: build_subspace_start (); break;
    case kSubspace: build_subspace_step (); break;
    case kOrthonormal: build_orthonormal (); break;
    case kDirGains: build_dir_gains (u * kGainPiece, kGainPiece); break;
    case kFinish:
        if (u == 0)
            build_finish_dirs ();
        else
            build_finish_coords ((u - 1) * kCoordPiece, u * kCoordPiece);
        break;
    default: break;
    }
}

// Held variable i's response (it and its copies at one): its column of the outputs and next
// held state, and the stage inputs it makes at each step (their squares summed over the
// variables, per step and stage: the squared norm of that stage input's row).
void LadderLinearBlock::build_columns (int i) noexcept
{
    const Model& m = _model;
    if (i == 0)
    {
        std::fill (_b.m, _b.m + kRows * kCols, 0.0);
        for (auto& t : _row_sq)
            std::fill (std::begin (t), std::end (t), 0.0);
        // The variables the stage inputs depend on at all: the blocker's and the down-sampler's
        // lie after the ladder and leave them alone, so the bound leaves them out of the state's
        // norm.
        _bound_states = 0;
    }
    double s[kStates];
    double stages[kStages];
    for (int v = 0; v < kStates; ++v)
        s[v] = kPlaces.of_var[v] == i ? kScales.down[i] : 0.0;
    double* const col = _b.m + i * kRows;
    bool moves_stages = false;
    for (int t = 0; t < kLen; ++t)
    {
        col[t] = m.step (s, 0.0, stages);
        for (int r = 0; r < kStages; ++r)
        {
            _row_sq[t][r] += stages[r] * stages[r];
            moves_stages |= (stages[r] != 0);
            _b.p[(t * kStages + r) * kHeld + i] = stages[r];
        }
    }
    if (moves_stages)
        _bound_states = i + 1;
    for (int h = 0; h < kHeld; ++h)
        col[kLen + h] = kScales.up[h] * s[kPlaces.var_at[h]];
}

// Held variables from..from + 3 at once, a lane each: the plain build's values, its sums over
// the variables taken in their order.
[[gnu::target ("avx")]] void LadderLinearBlock::columns_avx (int from) noexcept
{
    const Model& m = _model;
    if (from == 0)
    {
        // As build_columns starts, but for the matrix: every held variable's column is written
        // whole (here, and its coordinates' rows at the finish), and the inputs' zeros are
        // left to build_input's piece.
        for (auto& t : _row_sq)
            std::fill (std::begin (t), std::end (t), 0.0);
        _bound_states = 0;
    }
    Lanes4 s[kStates];
    Lanes4 stages[kStages];
    for (int v = 0; v < kStates; ++v)
        for (int l = 0; l < 4; ++l)
            s[v][l] = kPlaces.of_var[v] == from + l ? kScales.down[from + l] : 0.0;
    double* const col = _b.m + from * kRows;
    Lanes4 moves {};
    for (int t = 0; t < kLen; ++t)
    {
        const Lanes4 out = model_step (m, s, Lanes4 {}, stages);
        for (int l = 0; l < 4; ++l)
            col[l * kRows + t] = out[l];
        for (int r = 0; r < kStages; ++r)
        {
            const Lanes4 x = stages[r];
            for (int l = 0; l < 4; ++l)
                _row_sq[t][r] += x[l] * x[l];
            moves = x != 0 ? Lanes4 { 1.0, 1.0, 1.0, 1.0 } : moves;
            _mm256_store_pd (_b.p + (t * kStages + r) * kHeld + from, __m256d (x));
        }
    }
    for (int l = 0; l < 4; ++l)
        if (moves[l] != 0)
            _bound_states = from + l + 1;
    for (int h = 0; h < kHeld; ++h)
    {
        const Lanes4 x = kScales.up[h] * s[kPlaces.var_at[h]];
        for (int l = 0; l < 4; ++l)
            col[l * kRows + kLen + h] = x[l];
    }
}

void LadderLinearBlock::build_input () noexcept
{
    const Model& m = _model;
    if (! plain_build ())
    {
        // The lanes' columns leave the matrix as it was (see columns_avx): the zeros of the
        // inputs' columns are the outputs before each input.
        for (int k = 1; k < kLen; ++k)
            std::fill (_b.m + (kHeld + k) * kRows, _b.m + (kHeld + k) * kRows + k, 0.0);
    }
    double state_sq = 0;
    for (const auto& t : _row_sq)
        for (double v : t)
            state_sq = std::max (state_sq, v);

    // The input's: an impulse from the zero state. Its n-th output is the response at lag n of
    // every output to the input n samples before; its state after n + 1 steps is the next state's
    // column of the input n + 1 samples before the block's end.
    double s[kStates];
    double stages[kStages];
    std::fill (s, s + kStates, 0.0);
    double input_sq[kStages] = {};
    for (int n = 0; n < kLen; ++n)
    {
        const double y = m.step (s, n == 0 ? 1.0 : 0.0, stages);
        for (int r = 0; r < kStages; ++r)
        {
            input_sq[r] += stages[r] * stages[r];
            _h[n][r] = stages[r];
        }
        for (int k = 0; k + n < kLen; ++k)
            _b.m[(kHeld + k) * kRows + k + n] = y;
        for (int h = 0; h < kHeld; ++h)
            _b.m[(kHeld + kLen - 1 - n) * kRows + kLen + h] = kScales.up[h] * s[kPlaces.var_at[h]];
    }
    double in_sq = 0;
    for (double v : input_sq)
        in_sq = std::max (in_sq, v);

    // A little above the computed norms, for their own rounding.
    _state_gain = std::sqrt (state_sq) * (1.0 + 1e-9);
    _input_gain = std::sqrt (in_sq) * (1.0 + 1e-9);
}

// The held state's basis: the ladder's own variables (the first kTurned) turned by an orthogonal
// change so that their block of the next state is upper Hessenberg, which the products then skip
// below the sub-diagonal (see kColumnRanges); the other groups keep the zeros of the chain's
// order in their plain variables. Householder reflections, each applied to the whole matrix as a
// change of the turned variables (the next-state rows from the left, the state columns from the
// right: the same system in the new variables) and gathered into qn. Unit u: the reflection that
// clears column u below its sub-diagonal, set to the zeros it makes there. The bound needs no
// change: its norms are the same in any orthonormal basis of the ladder's part's variables, and
// the coordinates' rows are made from the directions turned into it (build_finish).
void LadderLinearBlock::build_basis (int u) noexcept
{
    constexpr int b0 = 0;
    constexpr int n = kTurned;
    const int k = u;
    if (u == 0)
    {
        std::fill (_b.qn, _b.qn + kHeld * kHeld, 0.0);
        for (int i = 0; i < kHeld; ++i)
            _b.qn[i * kHeld + i] = 1.0;
        // The norm covers the whole ladder's part, whose variables the basis mixes.
        _bound_states = kLadderStates;
    }
    double* const m = _b.m;
    double* const ck = m + (b0 + k) * kRows + kLen + b0;   // column k's rows of the part
    double v[kHeld] = {};
    double xx = 0;
    for (int i = k + 1; i < n; ++i)
    {
        v[i] = ck[i];
        xx += v[i] * v[i];
    }
    const double alpha = std::sqrt (xx);
    if (alpha == 0)
        return;
    const double lead = v[k + 1] >= 0 ? alpha : -alpha;
    v[k + 1] += lead;
    double vv = 0;
    for (int i = k + 1; i < n; ++i)
        vv += v[i] * v[i];
    const double beta = 2.0 / vv;
    // From the left: the turned variables' next-state rows of every column but those zero there
    // (the turned columns up to k, by the form made so far, and those after the ladder's part).
    // Column k is set below.
    const auto left = [&] (int j) {
        double* const col = m + j * kRows + kLen + b0;
        double d = 0;
        for (int i = k + 1; i < n; ++i)
            d += v[i] * col[i];
        d *= beta;
        for (int i = k + 1; i < n; ++i)
            col[i] -= d * v[i];
    };
    for (int j = k + 1; j < kLadderStates; ++j)
        left (j);
    for (int j = kHeld; j < kCols; ++j)
        left (j);
    // From the right: the turned columns, over the outputs' and next state's rows (but the rest
    // of the ladder's part's, which they do not reach).
    const auto right = [&] (int from, int to) {
        double d[kLen + kHeld] = {};
        for (int i = k + 1; i < n; ++i)
        {
            const double* const col = m + (b0 + i) * kRows;
            for (int row = from; row < to; ++row)
                d[row] += col[row] * v[i];
        }
        for (int i = k + 1; i < n; ++i)
        {
            double* const col = m + (b0 + i) * kRows;
            const double w = beta * v[i];
            for (int row = from; row < to; ++row)
                col[row] -= d[row] * w;
        }
    };
    right (0, kLen + n);
    right (kLen + kLadderStates, kLen + kHeld);
    ck[k + 1] = -lead;
    for (int i = k + 2; i < n; ++i)
        ck[i] = 0.0;
    for (int r = b0; r < b0 + n; ++r)
    {
        double* const qr = _b.qn + r * kHeld + b0;
        double e = 0;
        for (int i = k + 1; i < n; ++i)
            e += qr[i] * v[i];
        e *= beta;
        for (int i = k + 1; i < n; ++i)
            qr[i] -= e * v[i];
    }
}

void LadderLinearBlock::adopt_basis () noexcept
{
    if (_live && ! _plain)
    {
        for (int c = 0; c < 2; ++c)
        {
            double plain[kHeld];
            from_basis (_b.q, _b.z (c), plain);
            std::copy (plain, plain + kHeld, _b.z (c));
        }
        _plain = true;
    }
    std::copy (_b.qn, _b.qn + kHeld * kHeld, _b.q);
    for (int r = 0; r < kHeld; ++r)
        for (int c = 0; c < kHeld; ++c)
            _b.qt[c * kHeld + r] = _b.q[r * kHeld + c];
}

// The inputs the same way as the state (see build_gram), along the slowest cosines of the block:
// a stage input's row of input gains is its impulse response up to its step, and smooth input
// lies mostly along those few.
void LadderLinearBlock::build_input_dirs (int from, int to) noexcept
{
    if (from == 0)
    {
        for (int k = 0; k < kInDirs; ++k)
            for (int t = 0; t < kLen; ++t)
                _in_dir[k][t] = (k == 0 ? std::sqrt (1.0 / kLen) : std::sqrt (2.0 / kLen))
                                * std::cos (3.141592653589793 * (t + 0.5) * k / kLen);
        _in_rest_sq = 0;
        for (double& g : _in_dir_gain)
            g = 0;
    }
    if (! plain_build ())
        input_dirs_avx (from, to);
    else
    {
        for (int t = from; t < to; ++t)
            for (int r = 0; r < kStages; ++r)
            {
                double row[kLen] = {};
                for (int k = 0; k <= t; ++k)
                    row[k] = _h[t - k][r];
                double rest[kLen];
                std::copy (row, row + kLen, rest);
                for (int k = 0; k < kInDirs; ++k)
                {
                    double g = 0;
                    for (int j = 0; j < kLen; ++j)
                        g += row[j] * _in_dir[k][j];
                    _in_dir_gain[k] = std::max (_in_dir_gain[k], std::abs (g));
                    for (int j = 0; j < kLen; ++j)
                        rest[j] -= g * _in_dir[k][j];
                }
                double r2 = 0;
                for (double v : rest)
                    r2 += v * v;
                _in_rest_sq = std::max (_in_rest_sq, r2);
            }
    }
    if (to == kLen)
    {
        for (double& g : _in_dir_gain)
            g *= 1.0 + 1e-9;
        _in_rest_gain = std::sqrt (_in_rest_sq) * (1.0 + 1e-9);
    }
}

// The same sums for steps from..to, a lane a stage input (four at a time), each in the plain
// build's order: the gains first (they read only the row), then each step's rest, the gains
// taken off it in turn, squared into the sum. The products with the row's zeros past its step,
// which add nothing to a gain started at +0, are left out of the gains; the maxima are taken in
// the plain build's order.
[[gnu::target ("avx")]] void LadderLinearBlock::input_dirs_avx (int from, int to) noexcept
{
    static_assert (kStages % 4 == 0 && kInDirs == 4);
    for (int t = from; t < to; ++t)
        for (int r = 0; r < kStages; r += 4)
        {
            __m256d g[kInDirs];
            for (auto& v : g)
                v = _mm256_setzero_pd ();
            for (int j = 0; j <= t; ++j)
            {
                const __m256d x = _mm256_load_pd (&_h[t - j][r]);
                for (int k = 0; k < kInDirs; ++k)
                    g[k] = _mm256_add_pd (g[k], _mm256_mul_pd (x, _mm256_broadcast_sd (&_in_dir[k][j])));
            }
            for (int k = 0; k < kInDirs; ++k)
            {
                alignas (32) double gl[4];
                _mm256_store_pd (gl, g[k]);
                for (double v : gl)
                    _in_dir_gain[k] = std::max (_in_dir_gain[k], std::abs (v));
            }
            __m256d r2 = _mm256_setzero_pd ();
            for (int j = 0; j < kLen; ++j)
            {
                __m256d rest = j <= t ? _mm256_load_pd (&_h[t - j][r]) : _mm256_setzero_pd ();
                for (int k = 0; k < kInDirs; ++k)
                    rest = _mm256_sub_pd (rest, _mm256_mul_pd (g[k], _mm256_broadcast_sd (&_in_dir[k][j])));
                r2 = _mm256_add_pd (r2, _mm256_mul_pd (rest, rest));
            }
            alignas (32) double rl[4];
            _mm256_store_pd (rl, r2);
            for (double v : rl)
                _in_rest_sq = std::max (_in_rest_sq, v);
        }
}

// The state's variables move together (the rate changers' memories all follow the same recent
// input), and the stage inputs' rows weigh them with large gains of both signs that cancel on
// such states: a bound from the state's norm alone would be several times the stage inputs. So
// the state is split along the few directions it mostly lies in (the principal ones of its
// spread under a white input) and the rest: each direction's coordinate counts with its own
// largest gain over the rows, the rest with the largest norm of the rows' remainders. This part:
// white-input steps from..from + steps, summed into the Gram matrix.
void LadderLinearBlock::build_gram (int from, int steps) noexcept
{
    const int nb = _bound_states;
    if (from == 0)
    {
        std::fill (_b.gram, _b.gram + kHeld * kHeld, 0.0);
        std::fill (_gram_s, _gram_s + kStates, 0.0);
        _gram_rnd = 12345u;
    }
    double* const s = _gram_s;
    for (int n = from; n < from + steps; ++n)
    {
        _gram_rnd = _gram_rnd * 1664525u + 1013904223u;
        const double x = double (int32_t (_gram_rnd)) * (1.0 / 2147483648.0);
        _model.step (s, x, nullptr);
        alignas (32) double h[kHeld];
        for (int i = 0; i < nb; ++i)
            h[i] = kScales.up[i] * s[kPlaces.var_at[i]];
        if (plain_build ())
        {
            for (int i = 0; i < nb; ++i)
                for (int j = i; j < nb; ++j)
                    _b.gram[i * kHeld + j] += h[i] * h[j];
        }
        else
            gram_add_avx (h, nb);
    }
}

// A step's products added to the upper triangle, four rows and four of their entries at a time
// (each entry's sum over the steps in the same order as the plain build's). The rows' entries
// start at the first row's diagonal, so a few left of the others' diagonals are summed too:
// their products are those of their mirror images, so they are the values the mirroring
// (build_subspace_start) gives them.
[[gnu::target ("avx")]] void LadderLinearBlock::gram_add_avx (const double* h, int nb) noexcept
{
    if (nb % 4 != 0)
    {
        for (int i = 0; i < nb; ++i)
            for (int j = i; j < nb; ++j)
                _b.gram[i * kHeld + j] += h[i] * h[j];
        return;
    }
    for (int i = 0; i < nb; i += 4)
    {
        double* const row = _b.gram + i * kHeld;
        const __m256d h0 = _mm256_set1_pd (h[i]);
        const __m256d h1 = _mm256_set1_pd (h[i + 1]);
        const __m256d h2 = _mm256_set1_pd (h[i + 2]);
        const __m256d h3 = _mm256_set1_pd (h[i + 3]);
        for (int j = i; j < nb; j += 4)
        {
            const __m256d x = _mm256_load_pd (h + j);
            double* const at = row + j;
            _mm256_store_pd (at, _mm256_add_pd (_mm256_load_pd (at), _mm256_mul_pd (h0, x)));
            _mm256_store_pd (at + kHeld, _mm256_add_pd (_mm256_load_pd (at + kHeld), _mm256_mul_pd (h1, x)));
            _mm256_store_pd (at + 2 * kHeld, _mm256_add_pd (_mm256_load_pd (at + 2 * kHeld), _mm256_mul_pd (h2, x)));
            _mm256_store_pd (at + 3 * kHeld, _mm256_add_pd (_mm256_load_pd (at + 3 * kHeld), _mm256_mul_pd (h3, x)));
        }
    }
}

// The Gram matrix's upper triangle mirrored, then its leading directions by subspace iteration:
// multiplied by the matrix and made orthonormal again, a few times over. Only the directions'
// span matters to the bound's tightness (any orthonormal set keeps it true).
void LadderLinearBlock::build_subspace_start () noexcept
{
    const int nb = _bound_states;
    for (int i = 0; i < nb; ++i)
        for (int j = 0; j < i; ++j)
            _b.gram[i * kHeld + j] = _b.gram[j * kHeld + i];
    _dirs = std::min (int (kDirs), nb);
    double* const v = _b.eig;   // _dirs rows of kHeld
    for (int d = 0; d < _dirs; ++d)
        for (int i = 0; i < nb; ++i)
            v[d * kHeld + i] = (i % _dirs == d) ? 1.0 : 0.01 * double ((i * 7 + d * 3) % 5);
}

void LadderLinearBlock::build_subspace_step () noexcept
{
    const int nb = _bound_states;
    double* const v = _b.eig;
    for (int d = 0; d < _dirs; ++d)
    {
        double w[kHeld] = {};
        if (plain_build ())
            for (int i = 0; i < nb; ++i)
            {
                double acc = 0;
                for (int j = 0; j < nb; ++j)
                    acc += _b.gram[i * kHeld + j] * v[d * kHeld + j];
                w[i] = acc;
            }
        else
            gram_times_avx (v + d * kHeld, w, nb);
        // Against the directions already made, then to unit length.
        for (int e = 0; e < d; ++e)
        {
            double dot = 0;
            for (int i = 0; i < nb; ++i)
                dot += w[i] * _b.dir[e * kHeld + i];
            for (int i = 0; i < nb; ++i)
                w[i] -= dot * _b.dir[e * kHeld + i];
        }
        double nn = 0;
        for (int i = 0; i < nb; ++i)
            nn += w[i] * w[i];
        const double inv = nn > 0 ? 1.0 / std::sqrt (nn) : 0.0;
        for (int i = 0; i < nb; ++i)
            _b.dir[d * kHeld + i] = w[i] * inv;
    }
    std::copy (_b.dir, _b.dir + _dirs * kHeld, v);
}

// The Gram matrix times x, a few of w's entries at a time (each summed over x in the plain
// build's order): the matrix is symmetric by then, so its columns are its rows.
[[gnu::target ("avx")]] void LadderLinearBlock::gram_times_avx (const double* x, double* w, int nb) const noexcept
{
    int i = 0;
    for (; i + 4 <= nb; i += 4)
    {
        __m256d acc = _mm256_setzero_pd ();
        for (int j = 0; j < nb; ++j)
            acc = _mm256_add_pd (acc, _mm256_mul_pd (_mm256_load_pd (_b.gram + j * kHeld + i), _mm256_broadcast_sd (x + j)));
        _mm256_storeu_pd (w + i, acc);
    }
    for (; i < nb; ++i)
    {
        double acc = 0;
        for (int j = 0; j < nb; ++j)
            acc += _b.gram[i * kHeld + j] * x[j];
        w[i] = acc;
    }
}

// Orthonormal once more, so that the rest's norm below is exact up to rounding.
void LadderLinearBlock::build_orthonormal () noexcept
{
    const int nb = _bound_states;
    for (int d = 0; d < _dirs; ++d)
    {
        double* const dir = _b.dir + d * kHeld;
        for (int e = 0; e < d; ++e)
        {
            double dot = 0;
            for (int i = 0; i < nb; ++i)
                dot += dir[i] * _b.dir[e * kHeld + i];
            for (int i = 0; i < nb; ++i)
                dir[i] -= dot * _b.dir[e * kHeld + i];
        }
        double nn = 0;
        for (int i = 0; i < nb; ++i)
            nn += dir[i] * dir[i];
        const double inv = nn > 0 ? 1.0 / std::sqrt (nn) : 0.0;
        for (int i = 0; i < nb; ++i)
            dir[i] *= inv;
    }
    _rest_sq = 0;
    for (double& g : _dir_gain)
        g = 0;
}

// Each direction's largest gain, and the largest norm of a row's part outside them: rows
// from..from + rows.
void LadderLinearBlock::build_dir_gains (int from, int rows) noexcept
{
    if (! plain_build ())
    {
        dir_gains_avx (from, rows);
        return;
    }
    const int nb = _bound_states;
    for (int row = from; row < from + rows; ++row)
    {
        double rest[kHeld];
        std::copy (_b.p + row * kHeld, _b.p + row * kHeld + nb, rest);
        for (int d = 0; d < _dirs; ++d)
        {
            const double* const dir = _b.dir + d * kHeld;
            double g = 0;
            for (int i = 0; i < nb; ++i)
                g += _b.p[row * kHeld + i] * dir[i];
            _dir_gain[d] = std::max (_dir_gain[d], std::abs (g));
            for (int i = 0; i < nb; ++i)
                rest[i] -= g * dir[i];
        }
        double r2 = 0;
        for (int i = 0; i < nb; ++i)
            r2 += rest[i] * rest[i];
        _rest_sq = std::max (_rest_sq, r2);
    }
}

// The same sums, each in its own order: a row's gains side by side (a lane a direction, summed
// over the variables in turn), then its rest a few variables at a time (each taking the
// directions in turn), the maxima taken in the plain build's order.
[[gnu::target ("avx")]] void LadderLinearBlock::dir_gains_avx (int from, int rows) noexcept
{
    const int nb = _bound_states;
    const int dirs = _dirs;
    constexpr int kRest = (kHeld + 3) / 4;
    // The directions a variable at a time (the unused lanes zero), made at the first rows.
    auto& dt = _dir_t;
    if (from == 0)
    {
        for (auto& t : dt)
            std::fill (std::begin (t), std::end (t), 0.0);
        for (int d = 0; d < dirs; ++d)
            for (int i = 0; i < nb; ++i)
                dt[i][d] = _b.dir[d * kHeld + i];
    }
    for (int row = from; row < from + rows; ++row)
    {
        const double* const pr = _b.p + row * kHeld;
        __m256d g0 = _mm256_setzero_pd ();
        __m256d g1 = _mm256_setzero_pd ();
        for (int i = 0; i < nb; ++i)
        {
            const __m256d x = _mm256_broadcast_sd (pr + i);
            g0 = _mm256_add_pd (g0, _mm256_mul_pd (x, _mm256_load_pd (dt[i])));
            g1 = _mm256_add_pd (g1, _mm256_mul_pd (x, _mm256_load_pd (dt[i] + 4)));
        }
        alignas (32) double g[kDirs];
        _mm256_store_pd (g, g0);
        _mm256_store_pd (g + 4, g1);
        for (int d = 0; d < dirs; ++d)
            _dir_gain[d] = std::max (_dir_gain[d], std::abs (g[d]));
        alignas (32) double rest[kRest * 4];
        const int quads = (nb + 3) / 4;
        for (int q = 0; q < quads; ++q)
        {
            // Past nb the lanes read the row's next values (within its kHeld) and go unused.
            __m256d r = _mm256_load_pd (pr + 4 * q);
            for (int d = 0; d < dirs; ++d)
                r = _mm256_sub_pd (r, _mm256_mul_pd (_mm256_set1_pd (g[d]), _mm256_load_pd (_b.dir + d * kHeld + 4 * q)));
            _mm256_store_pd (rest + 4 * q, r);
        }
        double r2 = 0;
        for (int i = 0; i < nb; ++i)
            r2 += rest[i] * rest[i];
        _rest_sq = std::max (_rest_sq, r2);
    }
}

void LadderLinearBlock::build_finish_dirs () noexcept
{
    const int nb = _bound_states;
    for (int d = 0; d < _dirs; ++d)
        _dir_gain[d] *= 1.0 + 1e-9;
    // Eight coordinates a variable, as the bound reads them (unused directions zero): in the
    // plain held variables, and turned into the held basis.
    std::fill (_b.dirt, _b.dirt + kHeld * kDirs, 0.0);
    std::fill (_b.dirp, _b.dirp + kHeld * kDirs, 0.0);
    for (int d = 0; d < _dirs; ++d)
        for (int i = 0; i < nb; ++i)
        {
            _b.dirp[i * kDirs + d] = _b.dir[d * kHeld + i];
            double acc = 0;
            for (int r = 0; r < nb; ++r)
                acc += _b.qn[r * kHeld + i] * _b.dir[d * kHeld + r];
            _b.dirt[i * kDirs + d] = acc;
        }
    _rest_gain = std::sqrt (_rest_sq) * (1.0 + 1e-9);
}

// The next state's coordinates as rows of their own: each column's next-state part along the
// directions (zero where that part is, past the ladder's columns); columns from..to.
void LadderLinearBlock::build_finish_coords (int from, int to) noexcept
{
    const int nb = _bound_states;
    if (! plain_build ())
    {
        coords_avx (from, to);
        return;
    }
    for (int j = from; j < to; ++j)
    {
        double* const col = _b.m + j * kRows;
        double c[kDirs] = {};
        for (int i = 0; i < nb; ++i)
            for (int d = 0; d < kDirs; ++d)
                c[d] += _b.dirt[i * kDirs + d] * col[kLen + i];
        std::copy (c, c + kDirs, col + kCoordRow);
    }
}

// The same sums, a lane a direction (each summed over the variables in the plain build's order).
[[gnu::target ("avx")]] void LadderLinearBlock::coords_avx (int from, int to) noexcept
{
    static_assert (kDirs == 8 && kCoordRow % 4 == 0 && kRows % 4 == 0);
    const int nb = _bound_states;
    for (int j = from; j < to; ++j)
    {
        double* const col = _b.m + j * kRows;
        __m256d c0 = _mm256_setzero_pd ();
        __m256d c1 = _mm256_setzero_pd ();
        for (int i = 0; i < nb; ++i)
        {
            const __m256d x = _mm256_broadcast_sd (col + kLen + i);
            c0 = _mm256_add_pd (c0, _mm256_mul_pd (_mm256_load_pd (_b.dirt + i * kDirs), x));
            c1 = _mm256_add_pd (c1, _mm256_mul_pd (_mm256_load_pd (_b.dirt + i * kDirs + 4), x));
        }
        _mm256_store_pd (col + kCoordRow, c0);
        _mm256_store_pd (col + kCoordRow + 4, c1);
    }
}

bool LadderLinearBlock::made_alike (const LadderLinearBlock& o) const noexcept
{
    const auto same = [] (const auto* a, const auto* b, size_t n) { return std::memcmp (a, b, n * sizeof (*a)) == 0; };
    return _made && o._made && _bound_states == o._bound_states && _dirs == o._dirs
           && same (_b.m, o._b.m, size_t (kRows * kCols)) && same (_b.dir, o._b.dir, size_t (kDirs * kHeld))
           && same (_b.dirt, o._b.dirt, size_t (kHeld * kDirs)) && same (_b.dirp, o._b.dirp, size_t (kHeld * kDirs))
           && same (&_state_gain, &o._state_gain, 1)
           && same (&_input_gain, &o._input_gain, 1) && same (&_in_dir[0][0], &o._in_dir[0][0], size_t (kInDirs * kLen))
           && same (_in_dir_gain, o._in_dir_gain, size_t (kInDirs)) && same (&_in_rest_gain, &o._in_rest_gain, 1)
           && same (_dir_gain, o._dir_gain, size_t (kDirs)) && same (&_rest_gain, &o._rest_gain, 1)
           && same (_b.q, o._b.q, size_t (kHeld * kHeld));
}

void LadderLinearBlock::read_state (const State& ps, double* sl, double* sr) noexcept
{
    ps.up21.store (_up21[0], _up21[1]);
    ps.up42.store (_up42[0], _up42[1]);
    ps.dn42.store (_dn42[0], _dn42[1]);
    ps.dn21.store (_dn21[0], _dn21[1]);
    alignas (16) float ist01[4], ist23[4], zst01[4], zst23[4], fdbk[4], est0[4], est12[4], x1[4], y1[4];
    _mm_store_ps (ist01, ps.st.ist01);
    _mm_store_ps (ist23, ps.st.ist23);
    _mm_store_ps (zst01, ps.st.zst01);
    _mm_store_ps (zst23, ps.st.zst23);
    _mm_store_ps (fdbk, ps.st.fdbk);
    _mm_store_ps (est0, ps.st.est0);
    _mm_store_ps (est12, ps.st.est12);
    _mm_store_ps (x1, ps.dc.x1);
    _mm_store_ps (y1, ps.dc.y1);
    double* const sc[2] = { sl, sr };
    for (int c = 0; c < 2; ++c)
    {
        double* const s = sc[c];
        mem_from (_up21[c], s + kUp21Even, s + kUp21Odd);
        mem_from (_up42[c], s + kUp42Even, s + kUp42Odd);
        mem_from (_dn42[c], s + kDn42Even, s + kDn42Odd);
        mem_from (_dn21[c], s + kDn21Even, s + kDn21Odd);
        // Two stages to a vector: stage j in lanes 0 and 1, stage j + 1 in lanes 2 and 3.
        s[kIst + 0] = ist01[c];
        s[kIst + 1] = ist01[2 + c];
        s[kIst + 2] = ist23[c];
        s[kIst + 3] = ist23[2 + c];
        s[kZst + 0] = zst01[c];
        s[kZst + 1] = zst01[2 + c];
        s[kZst + 2] = zst23[c];
        s[kZst + 3] = zst23[2 + c];
        s[kFdbk] = fdbk[c];
        s[kEst + 0] = est0[c];
        s[kEst + 1] = est12[c];
        s[kEst + 2] = est12[2 + c];
        s[kDcX1] = x1[c];
        s[kDcY1] = y1[c];
    }
}

void LadderLinearBlock::write_state (State& ps, const double* sl, const double* sr) noexcept
{
    const double* const sc[2] = { sl, sr };
    for (int c = 0; c < 2; ++c)
    {
        mem_to (_up21[c], sc[c] + kUp21Even, sc[c] + kUp21Odd);
        mem_to (_up42[c], sc[c] + kUp42Even, sc[c] + kUp42Odd);
        mem_to (_dn42[c], sc[c] + kDn42Even, sc[c] + kDn42Odd);
        mem_to (_dn21[c], sc[c] + kDn21Even, sc[c] + kDn21Odd);
    }
    ps.up21.load (_up21[0], _up21[1]);
    ps.up42.load (_up42[0], _up42[1]);
    ps.dn42.load (_dn42[0], _dn42[1]);
    ps.dn21.load (_dn21[0], _dn21[1]);
    // As the kernel state's own load lays them out: lanes 2 and 3 zero where they hold no stage.
    const auto f = [] (double v) { return float (v); };
    const auto two = [&] (int i, int j) { return _mm_setr_ps (f (sl[i]), f (sr[i]), f (sl[j]), f (sr[j])); };
    const auto one = [&] (int i) { return _mm_setr_ps (f (sl[i]), f (sr[i]), 0.0f, 0.0f); };
    ps.st.ist01 = two (kIst + 0, kIst + 1);
    ps.st.ist23 = two (kIst + 2, kIst + 3);
    ps.st.zst01 = two (kZst + 0, kZst + 1);
    ps.st.zst23 = two (kZst + 2, kZst + 3);
    ps.st.fdbk = one (kFdbk);
    ps.st.est0 = one (kEst + 0);
    ps.st.est12 = two (kEst + 1, kEst + 2);
    ps.dc.x1 = one (kDcX1);
    ps.dc.y1 = one (kDcY1);
}

// The bound of a channel with four values to a vector. Its sums round differently from a plain
// loop's, far inside the margin below the knee.
namespace
{
[[gnu::target ("avx"), gnu::always_inline]] inline double hsum (__m256d v) noexcept
{
    const __m128d h = _mm_add_pd (_mm256_castpd256_pd128 (v), _mm256_extractf128_pd (v, 1));
    return _mm_cvtsd_f64 (_mm_add_sd (h, _mm_unpackhi_pd (h, h)));
}

// The square root as std::sqrt rounds it, without the library call it keeps for a negative
// argument (errno), which makes the bound save its vectors around it.
[[gnu::always_inline]] inline double root (double x) noexcept
{
    return _mm_cvtsd_f64 (_mm_sqrt_sd (_mm_setzero_pd (), _mm_set_sd (x)));
}
} // namespace

[[gnu::target ("avx"), gnu::always_inline]] inline double LadderLinearBlock::state_part (int c) const noexcept
{
    static_assert (kDirs == 8);
    const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
    const int nb = _bound_states;
    const double* const s = _b.z (c);
    __m256d sq = _mm256_setzero_pd ();
    int i = 0;
    // A made form bounds the whole ladder's part (see build_basis): that count unrolled.
    static_assert (kLadderStates % 4 == 0);
    if (nb == kLadderStates)
    {
#pragma GCC unroll 6
        for (; i < kLadderStates; i += 4)
        {
            const __m256d v = _mm256_loadu_pd (s + i);
            sq = _mm256_add_pd (sq, _mm256_mul_pd (v, v));
        }
    }
    else
        for (; i + 4 <= nb; i += 4)
        {
            const __m256d v = _mm256_loadu_pd (s + i);
            sq = _mm256_add_pd (sq, _mm256_mul_pd (v, v));
        }
    double ss = hsum (sq);
    for (; i < nb; ++i)
        ss += s[i] * s[i];
    // The state's coordinates along the directions (beside it), and what is left of its squared
    // norm (with a margin far above the rounding of the difference).
    const __m256d c0 = _mm256_load_pd (_b.r (c) + kCoordRow);
    const __m256d c1 = _mm256_load_pd (_b.r (c) + kCoordRow + 4);
    const double along = hsum (_mm256_add_pd (_mm256_mul_pd (_mm256_and_pd (c0, magnitude), _mm256_loadu_pd (_dir_gain)),
                                              _mm256_mul_pd (_mm256_and_pd (c1, magnitude), _mm256_loadu_pd (_dir_gain + 4))));
    const double cc = hsum (_mm256_add_pd (_mm256_mul_pd (c0, c0), _mm256_mul_pd (c1, c1)));
    // Both square roots at once (each as the scalar one rounds it).
    alignas (16) double root[2];
    _mm_store_pd (root, _mm_sqrt_pd (_mm_setr_pd (std::max (0.0, ss - cc) + 1e-12 * ss, ss)));
    return std::min (along + _rest_gain * root[0], _state_gain * root[1]);
}

[[gnu::target ("avx"), gnu::always_inline]] inline double LadderLinearBlock::input_sq (const float* src) noexcept
{
    static_assert (kLen % 4 == 0);
    __m256d xq = _mm256_setzero_pd ();
    for (int t = 0; t < kLen; t += 4)
    {
        const __m256d x = _mm256_cvtps_pd (_mm_loadu_ps (src + t));
        xq = _mm256_add_pd (xq, _mm256_mul_pd (x, x));
    }
    return hsum (xq);
}

[[gnu::target ("avx"), gnu::always_inline]] inline double LadderLinearBlock::input_dirs_part (const float* src, double xx) const noexcept
{
    __m256d xd[kInDirs];
    for (auto& v : xd)
        v = _mm256_setzero_pd ();
    for (int t = 0; t < kLen; t += 4)
    {
        const __m256d x = _mm256_cvtps_pd (_mm_loadu_ps (src + t));
        for (int k = 0; k < kInDirs; ++k)
            xd[k] = _mm256_add_pd (xd[k], _mm256_mul_pd (x, _mm256_load_pd (&_in_dir[k][t])));
    }
    double in_along = 0;
    double dd = 0;
    for (int k = 0; k < kInDirs; ++k)
    {
        const double d = hsum (xd[k]);
        in_along += _in_dir_gain[k] * std::abs (d);
        dd += d * d;
    }
    return in_along + _in_rest_gain * root (std::max (0.0, xx - dd) + 1e-12 * xx);
}

[[gnu::target ("avx"), gnu::always_inline]] inline double LadderLinearBlock::channel_bound (int c, const float* src) const noexcept
{
    const double state = state_part (c);
    const double xx = input_sq (src);
    return state + std::min (input_dirs_part (src, xx), _input_gain * root (xx));
}

[[gnu::target ("avx"), gnu::always_inline]] inline bool LadderLinearBlock::channel_within (int c, const float* src) const noexcept
{
    const double state = state_part (c);
    const double xx = input_sq (src);
    const double plain = _input_gain * root (xx);
    // The bound adds to the state's part the smaller of the plain input part and the one along
    // the inputs' directions; a sum rounds no smaller for a larger term, so a block the plain
    // part proves the bound proves too (the directions' part is a number wherever the plain one
    // is: its gains are, and the inputs' squares did not overflow). A NaN anywhere fails both
    // comparisons.
    if (state + plain <= kLinearLimit)
        return true;
    return state + std::min (input_dirs_part (src, xx), plain) <= kLinearLimit;
}

[[gnu::target ("avx")]] bool LadderLinearBlock::block_is_linear (const float* src_l, const float* src_r) const noexcept
{
    // Written so that a NaN anywhere (state or input) fails it.
    if (! _live || ! channel_within (0, src_l))
        return false;
    return channel_within (1, src_r);
}

[[gnu::target ("avx")]] double LadderLinearBlock::block_bound (const float* src_l, const float* src_r) const noexcept
{
    if (! _live)
        return std::numeric_limits<double>::quiet_NaN ();
    const double l = channel_bound (0, src_l);
    const double r = channel_bound (1, src_r);
    return std::isnan (l) ? l : std::isnan (r) ? r : std::max (l, r);
}

void LadderLinearBlock::product (ProductBuild build, const double* m, const double* zl, const double* zr, double* rl, double* rr) noexcept
{
    switch (build)
    {
    case ProductBuild::avx512: product_avx512 (m, zl, zr, rl, rr); break;
    case ProductBuild::fma: product_fma (m, zl, zr, rl, rr); break;
    case ProductBuild::avx: product_avx (m, zl, zr, rl, rr); break;
    }
}

// The form runs only where AVX does (the processor keeps the kernel without it): the block's
// inputs and outputs cross between float and double four at a time.
[[gnu::target ("avx")]] void LadderLinearBlock::run_block (float* dst_l, float* dst_r, const float* src_l, const float* src_r) noexcept
{
    if (_plain)
        turn_held ();
    _moved = true;
    double* const zl = _b.z (0);
    double* const zr = _b.z (1);
    static_assert (kLen % 4 == 0);
    for (int t = 0; t < kLen; t += 4)
    {
        _mm256_storeu_pd (zl + kHeld + t, _mm256_cvtps_pd (_mm_loadu_ps (src_l + t)));
        _mm256_storeu_pd (zr + kHeld + t, _mm256_cvtps_pd (_mm_loadu_ps (src_r + t)));
    }
    double* const rl = _b.r_next (0);
    double* const rr = _b.r_next (1);
    // The best build this processor runs, chosen once.
    static const ProductBuild build = rsplold::kernel_path () != rsplold::KernelPath::fma ? ProductBuild::avx
                                      : rsplold::avx512_path_runs ()                      ? ProductBuild::avx512
                                                                                          : ProductBuild::fma;
    product (build, _b.m, zl, zr, rl, rr);
    for (int t = 0; t < kLen; t += 4)
    {
        _mm_storeu_ps (dst_l + t, _mm256_cvtpd_ps (_mm256_load_pd (rl + t)));
        _mm_storeu_ps (dst_r + t, _mm256_cvtpd_ps (_mm256_load_pd (rr + t)));
    }
    _b.swap ();
}

void LadderLinearBlock::run (State& ps, Kernel kernel, float* dst_l, float* dst_r, const float* src_l, const float* src_r, int n) noexcept
{
    int pos = 0;
    if (n >= kLen)
        take (ps);
    if (_live)
        for (; pos + kLen <= n; pos += kLen)
        {
            if (! block_is_linear (src_l + pos, src_r + pos))
                break;
            run_block (dst_l + pos, dst_r + pos, src_l + pos, src_r + pos);
            ++_linear_blocks;
        }
    if (pos < n)
    {
        flush (ps);
        kernel (ps, dst_l + pos, dst_r + pos, src_l + pos, src_r + pos, n - pos);
        ++_kernel_runs;
    }
}

void LadderLinearBlock::to_held (const double* vars, double* z) const noexcept
{
    double plain[kHeld];
    vars_to_plain (vars, plain, std::make_index_sequence<kHeld> ());
    to_basis (_b.q, plain, z);
}

// In place: the turned variables z' = q^T z, a row of q at a time (its own contiguous run).
[[gnu::target ("avx")]] void LadderLinearBlock::turn_held () noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        double* const z = _b.z (c);
        alignas (32) double acc[kTurned] = {};
        for (int r = 0; r < kTurned; ++r)
        {
            const double* const qr = _b.q + r * kHeld;
            const double x = z[r];
            for (int i = 0; i < kTurned; ++i)
                acc[i] += qr[i] * x;
        }
        std::copy (acc, acc + kTurned, z);
    }
    _plain = false;
}

void LadderLinearBlock::from_held (const double* z, double* vars) const noexcept
{
    double plain[kHeld];
    from_basis (_b.q, z, plain);
    plain_to_vars (plain, vars, std::make_index_sequence<kStates> ());
}

void LadderLinearBlock::take (const State& ps) noexcept
{
    if (_live)
        return;
    double s[2][kStates];
    read_state (ps, s[0], s[1]);
    for (int c = 0; c < 2; ++c)
        for (const auto& copy : kCopies)
            if (std::memcmp (&s[c][copy.var], &s[c][copy.of], sizeof (double)) != 0)
                return;
    for (int c = 0; c < 2; ++c)
        vars_to_plain (s[c], _b.z (c), std::make_index_sequence<kHeld> ());
    _plain = true;
    _moved = false;
    project_state ();
    _live = true;
}

// As the product's coordinate rows give them for the state it makes.
[[gnu::target ("avx")]] void LadderLinearBlock::project_state () noexcept
{
    const int nb = _bound_states;
    const double* const dirs = _plain ? _b.dirp : _b.dirt;
    for (int c = 0; c < 2; ++c)
    {
        const double* const s = _b.z (c);
        __m256d c0 = _mm256_setzero_pd ();
        __m256d c1 = _mm256_setzero_pd ();
        for (int i = 0; i < nb; ++i)
        {
            const __m256d v = _mm256_broadcast_sd (s + i);
            c0 = _mm256_add_pd (c0, _mm256_mul_pd (v, _mm256_load_pd (dirs + i * kDirs)));
            c1 = _mm256_add_pd (c1, _mm256_mul_pd (v, _mm256_load_pd (dirs + i * kDirs + 4)));
        }
        _mm256_store_pd (_b.r (c) + kCoordRow, c0);
        _mm256_store_pd (_b.r (c) + kCoordRow + 4, c1);
    }
}

void LadderLinearBlock::flush (State& ps) noexcept
{
    if (! _live)
        return;
    _live = false;
    if (! _moved)
        return;
    double s[2][kStates];
    for (int c = 0; c < 2; ++c)
    {
        double plain[kHeld];
        const double* from = _b.z (c);
        if (! _plain)
        {
            from_basis_t (_b.qt, from, plain);
            from = plain;
        }
        plain_to_vars (from, s[c], std::make_index_sequence<kStates> ());
    }
    write_state (ps, s[0], s[1]);
}

} // namespace ziv::pi::moog1
