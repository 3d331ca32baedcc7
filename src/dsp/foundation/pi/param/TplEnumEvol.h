// Enumeration whose items keep their normalised positions as items are added: item 0 at 0,
// item 1 at 1, then the middles of the remaining gaps (1/2, 1/4, 3/4, 1/8 ...).
#pragma once

#include "dsp/foundation/pi/param/EnumCommon.h"

#include <vector>

namespace ziv::pi::param
{

class TplEnumEvol : public EnumCommon
{
public:
    // Arguments as TplEnum.
    TplEnumEvol (const char* labels_0, const char* name_0, const char* unit_0, int group_index = 0,
                 const char* format_0 = "%s");
    // The first int is not used.
    TplEnumEvol (int unused, const char* labels_0, const char* name_0, const char* unit_0, int group_index,
                 const char* format_0);

    int get_grid_size () const noexcept { return _grid_size; }
    int get_grid_item (int grid_index) const { return _grid[size_t (grid_index)]; }
    double get_item_pos (int item) const { return _pos_list[size_t (item)]; }

protected:
    double do_conv_nrm_to_nat (double nrm) const override;
    double do_conv_nat_to_nrm (double nat) const override;

private:
    void build_grid ();

    int _grid_size = 1;
    std::vector<int> _grid;        // grid size + 1 entries: item at normalised i / grid size
    std::vector<double> _pos_list; // normalised position of each item
};

} // namespace ziv::pi::param
