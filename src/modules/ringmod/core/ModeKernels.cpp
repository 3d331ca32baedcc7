// The filter modes' sample loops, plain and side by side.
#include "modules/ringmod/core/ModeKernels.h"
#include "modules/ringmod/core/CoreFrame.h"
#include "modules/ringmod/core/ModeMath.h"
#include "modules/ringmod/core/PhaseStretches.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

namespace sorbel::ringmod::core
{
namespace
{
using Vec = juce::dsp::SIMDRegister<float>;
using Mask = Vec::vMaskType;
static_assert (Vec::size() == 4, "the kernels hold four sections or samples per register");

inline Vec select (Mask m, Vec a, Vec b) noexcept
{
    return Vec::fromNative (juce::dsp::SIMDNativeOps<float>::bit_or ((a & m).value, (b & ~m).value));
}

inline Vec load_unaligned (const float* p) noexcept { return Vec::fromNative (_mm_loadu_ps (p)); }

// mask ? b : a lane by lane, in one instruction. Not through the blend intrinsics: the compiler
// rewrites those as a sign test of the mask, which 256-bit integer lanes cannot take without
// AVX2, and on AVX alone breaks that into a test and a branch per lane (the same values, many
// times the instructions).
[[gnu::target ("avx"), gnu::always_inline]] inline __m256d blend_lanes (__m256d a, __m256d b, __m256d mask) noexcept
{
    __m256d r;
    asm ("vblendvpd %3, %2, %1, %0" : "=x"(r) : "x"(a), "x"(b), "x"(mask));
    return r;
}

[[gnu::target ("avx"), gnu::always_inline]] inline __m256 blend_lanes (__m256 a, __m256 b, __m256 mask) noexcept
{
    __m256 r;
    asm ("vblendvps %3, %2, %1, %0" : "=x"(r) : "x"(a), "x"(b), "x"(mask));
    return r;
}

inline Vec from_lanes (float a, float b, float c, float d) noexcept { return Vec::fromNative (_mm_setr_ps (a, b, c, d)); }

// {carry[3], v[0], v[1], v[2]}: every lane takes its left neighbour's value, lane 0 the carry's
// last lane.
inline Vec shift_in (Vec v, Vec carry) noexcept
{
    const __m128 t = _mm_shuffle_ps (carry.value, v.value, _MM_SHUFFLE (0, 0, 3, 3)); // c3 c3 v0 v0
    return Vec::fromNative (_mm_shuffle_ps (t, v.value, _MM_SHUFFLE (2, 1, 2, 0)));  // c3 v0 v1 v2
}

inline Vec divide (Vec a, Vec b) noexcept { return Vec::fromNative (_mm_div_ps (a.value, b.value)); }

inline float last_lane (Vec v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v.value, v.value, _MM_SHUFFLE (3, 3, 3, 3))); }

inline float guard (float x) noexcept { return x + 1e-18f - 1e-18f; }

inline Vec guard (Vec x) noexcept
{
    const Vec g (1e-18f);
    return (x + g) - g;
}

// std::clamp's result lane by lane: v < lo ? lo : (hi < v ? hi : v).
inline Vec clamp_lanes (Vec v, Vec lo, Vec hi) noexcept
{
    return select (Vec::lessThan (v, lo), lo, select (Vec::lessThan (hi, v), hi, v));
}

// The sounding bands' products summed in band order, as the plain form sums them.
inline float ordered_sum (const float* product, const int* order, int count) noexcept
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += product[order[i]];
    return sum;
}

bool all_finite (const float* x, int n) noexcept
{
    // Four at a time: a value is not finite where its magnitude's bits, as a whole number, are
    // infinity's or above.
    const __m128i magnitude = _mm_set1_epi32 (0x7fffffff), below_infinity = _mm_set1_epi32 (0x7f7fffff);
    __m128i over = _mm_setzero_si128();
    int j = 0;
    for (; j + 8 <= n; j += 8)
    {
        const __m128i a = _mm_and_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (x + j)), magnitude);
        const __m128i b = _mm_and_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (x + j + 4)), magnitude);
        over = _mm_or_si128 (over, _mm_or_si128 (_mm_cmpgt_epi32 (a, below_infinity), _mm_cmpgt_epi32 (b, below_infinity)));
    }
    if (_mm_movemask_epi8 (over) != 0)
        return false;
    for (; j < n; ++j)
        if (! std::isfinite (x[j]))
            return false;
    return true;
}

// Four all-pass sections on their own inputs v, each section's output blended by its depth d.
struct SectionLanes
{
    Vec a1, a2, s1, s2;

    Vec step (Vec v, Vec d, Mask active, bool all_active) noexcept
    {
        const Vec guard (1e-18f);
        const Vec y = a2 * v + s1;
        const Vec n1 = ((a1 * v - a1 * y + s2) + guard) - guard;
        const Vec n2 = ((v - a2 * y) + guard) - guard;
        if (all_active)
        {
            s1 = n1;
            s2 = n2;
        }
        else
        {
            s1 = select (active, n1, s1);
            s2 = select (active, n2, s2);
        }
        return v + (y - v) * d;
    }
};
}

void dispersion_cascade_plain (const float* x, const float* depth, const AllPassSet* sets, int n, float (*state)[2],
                               float* out) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        const AllPassSet& set = sets[j >> 3];
        const float df = depth[j];
        float v = x[j];
        for (int k = 0; k < 8; ++k)
        {
            float* z = state[k];
            const float y = all_pass_tick (v, set.a1[k], set.a2[k], z);
            z[0] = z[0] + 1e-18f - 1e-18f;
            z[1] = z[1] + 1e-18f - 1e-18f;
            v += (y - v) * df;
        }
        if (! std::isfinite (v))
        {
            for (int k = 0; k < 8; ++k)
                state[k][0] = state[k][1] = 0.0f;
            v = x[j];
        }
        out[j] = v;
    }
}

namespace
{
// Eight two-value states {z1, z2} as two 256-bit registers (lane k: state k), and back.
[[gnu::target ("avx")]] inline void load_states_x8 (const float (*state)[2], __m256& z1, __m256& z2) noexcept
{
    alignas (32) float a[8], b[8];
    for (int k = 0; k < 8; ++k)
    {
        a[k] = state[k][0];
        b[k] = state[k][1];
    }
    z1 = _mm256_load_ps (a);
    z2 = _mm256_load_ps (b);
}

[[gnu::target ("avx")]] inline void store_states_x8 (__m256 z1, __m256 z2, float (*state)[2]) noexcept
{
    alignas (32) float a[8], b[8];
    _mm256_store_ps (a, z1);
    _mm256_store_ps (b, z2);
    for (int k = 0; k < 8; ++k)
    {
        state[k][0] = a[k];
        state[k][1] = b[k];
    }
}
}

