// Descriptor of the simple distortion: gain, input high-pass cutoff and bias.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::dist1
{

// Numbers the parameters and declares the descriptor that publishes them. The enum values serve as
// indices both in the descriptor set and in the processor's state set, so their order has to match
// on both sides.
enum Param
{
    Param_GAIN = 0, // linear gain 0.1 .. 1000
    Param_HPF,      // Hz, 3 .. 3000
    Param_BIAS,     // -1 .. 1

    // Equals 3 and sizes the descriptor set; new parameters go before it.
    Param_NBR_ELT
};

class DistoSimpleDesc final : public piapi::PluginDescInterface
{
public:
    DistoSimpleDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::dist1
