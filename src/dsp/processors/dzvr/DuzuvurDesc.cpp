// Descriptor of the Duzuvur flanger-chorus.
#include "dsp/processors/dzvr/DuzuvurDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/MapS.h"
#include "dsp/foundation/pi/param/MapSatBipolar.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplInt.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <memory>
#include <ratio>

namespace ziv::pi::dzvr
{

// Builds the parameter set of the flanger-chorus and answers the host's queries about identity,
// channels and parameters from it. The constructor stores one descriptor under each index of the
// Param enum, with its range, labels and display format. Values stay in the units the processing
// uses, seconds, turns or plain ratios, and the display scaling turns them into milliseconds,
// degrees or percent. The count and lookup queries both go to _desc_set, so they agree with what
// was stored.
DuzuvurDesc::DuzuvurDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    using namespace param;
    const auto g = piapi::ParamCateg_GLOBAL;

    auto speed = std::make_shared<TplMapped<MapPiecewiseLinLog>> (0.01, 1000, "Speed", "Hz",
                                                                  HelperDispNum::Preset_FLOAT_STD, 0, "%7.3f");
    speed->use_mapper ().set_first_value (0.01);
    // The first three quarters of the travel cover three decades, 0.01 to 10 Hz, and the last
    // quarter covers two, up to 1000 Hz. A normalised 0.375 therefore gives about 0.316 Hz.
    speed->use_mapper ().add_segment (0.75, 10, true);
    speed->use_mapper ().add_segment (1, 1000, true);
    speed->set_categ (3);
    _desc_set.store_desc (g, Param_SPEED, speed);
    _desc_set.store_desc (g, Param_DEPTH, cdsp::make_scaled_lin (0, 1, "D\nDpt\nDepth", "%", "%5.2f", 100));
    auto dly = std::make_shared<TplMapped<MapLog>> (0.0002, 0.04, "D\nDly\nDelay", "ms",
                                                    HelperDispNum::Preset_FLOAT_MILLI, 0, "%5.2f");
    dly->set_categ (1);
    _desc_set.store_desc (g, Param_DELAY, dly);
    _desc_set.store_desc (g, Param_FDBK,
        cdsp::make_fdbk_bipolar ("F\nFdbk\nFeedback"));
    // The names must keep the order of DuzuvurChn::WfType, because the position in the list is the
    // waveform number.
    _desc_set.store_desc (g, Param_WF_TYPE, cdsp::make_enum ("Sine\nTriangle\nParabola\nInv.para\nRamp up\nRamp down\nRandom", "T\nWf.T\nWaveform\nWaveform type"));
    _desc_set.store_desc (g, Param_WF_SHAPE,
        cdsp::make_scaled_lin (-1, 1, "S\nWf.S\nShape\nWaveform shape", "%", "%+6.1f", 100));
    _desc_set.store_desc (g, Param_NBR_VOICES, std::make_shared<TplInt> (1, 4, "#\nVc#\nNumber of voices", "", 0, "%1.0f"));
    _desc_set.store_desc (g, Param_PHASE_SET, cdsp::make_scaled_lin (0, 1, "P\nPh.Set\nPhase set", "\xC2\xB0", "%3.0f", 360));
    _desc_set.store_desc (g, Param_MIX, cdsp::make_mix ("M\nMix"));
    _desc_set.store_desc (g, Param_MIX_MODE, cdsp::make_enum ("Add\nSub", "M\nMix\nMix Mode"));
    // The literals are split after the multiplication sign because a hex escape takes in every hex
    // digit that follows, so the 1 or 4 would become part of it.
    _desc_set.store_desc (g, Param_OVRSPL, std::make_shared<TplEnum> (
        "\xC3\x97" "1\n\xC3\x97" "4", "O\nOvr\nOvrspl\nOversamp\nOversampling\nOversampling rate", "", 0, "%s"));
}

piapi::PluginInfo DuzuvurDesc::do_get_info () const
{
    return { "duzuvur", "DuzuVur", { "modulation" }, 2 };
}

void DuzuvurDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int DuzuvurDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& DuzuvurDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::dzvr
