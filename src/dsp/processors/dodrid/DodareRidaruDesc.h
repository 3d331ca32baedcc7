// Descriptor of the time-domain (velvet-noise) freeze: id, names and its thirteen parameters.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::dodrid
{

enum Param : int
{
    Param_SLOT_FREEZE = 0, // slot s: freeze switch at 2 s, linear gain 0 to 2 at 2 s + 1
    Param_SLOT_GAIN = 1,
    Param_NBR_SLOTS = 4,

    Param_XFADE = 8,  // crossfade position, 0 to 4
    Param_XFADE_GAIN, // linear gain added near the position, 0 to 2
    Param_DRY_MODE,   // 0 mix, 1 cut while a slot plays, 2 mute
    Param_GRAIN_SIZE, // s, 1/32 to 1/2
    Param_DENSITY,    // impulses per grain length, 4 to 64

    Param_NBR_ELT
};

class DodareRidaruDesc final : public piapi::PluginDescInterface
{
public:
    DodareRidaruDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::dodrid
