// Descriptor of the distortion tone stage: tone tilt, mid boost and mid frequency.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::dtone1
{

enum Param
{
    Param_TONE = 0, // 0 (bass) .. 1 (treble)
    Param_MID,      // -1 .. 1
    Param_FREQ,     // Hz, 300 .. 1200

    Param_NBR_ELT
};

class DistToneDesc final : public piapi::PluginDescInterface
{
public:
    DistToneDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::dtone1
