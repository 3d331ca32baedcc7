// Names and parameters of the oversampled multi-mode ladder filter.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::moog1
{

// Gives the filter's parameters and choices the numbers that its descriptor table and processor
// share. A Param value is the index of its descriptor in the global category, and the descriptor
// object owns the table behind those indices.
enum Param : int
{
    Param_MODE = 0,   // LP4 .. PK
    Param_VARIANT,    // Standard, Quantize, Flip
    Param_CUTOFF,     // Hz
    Param_RESO,       // 0 .. 1.5
    Param_GCOMP,      // 0 .. 1
    Param_SC_ON,      // side-chain FM off/on
    Param_SC_AMP,     // 0 .. 10
    Param_SELF_ON,    // self-FM off/on
    Param_SELF_AMP,   // 0 .. 100
    Param_SELF_LPF,   // Hz

    Param_NBR_ELT
};

// A mode's value is both its position in the parameter's name list and its row in the processor's
// weight table, so all three change together.
enum Mode : int
{
    Mode_LP4 = 0,
    Mode_LP2,
    Mode_BP4,
    Mode_BP2,
    Mode_HP4,
    Mode_HP2,
    Mode_N4,
    Mode_N2,
    Mode_N2X,
    Mode_PK,

    Mode_NBR_ELT
};

enum Variant : int
{
    Variant_STD = 0,
    Variant_QUANTIZE,
    Variant_FLIP,

    Variant_NBR_ELT
};

class MoogLpfDesc final : public piapi::PluginDescInterface
{
public:
    MoogLpfDesc ();
    // The reference allows changes and stays valid only while this descriptor lives.
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::moog1
