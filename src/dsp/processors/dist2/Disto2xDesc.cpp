// Descriptor of the two-stage distortion: 18 parameters, two stages of five.
#include "dsp/processors/dist2/Disto2xDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapPseudoLog.h"
#include "dsp/foundation/pi/param/MapS.h"
#include "dsp/foundation/pi/param/TplEnumEvol.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <memory>

namespace ziv::pi::dist2
{

namespace
{
using TplLog = param::TplMapped<param::MapLog>;
using HDN = param::HelperDispNum;

// Builds the parameter table of the two-stage distortion and answers the host's queries from it.
// The constructor stores one descriptor per index of the Param enum: single parameters directly,
// and the five of each stage through register_stage, which is called once per stage with a
// different base index. Two small helpers create the frequency and percent descriptors with their
// unit and display preset. Once the constructor is done, the query methods just read the set, so a
// new parameter needs both an enum entry and a store_desc call.
std::shared_ptr<TplLog> make_freq (double lo, double hi, const char* name, const char* fmt, int group = 0)
{
    auto d = std::make_shared<TplLog> (lo, hi, name, "Hz", HDN::Preset_FLOAT_STD, group, fmt);
    d->set_categ (3);
    return d;
}

// The natural value keeps the range lo .. hi, for instance -1 .. 1 for a stage bias, which is what
// DistoStage::set_bias takes; the percent preset concerns the displayed number.
std::shared_ptr<param::TplLin> make_percent (double lo, double hi, const char* name, const char* fmt, int group = 0)
{
    auto d = std::make_shared<param::TplLin> (lo, hi, name, "%", group, fmt);
    d->use_disp_num ().set_preset (HDN::Preset_FLOAT_PERCENT);
    return d;
}
} // namespace

// The set is sized by Param_NBR_ELT, so its capacity follows the enum when entries are added
// before that last one.
Disto2xDesc::Disto2xDesc ()
: _desc_set (Param_NBR_ELT, 0)
{
    const auto g = piapi::ParamCateg_GLOBAL;
    _desc_set.store_desc (g, Param_XOVER_FREQ,
                          make_freq (5, 20480, "Crossover frequency\nCrossover freq\nCrossover\nXover", "%5.0f"));
    _desc_set.store_desc (g, Param_LPF_FREQ,
                          make_freq (20, 20480, "Input low-pass filter cutoff frequency\nInput LPF frequency\nLPF freq\nLPF", "%5.0f"));
    // The bounds are reciprocal, 1/16 and 16, so their geometric mean is unity gain. In decibels,
    // 20 * log10 (16) gives a span of about -24.1 to +24.1 dB.
    _desc_set.store_desc (g, Param_GAIN_ATK,
                          std::make_shared<TplLog> (0.0625, 16, "Attack gain modifier\nAttack gain mod\nAttack gain\nAtk gain\nAtk G",
                                                    "dB", HDN::Preset_DB, 0, "%+5.1f"));
    _desc_set.store_desc (g, Param_GAIN_SUS,
                          std::make_shared<TplLog> (0.0625, 16, "Sustain gain modifier\nSustain gain mod\nSustain gain\nSus gain\nSus G",
                                                    "dB", HDN::Preset_DB, 0, "%+5.1f"));
    register_stage (1, Param_S1_BASE);
    // Stage numbers are 1-based and feed the labels, while the base selects the slots: the first
    // call fills indices 4 to 8, this one 9 to 13.
    register_stage (2, Param_S2_BASE);
    _desc_set.store_desc (g, Param_S12_MIX,
                          std::make_shared<param::TplMapped<param::MapS<false>>> (0, 1, "Stage 1-2 mix\nS12 mix", "%",
                                                                                 HDN::Preset_FLOAT_PERCENT, 0, "%5.1f"));
    _desc_set.store_desc (g, Param_LB_MIX,
                          std::make_shared<param::TplMapped<param::MapS<false>>> (0, 1, "Low band mix\nLow mix\nL mix", "%",
                                                                                 HDN::Preset_FLOAT_PERCENT, 0, "%5.1f"));
    _desc_set.store_desc (g, Param_DENSITY, make_percent (0, 1, "Density\nDens", "%5.1f"));
    // The range includes 0, which has no logarithm, so this parameter uses the pseudo-logarithmic
    // mapping instead of the MapLog of the gains.
    _desc_set.store_desc (g, Param_THRESH,
                          std::make_shared<param::TplMapped<param::MapPseudoLog>> (0, 1, "Threshold\nThresh\nThr", "dB",
                                                                                  HDN::Preset_DB, 0, "%+5.1f"));
}

// Stores the five descriptors of one stage at base plus the ParamStage offset, so the gain of
// stage 2 lands at 9 + 3 = 12. The stage number is passed as the group argument, which is the
// integer available for the %d in the names.
void Disto2xDesc::register_stage (int stage, int base)
{
    const auto g = piapi::ParamCateg_GLOBAL;
    _desc_set.store_desc (g, base + ParamStage_HPF_FREQ,
                          make_freq (3, 3000,
                                     "Stage %d input high-pass filter cutoff frequency\nStage %d input HPF frequency\n"
                                     "Stage %d HPF cutoff frequency\nStage %d HPF frequency\nStage %d HPF freq\n"
                                     "Stage %d HPF\nS%d HPF", "%4.0f", stage));
    _desc_set.store_desc (g, base + ParamStage_BIAS, make_percent (-1, 1, "Stage %d bias\nS%d bias", "%+6.1f", stage));
    // The position of a name in _type_names is the parameter value, and DistoStage::set_type turns
    // that value into a Type, so both lists must stay in the same order.
    _desc_set.store_desc (g, base + ParamStage_TYPE,
                          std::make_shared<param::TplEnumEvol> (
                              _type_names, "Stage %d distortion type\nStage %d disto type\nStage %d type\nS%d type", "",
                              stage, "%s"));
    // 0.1 .. 1000 corresponds to -20 .. +60 dB. The lower bound stays above 0, which matters
    // because DistoStage::set_gain divides by gains below 1.
    _desc_set.store_desc (g, base + ParamStage_GAIN,
                          std::make_shared<TplLog> (0.1, 1000, "Stage %d distortion gain\nStage %d gain\nS%d gain", "dB",
                                                    HDN::Preset_DB, stage, "%+5.1f"));
    _desc_set.store_desc (g, base + ParamStage_LPF_FREQ,
                          make_freq (20, 20480,
                                     "Stage %d output low-pass filter cutoff frequency\nStage %d output LPF frequency\n"
                                     "Stage %d LPF cutoff frequency\nStage %d LPF frequency\nStage %d LPF freq\n"
                                     "Stage %d LPF\nS%d LPF", "%5.0f", stage));
}

piapi::PluginInfo Disto2xDesc::do_get_info () const
{
    return { "dist2", "Double distortion\nDouble dist\nDist2x", { "distortion" }, 0 };
}

void Disto2xDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int Disto2xDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

// Hands out a reference into the set, not a copy, so the descriptor object has to outlive its use.
const piapi::ParamDescInterface& Disto2xDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::dist2
