// Names and parameters of the dynamic notch bank.
#include "dsp/processors/rzvz/RurezIvuzavovDesc.h"

#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <memory>

namespace ziv::pi::rzvz
{

// Builds the parameter list of the notch bank and answers queries about it. The constructor stores
// the global level at index 0, then add_notch stores three descriptions for each notch at the
// indexes computed by notch_param. The count and lookup queries read that same set, so it has to
// be complete when the constructor ends.
RurezIvuzavovDesc::RurezIvuzavovDesc ()
    : _desc_set (_nbr_param, 0)
{
    using namespace param;
    auto lvl = std::make_shared<TplMapped<MapPiecewiseLinLog>> (
        1e-7, 1, "Global level\nGlob level\nGlob lvl\nGLvl", "dB", HelperDispNum::Preset_DB, 0, "%+6.1f");
    lvl->use_mapper ().set_first_value (1e-7);
    // The first three quarters of the travel cover 1e-7 to 1e-4, or -140 to -80 dB; the last
    // quarter climbs to 1, or 0 dB.
    lvl->use_mapper ().add_segment (0.75, 0.0001, true);
    lvl->use_mapper ().add_segment (1, 1, true);
    _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_LVL, lvl);

    for (int n = 0; n < _nbr_notches; ++n)
        add_notch (n);
}

void RurezIvuzavovDesc::add_notch (int notch)
{
    using namespace param;
    constexpr auto glob = piapi::ParamCateg_GLOBAL;
    // Displayed numbers start at 1 while indexes start at 0, so notch 0 is shown as "Notch 1".
    const int grp = notch + 1;

    // 20480 is 20 x 2^10, so the logarithmic map gives each of the ten octaves a tenth of the
    // travel.
    auto freq = std::make_shared<TplMapped<MapLog>> (
        20, 20480, "Notch %d frequency\nNotch %d freq\nN %d freq\nN%dF", "Hz", HelperDispNum::Preset_FLOAT_STD, grp,
        "%7.1f");
    freq->set_categ (3);
    _desc_set.store_desc (glob, notch_param (notch, ParamNotch_FREQ), freq);
    _desc_set.store_desc (glob, notch_param (notch, ParamNotch_Q), std::make_shared<TplMapped<MapLog>> (
        0.125, 64, "Notch %d selectivity\nNotch %d Q\nN %d Q\nN%dQ", "", HelperDispNum::Preset_FLOAT_STD, grp,
        "%5.2f"));
    auto lvl = std::make_shared<TplMapped<MapPiecewiseLinLog>> (
        0, 16, "Notch %d level\nNotch %d lvl\nN %d lvl\nN%dL", "dB", HelperDispNum::Preset_DB, grp, "%+6.1f");
    lvl->use_mapper ().set_first_value (0);
    // A logarithmic segment can't start at 0, so the first quarter is linear up to 1/256, about
    // -48 dB. The other three quarters span twelve doublings up to 16, which puts unity gain at
    // 0.25 + 0.75 x 8 / 12 = 0.75.
    lvl->use_mapper ().add_segment (0.25, 0.00390625, false);
    lvl->use_mapper ().add_segment (1, 16, true);
    _desc_set.store_desc (glob, notch_param (notch, ParamNotch_LVL), lvl);
}

piapi::PluginInfo RurezIvuzavovDesc::do_get_info () const
{
    return { "rurezivuzavov", "Rurez ivuzavov\nRurez iv\nRurIvz",
             { "noise-reduction", "dyn:gate/expander", "multiband" }, 0 };
}

void RurezIvuzavovDesc::do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int RurezIvuzavovDesc::do_get_nbr_param (piapi::ParamCateg categ) const
{
    return _desc_set.get_count (categ);
}

const piapi::ParamDescInterface& RurezIvuzavovDesc::do_get_param_info (piapi::ParamCateg categ, int index) const
{
    return _desc_set.desc_at (categ, index);
}

} // namespace ziv::pi::rzvz
