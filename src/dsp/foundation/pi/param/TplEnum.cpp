// Discrete parameter choosing one of several labelled items.
#include "dsp/foundation/pi/param/TplEnum.h"

#include "dsp/foundation/fstb/Err.h"
#include "dsp/foundation/fstb/fnc.h"
#include "dsp/foundation/fstb/snprintf4all.h"
#include "dsp/foundation/fstb/txt/utf8/ConvNum.h"
#include "dsp/foundation/fstb/txt/utf8/fnc.h"
#include "dsp/foundation/pi/param/Tools.h"

#include <cassert>
#include <cmath>

namespace ziv::pi::param
{

TplEnum::TplEnum (const char* labels_0, const char* name_0, const char* unit_0, int group_index,
                  const char* format_0)
    : _group_index (group_index)
    , _label_list (split_labels (labels_0))
    , _name (Tools::format_name (name_0, group_index))
    , _unit (unit_0)
    , _format (format_0)
{
    assert (_label_list.size () >= 2);
}

std::vector<std::string> TplEnum::split_labels (const char* labels_0)
{
    std::vector<std::string> list;
    std::string cur;
    for (const char* p = labels_0; *p != '\0'; ++p)
    {
        if (*p == '\n')
        {
            list.push_back (cur);
            cur.clear ();
        }
        else
            cur.push_back (*p);
    }
    list.push_back (cur);
    return list;
}

std::string TplEnum::conv_index_to_str (const std::vector<std::string>& labels, const std::string& format,
                                        double nat, int max_len)
{
    const int index = fstb::round_index_s (nat, int (labels.size ()));
    char buf[1024];
    fstb::snprintf4all (buf, sizeof (buf), format.c_str (), labels[size_t (index)].c_str ());
    return Tools::cut_str (buf, Tools::limit_txt_len (max_len));
}

bool TplEnum::conv_str_to_index (double& nat, const std::vector<std::string>& labels, const std::string& txt)
{
    const int count = int (labels.size ());
    for (int k = 0; k < count; ++k)
    {
        // An empty label would match any text.
        if (labels[size_t (k)].empty ())
            continue;
        long pos = -1;
        const int ret = fstb::txt::utf8::strstr_ci (txt.c_str (), labels[size_t (k)].c_str (), pos);
        if (ret == fstb::Err_OK)
        {
            nat = k;
            return true;
        }
        if (ret != fstb::Err_NOT_FOUND)
            return false;
    }

    long long v = 0;
    if (! fstb::txt::utf8::ConvNum::conv_str_to_int64 (v, txt.c_str ()))
        return false;
    nat = double (v);
    return (v >= 0 && v < count);
}

std::string TplEnum::do_get_name (int max_len) const
{
    return Tools::get_label (_name, max_len);
}

std::string TplEnum::do_get_unit (int max_len) const
{
    return Tools::get_label (_unit, max_len);
}

int TplEnum::do_get_range () const
{
    return Range_DISCRETE;
}

int TplEnum::do_get_categ () const
{
    return 0;
}

int TplEnum::do_get_flags () const
{
    return _flags;
}

double TplEnum::do_get_nat_min () const
{
    return 0;
}

double TplEnum::do_get_nat_max () const
{
    return get_nbr_items () - 1;
}

std::string TplEnum::do_conv_nat_to_str (double nat, int max_len) const
{
    return conv_index_to_str (_label_list, _format, nat, max_len);
}

bool TplEnum::do_conv_str_to_nat (double& nat, const std::string& txt) const
{
    return conv_str_to_index (nat, _label_list, txt);
}

double TplEnum::do_conv_nrm_to_nat (double nrm) const
{
    // A modulated value slightly outside 0..1 still names an existing item.
    const int count = get_nbr_items ();
    return fstb::limit_index (std::floor (nrm * (count - 1) + 0.5), count);
}

double TplEnum::do_conv_nat_to_nrm (double nat) const
{
    const int last = get_nbr_items () - 1;
    return (last > 0) ? std::floor (nat + 0.5) / last : 0.0;
}

} // namespace ziv::pi::param
