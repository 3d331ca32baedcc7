// Continuous parameter whose normalised-to-natural curve comes from a map class (MapLog,
// MapRatio, MapPiecewiseLinLog, MapPseudoLog, MapS, MapSq, MapSat, MapSatBipolar).
#pragma once

#include "dsp/foundation/fstb/fnc.h"
#include "dsp/foundation/pi/param/DescCommon.h"
#include "dsp/foundation/pi/param/HelperDispNum.h"

namespace ziv::pi::param
{

// MAP provides config (min, max), which may throw std::range_error for a range it cannot use,
// conv_norm_to_nat (n) and conv_nat_to_norm (v).
template <class MAP>
class TplMapped : public DescCommon
{
public:
    using Mapper = MAP;

    // Natural range val_min .. val_max; preset chooses the display (above 14: plain number).
    TplMapped (double val_min, double val_max, const char* name_0, const char* unit_0,
               HelperDispNum::Preset preset = HelperDispNum::Preset_FLOAT_STD, int group_index = 0,
               const char* format_0 = "%f")
        : DescCommon (name_0, unit_0, group_index)
        , _val_min (val_min)
        , _val_max (val_max)
    {
        _map.config (val_min, val_max);
        _disp.set_preset (preset);
        _disp.set_range (val_min, val_max);
        _disp.set_print_format (format_0);
    }

    // The map, for the segment builders of MapPiecewiseLinLog (before the first conversion).
    MAP& use_mapper () noexcept { return _map; }
    const MAP& use_mapper () const noexcept { return _map; }
    HelperDispNum& use_disp_num () noexcept { return _disp; }
    const HelperDispNum& use_disp_num () const noexcept { return _disp; }
    using DescCommon::set_categ;

protected:
    int do_get_range () const override { return Range_CONTINUOUS; }
    double do_get_nat_min () const override { return _val_min; }
    double do_get_nat_max () const override { return _val_max; }

    std::string do_conv_nat_to_str (double nat, int max_len) const override
    {
        return conv_disp_to_str (_disp, nat, max_len);
    }

    bool do_conv_str_to_nat (double& nat, const std::string& txt) const override
    {
        return _disp.conv_from_str (txt.c_str (), nat) == 0;
    }

    double do_conv_nrm_to_nat (double nrm) const override
    {
        return fstb::limit (_map.conv_norm_to_nat (nrm), _val_min, _val_max);
    }

    double do_conv_nat_to_nrm (double nat) const override { return _map.conv_nat_to_norm (nat); }

private:
    MAP _map;
    HelperDispNum _disp;
    double _val_min;
    double _val_max;
};

} // namespace ziv::pi::param
