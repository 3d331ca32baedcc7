// Descriptor of the Duzuvur flanger-chorus.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::dzvr
{

// Gives the flanger-chorus its parameter indices and presents its descriptors through the plug-in
// interface. The Param values index the set filled by the constructor, and the overrides answer
// from that set or with fixed values.
class DuzuvurDesc final : public piapi::PluginDescInterface
{
public:
    enum Param
    {
        // As an LFO period this spans 100 s down to 0.001 s.
        Param_SPEED = 0, // Hz, 0.01 .. 1000
        Param_DEPTH,     // 0 .. 1
        Param_DELAY,     // seconds, 0.0002 .. 0.04: base delay
        Param_FDBK,      // -0.995 .. 0.995
        Param_WF_TYPE,   // DuzuvurChn::WfType
        Param_WF_SHAPE,  // -1 .. 1
        Param_NBR_VOICES, // 1 .. 4
        Param_PHASE_SET, // turns, 0 .. 1
        Param_MIX,       // 0 .. 1
        Param_MIX_MODE,  // add, sub
        Param_OVRSPL,    // x1, x4

        // Sizes the descriptor set, so it must stay last.
        Param_NBR_ELT
    };

    DuzuvurDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::dzvr
