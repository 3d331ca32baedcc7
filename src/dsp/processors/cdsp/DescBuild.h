// Parameter descriptors the effects share: scaled linear values, plain enums, piecewise log
// scales, an LFO speed, a phase mix and a saturated bipolar feedback.
#pragma once

#include "dsp/foundation/pi/param/HelperDispNum.h"
#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/MapS.h"
#include "dsp/foundation/pi/param/MapSatBipolar.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"

#include <memory>
#include <ratio>

namespace ziv::pi::cdsp
{

using FdbkBipolarMap = param::MapSatBipolar<std::ratio<995, 1000>, std::ratio<1, 2>>;

// Linear value in [lo, hi] shown multiplied by scale (e.g. 100 for a percentage).
std::shared_ptr<param::TplLin> make_scaled_lin (double lo, double hi, const char* name_0, const char* unit_0,
                                                const char* format_0, double scale);
// Enumeration with no unit, shown by its labels.
std::shared_ptr<param::TplEnum> make_enum (const char* labels_0, const char* name_0);
// Log-like scale from lo to hi made of nbr_seg (>= 3) linear pieces (MapPiecewiseLinLog::gen_log
// with curve 2).
std::shared_ptr<param::TplMapped<param::MapPiecewiseLinLog>> make_log_pieces (
    double lo, double hi, int nbr_seg, const char* name_0, const char* unit_0, param::HelperDispNum::Preset preset,
    const char* format_0, int group = 0);
// LFO speed, 0.01 to 100 Hz on a log scale.
std::shared_ptr<param::TplMapped<param::MapLog>> make_lfo_speed (const char* name_0);
// Dry/wet balance 0 to 1 on an S curve, shown in percent.
std::shared_ptr<param::TplMapped<param::MapS<false>>> make_mix (const char* name_0);
// Feedback -0.995 to 0.995, finer near 0, shown in signed percent.
std::shared_ptr<param::TplMapped<FdbkBipolarMap>> make_fdbk_bipolar (const char* name_0);

} // namespace ziv::pi::cdsp
