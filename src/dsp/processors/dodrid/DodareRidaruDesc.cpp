// Descriptor of the time-domain (velvet-noise) freeze: id, names and its thirteen parameters.
#include "dsp/processors/dodrid/DodareRidaruDesc.h"

#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"
#include "dsp/processors/sfreeze/SFreezeDesc.h"

#include <memory>

namespace ziv::pi::dodrid
{

namespace
{

using param::HelperDispNum;
using Pll = param::TplMapped<param::MapPiecewiseLinLog>;

} // namespace

// The first eight indices come from the spectral freeze's configure_slot, one switch and gain pair
// per slot, so a change made there reaches this descriptor too. The other five are stored here
// under their enum index.
DodareRidaruDesc::DodareRidaruDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    constexpr auto g = piapi::ParamCateg_GLOBAL;
    for (int s = 0; s < Param_NBR_SLOTS; ++s)
        sfreeze::SpectralFreezeDesc::configure_slot (_desc_set, s);
    auto xf = std::make_shared<param::TplLin> (0, 4, "Crossfade\nXFade\nXFd", "", 0, "%5.1f");
    xf->use_disp_num ().set_preset (HelperDispNum::Preset_FLOAT_PERCENT);
    _desc_set.store_desc (g, Param_XFADE, xf);
    // A linear gain shown in dB: the maximum of 2 reads +6.0. The range includes 0, where the
    // crossfade adds nothing.
    auto xg = std::make_shared<Pll> (0, 2, "Crossfade gain\nXFade gain\nXfd gain\nXfG", "dB", HelperDispNum::Preset_DB,
                                     0, "%+5.1f");
    xg->use_mapper ().gen_log (10, 1.4142135623730951);
    _desc_set.store_desc (g, Param_XFADE_GAIN, xg);
    // The processor compares the raw index: 1 cuts the dry path while a slot plays, 2 mutes it.
    // Reordering these names would change what each one does.
    _desc_set.store_desc (g, Param_DRY_MODE,
                          cdsp::make_enum ("Mix\nCut\nMute", "Dry mode\nDMode\nDrM"));
    // Stored in seconds, shown in whole milliseconds: 0.25 reads 250. The upper bound of 0.5 must
    // match the grain length that DodareRidaru::do_reset reserves for.
    auto gs = std::make_shared<Pll> (0.03125, 0.5, "Grain size\nGr size\nGSz", "ms", HelperDispNum::Preset_FLOAT_MILLI,
                                     0, "%3.0f");
    gs->use_mapper ().gen_log (4, 2);
    _desc_set.store_desc (g, Param_GRAIN_SIZE, gs);
    // Counted per grain length and not per second, so the overlap of the grains stays the same
    // when the grain size changes.
    auto dn = std::make_shared<Pll> (4, 64, "Density\nDens\nDns", "", HelperDispNum::Preset_FLOAT_STD, 0, "%4.1f");
    dn->use_mapper ().gen_log (4, 2);
    _desc_set.store_desc (g, Param_DENSITY, dn);
}

piapi::PluginInfo DodareRidaruDesc::do_get_info () const
{
    return { "dodareridaru", "Dodare ridaru\nDodar ridar\nDodRdr", { "spectral" }, 0 };
}

void DodareRidaruDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int DodareRidaruDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& DodareRidaruDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::dodrid
