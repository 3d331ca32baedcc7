// Descriptor of the simple distortion: gain, input high-pass cutoff and bias.
#include "dsp/processors/dist1/DistoSimpleDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <memory>

namespace ziv::pi::dist1
{

// Fills the descriptor set with three parameters in the constructor, then serves the host's
// information, channel and parameter queries from fixed values or from that set. The processor
// takes its natural ranges from the same descriptors, so a range edited here also changes what it
// receives.
DistoSimpleDesc::DistoSimpleDesc ()
: _desc_set (Param_NBR_ELT, 0)
{
    using TplLog = param::TplMapped<param::MapLog>;
    // Linear gain: 0.1 to 1000 spans -20 to +60 dB.
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_GAIN,
                          std::make_shared<TplLog> (0.1, 1000, "Distortion Gain\nGain", "dB",
                                                    param::HelperDispNum::Preset_DB, 0, "%+5.1f"));
    // Logarithmic mapping over three decades, 3 to 3000 Hz.
    auto hpf = std::make_shared<TplLog> (
        3, 3000,
        "Input high-pass filter cutoff frequency\nInput HPF Frequency\nHPF Cutoff Frequency\nHPF Frequency\nHPF Freq",
        "Hz", param::HelperDispNum::Preset_FLOAT_STD, 0, "%4.0f");
    hpf->set_categ (3);
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_HPF, hpf);

    auto bias = std::make_shared<param::TplLin> (-1, 1, "Bias", "%", 0, "%+6.1f");
    bias->use_disp_num ().set_preset (param::HelperDispNum::Preset_FLOAT_STD);
    // Affects the display alone: a natural bias of 0.3 reads +30.0 %, while the processor still
    // gets 0.3.
    bias->use_disp_num ().set_scale (100);
    bias->use_disp_num ().set_offset (0);
    bias->use_disp_num ().set_log (false);
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_BIAS, bias);
}

piapi::PluginInfo DistoSimpleDesc::do_get_info () const
{
    return { "dist1", "Simple distortion\nSimple dist\nDist S", { "distortion" }, 0 };
}

void DistoSimpleDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int DistoSimpleDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& DistoSimpleDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::dist1
