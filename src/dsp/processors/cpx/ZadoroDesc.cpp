// Names and parameters of the compressor-expander.
#include "dsp/processors/cpx/ZadoroDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapRatio.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <memory>

namespace ziv::pi::cpx
{

namespace
{

// Builds one set of parameter descriptions at construction, then answers the host's questions
// about the plug-in from it and from a few fixed values. The two ratios and two times go through
// mapped descriptions, while threshold, makeup and knee are linear ranges built by the helper
// here. Those three keep log2 units inside and turn to dB only for display, so the lowest
// threshold, -14, reads about -84.3 dB. The lookups pass category and index straight to the set
// without checking them.
std::shared_ptr<param::TplLin> make_log2_lin (double vmin, double vmax, const char* name, const char* unit,
                                               const char* format)
{
    auto p = std::make_shared<param::TplLin> (vmin, vmax, name, unit, 0, format);
    p->use_disp_num ().set_preset (param::HelperDispNum::Preset_DB_FROM_LOG2);
    return p;
}

} // namespace

// The set is sized by Param_NBR_ELT and each enum index is filled here, so a new enum value needs
// its own store_desc call.
ZadoroDesc::ZadoroDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    using namespace param;
    constexpr auto glob = piapi::ParamCateg_GLOBAL;
    _desc_set.store_desc (glob, Param_RATIO_HI, std::make_shared<TplMapped<MapRatio>> (
        1.0 / 16, 4, "RH\nRHi\nR.High\nRatio High\nRatio above threshold", "", HelperDispNum::Preset_RATIO_INV, 0,
        "%.1f"));
    _desc_set.store_desc (glob, Param_RATIO_LO, std::make_shared<TplMapped<MapRatio>> (
        1.0 / 16, 4, "RL\nRLo\nR.Low\nRatio Low\nRatio below threshold", "", HelperDispNum::Preset_RATIO_INV, 0,
        "%.1f"));
    _desc_set.store_desc (glob, Param_THRESH, make_log2_lin (-14, 2, "Th\nThr\nThres\nThreshold", "dB", "%+5.1f"));
    // Both times are held in seconds and shown in milliseconds: 0.0001 .. 0.1 reads as 0.1 .. 100.
    _desc_set.store_desc (glob, Param_ATTACK, std::make_shared<TplMapped<MapLog>> (
        0.0001, 0.1, "A\nAtk\nAttack\nAttack Time", "ms", HelperDispNum::Preset_FLOAT_MILLI, 0, "%5.1f"));
    _desc_set.store_desc (glob, Param_RELEASE, std::make_shared<TplMapped<MapLog>> (
        0.001, 1, "R\nRls\nRelease\nRelease Time", "ms", HelperDispNum::Preset_FLOAT_MILLI, 0, "%4.1f"));
    _desc_set.store_desc (glob, Param_GAIN, make_log2_lin (-8, 8, "G\nGain\nMakeup gain", "dB", "%+5.1f"));
    _desc_set.store_desc (glob, Param_KNEE, make_log2_lin (0, 4, "KS\nKnSh\nKnee S\nKnee shape", "dB", "%4.1f"));
}

piapi::PluginInfo ZadoroDesc::do_get_info () const
{
    return { "zadoro", "ZadoRo", { "dyn:compressor", "dyn:gate/expander" }, 0 };
}

void ZadoroDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int ZadoroDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& ZadoroDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::cpx
