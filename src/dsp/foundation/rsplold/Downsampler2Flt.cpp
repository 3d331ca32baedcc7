// 2-to-1 decimator of two first-order all-pass chains (7 coefficients).
#include "dsp/foundation/rsplold/Downsampler2Flt.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <immintrin.h>

#include <cstring>
#include <type_traits>

namespace rsplold
{

namespace
{

// Last outputs of the all-pass sections (path A: 0 to 3, path B: 0 to 2).
struct Sections
{
    float a0, b0, a1, b1, a2, b2, a3;

    // Runs A1 .. A3 and B1, B2 from the new first-section outputs na0 and nb0; returns the sum of
    // both paths.
    inline float advance (float na0, float nb0, const float c[7]) noexcept
    {
        const float na1 = (na0 - a1) * c[2] + a0;
        const float nb1 = (nb0 - b1) * c[3] + b0;
        const float na2 = (na1 - a2) * c[4] + a1;
        const float nb2 = (nb1 - b2) * c[5] + b1;
        const float na3 = (na2 - a3) * c[6] + a2;
        a0 = na0; b0 = nb0; a1 = na1; b1 = nb1; a2 = na2; b2 = nb2; a3 = na3;
        return na3 + nb2;
    }
};

} // namespace

const float Downsampler2Flt::_coef_arr [7] =
{
    0.0457280986f, 0.168088004f, 0.332500994f, 0.504486024f, 0.663201988f, 0.803780973f, 0.933856010f
};

Downsampler2Flt::Downsampler2Flt ()
{
    set_coefs (_coef_arr);
}

void Downsampler2Flt::set_coefs (const float coef_arr [7]) noexcept
{
    for (int i = 0; i < 7; ++i)
        _coef[i] = coef_arr[i];
}

void Downsampler2Flt::clear_buffers () noexcept
{
    _x_a = _x_b = 0;
    _a0 = _b0 = _a1 = _b1 = _a2 = _b2 = _a3 = 0;
}

namespace
{
// One input pair (e, o) in lanes 0 and 1, the others zero; copied out first, a caller's buffer
// being only float-aligned.
[[gnu::always_inline]] inline __m128 load_pair (const float* p) noexcept
{
    double pair;
    std::memcpy (&pair, p, sizeof (pair));
    return _mm_castpd_ps (_mm_set_sd (pair));
}

// Both paths side by side in lanes (B, A) of one vector, stage by stage; lane for lane the same
// operations as the scalar sections (Downsampler2Flt::Run). Stage 3 exists on path A only (lane 0
// gets a zero coefficient and is never read).
struct PairLanes
{
    __m128 c0, c1, c2, c3;
    __m128 x1, y0, y1, y2, y3;
    __m128 n2, n3; // the last step's path-B and path-A outputs

    [[gnu::always_inline]] inline void step (__m128 x) noexcept
    {
        const __m128 n0 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (x, y0), c0), x1);
        const __m128 n1 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (n0, y1), c1), y0);
        n2 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (n1, y2), c2), y1);
        n3 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (n2, y3), c3), y2);
        x1 = x; y0 = n0; y1 = n1; y2 = n2; y3 = n3;
    }
};

// The decimator's loop, inlined into a plain and a 256-bit-era build (three-operand forms, so
// none of the register copies the two-operand ones need).
[[gnu::always_inline]] inline void decimate (PairLanes& state, float dst[], const float src[], long nbr_spl) noexcept
{
    // A local copy: the stores to dst could otherwise reach the state, which would then live in
    // memory rather than in registers.
    PairLanes d = state;
    // Four outputs a pass: the four steps' na3 (lane 1 of n3) and nb2 (lane 0 of n2) gathered
    // into two vectors and summed, na3 + nb2 as the scalar sum.
    long i = 0;
    for (; i + 4 <= nbr_spl; i += 4)
    {
        d.step (load_pair (src + 2 * i));
        const __m128 b0 = d.n2, a0 = d.n3;
        d.step (load_pair (src + 2 * i + 2));
        const __m128 p01 = _mm_unpacklo_ps (b0, d.n2); // nb2 of steps 0, 1 in lanes 0, 1
        const __m128 q01 = _mm_unpacklo_ps (a0, d.n3); // na3 of steps 0, 1 in lanes 2, 3
        d.step (load_pair (src + 2 * i + 4));
        const __m128 b2 = d.n2, a2 = d.n3;
        d.step (load_pair (src + 2 * i + 6));
        const __m128 p23 = _mm_unpacklo_ps (b2, d.n2);
        const __m128 q23 = _mm_unpacklo_ps (a2, d.n3);
        _mm_storeu_ps (dst + i, _mm_add_ps (_mm_movehl_ps (q23, q01), _mm_movelh_ps (p01, p23)));
    }
    for (; i < nbr_spl; ++i)
    {
        d.step (load_pair (src + 2 * i));
        dst[i] = _mm_cvtss_f32 (_mm_add_ss (_mm_shuffle_ps (d.n3, d.n3, _MM_SHUFFLE (1, 1, 1, 1)), d.n2));
    }
    state = d;
}