namespace
{
// Step t of dispersion_cascade_x8; Full: 7 <= t < n, where every lane works and sample t is
// there to take in. The steps before and after run the same operations with their idle lanes held.
template <bool Full>
[[gnu::target ("avx"), gnu::always_inline]] inline void cascade_step_x8 (int t, const float* x, const float* rev, int top, int n,
                                                                        __m256 a1, __m256 a2, __m256 index, __m256& s1, __m256& s2,
                                                                        __m256& v_out, float* out) noexcept
{
    const __m256 guard8 = _mm256_set1_ps (1e-18f);
    // {input, out0, ..., out6}: every lane takes its left neighbour's output, lane 0 the input.
    const __m256 turned = _mm256_permute_ps (v_out, _MM_SHUFFLE (2, 1, 0, 3)); // o3 o0 o1 o2 | o7 o4 o5 o6
    const __m256 carried = _mm256_permute2f128_ps (turned, turned, 0x08);     // 0 0 0 0 | o3 o0 o1 o2
    __m256 v = _mm256_blend_ps (turned, carried, 0x11);                       // . o0 o1 o2 | o3 o4 o5 o6
    v = _mm256_blend_ps (v, Full ? _mm256_broadcast_ss (x + t) : _mm256_set1_ps (t < n ? x[t] : 0.0f), 0x01);
    const __m256 d = _mm256_loadu_ps (rev + top - t);
    const __m256 y = _mm256_add_ps (_mm256_mul_ps (a2, v), s1);
    const __m256 n1 = _mm256_sub_ps (
        _mm256_add_ps (_mm256_add_ps (_mm256_sub_ps (_mm256_mul_ps (a1, v), _mm256_mul_ps (a1, y)), s2), guard8), guard8);
    const __m256 n2 = _mm256_sub_ps (_mm256_add_ps (_mm256_sub_ps (v, _mm256_mul_ps (a2, y)), guard8), guard8);
    if constexpr (Full)
    {
        s1 = n1;
        s2 = n2;
    }
    else
    {
        // Lane k works on sample t - k: idle before the sample reaches it and after the last.
        const __m256 active = _mm256_and_ps (_mm256_cmp_ps (index, _mm256_set1_ps ((float) t), _CMP_LE_OQ),
                                             _mm256_cmp_ps (index, _mm256_set1_ps ((float) (t - n)), _CMP_GT_OQ));
        s1 = blend_lanes (s1, n1, active);
        s2 = blend_lanes (s2, n2, active);
    }
    v_out = _mm256_add_ps (v, _mm256_mul_ps (_mm256_sub_ps (y, v), d));
    if (Full || t >= 7)
        out[t - 7] = _mm_cvtss_f32 (_mm_permute_ps (_mm256_extractf128_ps (v_out, 1), _MM_SHUFFLE (3, 3, 3, 3)));
}

// The skewed cascade with all eight sections in one 256-bit register: each lane the 4-wide
// form's operations in the same order (AVX alone has no fused multiply-add to contract them
// into), so the same values. Called with coefficients that hold for the block and `rev` as the
// 4-wide form lays it out. False, with the states left as they were, where an output is not
// finite.
[[gnu::target ("avx")]] bool dispersion_cascade_x8 (const float* x, const float* rev, int top, const AllPassSet& set, int n,
                                                   float (*state)[2], float* out) noexcept
{
    const __m256 a1 = _mm256_loadu_ps (set.a1), a2 = _mm256_loadu_ps (set.a2);
    __m256 s1, s2;
    load_states_x8 (state, s1, s2);
    const __m256 index = _mm256_setr_ps (0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    __m256 v_out = _mm256_setzero_ps();
    int t = 0;
    for (; t < 7; ++t)
        cascade_step_x8<false> (t, x, rev, top, n, a1, a2, index, s1, s2, v_out, out);
    for (; t < n; ++t)
        cascade_step_x8<true> (t, x, rev, top, n, a1, a2, index, s1, s2, v_out, out);
    for (; t < n + 7; ++t)
        cascade_step_x8<false> (t, x, rev, top, n, a1, a2, index, s1, s2, v_out, out);
    if (! all_finite (out, n))
        return false;
    store_states_x8 (s1, s2, state);
    return true;
}
}

void dispersion_cascade (const float* x, const float* depth, const AllPassSet* sets, int n, float (*state)[2],
                         float* out) noexcept
{
    static const rsplold::KernelPath path = rsplold::kernel_path();
    dispersion_cascade_on (path, x, depth, sets, n, state, out);
}

void dispersion_cascade_on (rsplold::KernelPath path, const float* x, const float* depth, const AllPassSet* sets, int n,
                            float (*state)[2], float* out) noexcept
{
    if (n <= 0)
        return;
    n = std::min (n, 64);
    // Coefficients that change between chunks would need a gather per step: rare (a glide in
    // progress), left to the plain form.
    const int chunks = (n + 7) / 8;
    for (int c = 1; c < chunks; ++c)
        if (std::memcmp (&sets[c], &sets[0], sizeof (AllPassSet)) != 0)
        {
            dispersion_cascade_plain (x, depth, sets, n, state, out);
            return;
        }
    dispersion_cascade_held_on (path, x, depth, sets[0], n, state, out);
}

void dispersion_cascade_held (const float* x, const float* depth, const AllPassSet& set, int n, float (*state)[2],
                              float* out) noexcept
{
    static const rsplold::KernelPath path = rsplold::kernel_path();
    dispersion_cascade_held_on (path, x, depth, set, n, state, out);
}

namespace
{
// The plain form with one set for every chunk.
void dispersion_cascade_plain_held (const float* x, const float* depth, const AllPassSet& set, int n, float (*state)[2],
                                    float* out) noexcept
{
    AllPassSet sets[8];
    std::fill (sets, sets + 8, set);
    dispersion_cascade_plain (x, depth, sets, n, state, out);
}
}

void dispersion_cascade_held_on (rsplold::KernelPath path, const float* x, const float* depth, const AllPassSet& set, int n,
                                 float (*state)[2], float* out) noexcept
{
    if (n <= 0)
        return;
    n = std::min (n, 64);
    // Lane k of step t needs depth[t - k]: the depths reversed (zero outside the block), so that
    // the eight lanes read one contiguous run, rev[n + 6 - t + k] = depth[t - k].
    const int top = n + 6;
    alignas (16) float rev[64 + 14] = {};
    for (int j = 0; j < n; ++j)
        rev[top - j] = depth[j];

    if (path != rsplold::KernelPath::sse2)
    {
        // The plain form clears the sections at the first output that is not finite and goes on.
        if (! dispersion_cascade_x8 (x, rev, top, set, n, state, out))
            dispersion_cascade_plain_held (x, depth, set, n, state, out);
        return;
    }
    SectionLanes lo { load_unaligned (set.a1), load_unaligned (set.a2),
                      from_lanes (state[0][0], state[1][0], state[2][0], state[3][0]),
                      from_lanes (state[0][1], state[1][1], state[2][1], state[3][1]) };
    SectionLanes hi { load_unaligned (set.a1 + 4), load_unaligned (set.a2 + 4),
                      from_lanes (state[4][0], state[5][0], state[6][0], state[7][0]),
                      from_lanes (state[4][1], state[5][1], state[6][1], state[7][1]) };
    const Vec index_lo = from_lanes (0.0f, 1.0f, 2.0f, 3.0f), index_hi = from_lanes (4.0f, 5.0f, 6.0f, 7.0f);

    Vec out_lo (0.0f), out_hi (0.0f);
    for (int t = 0; t < n + 7; ++t)
    {
        const Vec in_lo = shift_in (out_lo, Vec (t < n ? x[t] : 0.0f));
        const Vec in_hi = shift_in (out_hi, out_lo);
        const Vec d_lo = load_unaligned (rev + top - t), d_hi = load_unaligned (rev + top - t + 4);
        // Lane k works on sample t - k: idle before the sample reaches it and after the last.
        const bool all_active = t >= 7 && t < n;
        Mask m_lo {}, m_hi {};
        if (! all_active)
        {
            const Vec now ((float) t), past ((float) (t - n));
            m_lo = Vec::lessThanOrEqual (index_lo, now) & Vec::greaterThan (index_lo, past);
            m_hi = Vec::lessThanOrEqual (index_hi, now) & Vec::greaterThan (index_hi, past);
        }
        out_lo = lo.step (in_lo, d_lo, m_lo, all_active);
        out_hi = hi.step (in_hi, d_hi, m_hi, all_active);
        if (t >= 7)
            out[t - 7] = last_lane (out_hi);
    }

    if (! all_finite (out, n))
    {
        // The plain form clears the sections at the first such sample and goes on from there.
        dispersion_cascade_plain_held (x, depth, set, n, state, out);
        return;
    }
    alignas (16) float s[4][4];
    lo.s1.copyToRawArray (s[0]);
    lo.s2.copyToRawArray (s[1]);
    hi.s1.copyToRawArray (s[2]);
    hi.s2.copyToRawArray (s[3]);
    for (int k = 0; k < 4; ++k)
    {
        state[k][0] = s[0][k];
        state[k][1] = s[1][k];
        state[k + 4][0] = s[2][k];
        state[k + 4][1] = s[3][k];
    }
}

namespace
{
// The limiter's peak follower and bound for one input sample.
inline float body_bound (const BodyBank& b, float x, float& peak) noexcept
{
    if (! b.limiter)
        return 0.0f;
    peak = std::max (peak * b.peak_fall, std::abs (x));
    if (! std::isfinite (peak))
        peak = 0.0f;
    return std::max (peak, 1e-5f) * 4.0f;
}

inline float body_output (const BodyBank& b, float sum, float bound) noexcept
{
    float r = sum * 3.5f * b.out_gain * b.mode_gain;
    if (b.limiter)
    {
        const float half = bound * 0.5f;
        const float over = std::abs (r) - half;
        if (over > 0.0f)
            r = std::copysign (half + over / (over / half + 1.0f), r);
    }
    return r;
}
}

void body_bank_plain (const BodyBank& b, const float* x, int from, int n, float (*state)[2], float& peak,
                      float* out) noexcept
{
    for (int j = from; j < n; ++j)
    {
        const float xj = x[j];
        const float bound = body_bound (b, xj, peak);
        float sum = 0.0f;
        for (int k = 0; k < 8; ++k)
        {
            float* z = state[k];
            if (! b.sounding[k])
            {
                z[0] = z[1] = 0.0f;
                continue;
            }
            const float y = b.b0[k] * xj + z[0];
            z[0] = guard (-b.a1[k] * y + z[1]);
            z[1] = guard (-b.b0[k] * xj - b.a2[k] * y);
            if (b.limiter)
            {
                z[0] = std::clamp (z[0], -2.0f * bound, 2.0f * bound);
                z[1] = std::clamp (z[1], -2.0f * bound, 2.0f * bound);
            }
            if (! std::isfinite (y))
            {
                z[0] = z[1] = 0.0f;
                continue;
            }
            sum += b.amp[k] * y;
        }
        out[j] = body_output (b, sum, bound);
    }
}

namespace
{
// Eight rows of eight floats (row i: the eight bands of sample i) turned into eight columns
// (column k: band k of the eight samples).
[[gnu::target ("avx")]] inline void transpose_8x8 (const __m256 r[8], __m256 c[8]) noexcept
{
    __m256 t[8], u[8];
    for (int p = 0; p < 4; ++p)
    {
        t[2 * p] = _mm256_unpacklo_ps (r[2 * p], r[2 * p + 1]);     // bands 0 1 | 4 5 of two samples
        t[2 * p + 1] = _mm256_unpackhi_ps (r[2 * p], r[2 * p + 1]); // bands 2 3 | 6 7
    }
    for (int h = 0; h < 2; ++h)
    {
        const __m256* s = t + 4 * h;
        u[4 * h] = _mm256_shuffle_ps (s[0], s[2], _MM_SHUFFLE (1, 0, 1, 0));     // band 0 | 4 of four samples
        u[4 * h + 1] = _mm256_shuffle_ps (s[0], s[2], _MM_SHUFFLE (3, 2, 3, 2)); // band 1 | 5
        u[4 * h + 2] = _mm256_shuffle_ps (s[1], s[3], _MM_SHUFFLE (1, 0, 1, 0)); // band 2 | 6
        u[4 * h + 3] = _mm256_shuffle_ps (s[1], s[3], _MM_SHUFFLE (3, 2, 3, 2)); // band 3 | 7
    }
    for (int k = 0; k < 4; ++k)
    {
        c[k] = _mm256_permute2f128_ps (u[k], u[4 + k], 0x20);
        c[k + 4] = _mm256_permute2f128_ps (u[k], u[4 + k], 0x31);
    }
}

// Samples i .. i + 7 of a run, one to a lane: each the sum of its eight bands' products (a row of
// product), added in band order from +0.
[[gnu::target ("avx"), gnu::always_inline]] inline __m256 band_sums_x8 (const float (*product)[8], int i) noexcept
{
    __m256 rows[8], bands[8];
    for (int r = 0; r < 8; ++r)
        rows[r] = _mm256_load_ps (product[i + r]);
    transpose_8x8 (rows, bands);
    __m256 sum = _mm256_setzero_ps();
    for (int k = 0; k < 8; ++k)
        sum = _mm256_add_ps (sum, bands[k]);
    return sum;
}

// body_bank's loop with the eight bands in one 256-bit register: each lane the 4-wide form's
// operations in the same order (AVX alone has no fused multiply-add to contract them into). The
// states go first for a run of samples, keeping each sample's products (a resting band's +0,
// which leaves a sum unchanged) and limiter bound; the sums follow eight samples at a time,
// each lane adding one sample's products in band order as the plain form does, so the values
// are the same. Stops at the start of a run in which a sounding band's output is not finite and
// returns its index (n when none); the states and the peak are those before it.
[[gnu::target ("avx")]] int body_bank_x8 (const BodyBank& b, const float* x, int from, int n, float (*state)[2], float& peak,
                                          float* out) noexcept
{
    constexpr int kRun = 64;
    alignas (32) float neg_b0[8], neg_a1[8];
    alignas (32) uint32_t on[8];
    for (int k = 0; k < 8; ++k)
    {
        neg_b0[k] = -b.b0[k];
        neg_a1[k] = -b.a1[k];
        on[k] = b.sounding[k] ? 0xffffffffu : 0u;
    }
    const __m256 b0 = _mm256_loadu_ps (b.b0), nb0 = _mm256_load_ps (neg_b0), na1 = _mm256_load_ps (neg_a1);
    const __m256 a2 = _mm256_loadu_ps (b.a2), amp = _mm256_loadu_ps (b.amp);
    const __m256 lanes_on = _mm256_castsi256_ps (_mm256_load_si256 (reinterpret_cast<const __m256i*> (on)));
    const __m256 guard8 = _mm256_set1_ps (1e-18f);
    const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff)), infinity = _mm256_set1_ps (INFINITY);
    __m256 s1, s2;
    load_states_x8 (state, s1, s2);
    alignas (32) float product[kRun + 7][8];
    float bound[kRun];
    for (int j = from; j < n; j += kRun)
    {
        const int m = std::min (kRun, n - j);
        const __m256 s1_start = s1, s2_start = s2;
        const float peak_start = peak;
        __m256 bad = _mm256_setzero_ps();
        for (int i = 0; i < m; ++i)
        {
            const float xj = x[j + i];
            bound[i] = body_bound (b, xj, peak);
            const __m256 X = _mm256_set1_ps (xj);
            const __m256 y = _mm256_add_ps (_mm256_mul_ps (b0, X), s1);
            __m256 n1 = _mm256_sub_ps (_mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (na1, y), s2), guard8), guard8);
            __m256 n2 = _mm256_sub_ps (_mm256_add_ps (_mm256_sub_ps (_mm256_mul_ps (nb0, X), _mm256_mul_ps (a2, y)), guard8), guard8);
            if (b.limiter)
            {
                // std::clamp's result: v < lo ? lo : (hi < v ? hi : v).
                const __m256 hi = _mm256_set1_ps (2.0f * bound[i]), lo = _mm256_set1_ps (-2.0f * bound[i]);
                n1 = blend_lanes (blend_lanes (n1, hi, _mm256_cmp_ps (hi, n1, _CMP_LT_OQ)), lo, _mm256_cmp_ps (n1, lo, _CMP_LT_OQ));
                n2 = blend_lanes (blend_lanes (n2, hi, _mm256_cmp_ps (hi, n2, _CMP_LT_OQ)), lo, _mm256_cmp_ps (n2, lo, _CMP_LT_OQ));
            }
            _mm256_store_ps (product[i], _mm256_and_ps (_mm256_mul_ps (amp, y), lanes_on));
            bad = _mm256_or_ps (bad, _mm256_and_ps (_mm256_cmp_ps (_mm256_and_ps (y, magnitude), infinity, _CMP_NLT_UQ), lanes_on));
            s1 = _mm256_and_ps (n1, lanes_on); // a resting band's state held at +0
            s2 = _mm256_and_ps (n2, lanes_on);
        }
        if (_mm256_movemask_ps (bad) != 0)
        {
            store_states_x8 (s1_start, s2_start, state);
            peak = peak_start;
            return j;
        }
        for (int i = m; i < m + 7; ++i)
            _mm256_store_ps (product[i], _mm256_setzero_ps());
        for (int i = 0; i < m; i += 8)
        {
            const __m256 sum = band_sums_x8 (product, i);
            alignas (32) float sums[8];
            _mm256_store_ps (sums, sum);
            for (int r = 0; r < std::min (8, m - i); ++r)
                out[j + i + r] = body_output (b, sums[r], bound[i + r]);
        }
    }
    store_states_x8 (s1, s2, state);
    return n;
}
// body_bank_x8 without the limiter. A resting band's coefficients and amplitude are +0 and its
// states start at +0, so its states stay +0 through the guard and its products are zeros, which
// leave a sum that starts at +0 as it is, while the input is finite (an input that is not
// finite makes a sounding band's states not finite too). Without the limiter's clamp, an
// output that is not finite makes the states after it not finite for good, so the run's end
// states show whether a sounding band's output went so; a state that overflowed on the run's
// last step is caught too, and the plain form gives the same values for it. b0 x serves y and,
// negated (exact), the second state. Returns as body_bank_x8 does; with no band sounding, from.
[[gnu::target ("avx")]] int body_bank_x8_free (const BodyBank& b, const float* x, int from, int n, float (*state)[2],
                                               float* out) noexcept
{
    constexpr int kRun = 64;
    alignas (32) float c_b0[8], c_na1[8], c_a2[8], c_amp[8];
    alignas (32) uint32_t on[8];
    bool any = false;
    for (int k = 0; k < 8; ++k)
    {
        const bool sounding = b.sounding[k];
        any = any || sounding;
        c_b0[k] = sounding ? b.b0[k] : 0.0f;
        c_na1[k] = sounding ? -b.a1[k] : 0.0f;
        c_a2[k] = sounding ? b.a2[k] : 0.0f;
        c_amp[k] = sounding ? b.amp[k] : 0.0f;
        on[k] = sounding ? 0xffffffffu : 0u;
    }
    if (! any)
        return from;
    const __m256 b0 = _mm256_load_ps (c_b0), na1 = _mm256_load_ps (c_na1), a2 = _mm256_load_ps (c_a2), amp = _mm256_load_ps (c_amp);
    const __m256 lanes_on = _mm256_castsi256_ps (_mm256_load_si256 (reinterpret_cast<const __m256i*> (on)));
    const __m256 guard8 = _mm256_set1_ps (1e-18f), sign = _mm256_set1_ps (-0.0f);
    const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff)), infinity = _mm256_set1_ps (INFINITY);
    const __m256 gain = _mm256_set1_ps (3.5f), out_gain = _mm256_set1_ps (b.out_gain), mode_gain = _mm256_set1_ps (b.mode_gain);
    __m256 s1, s2;
    load_states_x8 (state, s1, s2);
    s1 = _mm256_and_ps (s1, lanes_on);
    s2 = _mm256_and_ps (s2, lanes_on);
    alignas (32) float product[kRun + 7][8];
    for (int j = from; j < n; j += kRun)
    {
        const int m = std::min (kRun, n - j);
        const __m256 s1_start = s1, s2_start = s2;
        for (int i = 0; i < m; ++i)
        {
            const __m256 p = _mm256_mul_ps (b0, _mm256_broadcast_ss (x + j + i));
            const __m256 y = _mm256_add_ps (p, s1);
            s1 = _mm256_sub_ps (_mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (na1, y), s2), guard8), guard8);
            s2 = _mm256_sub_ps (_mm256_add_ps (_mm256_sub_ps (_mm256_xor_ps (p, sign), _mm256_mul_ps (a2, y)), guard8), guard8);
            _mm256_store_ps (product[i], _mm256_mul_ps (amp, y));
        }
        const __m256 bad = _mm256_or_ps (_mm256_cmp_ps (_mm256_and_ps (s1, magnitude), infinity, _CMP_NLT_UQ),
                                         _mm256_cmp_ps (_mm256_and_ps (s2, magnitude), infinity, _CMP_NLT_UQ));
        if (_mm256_movemask_ps (_mm256_and_ps (bad, lanes_on)) != 0)
        {
            store_states_x8 (s1_start, s2_start, state);
            return j;
        }
        for (int i = m; i < m + 7; ++i)
            _mm256_store_ps (product[i], _mm256_setzero_ps());
        for (int i = 0; i < m; i += 8)
        {
            const __m256 sum = band_sums_x8 (product, i);
            // body_output without the limiter, eight samples at once.
            const __m256 r = _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (sum, gain), out_gain), mode_gain);
            if (i + 8 <= m)
                _mm256_storeu_ps (out + j + i, r);
            else
            {
                alignas (32) float last[8];
                _mm256_store_ps (last, r);
                std::copy (last, last + (m - i), out + j + i);
            }
        }
    }
    store_states_x8 (_mm256_and_ps (s1, lanes_on), _mm256_and_ps (s2, lanes_on), state);
    return n;
}
}

