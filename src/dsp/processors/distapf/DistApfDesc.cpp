// Descriptor of the all-pass distortion: gain, slew rate and oversampling.
#include "dsp/processors/distapf/DistApfDesc.h"

#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <memory>

namespace ziv::pi::distapf
{

// Builds the three parameter descriptors once and stores them by index, then answers the host's
// queries from that set. The processor uses the same set to initialise its parameter state, so
// ranges and indexes here must agree with what it reads.
DistApfDesc::DistApfDesc ()
: _desc_set (Param_NBR_ELT, 0)
{
    using TplPll = param::TplMapped<param::MapPiecewiseLinLog>;
    auto gain = std::make_shared<TplPll> (1, 1024, "Gain\nG", "db", param::HelperDispNum::Preset_DB, 0, "%5.1f");
    // The range spans ten doublings, as 1024 is 2 to the power 10, or about 0 to 60 dB.
    gain->use_mapper ().gen_log (10, 2.0);
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_GAIN, gain);

    auto srl = std::make_shared<TplPll> (250, 16000,
                                         "Slew rate limiting\nSlew rate limit\nSlew rate lim\nSlew rate\nSRL",
                                         "Hz", param::HelperDispNum::Preset_FLOAT_STD, 0, "%5.0f");
    // Six doublings cover the range: 250 times 64 is 16000.
    srl->use_mapper ().gen_log (6, 2.0);
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_SRL, srl);

    // The literals are split after the hex escape because it would otherwise take in the digit
    // that follows. The processor reads this value against 0.5 to choose between the two rates.
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_OVRSPL,
                          std::make_shared<param::TplEnum> ("\xC3\x97" "1\n\xC3\x97" "4",
                                                            "Oversampling rate\nOversampling\nOversamp\nOvrspl\nOvrs\nOS",
                                                            "", 0, "%s"));
}

piapi::PluginInfo DistApfDesc::do_get_info () const
{
    return { "distapf", "All-pass filter distortion\nAll-pass distortion\nAll-pass dist\nAPF dist",
             { "distortion" }, 0 };
}

void DistApfDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int DistApfDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& DistApfDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    // Returns a reference into the descriptor set, so it must not outlive this object.
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::distapf
