// Parameter descriptors the modulation effects share.
#include "dsp/processors/cdsp/DescBuild.h"

namespace ziv::pi::cdsp
{

// Builds ready-made parameter descriptors, so that effects share the same ranges, units and number
// formats. Each call allocates a new descriptor and returns it in a shared_ptr, so changing one
// afterwards does not affect those from other calls.
std::shared_ptr<param::TplLin> make_scaled_lin (double lo, double hi, const char* name_0, const char* unit_0,
                                                const char* format_0, double scale)
{
    auto p = std::make_shared<param::TplLin> (lo, hi, name_0, unit_0, 0, format_0);
    auto& disp = p->use_disp_num ();
    disp.set_kind (param::HelperDispNum::Kind_FLOAT);
    disp.set_log (false);
    // The scale goes to the display helper only; lo and hi reach the descriptor unscaled.
    disp.set_scale (scale);
    disp.set_offset (0);
    return p;
}

std::shared_ptr<param::TplEnum> make_enum (const char* labels_0, const char* name_0)
{
    return std::make_shared<param::TplEnum> (labels_0, name_0, "", 0, "%s");
}

std::shared_ptr<param::TplMapped<param::MapPiecewiseLinLog>> make_log_pieces (
    double lo, double hi, int nbr_seg, const char* name_0, const char* unit_0, param::HelperDispNum::Preset preset,
    const char* format_0, int group)
{
    auto p = std::make_shared<param::TplMapped<param::MapPiecewiseLinLog>> (lo, hi, name_0, unit_0, preset, group,
                                                                          format_0);
    // The segment count is not a constructor argument, so the mapping is set up here, before the
    // descriptor is handed out.
    p->use_mapper ().gen_log (nbr_seg, 2.0);
    return p;
}

std::shared_ptr<param::TplMapped<param::MapLog>> make_lfo_speed (const char* name_0)
{
    // The range covers four decades, hence the logarithmic map; its lower bound must stay above 0.
    auto p = std::make_shared<param::TplMapped<param::MapLog>> (0.01, 100, name_0, "Hz",
                                                               param::HelperDispNum::Preset_FLOAT_STD, 0, "%7.3f");
    p->set_categ (3);
    return p;
}

std::shared_ptr<param::TplMapped<param::MapS<false>>> make_mix (const char* name_0)
{
    return std::make_shared<param::TplMapped<param::MapS<false>>> (
        0, 1, name_0, "%", param::HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f");
}

std::shared_ptr<param::TplMapped<FdbkBipolarMap>> make_fdbk_bipolar (const char* name_0)
{
    // The bounds stop short of +/-1, where a feedback loop would no longer decay; the + in the
    // format shows the sign of positive values too.
    return std::make_shared<param::TplMapped<FdbkBipolarMap>> (
        -0.995, 0.995, name_0, "%", param::HelperDispNum::Preset_FLOAT_PERCENT, 0, "%+6.1f");
}

} // namespace ziv::pi::cdsp
