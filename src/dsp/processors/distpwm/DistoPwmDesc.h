// Descriptor of the PWM distortion: one pulse-width parameter.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::distpwm
{

// Numbers the parameters for both the descriptor and the processor, with the last entry serving as
// the count that sizes the descriptor set.
enum Param
{
    Param_PULSE_WIDTH = 0, // seconds, 2.5e-5 .. 0.0025

    Param_NBR_ELT
};

// Owns the parameter descriptions; the processor gets mutable access through use_desc_set to
// initialise its state.
class DistoPwmDesc final : public piapi::PluginDescInterface
{
public:
    DistoPwmDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::distpwm
