// Descriptor of the distortion tone stage: tone tilt, mid boost and mid frequency.
#include "dsp/processors/dtone1/DistToneDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <memory>

namespace ziv::pi::dtone1
{

// Describes the three controls of the tone stage to the host. The constructor builds a descriptor
// for each, sets its display format and stores it under its Param index; the count and lookup
// queries are then answered from that set, while the plug-in facts and pin counts are constants.
DistToneDesc::DistToneDesc ()
: _desc_set (Param_NBR_ELT, 0)
{
    const auto g = piapi::ParamCateg_GLOBAL;
    auto tone = std::make_shared<param::TplLin> (0, 1, "Tone", "%", 0, "%5.1f");
    // Affects the displayed number alone: a natural 0.5 reads 50.0 %, and the filter still
    // receives 0.5.
    tone->use_disp_num ().set_scale (100);
    tone->use_disp_num ().set_offset (0);
    _desc_set.store_desc (g, Param_TONE, tone);
    auto mid = std::make_shared<param::TplLin> (-1, 1, "Mid Boost\nMid", "%", 0, "%+6.1f");
    mid->use_disp_num ().set_scale (100);
    mid->use_disp_num ().set_offset (0);
    _desc_set.store_desc (g, Param_MID, mid);
    // Uses a mapped template instead of a linear one, with natural values still in Hz between 300
    // and 1200.
    auto freq = std::make_shared<param::TplMapped<param::MapLog>> (
        300, 1200, "Mid Frequency\nMid Freq\nMidF", "Hz", param::HelperDispNum::Preset_FLOAT_STD, 0, "%4.0f");
    freq->set_categ (3);
    _desc_set.store_desc (g, Param_FREQ, freq);
}

piapi::PluginInfo DistToneDesc::do_get_info () const
{
    return { "dtone1", "Distortion Tone Stage\nDistortion Tone\nDist Tone", { "eq:tilt" }, 0 };
}

void DistToneDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int DistToneDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& DistToneDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::dtone1
