// Wrapped processors' parameter texts: each call builds the descriptor of the effect type's
// processor, lets the parameter's own description turn the normalised value into its natural
// value and text, and adds the unit.
#include "engine/texts/WrappedParamTexts.h"

#include "dsp/foundation/piapi/PluginDescInterface.h"
#include "dsp/processors/colorme/ColorMeDesc.h"
#include "dsp/processors/cpx/ZadoroDesc.h"
#include "dsp/processors/dclip/DiodeClipperDesc.h"
#include "dsp/processors/dist1/DistoSimpleDesc.h"
#include "dsp/processors/dist2/Disto2xDesc.h"
#include "dsp/processors/dist3/Dist3Desc.h"
#include "dsp/processors/distapf/DistApfDesc.h"
#include "dsp/processors/distpwm/DistoPwmDesc.h"
#include "dsp/processors/distpwm2/DistoPwm2Desc.h"
#include "dsp/processors/dly1/DelayDesc.h"
#include "dsp/processors/dodrid/DodareRidaruDesc.h"
#include "dsp/processors/drezv/DururEzovDesc.h"
#include "dsp/processors/dtone1/DistToneDesc.h"
#include "dsp/processors/dzvr/DuzuvurDesc.h"
#include "dsp/processors/freqsh/FreqShiftDesc.h"
#include "dsp/processors/fv/FreeverbDesc.h"
#include "dsp/processors/lpfs/SqueezerDesc.h"
#include "dsp/processors/moog1/MoogLpfDesc.h"
#include "dsp/processors/phase1/PhaserDesc.h"
#include "dsp/processors/phase2/Phaser2Desc.h"
#include "dsp/processors/psh1/PitchShift1Desc.h"
#include "dsp/processors/rvvz/RavevEvorazDesc.h"
#include "dsp/processors/rzvz/RurezIvuzavovDesc.h"
#include "dsp/processors/sfreeze/SFreezeDesc.h"
#include "dsp/processors/spkem/SpeakerEmuDesc.h"
#include "dsp/processors/trem1/TremoloDesc.h"
#include "dsp/processors/tremh/RedeVuriDesc.h"
#include "dsp/processors/verb2/RirorirozDesc.h"
#include "dsp/processors/wah1/WahDesc.h"
#include "dsp/processors/wah2/Wah2Desc.h"
#include "dsp/processors/zderiv/ZododErivDesc.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
// Names are cut to the longest label variant of at most this many characters.
constexpr int kNameLength = 50;

// Each call creates a new descriptor that the caller owns. It is handed out and later destroyed
// through the interface type, so the interface needs a virtual destructor.
template <class D>
std::unique_ptr<ziv::piapi::PluginDescInterface> make()
{
    return std::make_unique<D>();
}

// The descriptor of the processor of effect type 60..90; null for any other type.
std::unique_ptr<ziv::piapi::PluginDescInterface> make_descriptor (int type)
{
    using namespace ziv::pi;
    // The case numbers are part of the unit codes, because UNIT_split_KQ_code computes the type as
    // 60 + (code - 10000) / 100. Code 11203 leaves 1203, which gives type 72 and parameter 3, a
    // Freeverb parameter. Renumbering a case would make existing codes show another processor's
    // texts.
    switch (type)
    {
        case 60: return make<colorme::ColorMeDesc>();
        case 61: return make<cpx::ZadoroDesc>();
        case 62: return make<dly1::DelayDesc>();
        case 63: return make<dclip::DiodeClipperDesc>();
        case 64: return make<dist3::Dist3Desc>();
        case 65: return make<distapf::DistApfDesc>();
        case 66: return make<dist2::Disto2xDesc>();
        case 67: return make<distpwm::DistoPwmDesc>();
        case 68: return make<distpwm2::DistoPwm2Desc>();
        case 69: return make<dist1::DistoSimpleDesc>();
        case 70: return make<dtone1::DistToneDesc>();
        case 71: return make<dzvr::DuzuvurDesc>();
        case 72: return make<fv::FreeverbDesc>();
        case 73: return make<freqsh::FreqShiftDesc>();
        case 74: return make<tremh::RedeVuriDesc>();
        case 75: return make<zderiv::ZododErivDesc>();
        case 76: return make<moog1::MoogLpfDesc>();
        case 77: return make<rvvz::RavevEvorazDesc>();
        case 78: return make<rzvz::RurezIvuzavovDesc>();
        case 79: return make<phase1::PhaserDesc>();
        case 80: return make<phase2::Phaser2Desc>();
        case 81: return make<psh1::PitchShift1Desc>();
        case 82: return make<drezv::DururEzovDesc>();
        case 83: return make<spkem::SpeakerEmuDesc>();
        case 84: return make<lpfs::SqueezerDesc>();
        case 85: return make<trem1::TremoloDesc>();
        case 86: return make<wah1::WahDesc>();
        case 87: return make<wah2::Wah2Desc>();
        case 88: return make<verb2::RirorirozDesc>();
        case 89: return make<sfreeze::SpectralFreezeDesc>();
        case 90: return make<dodrid::DodareRidaruDesc>();
        // Reached for instance by code 13100, which splits into type 91. The caller turns the null
        // into -1.
        default: return nullptr;
    }
}
}

