// Names and parameters of the vowel filter.
#include "dsp/processors/colorme/ColorMeDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/Simple.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplInt.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <memory>

namespace ziv::pi::colorme
{

// Builds the parameter table of the vowel filter once, in the constructor, and then answers the
// host's queries from it. Each parameter is stored under its Param_ index in the global category,
// with its range, display format and names from longest to shortest. The count and description
// queries read the same table, so they agree with each other.
ColorMeDesc::ColorMeDesc ()
    : _desc_set (Param_NBR_ELT, 0)
{
    using namespace param;
    constexpr auto glob = piapi::ParamCateg_GLOBAL;

    auto morph = std::make_shared<Simple> ("Vowel morphing\nMorphing\nMorph\nMor");
    morph->set_flags (1);
    _desc_set.store_desc (glob, Param_MORPH, morph);

    // The value is a linear gain mapped logarithmically, so its lower bound must stay above 0; 1
    // reads as 0 dB and 100 as +40 dB.
    _desc_set.store_desc (glob, Param_RESO, std::make_shared<TplMapped<MapLog>> (
        1, 100, "Formant resonance\nFormant reso\nReso\nRes", "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));
    _desc_set.store_desc (glob, Param_Q, std::make_shared<TplMapped<MapLog>> (
        1, 100, "Formant selectivity\nFormant Q\nQ", "", HelperDispNum::Preset_FLOAT_STD, 0, "%5.1f"));
    _desc_set.store_desc (glob, Param_TRANSP, std::make_shared<TplLin> (
        -12, 12, "Formant transpose\nFormant transp\nTranspose\nTransp\nTrn", "semitones", 0, "%+5.1f"));
    _desc_set.store_desc (glob, Param_NBR_FORMANTS, std::make_shared<TplInt> (
        2, 3, "Number of formants\nN formants\nFormants\nFrm", "", 0, "%.0f"));
    _desc_set.store_desc (glob, Param_NBR_VOWELS, std::make_shared<TplInt> (
        2, 4, "Number of vowels\nN vowels\nVowels\nVow", "", 0, "%.0f"));

    // All four slots are described, whatever the number of vowels is set to. Slot 0 takes indices
    // 6 and 7, slot 3 takes 12 and 13, the last before Param_NBR_ELT.
    for (int s = 0; s < _max_nbr_vowels; ++s)
    {
        // Ten labels for _nbr_vow_types; their order is that of the vowel index in ColorMe's
        // formant table.
        _desc_set.store_desc (glob, Param_VOW_BASE + 2 * s, std::make_shared<TplEnum> (
            "i\n\xC3\xA9\n\xC3\xA8\na\nu\neu\n\xC5\x93\nou\nau\no", "Vowel %d type\nV %d type\nV%dT", "", s + 1,
            "%s"));
        _desc_set.store_desc (glob, Param_VOW_BASE + 2 * s + 1, std::make_shared<TplEnum> (
            "Call\nGD\nG&A", "Vowel %d set\nV %d set\nV%dS", "", s + 1, "%s"));
    }
}

piapi::PluginInfo ColorMeDesc::do_get_info () const
{
    return { "colorme", "Color Me\nColorMe\nColMe", { "eq:filter", "vocal" }, 0 };
}

void ColorMeDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int ColorMeDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& ColorMeDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::colorme
