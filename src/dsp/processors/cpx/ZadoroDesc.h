// Names and parameters of the compressor-expander.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::cpx
{

// Levels, thresholds and gains are base-2 logarithms of amplitude (1 unit = 6.02 dB).
enum Param : int
{
    Param_RATIO_HI = 0, // slope above the threshold, 1/16 .. 4
    Param_RATIO_LO,     // slope below the threshold, 1/16 .. 4
    Param_THRESH,       // -14 .. 2
    Param_ATTACK,       // s, 0.0001 .. 0.1
    Param_RELEASE,      // s, 0.001 .. 1
    Param_GAIN,         // makeup, -8 .. 8
    Param_KNEE,         // knee width, 0 .. 4

    Param_NBR_ELT
};

class ZadoroDesc final : public piapi::PluginDescInterface
{
public:
    ZadoroDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::cpx
