// Continuous parameter with a linear map.
#include "dsp/foundation/pi/param/TplLin.h"

#include "dsp/foundation/pi/param/Tools.h"

#include <vector>

namespace ziv::pi::param
{

TplLin::TplLin (double val_min, double val_max, const char* name_0, const char* unit_0, int group_index,
                const char* format_0)
    : _val_min (val_min)
    , _val_max (val_max)
    , _group_index (group_index)
    , _name (Tools::format_name (name_0, group_index))
    , _unit (unit_0)
{
    _disp.set_preset (HelperDispNum::Preset_FLOAT_STD);
    _disp.set_range (val_min, val_max);
    _disp.set_print_format (format_0);
}

std::string TplLin::do_get_name (int max_len) const
{
    return Tools::get_label (_name, max_len);
}

std::string TplLin::do_get_unit (int max_len) const
{
    return Tools::get_label (_unit, max_len);
}

int TplLin::do_get_range () const
{
    return Range_CONTINUOUS;
}

int TplLin::do_get_categ () const
{
    return _categ;
}

int TplLin::do_get_flags () const
{
    return _flags;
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
    const int len = Tools::limit_txt_len (max_len);
    std::vector<char> buf (size_t (len) + 1);
    _disp.conv_to_str (nat, buf.data (), len);
    return buf.data ();
}

bool TplLin::do_conv_str_to_nat (double& nat, const std::string& txt) const
{
    return _disp.conv_from_str (txt.c_str (), nat) == 0;
}

double TplLin::do_conv_nrm_to_nat (double nrm) const
{
    return _val_min + nrm * (_val_max - _val_min);
}

double TplLin::do_conv_nat_to_nrm (double nat) const
{
    return (nat - _val_min) / (_val_max - _val_min);
}

} // namespace ziv::pi::param
