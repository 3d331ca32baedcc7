// Discrete parameter taking the integers between two bounds.
#pragma once

#include "dsp/foundation/pi/param/DescCommon.h"
#include "dsp/foundation/pi/param/HelperDispNum.h"

namespace ziv::pi::param
{

class TplInt : public DescCommon
{
public:
    // Integers val_min .. val_max (val_min < val_max); format_0 must be a floating format such
    // as "%.0f" (the rounded value is printed as a double).
    TplInt (int val_min, int val_max, const char* name_0, const char* unit_0, int group_index = 0,
            const char* format_0 = "%.0f");

    HelperDispNum& use_disp_num () noexcept { return _disp; }
    const HelperDispNum& use_disp_num () const noexcept { return _disp; }

protected:
    int do_get_range () const override;
    double do_get_nat_min () const override;
    double do_get_nat_max () const override;
    std::string do_conv_nat_to_str (double nat, int max_len) const override;
    bool do_conv_str_to_nat (double& nat, const std::string& txt) const override;
    double do_conv_nrm_to_nat (double nrm) const override;
    double do_conv_nat_to_nrm (double nat) const override;

private:
    int _val_min;
    int _val_max;
    HelperDispNum _disp;
};

} // namespace ziv::pi::param