void decimate_sse2 (PairLanes& d, float dst[], const float src[], long nbr_spl) noexcept
{
    decimate (d, dst, src, nbr_spl);
}

[[gnu::target ("avx")]] void decimate_avx (PairLanes& d, float dst[], const float src[], long nbr_spl) noexcept
{
    decimate (d, dst, src, nbr_spl);
}
} // namespace

void Downsampler2Flt::downsample_block (float dst[], const float src[], long nbr_spl) noexcept
{
    downsample_block_on (kernel_path() != KernelPath::sse2, dst, src, nbr_spl);
}

void Downsampler2Flt::downsample_block_on (bool avx, float dst[], const float src[], long nbr_spl) noexcept
{
    PairLanes d;
    d.c0 = _mm_setr_ps (_coef[1], _coef[0], 0, 0);
    d.c1 = _mm_setr_ps (_coef[3], _coef[2], 0, 0);
    d.c2 = _mm_setr_ps (_coef[5], _coef[4], 0, 0);
    d.c3 = _mm_setr_ps (0, _coef[6], 0, 0);
    d.x1 = _mm_setr_ps (_x_b, _x_a, 0, 0);
    d.y0 = _mm_setr_ps (_b0, _a0, 0, 0);
    d.y1 = _mm_setr_ps (_b1, _a1, 0, 0);
    d.y2 = _mm_setr_ps (_b2, _a2, 0, 0);
    d.y3 = _mm_setr_ps (0, _a3, 0, 0);
    d.n2 = d.n3 = _mm_setzero_ps();
    if (avx)
        decimate_avx (d, dst, src, nbr_spl);
    else
        decimate_sse2 (d, dst, src, nbr_spl);
    alignas (16) float v[4];
    _mm_store_ps (v, d.x1); _x_b = v[0]; _x_a = v[1];
    _mm_store_ps (v, d.y0); _b0 = v[0]; _a0 = v[1];
    _mm_store_ps (v, d.y1); _b1 = v[0]; _a1 = v[1];
    _mm_store_ps (v, d.y2); _b2 = v[0]; _a2 = v[1];
    _mm_store_ps (v, d.y3); _a3 = v[1];
}

void Downsampler2Flt::phase_block (float dst[], const float src[], long nbr_spl) noexcept
{
    float xb = _x_b;
    Sections s { _a0, _b0, _a1, _b1, _a2, _b2, _a3 };
    const float* c = _coef;
    for (long n = 0; n < nbr_spl; ++n)
    {
        const float e   = src[n];
        const float na0 = (0 - s.a0) * c[0];
        const float nb0 = (e - s.b0) * c[1] + xb;
        xb = e;
        dst[n] = s.advance (na0, nb0, c);
    }
    // Path A only rings out: flush what is too small for normal floats.
    volatile float anti_denormal = 1e-20f;
    _a0 = (s.a0 + anti_denormal) - anti_denormal;
    _a1 = (s.a1 + anti_denormal) - anti_denormal;
    _a2 = (s.a2 + anti_denormal) - anti_denormal;
    _a3 = (s.a3 + anti_denormal) - anti_denormal;
    _x_a = 0;
    _x_b = xb;
    _b0 = s.b0; _b1 = s.b1; _b2 = s.b2;
}

namespace
{
// Four decimators in 256-bit registers, each one's path A in lane k of the low half and its path
// B in lane k of the high one: x the last inputs (odd low, even high), s0 to s2 both paths'
// section outputs, s3 path A's last section (its high half runs with a zero coefficient and is
// never read). A struct, as a lambda would not take the function's target.
struct FourLanes
{
    __m256 c0, c1, c2, c3;
    __m256 x, s0, s1, s2, s3;

