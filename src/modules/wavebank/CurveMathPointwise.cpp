// Curve operations 62..206: blends of the two curves, drives and shapes of A by the amount B,
// crushes, bit operations on 16-bit values, time rereadings of A and local-window statistics.
#include "modules/wavebank/CurveMath.h"
#include "modules/wavebank/CurveMathFamilies.h"
#include "modules/wavebank/WarpBankError.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace sorbel::warpmath::detail
{
namespace
{
constexpr double kPi = std::numbers::pi;

// Reduces t to one period of 2, then mirrors the second half, so values past 1 bounce back down:
// 1.25 gives 0.75, and -0.25 wraps to 1.75 and gives 0.25. The result lies in 0..1 for finite
// input of either sign.
double fold01 (double t) noexcept
{
    t -= 2.0 * std::floor (t / 2.0);
    return t <= 1.0 ? t : 2.0 - t;
}

double frac (double v) noexcept { return v - std::floor (v); }

// Expects a and b already clamped to 0..1 by apply_extended. u and v are the same values recentred
// to -1..1. Some results leave 0..1 and rely on the clamp in math_apply's frame.
double blend (int id, double a, double b)
{
    const double u = 2.0 * a - 1.0, v = 2.0 * b - 1.0;
    switch (id)
    {
        case 62: return (a + b) / 2.0;
        // The tiny term turns 0/0 into 0 when both curves are zero at this point.
        case 63: return 2.0 * a * b / (a + b + 1e-12);
        case 64: return std::sqrt ((a * a + b * b) / 2.0);
        case 65: return std::cbrt ((a * a * a + b * b * b) / 2.0);
        case 66: return 1.0 - (1.0 - a) * (1.0 - b);
        case 67: return a < 0.5 ? 2.0 * a * b : 1.0 - 2.0 * (1.0 - a) * (1.0 - b);
        case 68: return b < 0.5 ? 2.0 * a * b : 1.0 - 2.0 * (1.0 - a) * (1.0 - b);
        case 69: return 2.0 * b * a + (1.0 - 2.0 * b) * a * a;
        case 70: return a / std::max (1.0 - b, 1e-6);
        case 71: return 1.0 - (1.0 - a) / std::max (b, 1e-6);
        case 72: return a + b - 2.0 * a * b;
        case 73: return b < 0.5 ? std::min (a, 2.0 * b) : std::max (a, 2.0 * b - 1.0);
        // The two branches meet at b = 0.5, where both divisors are 1 and the result is a. The
        // 1e-6 floors cover b = 0 and b = 1.
        case 74: return b < 0.5 ? 1.0 - (1.0 - a) / std::max (2.0 * b, 1e-6) : a / std::max (2.0 * (1.0 - b), 1e-6);
        case 75: return a + 2.0 * b - 1.0;
        case 76: return a + b >= 1.0 ? 1.0 : 0.0;
        case 77: return 1.0 - std::abs (1.0 - a - b);
        case 78: return 1.0 - std::abs (a - b);
        case 79: return a * a / std::max (1.0 - b, 1e-6);
        case 80: return b * b / std::max (1.0 - a, 1e-6);
        // Smooth minimum: equal inputs come back unchanged, while a = 0 with b = 1 gives about
        // 0.087 instead of 0. The next case is the matching smooth maximum.
        case 81: return -std::log ((std::exp (-8.0 * a) + std::exp (-8.0 * b)) / 2.0) / 8.0;
        case 82: return std::log ((std::exp (8.0 * a) + std::exp (8.0 * b)) / 2.0) / 8.0;
        case 83: return std::sqrt ((u * u + v * v) / 2.0);
        case 84: return std::atan2 (v, u) / (2.0 * kPi) + 0.5;
        case 85: return a * b / ((1.0 - a) * (1.0 - b) + a * b + 1e-12);
        default: wavebank::fail ("MATH extended mode invalid");
    }
}

// Here b is the amount, read from the second curve at the same point, so the strength of a drive
// can change along the cycle. Most shapes work on u, the -1..1 form of a, and map01 brings the
// result back.
double drive (int id, double a, double b)
{
    const double u = 2.0 * a - 1.0, v = 2.0 * b - 1.0;
    switch (id)
    {
        case 86: return map01 (std::sin (kPi * u * (15.0 * b + 1.0)));
        case 87: return fold01 ((u * (15.0 * b + 1.0) + 1.0) / 2.0);
        case 88: return ((1.0 - u * u) * b + 1.0) * u / 2.0 + 0.5;
        case 89: return map01 (b * u * u * u + (1.0 - b) * u);
        case 90: return map01 (b * std::pow (u, 5) + (1.0 - b) * u);
        case 91: return map01 (b * sign_of (u) * std::sqrt (std::abs (u)) + (1.0 - b) * u);
        // The gain in the numerator cancels against the divisor at u = -1 and u = 1, so the ends
        // stay at 0 and 1 for any b and only the slope around the centre grows.
        case 92: return (15.0 * b + 1.0) * (u / 2.0) / (15.0 * b * std::abs (u) + 1.0) + 0.5;
        case 93: return map01 (std::erf (u * (4.0 * b + 0.25)));
        case 94: return map01 (std::asin (u) * 2.0 * b / kPi + (1.0 - b) * u);
        case 95: return std::atan (4.0 * std::sin (kPi * u * (12.0 * b + 1.0))) / kPi + 0.5;
        case 96: return std::exp (-(31.0 * b + 1.0) * u * u);
        case 97: return 1.0 / ((63.0 * b + 1.0) * u * u + 1.0);
        case 98: return map01 (u >= 0.0 ? u : (1.0 - b) * u);
        case 99: return map01 (u <= 0.0 ? u : (1.0 - b) * u);
        case 100:
        {
            // Dead zone of half-width d, with the rest stretched back to full range. With b = 0.5,
            // d is 0.475, so u = 0.4 gives 0.5 and u = 1 still gives 1. The factor 0.95 keeps the
            // divisor at 0.05 or more.
            const double d = 0.95 * b;
            return map01 (sign_of (u) * std::max (std::abs (u) - d, 0.0) / (1.0 - d));
        }
        case 101: return map01 (sign_of (u) * std::pow (std::abs (u), 1.0 / (7.0 * b + 1.0)));
        case 102: return u / 2.0 / (4.0 * b * std::abs (u) + 1.0) + 0.5;
        case 103: return (4.0 * b * std::abs (u) + 1.0) * u / 2.0 + 0.5;
        case 104: return map01 (std::tanh (2.0 * u + 3.0 * v));
        // Bends the line so that a = b lands on 0.5. With b = 0.25, a = 0.125 gives 0.25 and a =
        // 0.625 gives 0.75. The floors keep the divisors above zero when b is 0 or 1.
        case 105: return b > a ? a / (2.0 * std::max (b, 1e-6)) : (a - b) / (2.0 * std::max (1.0 - b, 1e-6)) + 0.5;
        // The exponent runs from 1/64 at b = 0 through 1 at b = 0.5 to 64 at b = 1.
        case 106: return std::pow (a, std::exp2 (6.0 * v));
        case 107: return b * a * a * (3.0 - 2.0 * a) + (1.0 - b) * a;
        case 108: return b * a * a * a * (6.0 * a * a - 15.0 * a + 10.0) + (1.0 - b) * a;
        case 109: return std::pow (std::max (4.0 * a * (1.0 - a), 0.0), 8.0 * b + 0.25);
        case 110:
        {
            const double z = kPi * u * (12.0 * b + 1.0);
            // At the centre z is 0 and sin(z)/z would be 0/0, so its limit 1 is used.
            return map01 (std::abs (z) < 1e-9 ? 1.0 : std::sin (z) / z);
        }
        case 111: return a + 0.2 * b * std::sin (16.0 * kPi * a);
        case 112: return 4.0 * b * a * (1.0 - a) + (1.0 - b) * a;
        case 113:
        {
            // Logistic map iterated n + 1 times, from one pass at b = 0 to eight at b = 1. r stays
            // within 3..4, which keeps x in 0..1 from pass to pass; a larger r could push it out.
            const double r = 3.0 + b;
            const int n = int (7.0 * b);
            double x = a;
            for (int k = 0; k <= n; ++k)
                x = r * x * (1.0 - x);
            return x;
        }
        case 114: return b * (1.0 - std::abs (u)) + (1.0 - b) * a;
        case 115:
        {
            // The 0.02 floor keeps the fmod divisor above zero at b = 0.
            const double d = 0.98 * b + 0.02;
            return std::fmod (a, d) / d;
        }
        case 116:
        {
            const double d = 0.98 * b + 0.02;
            // std::remainder measures from the nearest multiple of d, giving -d/2..d/2, so the
            // sawtooth is centred and u = 0 yields 0.5.
            return std::remainder (u, d) / d + 0.5;
        }
        case 117: return u >= 0.0 ? fold01 (u * (8.0 * b + 1.0)) : a;
        case 118: return u < 0.0 ? 1.0 - fold01 (-u * (8.0 * b + 1.0)) : a;
        case 119: return b > a ? 1.0 - a : a;
        case 120: return (b >= 0.5 ? u / 2.0 : -u / 2.0) + 0.5;
        case 121: return b <= std::abs (u) ? a : 0.5;
        case 122: return b >= std::abs (u) ? a : 0.5;
        case 123: return b <= a ? 1.0 : 0.0;
        case 124: return map01 (std::tanh (16.0 * (a - b)));
        default: wavebank::fail ("MATH extended mode invalid");
    }
}

// Rounds a to the nearest multiple of 2^-m: a = 0.3 with m = 3 becomes 2.4, then 2, then 0.25.
double quantize_pow2 (double a, int m) { return std::round (a * std::exp2 (m)) / std::exp2 (m); }

double crush (int id, double a, double b, int i)
{
    const double u = 2.0 * a - 1.0, v = 2.0 * b - 1.0;
    // Step count of the cases that use n, falling from 64 at b = 0 to 2 at b = 1. It need not be
    // whole.
    const double n = 62.0 * (1.0 - b) + 2.0;
    switch (id)
    {
        case 125: { const double q = std::floor (126.0 * (1.0 - b)) + 2.0; return std::floor (q * a) / q; }
        case 126: { const double q = std::floor (126.0 * (1.0 - b)) + 2.0; return std::ceil (q * a) / q; }
        case 127:
        {
            // A fractional bit depth from 12 at b = 0 down to 1 at b = 1, crossfaded between the
            // two whole depths around it. With b = 0.5, e is about 2.83, so a = 0.4 mixes 0.5 (2
            // bits) and 0.375 (3 bits) into about 0.396.
            const double e = 11.0 * (1.0 - b) / (4.0 * b + 1.0) + 1.0;
            const double k = std::floor (e), f = e - k;
            return quantize_pow2 (a, int (k)) * (1.0 - f) + quantize_pow2 (a, int (k) + 1) * f;
        }
        case 128:
        {
            // Logarithmic companding: compress, round to 15 steps per side, then expand with the
            // inverse formula, so steps are finer near the centre. mu is at least 1, which keeps
            // log1p(mu) away from zero.
            const double mu = 254.0 * b + 1.0;
            const double y = sign_of (u) * std::log1p (std::abs (u) * mu) / std::log1p (mu);
            const double q = std::round (15.0 * y) / 15.0;
            return map01 (sign_of (q) * std::expm1 (std::log1p (mu) * std::abs (q)) / mu);
        }
        case 129:
        {
            const double l = 30.0 * (1.0 - b) + 2.0;
            const double ln256 = std::log (256.0);
            // Rounds on a logarithmic scale and converts back. With b = 1, l is 2, so a = 0.1 maps
            // to about 0.59, rounds to the half step and returns 15/255, about 0.059.
            return std::expm1 (std::round (std::log1p (255.0 * a) / ln256 * l) / l * ln256) / 255.0;
        }
        case 130:
        {
            const double y = u * n;
            // Keeps only the rounding error, which lies in -0.5..0.5, so the output spans
            // 0.25..0.75.
            return map01 (y - std::round (y));
        }
        // Dither of up to half a step before rounding. The hash depends on the point index alone,
        // so the same curves give the same result on each run.
        case 131: return std::round (((hash01 (uint32_t (i)) - 0.5) / n + a) * n) / n;
        case 132:
        {
            const double s = n * a;
            return (std::floor (s) + (hash01 (uint32_t (i)) < s - std::floor (s) ? 1.0 : 0.0)) / n;
        }
        case 133:
        {
            const double q = std::floor (30.0 * b) + 2.0, s = q * a;
            // Rounds up when the fraction of s exceeds b, which also sets the level count. With b
            // = 0.5, q is 17, so a = 0.7 gives s = 11.9 and the result 12/17.
            return (std::floor (s) + (b < s - std::floor (s) ? 1.0 : 0.0)) / q;
        }
        case 134:
        {
            const double e = std::exp2 (3.0 * v);
            // Rounds in a power-warped domain and undoes the warp with 1/e. e runs from 1/8 to 8,
            // so the inverse exponent is finite.
            return std::pow (std::round (8.0 * std::pow (a, e)) / 8.0, 1.0 / e);
        }
        default: wavebank::fail ("MATH extended mode invalid");
    }
}

uint32_t reverse16 (uint32_t w) noexcept
{
    uint32_t r = 0;
    for (int j = 0; j < 16; ++j)
        if (w & (1u << j))
            r |= 1u << (15 - j);
    return r;
}

// Undoes the w ^ (w >> 1) coding of case 150 by xoring w with its successive right shifts: 6
// becomes 6 ^ 3 ^ 1 = 4, and 4 ^ 2 gives 6 again.
uint32_t gray_decode (uint32_t w) noexcept
{
    uint32_t d = w;
    for (uint32_t s = w >> 1; s != 0; s >>= 1)
        d ^= s;
    return d;
}

double bits (int id, double a, double b)
{
    const uint32_t w = uint32_t (std::round (a * 65535.0)) & 0xFFFFu;
    const uint32_t c = uint32_t (std::round (b * 65535.0)) & 0xFFFFu;
    // Splits b into 16 equal bands, one per bit position. The min is needed at b = 1, where the
    // product is 16 and would select a bit outside the word.
    const int k = std::min (int (16.0 * b), 15);
    const uint32_t bit = 1u << k;
    uint32_t r = 0;
    switch (id)
    {
        case 135: r = w & c; break;
        case 136: r = w | c; break;
        case 137: r = w ^ c; break;
        case 138: r = ~(w & c); break;
        case 139: r = ~(w | c); break;
        case 140: r = ~(w ^ c); break;
        case 141: r = w << k; break;
        case 142: r = w >> k; break;
        // Rotation within 16 bits. Bits pushed above bit 15 are dropped by the mask on return, and
        // at k = 0 both halves are w itself.
        case 143: r = (w << k) | (w >> ((16 - k) & 15)); break;
        case 144: r = (w >> k) | (w << ((16 - k) & 15)); break;
        case 145: r = w ^ bit; break;
        case 146: r = w & ~bit; break;
        case 147: r = w | bit; break;
        case 148: r = w & ((1u << (k + 1)) - 1u); break;
        case 149: return b * reverse16 (w) / 65535.0 + (1.0 - b) * a;
        case 150: return b * double (w ^ (w >> 1)) / 65535.0 + (1.0 - b) * a;
        case 151: return b * double (gray_decode (w)) / 65535.0 + (1.0 - b) * a;
        case 152: return double (std::popcount (w ^ c)) / 16.0;
        // Interleaves the low bytes: bits of w go to even positions and bits of c to odd ones. w =
        // 3 with c = 0 gives binary 0101. The high bytes have no effect.
        case 153:
            for (int j = 0; j < 8; ++j)
            {
                r |= ((w >> j) & 1u) << (2 * j);
                r |= ((c >> j) & 1u) << (2 * j + 1);
            }
            break;
        case 154: return b * double (((w & 0xFFu) << 8) | (w >> 8)) / 65535.0 + (1.0 - b) * a;
        default: wavebank::fail ("MATH extended mode invalid");
    }
    // The mask removes what complements and left shifts leave above bit 15; without it those
    // results would far exceed 1.
    return double (r & 0xFFFFu) / 65535.0;
}

// Family 12. `a` is A at X (x p), already clamped; b clamped.
double time_op (const Operands& in, int i, double a, double b)
{
    const float* src = in.a;
    const double p = in.p, x = double (i) / 2048.0, xx = x * p;
    const double u = 2.0 * a - 1.0, v = 2.0 * b - 1.0;
    // Wraps, so the cases may pass negative phases or phases beyond 1. Phase 1 reads point 0, not
    // point 2048.
    auto at = [src] (double phase) { return read_wrapped (src, phase); };
    const double fx = frac (xx);
    switch (in.id)
    {
        case 155:
        {
            // Sample-and-hold with 256 down to 2 steps per cycle. Mixing the holds for zi and zi +
            // 1 steps lets the rate glide: b = 0.5 gives z of about 22.6, so 22 and 23 steps are
            // blended.
            const double z = std::exp2 (8.0 - 7.0 * b), zi = std::floor (z);
            const double lo = at (std::floor (xx * zi) / zi);
            const double hi = at (std::floor (xx * (zi + 1.0)) / (zi + 1.0));
            return lo + (hi - lo) * (z - zi);
        }
        case 156:
        {
            const double n = std::floor (254.0 * (1.0 - b)) + 2.0;
            return at (std::round (xx * n) / n);
        }
        case 157:
        {
            const double n = std::floor (126.0 * (1.0 - b)) + 2.0;
            const double k = std::floor (xx * n), r = xx * n - k;
            return at (k / n) * (1.0 - r) + at ((k + 1.0) / n) * r;
        }
        case 158: return b * at (1.0 - xx) + (1.0 - b) * a;
        case 159: return at (fold01 (xx * (std::floor (15.0 * b) + 1.0)));
        case 160: return at (xx * (std::floor (15.0 * b) + 1.0));
        case 161: return at (std::pow (x, std::exp2 (4.0 * v)) * p);
        // The divisor equals log1p of the factor applied to x, so x = 1 still maps to phase 1 for
        // any b.
        case 162: return at (std::log1p (x * (63.0 * b + 1.0)) / std::log (63.0 * b + 2.0) * p);
        case 163: return at (std::expm1 (x * (5.0 * b + 1.0)) / std::expm1 (5.0 * b + 1.0) * p);
        case 164:
        {
            // Moves the middle of the cycle to x = m, and b = 0.5 changes nothing. The 0.05..0.95
            // range keeps both segment lengths, and so both divisors, above zero.
            const double m = 0.9 * b + 0.05;
            return at ((x < m ? x / (2.0 * m) : (x - m) / (2.0 * (1.0 - m)) + 0.5) * p);
        }
        case 165: return at ((x + 0.2 * v * std::sin (2.0 * kPi * x)) * p);
        case 166: return at ((x + (2.0 * x - 1.0) * v / 4.0) * p);
        case 167: return at ((x + (hash01 (uint32_t (i)) - 0.5) * b / 8.0) * p);
        case 168: return at ((x + (hash01 (uint32_t (16.0 * x)) - 0.5) * b) * p);
        case 169:
        case 170:
        {
            const double n = std::floor (30.0 * b) + 2.0;
            // j is the slice and e the position inside it. With n = 4 and fx = 0.3, slice 1 is
            // read at e = 0.2, so reversing it reads phase 0.45. Id 169 reverses each slice, id
            // 170 just the odd ones.
            const double j = std::floor (fx * n), e = fx * n - j;
            if (in.id == 169)
                return at ((j + 1.0 - e) / n);
            const bool odd = std::fmod (j, 2.0) != 0.0;
            return at ((j + (odd ? 1.0 - e : e)) / n);
        }
        case 171:
        {
            const double m = std::floor (16.0 * fx);
            return at ((std::fmod (16.0 * fx - m + b, 1.0) + m) / 16.0);
        }
        case 172:
        {
            const double m = std::floor (16.0 * fx);
            // Reorders 16 segments. The multiplier is odd, 1 to 15, so for a fixed b each source
            // segment is used once; an even one would repeat some and drop others.
            return at ((std::fmod ((2.0 * std::floor (7.0 * b) + 1.0) * m + 3.0, 16.0) + 16.0 * fx - m) / 16.0);
        }
        case 173:
        {
            const double m = 0.96 * b + 0.02;
            return x < m ? at (x / m * p) : 0.5;
        }
        // Fades the distance from 0.5, not the value itself, so the curve shrinks towards its
        // centre line. The gain is 1 - b at the edges of a repeat and 1 in its middle.
        case 174: return ((0.5 - 0.5 * std::cos (2.0 * kPi * fx)) * b + 1.0 - b) * (a - 0.5) + 0.5;
        case 175: return ((1.0 - std::abs (2.0 * fx - 1.0)) * b + 1.0 - b) * (a - 0.5) + 0.5;
        case 176: return std::exp (-32.0 * b * (fx - 0.5) * (fx - 0.5)) * (a - 0.5) + 0.5;
        case 177: return (u + 2.0 * at (xx + b / 2.0) - 1.0) / 4.0 + 0.5;
        case 178: return (u - 2.0 * at (xx + b / 2.0) + 1.0) / 4.0 + 0.5;
        case 179: return (at (xx + b / 3.0) + a + at (xx + 2.0 * b / 3.0)) / 3.0;
        case 180:
            // 1.875 is the sum of the four echo weights, so a constant curve passes unchanged.
            return (a + 0.5 * at (xx - b / 4.0) + 0.25 * at (xx - b / 2.0) + 0.125 * at (xx - 3.0 * b / 4.0)) / 1.875;
        case 181: return (2.0 * at (xx + b / 2.0) - 1.0) * u / 2.0 + 0.5;
        case 182: return std::min (at (xx + b / 2.0), a);
        case 183: return std::max (at (xx + b / 2.0), a);
        case 184: return std::abs (a - at (xx + b / 2.0));
        case 185: return map01 ((2.0 * at (xx + 0.25) - 1.0) * std::sin (kPi * b) + u * std::cos (kPi * b));
        case 186:
        {
            // Central difference of B across the wrap, turned into slope per cycle and divided by
            // 2 pi. The tanh below holds the phase shift within a quarter cycle however steep B
            // is.
            const double slope = (double (in.b[wrap_index (i + 1)]) - in.b[wrap_index (i - 1)]) * 2048.0 / (4.0 * kPi);
            return at (xx + std::tanh (slope) / 4.0);
        }
        case 187: return b * read_wrapped (in.b, a) + (1.0 - b) * a;
        case 188: return (2.0 * read_wrapped (in.b, 1.0 - a) - 1.0) * u / 2.0 + 0.5;
        case 189: return (2.0 * read_wrapped (in.b, x + a) - 1.0) * u / 2.0 + 0.5;
        case 190: return b <= a ? at (xx + b / 4.0) : at (xx - b / 4.0);
        default: wavebank::fail ("MATH extended mode invalid");
    }
}

// Family 13: statistics of the 2K + 3 points around i, K = floor(64 b).
double window_op (const Operands& in, int i, double a, double b, std::array<double, 131>& win)
{
    const int k_half = std::clamp (int (std::floor (64.0 * b)), 0, 64);
    const int c = 2 * k_half + 3;
    // Starting lo at 1 and hi at 0 gives the true extremes only because curve values lie in 0..1.
    double sum = 0.0, sq = 0.0, lo = 1.0, hi = 0.0;
    for (int k = -(k_half + 1), j = 0; k <= k_half + 1; ++k, ++j)
    {
        const double w = in.a[wrap_index (i + k)];
        win[size_t (j)] = w;
        sum += w;
        sq += w * w;
        lo = std::min (lo, w);
        hi = std::max (hi, w);
    }
    const double mean = sum / c, mean_sq = sq / c;
    auto rank = [&win, c] (int r) {
        // Partially sorts the first c entries so that entry r is the one a full sort would put
        // there. This reorders win, so window positions are lost afterwards.
        std::nth_element (win.begin(), win.begin() + r, win.begin() + c);
        return win[size_t (r)];
    };
    switch (in.id)
    {
        case 191: return hi;
        case 192: return lo;
        case 193: return (hi + lo) / 2.0;
        case 194: return hi - lo;
        case 195: return mean;
        case 196: return std::sqrt (mean_sq);
        case 197: return rank (c / 2);
        // b sets both window size and rank: at b = 0 this is the smallest of 3 points, at b = 1
        // the largest of 131.
        case 198: return rank (int (std::floor (double (c - 1) * b)));
        // Rounding can make the variance slightly negative in a flat window, hence the max before
        // the root. The deviation of values in 0..1 is at most 0.5, so doubling it fills the
        // range.
        case 199: return 2.0 * std::sqrt (std::max (mean_sq - mean * mean, 0.0));
        // A nearly flat window has no usable range to divide by, so it yields the centre value.
        case 200: return hi - lo > 1e-8 ? (a - lo) / (hi - lo) : 0.5;
        case 201: return map01 (a - lo);
        case 202: return 0.5 - (hi - a) / 2.0;
        case 203: return (4.0 * b + 1.0) * (a - mean) + 0.5;
        case 204: return map01 (double (in.a[wrap_index (i + k_half + 1)]) - in.a[wrap_index (i - k_half - 1)]);
        case 205:
        {
            int below = 0;
            for (int j = 0; j < c; ++j)
                below += win[size_t (j)] < a ? 1 : 0;
            return double (below) / c;
        }
        case 206:
        {
            // Sorts only the first c entries, since the rest may be left over from a wider window
            // at an earlier point. A quarter is then cut from each end: c = 131 averages the
            // middle 67, while c = 3 cuts nothing.
            std::sort (win.begin(), win.begin() + c);
            const int cut = c / 4;
            double s = 0.0;
            for (int j = cut; j < c - cut; ++j)
                s += win[size_t (j)];
            return s / double (c - 2 * cut);
        }
        default: wavebank::fail ("MATH extended mode invalid");
    }
}
}

// Evaluates the 2049 points one by one, clamping both operands before choosing the helper by id
// range. The tests run upwards, so an id below 62 reaches blend and one above 206 reaches
// window_op, and their default cases throw.
void apply_extended (const Operands& in, double* out)
{
    std::array<double, 131> window {};
    for (int i = 0; i < kCurvePoints; ++i)
    {
        const double x = double (i) / 2048.0;
        // With p = 1 the point is taken directly, so point 2048 keeps its own value; the wrapping
        // read would return point 0 there.
        const double a = clamp01 (in.p != 1.0 ? read_wrapped (in.a, x * in.p) : double (in.a[i]));
        const double b = clamp01 (in.b[i]);
        if (in.id <= 85)
            out[i] = blend (in.id, a, b);
        else if (in.id <= 124)
            out[i] = drive (in.id, a, b);
        else if (in.id <= 134)
            out[i] = crush (in.id, a, b, i);
        else if (in.id <= 154)
            out[i] = bits (in.id, a, b);
        else if (in.id <= 190)
            out[i] = time_op (in, i, a, b);
        else
            out[i] = window_op (in, i, a, b, window);
    }
}
}
