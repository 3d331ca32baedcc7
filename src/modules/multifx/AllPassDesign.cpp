// The all-pass designs of the sweeping kinds.
#include "modules/multifx/AllPassDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace sorbel::multifx
{
namespace
{
// The tangent as a quotient n / d of the reduced angle (n / d = tan (x), or -d / n = tan (x)
// above pi/4, where the angle is taken as x - pi/2 in three parts so that it keeps its
// precision); `upper` tells which.
struct Quotient
{
    double n, d;
    double upper; // 1 above pi/4, else 0
};

[[gnu::always_inline]] inline Quotient quotient (double x) noexcept
{
    const double upper = (double) (x > 0.78539816339744830962);
    const double y = 2.0 * upper;
    const double z = ((x - y * 7.853981554508209228515625E-1) - y * 7.94662735614792836714E-9) - y * 3.06161699786838294307E-17;
    const double zz = z * z;
    const double p = (-1.30936939181383777646E4 * zz + 1.15351664838587416140E6) * zz - 1.79565251976484877988E7;
    const double q = (((zz + 1.36812963470692954678E4) * zz - 1.32089234440210967447E6) * zz + 2.50083801823357915839E7) * zz
                   - 5.38695755929454629881E7;
    return { z * q + z * (zz * p), q, upper };
}
}

double allpass_tan (double x) noexcept
{
    const Quotient t = quotient (x);
    return t.upper != 0.0 ? -t.d / t.n : t.n / t.d;
}

void allpass_coefficients (const double* freq, double rate, float* out, int count) noexcept
{
    // (1 - t) / (1 + t) with t = n / d is (d - n) / (d + n); with t = -d / n it is
    // (n + d) / (n - d): the quotients are worked out two sections per register, lane by lane
    // the arithmetic of `quotient` (the angle as f times pi / rate), and each coefficient takes
    // one division.
    using Lanes = juce::dsp::SIMDRegister<double>;
    static_assert (Lanes::size() == 2);
    const auto c = [] (double v) { return Lanes::expand (v); };
    const Lanes scale = c (M_PI / rate);
    int k = 0;
    for (; k + 1 < count; k += 2)
    {
        alignas (16) const double f[2] = { freq[k], freq[k + 1] };
        const Lanes xl = Lanes::fromRawArray (f) * scale;
        const Lanes y = c (2.0) & Lanes::greaterThan (xl, c (0.78539816339744830962));
        const Lanes z = ((xl - y * c (7.853981554508209228515625E-1)) - y * c (7.94662735614792836714E-9))
                      - y * c (3.06161699786838294307E-17);
        const Lanes zz = z * z;
        const Lanes p = (c (-1.30936939181383777646E4) * zz + c (1.15351664838587416140E6)) * zz - c (1.79565251976484877988E7);
        const Lanes q = (((zz + c (1.36812963470692954678E4)) * zz - c (1.32089234440210967447E6)) * zz
                         + c (2.50083801823357915839E7))
                            * zz
                      - c (5.38695755929454629881E7);
        const Lanes n = z * q + z * (zz * p);
        const Lanes s = y - c (1.0); // 1 above pi/4, else -1
        alignas (16) double num[2], den[2];
        (q + s * n).copyToRawArray (num);
        (n - s * q).copyToRawArray (den);
        out[k] = (float) (num[0] / den[0]);
        out[k + 1] = (float) (num[1] / den[1]);
    }
    for (; k < count; ++k)
    {
        const Quotient t = quotient (M_PI * freq[k] / rate);
        const double s = 2.0 * t.upper - 1.0;
        out[k] = (float) ((t.d + s * t.n) / (t.n - s * t.d));
    }
}
}
