// Names and parameters of the eight-band noise gate.
#include "dsp/processors/rvvz/RavevEvorazDesc.h"

#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <memory>
#include <string>

namespace ziv::pi::rvvz
{

RavevEvorazDesc::RavevEvorazDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    using namespace param;
    auto lvl = std::make_shared<TplMapped<MapPiecewiseLinLog>> (
        1e-7, 1, "Global level\nGlob level\nGlob lvl\nGLvl", "dB", HelperDispNum::Preset_DB, 0, "%+6.1f");
    // Three quarters of the travel cover 1e-7 to 1e-4 (-140 to -80 dB), the rest runs up to 1 (0
    // dB), both logarithmically. Example: position 0.375 gives the geometric mean, about 3.2e-6 or
    // -110 dB.
    lvl->use_mapper ().set_first_value (1e-7);
    lvl->use_mapper ().add_segment (0.75, 1e-4, true);
    lvl->use_mapper ().add_segment (1, 1, true);
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_LVL, lvl);

    for (int b = 0; b < _nbr_bands; ++b)
        add_band (b);
}

void RavevEvorazDesc::add_band (int band)
{
    using namespace param;
    static const char* const band_range_0_arr [_nbr_bands] = {
        "20-125", "125-250", "250-500", "500-1k", "1k-2k", "2k-4k", "4k-8k", "8k-20k"
    };
    // The band number indexes the table directly, so it must lie in 0 .. 7.
    const std::string r = band_range_0_arr[band];
    const std::string name = "Band " + r + " level\nLevel " + r + "\nLvl " + r + "\n" + r + "\nB%dL";
    auto lvl = std::make_shared<TplMapped<MapPiecewiseLinLog>> (
        0, 16, name.c_str (), "dB", HelperDispNum::Preset_DB, band + 1, "%+6.1f");
    // The range starts at 0, which a logarithmic segment cannot reach, so the first quarter is
    // linear: position 0.125 gives about 0.00195. Above it, 12 octaves are spread over 0.75 of the
    // travel, which puts unity level at position 0.75.
    lvl->use_mapper ().set_first_value (0);
    lvl->use_mapper ().add_segment (0.25, 0.00390625, false);
    lvl->use_mapper ().add_segment (1, 16, true);
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_BAND_BASE + band, lvl);
}

piapi::PluginInfo RavevEvorazDesc::do_get_info () const
{
    return { "ravevevoraz", "Ravev evoraz\nRavev ev\nRavEvz", { "noise-reduction", "dyn:gate/expander", "multiband" },
             0 };
}

void RavevEvorazDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int RavevEvorazDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& RavevEvorazDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    // The reference points into the descriptor set, so it is usable only while this object lives.
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::rvvz
