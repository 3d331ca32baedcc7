// Common part of the enumerated parameters: labels, display and parsing.
#include "dsp/foundation/pi/param/EnumCommon.h"

#include "dsp/foundation/fstb/Err.h"
#include "dsp/foundation/fstb/fnc.h"
#include "dsp/foundation/fstb/snprintf4all.h"
#include "dsp/foundation/fstb/txt/utf8/ConvNum.h"
#include "dsp/foundation/fstb/txt/utf8/fnc.h"
#include "dsp/foundation/pi/param/Tools.h"

#include <cassert>

namespace ziv::pi::param
{

// Turns a line-feed separated list into items whose natural value is their index from 0. Display
// rounds a value to an index and prints that label through the format; parsing looks for a label
// inside the text first and falls back to an item number. The label list is fixed at construction,
// and its size sets the range.
EnumCommon::EnumCommon (const char* labels_0, const char* name_0, const char* unit_0, int group_index,
                        const char* format_0)
    : DescCommon (name_0, unit_0, group_index)
    , _label_list (split_labels (labels_0))
    , _format (format_0)
{
    assert (_label_list.size () >= 2);
}

std::vector<std::string> EnumCommon::split_labels (const char* labels_0)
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
    // The last item has no line feed after it, so it is added here. A trailing line feed therefore
    // yields an empty last item, and an empty string yields one item, which the constructor's
    // assert rejects.
    list.push_back (cur);
    return list;
}

int EnumCommon::do_get_range () const
{
    return Range_DISCRETE;
}

double EnumCommon::do_get_nat_min () const
{
    return 0;
}

double EnumCommon::do_get_nat_max () const
{
    return get_nbr_items () - 1;
}

std::string EnumCommon::do_conv_nat_to_str (double nat, int max_len) const
{
    const int index = fstb::round_index_s (nat, get_nbr_items ());
    char buf[1024];
    fstb::snprintf4all (buf, sizeof (buf), _format.c_str (), _label_list[size_t (index)].c_str ());
    return Tools::cut_str (buf, Tools::limit_txt_len (max_len));
}

bool EnumCommon::do_conv_str_to_nat (double& nat, const std::string& txt) const
{
    const int count = get_nbr_items ();
    // The first label found wins: with items "Low" and "Low cut", the text "Low cut" gives 0, so
    // list order matters.
    for (int k = 0; k < count; ++k)
    {
        // An empty label would match any text.
        if (_label_list[size_t (k)].empty ())
            continue;
        long pos = -1;
        const int ret = fstb::txt::utf8::strstr_ci (txt.c_str (), _label_list[size_t (k)].c_str (), pos);
        if (ret == fstb::Err_OK)
        {
            nat = k;
            return true;
        }
        // Only "not found" moves on to the next label; another error ends the parsing.
        if (ret != fstb::Err_NOT_FOUND)
            return false;
    }

    long long v = 0;
    if (! fstb::txt::utf8::ConvNum::conv_str_to_int64 (v, txt.c_str ()))
        return false;
    // nat is written even when the number is out of range, so callers must test the result.
    nat = double (v);
    return (v >= 0 && v < count);
}

} // namespace ziv::pi::param