    // One step of every decimator from its inputs (odd low, even high); returns the four outputs,
    // na3 + nb2 as the scalar sum. Lane for lane the scalar sections' operations.
    [[gnu::target ("avx")]] inline __m128 step (__m256 in) noexcept
    {
        const __m256 n0 = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (in, s0), c0), x);
        const __m256 n1 = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (n0, s1), c1), s0);
        const __m256 n2 = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (n1, s2), c2), s1);
        const __m256 n3 = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (n2, s3), c3), s2);
        x = in; s0 = n0; s1 = n1; s2 = n2; s3 = n3;
        return _mm_add_ps (_mm256_castps256_ps128 (n3), _mm256_extractf128_ps (n2, 1));
    }
};


// The four states' fields (xa xb a0 b0 | a1 b1 a2 b2 in a row each) turned into the lanes.
[[gnu::target ("avx")]] inline void load_four (FourLanes& d, Downsampler2Flt::State* const state[4]) noexcept
{
    const __m256 r0 = _mm256_loadu_ps (Downsampler2Flt::fields_of (*state[0])), r1 = _mm256_loadu_ps (Downsampler2Flt::fields_of (*state[1]));
    const __m256 r2 = _mm256_loadu_ps (Downsampler2Flt::fields_of (*state[2])), r3 = _mm256_loadu_ps (Downsampler2Flt::fields_of (*state[3]));
    const __m256 lo01 = _mm256_unpacklo_ps (r0, r1), hi01 = _mm256_unpackhi_ps (r0, r1);
    const __m256 lo23 = _mm256_unpacklo_ps (r2, r3), hi23 = _mm256_unpackhi_ps (r2, r3);
    const __m256 xa_a1 = _mm256_shuffle_ps (lo01, lo23, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 xb_b1 = _mm256_shuffle_ps (lo01, lo23, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 a0_a2 = _mm256_shuffle_ps (hi01, hi23, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 b0_b2 = _mm256_shuffle_ps (hi01, hi23, _MM_SHUFFLE (3, 2, 3, 2));
    d.x = _mm256_permute2f128_ps (xa_a1, xb_b1, 0x20);
    d.s1 = _mm256_permute2f128_ps (xa_a1, xb_b1, 0x31);
    d.s0 = _mm256_permute2f128_ps (a0_a2, b0_b2, 0x20);
    d.s2 = _mm256_permute2f128_ps (a0_a2, b0_b2, 0x31);
    d.s3 = _mm256_setr_ps (state[0]->a3, state[1]->a3, state[2]->a3, state[3]->a3, 0, 0, 0, 0);
}

// The lanes turned back into the four states.
[[gnu::target ("avx")]] inline void store_four (const FourLanes& d, Downsampler2Flt::State* const state[4]) noexcept
{
    const __m256 xa_a1 = _mm256_permute2f128_ps (d.x, d.s1, 0x20), xb_b1 = _mm256_permute2f128_ps (d.x, d.s1, 0x31);
    const __m256 a0_a2 = _mm256_permute2f128_ps (d.s0, d.s2, 0x20), b0_b2 = _mm256_permute2f128_ps (d.s0, d.s2, 0x31);
    const __m256 x01 = _mm256_unpacklo_ps (xa_a1, xb_b1), x23 = _mm256_unpackhi_ps (xa_a1, xb_b1);
    const __m256 s01 = _mm256_unpacklo_ps (a0_a2, b0_b2), s23 = _mm256_unpackhi_ps (a0_a2, b0_b2);
    _mm256_storeu_ps (Downsampler2Flt::fields_of (*state[0]), _mm256_shuffle_ps (x01, s01, _MM_SHUFFLE (1, 0, 1, 0)));
    _mm256_storeu_ps (Downsampler2Flt::fields_of (*state[1]), _mm256_shuffle_ps (x01, s01, _MM_SHUFFLE (3, 2, 3, 2)));
    _mm256_storeu_ps (Downsampler2Flt::fields_of (*state[2]), _mm256_shuffle_ps (x23, s23, _MM_SHUFFLE (1, 0, 1, 0)));
    _mm256_storeu_ps (Downsampler2Flt::fields_of (*state[3]), _mm256_shuffle_ps (x23, s23, _MM_SHUFFLE (3, 2, 3, 2)));
    alignas (16) float a3[4];
    _mm_store_ps (a3, _mm256_castps256_ps128 (d.s3));
    for (int k = 0; k < 4; ++k)
        state[k]->a3 = a3[k];
}

// Inputs at..at + 7 of the four rows (four steps' even and odd samples) as four steps' inputs:
// in[j] holds step j's odd sample of every row low and its even one high.
[[gnu::target ("avx")]] inline void inputs_of_four_steps (const float* const src[4], long at, __m256 in[4]) noexcept
{
    const __m256 r0 = _mm256_loadu_ps (src[0] + at), r1 = _mm256_loadu_ps (src[1] + at);
    const __m256 r2 = _mm256_loadu_ps (src[2] + at), r3 = _mm256_loadu_ps (src[3] + at);
    const __m256 lo01 = _mm256_unpacklo_ps (r0, r1), hi01 = _mm256_unpackhi_ps (r0, r1);
    const __m256 lo23 = _mm256_unpacklo_ps (r2, r3), hi23 = _mm256_unpackhi_ps (r2, r3);
    // Steps 0 and 2 (low and high halves), then 1 and 3.
    const __m256 e02 = _mm256_shuffle_ps (lo01, lo23, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 o02 = _mm256_shuffle_ps (lo01, lo23, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 e13 = _mm256_shuffle_ps (hi01, hi23, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 o13 = _mm256_shuffle_ps (hi01, hi23, _MM_SHUFFLE (3, 2, 3, 2));
    in[0] = _mm256_permute2f128_ps (o02, e02, 0x20);
    in[1] = _mm256_permute2f128_ps (o13, e13, 0x20);
    in[2] = _mm256_permute2f128_ps (o02, e02, 0x31);
    in[3] = _mm256_permute2f128_ps (o13, e13, 0x31);
}
} // namespace

[[gnu::target ("avx")]] void downsample_four_avx (const float coef[7], Downsampler2Flt::State* const state[4],
                                                  const float* const src[4], float* const dst[4], long n) noexcept
{
    FourLanes d;
    d.c0 = _mm256_setr_ps (coef[0], coef[0], coef[0], coef[0], coef[1], coef[1], coef[1], coef[1]);
    d.c1 = _mm256_setr_ps (coef[2], coef[2], coef[2], coef[2], coef[3], coef[3], coef[3], coef[3]);
    d.c2 = _mm256_setr_ps (coef[4], coef[4], coef[4], coef[4], coef[5], coef[5], coef[5], coef[5]);
    d.c3 = _mm256_setr_ps (coef[6], coef[6], coef[6], coef[6], 0, 0, 0, 0);
    load_four (d, state);
    const float* const s0 = src[0];
    const float* const s1 = src[1];
    const float* const s2 = src[2];
    const float* const s3 = src[3];
    float* const d0 = dst[0];
    float* const d1 = dst[1];
    float* const d2 = dst[2];
    float* const d3 = dst[3];
    const float* const rows[4] = { s0, s1, s2, s3 };
    // Four output samples of every decimator a pass, turned back into each one's four.
    long i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m256 in[4];
        inputs_of_four_steps (rows, 2 * i, in);
        __m128 y0 = d.step (in[0]), y1 = d.step (in[1]), y2 = d.step (in[2]), y3 = d.step (in[3]);
        _MM_TRANSPOSE4_PS (y0, y1, y2, y3);
        _mm_storeu_ps (d0 + i, y0);
        _mm_storeu_ps (d1 + i, y1);
        _mm_storeu_ps (d2 + i, y2);
        _mm_storeu_ps (d3 + i, y3);
    }
    for (; i < n; ++i)
    {
        const long e = 2 * i, o = 2 * i + 1;
        alignas (16) float y[4];
        _mm_store_ps (y, d.step (_mm256_setr_ps (s0[o], s1[o], s2[o], s3[o], s0[e], s1[e], s2[e], s3[e])));
        d0[i] = y[0];
        d1[i] = y[1];
        d2[i] = y[2];
        d3[i] = y[3];
    }
    store_four (d, state);
}

namespace
{
// Two decimators in one 128-bit register, lanes (A, B) of decimator 0 then of decimator 1: x the
// last inputs (odd, even), s0 to s2 both paths' section outputs, s3 path A's last section (the B
// lanes run with a zero coefficient and are never read). A struct, as a lambda would not take the
// function's target.
struct TwoLanes
{
    __m128 c0, c1, c2, c3;
    __m128 x, s0, s1, s2, s3;

    // One step of both decimators from their inputs (odd, even, odd, even); lanes 0 and 2 of the
    // result are the two outputs, na3 + nb2 as the scalar sum. Lane for lane the scalar sections'
    // operations.
    [[gnu::target ("avx")]] inline __m128 step (__m128 in) noexcept
    {
        const __m128 n0 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (in, s0), c0), x);
        const __m128 n1 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (n0, s1), c1), s0);
        const __m128 n2 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (n1, s2), c2), s1);
        const __m128 n3 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (n2, s3), c3), s2);
        x = in; s0 = n0; s1 = n1; s2 = n2; s3 = n3;
        return _mm_add_ps (n3, _mm_shuffle_ps (n2, n2, _MM_SHUFFLE (3, 3, 1, 1)));
    }
};
} // namespace

