// Enumeration with stable item positions.
#include "dsp/foundation/pi/param/TplEnumEvol.h"

#include "dsp/foundation/fstb/fnc.h"

#include <algorithm>
#include <bit>

namespace ziv::pi::param
{

namespace
{

// Builds two tables at construction that the conversions then only read: the position of each
// item, and the item for each point of a regular grid. The grid is fine enough for every item to
// sit exactly on a point, so an item converted to its position and back is unchanged.
int floor_log2 (int x)
{
    return int (std::bit_width (unsigned (x))) - 1;
}

} // namespace

TplEnumEvol::TplEnumEvol (const char* labels_0, const char* name_0, const char* unit_0, int group_index,
                          const char* format_0)
    : EnumCommon (labels_0, name_0, unit_0, group_index, format_0)
{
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
            // Items from 2 up come in rounds of t, placed on odd multiples of 1 / (2t): k = 6
            // gives t = 4 and 1.5 / 4 = 3/8.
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
            // The trailing zeros of m reveal the round: for d = 2, m = 6 gives z = 1, l = 1 and c
            // = 2 + 1 + 1 = 4, the item at 3/4.
            const int z = std::countr_zero (unsigned (m));
            const int l = d - z;
            // If the last round is incomplete, c may not exist; the point then takes a neighbour
            // from the previous round. With 4 items, 3/4 goes to item 2.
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
