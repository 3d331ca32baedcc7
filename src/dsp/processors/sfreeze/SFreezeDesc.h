// Descriptor of the spectral freeze: id, names and its fourteen parameters (four capture slots,
// thinning, level and crystalise controls).
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::sfreeze
{

enum Param : int
{
    Param_SLOT_BASE = 0, // slot s: freeze switch at 2 s, linear gain 0 to 2 at 2 s + 1
    Param_SLOT_FREEZE = 0,
    Param_SLOT_GAIN = 1,
    Param_NBR_SLOTS = 4,

    Param_XFADE = 8,     // 0 to 4 (thinning amount, normalised)
    Param_XFADE_GAIN,    // linear gain 0 to 2 (thinning spacing, normalised)
    Param_DRY_MODE,      // 0 mix, 1 cut, 2 mute (2 switches the automatic level on)
    Param_PHASING,       // Hz, 0 to 20 (automatic level target, normalised squared)
    Param_CRYST_AMT,     // 0 to 1
    Param_CRYST_RADIUS,  // bins, 1 to 16

    Param_NBR_ELT
};

class SpectralFreezeDesc final : public piapi::PluginDescInterface
{
public:
    SpectralFreezeDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

    // The freeze switch and the gain of slot s (0 to 3); shared with the time-domain freeze.
    static void configure_slot (ParamDescSet& desc_set, int s);

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::sfreeze
