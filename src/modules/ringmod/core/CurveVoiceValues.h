// The per-voice curve values the unison renderer hands to the render entry and the render core:
// a level curve, a morph override, a modulation target with its amount, a formant choice and the
// voice's small filter memory. One record per voice slot and block; the core only reads it.
#pragma once

#include <algorithm>
#include <cmath>

// Six floats of per-voice filter memory that the modes share: the two last FM feedback values,
// the mode-0 DC blocker's input and output, the string exciter's low-pass state and the body
// resonator's peak follower.
struct SORBEL_WarpFilterState
{
    static constexpr int kFeedbackLast = 0, kFeedbackPrevious = 1;
    static constexpr int kDcIn = 2, kDcOut = 3;
    static constexpr int kStringLowPass = 4, kBodyPeak = 5;
    float v[6] = {};
};

struct SORBEL_WarpCurveVoiceValues
{
    bool active = false;
    bool forcing = false;            // sends mode 0 through its inline curve path
    double curve_ratio = 1.0;        // ratio override of mode 0's drive while formant_type < 0
    bool curve_ratio_absolute = false;

    // Level curve: at sample index i, (i + 1) x step + start while i < length - 1, else end;
    // the constant level when the ramp flag is clear.
    bool level_on = false;
    float level = 1.0f;
    bool ramp = false;
    float ramp_start = 1.0f, ramp_end = 1.0f, ramp_step = 0.0f;
    int ramp_length = 0;

    bool morph_override = false;
    float morph_position = 0.5f;

    int modulation_target = 0;       // 0 none, 1..3
    float modulation_amount = 0.0f;  // -1..1

    SORBEL_WarpFilterState* filter_state = nullptr; // supplied by the modulation glide only
    float formant_position = 0.5f;   // used when no formant position curve applies
    int formant_type = -1;           // < 0 none; else a micro-filter type (21..26 run in the core)

    // The voice's level factor at sample index i (block offset included).
    float curve_level (int i) const noexcept
    {
        if (! ramp)
            return level;
        if (ramp_length > 0 && i < ramp_length - 1)
            return (float) (i + 1) * ramp_step + ramp_start;
        return ramp_end;
    }

    // A level value a scaled by the curve level and clamped to 0..1 when the level curve applies.
    float scale_level (float a, int i) const noexcept
    {
        if (! active || ! level_on)
            return a;
        const float v = a * curve_level (i);
        return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
    }
};
