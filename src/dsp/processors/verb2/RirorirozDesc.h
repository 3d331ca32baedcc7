// Descriptor of the plate reverb: id, names and its twenty parameters.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::verb2
{

enum Param : int
{
    Param_LVL_DRY = 0,  // linear gain 0 to 1
    Param_LVL_ER,       // linear gain 0 to 10
    Param_LVL_DIF,      // linear gain 0 to 10
    Param_PREDELAY,     // s, 0 to 0.5
    Param_ER_NBR_TAPS,  // 0 to 50
    Param_ER_DUR,       // s, 0.001 to 0.5
    Param_ER_DECAY,     // linear gain 0.01 to 1
    Param_ER_STEREO,    // 0 to 1
    Param_IN_LOCUT,     // Hz
    Param_IN_HICUT,     // Hz
    Param_IN_DIFF,      // 0 to 1
    Param_DECAY,        // loop gain 0 to 1
    Param_SIZE,         // 1/256 to 4
    Param_PITCH,        // cents, -1200 to 1200
    Param_PITCH_MODE,   // 0 single, 1 multi
    Param_TANK_LOCUT,   // Hz
    Param_TANK_HICUT,   // Hz
    Param_TANK_DIFF,    // 0 to 1
    Param_FREEZE,       // 0 off, 1 on
    Param_FLUSH,        // 0 off, 1 on (empties the tank when switched on)

    Param_NBR_ELT
};

class RirorirozDesc final : public piapi::PluginDescInterface
{
public:
    RirorirozDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::verb2
