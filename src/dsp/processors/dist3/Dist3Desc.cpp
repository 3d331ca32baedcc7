// Descriptor of the third distortion: 14 parameters of drive, bias, slew, shaping and supply.
#include "dsp/processors/dist3/Dist3Desc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/Simple.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplEnumEvol.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <memory>

namespace ziv::pi::dist3
{

namespace
{
using TplLog = param::TplMapped<param::MapLog>;
using TplPll = param::TplMapped<param::MapPiecewiseLinLog>;
using HDN = param::HelperDispNum;

// Builds the parameter list of the plug-in, then answers the queries about it. The constructor
// fills _desc_set once, under the indexes of Param in the global category; the parameter count and
// the lookups by category and index are later read from that same set. Filter and mains
// frequencies go through one helper, which gives them a logarithmic mapping in Hz. A new parameter
// needs both its index in Param, before Param_NBR_ELT, and its store_desc () call here.
std::shared_ptr<TplLog> make_freq (double lo, double hi, const char* name, const char* fmt)
{
    auto d = std::make_shared<TplLog> (lo, hi, name, "Hz", HDN::Preset_FLOAT_STD, 0, fmt);
    d->set_categ (3);
    return d;
}

} // namespace

Dist3Desc::Dist3Desc ()
: _desc_set (Param_NBR_ELT, 0)
{
    const auto g = piapi::ParamCateg_GLOBAL;
    // The names are alternatives of decreasing length, separated by line feeds. The format leaves
    // room for the four digits of 3000.
    _desc_set.store_desc (g, Param_HPF_FREQ,
                          make_freq (3, 3000, "Input high-pass filter cutoff frequency\nInput HPF frequency\n"
                                              "HPF cutoff frequency\nHPF frequency\nHPF freq\nHPF", "%4.0f"));
    auto gain = std::make_shared<TplPll> (1.0 / 64, 1024, "Distortion gain\nDist gain\nGain", "dB", HDN::Preset_DB, 0,
                                          "%+5.1f");
    // The range is cut in two logarithmic parts that meet at unity gain: the first 20 % covers
    // 1/64 to 1, the other 80 % covers 1 to 1024. Position 0.1 gives 1/8 and position 0.6 gives
    // 32, the geometric middle of each part. The first value and the end of the last segment have
    // to match the bounds given to the constructor.
    gain->use_mapper ().set_first_value (1.0 / 64);
    gain->use_mapper ().add_segment (0.2, 1, true);
    gain->use_mapper ().add_segment (1, 1024, true);
    _desc_set.store_desc (g, Param_GAIN, gain);
    // The two slew limits have as many pieces as octaves: 250 * 2^8 = 64000 here, 250 * 2^6 =
    // 16000 for the output. Changing a bound means changing the count with it.
    _desc_set.store_desc (g, Param_SRL_IN,
                          cdsp::make_log_pieces (250, 64000, 8,
                                                 "Slew rate limiting, input\nSlew rate limit in\nSlew rate lim in\n"
                                                 "Slew rate in\nSRLI",
                                                 "Hz", HDN::Preset_FLOAT_STD, "%5.0f"));
    // The position in the list is the parameter value, so A is 0 and B is 1.
    _desc_set.store_desc (g, Param_CLASS, cdsp::make_enum ("A\nB", "Class\nCla"));
    _desc_set.store_desc (g, Param_BIAS_S,
                          std::make_shared<param::Simple> ("Bias, static\nBias stat\nBSta"));
    _desc_set.store_desc (g, Param_BIAS_D,
                          std::make_shared<param::Simple> ("Bias, dynamic\nBias dyn\nBDyn"));
    _desc_set.store_desc (g, Param_BIAS_LPF,
                          make_freq (1, 1024, "Bias low-pass filter cutoff frequency\nBias LPF cutoff frequency\n"
                                              "Bias LPF frequency\nBias LPF freq\nBias LPF\nBLpf", "%6.1f"));
    _desc_set.store_desc (g, Param_BIAS_SRC,
                          cdsp::make_enum ("Direct\nFeedback", "Bias source\nBias src\nBSrc"));
    _desc_set.store_desc (g, Param_TYPE,
                          std::make_shared<param::TplEnumEvol> (_type_names, "Distortion type\nDist type\nType", "", 0, "%s"));
    _desc_set.store_desc (g, Param_SRL_OUT,
                          cdsp::make_log_pieces (250, 16000, 6,
                                                 "Slew rate limiting, output\nSlew rate limit, out\n"
                                                 "Slew rate lim, out\nSlew rate out\nSRLO",
                                                 "Hz", HDN::Preset_FLOAT_STD, "%5.0f"));
    _desc_set.store_desc (g, Param_PSU_OVRLD,
                          cdsp::make_enum ("Off\nOn", "PSU overload\nPSU ovrld\nPSU ovr\nPsuO"));
    _desc_set.store_desc (g, Param_PSU_LOAD, cdsp::make_log_pieces (0.1, 10, 4, "PSU load amount\nPSU load\nPsuL", "%",
                                                                   HDN::Preset_FLOAT_PERCENT, "%4.0f"));
    // Two octaves centred on 55 Hz, the mains frequency Psu starts with.
    _desc_set.store_desc (g, Param_PSU_FREQ, make_freq (27.5, 110, "PSU frequency\nPSU freq\nPsuF", "%5.1f"));
    _desc_set.store_desc (g, Param_LPF_FREQ,
                          make_freq (20, 20480, "Low-pass filter cutoff frequency\nLPF cutoff frequency\nLPF frequency\n"
                                                "LPF freq\nLPF", "%5.0f"));
}

piapi::PluginInfo Dist3Desc::do_get_info () const
{
    return { "dist3", "Distortion 3\nDistort 3\nDisto 3\nDist 3\nD3", { "distortion", "amp-simulator" }, 0 };
}

void Dist3Desc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int Dist3Desc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& Dist3Desc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::dist3
