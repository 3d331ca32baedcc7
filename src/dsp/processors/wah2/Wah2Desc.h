// Names and parameters of the modelled wah pedal.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::wah2
{

// Numbers the parameters and pedal models shared by the descriptor and the Wah2 processor. Param
// values index the descriptor set and the parameter state alike, and the closing count sizes the
// set.
enum Param : int
{
    Param_POS = 0, // pedal position, 0 .. 1
    Param_TYPE,    // pedal model, 0 .. 5

    Param_NBR_ELT
};

// The values index Wah2::_spec_arr, whose size is Type_NBR_ELT, so a new model needs a table row
// and a display name at the same place.
enum Type : int
{
    Type_GCB95 = 0,
    Type_V847,
    Type_ORIGINAL,
    Type_MCCOY,
    Type_VOCAL,
    Type_EXTREME,

    Type_NBR_ELT
};

class Wah2Desc final : public piapi::PluginDescInterface
{
public:
    Wah2Desc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set;
};

} // namespace ziv::pi::wah2
