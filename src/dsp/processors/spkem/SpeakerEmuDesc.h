// Descriptor of the speaker emulator: model, mid and treble shelves, comb level, channels.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::spkem
{

enum Param
{
    Param_TYPE = 0,    // model 0, 1 (1A), 2 (1B)
    Param_MID_LVL,     // linear gain, 1 .. 4
    Param_MID_FREQ,    // Hz, 1500 .. 3000
    Param_TREBLE_LVL,  // linear gain, 0.001 .. 0.1
    Param_TREBLE_FREQ, // Hz, 4000 .. 8000
    Param_COMB_LVL,    // 0 .. 0.5
    Param_CHANNELS,    // 0 All, 1 Left, 2 Right

    Param_NBR_ELT
};

class SpeakerEmuDesc final : public piapi::PluginDescInterface
{
public:
    SpeakerEmuDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::spkem
