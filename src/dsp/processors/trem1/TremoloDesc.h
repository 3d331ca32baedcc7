// Descriptor of the simple tremolo: speed, amount, waveform, gain saturation and bias.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::trem1
{

// Describes the tremolo to the plug-in interface and gives the processor the numbers it shares
// with it. The Param values address both the descriptor set and the processor's states, and the
// Waveform values are what the waveform parameter yields once rounded.
class TremoloDesc final : public piapi::PluginDescInterface
{
public:
    enum Param
    {
        Param_SPEED = 0, // Hz, 0.5 .. 50
        Param_AMOUNT,    // 0 .. 10
        Param_WAVEFORM,  // Waveform
        Param_SAT,       // gain saturation, 0 .. 1
        Param_BIAS,      // -1 .. 1

        Param_NBR_ELT
    };

    // The order must match the label list in the constructor; a new shape also needs a case in
    // Tremolo::compute_shape, which otherwise returns 0.
    enum Waveform
    {
        Waveform_SINE = 0,
        Waveform_SQUARE,
        Waveform_TRIANGLE,
        Waveform_SAW_UP,
        Waveform_SAW_DOWN,

        Waveform_NBR_ELT
    };

    TremoloDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::trem1