void body_bank (const BodyBank& b, const float* x, int from, int n, float (*state)[2], float& peak, float* out) noexcept
{
    static const rsplold::KernelPath path = rsplold::kernel_path();
    body_bank_on (path, b, x, from, n, state, peak, out);
}

void body_bank_on (rsplold::KernelPath path, const BodyBank& b, const float* x, int from, int n, float (*state)[2], float& peak,
                   float* out) noexcept
{
    if (from >= n)
        return;
    if (path != rsplold::KernelPath::sse2)
    {
        for (int k = 0; k < 8; ++k)
            if (! b.sounding[k])
                state[k][0] = state[k][1] = 0.0f;
        const int j = b.limiter ? body_bank_x8 (b, x, from, n, state, peak, out) : body_bank_x8_free (b, x, from, n, state, out);
        // A sounding band's output that is not finite: the plain form clears it and goes on.
        if (j < n)
            body_bank_plain (b, x, j, n, state, peak, out);
        return;
    }
    // The bands in two vectors, resting ones held at zero.
    alignas (16) float neg_b0[8], neg_a1[8], on_bits[8];
    int order[8], sounding = 0;
    for (int k = 0; k < 8; ++k)
    {
        neg_b0[k] = -b.b0[k];
        neg_a1[k] = -b.a1[k];
        on_bits[k] = std::bit_cast<float> (b.sounding[k] ? 0xffffffffu : 0u);
        if (b.sounding[k])
        {
            order[sounding++] = k;
        }
        else
            state[k][0] = state[k][1] = 0.0f;
    }
    struct Half
    {
        Vec b0, nb0, na1, a2, amp, z1, z2;
        Mask on;
    } h[2];
    for (int q = 0; q < 2; ++q)
    {
        const int o = 4 * q;
        h[q].b0 = load_unaligned (b.b0 + o);
        h[q].nb0 = load_unaligned (neg_b0 + o);
        h[q].na1 = load_unaligned (neg_a1 + o);
        h[q].a2 = load_unaligned (b.a2 + o);
        h[q].amp = load_unaligned (b.amp + o);
        h[q].z1 = from_lanes (state[o][0], state[o + 1][0], state[o + 2][0], state[o + 3][0]);
        h[q].z2 = from_lanes (state[o][1], state[o + 1][1], state[o + 2][1], state[o + 3][1]);
        h[q].on = Mask::fromNative (_mm_castps_si128 (load_unaligned (on_bits + o).value));
    }
    int j = from;
    for (; j < n; ++j)
    {
        const float xj = x[j];
        float follower = peak;
        const float bound = body_bound (b, xj, follower);
        const Vec X (xj);
        Vec y[2], n1[2], n2[2];
        alignas (16) float product[8];
        for (int q = 0; q < 2; ++q)
        {
            y[q] = h[q].b0 * X + h[q].z1;
            n1[q] = guard (h[q].na1 * y[q] + h[q].z2);
            n2[q] = guard (h[q].nb0 * X - h[q].a2 * y[q]);
            if (b.limiter)
            {
                const Vec hi (2.0f * bound), lo (-2.0f * bound);
                n1[q] = clamp_lanes (n1[q], lo, hi);
                n2[q] = clamp_lanes (n2[q], lo, hi);
            }
            (h[q].amp * y[q]).copyToRawArray (product + 4 * q);
        }
        const float sum = ordered_sum (product, order, sounding);
        // A sounding band's output that is not finite makes its product, and so the sum, not
        // finite: the plain form clears that band and goes on from this sample.
        if (! std::isfinite (sum))
            break;
        peak = follower;
        for (int q = 0; q < 2; ++q)
        {
            h[q].z1 = n1[q] & h[q].on; // a resting band's state held at +0
            h[q].z2 = n2[q] & h[q].on;
        }
        out[j] = body_output (b, sum, bound);
    }

    alignas (16) float z[4][4];
    h[0].z1.copyToRawArray (z[0]);
    h[0].z2.copyToRawArray (z[1]);
    h[1].z1.copyToRawArray (z[2]);
    h[1].z2.copyToRawArray (z[3]);
    for (int k = 0; k < 4; ++k)
    {
        state[k][0] = z[0][k];
        state[k][1] = z[1][k];
        state[k + 4][0] = z[2][k];
        state[k + 4][1] = z[3][k];
    }
    if (j < n)
        body_bank_plain (b, x, j, n, state, peak, out);
}

void modal_bank_plain (const ModalBank& b, const float* x, int from, int n, double (*state)[2], float* out) noexcept
{
    for (int j = from; j < n; ++j)
    {
        const double xj = x[j];
        double sum = 0.0;
        for (int i = 0; i < 12; ++i)
        {
            double* z = state[i];
            if (! b.sounding[i])
            {
                z[0] = z[1] = 0.0;
                continue;
            }
            double y;
            if (! modal_step (b.c[i], xj, z, y))
                continue;
            sum += b.amp[i] * y;
        }
        out[j] = (float) (sum * b.gain * 4.4);
    }
}

namespace
{
// The twelve modes' states, four modes a register.
struct ModalStates
{
    __m256d z1[3], z2[3];
};

[[gnu::target ("avx"), gnu::always_inline]] inline __m256d lanes_of (const double* row, int q) noexcept
{
    return _mm256_loadu_pd (row + 4 * q);
}

[[gnu::target ("avx"), gnu::always_inline]] inline __m256d on_lanes (const ModalBankLanes& L, int q) noexcept
{
    return _mm256_castsi256_pd (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (L.on + 4 * q)));
}

[[gnu::target ("avx")]] void store_modal_states (const ModalBankLanes& L, const ModalStates& s, double (*state)[2]) noexcept
{
    for (int q = 0; q < 3; ++q)
    {
        // The lanes back into the modes' state pairs, a resting mode's at +0.
        const __m256d on = on_lanes (L, q);
        const __m256d z1 = _mm256_and_pd (s.z1[q], on), z2 = _mm256_and_pd (s.z2[q], on);
        const __m256d sa = _mm256_unpacklo_pd (z1, z2), sb = _mm256_unpackhi_pd (z1, z2);
        _mm256_storeu_pd (state[4 * q], _mm256_permute2f128_pd (sa, sb, 0x20));
        _mm256_storeu_pd (state[4 * q + 2], _mm256_permute2f128_pd (sa, sb, 0x31));
    }
}

