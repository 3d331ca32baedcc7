// Descriptor of the comb-and-all-pass reverb: id, name and its eight parameters.
#include "dsp/processors/fv/FreeverbDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapPseudoLog.h"
#include "dsp/foundation/pi/param/MapSat.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <memory>
#include <ratio>

namespace ziv::pi::fv
{

namespace
{

using param::HelperDispNum;
using MapSat995 = param::MapSat<std::ratio<995, 1000>, std::ratio<1, 2>>;

} // namespace

// Fills the parameter table once, in the constructor, and answers the host's queries from it
// afterwards. The query methods either return fixed values or pass category and index on to
// _desc_set. Each descriptor is stored in the global category under its Param value, so a new
// enumeration entry needs its own store_desc call here.
FreeverbDesc::FreeverbDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    constexpr auto g = piapi::ParamCateg_GLOBAL;
    // A comb's damping low-pass has unity gain at DC, so its loop gain there equals the feedback.
    // Ending at 0.995 keeps that below 1 and lets the tail decay.
    _desc_set.store_desc (g, Param_REFLECT,
                          std::make_shared<param::TplMapped<MapSat995>> (
                              0, 0.995, "Reflectivity\nReflect\nRf", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"));
    _desc_set.store_desc (g, Param_DAMP,
                          std::make_shared<param::TplMapped<MapSat995>> (
                              0, 0.995, "Damping\nDamp\nD", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"));
    // The natural value is a linear gain: 4 is about +12 dB, while the dry level below ends at 1,
    // which is 0 dB.
    _desc_set.store_desc (g, Param_LVL_WET,
                          std::make_shared<param::TplMapped<param::MapPseudoLog>> (
                              0, 4, "Level Wet\nLvl Wet\nWet\nWL", "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));
    _desc_set.store_desc (g, Param_LVL_DRY,
                          std::make_shared<param::TplMapped<param::MapPseudoLog>> (
                              0, 1, "Level Dry\nLvl Dry\nDry\nDL", "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));
    auto width = std::make_shared<param::TplLin> (0, 1, "Width\nW", "%", 0, "%5.1f");
    // Only the display is scaled: a natural 0.5 reads as 50.0 %.
    width->use_disp_num ().set_scale (100);
    _desc_set.store_desc (g, Param_WIDTH, width);
    _desc_set.store_desc (g, Param_MODE, cdsp::make_enum ("Normal\nFreeze", "Mode\nM"));
    auto lc = std::make_shared<param::TplMapped<param::MapLog>> (20, 4000, "Low Cut\nLow C\nLC", "Hz",
                                                                 HelperDispNum::Preset_FLOAT_STD, 0, "%5.0f");
    lc->set_categ (3);
    _desc_set.store_desc (g, Param_LOCUT, lc);
    // This range overlaps the low cut's between 500 and 4000 Hz, so the low cut can be set above
    // the high cut.
    auto hc = std::make_shared<param::TplMapped<param::MapLog>> (500, 20000, "High Cut\nHigh C\nHC", "Hz",
                                                                 HelperDispNum::Preset_FLOAT_STD, 0, "%5.0f");
    hc->set_categ (3);
    _desc_set.store_desc (g, Param_HICUT, hc);
}

piapi::PluginInfo FreeverbDesc::do_get_info () const
{
    return { "freeverb", "Freeverb", { "reverb", "spatial" }, 2 };
}

void FreeverbDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int FreeverbDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    // Taken from the table, so the count follows what the constructor set up.
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& FreeverbDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::fv
