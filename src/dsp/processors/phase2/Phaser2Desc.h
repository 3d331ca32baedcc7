// Descriptor of Phaser 2, the swept all-pass phaser.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"
#include "dsp/processors/lfoblock/LfoParamBlock.h"

namespace ziv::pi::phase2
{

class Phaser2Desc final : public piapi::PluginDescInterface
{
public:
    enum Param
    {
        Param_SPEED = 0,  // Hz, 0.01 .. 100
        Param_MIX,        // 0 .. 1, dry to phase-shifted
        Param_FDBK_LEVEL, // -0.995 .. 0.995
        Param_NBR_STAGES, // 1 .. 20 (pairs of sections)
        Param_FREQ_MIN,   // Hz, 20 .. 20480
        Param_FREQ_MAX,   // Hz, 20 .. 20480
        Param_FDBK_SRC,   // 1 .. 40, section tapped for the feedback
        Param_LFO_BASE,   // the LFO parameter block, 11 parameters

        Param_NBR_ELT = Param_LFO_BASE + lfoblock::LfoParamBlock::Offset_NBR_ELT
    };

    Phaser2Desc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::phase2
