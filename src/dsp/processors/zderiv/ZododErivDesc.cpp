// Names and parameters of the eight-voice tuned comb bank.
#include "dsp/processors/zderiv/ZododErivDesc.h"

#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/Simple.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplInt.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <memory>

namespace ziv::pi::zderiv
{

// Describes the parameters to the host and gives the processor the mapping between normalised and
// natural values. The constructor stores the six global parameters, then add_voice() stores five
// for each voice, which fills the 6 + 8 x 5 = 46 places of the set. The query methods only read
// that set afterwards. Names separated by line breaks are alternatives of decreasing length.
ZododErivDesc::ZododErivDesc ()
    : _desc_set (_nbr_param, 0)
{
    using namespace param;
    constexpr auto glob = piapi::ParamCateg_GLOBAL;

    _desc_set.store_desc (glob, Param_TUNE, std::make_shared<TplLin> (-12, 12, "Tune", "semitones", 0, "%+6.2f"));
    auto dur = cdsp::make_log_pieces (0.01, 100, 8, "Duration\nDur", "s", HelperDispNum::Preset_FLOAT_STD, "%7.2f");
    dur->set_categ (1);
    _desc_set.store_desc (glob, Param_DURATION, dur);
    // Stored as a linear gain and displayed in dB: 0.01 is -40 dB and 1 is 0 dB, so the volume can
    // only attenuate.
    _desc_set.store_desc (glob, Param_VOLUME,
                          cdsp::make_log_pieces (0.01, 1, 4, "Volume\nVol", "dB", HelperDispNum::Preset_DB,
                                                 "%+5.1f"));
    // 20480 / 20 is 2^10, a span of ten octaves that matches the 10 passed as piece count.
    auto freq = cdsp::make_log_pieces (20, 20480, 10, "Filter frequency\nFilter freq\nFlt freq\nFFreq\nFreq\nFF",
                                       "Hz", HelperDispNum::Preset_FLOAT_STD, "%5.0f");
    freq->set_categ (3);
    _desc_set.store_desc (glob, Param_FLT_FREQ, freq);
    _desc_set.store_desc (glob, Param_FLT_RESO, std::make_shared<Simple> (
        "Filter resonance\nFilter reso\nflt reso\nFReso\nReso\nFR"));
    _desc_set.store_desc (glob, Param_FLT_DAMP, std::make_shared<Simple> (
        "Filter damping\nDamping\nFDamp\nDamp\nFD"));

    for (int v = 0; v < _nbr_voices; ++v)
        add_voice (v);
}

// Stores the five parameters of one voice at the indices given by voice_param(): for voice 2 the
// note goes to 6 + 2 x 5 + 1 = 17. The voice number must be 0 to 7, since voice 7's gain takes the
// last index, 45.
void ZododErivDesc::add_voice (int voice)
{
    using namespace param;
    constexpr auto glob = piapi::ParamCateg_GLOBAL;

    // The order of the names has to match the Polarity enum, because the parameter's value is the
    // position in this list.
    _desc_set.store_desc (glob, voice_param (voice, ParamVoice_POLARITY), std::make_shared<TplEnum> (
        "Off\nPos\nNeg", "Voice %d polarity\nV%d polarity\nV%d pol\nV%dP", "", voice, "%s"));
    auto note = std::make_shared<TplInt> (12, 92, "Voice %d note\nV%d note\nV%dN", "", voice, "%.0f");
    note->use_disp_num ().set_preset (HelperDispNum::Preset_MIDI_NOTE);
    _desc_set.store_desc (glob, voice_param (voice, ParamVoice_NOTE), note);
    // The value itself is in semitones, from -1 to 1, and ZododEriv adds it straight to the note;
    // only the display is in cents.
    auto fine = std::make_shared<TplLin> (
        -1, 1, "Voice %d finetune\nV%d finetune\nV%d ftune\nV%dFT", "cents", voice, "%.0f");
    fine->use_disp_num ().set_preset (HelperDispNum::Preset_FLOAT_PERCENT);
    _desc_set.store_desc (glob, voice_param (voice, ParamVoice_FINETUNE), fine);
    _desc_set.store_desc (glob, voice_param (voice, ParamVoice_DUR_MULT), cdsp::make_log_pieces (
        0.1, 10, 4, "Voice %d duration multiplier\nVoice %d dur mult\nVoice %d dur\nV%d dur\nV%dD", "",
        HelperDispNum::Preset_FLOAT_STD, "%6.3f", voice));
    // The range is symmetrical in dB, from -20 to +20, around the default gain of 1.
    _desc_set.store_desc (glob, voice_param (voice, ParamVoice_GAIN), cdsp::make_log_pieces (
        0.1, 10, 4, "Voice %d gain\nV%d gain\nV%dG", "dB", HelperDispNum::Preset_DB, "%+5.1f", voice));
}

piapi::PluginInfo ZododErivDesc::do_get_info () const
{
    return { "zododeriv", "Zododeriv\nZdErv", { "eq:filter" }, 0 };
}

void ZododErivDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    // These counts are separate from the channel count: ZododEriv takes that from each ProcInfo
    // and handles up to two.
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int ZododErivDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& ZododErivDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    // A reference is returned, so this object has to outlive its use by the caller.
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::zderiv
