// Pieces shared by the simple and the harmonic tremolo: the speed and amount descriptors, a
// percent descriptor, and the saturating tremolo gain law.
#pragma once

#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <algorithm>
#include <memory>

namespace ziv::pi::trem1
{

// 0.5 Hz at 0, logarithmic to 4 Hz at 0.25, linear to 10 Hz at 0.75, logarithmic to 50 Hz at 1;
// category 2.
inline std::shared_ptr<param::TplMapped<param::MapPiecewiseLinLog>> make_speed_desc ()
{
    auto p = std::make_shared<param::TplMapped<param::MapPiecewiseLinLog>> (
        0.5, 50, "Speed\nSpd", "Hz", param::HelperDispNum::Preset_FLOAT_STD, 0, "%6.3f");
    auto& m = p->use_mapper ();
    m.set_first_value (0.5);
    m.add_segment (0.25, 4, true);
    m.add_segment (0.75, 10, false);
    m.add_segment (1, 50, true);
    p->set_categ (2);
    return p;
}

// 0 at 0, linear to 0.25 at 0.25, logarithmic to 1.5 at 0.75, logarithmic to 10 at 1; percent.
inline std::shared_ptr<param::TplMapped<param::MapPiecewiseLinLog>> make_amount_desc ()
{
    auto p = std::make_shared<param::TplMapped<param::MapPiecewiseLinLog>> (
        0, 10, "Amount\nAmt", "%", param::HelperDispNum::Preset_FLOAT_PERCENT, 0, "%6.1f");
    auto& m = p->use_mapper ();
    m.set_first_value (0);
    m.add_segment (0.25, 0.25, false);
    m.add_segment (0.75, 1.5, true);
    m.add_segment (1, 10, true);
    return p;
}

// Linear parameter shown in percent (natural value x 100).
inline std::shared_ptr<param::TplLin> make_percent_desc (double lo, double hi, const char* name_0, const char* format_0)
{
    auto p = std::make_shared<param::TplLin> (lo, hi, name_0, "%", 0, format_0);
    auto& disp = p->use_disp_num ();
    disp.set_kind (param::HelperDispNum::Kind_FLOAT);
    disp.set_log (false);
    disp.set_scale (100);
    disp.set_offset (0);
    return p;
}

// Tremolo gain for a modulation value l: the linear law 1 + amt (bias + l), floored at 0 and bent
// by a quadratic saturation that never exceeds 1 / max (sat, 1e-4).
inline float compute_trem_gain (float amt, float bias, float sat, float l) noexcept
{
    const float s = std::max (sat, 1e-4f);
    const float x = std::min (std::max ((bias + l) * amt + 1.0f, 0.0f) * s * 0.5f, 1.0f);
    const float u = 1.0f - x;
    return (1.0f - u * u) / s;
}

} // namespace ziv::pi::trem1
