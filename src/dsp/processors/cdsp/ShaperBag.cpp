// The sixteen waveshaper tables shared read-only by every distortion stage of the process.
#include "dsp/processors/cdsp/ShaperBag.h"

namespace ziv::pi::cdsp
{

ShaperBag& ShaperBag::use ()
{
    static ShaperBag _instance;
    return _instance;
}

} // namespace ziv::pi::cdsp
