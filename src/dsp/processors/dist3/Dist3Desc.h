// Descriptor of the third distortion: 14 parameters of drive, bias, slew, shaping and supply.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::dist3
{

// Fixes the parameter indexes of the plug-in and declares the descriptor that publishes them. An
// enumerator is the place of its parameter in the global category, so the descriptor and the
// readers of values by index depend on this order. The descriptor owns the set built in its
// constructor and returns references into it.
enum Param
{
    Param_HPF_FREQ = 0, // Hz, 3 .. 3000
    Param_GAIN,         // linear, 1/64 .. 1024
    Param_SRL_IN,       // Hz, 250 .. 64000
    Param_CLASS,        // 0: A, 1: B
    Param_BIAS_S,       // 0 .. 1
    Param_BIAS_D,       // 0 .. 1
    Param_BIAS_LPF,     // Hz, 1 .. 1024
    Param_BIAS_SRC,     // 0: direct, 1: feedback
    Param_TYPE,         // 0 .. 28
    Param_SRL_OUT,      // Hz, 250 .. 16000
    Param_PSU_OVRLD,    // 0: off, 1: on
    Param_PSU_LOAD,     // 0.1 .. 10
    Param_PSU_FREQ,     // Hz, 27.5 .. 110
    Param_LPF_FREQ,     // Hz, 20 .. 20480

    // Stays last: its value is the parameter count, used to size the set.
    Param_NBR_ELT
};

class Dist3Desc final : public piapi::PluginDescInterface
{
public:
    // The rank of a name is the value of Param_TYPE, so Arcsinh is 0 and Asym 2 is 28. Inserting a
    // name before the end would shift the values after it.
    static constexpr const char* _type_names =
        "Arcsinh\nAsym 1\nProg 1\nProg 2\nProg 3\nSudden\nHardclip\nPuncher 1\nPuncher 2\nPuncher 3\n"
        "Overshoot\nBitcrush\nLopsided\nPorridge\nSmartE 1\nSmartE 2\nAttract\nRandWalk\nSq Root\nBelt\n"
        "Bad mood\nBounce\nLight 1\nLight 2\nLight 3\nTanh\nTanh+lin\nBreak\nAsym 2";

    Dist3Desc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::dist3