// One run of m samples (the input already in double) of the four-mode lanes, each sample's
// products into product[i]. A resting mode's coefficients and amplitude are +0 and its states
// start at +0, so its products are zeros, which leave a sum that starts at +0 as it is, while
// the input is finite (an input that is not finite makes a sounding mode's states not finite
// too, and such a run goes to the plain form). Flushing, every new state below 1e-30 becomes +0
// as the plain form makes it. Not flushing, the states run on as they come and `least` receives
// the smallest magnitude each lane made (a value that is not a number leaves it as it was):
// where it is 1e-30 or more in every sounding lane, no flush would have changed a value and the
// run equals the flushing one to the bit. The flush's compare and mask leave the chain from a
// state to the next.
template <bool Flush>
[[gnu::target ("avx"), gnu::always_inline]] inline void modal_run (const ModalBankLanes& L, ModalStates& s, const double* x, int m,
                                                                  double (*product)[3][4], __m256d* least) noexcept
{
    const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffll));
    const __m256d tiny = _mm256_set1_pd (1e-30);
    __m256d z1[3] = { s.z1[0], s.z1[1], s.z1[2] }, z2[3] = { s.z2[0], s.z2[1], s.z2[2] };
    for (int i = 0; i < m; ++i)
    {
        const __m256d X = _mm256_broadcast_sd (x + i);
        for (int q = 0; q < 3; ++q)
        {
            const __m256d y = _mm256_add_pd (_mm256_mul_pd (lanes_of (L.c0, q), X), z1[q]);
            const __m256d n1 = _mm256_add_pd (_mm256_mul_pd (lanes_of (L.nc2, q), y), z2[q]);
            const __m256d n2 = _mm256_sub_pd (_mm256_mul_pd (lanes_of (L.c1, q), X), _mm256_mul_pd (lanes_of (L.c3, q), y));
            _mm256_store_pd (product[i][q], _mm256_mul_pd (lanes_of (L.amp, q), y));
            if constexpr (Flush)
            {
                // Below 1e-30 a state is flushed to +0 (a value that is not finite is kept).
                z1[q] = _mm256_and_pd (_mm256_cmp_pd (_mm256_and_pd (n1, magnitude), tiny, _CMP_NLT_UQ), n1);
                z2[q] = _mm256_and_pd (_mm256_cmp_pd (_mm256_and_pd (n2, magnitude), tiny, _CMP_NLT_UQ), n2);
            }
            else
            {
                z1[q] = n1;
                z2[q] = n2;
                least[q] = _mm256_min_pd (_mm256_and_pd (n1, magnitude), least[q]);
                least[q] = _mm256_min_pd (_mm256_and_pd (n2, magnitude), least[q]);
            }
        }
    }
    for (int q = 0; q < 3; ++q)
    {
        s.z1[q] = z1[q];
        s.z2[q] = z2[q];
    }
}

// The run not flushing where every sounding mode's c1 is -c0 (as the bank's design makes it):
// c1 x is then -(c0 x), and z2 = c1 x - c3 y is -(c0 x + c3 y) to the bit (rounding to nearest
// is symmetric) but for a sum that cancels exactly, +0 on one side and -0 on the other, which
// the run's least catches as below 1e-30. So the run keeps w = -z2 and reuses the product c0 x:
// y = c0 x + z1, z1 = -c2 y - w (the same as -c2 y + z2), w = c0 x + c3 y. It takes and gives
// the states as z2.
[[gnu::target ("avx"), gnu::always_inline]] inline void modal_run_paired (const ModalBankLanes& L, ModalStates& s, const double* x,
                                                                         int m, double (*product)[3][4], __m256d* least) noexcept
{
    const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffll));
    const __m256d sign = _mm256_set1_pd (-0.0);
    __m256d z1[3], w[3];
    for (int q = 0; q < 3; ++q)
    {
        z1[q] = s.z1[q];
        w[q] = _mm256_xor_pd (s.z2[q], sign);
    }
    for (int i = 0; i < m; ++i)
    {
        const __m256d X = _mm256_broadcast_sd (x + i);
        for (int q = 0; q < 3; ++q)
        {
            const __m256d p = _mm256_mul_pd (lanes_of (L.c0, q), X);
            const __m256d y = _mm256_add_pd (p, z1[q]);
            z1[q] = _mm256_sub_pd (_mm256_mul_pd (lanes_of (L.nc2, q), y), w[q]);
            w[q] = _mm256_add_pd (p, _mm256_mul_pd (lanes_of (L.c3, q), y));
            _mm256_store_pd (product[i][q], _mm256_mul_pd (lanes_of (L.amp, q), y));
            least[q] = _mm256_min_pd (_mm256_and_pd (z1[q], magnitude), least[q]);
            least[q] = _mm256_min_pd (_mm256_and_pd (w[q], magnitude), least[q]);
        }
    }
    for (int q = 0; q < 3; ++q)
    {
        s.z1[q] = z1[q];
        s.z2[q] = _mm256_xor_pd (w[q], sign);
    }
}

// modal_bank with the twelve modes in three 256-bit vectors of four: each lane runs one mode's
// operations in the same order (AVX alone has no fused multiply-add to contract them into). The
// states go first for a run of samples, keeping each sample's products, and the sums follow four
// samples at a time, each lane adding one sample's products in mode order as the plain form does
// (a resting mode's product is a zero, which leaves a sum unchanged), so the values are the same.
// A run in which a sounding mode's output is not finite is handed whole to the plain form,
// which clears that mode and goes on; a resting mode's lanes are left out of the checks and
// cleared at the end instead of at every step.
[[gnu::target ("avx")]] void modal_bank_avx (const ModalBank& b, const ModalBankLanes& L, const float* x, int from, int n,
                                             double (*state)[2], float* out) noexcept
{
    constexpr int kRun = 64;
    // With no mode sounding the output is the gain's zero whatever the input: the plain form.
    if (! L.any)
    {
        modal_bank_plain (b, x, from, n, state, out);
        return;
    }
    ModalStates s;
    for (int q = 0; q < 3; ++q)
    {
        // The four modes' state pairs turned into lanes, a resting mode's at +0.
        const __m256d s01 = _mm256_loadu_pd (state[4 * q]), s23 = _mm256_loadu_pd (state[4 * q + 2]);
        const __m256d sa = _mm256_permute2f128_pd (s01, s23, 0x20), sb = _mm256_permute2f128_pd (s01, s23, 0x31);
        const __m256d on = on_lanes (L, q);
        s.z1[q] = _mm256_and_pd (_mm256_unpacklo_pd (sa, sb), on);
        s.z2[q] = _mm256_and_pd (_mm256_unpackhi_pd (sa, sb), on);
    }
    const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffll));
    const __m256d tiny = _mm256_set1_pd (1e-30), infinity = _mm256_set1_pd (INFINITY);
    const __m256d far_from_flush = _mm256_set1_pd (1e-20);
    const __m256d scale = _mm256_set1_pd ((double) b.gain);
    // product[i][q]: sample i's products of modes 4 q .. 4 q + 3 (room for a last group of four).
    alignas (32) double product[kRun + 3][3][4];
    alignas (32) double xd[kRun];
    for (int j = from; j < n; j += kRun)
    {
        const int m = std::min (kRun, n - j);
        int i = 0;
#pragma GCC unroll 1
        for (; i + 4 <= m; i += 4)
            _mm256_store_pd (xd + i, _mm256_cvtps_pd (_mm_loadu_ps (x + j + i)));
        for (; i < m; ++i)
            xd[i] = (double) x[j + i];
        const ModalStates start = s;
        // Sounding states far from the flush (a ringing band's states are) run without it, and
        // the run is made again with it where a state came near; states near it or at rest (a
        // band dying away, a silent start) take the flushing run at once.
        __m256d low = _mm256_setzero_pd();
        for (int q = 0; q < 3; ++q)
        {
            const __m256d near = _mm256_or_pd (_mm256_cmp_pd (_mm256_and_pd (s.z1[q], magnitude), far_from_flush, _CMP_LT_OQ),
                                               _mm256_cmp_pd (_mm256_and_pd (s.z2[q], magnitude), far_from_flush, _CMP_LT_OQ));
            low = _mm256_or_pd (low, _mm256_and_pd (near, on_lanes (L, q)));
        }
        bool quick = _mm256_movemask_pd (low) == 0;
        if (quick)
        {
            __m256d least[3] = { infinity, infinity, infinity };
            if (L.paired)
                modal_run_paired (L, s, xd, m, product, least);
            else
                modal_run<false> (L, s, xd, m, product, least);
            __m256d under = _mm256_setzero_pd();
            for (int q = 0; q < 3; ++q)
                under = _mm256_or_pd (under, _mm256_and_pd (_mm256_cmp_pd (least[q], tiny, _CMP_LT_OQ), on_lanes (L, q)));
            quick = _mm256_movemask_pd (under) == 0;
            if (! quick)
                s = start;
        }
        if (! quick)
            modal_run<true> (L, s, xd, m, product, nullptr);
        // An output that is not finite makes the state after it not finite for good (a state
        // that is not finite is never flushed and gives outputs that are not finite), so a
        // sounding mode's output went so in the run exactly where a sounding state ends so; a
        // state that overflowed on the run's last step is caught too, and the plain form gives
        // the same values for it.
        __m256d bad = _mm256_setzero_pd();
        for (int q = 0; q < 3; ++q)
        {
            const __m256d z1 = _mm256_cmp_pd (_mm256_and_pd (s.z1[q], magnitude), infinity, _CMP_NLT_UQ);
            const __m256d z2 = _mm256_cmp_pd (_mm256_and_pd (s.z2[q], magnitude), infinity, _CMP_NLT_UQ);
            bad = _mm256_or_pd (bad, _mm256_and_pd (_mm256_or_pd (z1, z2), on_lanes (L, q)));
        }
        if (_mm256_movemask_pd (bad) != 0)
        {
            store_modal_states (L, start, state);
            modal_bank_plain (b, x, j, n, state, out);
            return;
        }
        for (int k = m; k < m + 3; ++k)
            for (int q = 0; q < 3; ++q)
                _mm256_store_pd (product[k][q], _mm256_setzero_pd());
        for (i = 0; i < m; i += 4)
        {
            __m256d sum = _mm256_setzero_pd();
            for (int q = 0; q < 3; ++q)
            {
                // Four samples' products of four modes, turned into four samples of each mode.
                const __m256d r0 = _mm256_load_pd (product[i][q]), r1 = _mm256_load_pd (product[i + 1][q]);
                const __m256d r2 = _mm256_load_pd (product[i + 2][q]), r3 = _mm256_load_pd (product[i + 3][q]);
                const __m256d t0 = _mm256_unpacklo_pd (r0, r1), t1 = _mm256_unpackhi_pd (r0, r1);
                const __m256d t2 = _mm256_unpacklo_pd (r2, r3), t3 = _mm256_unpackhi_pd (r2, r3);
                sum = _mm256_add_pd (sum, _mm256_permute2f128_pd (t0, t2, 0x20));
                sum = _mm256_add_pd (sum, _mm256_permute2f128_pd (t1, t3, 0x20));
                sum = _mm256_add_pd (sum, _mm256_permute2f128_pd (t0, t2, 0x31));
                sum = _mm256_add_pd (sum, _mm256_permute2f128_pd (t1, t3, 0x31));
            }
            const __m128 v = _mm256_cvtpd_ps (_mm256_mul_pd (_mm256_mul_pd (sum, scale), _mm256_set1_pd (4.4)));
            if (i + 4 <= m)
                _mm_storeu_ps (out + j + i, v);
            else
            {
                alignas (16) float last[4];
                _mm_store_ps (last, v);
                std::copy (last, last + (m - i), out + j + i);
            }
        }
    }
    store_modal_states (L, s, state);
}

