// Descriptor of the stereo feedback delay: id, name and its ten parameters.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::dly1
{

enum Param : int
{
    Param_LVL_IN = 0, // input mix level, linear gain 0 to 10
    Param_LVL_DLY,    // delay mix level, linear gain 0 to 10
    Param_TIME_L,     // s, 1/64 to 4
    Param_FDBK_L,     // 0 to 1
    Param_FILTER_L,   // -1 (low-pass) to +1 (high-pass), 0 flat
    Param_LINK,       // 0 off, 1 on: the right channel follows the left settings
    Param_TIME_R,
    Param_FDBK_R,
    Param_FILTER_R,
    Param_PINGPONG,   // 0 to 1

    Param_NBR_ELT
};

class DelayDesc final : public piapi::PluginDescInterface
{
public:
    DelayDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::dly1
