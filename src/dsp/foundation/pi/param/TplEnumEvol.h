// Enumeration whose items keep their normalised positions as items are added: item 0 at 0,
// item 1 at 1, then the middles of the remaining gaps (1/2, 1/4, 3/4, 1/8 ...).
#pragma once

#include "dsp/foundation/piapi/ParamDescInterface.h"

#include <string>
#include <vector>

namespace ziv::pi::param
{

class TplEnumEvol : public piapi::ParamDescInterface
{
public:
    // Arguments as TplEnum.
    TplEnumEvol (const char* labels_0, const char* name_0, const char* unit_0, int group_index = 0,
                 const char* format_0 = "%s");
    // The first int is not used.
    TplEnumEvol (int unused, const char* labels_0, const char* name_0, const char* unit_0, int group_index,
                 const char* format_0);

    int get_nbr_items () const noexcept { return int (_label_list.size ()); }
    int get_grid_size () const noexcept { return _grid_size; }
    int get_grid_item (int grid_index) const { return _grid[size_t (grid_index)]; }
    double get_item_pos (int item) const { return _pos_list[size_t (item)]; }
    void set_flags (int flags) noexcept { _flags = flags; }

protected:
    std::string do_get_name (int max_len) const override;
    std::string do_get_unit (int max_len) const override;
    int do_get_range () const override;
    int do_get_categ () const override;
    int do_get_flags () const override;
    double do_get_nat_min () const override;
    double do_get_nat_max () const override;
    std::string do_conv_nat_to_str (double nat, int max_len) const override;
    bool do_conv_str_to_nat (double& nat, const std::string& txt) const override;
    double do_conv_nrm_to_nat (double nrm) const override;
    double do_conv_nat_to_nrm (double nat) const override;

private:
    void build_grid ();

    int _group_index;
    std::vector<std::string> _label_list;
    std::string _name;
    std::string _unit;
    std::string _format;
    int _flags = 0;
    int _grid_size = 1;
    std::vector<int> _grid;        // grid size + 1 entries: item at normalised i / grid size
    std::vector<double> _pos_list; // normalised position of each item
};

} // namespace ziv::pi::param
