// Linear parameter, by default a 0..1 amount shown in percent.
#include "dsp/foundation/pi/param/Simple.h"

namespace ziv::pi::param
{

Simple::Simple (const char* name_0)
    : TplLin (0, 1, name_0, "%", 0, "%5.1f")
{
    use_disp_num ().set_preset (HelperDispNum::Preset_FLOAT_PERCENT);
}

Simple::Simple (double val_min, double val_max, const char* name_0, const char* unit_0, int group_index,
                const char* format_0)
    : TplLin (val_min, val_max, name_0, unit_0, group_index, format_0)
{
}

} // namespace ziv::pi::param
