// Shaping functions of the waveshaper tables, in double precision (evaluated only while building).
#pragma once

#include "dsp/foundation/shape/RatioVal.h"

#include <algorithm>
#include <cmath>
#include <ratio>

namespace ziv::dsp::shape
{

namespace detail
{
inline double sign (double x) noexcept { return (x < 0) ? -1.0 : 1.0; }
} // namespace detail

class WsTanh
{
public:
    static double eval (double x) noexcept { return std::tanh (x); }
};

class WsAtan
{
public:
    static double eval (double x) noexcept
    {
        return 0.6366197723675814 * std::atan (x * 1.5707963267948966);
    }
};

class WsAsinh
{
public:
    static double eval (double x) noexcept { return std::asinh (x); }
};

// R F (x / R)
template <class F, class R>
class FncScale
{
public:
    static double eval (double x) noexcept
    {
        constexpr double r = ratio_val<R> ();
        return r * F::eval (x / r);
    }
};

// Blend of an arctangent, a tanh and a cubic bump; A, B, C are ratios.
template <class A, class B, class C>
class WsProgClipper
{
public:
    static double eval (double x) noexcept
    {
        constexpr double a = ratio_val<A> ();
        constexpr double b = ratio_val<B> ();
        constexpr double c = ratio_val<C> ();
        constexpr double k = (a == 0.5) ? 1.75 : 3.9;
        const double x2  = 2 * x;
        const double den = std::pow (1 + std::fabs (x2), 5.0);
        return (1 - a) * 0.6366197723675814 * std::atan (k * x * 1.5707963267948966)
             + a * std::tanh (x / b) - c * x2 * x2 * x2 / den;
    }
};

// Sine of a stretched logarithmic phase: ends on -1 (0) or +1 (1) at |x| = 20.
template <int N>
class WsPuncherB
{
public:
    static double eval (double x) noexcept
    {
        constexpr double k = (N == 0) ? 0.17993802056541064 : 0.5188691934443852;
        const double u = std::log (1 + std::min (std::fabs (x), 20.0));
        return detail::sign (x) * std::sin (u * (1 + k * u));
    }
};

class WsPuncherA
{
public:
    static double eval (double x) noexcept
    {
        return std::sin (std::clamp (x, -7.853981633974483, 7.853981633974483));
    }
};

class WsOvershootAsym
{
public:
    static double eval (double x) noexcept
    {
        const double a = std::exp (x - 1);
        const double b = std::exp (-x);
        return (a - b + 1 - 0.36787944117144233) / (a + b);
    }
};

class WsLopsided
{
public:
    static double eval (double x) noexcept
    {
        return detail::sign (x) * std::fabs (1 - std::exp (-std::fabs (x)) * std::cos (x));
    }
};

// Inverts small signals (slope B A at 0), crosses 0 at |x| = -A, tends to +/-1.
template <class A, class B>
class WsSmartE
{
public:
    static double eval (double x) noexcept
    {
        constexpr double a = ratio_val<A> ();
        constexpr double b = ratio_val<B> ();
        const double ax = std::fabs (x);
        return b * x * (ax + a) / (b * x * x + (a - 1) * ax + 1);
    }
};

// Identity inside +/-R, F scaled to approach +/-1 outside.
template <class F, class R>
class FncLin0
{
public:
    static double eval (double x) noexcept
    {
        constexpr double r = ratio_val<R> ();
        const double c = std::clamp (x, -r, r);
        return c + (1 - r) * F::eval ((x - c) / (1 - r));
    }
};

class WsBreakBase
{
public:
    static double eval (double x) noexcept
    {
        return 0.5 * (x / (1 + std::fabs (x)) + std::tanh (x));
    }
};

class WsAsym2
{
public:
    static double eval (double x) noexcept
    {
        const double u  = x * 0.6666666666666666;
        const double eu = std::exp (u);
        const double em = std::exp (-u * (1 + std::exp (-0.75 * std::sqrt (std::fabs (u)))));
        return (eu - em) * eu / (std::exp (2 * u) + 1);
    }
};

} // namespace ziv::dsp::shape
