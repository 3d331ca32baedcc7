// Discrete parameter choosing one of several labelled items, spread evenly over 0..1.
#pragma once

#include "dsp/foundation/pi/param/EnumCommon.h"

namespace ziv::pi::param
{

class TplEnum : public EnumCommon
{
public:
    // labels_0: the items separated by line feeds (every part is an item, at least two);
    // format_0: printf format with one string argument applied to a label ("%s").
    TplEnum (const char* labels_0, const char* name_0, const char* unit_0, int group_index = 0,
             const char* format_0 = "%s");

protected:
    double do_conv_nrm_to_nat (double nrm) const override;
    double do_conv_nat_to_nrm (double nat) const override;
};

} // namespace ziv::pi::param
