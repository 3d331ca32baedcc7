// Continuous parameter with a linear map.
#include "dsp/foundation/pi/param/TplLin.h"

namespace ziv::pi::param
{

// Scales and offsets between normalised and natural values, with no clamping in either direction,
// so input outside the range extrapolates along the same line. Text conversion is left to the
// display helper, which is given the same bounds.
TplLin::TplLin (double val_min, double val_max, const char* name_0, const char* unit_0, int group_index,
                const char* format_0)
    : DescCommon (name_0, unit_0, group_index)
    , _val_min (val_min)
    , _val_max (val_max)
{
    _disp.set_preset (HelperDispNum::Preset_FLOAT_STD);
    _disp.set_range (val_min, val_max);
    _disp.set_print_format (format_0);
}

int TplLin::do_get_range () const
{
    return Range_CONTINUOUS;
}

double TplLin::do_get_nat_min () const
{
    return _val_min;
}

double TplLin::do_get_nat_max () const
{
    return _val_max;
}

std::string TplLin::do_conv_nat_to_str (double nat, int max_len) const
{
    return conv_disp_to_str (_disp, nat, max_len);
}

bool TplLin::do_conv_str_to_nat (double& nat, const std::string& txt) const
{
    // The helper reports success as 0, hence the comparison to obtain a bool.
    return _disp.conv_from_str (txt.c_str (), nat) == 0;
}

double TplLin::do_conv_nrm_to_nat (double nrm) const
{
    return _val_min + nrm * (_val_max - _val_min);
}

double TplLin::do_conv_nat_to_nrm (double nat) const
{
    // Distinct bounds are required here, as their difference is the divisor.
    return (nat - _val_min) / (_val_max - _val_min);
}

} // namespace ziv::pi::param
