// Names and parameters of the eight-band noise gate.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::rvvz
{

enum Param : int
{
    Param_LVL = 0,   // global level, linear, 1e-7 .. 1
    Param_BAND_BASE, // band b: Param_BAND_BASE + b, band level, linear, 0 .. 16

    Param_NBR_ELT = Param_BAND_BASE + 8
};

class RavevEvorazDesc final : public piapi::PluginDescInterface
{
public:
    static constexpr int _nbr_bands = 8;

    RavevEvorazDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    void add_band (int band);

    ParamDescSet _desc_set;
};

} // namespace ziv::pi::rvvz
