// Names and parameters of the modelled wah pedal.
#include "dsp/processors/wah2/Wah2Desc.h"

#include "dsp/foundation/pi/param/Simple.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <memory>

namespace ziv::pi::wah2
{

// Declares the pedal position and the model choice, and answers the host's queries from the same
// descriptor set that Wah2 initialises its parameter state with.
Wah2Desc::Wah2Desc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    using namespace param;
    auto pos = std::make_shared<Simple> ("Position\nPos");
    pos->set_flags (1);
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_POS, pos);
    // The names must keep the order of the Type enum, because the chosen index also selects the
    // row of Wah2::_spec_arr.
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_TYPE, cdsp::make_enum ("GCB-95\nV-847\nOriginal\nMcCoy\nVocal\nExtreme", "Type"));
}

piapi::PluginInfo Wah2Desc::do_get_info () const
{
    return { "wah2", "Wah-wah (CryBaby)", { "eq:filter" }, 0 };
}

void Wah2Desc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int Wah2Desc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& Wah2Desc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::wah2
