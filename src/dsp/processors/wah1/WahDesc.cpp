// Names and parameters of the resonant wah filter.
#include "dsp/processors/wah1/WahDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <memory>

namespace ziv::pi::wah1
{

// Declares frequency and Q with their ranges, names and display formats, and answers the host's
// queries from the same descriptor set that Wah initialises its parameter state with.
WahDesc::WahDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    using namespace param;
    // The lower bound matters to Wah::update_filter, which divides by the frequency and takes 70
    // from it: a bound of 70 or less would let the damping reach zero.
    auto freq = std::make_shared<TplMapped<MapLog>> (120, 3840, "Frequency\nFreq", "Hz",
                                                     HelperDispNum::Preset_FLOAT_STD, 0, "%6.1f");
    freq->set_categ (3);
    freq->set_flags (1);
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_FREQ, freq);
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_Q, std::make_shared<TplMapped<MapLog>> (
        1, 32, "Selectivity\nQ", "", HelperDispNum::Preset_FLOAT_STD, 0, "%4.1f"));
}

piapi::PluginInfo WahDesc::do_get_info () const
{
    return { "wah1", "Wah-wah", { "eq:filter" }, 0 };
}

void WahDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int WahDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& WahDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::wah1
