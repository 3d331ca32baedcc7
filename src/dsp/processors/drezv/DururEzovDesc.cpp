// Descriptor of Durur Ezov.
#include "dsp/processors/drezv/DururEzovDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapS.h"
#include "dsp/foundation/pi/param/MapSatBipolar.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/foundation/pi/param/TplPan.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <memory>
#include <ratio>

namespace ziv::pi::drezv
{

// Publishes the controls of the phase modulator to the host. The constructor fills one descriptor
// set with the natural range, names and display scale of each parameter index, and the parameter
// queries read straight from that set. The plug-in facts and pin counts are fixed values.
DururEzovDesc::DururEzovDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    using namespace param;
    const auto g = piapi::ParamCateg_GLOBAL;
    _desc_set.store_desc (g, Param_SPEED, cdsp::make_lfo_speed ("Sp\nSpd\nSpeed"));
    // The last argument scales the display and leaves the natural value alone: a width of 1.4
    // reads 140.0 %.
    _desc_set.store_desc (g, Param_WIDTH, cdsp::make_scaled_lin (0, 1.4, "Width\nWd", "%", "%5.1f", 100));
    _desc_set.store_desc (g, Param_DEPTH, cdsp::make_scaled_lin (0, 1, "Depth\nDp", "%", "%5.1f", 100));
    _desc_set.store_desc (g, Param_MIX, cdsp::make_mix ("Phase Mix\nPh Mix\nMix\nM"));
    _desc_set.store_desc (g, Param_FDBK,
        cdsp::make_fdbk_bipolar ("Feedback level\nFdbk level\nFeedback\nFdbk\nF"));
    // Held in cycles and shown in degrees, so 0.25 reads +90.
    _desc_set.store_desc (g, Param_STEREO_DIF,
        cdsp::make_scaled_lin (-0.5, 0.5, "Stereo difference\nWd", "\xC2\xB0", "%+4.0f", 360));
    _desc_set.store_desc (g, Param_CROSSMIX,
        cdsp::make_scaled_lin (-1, 1, "Channel crossmix\nChn crossmix\nChn Xmix\nChn X\nCx", "%", "%+6.1f", 100));
    _desc_set.store_desc (g, Param_PAN, std::make_shared<TplPan> ("Stereo panning\nPanning\nPan"));
    // The LFO block fills the tail of the set, indices 8 to 18, for a total of 19. A new parameter
    // of this processor goes before Param_LFO_BASE in the enum, which shifts the block.
    lfoblock::LfoParamBlock::add_descriptors (_desc_set, Param_LFO_BASE, false);
}

piapi::PluginInfo DururEzovDesc::do_get_info () const
{
    return { "drezv", "Durur-Ezov\nDrrEzov\nDEzov", { "modulation", "spatial" }, 2 };
}

void DururEzovDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int DururEzovDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& DururEzovDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::drezv
