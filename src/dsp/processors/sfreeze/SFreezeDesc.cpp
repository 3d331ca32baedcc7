// Descriptor of the spectral freeze: id, names and its fourteen parameters (four capture slots,
// thinning, level and crystalise controls).
#include "dsp/processors/sfreeze/SFreezeDesc.h"

#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/Simple.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplInt.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <memory>

namespace ziv::pi::sfreeze
{

namespace
{

using param::HelperDispNum;
using Pll = param::TplMapped<param::MapPiecewiseLinLog>;

// Describes a linear gain from 0 to 2, shown in dB with a top of about +6 dB, for the slots and
// for Param_XFADE_GAIN. Slot names contain %d and pass their number as group; the plain name
// passes 0.
std::shared_ptr<Pll> make_gain (const char* name, int group)
{
    auto p = std::make_shared<Pll> (0, 2, name, "dB", HelperDispNum::Preset_DB, group, "%+5.1f");
    p->use_mapper ().gen_log (10, 1.4142135623730951);
    return p;
}

} // namespace

// Slot s takes two neighbouring indexes, for example 4 and 5 for slot 2. The SpectralFreeze
// constructor asserts this order at compile time, so the two offsets can't be swapped here alone.
// Displayed slot numbers start at 0.
void SpectralFreezeDesc::configure_slot (ParamDescSet& desc_set, int s)
{
    constexpr auto g = piapi::ParamCateg_GLOBAL;
    desc_set.store_desc (g, s * 2 + Param_SLOT_FREEZE,
                         std::make_shared<param::TplEnum> ("Off\nOn", "Slot %d freeze\nS%d freeze\nS%d frz\nS%dF", "",
                                                           s, "%s"));
    desc_set.store_desc (g, s * 2 + Param_SLOT_GAIN, make_gain ("Slot %d gain\nS%d gain\nS%dG", s));
}

SpectralFreezeDesc::SpectralFreezeDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    constexpr auto g = piapi::ParamCateg_GLOBAL;
    for (int s = 0; s < Param_NBR_SLOTS; ++s)
        configure_slot (_desc_set, s);
    // SpectralFreeze reads this one normalised, as the thinning amount, so a value of 1 arrives
    // there as 0.25.
    auto xf = std::make_shared<param::TplLin> (0, 4, "Crossfade\nXFade\nXFd", "", 0, "%5.1f");
    xf->use_disp_num ().set_preset (HelperDispNum::Preset_FLOAT_PERCENT);
    _desc_set.store_desc (g, Param_XFADE, xf);
    // Only the normalised position reaches the processing, as the spacing behind get_thin_period;
    // the dB scale affects the display alone.
    _desc_set.store_desc (g, Param_XFADE_GAIN, make_gain ("Crossfade gain\nXFade gain\nXfd gain\nXfG", 0));
    // The order of the choices counts: update_param compares the value with 2, the last entry, to
    // switch the automatic level on.
    _desc_set.store_desc (g, Param_DRY_MODE,
                          cdsp::make_enum ("Mix\nCut\nMute", "Dry mode\nDMode\nDrM"));
    auto ph = std::make_shared<Pll> (0, 20, "Phasing speed\nPhasing spd\nPhasing\nPhase\nPha", "Hz",
                                     HelperDispNum::Preset_FLOAT_STD, 0, "%6.3f");
    ph->use_mapper ().set_first_value (0);
    // Linear because a logarithmic segment can't start at 0. The following segments reach 1 at
    // half travel and 10 at 0.9. The processing squares the normalised position, so a setting of 1
    // gives a level target of 0.25.
    ph->use_mapper ().add_segment (0.1, 0.01, false);
    ph->use_mapper ().add_segment (0.5, 1, true);
    ph->use_mapper ().add_segment (0.9, 10, true);
    ph->use_mapper ().add_segment (1, 20, false);
    _desc_set.store_desc (g, Param_PHASING, ph);
    _desc_set.store_desc (g, Param_CRYST_AMT, std::make_shared<param::Simple> (
                                                  "Crystalise amount\nCrystalise amt\nCrystalise\nCrystal\nCryst\nCr"));
    // The maximum of 16 matches the zero padding that crystalise keeps on each side of the band
    // powers. A larger radius would read outside _pow_buf unless the padding grows with it.
    _desc_set.store_desc (g, Param_CRYST_RADIUS,
                          std::make_shared<param::TplInt> (1, 16, "Crystalise radius", "bins", 0, "%.0f"));
}

piapi::PluginInfo SpectralFreezeDesc::do_get_info () const
{
    return { "specfreeze", "Spectral freeze\nSpec freeze\nSpeFrz", { "spectral" }, 0 };
}

void SpectralFreezeDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int SpectralFreezeDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    // Taken from the set itself, so the count agrees with what do_get_param_info can look up.
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& SpectralFreezeDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::sfreeze
