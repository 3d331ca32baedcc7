// Descriptor of Durur Ezov.
#include "dsp/processors/drezv/DururEzovDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapS.h"
#include "dsp/foundation/pi/param/MapSatBipolar.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/foundation/pi/param/TplPan.h"

#include <memory>
#include <ratio>

namespace ziv::pi::drezv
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

DururEzovDesc::DururEzovDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    using namespace param;
    const auto g = piapi::ParamCateg_GLOBAL;
    auto speed = std::make_shared<TplMapped<MapLog>> (0.01, 100, "Sp\nSpd\nSpeed", "Hz",
                                                      HelperDispNum::Preset_FLOAT_STD, 0, "%7.3f");
    speed->set_categ (3);
    _desc_set.store_desc (g, Param_SPEED, speed);
    _desc_set.store_desc (g, Param_WIDTH, make_scaled (0, 1.4, "Width\nWd", "%", "%5.1f", 100));
    _desc_set.store_desc (g, Param_DEPTH, make_scaled (0, 1, "Depth\nDp", "%", "%5.1f", 100));
    _desc_set.store_desc (g, Param_MIX, std::make_shared<TplMapped<MapS<false>>> (
        0, 1, "Phase Mix\nPh Mix\nMix\nM", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"));
    _desc_set.store_desc (g, Param_FDBK,
        std::make_shared<TplMapped<MapSatBipolar<std::ratio<995, 1000>, std::ratio<1, 2>>>> (
            -0.995, 0.995, "Feedback level\nFdbk level\nFeedback\nFdbk\nF", "%",
            HelperDispNum::Preset_FLOAT_PERCENT, 0, "%+6.1f"));
    _desc_set.store_desc (g, Param_STEREO_DIF,
        make_scaled (-0.5, 0.5, "Stereo difference\nWd", "\xC2\xB0", "%+4.0f", 360));
    _desc_set.store_desc (g, Param_CROSSMIX,
        make_scaled (-1, 1, "Channel crossmix\nChn crossmix\nChn Xmix\nChn X\nCx", "%", "%+6.1f", 100));
    _desc_set.store_desc (g, Param_PAN, std::make_shared<TplPan> ("Stereo panning\nPanning\nPan"));
    lfoblock::LfoParamBlock::add_descriptors (_desc_set, Param_LFO_BASE, false);
}

piapi::PluginInfo DururEzovDesc::do_get_info () const
{
    return { "drezv", "Durur-Ezov\nDrrEzov\nDEzov", { "modulation", "spatial" }, 2 };
}

void DururEzovDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int DururEzovDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& DururEzovDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::drezv
