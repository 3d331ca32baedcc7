// Descriptor of the second PWM distortion: detection, envelope and four pulse oscillators.
#include "dsp/processors/distpwm2/DistoPwm2Desc.h"

#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/MapSq.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <memory>
#include <string>

namespace ziv::pi::distpwm2
{

namespace
{
using HDN = param::HelperDispNum;
} // namespace

// Fills a table of 18 global parameters, each with its range, names, unit and display format, and
// answers queries about the plug-in. The constructor stores the six common parameters itself and
// leaves the oscillator blocks to init_osc, so every index below Param_NBR_ELT has a descriptor
// once it returns. Parameter queries are then forwarded to that table, while the plug-in info and
// the input and output counts are constants.
DistoPwm2Desc::DistoPwm2Desc ()
: _desc_set (Param_NBR_ELT, 0)
{
    const auto g = piapi::ParamCateg_GLOBAL;
    // The position of a name is the stored value: Weak is 0, Mild 1 and Strong 2, as listed beside
    // Param_PREFILTER.
    _desc_set.store_desc (g, Param_PREFILTER,
                          cdsp::make_enum ("Weak\nMild\nStrong", "Pre-filter\nFilter\nFlt"));
    _desc_set.store_desc (g, Param_DETECT,
                          cdsp::make_enum ("0-X\nPeak", "Detection method\nDetection\nDetect\nDet"));
    // The bounds are linear amplitudes; 1e-6 is -120 dB and 1e-4 is -80 dB.
    _desc_set.store_desc (g, Param_THRESHOLD,
                          cdsp::make_log_pieces (1e-6, 1e-4, 4, "Detection threshold\nThreshold\nThresh\nThr", "dB",
                                                 param::HelperDispNum::Preset_DB, "%+4.0f"));
    auto dens = std::make_shared<param::TplLin> (0, 1, "Density\nDens", "%", 0, "%5.1f");
    // The value stays within 0 to 1 and only its display is scaled, so 0.5 reads as 50.0 %.
    dens->use_disp_num ().set_scale (100);
    dens->use_disp_num ().set_offset (0);
    _desc_set.store_desc (g, Param_DENSITY, dens);
    // Unlike the threshold and the gate, this range starts at 0, which has no finite value in dB.
    _desc_set.store_desc (g, Param_SUSTAIN,
                          cdsp::make_log_pieces (0, 1, 7, "Sustain level\nSustain lvl\nSustain\nSust\nSus", "dB",
                                                 param::HelperDispNum::Preset_DB, "%+5.1f"));
    _desc_set.store_desc (g, Param_GATE,
                          cdsp::make_log_pieces (1e-4, 0.1, 8, "Gate level\nGate lvl\nGate\nGat", "dB",
                                                 param::HelperDispNum::Preset_DB, "%+6.1f"));
    // The four blocks start at 6, 9, 12 and 15; the last one ends at 17, the final slot before
    // Param_NBR_ELT.
    init_osc (Param_OSC_BASE + 0 * ParamOsc_NBR_ELT, "Standard", "Std", "St");
    init_osc (Param_OSC_BASE + 1 * ParamOsc_NBR_ELT, "Double", "Dbl", "Db");
    init_osc (Param_OSC_BASE + 2 * ParamOsc_NBR_ELT, "Sub 1", "Sub1", "S1");
    init_osc (Param_OSC_BASE + 3 * ParamOsc_NBR_ELT, "Sub 2", "Sub2", "S2");
}

// Stores type, level and pulse frequency at base, base + 1 and base + 2. The three labels build
// name lists that run from long to short: "Double", "Dbl", "Db" give "Double level", "Dbl level",
// "Dbl lvl" and "DbL".
void DistoPwm2Desc::init_osc (int base, const char* l, const char* m, const char* s)
{
    const auto g = piapi::ParamCateg_GLOBAL;
    // Copied into strings because + cannot join two plain character pointers or literals.
    const std::string L = l, M = m, S = s;
    const std::string n_type  = L + " pulse type\n" + M + " pulse T\n" + M + " pulse\n" + S + "PT";
    const std::string n_level = L + " level\n" + M + " level\n" + M + " lvl\n" + S + "L";
    const std::string n_freq  = L + " pulse frequency\n" + M + " pulse freq\n" + M + " P freq\n" + M + " PF\n" + S + "PF";
    _desc_set.store_desc (g, base + ParamOsc_TYPE,
                          std::make_shared<param::TplEnum> ("Rect\nRamp\nCycle\nSine\nSaw", n_type.c_str (), "", 0, "%s"));
    _desc_set.store_desc (g, base + ParamOsc_LEVEL,
                          std::make_shared<param::TplMapped<param::MapSq<false>>> (0, 1, n_level.c_str (), "dB",
                                                                                  HDN::Preset_DB, 0, "%+5.1f"));
    // 20480 is 20 times 2 to the power 10, so the range spans exactly ten octaves.
    _desc_set.store_desc (g, base + ParamOsc_FREQ,
                          cdsp::make_log_pieces (20, 20480, 10, n_freq.c_str (), "Hz",
                                                 param::HelperDispNum::Preset_FLOAT_STD, "%7.1f"));
}

piapi::PluginInfo DistoPwm2Desc::do_get_info () const
{
    return { "distpwm2", "Pulse Width Modulation distortion 2\nPWM distortion 2\nPWM disto 2\nPWM dis2",
             { "distortion", "synth", "subharmonic" }, 0 };
}

void DistoPwm2Desc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int DistoPwm2Desc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& DistoPwm2Desc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    // The index is passed on unchecked, and the reference must not be used after this descriptor
    // is gone.
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::distpwm2