// The 4-wide path: the twelve modes in six vectors of two.
void modal_bank_pairs (const ModalBank& b, const float* x, int from, int n, double (*state)[2], float* out) noexcept
{
    using Dec = juce::dsp::SIMDRegister<double>;
    using DMask = Dec::vMaskType;
    static_assert (Dec::size() == 2, "the modal kernel holds two modes per register");
    if (from >= n)
        return;
    auto pair = [] (double a, double c) { return Dec::fromNative (_mm_setr_pd (a, c)); };
    int order[12], sounding = 0;
    struct Lanes
    {
        Dec c0, c1, nc2, c3, amp, z1, z2;
        DMask on;
    } h[6];
    for (int i = 0; i < 12; ++i)
        if (b.sounding[i])
            order[sounding++] = i;
        else
            state[i][0] = state[i][1] = 0.0;
    for (int q = 0; q < 6; ++q)
    {
        const int u = 2 * q, v = u + 1;
        h[q].c0 = pair (b.c[u][0], b.c[v][0]);
        h[q].c1 = pair (b.c[u][1], b.c[v][1]);
        h[q].nc2 = pair (-b.c[u][2], -b.c[v][2]);
        h[q].c3 = pair (b.c[u][3], b.c[v][3]);
        h[q].amp = pair (b.amp[u], b.amp[v]);
        h[q].z1 = pair (state[u][0], state[v][0]);
        h[q].z2 = pair (state[u][1], state[v][1]);
        h[q].on = DMask::fromNative (_mm_set_epi64x (b.sounding[v] ? -1 : 0, b.sounding[u] ? -1 : 0));
    }
    const DMask magnitude = DMask::expand (0x7fffffffffffffffull);
    const Dec tiny (1e-30);
    int j = from;
    for (; j < n; ++j)
    {
        const Dec X ((double) x[j]);
        Dec y[6], n1[6], n2[6];
        alignas (16) double product[12];
        for (int q = 0; q < 6; ++q)
        {
            y[q] = h[q].c0 * X + h[q].z1;
            n1[q] = h[q].nc2 * y[q] + h[q].z2;
            n2[q] = h[q].c1 * X - h[q].c3 * y[q];
            (h[q].amp * y[q]).copyToRawArray (product + 2 * q);
        }
        double sum = 0.0;
        for (int i = 0; i < sounding; ++i)
            sum += product[order[i]];
        // A sounding mode's output that is not finite makes its product, and so the sum, not
        // finite: the plain form clears that mode and goes on from this sample.
        if (! std::isfinite (sum))
            break;
        for (int q = 0; q < 6; ++q)
        {
            // Below 1e-30 a state is flushed to +0 (a NaN is kept), a resting mode's state held at +0.
            h[q].z1 = Dec::fromNative (_mm_and_pd (_mm_cmpnlt_pd ((n1[q] & magnitude).value, tiny.value), n1[q].value)) & h[q].on;
            h[q].z2 = Dec::fromNative (_mm_and_pd (_mm_cmpnlt_pd ((n2[q] & magnitude).value, tiny.value), n2[q].value)) & h[q].on;
        }
        out[j] = (float) (sum * b.gain * 4.4);
    }
    for (int q = 0; q < 6; ++q)
    {
        alignas (16) double z1[2], z2[2];
        h[q].z1.copyToRawArray (z1);
        h[q].z2.copyToRawArray (z2);
        state[2 * q][0] = z1[0];
        state[2 * q + 1][0] = z1[1];
        state[2 * q][1] = z2[0];
        state[2 * q + 1][1] = z2[1];
    }
    if (j < n)
        modal_bank_plain (b, x, j, n, state, out);
}
}

void make_modal_lanes (const ModalBank& b, ModalBankLanes& L) noexcept
{
    L.any = false;
    L.paired = true;
    for (int i = 0; i < 12; ++i)
    {
        const bool on = b.sounding[i];
        L.c0[i] = on ? b.c[i][0] : 0.0;
        L.c1[i] = on ? b.c[i][1] : 0.0;
        L.nc2[i] = on ? -b.c[i][2] : 0.0;
        L.c3[i] = on ? b.c[i][3] : 0.0;
        L.amp[i] = on ? (double) b.amp[i] : 0.0;
        L.on[i] = on ? ~uint64_t { 0 } : 0;
        L.any = L.any || on;
        // As values: a zero's sign does not matter here, and a value that is not a number pairs with nothing.
        L.paired = L.paired && (! on || b.c[i][1] == -b.c[i][0]);
    }
}

void modal_bank (const ModalBank& b, const float* x, int from, int n, double (*state)[2], float* out) noexcept
{
    static const rsplold::KernelPath path = rsplold::kernel_path();
    modal_bank_on (path, b, x, from, n, state, out);
}

void modal_bank_on (rsplold::KernelPath path, const ModalBank& b, const float* x, int from, int n, double (*state)[2],
                    float* out) noexcept
{
    if (from >= n)
        return;
    if (path == rsplold::KernelPath::sse2)
    {
        modal_bank_pairs (b, x, from, n, state, out);
        return;
    }
    ModalBankLanes lanes;
    make_modal_lanes (b, lanes);
    modal_bank_avx (b, lanes, x, from, n, state, out);
}

void modal_bank_with (const ModalBank& b, const ModalBankLanes& lanes, const float* x, int from, int n, double (*state)[2],
                      float* out) noexcept
{
    static const rsplold::KernelPath path = rsplold::kernel_path();
    modal_bank_with_on (path, b, lanes, x, from, n, state, out);
}

void modal_bank_with_on (rsplold::KernelPath path, const ModalBank& b, const ModalBankLanes& lanes, const float* x, int from,
                         int n, double (*state)[2], float* out) noexcept
{
    if (from >= n)
        return;
    if (path == rsplold::KernelPath::sse2)
        modal_bank_pairs (b, x, from, n, state, out);
    else
        modal_bank_avx (b, lanes, x, from, n, state, out);
}

void string_loop_plain (StringRecord& s, const StringLoop& p, const float* e, int from, int n, float* out) noexcept
{
    for (int j = from; j < n; ++j)
    {
        float end;
        const float y = string_loop_output (s, p.taps, end);
        out[j] = string_loop_tail (s, p, y, end, e[j]);
    }
}

namespace
{
// The passes of `width` samples from a write index in which no line position wraps: the write and
// every tap's reads (the sample at its index and the one before it, `width` of each) lie inside
// the line, so a tap reads at its index plus `width` a pass and a pass writes its samples in one
// store. Fills at with the taps' indexes; 0 where a position wraps in the first pass. Each tap's
// index climbs until it wraps, once per line length, so a block is mostly one such stretch.
inline int passes_without_wrap (const StringRecord& s, const StringLoop& p, int width, int passes, std::ptrdiff_t* at) noexcept
{
    constexpr int mask = StringRecord::kLine - 1;
    const auto room = [width] (int i) noexcept { return i + width - 1 <= mask ? (mask - (width - 1) - i) / width + 1 : 0; };
    int fit = std::min (passes, room (s.write));
    for (int k = 0; k < StringRecord::kTaps; ++k)
    {
        const int i = (s.write - p.taps[k].whole) & mask;
        at[k] = i;
        fit = i >= 1 ? std::min (fit, room (i)) : 0;
    }
    return fit;
}

// The constants of string_loop's eight-sample passes, and the steps of a pass.
struct StringLanes8
{
    __m256 frac[StringRecord::kTaps], coef[StringRecord::kTaps];
    __m256 saturation, quarter, one, small, feedback, tap_gain, norm, limit, limit_amount, magnitude, tiny, inf;

    [[gnu::target ("avx"), gnu::always_inline]] inline StringLanes8 (const StringRecord& s, const StringLoop& p) noexcept
    {
        for (int k = 0; k < StringRecord::kTaps; ++k)
        {
            frac[k] = _mm256_set1_ps (p.taps[k].frac);
            coef[k] = _mm256_set1_ps (s.coef[k]);
        }
        saturation = _mm256_set1_ps (p.saturation);
        quarter = _mm256_set1_ps (0.25f);
        one = _mm256_set1_ps (1.0f);
        small = _mm256_set1_ps (0.12f);
        feedback = _mm256_set1_ps (p.feedback);
        tap_gain = _mm256_set1_ps (p.tap_gain);
        norm = _mm256_set1_ps (s.norm);
        limit = _mm256_set1_ps (p.limit);
        limit_amount = _mm256_set1_ps (p.limit_amount);
        magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        tiny = _mm256_set1_ps (1e-18f);
        inf = _mm256_set1_ps (INFINITY);
    }

    // Tap k's read between the line's samples a (at its index) and b (the one before).
    [[gnu::target ("avx"), gnu::always_inline]] inline __m256 tap (int k, __m256 a, __m256 b) const noexcept
    {
        return _mm256_add_ps (a, _mm256_mul_ps (_mm256_sub_ps (b, a), frac[k]));
    }

    // The loop's feedback into the line (its eight new samples into `written`) and its output
    // (into out) from the taps' sum y and the loop-end read, with the excitation e.
    [[gnu::target ("avx"), gnu::always_inline]] inline void finish (const StringLoop& p, const float* e, __m256 end, __m256 y,
                                                                   float* written, float* out) const noexcept
    {
        __m256 y_sat = y;
        if (p.saturation != 0.0f)
        {
            const __m256 size = _mm256_and_ps (_mm256_mul_ps (y, saturation), magnitude);
            y_sat = _mm256_div_ps (y, _mm256_add_ps (_mm256_mul_ps (size, quarter), one));
        }
        __m256 into = _mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (e), small), _mm256_mul_ps (y_sat, feedback));
        into = _mm256_sub_ps (_mm256_add_ps (into, tiny), tiny);
        // Not finite (its magnitude not below infinity, or not a number) gives 0.
        into = _mm256_and_ps (into, _mm256_cmp_ps (_mm256_and_ps (into, magnitude), inf, _CMP_LT_OQ));
        _mm256_storeu_ps (written, into);

        __m256 r = _mm256_mul_ps (_mm256_add_ps (end, _mm256_mul_ps (y, tap_gain)), norm);
        if (p.limit_amount > 0.0f)
        {
            const __m256 limited = _mm256_div_ps (r, _mm256_add_ps (_mm256_and_ps (_mm256_mul_ps (limit, r), magnitude), one));
            r = _mm256_add_ps (r, _mm256_mul_ps (_mm256_sub_ps (limited, r), limit_amount));
        }
        r = _mm256_and_ps (r, _mm256_cmp_ps (_mm256_and_ps (r, magnitude), inf, _CMP_LT_OQ));
        _mm256_storeu_ps (out, r);
    }
};

// string_loop's loop eight samples a pass in 256-bit registers, for loops whose nearest tap lies
// eight or more samples back (no read waits on a value written in the same pass): each lane runs
// the 4-wide loop's operations in the same order (AVX alone has no fused multiply-add to
// contract them into), so the values are the same. Returns where it stopped.
[[gnu::target ("avx")]] int string_loop_x8 (StringRecord& s, const StringLoop& p, const float* e, int from, int n,
                                            float* out) noexcept
{
    constexpr int kTaps = StringRecord::kTaps, mask = StringRecord::kLine - 1;
    const StringLanes8 v (s, p);
    int j = from;
    while (j + 8 <= n)
    {
        std::ptrdiff_t at[kTaps];
        const int fit = passes_without_wrap (s, p, 8, (n - j) / 8, at);
        if (fit > 0)
        {
            float* line = s.line;
            for (int pass = 0; pass < fit; ++pass, j += 8, line += 8)
            {
                const __m256 end = v.tap (0, _mm256_loadu_ps (line + at[0]), _mm256_loadu_ps (line + at[0] - 1));
                __m256 y = _mm256_mul_ps (v.coef[0], end);
                for (int k = 1; k < kTaps; ++k)
                    y = _mm256_add_ps (y, _mm256_mul_ps (v.coef[k], v.tap (k, _mm256_loadu_ps (line + at[k]), _mm256_loadu_ps (line + at[k] - 1))));
                v.finish (p, e + j, end, y, line + s.write, out + j);
            }
            s.write = (s.write + 8 * fit) & mask;
            continue;
        }
        // A pass in which some position wraps: tap k of sample j + i reads line[w + i - whole]
        // and the sample before it.
        __m256 end = _mm256_setzero_ps(), y = _mm256_setzero_ps();
        for (int k = 0; k < kTaps; ++k)
        {
            alignas (32) float la[8], lb[8];
            for (int i = 0; i < 8; ++i)
            {
                la[i] = s.line[(at[k] + i) & mask];
                lb[i] = s.line[(at[k] + i - 1) & mask];
            }
            const __m256 read = v.tap (k, _mm256_load_ps (la), _mm256_load_ps (lb));
            if (k == 0)
            {
                end = read;
                y = _mm256_mul_ps (v.coef[0], end);
            }
            else
                y = _mm256_add_ps (y, _mm256_mul_ps (v.coef[k], read));
        }
        alignas (32) float written[8];
        v.finish (p, e + j, end, y, written, out + j);
        for (int i = 0; i < 8; ++i)
            s.line[(s.write + i) & mask] = written[i];
        s.write = (s.write + 8) & mask;
        j += 8;
    }
    return j;
}
}

