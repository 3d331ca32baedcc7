// Descriptor of the stereo feedback delay: id, name and its ten parameters.
#include "dsp/processors/dly1/DelayDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapPseudoLog.h"
#include "dsp/foundation/pi/param/MapS.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <memory>

namespace ziv::pi::dly1
{

namespace
{

using param::HelperDispNum;

// The range and the stored value stay plain ratios and just the display is scaled by 100: a stored
// 0.5 reads 50.0 with "%5.1f". Code that reads the parameter must not divide by 100 again.
std::shared_ptr<param::TplLin> make_percent (double lo, double hi, const char* name, const char* fmt)
{
    auto p = std::make_shared<param::TplLin> (lo, hi, name, "%", 0, fmt);
    p->use_disp_num ().set_preset (HelperDispNum::Preset_FLOAT_STD);
    p->use_disp_num ().set_scale (100);
    return p;
}

// Stored as a linear gain, shown in dB: the top of the range, 10, is +20 dB. The range starts at
// exactly 0 (silence), which a pure logarithmic mapping cannot reach, hence the pseudo-log mapper.
std::shared_ptr<param::TplMapped<param::MapPseudoLog>> make_level (const char* name)
{
    return std::make_shared<param::TplMapped<param::MapPseudoLog>> (0, 10, name, "dB", HelperDispNum::Preset_DB,
                                                                    0, "%+5.1f");
}

// Stored in seconds, shown in milliseconds: 0.015625 reads 15.6 and 4 reads 4000.0. The range
// spans a ratio of 256, or eight doublings, and its lower bound has to stay above 0 for the
// logarithmic mapping.
std::shared_ptr<param::TplMapped<param::MapLog>> make_time (const char* name)
{
    return std::make_shared<param::TplMapped<param::MapLog>> (0.015625, 4, name, "ms",
                                                              HelperDispNum::Preset_FLOAT_MILLI, 0, "%6.1f");
}

} // namespace

// Descriptors are stored by enum index, so the order of the calls is free, but each index below
// Param_NBR_ELT needs its own call. A new enum value without one would leave a hole that
// do_get_param_info could be asked for.
DelayDesc::DelayDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    constexpr auto g = piapi::ParamCateg_GLOBAL;
    _desc_set.store_desc (g, Param_LVL_DLY, make_level ("MixD\nMix Dly\nDelay mix\nDelay mix level"));
    _desc_set.store_desc (g, Param_LVL_IN, make_level ("MixI\nMix In\nInput mix\nInput mix level"));
    _desc_set.store_desc (g, Param_TIME_L, make_time ("TL\nTime L\nTime Left"));
    _desc_set.store_desc (g, Param_FDBK_L, make_percent (0, 1, "FbkL\nFdbk L\nFeedback L\nFeedback Left", "%5.1f"));
    // Bipolar, so the format forces a sign: -1 reads -100.0 and 0.5 reads +50.0.
    _desc_set.store_desc (g, Param_FILTER_L, make_percent (-1, 1, "FltL\nFilter L\nFilter Left", "%+6.1f"));
    _desc_set.store_desc (g, Param_TIME_R, make_time ("TR\nTime R\nTime Right"));
    _desc_set.store_desc (g, Param_FDBK_R,
                          make_percent (0, 1, "FbkR\nFdbk R\nFeedback R\nFeedback Right", "%5.1f"));
    _desc_set.store_desc (g, Param_FILTER_R, make_percent (-1, 1, "FltR\nFilter R\nFilter Right", "%+6.1f"));
    // The order of the lines gives the values: Off is 0 and On is 1, as Param_LINK expects.
    _desc_set.store_desc (g, Param_LINK,
                          cdsp::make_enum ("Off\nOn", "Link\nChn Link\nChannel Link"));
    _desc_set.store_desc (g, Param_PINGPONG,
                          std::make_shared<param::TplMapped<param::MapS<false>>> (
                              0, 1, "PP\nPiPo\nPing-pong\nPing-pong feedback", "%",
                              HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"));
}

piapi::PluginInfo DelayDesc::do_get_info () const
{
    return { "delay1", "Delay", { "delay" }, 2 };
}

void DelayDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int DelayDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& DelayDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::dly1
