// Discrete integer parameter.
#include "dsp/foundation/pi/param/TplInt.h"

#include "dsp/foundation/pi/param/Tools.h"

#include <cmath>
#include <vector>

namespace ziv::pi::param
{

TplInt::TplInt (int val_min, int val_max, const char* name_0, const char* unit_0, int group_index,
                const char* format_0)
    : _val_min (val_min)
    , _val_max (val_max)
    , _group_index (group_index)
    , _name (Tools::format_name (name_0, group_index))
    , _unit (unit_0)
{
    _disp.set_preset (HelperDispNum::Preset_INT_BASE_0);
    _disp.set_range (val_min, val_max);
    _disp.set_print_format (format_0);
}

std::string TplInt::do_get_name (int max_len) const
{
    return Tools::get_label (_name, max_len);
}

std::string TplInt::do_get_unit (int max_len) const
{
    return Tools::get_label (_unit, max_len);
}

int TplInt::do_get_range () const
{
    return Range_DISCRETE;
}

int TplInt::do_get_categ () const
{
    return 0;
}

int TplInt::do_get_flags () const
{
    return _flags;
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
    const int len = Tools::limit_txt_len (max_len);
    std::vector<char> buf (size_t (len) + 1);
    _disp.conv_to_str (std::floor (nat + 0.5), buf.data (), len);
    return buf.data ();
}

bool TplInt::do_conv_str_to_nat (double& nat, const std::string& txt) const
{
    double v = 0;
    if (_disp.conv_from_str (txt.c_str (), v) != 0)
    {
        nat = _val_min;
        return false;
    }
    nat = std::floor (v + 0.5);
    return true;
}

double TplInt::do_conv_nrm_to_nat (double nrm) const
{
    return _val_min + std::floor (nrm * (_val_max - _val_min) + 0.5);
}

double TplInt::do_conv_nat_to_nrm (double nat) const
{
    return std::floor (nat - _val_min + 0.5) / (_val_max - _val_min);
}

} // namespace ziv::pi::param