void string_loop (StringRecord& s, const StringLoop& p, const float* e, int from, int n, float* out) noexcept
{
    static const rsplold::KernelPath path = rsplold::kernel_path();
    string_loop_on (path, s, p, e, from, n, out);
}

void string_loop_on (rsplold::KernelPath path, StringRecord& s, const StringLoop& p, const float* e, int from, int n,
                     float* out) noexcept
{
    constexpr int kTaps = StringRecord::kTaps, mask = StringRecord::kLine - 1;
    // The nearest tap is the last one (kL/16 for k = 15 before the loop end).
    int nearest = p.taps[0].whole;
    for (const auto& t : p.taps)
        nearest = std::min (nearest, t.whole);
    if (nearest < 4)
    {
        string_loop_plain (s, p, e, from, n, out);
        return;
    }
    Vec frac[kTaps], coef[kTaps];
    for (int k = 0; k < kTaps; ++k)
    {
        frac[k] = Vec (p.taps[k].frac);
        coef[k] = Vec (s.coef[k]);
    }
    const Vec saturation (p.saturation), quarter (0.25f), one (1.0f), small (0.12f), feedback (p.feedback);
    const Vec tap_gain (p.tap_gain), norm (s.norm), limit (p.limit), limit_amount (p.limit_amount);
    const Mask magnitude = Mask::expand (0x7fffffffu), exponent = Mask::expand (0x7f800000u);
    auto finite = [&] (Vec v) {
        return Mask::notEqual (Mask::fromNative (_mm_castps_si128 ((v & exponent).value)), exponent);
    };
    const auto tap = [&frac] (int k, Vec a, Vec b) noexcept { return a + (b - a) * frac[k]; };
    // The loop's feedback into the line and its output from the taps' sum y and the loop-end
    // read; the line's four new samples go to `written`.
    const auto finish = [&] (int j, Vec end, Vec y, float* written) noexcept {
        const Vec y_sat = p.saturation != 0.0f ? divide (y, ((y * saturation) & magnitude) * quarter + one) : y;
        Vec into = guard (load_unaligned (e + j) * small + y_sat * feedback);
        into = into & finite (into);
        _mm_storeu_ps (written, into.value);
        Vec r = (end + y * tap_gain) * norm;
        if (p.limit_amount > 0.0f)
            r = r + (divide (r, ((limit * r) & magnitude) + one) - r) * limit_amount;
        r = r & finite (r);
        _mm_storeu_ps (out + j, r.value);
    };
    int j = from;
    if (nearest >= 8 && path != rsplold::KernelPath::sse2)
        j = string_loop_x8 (s, p, e, from, n, out);
    while (j + 4 <= n)
    {
        std::ptrdiff_t at[kTaps];
        const int fit = passes_without_wrap (s, p, 4, (n - j) / 4, at);
        if (fit > 0)
        {
            float* line = s.line;
            for (int pass = 0; pass < fit; ++pass, j += 4, line += 4)
            {
                const Vec end = tap (0, load_unaligned (line + at[0]), load_unaligned (line + at[0] - 1));
                Vec y = coef[0] * end;
                for (int k = 1; k < kTaps; ++k)
                    y = y + coef[k] * tap (k, load_unaligned (line + at[k]), load_unaligned (line + at[k] - 1));
                finish (j, end, y, line + s.write);
            }
            s.write = (s.write + 4 * fit) & mask;
            continue;
        }
        // A pass in which some position wraps: tap k of sample j + i reads line[w + i - whole]
        // and the sample before it.
        const auto read = [&] (int k) {
            const int i = (int) at[k];
            return tap (k, from_lanes (s.line[i], s.line[(i + 1) & mask], s.line[(i + 2) & mask], s.line[(i + 3) & mask]),
                        from_lanes (s.line[(i - 1) & mask], s.line[i], s.line[(i + 1) & mask], s.line[(i + 2) & mask]));
        };
        const Vec end = read (0);
        Vec y = coef[0] * end;
        for (int k = 1; k < kTaps; ++k)
            y = y + coef[k] * read (k);
        alignas (16) float written[4];
        finish (j, end, y, written);
        for (int i = 0; i < 4; ++i)
            s.line[(s.write + i) & mask] = written[i];
        s.write = (s.write + 4) & mask;
        j += 4;
    }
    string_loop_plain (s, p, e, j, n, out);
}

void orbit_positions_plain (double p0, double inc, double& psi, double modulator, double bend, int n, double* carrier,
                            double* position) noexcept
{
    constexpr double two_pi = 2.0 * std::numbers::pi;
    for (int j = 0; j < n; ++j)
    {
        const double phi = wrap01 (p0 + j * inc);
        const double sv = std::sin (two_pi * phi);
        const double angle = two_pi * psi + bend * sv;
        carrier[j] = phi;
        position[j] = 0.5 + 0.5 * sv * std::sin (angle);
        psi = wrap01 (psi + modulator);
    }
}

namespace
{
using Dec = juce::dsp::SIMDRegister<double>;

// The Taylor coefficients of sin (2 pi r) in r, up to r^23: below 1e-20 from the sine over the
// quarter turn |r| <= 1/4 it is evaluated on.
struct TurnSineCoefficients
{
    double c[12] {};
    constexpr TurnSineCoefficients()
    {
        long double term = 2.0L * std::numbers::pi_v<long double>;
        const long double x2 = term * term;
        for (int k = 0; k < 12; ++k)
        {
            c[k] = (double) term;
            term = -term * x2 / (long double) ((2 * k + 2) * (2 * k + 3));
        }
    }
};
constexpr TurnSineCoefficients kTurnSine;

// sin (2 pi u) for u in turns (|u| below 2^51; a value that is not a number gives one).
Dec sine_of_turns (Dec u) noexcept
{
    // u less its nearest whole turn (exact), then folded onto the quarter turn around 0:
    // sin (2 pi r) = sin (2 pi (1/2 - r)) = sin (2 pi (-1/2 - r)).
    const Dec magic (6755399441055744.0); // 1.5 x 2^52: adding and taking it away rounds to a whole number
    Dec r = u - ((u + magic) - magic);
    const Dec quarter (0.25), half (0.5);
    const __m128d above = _mm_cmpgt_pd (r.value, quarter.value), below = _mm_cmplt_pd (r.value, Dec (-0.25).value);
    const Dec folded_up = half - r, folded_down = Dec (-0.5) - r;
    r = Dec::fromNative (_mm_or_pd (_mm_and_pd (above, folded_up.value), _mm_andnot_pd (above, r.value)));
    r = Dec::fromNative (_mm_or_pd (_mm_and_pd (below, folded_down.value), _mm_andnot_pd (below, r.value)));
    const Dec r2 = r * r;
    Dec p (kTurnSine.c[11]);
    for (int k = 10; k >= 0; --k)
        p = p * r2 + Dec (kTurnSine.c[k]);
    return p * r;
}
}

namespace
{
// Held: the depth starts on the amount, where its steps leave it (they add 0), so the coupling
// and the weight hold for the run and the loop leaves the ramp out.
// theta is kept in a register for the run (through the reference it would go to memory and back
// on every sample, behind the stores to the outputs it might alias). The error's nearest whole
// turn is 0 while it lies inside half a turn, the pulled phase lands inside [0, 1) while it
// locks: both are taken as branches there, so the chain through theta is the subtraction, the
// product and the sum alone (floor of a value in [0, 1) is +0, and e - (+0) is e).
// Pull: the sign of mod2 (1 strengthens the coupling, -1 the capture window, 0 neither), a
// choice that holds for the run and so is made once for it.
template <bool Held, int Pull>
[[gnu::always_inline]] inline void pull_loop (const AttractPull& p, const float* curve, int n, double& theta_io, float* weight_out,
                                              double* reading) noexcept
{
    double theta = theta_io;
    double d = p.d;
    double coupled_at = std::numeric_limits<double>::quiet_NaN(), coupling = 0.0;
    float weight = 0.0f;
    for (int j = 0; j < n; ++j)
    {
        if constexpr (! Held)
        {
            d += (p.A - d) * p.coef;
            if (std::abs (d - p.A) < 1e-10)
                d = p.A;
        }
        if (d != coupled_at)
        {
            coupled_at = d;
            coupling = 1.0 - std::exp (-p.kappa0 * d);
            weight = smoothstep ((float) std::min (100.0 * d, 1.0));
        }
        double k = coupling;
        weight_out[j] = weight;

        const double cv = curve[j];
        const double error = cv - theta, rounded = error + 0.5;
        double e = error;
        if (! (rounded >= 0.0 && rounded < 1.0)) [[unlikely]]
            e = error - std::floor (rounded);
        if constexpr (Pull > 0)
            k = std::min (k * (1.0 + p.mod2), 0.95);
        else if constexpr (Pull < 0)
        {
            // Capture window: the pull acts only while the error is inside it.
            const double u = std::clamp ((p.window - std::abs (e)) / (0.2 * p.window), 0.0, 1.0);
            k = std::min (k * u * u * (3.0 - 2.0 * u), 0.95);
        }
        reading[j] = theta;
        const double next = theta + p.inc + e * k;
        if (next >= 0.0 && next < 1.0) [[likely]]
            theta = next;
        else
            theta = wrap01 (next);
    }
    theta_io = theta;
}

[[gnu::always_inline]] inline void pull_run (const AttractPull& p, const float* curve, int n, double& theta, float* weight_out,
                                             double* reading) noexcept
{
    const bool held = p.d == p.A && std::isfinite (p.coef);
    if (p.mod2 > 0.0f)
        held ? pull_loop<true, 1> (p, curve, n, theta, weight_out, reading) : pull_loop<false, 1> (p, curve, n, theta, weight_out, reading);
    else if (p.mod2 < 0.0f)
        held ? pull_loop<true, -1> (p, curve, n, theta, weight_out, reading) : pull_loop<false, -1> (p, curve, n, theta, weight_out, reading);
    else
        held ? pull_loop<true, 0> (p, curve, n, theta, weight_out, reading) : pull_loop<false, 0> (p, curve, n, theta, weight_out, reading);
}

[[gnu::target ("avx")]] void pull_avx (const AttractPull& p, const float* curve, int n, double& theta, float* weight,
                                       double* reading) noexcept
{
    pull_run (p, curve, n, theta, weight, reading);
}
}

void attract_pull_plain (const AttractPull& p, const float* curve, int n, double& theta, float* weight, double* reading) noexcept
{
    pull_run (p, curve, n, theta, weight, reading);
}

