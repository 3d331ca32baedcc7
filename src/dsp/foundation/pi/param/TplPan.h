// Pan position from -1 (left) to 1 (right) with a five-piece linear law that is finer near the
// centre, shown as "L 50", "Mid", "R100".
#pragma once

#include "dsp/foundation/pi/param/DescCommon.h"

namespace ziv::pi::param
{

class TplPan : public DescCommon
{
public:
    // Unit "%".
    explicit TplPan (const char* name_0, int group_index = 0);

protected:
    int do_get_range () const override;
    double do_get_nat_min () const override;
    double do_get_nat_max () const override;
    std::string do_conv_nat_to_str (double nat, int max_len) const override;
    bool do_conv_str_to_nat (double& nat, const std::string& txt) const override;
    double do_conv_nrm_to_nat (double nrm) const override;
    double do_conv_nat_to_nrm (double nat) const override;
};

} // namespace ziv::pi::param
