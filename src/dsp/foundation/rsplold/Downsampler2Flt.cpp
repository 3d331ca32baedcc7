// 2-to-1 decimator of two first-order all-pass chains (7 coefficients).
#include "dsp/foundation/rsplold/Downsampler2Flt.h"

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

void Downsampler2Flt::downsample_block (float dst[], const float src[], long nbr_spl) noexcept
{
    // Both paths side by side in lanes (B, A) of one vector, stage by stage; lane for lane the
    // same operations as the scalar sections. Stage 3 exists on path A only (lane 0 gets a zero
    // coefficient and is never read).
    const __m128 c0 = _mm_setr_ps (_coef[1], _coef[0], 0, 0);
    const __m128 c1 = _mm_setr_ps (_coef[3], _coef[2], 0, 0);
    const __m128 c2 = _mm_setr_ps (_coef[5], _coef[4], 0, 0);
    const __m128 c3 = _mm_setr_ps (0, _coef[6], 0, 0);
    __m128 x1 = _mm_setr_ps (_x_b, _x_a, 0, 0);
    __m128 y0 = _mm_setr_ps (_b0, _a0, 0, 0);
    __m128 y1 = _mm_setr_ps (_b1, _a1, 0, 0);
    __m128 y2 = _mm_setr_ps (_b2, _a2, 0, 0);
    __m128 y3 = _mm_setr_ps (0, _a3, 0, 0);
    for (long n = 0; n < nbr_spl; ++n)
    {
        // (e, o): the pair copied out first, a caller's buffer being only float-aligned.
        double pair;
        std::memcpy (&pair, src + 2 * n, sizeof (pair));
        const __m128 x  = _mm_castpd_ps (_mm_set_sd (pair));
        const __m128 n0 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (x, y0), c0), x1);
        const __m128 n1 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (n0, y1), c1), y0);
        const __m128 n2 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (n1, y2), c2), y1);
        const __m128 n3 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (n2, y3), c3), y2);
        x1 = x; y0 = n0; y1 = n1; y2 = n2; y3 = n3;
        // na3 (lane 1 of n3) + nb2 (lane 0 of n2)
        dst[n] = _mm_cvtss_f32 (_mm_add_ss (_mm_shuffle_ps (n3, n3, _MM_SHUFFLE (1, 1, 1, 1)), n2));
    }
    alignas (16) float v[4];
    _mm_store_ps (v, x1); _x_b = v[0]; _x_a = v[1];
    _mm_store_ps (v, y0); _b0 = v[0]; _a0 = v[1];
    _mm_store_ps (v, y1); _b1 = v[0]; _a1 = v[1];
    _mm_store_ps (v, y2); _b2 = v[0]; _a2 = v[1];
    _mm_store_ps (v, y3); _a3 = v[1];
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
