// 2-to-1 decimator of two first-order all-pass chains (7 coefficients).
#include "dsp/foundation/rsplold/Downsampler2Flt.h"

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
    float xa = _x_a, xb = _x_b;
    Sections s { _a0, _b0, _a1, _b1, _a2, _b2, _a3 };
    const float* c = _coef;
    for (long n = 0; n < nbr_spl; ++n)
    {
        const float e   = src[2 * n];
        const float o   = src[2 * n + 1];
        const float na0 = (o - s.a0) * c[0] + xa;
        xa = o;
        const float nb0 = (e - s.b0) * c[1] + xb;
        xb = e;
        dst[n] = s.advance (na0, nb0, c);
    }
    _x_a = xa; _x_b = xb;
    _a0 = s.a0; _b0 = s.b0; _a1 = s.a1; _b1 = s.b1; _a2 = s.a2; _b2 = s.b2; _a3 = s.a3;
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
