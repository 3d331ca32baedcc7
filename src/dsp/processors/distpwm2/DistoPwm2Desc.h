// Descriptor of the second PWM distortion: detection, envelope and four pulse oscillators.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::distpwm2
{

enum Param
{
    Param_PREFILTER = 0, // 0 Weak, 1 Mild, 2 Strong
    Param_DETECT,        // 0 zero crossings, 1 peaks (stored, not used)
    Param_THRESHOLD,     // linear, 1e-6 .. 1e-4
    Param_DENSITY,       // 0 .. 1
    Param_SUSTAIN,       // linear, 0 .. 1
    Param_GATE,          // linear, 1e-4 .. 0.1
    Param_OSC_BASE,      // 6 + 3 k: type, level (linear 0 .. 1), pulse frequency (Hz, 20 .. 20480)

    Param_NBR_ELT = Param_OSC_BASE + 4 * 3
};

constexpr int ParamOsc_TYPE  = 0;
constexpr int ParamOsc_LEVEL = 1;
constexpr int ParamOsc_FREQ  = 2;
constexpr int ParamOsc_NBR_ELT = 3;

class DistoPwm2Desc final : public piapi::PluginDescInterface
{
public:
    DistoPwm2Desc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    void init_osc (int base, const char* l, const char* m, const char* s);

    ParamDescSet _desc_set;
};

} // namespace ziv::pi::distpwm2
