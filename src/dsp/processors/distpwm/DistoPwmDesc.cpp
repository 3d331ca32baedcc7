// Descriptor of the PWM distortion: one pulse-width parameter.
#include "dsp/processors/distpwm/DistoPwmDesc.h"

#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <memory>

namespace ziv::pi::distpwm
{

DistoPwmDesc::DistoPwmDesc ()
: _desc_set (Param_NBR_ELT, 0)
{
    using TplPll = param::TplMapped<param::MapPiecewiseLinLog>;
    auto pw = std::make_shared<TplPll> (2.5e-5, 0.0025, "Pulse Width\nPulse W\nPW", "ms",
                                        param::HelperDispNum::Preset_FLOAT_MILLI, 0, "%6.2f");
    // Linear over the short widths, logarithmic above 0.25 ms.
    pw->use_mapper ().set_first_value (2.5e-5);
    // Position 0.25 gives 0.1375 ms, halfway between the segment ends.
    pw->use_mapper ().add_segment (0.5, 2.5e-4, false);
    // Position 0.75 gives about 0.79 ms, the geometric mean of 0.25 and 2.5 ms.
    pw->use_mapper ().add_segment (1.0, 0.0025, true);
    pw->set_flags (1);
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_PULSE_WIDTH, pw);
}

piapi::PluginInfo DistoPwmDesc::do_get_info () const
{
    return { "distpwm", "Pulse Width Modulation distortion\nPWM distortion\nPWM disto",
             { "distortion", "synth" }, 0 };
}

void DistoPwmDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int DistoPwmDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& DistoPwmDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    // The reference points into this object's set and is valid only as long as the object lives.
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::distpwm
