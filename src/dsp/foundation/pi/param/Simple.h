// Linear parameter, by default a 0..1 amount shown in percent.
#pragma once

#include "dsp/foundation/pi/param/TplLin.h"

namespace ziv::pi::param
{

class Simple : public TplLin
{
public:
    // 0 .. 1, unit "%", group index 0, shown x 100 with "%5.1f".
    explicit Simple (const char* name_0);
    // As TplLin.
    Simple (double val_min, double val_max, const char* name_0, const char* unit_0, int group_index = 0,
            const char* format_0 = "%f");
};

} // namespace ziv::pi::param
