// Descriptor of the diode clipper: gain, low-pass cutoff, diode shape and pre-clip level.
#include "dsp/processors/dclip/DiodeClipperDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <memory>

namespace ziv::pi::dclip
{

// Builds the parameter table once, in the constructor, and answers the host's queries from it.
// Descriptors are stored under the Param indices, so the count and lookup methods just forward to
// _desc_set. The processor shares the same set through use_desc_set.
DiodeClipperDesc::DiodeClipperDesc ()
: _desc_set (Param_NBR_ELT, 0)
{
    using TplLog = param::TplMapped<param::MapLog>;
    using TplPll = param::TplMapped<param::MapPiecewiseLinLog>;
    // The natural value is a linear gain: 0.1 to 1000 spans -20 to +60 dB.
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_GAIN,
                          std::make_shared<TplLog> (0.1, 1000, "Distortion gain\nDist gain\nGain\nG", "dB",
                                                    param::HelperDispNum::Preset_DB, 0, "%+5.1f"));
    // 20480 is 20 * 2^10, so the range covers exactly ten octaves.
    auto lpf = std::make_shared<TplLog> (
        20, 20480, "Low-pass filter cutoff frequency\nLPF cutoff frequency\nLPF frequency\nLPF freq\nLPF", "Hz",
        param::HelperDispNum::Preset_FLOAT_STD, 0, "%5.0f");
    lpf->set_categ (3);
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_CUTOFF, lpf);
    // Label order fixes the stored value: Sym-H is 0 and Asym-S is 3, so reordering the labels
    // changes what a saved value selects.
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_SHAPE,
                          cdsp::make_enum ("Sym-H\nAsym-H\nSym-S\nAsym-S", "Shape\nShp"));
    // Linear 1 to 100, that is 0 to +40 dB.
    auto pcl = std::make_shared<TplPll> (1, 100, "Preclip level\nPreclip lvl\nPreclip\nPCl", "dB",
                                         param::HelperDispNum::Preset_DB, 0, "%+5.1f");
    pcl->use_mapper ().gen_log (8, 2.0);
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_PRECLIP, pcl);
}

piapi::PluginInfo DiodeClipperDesc::do_get_info () const
{
    return { "dclip", "Diode clipper\nDiode clip\nD. clip\nDClip", { "distortion", "amp-simulator" }, 0 };
}

void DiodeClipperDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int DiodeClipperDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& DiodeClipperDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::dclip
