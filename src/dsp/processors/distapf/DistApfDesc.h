// Descriptor of the all-pass distortion: gain, slew rate and oversampling.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::distapf
{

enum Param
{
    Param_GAIN = 0,  // linear gain 1 .. 1024
    Param_SRL,       // slew rate limit, Hz, 250 .. 16000
    Param_OVRSPL,    // 0: x1, 1: x4

    Param_NBR_ELT
};

class DistApfDesc final : public piapi::PluginDescInterface
{
public:
    DistApfDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::distapf
