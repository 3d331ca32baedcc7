// Continuous parameter whose normalised-to-natural curve comes from a map class (MapLog,
// MapRatio, MapPiecewiseLinLog, MapPseudoLog, MapS, MapSq, MapSat, MapSatBipolar).
#pragma once

#include "dsp/foundation/piapi/ParamDescInterface.h"
#include "dsp/foundation/pi/param/HelperDispNum.h"
#include "dsp/foundation/pi/param/Tools.h"

#include <string>
#include <vector>

namespace ziv::pi::param
{

// MAP provides config (min, max), which may throw std::range_error for a range it cannot use,
// conv_norm_to_nat (n) and conv_nat_to_norm (v).
template <class MAP>
class TplMapped : public piapi::ParamDescInterface
{
public:
    using Mapper = MAP;

    // Natural range val_min .. val_max; preset chooses the display (above 14: plain number).
    TplMapped (double val_min, double val_max, const char* name_0, const char* unit_0,
               HelperDispNum::Preset preset = HelperDispNum::Preset_FLOAT_STD, int group_index = 0,
               const char* format_0 = "%f")
        : _val_min (val_min)
        , _val_max (val_max)
        , _group_index (group_index)
        , _name (Tools::format_name (name_0, group_index))
        , _unit (unit_0)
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
    void set_categ (int categ) noexcept { _categ = categ; }
    void set_flags (int flags) noexcept { _flags = flags; }

protected:
    std::string do_get_name (int max_len) const override { return Tools::get_label (_name, max_len); }
    std::string do_get_unit (int max_len) const override { return Tools::get_label (_unit, max_len); }
    int do_get_range () const override { return Range_CONTINUOUS; }
    int do_get_categ () const override { return _categ; }
    int do_get_flags () const override { return _flags; }
    double do_get_nat_min () const override { return _val_min; }
    double do_get_nat_max () const override { return _val_max; }

    std::string do_conv_nat_to_str (double nat, int max_len) const override
    {
        const int len = Tools::limit_txt_len (max_len);
        std::vector<char> buf (size_t (len) + 1);
        _disp.conv_to_str (nat, buf.data (), len);
        return buf.data ();
    }

    bool do_conv_str_to_nat (double& nat, const std::string& txt) const override
    {
        return _disp.conv_from_str (txt.c_str (), nat) == 0;
    }

    double do_conv_nrm_to_nat (double nrm) const override
    {
        const double nat = _map.conv_norm_to_nat (nrm);
        return (nat < _val_min) ? _val_min : ((nat > _val_max) ? _val_max : nat);
    }

    double do_conv_nat_to_nrm (double nat) const override { return _map.conv_nat_to_norm (nat); }

private:
    MAP _map;
    HelperDispNum _disp;
    double _val_min;
    double _val_max;
    int _group_index;
    std::string _name;
    std::string _unit;
    int _categ = 0;
    int _flags = 0;
};

} // namespace ziv::pi::param
