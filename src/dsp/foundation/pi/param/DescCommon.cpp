// Common part of the parameter descriptors.
#include "dsp/foundation/pi/param/DescCommon.h"

#include "dsp/foundation/pi/param/Tools.h"

#include <vector>

namespace ziv::pi::param
{

// Builds the name and unit once at construction and then serves them, cut to the length the caller
// asks for, through the virtual getters. Numeric descriptors can also turn a value into text
// through a display helper and a temporary buffer.
DescCommon::DescCommon (const char* name_0, const char* unit_0, int group_index)
    : _group_index (group_index)
    , _name (Tools::format_name (name_0, group_index))
    , _unit (unit_0)
{
}

std::string DescCommon::conv_disp_to_str (const HelperDispNum& disp, double nat, int max_len)
{
    const int len = Tools::limit_txt_len (max_len);
    // One extra char holds the terminator, since len counts characters only.
    std::vector<char> buf (size_t (len) + 1);
    disp.conv_to_str (nat, buf.data (), len);
    return buf.data ();
}

std::string DescCommon::do_get_name (int max_len) const
{
    return Tools::get_label (_name, max_len);
}

std::string DescCommon::do_get_unit (int max_len) const
{
    return Tools::get_label (_unit, max_len);
}

int DescCommon::do_get_categ () const
{
    return _categ;
}

int DescCommon::do_get_flags () const
{
    return _flags;
}

} // namespace ziv::pi::param
