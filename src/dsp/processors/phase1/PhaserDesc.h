// Descriptor of the Vuzera DI, the phaser built on frequency shifting.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::phase1
{

class PhaserDesc final : public piapi::PluginDescInterface
{
public:
    enum Param
    {
        Param_SPEED = 0,  // Hz, 0.01 .. 100: rotation speed
        Param_DEPTH,      // 0 .. 3: 4, 8, 16 or 32 splitter coefficients
        Param_FDBK_LEVEL, // 0 .. 0.995
        Param_FDBK_COLOR, // turns, 0 .. 1
        Param_MIX,        // 0 .. 1, dry to wet
        Param_PHASE_OFS,  // turns, -1 .. 1
        Param_PHASE_SET,  // turns, 0 .. 1
        Param_HOLD,       // off, on
        Param_BPF_FREQ,   // Hz, 40 .. 10240
        Param_BPF_Q,      // 0.1 .. 10; the minimum switches the band-pass off
        Param_DIRECTION,  // down, up
        Param_MONO_MIX,   // left, mixed
        Param_STEREO_MIX, // spatial mix, spatial separate, bi-mono
        Param_AP_DELAY,   // seconds, 0 .. 0.001
        Param_AP_COEF,    // -0.5 .. 0.5

        Param_NBR_ELT
    };

    enum StereoMode
    {
        StereoMode_SPAT_MIX = 0,
        StereoMode_SPAT_SEP,
        StereoMode_BI_MONO,

        StereoMode_NBR_ELT
    };

    PhaserDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::phase1
