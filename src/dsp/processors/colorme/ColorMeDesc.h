// Names and parameters of the vowel filter.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::colorme
{

enum Param : int
{
    Param_MORPH = 0,   // 0 .. 1, first to last vowel
    Param_RESO,        // peak gain 1 .. 100
    Param_Q,           // 1 .. 100
    Param_TRANSP,      // semitones, -12 .. 12
    Param_NBR_FORMANTS, // 2 .. 3
    Param_NBR_VOWELS,  // 2 .. 4
    Param_VOW_BASE,    // per vowel slot s: Param_VOW_BASE + 2 s type, + 2 s + 1 set

    Param_NBR_ELT = Param_VOW_BASE + 4 * 2
};

class ColorMeDesc final : public piapi::PluginDescInterface
{
public:
    static constexpr int _nbr_vow_types = 10;
    static constexpr int _nbr_sets = 3;
    static constexpr int _max_nbr_vowels = 4;

    ColorMeDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::colorme
