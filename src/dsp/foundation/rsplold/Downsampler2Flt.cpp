// 2-to-1 decimator of two first-order all-pass chains (7 coefficients).
#include "dsp/foundation/rsplold/Downsampler2Flt.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <emmintrin.h>

#include <cstring>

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

} // namespace rsplold
