// Descriptor of the time-domain pitch shifter: pitch in octaves and grain window duration.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::psh1
{

class PitchShift1Desc final : public piapi::PluginDescInterface
{
public:
    enum Param
    {
        Param_PITCH = 0, // octaves, -1 .. 1 (shown in semitones)
        Param_WIN_DUR,   // seconds, 0.01 .. 0.32 (shown in ms)

        Param_NBR_ELT
    };

    PitchShift1Desc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::psh1
