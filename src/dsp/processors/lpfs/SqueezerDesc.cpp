// Descriptor of the squeezer: cutoff, resonance, colour, drive and foldback.
#include "dsp/processors/lpfs/SqueezerDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <initializer_list>
#include <memory>
#include <utility>

namespace ziv::pi::lpfs
{

// Builds the parameter descriptions once, in the constructor, and answers later queries from them.
// Each description goes into _desc_set under the global category, at its Param index. The count
// and lookup queries pass their category and index straight to that set, so a new Param entry
// needs a description stored here too.
SqueezerDesc::SqueezerDesc ()
: _desc_set (Param_NBR_ELT, 0)
{
    using TplLog = param::TplMapped<param::MapLog>;
    using HDN = param::HelperDispNum;
    const auto g = piapi::ParamCateg_GLOBAL;

    // The range spans exactly ten octaves: 20 * 2^10 = 20480.
    auto freq = std::make_shared<TplLog> (20, 20480, "F\nFreq\nFrequency\nCutoff Frequency", "Hz",
                                          HDN::Preset_FLOAT_STD, 0, "%5.0f");
    freq->set_categ (3);
    freq->set_flags (1);
    _desc_set.store_desc (g, Param_FREQ, freq);

    // Both values stay in 0 to 1 and only their display is scaled, so 0.25 shows as 25.0.
    for (const auto& [idx, name] : { std::pair { int (Param_RESO), "R\nReso\nResonance" },
                                     std::pair { int (Param_COLOR), "C\nColor" } })
    {
        auto d = std::make_shared<param::TplLin> (0, 1, name, "%", 0, "%5.1f");
        d->use_disp_num ().set_scale (100);
        d->use_disp_num ().set_offset (0);
        _desc_set.store_desc (g, idx, d);
    }
    // The value is a linear gain shown in dB: 0.125 reads about -18.1 and 32 about +30.1.
    _desc_set.store_desc (g, Param_DRIVE,
                          std::make_shared<TplLog> (0.125, 32, "D\nDrive", "dB", HDN::Preset_DB, 0, "%+5.1f"));
    // A name's position is its value, so this order must match the one noted at Param_FOLD.
    _desc_set.store_desc (g, Param_FOLD,
                          cdsp::make_enum ("Hard\nSoft\nNone", "F\nFold\nFoldback"));
}

piapi::PluginInfo SqueezerDesc::do_get_info () const
{
    return { "lpfs", "Filter Squeezer\nSqueezer", { "eq:filter" }, 0 };
}

void SqueezerDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int SqueezerDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& SqueezerDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::lpfs
