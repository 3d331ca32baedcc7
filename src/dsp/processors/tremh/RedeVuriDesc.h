// Descriptor of the harmonic (band-split) tremolo.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"
#include "dsp/processors/lfoblock/LfoParamBlock.h"

namespace ziv::pi::tremh
{

class RedeVuriDesc final : public piapi::PluginDescInterface
{
public:
    enum Param
    {
        Param_SPEED = 0, // Hz, 0.5 .. 50
        Param_AMOUNT,    // 0 .. 10
        Param_BASS,      // -1 .. 1: modulation of the low band (negative: inverted LFO)
        Param_TREBLE,    // -1 .. 1: modulation of the high band
        Param_CUTOFF,    // Hz, 750 .. 3000: band split
        Param_SAT,       // gain saturation, 0 .. 1
        Param_BIAS,      // -1 .. 1
        Param_TONE,      // -1 .. 1: positive fades the low band out, negative the high band
        Param_STEREO,    // 0 .. 1: channel 1 moves towards the opposite phase
        Param_LFO_BASE,  // the LFO parameter block, 11 parameters

        Param_NBR_ELT = Param_LFO_BASE + lfoblock::LfoParamBlock::Offset_NBR_ELT
    };

    RedeVuriDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::tremh
