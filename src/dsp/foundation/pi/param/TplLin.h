// Continuous parameter with a linear map between normalised and natural values.
#pragma once

#include "dsp/foundation/piapi/ParamDescInterface.h"
#include "dsp/foundation/pi/param/HelperDispNum.h"

#include <string>

namespace ziv::pi::param
{

class TplLin : public piapi::ParamDescInterface
{
public:
    // Natural range val_min .. val_max (distinct); name_0 is a pattern whose integer conversions
    // show group_index; unit_0 is copied. Display: plain number through format_0.
    TplLin (double val_min, double val_max, const char* name_0, const char* unit_0, int group_index = 0,
            const char* format_0 = "%f");

    // The display may be changed after construction (preset, scale, kind).
    HelperDispNum& use_disp_num () noexcept { return _disp; }
    const HelperDispNum& use_disp_num () const noexcept { return _disp; }
    void set_categ (int categ) noexcept { _categ = categ; }
    void set_flags (int flags) noexcept { _flags = flags; }
    int get_group_index () const noexcept { return _group_index; }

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
    double _val_min;
    double _val_max;
    HelperDispNum _disp;
    int _group_index;
    std::string _name;
    std::string _unit;
    int _categ = 0;
    int _flags = 0;
};

} // namespace ziv::pi::param
