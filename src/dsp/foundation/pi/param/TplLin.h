// Continuous parameter with a linear map between normalised and natural values.
#pragma once

#include "dsp/foundation/pi/param/DescCommon.h"
#include "dsp/foundation/pi/param/HelperDispNum.h"

namespace ziv::pi::param
{

class TplLin : public DescCommon
{
public:
    // Natural range val_min .. val_max (distinct); name_0 is a pattern whose integer conversions
    // show group_index; unit_0 is copied. Display: plain number through format_0.
    TplLin (double val_min, double val_max, const char* name_0, const char* unit_0, int group_index = 0,
            const char* format_0 = "%f");

    // The display may be changed after construction (preset, scale, kind).
    HelperDispNum& use_disp_num () noexcept { return _disp; }
    const HelperDispNum& use_disp_num () const noexcept { return _disp; }
    using DescCommon::set_categ;

protected:
    int do_get_range () const override;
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
};

} // namespace ziv::pi::param
