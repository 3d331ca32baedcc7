// Names and parameters of the dynamic notch bank.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::rzvz
{

// Lays out the flat parameter indexes of the notch bank: the global level first, then three
// consecutive entries per notch, 25 in all for eight notches. The descriptor fills its set through
// notch_param, so a change to either enum moves the indexes of the notches.
enum Param : int
{
    Param_LVL = 0,    // global level, linear, 1e-7 .. 1
    Param_NOTCH_BASE  // notch n: Param_NOTCH_BASE + ParamNotch_NBR_ELT x n + ParamNotch
};

enum ParamNotch : int
{
    ParamNotch_FREQ = 0, // Hz, 20 .. 20480
    ParamNotch_Q,        // 0.125 .. 64
    ParamNotch_LVL,      // linear, 0 .. 16

    // Doubles as the stride between notches, so it has to stay last.
    ParamNotch_NBR_ELT
};

class RurezIvuzavovDesc final : public piapi::PluginDescInterface
{
public:
    static constexpr int _nbr_notches = 8;
    static constexpr int _nbr_param = Param_NOTCH_BASE + _nbr_notches * ParamNotch_NBR_ELT;

    static constexpr int notch_param (int notch, int p) noexcept
    {
        // Selectivity of notch 2: 1 + 2 x 3 + 1 = 8. A p of 3 or more would land in the next
        // notch.
        return Param_NOTCH_BASE + notch * ParamNotch_NBR_ELT + p;
    }

    RurezIvuzavovDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    void add_notch (int notch);

    ParamDescSet _desc_set;
};

} // namespace ziv::pi::rzvz
