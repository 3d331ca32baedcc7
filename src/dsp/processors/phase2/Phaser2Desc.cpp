// Descriptor of Phaser 2.
#include "dsp/processors/phase2/Phaser2Desc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/MapS.h"
#include "dsp/foundation/pi/param/MapSatBipolar.h"
#include "dsp/foundation/pi/param/TplInt.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <memory>
#include <ratio>

namespace ziv::pi::phase2
{

namespace
{

// 20 x 2^k Hz at normalised k / 10: one octave per tenth of the range.
std::shared_ptr<param::TplMapped<param::MapPiecewiseLinLog>> make_freq (const char* name_0)
{
    // The upper bound is ten doublings of the lower one: 20 x 1024 = 20480.
    auto p = std::make_shared<param::TplMapped<param::MapPiecewiseLinLog>> (
        20, 20480, name_0, "Hz", param::HelperDispNum::Preset_FLOAT_STD, 0, "%4.0f");
    // Ten segments with a ratio of 2 match those bounds. The processor's defaults fall on segment
    // ends: 320 Hz at 0.4 and 2560 Hz at 0.7.
    p->use_mapper ().gen_log (10, 2);
    p->set_categ (3);
    return p;
}

} // namespace

// Each descriptor is stored under its enum value, which is the index Phaser2 uses to read the
// parameter. A new entry therefore needs both an enum value and a descriptor here.
Phaser2Desc::Phaser2Desc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    using namespace param;
    const auto g = piapi::ParamCateg_GLOBAL;

    _desc_set.store_desc (g, Param_SPEED, cdsp::make_lfo_speed ("Sp\nSpd\nSpeed"));
    _desc_set.store_desc (g, Param_MIX, cdsp::make_mix ("Phase Mix\nPh Mix\nMix\nM"));
    _desc_set.store_desc (g, Param_FDBK_LEVEL,
        cdsp::make_fdbk_bipolar ("Feedback level\nFdbk level\nFeedback\nFdbk\nF"));
    auto stages = std::make_shared<TplInt> (1, 20, "Number of stages\nStages\nStg", "", 0, "%.0f");
    // Affects the display only: a stored 2 reads as 4 sections, the same doubling that
    // Phaser2::update_param applies.
    stages->use_disp_num ().set_scale (2);
    _desc_set.store_desc (g, Param_NBR_STAGES, stages);
    _desc_set.store_desc (g, Param_FREQ_MIN, make_freq ("Minimum frequency\nMin freq\nMinF\nMF"));
    _desc_set.store_desc (g, Param_FREQ_MAX, make_freq ("Maximum frequency\nMax freq\nMaxF\nMF"));
    // The limit of 40 equals the longest chain, 20 pairs. A source beyond the current chain is
    // accepted here and limited by the processor.
    _desc_set.store_desc (g, Param_FDBK_SRC,
        std::make_shared<TplInt> (1, 40, "Feedback source\nFdbk source\nFdbk src\nFSrc\nFS", "", 0, "%.0f"));
    // The block fills the indices from Param_LFO_BASE on, and Phaser2 passes the same base to its
    // LfoParamBlock; the two must agree. The speed stays outside the block.
    lfoblock::LfoParamBlock::add_descriptors (_desc_set, Param_LFO_BASE, false);
}

piapi::PluginInfo Phaser2Desc::do_get_info () const
{
    return { "phaser2", "Vezuzu DU", { "modulation" }, 2 };
}

void Phaser2Desc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    // These are not channel counts: Phaser2 takes those from the ProcInfo and handles up to two.
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int Phaser2Desc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& Phaser2Desc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::phase2
