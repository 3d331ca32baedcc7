// Discrete parameter choosing one of several labelled items, spread evenly over 0..1.
#pragma once

#include "dsp/foundation/piapi/ParamDescInterface.h"

#include <string>
#include <vector>

namespace ziv::pi::param
{

class TplEnum : public piapi::ParamDescInterface
{
public:
    // labels_0: the items separated by line feeds (every part is an item, at least two);
    // format_0: printf format with one string argument applied to a label ("%s").
    TplEnum (const char* labels_0, const char* name_0, const char* unit_0, int group_index = 0,
             const char* format_0 = "%s");

    int get_nbr_items () const noexcept { return int (_label_list.size ()); }
    const std::string& get_label (int index) const { return _label_list[size_t (index)]; }
    void set_flags (int flags) noexcept { _flags = flags; }

    // Shared by the enumerations: the label text of an item index (clamped) and the parsing of a
    // label or an item number.
    static std::vector<std::string> split_labels (const char* labels_0);
    static std::string conv_index_to_str (const std::vector<std::string>& labels, const std::string& format,
                                          double nat, int max_len);
    static bool conv_str_to_index (double& nat, const std::vector<std::string>& labels, const std::string& txt);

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
    int _group_index;
    std::vector<std::string> _label_list;
    std::string _name;
    std::string _unit;
    std::string _format;
    int _flags = 0;
};

} // namespace ziv::pi::param
