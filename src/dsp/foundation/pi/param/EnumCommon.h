// Common part of the enumerated parameters: the item labels, their display and their parsing.
// The descendants place the items on the normalised scale.
#pragma once

#include "dsp/foundation/pi/param/DescCommon.h"

#include <string>
#include <vector>

namespace ziv::pi::param
{

class EnumCommon : public DescCommon
{
public:
    int get_nbr_items () const noexcept { return int (_label_list.size ()); }
    const std::string& get_label (int index) const { return _label_list[size_t (index)]; }

protected:
    // labels_0: the items separated by line feeds (every part is an item, at least two);
    // format_0: printf format with one string argument applied to a label ("%s").
    EnumCommon (const char* labels_0, const char* name_0, const char* unit_0, int group_index,
                const char* format_0);

    int do_get_range () const override;
    double do_get_nat_min () const override;
    double do_get_nat_max () const override;
    // The label of the item index nat (rounded and clamped) through the format.
    std::string do_conv_nat_to_str (double nat, int max_len) const override;
    // A text containing a label (case-insensitive, first item first) or an item number.
    bool do_conv_str_to_nat (double& nat, const std::string& txt) const override;

private:
    static std::vector<std::string> split_labels (const char* labels_0);

    std::vector<std::string> _label_list;
    std::string _format;
};

} // namespace ziv::pi::param
