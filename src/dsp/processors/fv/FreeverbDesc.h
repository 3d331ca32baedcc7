// Descriptor of the comb-and-all-pass reverb: id, name and its eight parameters.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::fv
{

enum Param : int
{
    Param_REFLECT = 0, // comb feedback, 0 to 0.995
    Param_DAMP,        // 0 to 0.995
    Param_LVL_WET,     // linear gain 0 to 4
    Param_LVL_DRY,     // linear gain 0 to 1
    Param_WIDTH,       // 0 to 1
    Param_MODE,        // 0 normal, 1 freeze
    Param_LOCUT,       // Hz, 20 to 4000
    Param_HICUT,       // Hz, 500 to 20000

    Param_NBR_ELT
};

class FreeverbDesc final : public piapi::PluginDescInterface
{
public:
    FreeverbDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::fv
