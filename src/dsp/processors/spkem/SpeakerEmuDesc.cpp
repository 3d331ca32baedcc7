// Descriptor of the speaker emulator: model, mid and treble shelves, comb level, channels.
#include "dsp/processors/spkem/SpeakerEmuDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <memory>

namespace ziv::pi::spkem
{

// Builds the set of the emulator's parameters once, in the constructor, and answers the plug-in
// interface's queries from it. SpeakerEmu owns such a descriptor and initialises its state set
// from the same set, so the natural values the processor reads follow the ranges and mappings
// chosen here. Slots are the Param values, which the processor also uses to address its states.
SpeakerEmuDesc::SpeakerEmuDesc ()
: _desc_set (Param_NBR_ELT, 0)
{
    using TplLog = param::TplMapped<param::MapLog>;
    using HDN = param::HelperDispNum;
    const auto g = piapi::ParamCateg_GLOBAL;
    // The position of a label is the model number: SpeakerEmu indexes its prototypes with it, so
    // "1A" is 1 and picks the 16-stage table.
    _desc_set.store_desc (g, Param_TYPE, cdsp::make_enum ("0\n1A\n1B", "Type"));
    _desc_set.store_desc (g, Param_MID_LVL,
                          std::make_shared<TplLog> (1, 4, "Mid level\nMid lvl\nM Lvl", "dB", HDN::Preset_DB, 0, "%+5.1f"));
    auto mf = std::make_shared<TplLog> (1500, 3000, "Mid frequency\nMid freq\nM freq", "Hz", HDN::Preset_FLOAT_STD, 0, "%4.0f");
    mf->set_categ (3);
    _desc_set.store_desc (g, Param_MID_FREQ, mf);
    // The processor splits this gain over three equal shelves: 0.001 (-60 dB) becomes 0.1 for
    // each. The lower bound must stay above zero because the shelf coefficients divide by a root
    // of the gain.
    _desc_set.store_desc (g, Param_TREBLE_LVL,
                          std::make_shared<TplLog> (0.001, 0.1, "Treble level\nTreble lvl\nT Lvl", "dB", HDN::Preset_DB, 0,
                                                    "%+5.1f"));
    auto tf = std::make_shared<TplLog> (4000, 8000, "Treble frequency\nTreble freq\nT freq", "Hz", HDN::Preset_FLOAT_STD, 0,
                                        "%4.0f");
    tf->set_categ (3);
    _desc_set.store_desc (g, Param_TREBLE_FREQ, tf);
    // At the top value of 0.5 the comb's gain swings between 0.5 and 1.5, so no frequency is
    // cancelled completely.
    auto comb = std::make_shared<param::TplLin> (0, 0.5, "Comb level\nComb lvl\nC Lvl", "%", 0, "%4.1f");
    comb->use_disp_num ().set_preset (HDN::Preset_FLOAT_PERCENT);
    _desc_set.store_desc (g, Param_COMB_LVL, comb);
    _desc_set.store_desc (g, Param_CHANNELS, cdsp::make_enum ("All\nLeft\nRight", "Channels\nChn"));
}

piapi::PluginInfo SpeakerEmuDesc::do_get_info () const
{
    return { "spkemu1", "Speaker emulator\nSpeaker emu\nSpk emu", { "amp-simulator", "guitar" }, 0 };
}

void SpeakerEmuDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int SpeakerEmuDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& SpeakerEmuDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::spkem
