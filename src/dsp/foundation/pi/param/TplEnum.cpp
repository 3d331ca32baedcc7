// Discrete parameter choosing one of several labelled items.
#include "dsp/foundation/pi/param/TplEnum.h"

#include "dsp/foundation/fstb/fnc.h"

#include <cmath>

namespace ziv::pi::param
{

TplEnum::TplEnum (const char* labels_0, const char* name_0, const char* unit_0, int group_index,
                  const char* format_0)
    : EnumCommon (labels_0, name_0, unit_0, group_index, format_0)
{
}

double TplEnum::do_conv_nrm_to_nat (double nrm) const
{
    // A modulated value slightly outside 0..1 still names an existing item.
    const int count = get_nbr_items ();
    return fstb::limit_index (std::floor (nrm * (count - 1) + 0.5), count);
}

double TplEnum::do_conv_nat_to_nrm (double nat) const
{
    const int last = get_nbr_items () - 1;
    return (last > 0) ? std::floor (nat + 0.5) / last : 0.0;
}

} // namespace ziv::pi::param
