// Descriptor of the Duzuvur flanger-chorus.
#include "dsp/processors/dzvr/DuzuvurDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapPiecewiseLinLog.h"
#include "dsp/foundation/pi/param/MapS.h"
#include "dsp/foundation/pi/param/MapSatBipolar.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplInt.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <memory>
#include <ratio>

namespace ziv::pi::dzvr
{

namespace
{

std::shared_ptr<param::TplLin> make_scaled (double lo, double hi, const char* name_0, const char* unit_0,
                                            const char* format_0, double scale)
{
    auto p = std::make_shared<param::TplLin> (lo, hi, name_0, unit_0, 0, format_0);
    auto& disp = p->use_disp_num ();
    disp.set_kind (param::HelperDispNum::Kind_FLOAT);
    disp.set_log (false);
    disp.set_scale (scale);
    disp.set_offset (0);
    return p;
}

} // namespace

DuzuvurDesc::DuzuvurDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    using namespace param;
    const auto g = piapi::ParamCateg_GLOBAL;

    auto speed = std::make_shared<TplMapped<MapPiecewiseLinLog>> (0.01, 1000, "Speed", "Hz",
                                                                  HelperDispNum::Preset_FLOAT_STD, 0, "%7.3f");
    speed->use_mapper ().set_first_value (0.01);
    speed->use_mapper ().add_segment (0.75, 10, true);
    speed->use_mapper ().add_segment (1, 1000, true);
    speed->set_categ (3);
    _desc_set.store_desc (g, Param_SPEED, speed);
    _desc_set.store_desc (g, Param_DEPTH, make_scaled (0, 1, "D\nDpt\nDepth", "%", "%5.2f", 100));
    auto dly = std::make_shared<TplMapped<MapLog>> (0.0002, 0.04, "D\nDly\nDelay", "ms",
                                                    HelperDispNum::Preset_FLOAT_MILLI, 0, "%5.2f");
    dly->set_categ (1);
    _desc_set.store_desc (g, Param_DELAY, dly);
    _desc_set.store_desc (g, Param_FDBK,
        std::make_shared<TplMapped<MapSatBipolar<std::ratio<995, 1000>, std::ratio<1, 2>>>> (
            -0.995, 0.995, "F\nFdbk\nFeedback", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0, "%+6.1f"));
    _desc_set.store_desc (g, Param_WF_TYPE, std::make_shared<TplEnum> (
        "Sine\nTriangle\nParabola\nInv.para\nRamp up\nRamp down\nRandom", "T\nWf.T\nWaveform\nWaveform type", "", 0,
        "%s"));
    _desc_set.store_desc (g, Param_WF_SHAPE,
        make_scaled (-1, 1, "S\nWf.S\nShape\nWaveform shape", "%", "%+6.1f", 100));
    _desc_set.store_desc (g, Param_NBR_VOICES, std::make_shared<TplInt> (1, 4, "#\nVc#\nNumber of voices", "", 0, "%1.0f"));
    _desc_set.store_desc (g, Param_PHASE_SET, make_scaled (0, 1, "P\nPh.Set\nPhase set", "\xC2\xB0", "%3.0f", 360));
    _desc_set.store_desc (g, Param_MIX, std::make_shared<TplMapped<MapS<false>>> (
        0, 1, "M\nMix", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"));
    _desc_set.store_desc (g, Param_MIX_MODE, std::make_shared<TplEnum> ("Add\nSub", "M\nMix\nMix Mode", "", 0, "%s"));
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
