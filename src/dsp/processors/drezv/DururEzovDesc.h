// Descriptor of Durur Ezov, the lamp-driven four-stage phase modulator.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"
#include "dsp/processors/lfoblock/LfoParamBlock.h"

namespace ziv::pi::drezv
{

class DururEzovDesc final : public piapi::PluginDescInterface
{
public:
    enum Param
    {
        Param_SPEED = 0,  // Hz, 0.01 .. 100
        Param_WIDTH,      // 0 .. 1.4, LFO swing of the lamp drive
        Param_DEPTH,      // 0 .. 1, lamp drive at the LFO centre
        Param_MIX,        // 0 .. 1, dry to wet
        Param_FDBK,       // -0.995 .. 0.995
        Param_STEREO_DIF, // cycles, -0.5 .. 0.5: phase of LFO 1 against LFO 0
        Param_CROSSMIX,   // -1 .. 1
        Param_PAN,        // -1 .. 1
        Param_LFO_BASE,   // the LFO parameter block, 11 parameters

        Param_NBR_ELT = Param_LFO_BASE + lfoblock::LfoParamBlock::Offset_NBR_ELT
    };

    DururEzovDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::drezv