// The descriptor is built for this one call and destroyed on return, so nothing is kept between
// calls. The type and the parameter are checked before either buffer is touched, which leaves the
// buffers as the caller set them on failure.
int UNIT_get_KQ_String_from_Norm (int type, int param, float value, char* nameBuf, char* valueBuf)
{
    const auto desc = make_descriptor (type);
    if (desc == nullptr)
        return -1;
    // The count is also the upper bound for `param`: with 3 parameters, 0 to 2 are accepted and 3
    // returns -1 before get_param_info is asked for it.
    const int count = desc->get_nbr_param (ziv::piapi::ParamCateg_GLOBAL);
    if (param < 0 || param >= count)
        return -1;
    const auto& info = desc->get_param_info (ziv::piapi::ParamCateg_GLOBAL, param);

    // A name request ends here, so `value` is not used and `valueBuf` stays untouched even when it
    // is set.
    if (nameBuf != nullptr)
    {
        UNIT_KQ_copy_to_buffer (juce::String::fromUTF8 (info.get_name (kNameLength).c_str()), nameBuf,
                                NIRD_KQ_TEXT_BUFFER_SIZE);
        return count;
    }

    // The value is normalised; one outside 0..1 (or NaN) is shown as the nearest end.
    const float nrm = std::isnan (value) ? 0.0f : std::clamp (value, 0.0f, 1.0f);
    // The text is made from the natural value, not the normalised one, so the parameter's own
    // mapping has to run first.
    const double nat = info.conv_nrm_to_nat ((double) nrm);
    const auto text = juce::String::fromUTF8 (info.conv_nat_to_str (nat, (int) NIRD_KQ_TEXT_BUFFER_SIZE).c_str());
    const auto unit = juce::String::fromUTF8 (info.get_unit ((int) NIRD_KQ_TEXT_BUFFER_SIZE).c_str());
    // Value and unit may together exceed the buffer although each was asked for within its size;
    // the copy cuts the result. A null `valueBuf` is skipped there, so a call with both buffers
    // null still returns the count.
    UNIT_KQ_copy_to_buffer (UNIT_KQ_compose_value_text (text, unit), valueBuf, NIRD_KQ_TEXT_BUFFER_SIZE);
    return count;
}

juce::String UNIT_KQ_compose_value_text (const juce::String& valueText, const juce::String& unitText)
{
    // "+3,5" with unit "dB" becomes "3.5 dB". The replacements touch the value text only, and a
    // minus sign stays. An empty unit leaves the trailing blank in place.
    return valueText.removeCharacters ("+").replaceCharacter (',', '.') + " " + unitText;
}

void UNIT_KQ_copy_to_buffer (const juce::String& text, char* buffer, size_t size) noexcept
{
    // With a size of 0 there is no room even for the terminator, so nothing is written.
    if (buffer == nullptr || size == 0)
        return;
    // copyToUTF8 writes whole characters only and always terminates.
    text.copyToUTF8 (buffer, size);
}
