// Names and parameters of the oversampled multi-mode ladder filter.
#include "dsp/processors/moog1/MoogLpfDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <memory>

namespace ziv::pi::moog1
{

// Fills one table of parameter descriptors in the constructor; the count and lookup overrides then
// answer from that table, so what a host sees and what is stored cannot differ. Each entry joins a
// value range, a mapping from normalised position to that range, and display names and format. The
// remaining overrides return fixed plug-in and pin information.
MoogLpfDesc::MoogLpfDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    using namespace param;
    constexpr auto glob = piapi::ParamCateg_GLOBAL;
    using TplLog = TplMapped<MapLog>;
    using TplPll = TplMapped<MapPiecewiseLinLog>;

    // The names stand in the order of the Mode enumerators, because the chosen position is the
    // mode's number: BP4 is the third name and Mode_BP4 is 2.
    _desc_set.store_desc (glob, Param_MODE, cdsp::make_enum ("LP4\nLP2\nBP4\nBP2\nHP4\nHP2\nN4\nN2\nN2X\nPK", "Mode\nMo"));
    _desc_set.store_desc (glob, Param_VARIANT, cdsp::make_enum ("Standard\nQuantize\nFlip", "Variant\nVar"));

    // 20480 is 20 x 2^10, so the logarithmic travel covers ten octaves, one per tenth, with 640 Hz
    // at the middle.
    auto cutoff = std::make_shared<TplLog> (20, 20480, "Cutoff frequency\nCutoff freq\nCutoff\nFreq\nF", "Hz",
                                            HelperDispNum::Preset_FLOAT_STD, 0, "%7.1f");
    cutoff->set_categ (3);
    _desc_set.store_desc (glob, Param_CUTOFF, cutoff);

    auto reso = std::make_shared<TplPll> (0, 1.5, "Resonance\nReso\nR", "%", HelperDispNum::Preset_FLOAT_PERCENT,
                                          0, "%5.1f");
    reso->use_mapper ().set_first_value (0);
    // The middle segment is the flattest: 0.9 to 1.05 takes 30 % of the travel, which gives fine
    // control around 1. Position 0.6 is halfway through it and gives 0.975.
    reso->use_mapper ().add_segment (0.45, 0.9, false);
    reso->use_mapper ().add_segment (0.75, 1.05, false);
    reso->use_mapper ().add_segment (1, 1.5, false);
    _desc_set.store_desc (glob, Param_RESO, reso);

    auto gcomp = std::make_shared<TplLin> (
        0, 1, "DC gain compensation\nGain compensation\nGain comp\nGComp\nGC", "%", 0, "%5.1f");
    gcomp->use_disp_num ().set_preset (HelperDispNum::Preset_FLOAT_PERCENT);
    _desc_set.store_desc (glob, Param_GCOMP, gcomp);

    _desc_set.store_desc (glob, Param_SC_ON, cdsp::make_enum ("Off\nOn", "Side chain FM\nSideC FM\nScFM"));
    auto sc_amp = std::make_shared<TplPll> (
        0, 10, "Side chain FM amplitude\nSide chain FM amp\nSideC FM amp\nScFM amp\nScA", "dB",
        HelperDispNum::Preset_DB, 0, "%+5.1f");
    sc_amp->use_mapper ().set_first_value (0);
    // The lower half runs linearly from 0 to 1, since a logarithmic segment cannot start at zero;
    // the upper half is logarithmic.
    sc_amp->use_mapper ().add_segment (0.5, 1, false);
    sc_amp->use_mapper ().add_segment (1, 10, true);
    _desc_set.store_desc (glob, Param_SC_AMP, sc_amp);

    _desc_set.store_desc (glob, Param_SELF_ON, cdsp::make_enum ("Off\nOn", "Self-FM\nSelFM\nSlFM"));
    auto self_amp = std::make_shared<TplPll> (
        0, 100, "Self-FM amplitude\nSelf-FM amp\nSelFM amp\nSlFM amp\nSlA", "dB",
        HelperDispNum::Preset_DB, 0, "%+5.1f");
    self_amp->use_mapper ().set_first_value (0);
    self_amp->use_mapper ().add_segment (0.5, 1, false);
    // The upper half spans 1 to 100, so position 0.75 gives 10, the geometric mean.
    self_amp->use_mapper ().add_segment (1, 100, true);
    _desc_set.store_desc (glob, Param_SELF_AMP, self_amp);

    auto self_lpf = std::make_shared<TplLog> (
        20, 20480,
        "Self-FM low-pass filter frequency\nSelf-FM LPF frequency\nSelf-FM LPF freq\nSelFM LP freq\n"
        "SelFM freq\nSlFm freq\nSlF",
        "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%5.0f");
    self_lpf->set_categ (3);
    _desc_set.store_desc (glob, Param_SELF_LPF, self_lpf);
}

piapi::PluginInfo MoogLpfDesc::do_get_info () const
{
    return { "moog1", "Moog filter\nMoog flt\nMoogF", { "eq:filter" }, 0 };
}

void MoogLpfDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    // The second input is the side chain, whose channels follow the main ones in the caller's
    // array.
    nbr_i = 2;
    nbr_o = 1;
    nbr_s = 0;
}

int MoogLpfDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& MoogLpfDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::moog1
