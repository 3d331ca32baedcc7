// Enumeration with stable item positions.
#include "dsp/foundation/pi/param/TplEnumEvol.h"

#include "dsp/foundation/fstb/fnc.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/Tools.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace ziv::pi::param
{

namespace
{

int floor_log2 (int x)
{
    return int (std::bit_width (unsigned (x))) - 1;
}

} // namespace

TplEnumEvol::TplEnumEvol (const char* labels_0, const char* name_0, const char* unit_0, int group_index,
                          const char* format_0)
    : _group_index (group_index)
    , _label_list (TplEnum::split_labels (labels_0))
    , _name (Tools::format_name (name_0, group_index))
    , _unit (unit_0)
    , _format (format_0)
{
    assert (_label_list.size () >= 2);
    build_grid ();
}

TplEnumEvol::TplEnumEvol (int /*unused*/, const char* labels_0, const char* name_0, const char* unit_0,
                          int group_index, const char* format_0)
    : TplEnumEvol (labels_0, name_0, unit_0, group_index, format_0)
{
}

void TplEnumEvol::build_grid ()
{
    const int count = get_nbr_items ();

    _pos_list.resize (size_t (count));
    for (int k = 0; k < count; ++k)
    {
        if (k < 2)
            _pos_list[size_t (k)] = k;
        else
        {
            const double t = double (1 << floor_log2 (k - 1));
            _pos_list[size_t (k)] = (k - t - 0.5) / t;
        }
    }

    int d = 0;
    _grid_size = 1;
    if (count >= 3)
    {
        d = floor_log2 (count - 2);
        _grid_size = 1 << (d + 1);
    }
    _grid.resize (size_t (_grid_size) + 1);
    for (int i = 0; i <= _grid_size; ++i)
    {
        const int q = i / _grid_size;
        const int m = i % _grid_size;
        int entry = q;
        if (m != 0)
        {
            const int z = std::countr_zero (unsigned (m));
            const int l = d - z;
            const int c = ((q + 1) << l) + (m >> (d + 1 - l)) + 1;
            if (c < count)
                entry = c;
            else if (l > 0)
                entry = ((q + 1) << (l - 1)) + (m >> (d + 2 - l)) + 1;
            else
                entry = c - 1;
        }
        _grid[size_t (i)] = std::min (entry, count - 1);
    }
}

std::string TplEnumEvol::do_get_name (int max_len) const
{
    return Tools::get_label (_name, max_len);
}

std::string TplEnumEvol::do_get_unit (int max_len) const
{
    return Tools::get_label (_unit, max_len);
}

int TplEnumEvol::do_get_range () const
{
    return Range_DISCRETE;
}

int TplEnumEvol::do_get_categ () const
{
    return 0;
}

int TplEnumEvol::do_get_flags () const
{
    return _flags;
}

double TplEnumEvol::do_get_nat_min () const
{
    return 0;
}

double TplEnumEvol::do_get_nat_max () const
{
    return get_nbr_items () - 1;
}

std::string TplEnumEvol::do_conv_nat_to_str (double nat, int max_len) const
{
    return TplEnum::conv_index_to_str (_label_list, _format, nat, max_len);
}

bool TplEnumEvol::do_conv_str_to_nat (double& nat, const std::string& txt) const
{
    return TplEnum::conv_str_to_index (nat, _label_list, txt);
}

double TplEnumEvol::do_conv_nrm_to_nat (double nrm) const
{
    // Clamped: a modulated value slightly outside 0..1 must not read beyond the grid.
    const int i = fstb::round_index_s (nrm * _grid_size, _grid_size + 1);
    return _grid[size_t (i)];
}

double TplEnumEvol::do_conv_nat_to_nrm (double nat) const
{
    const int j = fstb::round_index_s (nat, get_nbr_items ());
    return _pos_list[size_t (j)];
}

} // namespace ziv::pi::param
