// Piecewise cubic table of a shaping function over [MIN, MAX], built once per instantiation.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace ziv::dsp::shape
{

// RES segments per unit; outside the domain the output holds F (MIN) or F (MAX).
template <int MIN, int MAX, class F, int RES>
class FncFiniteAsym
{
    static_assert (MIN < MAX && RES > 0);

public:
    static constexpr int _nbr_seg = (MAX - MIN) * RES;

    FncFiniteAsym () { build_once (); }
    virtual ~FncFiniteAsym () = default;

    // Reads the static table: the table must have been built (ShaperBag::use ()).
    static inline float eval (float x) noexcept
    {
        // Limited first so that huge inputs cannot overflow the integer conversion; NaN goes
        // to the low end.
        float v = (x - float (MIN)) * float (RES);
        v = (v > -1.0f) ? v : -1.0f;
        v = (v < float (_nbr_seg + 1)) ? v : float (_nbr_seg + 1);
        const int   j = int (std::lrint (2.0f * v - 0.5f));
        if (j < 0)
            return _val_min;
        if (j >= 2 * _nbr_seg)
            return _val_max;
        const auto& c = _coef_arr[std::size_t (uint32_t (j) >> 1)];
        return ((c[3] * x + c[2]) * x + c[1]) * x + c[0];
    }

    static void process_block (float* dst, const float* src, int nbr_spl) noexcept
    {
        for (int i = 0; i < nbr_spl; ++i)
            dst[i] = eval (src[i]);
    }

    static inline std::array<std::array<float, 4>, std::size_t (_nbr_seg)> _coef_arr {};
    static inline float _val_min   = 0;
    static inline float _val_max   = 0;
    static inline bool  _init_flag = false;

private:
    // Thread-safe: the local static is initialised once even when two threads construct at once.
    static void build_once ()
    {
        static const bool done = (build (), true);
        (void) done;
    }

    static void build ()
    {
        constexpr double res = RES;
        constexpr double h   = 1.0 / (2048.0 * RES);
        auto slope = [] (double x) { return (F::eval (x + h) - F::eval (x - h)) / (2 * h); };
        double x0 = MIN;
        double y0 = F::eval (x0);
        double d0 = slope (x0);
        _val_min = float (y0);
        for (int k = 0; k < _nbr_seg; ++k)
        {
            const double x1 = MIN + double (k + 1) / res;
            const double y1 = F::eval (x1);
            const double d1 = slope (x1);
            const double dy = y1 - y0;
            const double a0 = y0;
            const double a1 = d0;
            const double a2 = 3 * dy * res * res - (2 * d0 + d1) * res;
            const double a3 = -2 * dy * res * res * res + (d0 + d1) * res * res;
            const double p  = x0;
            auto& c = _coef_arr[size_t (k)];
            c[3] = float (a3);
            c[2] = float (a2 - 3 * a3 * p);
            c[1] = float (a1 - 2 * a2 * p + 3 * a3 * p * p);
            c[0] = float (a0 - a1 * p + a2 * p * p - a3 * p * p * p);
            x0 = x1;
            y0 = y1;
            d0 = d1;
        }
        _val_max   = float (y0);
        _init_flag = true;
    }
};

} // namespace ziv::dsp::shape
