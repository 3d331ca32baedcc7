// Descriptor of the plate reverb: id, names and its twenty parameters.
#include "dsp/processors/verb2/RirorirozDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/MapSat.h"
#include "dsp/foundation/pi/param/Simple.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplInt.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <memory>
#include <ratio>

namespace ziv::pi::verb2
{

namespace
{

using param::HelperDispNum;
using Pll = param::TplMapped<param::MapPiecewiseLinLog>;

// Builds the parameter descriptions that map a normalised position from 0 to 1 to natural units
// and display text. The helper functions make the curves that several parameters share, and the
// constructor stores one description under each parameter index. The natural ranges chosen here
// are the ones update_param passes on to the reflections and the tank, so a change of range has to
// suit those too.
std::shared_ptr<Pll> make_level (const char* name, double max)
{
    auto p = std::make_shared<Pll> (0, max, name, "dB", HelperDispNum::Preset_DB, 0, "%+5.1f");
    auto& m = p->use_mapper ();
    m.set_first_value (0);
    // The lowest fifth is linear because a logarithmic segment cannot start from 0. Above it the
    // gain covers 40 dB: with max = 10, position 0.2 gives 0.1 (-20 dB), 0.6 gives 1 (0 dB) and 1
    // gives 10 (+20 dB).
    m.add_segment (0.2, max * 0.01, false);
    m.add_segment (1, max, true);
    return p;
}

std::shared_ptr<Pll> make_tank_freq (const char* name)
{
    auto p = std::make_shared<Pll> (2.5, 40960, name, "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%5.0f");
    auto& m = p->use_mapper ();
    m.set_first_value (2.5);
    // Three logarithmic segments spend most of the travel on the middle: 4 octaves in the first
    // tenth, 8 octaves up to 0.9 and 2 in the last tenth. Position 0.5 gives 640 Hz, the geometric
    // mean of 40 and 10240.
    m.add_segment (0.1, 40, true);
    m.add_segment (0.9, 10240, true);
    m.add_segment (1, 40960, true);
    p->set_categ (3);
    return p;
}

std::shared_ptr<param::TplMapped<param::MapLog>> make_in_freq (const char* name)
{
    // The range is exactly ten octaves, so a tenth of the travel is one octave: 0.2 gives 80 Hz
    // and 0.5 gives 640 Hz.
    auto p = std::make_shared<param::TplMapped<param::MapLog>> (20, 20480, name, "Hz",
                                                                HelperDispNum::Preset_FLOAT_STD, 0, "%5.0f");
    p->set_categ (3);
    return p;
}

} // namespace

// The order of the calls is free, as each description goes to an explicit index, but all indices
// below Param_NBR_ELT need one. Names list their forms from long to short, separated by line
// feeds.
RirorirozDesc::RirorirozDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    constexpr auto g = piapi::ParamCateg_GLOBAL;
    auto& s = _desc_set;
    s.store_desc (g, Param_LVL_DRY, make_level ("Dry level\nDry lvl\nDry", 1));
    s.store_desc (g, Param_LVL_ER,
                  make_level ("Early reflection level\nEarly ref level\nEarly ref lvl\nEarly lvl\nER lvl\nERl", 10));
    s.store_desc (g, Param_LVL_DIF,
                  make_level ("Diffuse field level\nDiffuse fld level\nDiffuse fld lvl\nDiffuse lvl\nDiffuse\nDif", 10));
    // In seconds, shown in milliseconds. With the reflection duration below, the longest total is
    // 1 s, the time from which do_reset sizes the ring; raising either maximum means enlarging
    // that as well.
    auto pdl = cdsp::make_log_pieces (0, 0.5, 8, "Predelay time\nPredelay T\nPredelay\nPredly\nPdl", "ms",
                                      HelperDispNum::Preset_FLOAT_MILLI, "%5.1f");
    pdl->set_categ (1);
    s.store_desc (g, Param_PREDELAY, pdl);
    // update_param limits the count again to the capacity of the tap table.
    s.store_desc (g, Param_ER_NBR_TAPS,
                  std::make_shared<param::TplInt> (0, 50, "Number of taps\nNbr taps\nER taps\nETp", "", 0, "%.0f"));
    auto dur = cdsp::make_log_pieces (0.001, 0.5, 8,
                                      "Early reflection duration\nEarly ref duration\nEarly ref dur\nER dur\nEDu",
                                      "ms", HelperDispNum::Preset_FLOAT_MILLI, "%5.1f");
    dur->set_categ (1);
    s.store_desc (g, Param_ER_DUR, dur);
    // A linear gain shown in dB: 0.01 to 1 reads as -40 to 0 dB.
    s.store_desc (g, Param_ER_DECAY,
                  cdsp::make_log_pieces (0.01, 1, 8, "Early reflection decay\nEarly ref decay\nER decay\nER dcy\nEDc",
                                         "dB", HelperDispNum::Preset_DB, "%+5.1f"));
    s.store_desc (g, Param_ER_STEREO,
                  std::make_shared<param::Simple> (
                      "Early reflection stereo depth\nEarly ref stereo\nER stereo\nER st\nESt"));
    s.store_desc (g, Param_IN_LOCUT, make_in_freq ("Input low-cut frequency\nInput LC freq\nIn LC freq\nInLCFrq\nILF"));
    s.store_desc (g, Param_IN_HICUT,
                  make_in_freq ("Input high-cut frequency\nInput HC freq\nIn HC freq\nInHCFrq\nIHF"));
    s.store_desc (g, Param_IN_DIFF, std::make_shared<param::Simple> ("Input diffusion\nInput diff\nIn diff\nIDf"));
    // Passed unchanged to the tank as its loop gain, which accepts 0 to 1, so the range must not
    // go beyond 1.
    auto dcy = std::make_shared<param::TplMapped<param::MapSat<std::ratio<1>, std::ratio<1, 2>>>> (
        0, 1, "Decay coefficient\nDecay coef\nDecay\nDcy", "", HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f");
    s.store_desc (g, Param_DECAY, dcy);
    auto size = std::make_shared<Pll> (1.0 / 256, 4, "Room size\nSize\nSz", "%", HelperDispNum::Preset_FLOAT_PERCENT,
                                       0, "%5.1f");
    // Three quarters of the travel cover the 8 octaves up to normal size, the rest goes linearly
    // from 1 to 4. Position 0.375 gives 1/16 and 0.875 gives 2.5. Both ends match the limits of
    // set_room_size.
    size->use_mapper ().set_first_value (1.0 / 256);
    size->use_mapper ().add_segment (0.75, 1, true);
    size->use_mapper ().add_segment (1, 4, false);
    s.store_desc (g, Param_SIZE, size);
    auto pitch = std::make_shared<Pll> (-1200, 1200, "Pitch shift\nPitch\nPtS", "cents",
                                        HelperDispNum::Preset_FLOAT_STD, 0, "%+5.0f");
    {
        auto& m = pitch->use_mapper ();
        m.set_first_value (-1200);
        // Linear pieces, since the range crosses 0. The middle half of the travel spans only -50
        // to +50 cents for fine detuning, with 0 at the centre; the outer pieces get steeper.
        // Position 0.775 gives 75 cents.
        const double pts[][2] = { { 0.15, -250 }, { 0.2, -100 }, { 0.25, -50 }, { 0.75, 50 },
                                  { 0.8, 100 },   { 0.85, 250 }, { 1, 1200 } };
        for (const auto& pt : pts)
            m.add_segment (pt[0], pt[1], false);
    }
    s.store_desc (g, Param_PITCH, pitch);
    // The order of the items is part of the contract: update_param takes index 0 as single and
    // other values as multi.
    s.store_desc (g, Param_PITCH_MODE,
                  cdsp::make_enum ("Single\nMulti", "Pitch shift mode\nPitch mode\nPitchM\nPSM"));
    s.store_desc (g, Param_TANK_LOCUT,
                  make_tank_freq ("Tank low-cut frequency\nTank LC freq\nTnk LC freq\nTkLCFrq\nTLF"));
    s.store_desc (g, Param_TANK_HICUT,
                  make_tank_freq ("Tank high-cut frequency\nTank HC freq\nTnk HC freq\nTkHCFrq\nTHF"));
    s.store_desc (g, Param_TANK_DIFF, std::make_shared<param::Simple> ("Tank diffusion\nTank diff\nTk diff\nTDf"));
    s.store_desc (g, Param_FREEZE, cdsp::make_enum ("Off\nOn", "Freeze\nFrz"));
    // Acts when it turns on; holding it on does not keep flushing.
    s.store_desc (g, Param_FLUSH, cdsp::make_enum ("Off\nOn", "Flush\nFlu"));
}

piapi::PluginInfo RirorirozDesc::do_get_info () const
{
    return { "riroriroz", "Riroriroz Reverb\nRirorirozVerb\nRiroriroz\nPlat\nPV", { "reverb", "spatial" }, 2 };
}

void RirorirozDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int RirorirozDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& RirorirozDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::verb2
