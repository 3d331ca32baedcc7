// Descriptor of the harmonic (band-split) tremolo.
#include "dsp/processors/tremh/RedeVuriDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/trem1/TremoloShared.h"

#include <memory>

namespace ziv::pi::tremh
{

// Builds the parameter table of the tremolo and answers the host's queries from it. The
// constructor stores one descriptor per index, then lets the LFO block add its own from
// Param_LFO_BASE on; the count and lookup methods read that same set. RedeVuri initialises its
// state from this set too, so the ranges given here bound what its gain formulas receive: tone
// within -1 to 1, for instance, keeps tone_weight between 0 and 1.
RedeVuriDesc::RedeVuriDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    const auto g = piapi::ParamCateg_GLOBAL;
    _desc_set.store_desc (g, Param_SPEED, trem1::make_speed_desc ());
    _desc_set.store_desc (g, Param_AMOUNT, trem1::make_amount_desc ());
    _desc_set.store_desc (g, Param_BASS, trem1::make_percent_desc (-1, 1, "Bass", "%+6.1f"));
    _desc_set.store_desc (g, Param_TREBLE, trem1::make_percent_desc (-1, 1, "Treb\nTreble", "%+6.1f"));
    // The range spans two octaves, so on a logarithmic scale the midpoint is sqrt (750 * 3000) =
    // 1500 Hz, the value RedeVuri starts with.
    auto cut = std::make_shared<param::TplMapped<param::MapLog>> (
        750, 3000, "Cut\nCutoff\nCutoff freq\nCutoff frequency", "Hz", param::HelperDispNum::Preset_FLOAT_STD, 0,
        "%4.0f");
    cut->set_categ (3);
    _desc_set.store_desc (g, Param_CUTOFF, cut);
    _desc_set.store_desc (g, Param_SAT, trem1::make_percent_desc (0, 1, "Gain Staturation\nGain Sat\nGSat", "%5.1f"));
    _desc_set.store_desc (g, Param_BIAS, trem1::make_percent_desc (-1, 1, "Bias", "%+6.1f"));
    _desc_set.store_desc (g, Param_TONE, trem1::make_percent_desc (-1, 1, "To\nTone", "%+6.1f"));
    _desc_set.store_desc (g, Param_STEREO, trem1::make_percent_desc (0, 1, "St\nStereo", "%5.1f"));
    lfoblock::LfoParamBlock::add_descriptors (_desc_set, Param_LFO_BASE, true);
}

piapi::PluginInfo RedeVuriDesc::do_get_info () const
{
    return { "harmotremo", "Harmonic Tremolo\nHarmo Tremolo\nHarm Trem\nHTrem", { "modulation" }, 2 };
}

void RedeVuriDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int RedeVuriDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

// The reference points into _desc_set, so it must not outlive this descriptor.
const piapi::ParamDescInterface& RedeVuriDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::tremh
