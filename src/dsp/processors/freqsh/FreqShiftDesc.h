// Descriptor of the frequency shifter: one parameter, the shift in hertz.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::freqsh
{

// Presents the frequency shifter's single parameter and its fixed properties to the host, with the
// descriptor kept in a set filled at construction.
class FreqShiftDesc final : public piapi::PluginDescInterface
{
public:
    enum Param
    {
        Param_FREQ = 0, // Hz, -2500 .. 2500, linear

        Param_NBR_ELT
    };

    FreqShiftDesc ();
    // Non-const access, which the processor needs to bind its parameter states to these
    // descriptors.
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::freqsh