void attract_pull (const AttractPull& p, const float* curve, int n, double& theta, float* weight, double* reading) noexcept
{
    static const rsplold::KernelPath path = rsplold::kernel_path();
    attract_pull_on (path, p, curve, n, theta, weight, reading);
}

void attract_pull_on (rsplold::KernelPath path, const AttractPull& p, const float* curve, int n, double& theta, float* weight,
                      double* reading) noexcept
{
    if (path != rsplold::KernelPath::sse2)
        pull_avx (p, curve, n, theta, weight, reading);
    else
        attract_pull_plain (p, curve, n, theta, weight, reading);
}

namespace
{
// sine_of_turns of G registers of four lanes at once, each lane the same operations in the same
// order (AVX alone has no fused multiply-add to contract them into: the same values to the bit),
// the registers' operations interleaved: the polynomial's chain of 24 dependent steps is walked
// by the G registers side by side, so the processor has G independent steps at every point
// instead of waiting on one.
template <int G>
[[gnu::target ("avx"), gnu::always_inline]] inline void sines_of_turns_x4 (const __m256d* u, __m256d* out) noexcept
{
    const __m256d magic = _mm256_set1_pd (6755399441055744.0);
    __m256d r[(size_t) G], r2[(size_t) G], p[(size_t) G];
    for (int g = 0; g < G; ++g)
    {
        r[g] = _mm256_sub_pd (u[g], _mm256_sub_pd (_mm256_add_pd (u[g], magic), magic));
        const __m256d above = _mm256_cmp_pd (r[g], _mm256_set1_pd (0.25), _CMP_GT_OQ);
        const __m256d below = _mm256_cmp_pd (r[g], _mm256_set1_pd (-0.25), _CMP_LT_OQ);
        const __m256d folded_up = _mm256_sub_pd (_mm256_set1_pd (0.5), r[g]);
        const __m256d folded_down = _mm256_sub_pd (_mm256_set1_pd (-0.5), r[g]);
        r[g] = blend_lanes (r[g], folded_up, above);
        r[g] = blend_lanes (r[g], folded_down, below);
        r2[g] = _mm256_mul_pd (r[g], r[g]);
        p[g] = _mm256_set1_pd (kTurnSine.c[11]);
    }
    for (int k = 10; k >= 0; --k)
        for (int g = 0; g < G; ++g)
            p[g] = _mm256_add_pd (_mm256_mul_pd (p[g], r2[g]), _mm256_set1_pd (kTurnSine.c[k]));
    for (int g = 0; g < G; ++g)
        out[g] = _mm256_mul_pd (p[g], r[g]);
}

[[gnu::target ("avx")]] __m256d sine_of_turns_x4 (__m256d u) noexcept
{
    __m256d out;
    sines_of_turns_x4<1> (&u, &out);
    return out;
}

// wrap01 of four values: x itself inside [0, 1), else x - floor (x) (which is x - 1 in [1, 2)),
// 0 where that rounds to 1; a value that is not finite stays so.
[[gnu::target ("avx")]] __m256d wrap01_x4 (__m256d x) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d inside = _mm256_and_pd (_mm256_cmp_pd (x, _mm256_setzero_pd(), _CMP_GE_OQ), _mm256_cmp_pd (x, one, _CMP_LT_OQ));
    const __m256d y = blend_lanes (_mm256_sub_pd (x, _mm256_floor_pd (x)), x, inside);
    return _mm256_andnot_pd (_mm256_cmp_pd (y, one, _CMP_GE_OQ), y);
}

// The carrier's phases (p0 + j inc, wrapped) and the orbit's positions from them and the orbit
// phases, sixteen samples a pass and then four; returns how many it placed (a multiple of four).
[[gnu::target ("avx")]] int orbit_sines_x4 (double p0, double inc, double* carrier, const double* orbit, double bend_turns,
                                            int n, double* position) noexcept
{
    const __m256d bend = _mm256_set1_pd (bend_turns), half = _mm256_set1_pd (0.5);
    const __m256d start = _mm256_set1_pd (p0), step = _mm256_set1_pd (inc), four = _mm256_set1_pd (4.0);
    __m256d index = _mm256_setr_pd (0.0, 1.0, 2.0, 3.0);
    int j = 0;
    // Sixteen samples a pass where the block holds them: four sine chains side by side.
    constexpr int G = 4;
    for (; j + 4 * G <= n; j += 4 * G)
    {
        __m256d phi[G], sv[G], angle[G], orbit_sine[G];
        for (int g = 0; g < G; ++g)
        {
            phi[g] = wrap01_x4 (_mm256_add_pd (start, _mm256_mul_pd (index, step)));
            index = _mm256_add_pd (index, four);
            _mm256_storeu_pd (carrier + j + 4 * g, phi[g]);
        }
        sines_of_turns_x4<G> (phi, sv);
        for (int g = 0; g < G; ++g)
            angle[g] = _mm256_add_pd (_mm256_loadu_pd (orbit + j + 4 * g), _mm256_mul_pd (bend, sv[g]));
        sines_of_turns_x4<G> (angle, orbit_sine);
        for (int g = 0; g < G; ++g)
            _mm256_storeu_pd (position + j + 4 * g, _mm256_add_pd (half, _mm256_mul_pd (_mm256_mul_pd (half, sv[g]), orbit_sine[g])));
    }
    for (; j + 4 <= n; j += 4)
    {
        const __m256d phi = wrap01_x4 (_mm256_add_pd (start, _mm256_mul_pd (index, step)));
        index = _mm256_add_pd (index, four);
        _mm256_storeu_pd (carrier + j, phi);
        const __m256d sv = sine_of_turns_x4 (phi);
        const __m256d orbit_sine = sine_of_turns_x4 (_mm256_add_pd (_mm256_loadu_pd (orbit + j), _mm256_mul_pd (bend, sv)));
        _mm256_storeu_pd (position + j, _mm256_add_pd (half, _mm256_mul_pd (_mm256_mul_pd (half, sv), orbit_sine)));
    }
    return j;
}
}

void orbit_reading_phases_plain (const double* carrier, const float* curve, double depth, int n, double* out) noexcept
{
    for (int j = 0; j < n; ++j)
        out[j] = wrap01 (carrier[j] + ((double) curve[j] - 0.5) * depth);
}

namespace
{
[[gnu::target ("avx")]] int orbit_reading_phases_x4 (const double* carrier, const float* curve, double depth, int n,
                                                     double* out) noexcept
{
    const __m256d half = _mm256_set1_pd (0.5), scale = _mm256_set1_pd (depth);
    int j = 0;
    for (; j + 4 <= n; j += 4)
    {
        const __m256d shift = _mm256_mul_pd (_mm256_sub_pd (_mm256_cvtps_pd (_mm_loadu_ps (curve + j)), half), scale);
        _mm256_storeu_pd (out + j, wrap01_x4 (_mm256_add_pd (_mm256_loadu_pd (carrier + j), shift)));
    }
    return j;
}
}

void orbit_reading_phases (const double* carrier, const float* curve, double depth, int n, double* out) noexcept
{
    static const rsplold::KernelPath path = rsplold::kernel_path();
    orbit_reading_phases_on (path, carrier, curve, depth, n, out);
}

void orbit_reading_phases_on (rsplold::KernelPath path, const double* carrier, const float* curve, double depth, int n,
                              double* out) noexcept
{
    const int j = path != rsplold::KernelPath::sse2 ? orbit_reading_phases_x4 (carrier, curve, depth, n, out) : 0;
    orbit_reading_phases_plain (carrier + j, curve + j, depth, n - j, out + j);
}

void orbit_positions (double p0, double inc, double& psi, double modulator, double bend, int n, double* carrier,
                      double* position) noexcept
{
    static const rsplold::KernelPath path = rsplold::kernel_path();
    orbit_positions_on (path, p0, inc, psi, modulator, bend, n, carrier, position);
}

void orbit_positions_on (rsplold::KernelPath path, double p0, double inc, double& psi, double modulator, double bend, int n,
                         double* carrier, double* position) noexcept
{
    // The orbit's phases first (psi's chain is serial), then the carrier's phases and both sines
    // four samples at a time where the processor has 256-bit registers, else two. The angle is
    // taken in turns: psi + bend sv / (2 pi).
    alignas (16) double orbit[kChunk + 1];
    psi = step_phases_in_stretches (psi, modulator, orbit, n);
    const bool wide = path != rsplold::KernelPath::sse2;
    const double turns = bend / (2.0 * std::numbers::pi);
    int j = wide ? orbit_sines_x4 (p0, inc, carrier, orbit, turns, n, position) : 0;
    for (int i = j; i < n; ++i)
        carrier[i] = wrap01 (p0 + i * inc);
    const Dec bend_turns (turns), half (0.5);
    for (; j + 2 <= n; j += 2)
    {
        const Dec sv = sine_of_turns (Dec::fromNative (_mm_loadu_pd (carrier + j)));
        const Dec orbit_sine = sine_of_turns (Dec::fromNative (_mm_loadu_pd (orbit + j)) + bend_turns * sv);
        _mm_storeu_pd (position + j, (half + half * sv * orbit_sine).value);
    }
    if (j < n)
    {
        const Dec sv = sine_of_turns (Dec (carrier[j]));
        const Dec orbit_sine = sine_of_turns (Dec (orbit[j]) + bend_turns * sv);
        position[j] = (half + half * sv * orbit_sine).get (0);
    }
}
namespace
{
// ln(2)^t / t!, t = 0..13: the Taylor terms of e^(r ln 2); for |r| <= 1/2 the first term left
// out is below 2e-16 of the sum.
constexpr double kExp2Terms[14] = { 1.0,
                                    0.6931471805599453,
                                    0.24022650695910072,
                                    0.05550410866482158,
                                    0.009618129107628477,
                                    0.0013333558146428443,
                                    0.0001540353039338161,
                                    1.5252733804059841e-05,
                                    1.321548679014431e-06,
                                    1.01780860092397e-07,
                                    7.054911620801123e-09,
                                    4.4455382718708116e-10,
                                    2.5678435993488206e-11,
                                    1.3691488853904128e-12 };

// Adding and taking away 1.5 x 2^52 rounds a value below 2^51 to the nearest integer, ties to
// even, on every path alike.
constexpr double kRoundShift = 6755399441055744.0;
constexpr double kExp2Reach = 1000.0;

inline double exp2_one (double x) noexcept
{
    if (! (std::abs (x) <= kExp2Reach))
        return std::exp2 (x);
    const double k = (x + kRoundShift) - kRoundShift;
    const double r = x - k;
    double p = kExp2Terms[13];
    for (int t = 12; t >= 0; --t)
        p = p * r + kExp2Terms[t];
    return p * std::bit_cast<double> ((uint64_t) ((int64_t) k + 1023) << 52);
}

// True where all four values lie within the polynomial's reach.
[[gnu::target ("avx"), gnu::always_inline]] inline bool exp2_in_reach (__m256d v) noexcept
{
    const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffll));
    return _mm256_movemask_pd (_mm256_cmp_pd (_mm256_and_pd (v, magnitude), _mm256_set1_pd (kExp2Reach), _CMP_LE_OQ)) == 0xf;
}

