// Descriptor of the time-domain pitch shifter.
#include "dsp/processors/psh1/PitchShift1Desc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <memory>

namespace ziv::pi::psh1
{

// Declares the two parameters that PitchShift1 reads by enum index, in the units it computes with:
// octaves and seconds. Semitones and milliseconds exist only in the display settings.
PitchShift1Desc::PitchShift1Desc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    const auto g = piapi::ParamCateg_GLOBAL;
    auto pitch = std::make_shared<param::TplLin> (-1, 1, "Pitch\nPtch\nP", "%", 0, "%+6.2f");
    pitch->use_disp_num ().set_kind (param::HelperDispNum::Kind_FLOAT);
    pitch->use_disp_num ().set_log (false);
    // Twelve semitones per octave: a stored 0.5 is shown as +6.00.
    pitch->use_disp_num ().set_scale (12);
    pitch->use_disp_num ().set_offset (0);
    _desc_set.store_desc (g, Param_PITCH, pitch);
    // Raising the upper bound of 0.32 s also means raising the window reserve and the 0.64 s of
    // delay, twice this bound, in PitchShift1::do_reset.
    _desc_set.store_desc (g, Param_WIN_DUR, std::make_shared<param::TplMapped<param::MapLog>> (
        0.01, 0.32, "Window duration\nWin duration\nWin dur\nW dur\nWD", "ms",
        param::HelperDispNum::Preset_FLOAT_MILLI, 0, "%5.1f"));
}

piapi::PluginInfo PitchShift1Desc::do_get_info () const
{
    return { "psh1", "Pitch shifter\nPitch sh", { "pitch-shift" }, 0 };
}

void PitchShift1Desc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int PitchShift1Desc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& PitchShift1Desc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::psh1
