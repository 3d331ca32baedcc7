// Descriptor of the Vuzera DI.
#include "dsp/processors/phase1/PhaserDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapS.h"
#include "dsp/foundation/pi/param/MapSat.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <memory>
#include <ratio>

namespace ziv::pi::phase1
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

std::shared_ptr<param::TplEnum> make_enum (const char* labels_0, const char* name_0)
{
    return std::make_shared<param::TplEnum> (labels_0, name_0, "", 0, "%s");
}

} // namespace

PhaserDesc::PhaserDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    using namespace param;
    const auto g = piapi::ParamCateg_GLOBAL;

    auto speed = std::make_shared<TplMapped<MapLog>> (0.01, 100, "S\nSpd\nSpeed", "Hz",
                                                      HelperDispNum::Preset_FLOAT_STD, 0, "%7.3f");
    speed->set_categ (3);
    _desc_set.store_desc (g, Param_SPEED, speed);
    _desc_set.store_desc (g, Param_DEPTH, make_enum ("4\n8\n16\n32", "D\nDpt\nDepth"));
    _desc_set.store_desc (g, Param_FDBK_LEVEL,
        std::make_shared<TplMapped<MapSat<std::ratio<995, 1000>, std::ratio<1, 2>>>> (
            0, 0.995, "F\nFdbk\nFdbk Lvl\nFdbk Level\nFeedback Level", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0,
            "%5.1f"));
    _desc_set.store_desc (g, Param_FDBK_COLOR,
        make_scaled (0, 1, "C\nCol\nFdbk Col\nFdbk Color\nFeedback Color", "%", "%3.0f", 360));
    _desc_set.store_desc (g, Param_MIX, std::make_shared<TplMapped<MapS<false>>> (
        0, 1, "M\nMix\nPh Mix\nPhase Mix", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"));
    _desc_set.store_desc (g, Param_PHASE_OFS,
        make_scaled (-1, 1, "PO\nPh.Ofs\nOffset\nPhase Offset", "%", "%+5.0f", 360));
    _desc_set.store_desc (g, Param_PHASE_SET, make_scaled (0, 1, "P\nPh.Set\nPhase Set", "\xC2\xB0", "%3.0f", 360));
    _desc_set.store_desc (g, Param_HOLD, make_enum ("Off\nOn", "H\nHold"));
    auto bpf_f = std::make_shared<TplMapped<MapLog>> (
        40, 10240, "F\nFreq\nBPF F\nBPF Freq\nBand-Pass Filter Cutoff Frequency", "Hz",
        HelperDispNum::Preset_FLOAT_STD, 0, "%6.0f");
    bpf_f->set_categ (3);
    _desc_set.store_desc (g, Param_BPF_FREQ, bpf_f);
    _desc_set.store_desc (g, Param_BPF_Q, std::make_shared<TplMapped<MapLog>> (
        0.1, 10, "Q\nBPF Q\nBPF Selectivity\nBand-Pass Filter Selectivity", "", HelperDispNum::Preset_FLOAT_STD, 0,
        "%4.1f"));
    _desc_set.store_desc (g, Param_DIRECTION, make_enum ("Down\nUp", "Direction\nDir\nD"));
    _desc_set.store_desc (g, Param_MONO_MIX, make_enum ("Left\nMixed", "Mono phase mix\nMono mix\nMono\nM"));
    _desc_set.store_desc (g, Param_STEREO_MIX,
        make_enum ("Spat mix\nSpat sep\nBi-mono", "Stereo phase mix\nStereo mix\nStereo\nS"));
    _desc_set.store_desc (g, Param_AP_DELAY,
        make_scaled (0, double (0.001f), "All-pass delay\nAllP delay\nAP delay\nAP dly\nD", "us", "%4.0f", 1000000));
    _desc_set.store_desc (g, Param_AP_COEF, std::make_shared<TplLin> (
        -0.5, 0.5, "All-pass coefficient\nAll-pass coef\nAllP coef\nAP coef\nC", "", 0, "%+5.2f"));
}

piapi::PluginInfo PhaserDesc::do_get_info () const
{
    return { "phaser1", "Vuzera DI", { "modulation" }, 2 };
}

void PhaserDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int PhaserDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& PhaserDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::phase1
