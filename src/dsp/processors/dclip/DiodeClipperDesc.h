// Descriptor of the diode clipper: gain, low-pass cutoff, diode shape and pre-clip level.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::dclip
{

enum Param
{
    Param_GAIN = 0,  // linear gain 0.1 .. 1000
    Param_CUTOFF,    // Hz, 20 .. 20480
    Param_SHAPE,     // 0 .. 3: Sym-H, Asym-H, Sym-S, Asym-S
    Param_PRECLIP,   // linear level 1 .. 100

    Param_NBR_ELT
};

class DiodeClipperDesc final : public piapi::PluginDescInterface
{
public:
    DiodeClipperDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::dclip
