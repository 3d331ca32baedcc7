// The common frame of the curve operations and the arithmetic, function, shaper, phase,
// differential, unipolar and mix families, with the close and normalize post-processes.
#include "modules/wavebank/CurveMath.h"
#include "modules/wavebank/CurveMathFamilies.h"
#include "modules/wavebank/CurveOperations.h"
#include "modules/wavebank/WarpBankError.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sorbel::warpmath
{
using namespace detail;
using wavebank::fail;

namespace
{
constexpr double kPi = std::numbers::pi;

double x_of (int i) noexcept { return double (i) / 2048.0; }

// ---- family 1 and the phase operations 4, 5

void speed_map (const Operands& in, double* out)
{
    bool constant = true;
    for (int j = 1; j < 2048 && constant; ++j)
        constant = in.b[j] == in.b[0];
    // A constant B runs at one even speed, so A comes out unchanged; copying it avoids
    // interpolation error.
    if (in.p == 1.0 && constant)
    {
        for (int i = 0; i < kCurvePoints; ++i)
            out[i] = in.a[i];
        return;
    }
    // Position of every point when the cycle is run through at speed 1/8..8 set by B.
    std::vector<double> s (kCurvePoints);
    s[0] = 0.0;
    // The speed is 8^(2b - 1), and dividing by the total makes the run cover exactly p cycles.
    // With B at 0 for the first half and 1 for the second, the total is 128 + 8192 = 8320, so the
    // first half of the output covers 128 / 8320, about 1.5 percent, of A.
    for (int j = 1; j <= 2048; ++j)
        s[size_t (j)] = s[size_t (j - 1)] + std::exp ((2.0 * in.b[j - 1] - 1.0) * std::log (8.0));
    const double total = s[2048];
    if (! (total > 0.0) || ! std::isfinite (total))
        fail ("MATH integrale invalide");
    for (int j = 0; j < 2048; ++j)
        out[j] = read_wrapped (in.a, s[size_t (j)] * in.p / total);
    out[2048] = in.p != 1.0 ? read_wrapped (in.a, in.p) : double (in.a[2048]);
}

void apply_arithmetic (const Operands& in, double* out)
{
    if (in.id == 5)
        return speed_map (in, out);
    for (int i = 0; i < kCurvePoints; ++i)
    {
        const double a = in.a[i], b = in.b[i];
        const double u = 2.0 * a - 1.0, v = 2.0 * b - 1.0;
        double r = 0.0;
        switch (in.id)
        {
            case 1: r = a + b - 0.5; break;
            case 2: r = 2.0 * b * (a - 0.5) + 0.5; break;
            case 3: r = std::min (a, b); break;
            // With p = 1 and b = 0.5 the phase is x itself, so the point is copied. Elsewhere b =
            // 0.75 reads a quarter cycle further on.
            case 4: r = (in.p != 1.0 || b != 0.5) ? read_wrapped (in.a, b + x_of (i) * in.p - 0.5) : a; break;
            case 6: r = a - (b - 0.5); break;
            case 7: r = std::max (a, b); break;
            case 8: r = std::abs (a - b); break;
            case 9: r = map01 (u * v); break;
            case 10:
            {
                // The divisor keeps a size of at least 1/16; v = 0 counts as positive, so a B that
                // crosses the middle never divides by zero.
                const double s = v < 0.0 ? -1.0 : 1.0;
                r = map01 (u / (s * std::max (std::abs (v), 0.0625)));
                break;
            }
            case 11: r = map01 (sign_of (u * v) * std::sqrt (std::abs (u * v))); break;
            default: fail ("MATH arithmetique inconnue");
        }
        out[i] = r;
    }
}

// ---- family 2

bool is_band_limited (int id) noexcept
{
    // Ids 16 to 18, 21 to 24 and 60 of this family are evaluated at the curve's own points
    // instead.
    return (id >= 12 && id <= 15) || id == 19 || id == 20 || id == 25;
}

bool all_zero (const float* c) noexcept
{
    for (int i = 0; i < kCurvePoints; ++i)
        if (c[i] != 0.0f)
            return false;
    return true;
}

// The function evaluated four times finer than the curve, and only its harmonics below 1024
// kept: the higher ones, which a point-by-point evaluation would fold back, are dropped.
void band_limited_function (const Operands& in, double* out)
{
    thread_local std::vector<std::complex<double>> fine;
    thread_local std::vector<std::complex<double>> coarse;
    fine.resize (8192);
    coarse.resize (2048);
    for (int j = 0; j < 8192; ++j)
    {
        const double x = double (j) / 8192.0;
        fine[size_t (j)] = { math_nonlinear_value (read_wrapped (in.a, x), read_wrapped (in.b, x), in.id), 0.0 };
    }
    math_fft (fine, false);
    // A sum over 8192 points is four times one over 2048: a constant 0.5 gives 4096 in bin 0 and
    // must become 1024.
    for (int k = 0; k < 1024; ++k)
        coarse[size_t (k)] = fine[size_t (k)] / 4.0;
    // Fine bins 1024 and 7168 are conjugates that share this one coarse bin, so a quarter of their
    // sum is half the real part.
    coarse[1024] = { 0.5 * fine[1024].real(), 0.0 };
    for (int k = 1; k < 1024; ++k)
        coarse[size_t (2048 - k)] = std::conj (coarse[size_t (k)]);
    math_fft (coarse, true);
    for (int i = 0; i < 2048; ++i)
        out[i] = clamp01 (coarse[size_t (i)].real());
    out[2048] = out[0];
}

void apply_function (const Operands& in, double* out)
{
    // With B at 0 these three functions return A as it is, so the copy spares A the filtering and
    // keeps its own closing point.
    if ((in.id == 19 || in.id == 20 || in.id == 25) && all_zero (in.b))
    {
        for (int i = 0; i < kCurvePoints; ++i)
            out[i] = in.a[i];
        return;
    }
    if (is_band_limited (in.id))
        return band_limited_function (in, out);
    for (int i = 0; i < kCurvePoints; ++i)
        out[i] = math_nonlinear_value (in.a[i], in.b[i], in.id);
}

// ---- family 3

void inverse_shaper (const Operands& in, double* out)
{
    // B made rising (its mirror when it falls overall), then its running maximum inverted.
    const bool falling = in.b[0] > in.b[2048];
    std::vector<double> m (kCurvePoints);
    for (int j = 0; j < kCurvePoints; ++j)
    {
        const double v = falling ? 1.0 - in.b[j] : in.b[j];
        m[size_t (j)] = j == 0 ? v : std::max (m[size_t (j - 1)], v);
    }
    const bool flat = m[2048] - m[0] < 1e-12;
    for (int i = 0; i < kCurvePoints; ++i)
    {
        if (flat)
        {
            out[i] = 0.5;
            continue;
        }
        // A is mirrored along with B, since 1 - B(x) = 1 - a has the same solution as B(x) = a.
        const double a = falling ? 1.0 - in.a[i] : in.a[i];
        // The running maximum is sorted, as the search requires. With m = 0.4 at point 99 and 0.5
        // at point 100, a = 0.45 gives j = 100, r = 0.5 and the position 99.5 / 2048.
        const auto it = std::lower_bound (m.begin(), m.end(), a);
        const auto j = it - m.begin();
        if (j == 0)
            out[i] = 0.0;
        else if (it == m.end())
            out[i] = 1.0;
        else
        {
            const double d = m[size_t (j)] - m[size_t (j - 1)];
            const double r = d > 0.0 ? (a - m[size_t (j - 1)]) / d : 0.0;
            out[i] = (double (j) - 1.0 + r) / 2048.0;
        }
    }
}

void apply_shaper (const Operands& in, double* out)
{
    if (in.id == 28)
        return inverse_shaper (in, out);
    for (int i = 0; i < kCurvePoints; ++i)
    {
        const double a = in.a[i], b = in.b[i];
        switch (in.id)
        {
            case 26: out[i] = read_linear (in.b, a); break;
            case 27: out[i] = read_linear (in.a, b); break;
            // 2048 - i exchanges the first and the closing point, so b = 1 plays A fully
            // backwards.
            case 29: out[i] = b * in.a[2048 - i] + (1.0 - b) * a; break;
            default: fail ("MATH fonction inconnue");
        }
    }
}

// ---- family 4

// Weighted average of A around point i with triangular weights of half-width r (0..1024).
double triangular_average (const float* a, int i, double r)
{
    r = std::clamp (r, 0.0, 1024.0);
    const int big_r = std::min (int (std::ceil (r)), 1024);
    double sum = 0.0;
    // r = 1 weighs three points 1, 2, 1 with norm 4, and r = 0 returns the point itself. A
    // fractional r = 1.5 gives the outer points 0.5, so the width changes smoothly.
    for (int k = -big_r; k <= big_r; ++k)
        sum += (r + 1.0 - std::abs (k)) * a[wrap_index (i + k)];
    const double norm = double (2 * big_r + 1) * (r + 1.0) - double (big_r) * double (big_r + 1);
    return sum / norm;
}

void apply_phase_time (const Operands& in, double* out)
{
    const double p = in.p;
    for (int i = 0; i < kCurvePoints; ++i)
    {
        const double a = in.a[i], b = in.b[i];
        const double v = 2.0 * b - 1.0, x = x_of (i);
        double r = 0.0;
        switch (in.id)
        {
            case 30: r = (p != 1.0 || b != 0.5) ? read_wrapped (in.a, x * std::exp2 (3.0 * v) * p) : a; break;
            case 31: r = (p != 1.0 || b != 0.5) ? read_wrapped (in.a, x * p + v / 2.0 * std::sin (2.0 * kPi * x)) : a; break;
            case 32:
            {
                // The phase runs forward and back in up to 8 passes: b = 1 and x = 0.2 give t =
                // 1.6, which folds to 0.4.
                double t = x * (7.0 * b + 1.0);
                t -= 2.0 * std::floor (t / 2.0);
                const double f = t <= 1.0 ? t : 2.0 - t;
                r = p != 1.0 ? read_wrapped (in.a, f * p) : read_linear (in.a, f);
                break;
            }
            case 33:
            {
                const double f = (1.0 - x) * b + (1.0 - b) * x;
                r = p != 1.0 ? read_wrapped (in.a, f * p) : read_linear (in.a, f);
                break;
            }
            case 34:
            {
                // A smooth gate: closed to 0.5 up to b = 0.25, fully open from 0.75.
                const double g = clamp01 (2.0 * (b - 0.25));
                r = (a - 0.5) * g * g * (3.0 - 2.0 * g) + 0.5;
                break;
            }
            case 35:
            {
                // B picks one of eight slices and x runs through it eight times per cycle. x = 0.3
                // and b = 0.5 give f = 0.4 in slice 4, so A is read at 0.55 for p = 1; the limit
                // of 7 serves b = 1.
                const double f = 8.0 * x - std::floor (8.0 * x);
                r = read_wrapped (in.a, (f + std::min (std::floor (8.0 * b), 7.0)) / 8.0 * p);
                break;
            }
            case 36: r = b != 0.0 ? triangular_average (in.a, i, std::min (64.0 * b * p, 1024.0)) : a; break;
            case 37: r = a + 3.0 * b * (a - triangular_average (in.a, i, std::min (16.0 * p, 1024.0))); break;
            case 280: r = (p != 1.0 || b != 0.0) ? read_wrapped (in.a, x * p + b / 2.0) : a; break;
            case 281: r = (p != 1.0 || b != 0.0) ? read_wrapped (in.a, x * p - b / 2.0) : a; break;
            default: fail ("MATH temps inconnu");
        }
        out[i] = r;
    }
}

// ---- family 5

void apply_differential (const Operands& in, double* out)
{
    auto u = [&] (int j) { return 2.0 * double (in.a[wrap_index (j)]) - 1.0; };
    // Both differences are scaled to the slope per radian of the cycle, so a full-range sine gives
    // a derivative of about the same size.
    auto d1 = [&] (int i) { return (u (i + 1) - u (i - 1)) * 2048.0 / (4.0 * kPi); };
    auto d2 = [&] (int i) { return (u (i + 1) - 2.0 * u (i) + u (i - 1)) * 2048.0 * 2048.0 / (4.0 * kPi * kPi); };

    std::vector<double> integral;
    if (in.id == 40)
    {
        // Trapezoid integral of u with its mean removed, then centred on zero.
        double m = 0.0;
        for (int j = 0; j < 2048; ++j)
            m += u (j);
        // a[j] + a[j-1] - 1 is the average of two neighbouring u values, and taking off the mean
        // brings the integral back to its start, so the curve closes.
        integral.assign (kCurvePoints, 0.0);
        for (int j = 1; j <= 2048; ++j)
            integral[size_t (j)] = integral[size_t (j - 1)]
                                 + (double (in.a[wrap_index (j)]) + in.a[j - 1] - 1.0 - m / 2048.0) * 2.0 * kPi / 2048.0;
        double mean = 0.0;
        for (int j = 0; j < 2048; ++j)
            mean += integral[size_t (j)];
        mean /= 2048.0;
        for (auto& v : integral)
            v -= mean;
    }

    for (int i = 0; i < kCurvePoints; ++i)
    {
        double d = 0.0;
        switch (in.id)
        {
            case 38: d = d1 (i); break;
            case 39: d = d2 (i); break;
            case 40: d = integral[size_t (i)]; break;
            case 41: d = d2 (i) / std::pow (1.0 + d1 (i) * d1 (i), 1.5); break;
            default: fail ("MATH differentielle inconnue");
        }
        const double b = in.b[i];
        // d is limited before the blend, because a full jump between two points takes d2 above
        // 200000; a small b then adds at most b.
        out[i] = map01 ((1.0 - b) * u (i) + b * std::clamp (d, -1.0, 1.0));
    }
}

// ---- unipolar arithmetic 270..283

void apply_unipolar (const Operands& in, double* out)
{
    if (in.id == 280 || in.id == 281)
        return apply_phase_time (in, out);
    for (int i = 0; i < kCurvePoints; ++i)
    {
        const double a = in.a[i], b = in.b[i], u = 2.0 * a - 1.0;
        double r = 0.0;
        switch (in.id)
        {
            case 270: r = a * b; break;
            case 271: r = (a - 0.5) * b + 0.5; break;
            case 272: r = a + b; break;
            case 273: r = a - b; break;
            case 274: r = a / std::max (b, 1.0 / 2048.0); break;
            case 275: r = std::sqrt (a * b); break;
            case 276: r = map01 (std::abs (u) * b + (1.0 - b) * u); break;
            // Near b = 0 the quotient would become 0 / 0, so a is returned. Dividing by tanh(8b)
            // keeps u = 1 and u = -1 in place.
            case 277: r = map01 ((1.0 - b) * u - std::abs (u) * b); break;
            case 278: r = 8.0 * b < 1e-8 ? a : map01 (std::tanh (u * 8.0 * b) / std::tanh (8.0 * b)); break;
            case 279: r = 16.0 * b < 1e-8 ? a : map01 (std::atan (u * 16.0 * b) / std::atan (16.0 * b)); break;
            case 282: r = map01 (sign_of (u) * std::pow (std::abs (u), std::exp2 (4.0 * b))); break;
            case 283: r = map01 (sign_of (u) * std::pow (std::abs (u), std::exp2 (-4.0 * b))); break;
            default: fail ("MATH unipolaire inconnue");
        }
        out[i] = r;
    }
}

// ---- power and function mixes 284..313

void apply_mix (const Operands& in, double* out)
{
    if (in.id < 284 || in.id > 313)
        fail ("MATH trigo inconnue");
    for (int i = 0; i < kCurvePoints; ++i)
    {
        const double a = in.a[i], b = in.b[i], u = 2.0 * a - 1.0;
        if (b == 0.0)
        {
            out[i] = a;
            continue;
        }
        double s = 0.0;
        if (in.id <= 289)
        {
            const double q = in.id <= 286 ? a : u;
            const int power = (in.id - 284) % 3 + 2;
            const double r = std::pow (q, power);
            s = in.id <= 286 ? r : map01 (r);
        }
        else
        {
            // Four functions share six arguments: 1 to 4 times q, then its square and cube. Id 299
            // gives k = 3, a cosine of four cycles over a.
            const int k = (in.id - 290) % 6;
            const double q = in.id <= 301 ? a : u;
            const double z = k <= 3 ? q * (k + 1) : (k == 4 ? q * q : q * q * q);
            // m is the largest size z can reach, so tanh and atan end exactly at 0 and 1.
            const double m = k <= 3 ? double (k + 1) : 1.0;
            if (in.id <= 295)
                s = 0.5 * std::sin (2.0 * kPi * z) + 0.5;
            else if (in.id <= 301)
                s = 0.5 * std::cos (2.0 * kPi * z) + 0.5;
            else if (in.id <= 307)
                s = 0.5 * std::tanh (z) / std::tanh (m) + 0.5;
            else
                s = 0.5 * std::atan (z) / std::atan (m) + 0.5;
        }
        out[i] = a + b * (s - a);
    }
}
}

double math_nonlinear_value (double a, double b, int id)
{
    const double u = 2.0 * a - 1.0, v = 2.0 * b - 1.0;
    double y = 0.0;
    switch (id)
    {
        case 12: y = std::sin (kPi * (u + v)); break;
        case 13: y = std::cos (kPi * (u + v)); break;
        case 14: y = std::tanh (3.0 * (u + v)); break;
        case 15: y = std::atan (4.0 * (u + v)) / std::atan (8.0); break;
        case 16: y = sign_of (u) * std::pow (std::abs (u), std::exp2 (4.0 * v)); break;
        case 17: y = 63.0 * b < 1e-12 ? u : sign_of (u) * std::log1p (std::abs (u) * 63.0 * b) / std::log1p (63.0 * b); break;
        case 18: y = 6.0 * b < 1e-12 ? u : sign_of (u) * std::expm1 (std::abs (u) * 6.0 * b) / std::expm1 (6.0 * b); break;
        case 19:
        {
            // Folds at the limits with a gain of 1 to 8: u = 0.25 and b = 1 give t = 1.5, folded
            // to 0.5, so y = 0.
            double t = (u * (7.0 * b + 1.0) + 1.0) / 2.0;
            t -= 2.0 * std::floor (t / 2.0);
            y = 2.0 * (t <= 1.0 ? t : 2.0 - t) - 1.0;
            break;
        }
        case 20:
            y = u * (7.0 * b + 1.0);
            // y = 1 is left alone, as the wrap would turn it into -1. u = 0.2 with b = 1 gives
            // 1.6, which wraps to -0.4.
            if (std::abs (y) > 1.0)
                y -= 2.0 * std::floor ((y + 1.0) / 2.0);
            break;
        case 21:
        {
            const double h = 1.0 - 0.95 * b;
            y = std::max (-h, std::min (u, h));
            break;
        }
        case 22: y = u / std::sqrt (15.0 * b * u * u + 1.0); break;
        case 23: y = (1.0 - std::abs (v)) * u + std::abs (u) * v; break;
        case 24:
        {
            // 1 to 256 steps across a; the result is already in 0..1 and so skips the mapping at
            // the end.
            const double n = std::floor (255.0 * b + 0.5) + 1.0;
            return clamp01 (std::floor (a * n + 0.5) / n);
        }
        case 25:
        {
            // Chebyshev polynomial of order 1 to 16. A fractional order blends its neighbours: b =
            // 0.5 gives 8.5, half of order 8 and half of order 9.
            const double theta = std::acos (std::clamp (u, -1.0, 1.0));
            const double d = 15.0 * b + 1.0, l = std::floor (d);
            y = std::cos (l * theta) * (1.0 - (d - l)) + std::cos (std::min (l + 1.0, 16.0) * theta) * (d - l);
            break;
        }
        case 60: y = (1.0 - u * u) * v * 0.75 + u; break;
        default: fail ("MATH nonlineaire inconnue");
    }
    return clamp01 (map01 (y));
}

float math_read (const Curve& c, double phase)
{
    if (c.size() != size_t (kCurvePoints) || ! std::isfinite (phase))
        fail ("MATH table/phase invalide");
    return float (read_wrapped (c.data(), phase));
}

Curve math_apply (const Curve& a, const Curve& b, int id, float parameter)
{
    if (a.size() != size_t (kCurvePoints) || id < 1 || id >= SORBEL_kCurveOperationCount || b.size() != size_t (kCurvePoints))
        fail ("MATH operation invalide");
    for (int i = 0; i < kCurvePoints; ++i)
        if (! std::isfinite (a[size_t (i)]) || ! std::isfinite (b[size_t (i)]))
            fail ("MATH valeur non finie");

    Operands in;
    in.a = a.data();
    in.b = b.data();
    in.id = id;
    // Operations without a count run with p = 1, as does a NaN or infinite parameter; the rest
    // keep it in 1..1000.
    in.p = SORBEL_curve_operation_takes_count (id) && std::isfinite (parameter)
             ? std::clamp (double (parameter), 1.0, 1000.0)
             : 1.0;

    thread_local std::vector<double> raw;
    raw.assign (kCurvePoints, 0.0);
    double* out = raw.data();
    // The order of these tests matters: id 60 has to be taken by the function family before the
    // spectral range up to 61.
    if (id <= 11)
        apply_arithmetic (in, out);
    else if (id <= 25 || id == 60)
        apply_function (in, out);
    else if (id <= 29)
        apply_shaper (in, out);
    else if (id <= 37)
        apply_phase_time (in, out);
    else if (id <= 41)
        apply_differential (in, out);
    else if (id <= 61)
        apply_spectral (in, out);
    else if (id <= 206)
        apply_extended (in, out);
    else if (id <= 269)
        apply_extended_spectral (in, out);
    else if (id <= 283)
        apply_unipolar (in, out);
    else
        apply_mix (in, out);

    Curve result (kCurvePoints);
    for (int i = 0; i < kCurvePoints; ++i)
    {
        // Tested before the clamp, which could turn an infinity into an ordinary 0 or 1.
        if (! std::isfinite (out[i]))
            fail ("MATH resultat non fini");
        result[size_t (i)] = float (clamp01 (out[i]));
    }
    return result;
}

void math_close_curve (Curve& c)
{
    if (c.size() != size_t (kCurvePoints))
        fail ("MATH close size invalid");
    const double first = c[0];
    const double d = double (c[2047]) - first;
    if (d == 0.0)
    {
        c[2048] = c[0];
        return;
    }
    std::vector<double> t (2048);
    // Starting from 0 and 1 means the scale is at least 1 wide, so hi - lo cannot be zero and a
    // curve that stays inside 0..1 is not stretched.
    double lo = std::min (first, 0.0), hi = std::max (first, 1.0);
    for (int i = 0; i < 2048; ++i)
    {
        // Subtracting a ramp spreads the jump over the cycle: from 0.2 to 0.8, d = 0.6 and point
        // 2047 comes down to 0.2.
        t[size_t (i)] = double (c[size_t (i)]) - d * double (i) / 2047.0;
        lo = std::min (lo, t[size_t (i)]);
        hi = std::max (hi, t[size_t (i)]);
    }
    for (int i = 0; i < 2048; ++i)
    {
        const double v = (t[size_t (i)] - lo) / (hi - lo);
        if (! std::isfinite (v))
            fail ("MATH resultat non fini");
        c[size_t (i)] = float (clamp01 (v));
    }
    // Copied, so that rounding cannot leave the ends apart.
    c[2047] = c[0];
    c[2048] = c[0];
}

void math_normalize_curve (Curve& c)
{
    if (c.size() != size_t (kCurvePoints))
        fail ("MATH normalize size invalid");
    double lo = 1.0, hi = 0.0;
    for (float v : c)
    {
        if (! std::isfinite (v))
            fail ("MATH normalize non-finite value");
        lo = std::min (lo, double (v));
        hi = std::max (hi, double (v));
    }
    const double mid = (lo + hi) / 2.0;
    // The gain stops at 10, so a nearly flat curve with a range of 0.02 grows to 0.2 rather than
    // to full scale.
    const double g = 1.0 / std::max (hi - lo, 0.1);
    for (float& v : c)
    {
        const double r = (double (v) - mid) * g + 0.5;
        if (! std::isfinite (r))
            fail ("MATH resultat non fini");
        v = float (clamp01 (r));
    }
}
}
