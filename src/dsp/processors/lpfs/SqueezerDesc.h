// Descriptor of the squeezer: cutoff, resonance, colour, drive and foldback.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::lpfs
{

enum Param
{
    Param_FREQ = 0, // Hz, 20 .. 20480
    Param_RESO,     // 0 .. 1
    Param_COLOR,    // 0 .. 1
    Param_DRIVE,    // linear gain, 0.125 .. 32
    Param_FOLD,     // 0 Hard, 1 Soft, 2 None

    Param_NBR_ELT
};

class SqueezerDesc final : public piapi::PluginDescInterface
{
public:
    SqueezerDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::lpfs