[[gnu::target ("avx")]] void downsample_two_avx (const float coef[7], Downsampler2Flt::State* const state[2],
                                                 const float* const src[2], float* const dst[2], long n) noexcept
{
    TwoLanes d;
    d.c0 = _mm_setr_ps (coef[0], coef[1], coef[0], coef[1]);
    d.c1 = _mm_setr_ps (coef[2], coef[3], coef[2], coef[3]);
    d.c2 = _mm_setr_ps (coef[4], coef[5], coef[4], coef[5]);
    d.c3 = _mm_setr_ps (coef[6], 0, coef[6], 0);
    // A state's fields run xa xb a0 b0 | a1 b1 a2 b2: its (A, B) pairs side by side already.
    float* const f0 = Downsampler2Flt::fields_of (*state[0]);
    float* const f1 = Downsampler2Flt::fields_of (*state[1]);
    {
        const __m128 p0 = _mm_loadu_ps (f0), q0 = _mm_loadu_ps (f0 + 4);
        const __m128 p1 = _mm_loadu_ps (f1), q1 = _mm_loadu_ps (f1 + 4);
        d.x = _mm_movelh_ps (p0, p1);
        d.s0 = _mm_movehl_ps (p1, p0);
        d.s1 = _mm_movelh_ps (q0, q1);
        d.s2 = _mm_movehl_ps (q1, q0);
        d.s3 = _mm_setr_ps (state[0]->a3, 0, state[1]->a3, 0);
    }
    const float* const s0 = src[0];
    const float* const s1 = src[1];
    float* const d0 = dst[0];
    float* const d1 = dst[1];
    // Four output samples of both decimators a pass: each one's inputs come as (even, odd) pairs,
    // turned into (odd, even) by the shuffle that puts the two side by side.
    long i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 a0 = _mm_loadu_ps (s0 + 2 * i), a1 = _mm_loadu_ps (s0 + 2 * i + 4);
        const __m128 b0 = _mm_loadu_ps (s1 + 2 * i), b1 = _mm_loadu_ps (s1 + 2 * i + 4);
        const __m128 y0 = d.step (_mm_shuffle_ps (a0, b0, _MM_SHUFFLE (0, 1, 0, 1)));
        const __m128 y1 = d.step (_mm_shuffle_ps (a0, b0, _MM_SHUFFLE (2, 3, 2, 3)));
        const __m128 y2 = d.step (_mm_shuffle_ps (a1, b1, _MM_SHUFFLE (0, 1, 0, 1)));
        const __m128 y3 = d.step (_mm_shuffle_ps (a1, b1, _MM_SHUFFLE (2, 3, 2, 3)));
        const __m128 u01 = _mm_shuffle_ps (y0, y1, _MM_SHUFFLE (2, 0, 2, 0)); // y0[0] y0[2] y1[0] y1[2]
        const __m128 u23 = _mm_shuffle_ps (y2, y3, _MM_SHUFFLE (2, 0, 2, 0));
        _mm_storeu_ps (d0 + i, _mm_shuffle_ps (u01, u23, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (d1 + i, _mm_shuffle_ps (u01, u23, _MM_SHUFFLE (3, 1, 3, 1)));
    }
    for (; i < n; ++i)
    {
        const long e = 2 * i, o = 2 * i + 1;
        alignas (16) float y[4];
        _mm_store_ps (y, d.step (_mm_setr_ps (s0[o], s0[e], s1[o], s1[e])));
        d0[i] = y[0];
        d1[i] = y[2];
    }
    _mm_storeu_ps (f0, _mm_movelh_ps (d.x, d.s0));
    _mm_storeu_ps (f0 + 4, _mm_movelh_ps (d.s1, d.s2));
    _mm_storeu_ps (f1, _mm_movehl_ps (d.s0, d.x));
    _mm_storeu_ps (f1 + 4, _mm_movehl_ps (d.s2, d.s1));
    alignas (16) float a3[4];
    _mm_store_ps (a3, d.s3);
    state[0]->a3 = a3[0];
    state[1]->a3 = a3[2];
}

} // namespace rsplold
