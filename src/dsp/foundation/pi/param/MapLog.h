// Exponential value map: natural = min (max / min)^n, for ranges of one sign.
#pragma once

#include <cmath>

namespace ziv::pi::param
{

class MapLog
{
public:
    // Natural range, both bounds of the same sign and non-zero.
    void config (double val_min, double val_max) noexcept
    {
        _log_min = std::log (val_min);
        _log_span = std::log (val_max) - _log_min;
        _log_span_inv = 1.0 / _log_span;
    }
    double conv_norm_to_nat (double norm) const noexcept { return std::exp (norm * _log_span + _log_min); }
    double conv_nat_to_norm (double nat) const noexcept { return (std::log (nat) - _log_min) * _log_span_inv; }

private:
    double _log_span = 0; // ln max - ln min
    double _log_min = 0;
    double _log_span_inv = 1;
};

} // namespace ziv::pi::param