// 2^v of G registers within reach, the same operations on each, interleaved: the polynomial's
// chain of dependent steps is walked by the G registers side by side.
template <int G>
[[gnu::target ("avx"), gnu::always_inline]] inline void exp2_x4 (const double* x, double* out) noexcept
{
    const __m256d shift = _mm256_set1_pd (kRoundShift);
    const __m128i bias = _mm_set1_epi64x (1023);
    __m256d k[(size_t) G], r[(size_t) G], p[(size_t) G];
    for (int g = 0; g < G; ++g)
    {
        const __m256d v = _mm256_loadu_pd (x + 4 * g);
        k[g] = _mm256_sub_pd (_mm256_add_pd (v, shift), shift);
        r[g] = _mm256_sub_pd (v, k[g]);
        p[g] = _mm256_set1_pd (kExp2Terms[13]);
    }
    for (int t = 12; t >= 0; --t)
        for (int g = 0; g < G; ++g)
            p[g] = _mm256_add_pd (_mm256_mul_pd (p[g], r[g]), _mm256_set1_pd (kExp2Terms[t]));
    for (int g = 0; g < G; ++g)
    {
        // 2^k from its exponent bits, two lanes at a time.
        const __m128i k32 = _mm256_cvtpd_epi32 (k[g]);
        const __m128i lo = _mm_slli_epi64 (_mm_add_epi64 (_mm_cvtepi32_epi64 (k32), bias), 52);
        const __m128i hi = _mm_slli_epi64 (_mm_add_epi64 (_mm_cvtepi32_epi64 (_mm_srli_si128 (k32, 8)), bias), 52);
        const __m256d scale = _mm256_castsi256_pd (_mm256_insertf128_si256 (_mm256_castsi128_si256 (lo), hi, 1));
        _mm256_storeu_pd (out + 4 * g, _mm256_mul_pd (p[g], scale));
    }
}

// Four values: the register where they lie within reach, one at a time where they do not.
[[gnu::target ("avx"), gnu::always_inline]] inline void exp2_four (const double* x, double* out) noexcept
{
    if (exp2_in_reach (_mm256_loadu_pd (x)))
        exp2_x4<1> (x, out);
    else
        for (int i = 0; i < 4; ++i)
            out[i] = exp2_one (x[i]);
}

[[gnu::target ("avx")]] void exp2_block_avx (const double* x, int n, double* out) noexcept
{
    // Four values a register; sixteen a pass where all of them lie within reach, four registers
    // side by side (the same values as one at a time).
    int j = 0;
    for (; j + 16 <= n; j += 16)
    {
        const bool reach = exp2_in_reach (_mm256_loadu_pd (x + j)) && exp2_in_reach (_mm256_loadu_pd (x + j + 4))
                           && exp2_in_reach (_mm256_loadu_pd (x + j + 8)) && exp2_in_reach (_mm256_loadu_pd (x + j + 12));
        if (reach)
            exp2_x4<4> (x + j, out + j);
        else
            for (int i = 0; i < 16; i += 4)
                exp2_four (x + j + i, out + j + i);
    }
    for (; j + 4 <= n; j += 4)
        exp2_four (x + j, out + j);
    for (; j < n; ++j)
        out[j] = exp2_one (x[j]);
}
}

void exp2_block_plain (const double* x, int n, double* out) noexcept
{
    for (int j = 0; j < n; ++j)
        out[j] = exp2_one (x[j]);
}

void exp2_block (const double* x, int n, double* out) noexcept
{
    static const rsplold::KernelPath path = rsplold::kernel_path();
    exp2_block_on (path, x, n, out);
}

void exp2_block_on (rsplold::KernelPath path, const double* x, int n, double* out) noexcept
{
    if (path != rsplold::KernelPath::sse2)
        exp2_block_avx (x, n, out);
    else
        exp2_block_plain (x, n, out);
}

// The eight sections' frequencies kept in [lo, hi] as std::clamp (v, lo, hi) keeps them (its
// min (max (v, lo), hi), also where the ends cross), one that is not finite or not above 0
// replaced by its target; two at a time, the same choices as one by one.
void keep_sections_in_range (double* freq, const double* target, double lo, double hi) noexcept
{
    if (! (lo <= hi))
    {
        for (int k = 0; k < 8; ++k)
            freq[k] = (std::isfinite (freq[k]) && freq[k] > 0.0) ? std::min (std::max (freq[k], lo), hi) : target[k];
        return;
    }
    const __m128d low = _mm_set1_pd (lo), high = _mm_set1_pd (hi), zero = _mm_setzero_pd(), infinity = _mm_set1_pd (INFINITY);
    const auto pick = [] (__m128d mask, __m128d yes, __m128d no) { return _mm_or_pd (_mm_and_pd (mask, yes), _mm_andnot_pd (mask, no)); };
    for (int k = 0; k < 8; k += 2)
    {
        const __m128d v = _mm_loadu_pd (freq + k);
        // Finite and above 0: above 0 and below infinity (a value that is not a number is neither).
        const __m128d usable = _mm_and_pd (_mm_cmpgt_pd (v, zero), _mm_cmplt_pd (v, infinity));
        // clamp as min (max (v, lo), hi): max (v, lo) is v < lo ? lo : v, min (m, hi) is hi < m ? hi : m.
        const __m128d m = pick (_mm_cmplt_pd (v, low), low, v);
        const __m128d clamped = pick (_mm_cmplt_pd (high, m), high, m);
        _mm_storeu_pd (freq + k, pick (usable, clamped, _mm_loadu_pd (target + k)));
    }
}

bool sync_steps_plain (const float* curve, double bend, double inc, double ratio, int n, double* bent, double* step) noexcept
{
    for (int j = 0; j < n; ++j)
        bent[j] = ((double) curve[j] - 0.5) * bend;
    exp2_block_plain (bent, n, bent);
    bool unit = true;
    for (int j = 0; j < n; ++j)
    {
        step[j] = ratio * (inc * bent[j]);
        unit = unit && step[j] >= 0.0 && step[j] < 1.0;
    }
    return unit;
}

namespace
{
[[gnu::target ("avx")]] bool sync_steps_avx (const float* curve, double bend, double inc, double ratio, int n, double* bent,
                                             double* step) noexcept
{
    const __m256d half = _mm256_set1_pd (0.5), by = _mm256_set1_pd (bend);
    int j = 0;
    for (; j + 4 <= n; j += 4)
        _mm256_storeu_pd (bent + j, _mm256_mul_pd (_mm256_sub_pd (_mm256_cvtps_pd (_mm_loadu_ps (curve + j)), half), by));
    for (; j < n; ++j)
        bent[j] = ((double) curve[j] - 0.5) * bend;
    exp2_block_avx (bent, n, bent);
    const __m256d step_inc = _mm256_set1_pd (inc), step_ratio = _mm256_set1_pd (ratio);
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd (1.0);
    __m256d inside = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
    for (j = 0; j + 4 <= n; j += 4)
    {
        const __m256d s = _mm256_mul_pd (step_ratio, _mm256_mul_pd (step_inc, _mm256_loadu_pd (bent + j)));
        _mm256_storeu_pd (step + j, s);
        inside = _mm256_and_pd (inside, _mm256_and_pd (_mm256_cmp_pd (s, zero, _CMP_GE_OQ), _mm256_cmp_pd (s, one, _CMP_LT_OQ)));
    }
    bool unit = _mm256_movemask_pd (inside) == 0xf;
    for (; j < n; ++j)
    {
        step[j] = ratio * (inc * bent[j]);
        unit = unit && step[j] >= 0.0 && step[j] < 1.0;
    }
    return unit;
}
}

bool sync_steps (const float* curve, double bend, double inc, double ratio, int n, double* bent, double* step) noexcept
{
    static const rsplold::KernelPath path = rsplold::kernel_path();
    return sync_steps_on (path, curve, bend, inc, ratio, n, bent, step);
}

bool sync_steps_on (rsplold::KernelPath path, const float* curve, double bend, double inc, double ratio, int n, double* bent,
                    double* step) noexcept
{
    if (path != rsplold::KernelPath::sse2)
        return sync_steps_avx (curve, bend, inc, ratio, n, bent, step);
    return sync_steps_plain (curve, bend, inc, ratio, n, bent, step);
}

double sync_master_plain (double master, double inc, int n, double* phases, bool* wraps) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        phases[j] = master;
        master += inc;
        wraps[j] = master >= 1.0 || master < 0.0;
        if (wraps[j])
            master = wrap01 (master);
    }
    return master;
}

namespace
{
// The four bools {m & 1, m & 2, m & 4, m & 8} of a four-bit mask as the bytes of one word.
constexpr std::array<uint32_t, 16> kMaskBools = [] {
    std::array<uint32_t, 16> t {};
    for (uint32_t m = 0; m < 16; ++m)
        for (uint32_t i = 0; i < 4; ++i)
            t[m] |= ((m >> i) & 1u) << (8 * i);
    return t;
}();

// falls[j] = phases[j + 1] < phases[j] for j below count, four at a time.
[[gnu::target ("avx")]] void falls_avx (const double* phases, int count, bool* falls) noexcept
{
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        const int m = _mm256_movemask_pd (_mm256_cmp_pd (_mm256_loadu_pd (phases + j + 1), _mm256_loadu_pd (phases + j), _CMP_LT_OQ));
        std::memcpy (falls + j, &kMaskBools[(size_t) m], 4);
    }
    for (; j < count; ++j)
        falls[j] = phases[j + 1] < phases[j];
}
}

double sync_master (double master, double inc, int n, double* phases, bool* wraps) noexcept
{
    if (! (n > 0 && master >= 0.0 && master < 1.0 && inc > 0.0 && inc <= 0.0625))
        return sync_master_plain (master, inc, n, phases, wraps);
    // wrap01 of a sum in [1, 2) is the sum less one, as the stretches take it; a step below one
    // cycle leaves the next phase below the one before only where it wrapped.
    master = step_phases_in_stretches (master, inc, phases, n);
    static const rsplold::KernelPath path = rsplold::kernel_path();
    if (path != rsplold::KernelPath::sse2)
        falls_avx (phases, n - 1, wraps);
    else
        for (int j = 0; j + 1 < n; ++j)
            wraps[j] = phases[j + 1] < phases[j];
    wraps[n - 1] = master < phases[n - 1];
    return master;
}

double sync_reset (double slave, float mod1, float mod2) noexcept
{
    if (mod1 != 0.0f)
        return wrap01 (0.42 * mod1);
    if (mod2 != 0.0f)
        return wrap01 (slave + (wrap01 (0.5 - slave) - 0.5) * (1.0 - 0.9 * std::abs (mod2)));
    return 0.0;
}

double sync_slave_plain (double slave, const double* step, const bool* wraps, float mod1, float mod2, int n,
                         double* phases) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        phases[j] = slave;
        slave = wraps[j] ? sync_reset (slave, mod1, mod2) : wrap01 (slave + step[j]);
    }
    return slave;
}

namespace
{
// The slave's chain from a slave in [0, 1). With UnitSteps the caller has checked every step to
// lie in [0, 1), so the slave lands below 2 and wrap01 is the rare subtraction of one.
template <bool UnitSteps>
double sync_slave_chain (double slave, const double* step, const bool* wraps, float mod1, float mod2, int n,
                         double* phases) noexcept
{
    if (! (slave >= 0.0 && slave < 1.0))
        return sync_slave_plain (slave, step, wraps, mod1, mod2, n, phases);
    for (int j = 0; j < n; ++j)
    {
        phases[j] = slave;
        if (wraps[j]) [[unlikely]]
            slave = sync_reset (slave, mod1, mod2);
        else if (UnitSteps || (step[j] >= 0.0 && step[j] < 1.0)) [[likely]]
        {
            double x = slave + step[j];
            if (x >= 1.0) [[unlikely]]
                x -= 1.0;
            slave = x;
        }
        else
            slave = wrap01 (slave + step[j]);
    }
    return slave;
}
} // namespace

double sync_slave (double slave, const double* step, const bool* wraps, float mod1, float mod2, int n,
                   double* phases) noexcept
{
    return sync_slave_chain<false> (slave, step, wraps, mod1, mod2, n, phases);
}

double sync_slave_unit_steps (double slave, const double* step, const bool* wraps, float mod1, float mod2, int n,
                              double* phases) noexcept
{
    return sync_slave_chain<true> (slave, step, wraps, mod1, mod2, n, phases);
}
}
