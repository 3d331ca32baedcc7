// Descriptor of the simple tremolo.
#include "dsp/processors/trem1/TremoloDesc.h"

#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"
#include "dsp/processors/trem1/TremoloShared.h"

#include <memory>

namespace ziv::pi::trem1
{

// Fills the tremolo's parameter set in the constructor, one slot for each Param value, and serves
// the count and description queries from it. Tremolo initialises its state set from the same set,
// so a slot number here is also the index of the processor's state.
TremoloDesc::TremoloDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    const auto g = piapi::ParamCateg_GLOBAL;
    _desc_set.store_desc (g, Param_SPEED, make_speed_desc ());
    _desc_set.store_desc (g, Param_AMOUNT, make_amount_desc ());
    // Labels follow the order of the Waveform enum, since compute_shape switches on the position:
    // "Saw Up" is 3 and gives 2 p.
    _desc_set.store_desc (g, Param_WAVEFORM,
        cdsp::make_enum ("Sine\nSquare\nTriangle\nSaw Up\nSaw Down", "Waveform\nWF"));
    _desc_set.store_desc (g, Param_SAT, make_percent_desc (0, 1, "Gain Staturation\nGain Sat\nGSat", "%5.1f"));
    _desc_set.store_desc (g, Param_BIAS, make_percent_desc (-1, 1, "Bias", "%+6.1f"));
}

piapi::PluginInfo TremoloDesc::do_get_info () const
{
    return { "tremolo1", "Tremolo", { "modulation" }, 0 };
}

void TremoloDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    // These are not channel counts: Tremolo takes those from each block and handles mono and
    // stereo.
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int TremoloDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& TremoloDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::trem1
