// Discrete integer parameter.
#include "dsp/foundation/pi/param/TplInt.h"

#include <cmath>

namespace ziv::pi::param
{

// Maps the normalised range onto evenly spaced integers and rounds to the nearest one in each
// conversion, so fractional input still gives a whole natural value. The display helper receives
// the same bounds and does the text work.
TplInt::TplInt (int val_min, int val_max, const char* name_0, const char* unit_0, int group_index,
                const char* format_0)
    : DescCommon (name_0, unit_0, group_index)
    , _val_min (val_min)
    , _val_max (val_max)
{
    _disp.set_preset (HelperDispNum::Preset_INT_BASE_0);
    _disp.set_range (val_min, val_max);
    _disp.set_print_format (format_0);
}

int TplInt::do_get_range () const
{
    return Range_DISCRETE;
}

double TplInt::do_get_nat_min () const
{
    return _val_min;
}

double TplInt::do_get_nat_max () const
{
    return _val_max;
}

std::string TplInt::do_conv_nat_to_str (double nat, int max_len) const
{
    return conv_disp_to_str (_disp, std::floor (nat + 0.5), max_len);
}

bool TplInt::do_conv_str_to_nat (double& nat, const std::string& txt) const
{
    double v = 0;
    if (_disp.conv_from_str (txt.c_str (), v) != 0)
    {
        // Unreadable text still writes nat, setting it to the minimum, so a caller that must keep
        // its old value has to check the result.
        nat = _val_min;
        return false;
    }
    nat = std::floor (v + 0.5);
    return true;
}

double TplInt::do_conv_nrm_to_nat (double nrm) const
{
    // With bounds 0 and 4, nrm = 0.3 gives floor (1.2 + 0.5) = 1.
    return _val_min + std::floor (nrm * (_val_max - _val_min) + 0.5);
}

double TplInt::do_conv_nat_to_nrm (double nat) const
{
    return std::floor (nat - _val_min + 0.5) / (_val_max - _val_min);
}

} // namespace ziv::pi::param
