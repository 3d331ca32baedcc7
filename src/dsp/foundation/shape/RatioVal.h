// Value of a std::ratio in a floating-point type, for shapers whose constants are template ratios.
#pragma once

namespace ziv::dsp::shape
{

// T (R::num) / T (R::den), divided in T itself.
template <class R, class T = double>
constexpr T ratio_val () noexcept
{
    return T (R::num) / T (R::den);
}

} // namespace ziv::dsp::shape
