// Descriptor of the frequency shifter.
#include "dsp/processors/freqsh/FreqShiftDesc.h"

#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <memory>

namespace ziv::pi::freqsh
{

// Describes a plug-in with a single parameter, the frequency shift, and reports its identity and
// channel counts to the host. The constructor builds the mapping and stores it in _desc_set, from
// which the parameter count and lookups are answered.
FreqShiftDesc::FreqShiftDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    using TplPll = param::TplMapped<param::MapPiecewiseLinLog>;
    auto freq = std::make_shared<TplPll> (-2500, 2500, "Frequency\nFreq", "Hz",
                                          param::HelperDispNum::Preset_FLOAT_STD, 0, "%+7.1f");
    freq->use_mapper ().set_first_value (-2500);
    // One linear segment spans the whole travel, so a normalised 0.5 is 0 Hz, 0.75 is 1250 Hz and
    // 0 is -2500 Hz.
    freq->use_mapper ().add_segment (1, 2500, false);
    freq->set_categ (3);
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_FREQ, freq);
}

piapi::PluginInfo FreqShiftDesc::do_get_info () const
{
    return { "freqshift1", "Frequency Shifter\nFreq Shift\nFShift", { "pitch-shift" }, 0 };
}

void FreqShiftDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int FreqShiftDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& FreqShiftDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::freqsh
