// The "CRV" curve's per-voice mapping.
#include "modules/ringmod/CurveModes.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <cmath>

namespace sorbel::ringmod
{
// The identity also stands in for a shape value that is not finite, so a bad segment cannot reach
// pitch or level.
float curve_value_at (const UnisonArgs& a, float x) noexcept
{
    if (a.curve_shape == nullptr || a.curve_shape->segments().empty())
        return std::clamp (x, 0.0f, 1.0f);
    const float y = a.curve_shape->segment_list_value (x);
    return std::isfinite (y) ? std::clamp (y, 0.0f, 1.0f) : std::clamp (x, 0.0f, 1.0f);
}

// Both outputs are reset first, so nothing survives from an earlier call. The morph spread is
// written before the mode switch, which lets the morph mode overwrite it.
void fill_curve_voice (const UnisonArgs& a, float x, float defaultMorph, SORBEL_WarpCurveVoiceValues& v,
                       CurveVoiceDrive& drive) noexcept
{
    v = SORBEL_WarpCurveVoiceValues {};
    drive = CurveVoiceDrive {};
    const float mm = std::isfinite (a.morph_mix) ? std::clamp (a.morph_mix, 0.0f, 1.0f) : 0.0f;
    if (! a.curve_on && mm <= 0.0f)
        return;
    v.active = true;
    if (mm > 0.0f)
    {
        v.morph_override = true;
        // With defaultMorph 0.5 and mm 0.4, the voices at x = 0 and x = 1 land on 0.3 and 0.7.
        v.morph_position = std::clamp (defaultMorph + (x - 0.5f) * mm, 0.0f, 1.0f);
    }
    if (! a.curve_on)
        return;

    const float y = curve_value_at (a, x);
    const float u = 2.0f * y - 1.0f;
    if (a.c1 || a.c2 || a.c3)
    {
        // This routing is independent of the mode, so a voice can have both a modulation target
        // and the mode's own drive.
        v.modulation_target = a.c1 ? 1 : (a.c2 ? 2 : 3);
        v.modulation_amount = u;
    }
    const int mode = a.curve_mode;
    switch (mode)
    {
        case kCurveMorph:
            v.morph_override = true;
            v.morph_position = y;
            break;
        // y = 0, 0.5 and 1 give ratios 0.25, 1 and 4, so the middle of the curve is neutral.
        case kCurveRatio: v.curve_ratio = std::exp2 (2.0 * u); break;
        case kCurveRange: drive.interval = 24.0 * u; break;
        case kCurveQuant: drive.interval = std::round (12.0 * u); break;
        case kCurveComb: drive.interval = 0.25 * u; break;
        case kCurveComb2: drive.interval = u; break;
        case kCurvePhase: drive.start_phase = y; break;
        case kCurvePhase2: drive.start_phase = 0.25f * y; break;
        // y = 0.5 rounds 3.5 up to 4, hence harmonic 5, about 27.86 semitones above the note.
        case kCurveHarmonic: drive.interval = 12.0 * std::log2 (1.0 + std::round (7.0 * y)); break;
        case kCurveOctave: drive.interval = 12.0 * std::round (2.0 * u); break;
        case kCurveMix:
            v.level_on = true;
            v.level = y;
            break;
        case kCurvePan: drive.pan = y; break;
        case kCurveFx: v.forcing = true; break;
        default:
            // The mode number is passed on unchanged as the filter type; a mode outside the known
            // ranges adds no drive of its own.
            if (mode >= kCurveFirstFilter && mode <= kCurveLastFilter)
            {
                v.formant_type = mode;
                v.formant_position = y;
            }
            break;
    }
}

// These are the intervals fill_curve_voice produces at y = 0, where u = -1, so a changed span
// there must be changed here too.
double lowest_curve_interval (int mode) noexcept
{
    switch (mode)
    {
        case kCurveRange: return -24.0;
        case kCurveQuant: return -12.0;
        case kCurveComb: return -0.25;
        case kCurveComb2: return -1.0;
        case kCurveOctave: return -24.0;
        default: return 0.0; // the harmonic mode's intervals lie at or above the note
    }
}
}
