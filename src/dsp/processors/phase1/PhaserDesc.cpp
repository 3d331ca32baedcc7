// Descriptor of the Vuzera DI.
#include "dsp/processors/phase1/PhaserDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapS.h"
#include "dsp/foundation/pi/param/MapSat.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <memory>
#include <ratio>

namespace ziv::pi::phase1
{

// Declares the parameters with their ranges, labels and display formats, and answers the host's
// questions about the plug-in. The constructor fills _desc_set, from which the count and
// description queries are served; Phaser initialises its parameter state from the same set. Ranges
// are in the units the voice setters expect, such as turns, Hz and seconds, so a change here has
// to be matched in the processing code.
PhaserDesc::PhaserDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    using namespace param;
    const auto g = piapi::ParamCateg_GLOBAL;

    _desc_set.store_desc (g, Param_SPEED, cdsp::make_lfo_speed ("S\nSpd\nSpeed"));
    // The order must follow _flt_arr in PhasedVoice, since the list index selects the splitter
    // directly.
    _desc_set.store_desc (g, Param_DEPTH, cdsp::make_enum ("4\n8\n16\n32", "D\nDpt\nDepth"));
    // The top stays below 1, so the level alone keeps the feedback gain under unity.
    _desc_set.store_desc (g, Param_FDBK_LEVEL,
        std::make_shared<TplMapped<MapSat<std::ratio<995, 1000>, std::ratio<1, 2>>>> (
            0, 0.995, "F\nFdbk\nFdbk Lvl\nFdbk Level\nFeedback Level", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0,
            "%5.1f"));
    _desc_set.store_desc (g, Param_FDBK_COLOR,
        cdsp::make_scaled_lin (0, 1, "C\nCol\nFdbk Col\nFdbk Color\nFeedback Color", "%", "%3.0f", 360));
    _desc_set.store_desc (g, Param_MIX, cdsp::make_mix ("M\nMix\nPh Mix\nPhase Mix"));
    _desc_set.store_desc (g, Param_PHASE_OFS,
        cdsp::make_scaled_lin (-1, 1, "PO\nPh.Ofs\nOffset\nPhase Offset", "%", "%+5.0f", 360));
    // Stored in turns and shown times 360: 0.25 reads as 90.
    _desc_set.store_desc (g, Param_PHASE_SET, cdsp::make_scaled_lin (0, 1, "P\nPh.Set\nPhase Set", "\xC2\xB0", "%3.0f", 360));
    _desc_set.store_desc (g, Param_HOLD, cdsp::make_enum ("Off\nOn", "H\nHold"));
    // Eight octaves, 40 * 256 = 10240. The middle on a log scale is 640, the default set by
    // Phaser.
    auto bpf_f = std::make_shared<TplMapped<MapLog>> (
        40, 10240, "F\nFreq\nBPF F\nBPF Freq\nBand-Pass Filter Cutoff Frequency", "Hz",
        HelperDispNum::Preset_FLOAT_STD, 0, "%6.0f");
    bpf_f->set_categ (3);
    _desc_set.store_desc (g, Param_BPF_FREQ, bpf_f);
    // The bottom of the range doubles as off: PhasedVoice::set_bpf enables the filter from 0.101
    // up.
    _desc_set.store_desc (g, Param_BPF_Q, std::make_shared<TplMapped<MapLog>> (
        0.1, 10, "Q\nBPF Q\nBPF Selectivity\nBand-Pass Filter Selectivity", "", HelperDispNum::Preset_FLOAT_STD, 0,
        "%4.1f"));
    // Index 1 is up; Phaser tests the value against 0.5.
    _desc_set.store_desc (g, Param_DIRECTION, cdsp::make_enum ("Down\nUp", "Direction\nDir\nD"));
    _desc_set.store_desc (g, Param_MONO_MIX, cdsp::make_enum ("Left\nMixed", "Mono phase mix\nMono mix\nMono\nM"));
    // Phaser compares the index with the StereoMode constants, so the texts must keep the order of
    // that enum.
    _desc_set.store_desc (g, Param_STEREO_MIX,
        cdsp::make_enum ("Spat mix\nSpat sep\nBi-mono", "Stereo phase mix\nStereo mix\nStereo\nS"));
    // The limit is the same float constant that sizes the chain in PhasedVoice::reset. Raising it
    // here alone would ask for more stages than were reserved. It is shown in microseconds: 0.0005
    // reads as 500.
    _desc_set.store_desc (g, Param_AP_DELAY,
        cdsp::make_scaled_lin (0, double (0.001f), "All-pass delay\nAllP delay\nAP delay\nAP dly\nD", "us", "%4.0f", 1000000));
    // Both signs are allowed; configure_chain moves the last stage towards -1 or 1 accordingly.
    _desc_set.store_desc (g, Param_AP_COEF, std::make_shared<TplLin> (
        -0.5, 0.5, "All-pass coefficient\nAll-pass coef\nAllP coef\nAP coef\nC", "", 0, "%+5.2f"));
}

piapi::PluginInfo PhaserDesc::do_get_info () const
{
    return { "phaser1", "Vuzera DI", { "modulation" }, 2 };
}

// These counts do not fix the channels: do_process_block takes the channel numbers from ProcInfo
// and handles up to two each way.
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
