// Map made of linear and logarithmic segments.
#include "dsp/foundation/pi/param/MapLinLogSegments.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::param
{

// Builds a chain of segments over the normalised range, each starting where the last one ended,
// and evaluates it in both directions. set_first_value starts the chain, each add_segment extends
// it from the stored end point, and gen_log makes both calls itself from the bounds set by config,
// so config has to come first. The conversions search the list in order, so end points must be
// added with rising normalised values.
void MapPiecewiseLinLog::config (double val_min, double val_max) noexcept
{
    _val_min = val_min;
    _val_max = val_max;
}

void MapPiecewiseLinLog::set_first_value (double val)
{
    Segment seg;
    seg._norm_beg = 0;
    seg._nat_beg = val;
    seg._norm_end = 0;
    seg._nat_end = val;
    _seg_list.assign (1, seg);
    _first_only_flag = true;
}

void MapPiecewiseLinLog::add_segment (double norm_end, double nat_end, bool log_flag)
{
    // A copy, because the clear and the push_back below would invalidate a reference into the
    // list.
    const Segment prev = _seg_list.empty () ? Segment {} : _seg_list.back ();
    if (_first_only_flag)
        _seg_list.clear ();
    _first_only_flag = false;

    Segment seg;
    seg._norm_beg = prev._norm_end;
    seg._nat_beg = prev._nat_end;
    seg._norm_end = norm_end;
    seg._nat_end = nat_end;
    seg._log_flag = log_flag;
    seg._neg_flag = (nat_end < 0);
    const double h = log_flag ? std::log (std::abs (seg._nat_beg)) : seg._nat_beg;
    const double f = log_flag ? std::log (std::abs (nat_end)) : nat_end;
    // Both differences act as divisors, so neither the normalised nor the (log) natural ends may
    // coincide. From (0, 0) to (0.5, 10) the linear scale is 20, the offset 0 and the inverse
    // 0.05.
    seg._scale = (f - h) / (norm_end - seg._norm_beg);
    seg._offset = h - seg._norm_beg * seg._scale;
    seg._scale_inv = (norm_end - seg._norm_beg) / (f - h);
    _seg_list.push_back (seg);
}

void MapPiecewiseLinLog::gen_log (int nbr_seg, double curve)
{
    nbr_seg = std::max (nbr_seg, 2);
    const double inv_n = 1.0 / nbr_seg;
    if (_val_min != 0)
    {
        set_first_value (_val_min);
        for (int k = 1; k <= nbr_seg; ++k)
        {
            // The last point takes _val_max itself, free of pow rounding. From 1 to 16 in 4 steps
            // the ends are 2, 4, 8 and 16.
            const double v = (k == nbr_seg) ? _val_max : _val_min * std::pow (_val_max / _val_min, k * inv_n);
            add_segment (k * inv_n, v, false);
        }
    }
    else
    {
        set_first_value (0);
        // With max 1000, curve 10 and 4 steps, the ends are 1, 10, 100 and 1000.
        add_segment (inv_n, _val_max * std::pow (curve, 1 - nbr_seg), false);
        for (int k = 2; k <= nbr_seg; ++k)
        {
            const double v = (k == nbr_seg) ? _val_max : _val_max * std::pow (curve, k - nbr_seg);
            add_segment (k * inv_n, v, false);
        }
    }
}

double MapPiecewiseLinLog::conv_norm_to_nat (double norm) const noexcept
{
    if (_seg_list.empty ())
        return _val_min;
    // A value on a joint uses the earlier segment; one past the last end extrapolates the last
    // segment.
    const auto it = std::find_if (_seg_list.begin (), _seg_list.end (),
                                  [norm] (const Segment& s) { return s._norm_end >= norm; });
    const Segment& seg = (it != _seg_list.end ()) ? *it : _seg_list.back ();
    double v = seg._scale * norm + seg._offset;
    // Only a logarithmic segment loses its sign (it interpolates ln |value|).
    if (seg._log_flag)
    {
        v = std::exp (v);
        if (seg._neg_flag)
            v = -v;
    }
    // The lone start point has zero scale and offset, so its stored value is returned instead.
    return _first_only_flag ? seg._nat_beg : v;
}

double MapPiecewiseLinLog::conv_nat_to_norm (double nat) const noexcept
{
    if (_seg_list.empty () || _first_only_flag)
        return 0;
    const bool rising_flag = (_seg_list.front ()._nat_beg <= nat);
    const auto it = std::find_if (_seg_list.begin (), _seg_list.end (), [nat, rising_flag] (const Segment& s) {
        return rising_flag ? (s._nat_end >= nat) : (s._nat_end <= nat);
    });
    const Segment& seg = (it != _seg_list.end ()) ? *it : _seg_list.back ();
    const double v = seg._log_flag ? std::log (std::abs (nat)) : nat;
    return (v - seg._offset) * seg._scale_inv;
}

} // namespace ziv::pi::param
