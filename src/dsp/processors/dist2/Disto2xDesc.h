// Descriptor of the two-stage distortion: 18 parameters, two stages of five.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::dist2
{

// Fixes the parameter numbering of the two-stage distortion and declares the descriptor that
// publishes it. A stage parameter is addressed as a stage base plus a ParamStage offset, so both
// stages share one layout and one registration routine. The numbering ties the descriptor set to
// the parameter state, so reordering the enum changes what an index means.
enum Param
{
    Param_XOVER_FREQ = 0, // Hz, 5 .. 20480
    Param_LPF_FREQ,       // Hz, 20 .. 20480
    Param_GAIN_ATK,       // linear, 1/16 .. 16
    Param_GAIN_SUS,       // linear, 1/16 .. 16
    Param_S1_BASE,        // stage 1: 4 .. 8
    // The literal 5 here and below reserves the slots of a stage and must equal
    // ParamStage_NBR_ELT, otherwise the stages would overlap or leave gaps.
    Param_S2_BASE = Param_S1_BASE + 5, // stage 2: 9 .. 13
    Param_S12_MIX = Param_S2_BASE + 5, // 0 .. 1
    Param_LB_MIX,         // 0 .. 1
    Param_DENSITY,        // 0 .. 1
    Param_THRESH,         // 0 .. 1

    Param_NBR_ELT
};

// Offsets of a stage's parameters from its base index.
constexpr int ParamStage_HPF_FREQ = 0; // Hz, 3 .. 3000
constexpr int ParamStage_BIAS     = 1; // -1 .. 1
constexpr int ParamStage_TYPE     = 2; // 0 .. 29
constexpr int ParamStage_GAIN     = 3; // linear, 0.1 .. 1000
constexpr int ParamStage_LPF_FREQ = 4; // Hz, 20 .. 20480
constexpr int ParamStage_NBR_ELT  = 5;

class Disto2xDesc final : public piapi::PluginDescInterface
{
public:
    // Thirty newline-separated entries in the order of DistoStage::Type; for example the entry at
    // position 12, counted from 0, is the slew limiter.
    static constexpr const char* _type_names =
        "Arcsinh\nAsym 1\nProg 1\nProg 2\nProg 3\nSudden\nHardclip\nPuncher 1\nPuncher 2\nPuncher 3\n"
        "Overshoot\nBitcrush\nSlew rate\nLopsided\nPorridge\nSmartE 1\nSmartE 2\nAttract\nRandWalk\n"
        "Sq Root\nBelt\nBad mood\nBounce\nLight 1\nLight 2\nLight 3\nTanh\nTanh+lin\nBreak\nAsym 2";

    Disto2xDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    void register_stage (int stage, int base);

    ParamDescSet _desc_set;
};

} // namespace ziv::pi::dist2
