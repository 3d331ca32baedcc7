// What the "CRV" curve does to each unison voice. With "CRV ON" the curve is read at the voice's
// position x in its group (the identity without a shape) and "CRV MODE" (the curve-mode names, in
// this order) says what that value y drives, with u = 2y - 1:
//   0 "Morph" the voice's wave-bank morph position y; 1 "Ratio" the curve ratio 4^u (mode 0's
//   drive, the partial multipliers of the additive modes); 2 "Range" a pitch interval of 24u
//   semitones; 3 "Quant" the same rounded to 12u semitones; 4 "Comb" and 5 "Comb 2" small detunes
//   of u/4 and u semitones (voices beat against each other); 6 "Phase" the phase y a note starts
//   at, 7 "Phase 2" the phase y/4; 8 "Harmonic" the interval to harmonic 1 + round(7y);
//   9 "Octave" round(2u) octaves; 10 "Mix" the voice's level y; 11 "Pan" its stereo place y;
//   12..27 the micro-filter type of the same number at position y; 28 "FX" sends mode 0 along
//   its inline curve path.
// "C1", "C2" and "C3" route the curve modulation of every mode: the lowest switch that is on sets
// target 1, 2 or 3 with amount u. "M.M" spreads the voices' morph positions around the node's by
// (x - 0.5) x M.M unless "Morph" sets them.
#pragma once

#include "modules/ringmod/UnisonArgs.h"
#include "modules/ringmod/core/CurveVoiceValues.h"

namespace sorbel::ringmod
{
// Curve-mode indices.
inline constexpr int kCurveMorph = 0, kCurveRatio = 1, kCurveRange = 2, kCurveQuant = 3, kCurveComb = 4,
                     kCurveComb2 = 5, kCurvePhase = 6, kCurvePhase2 = 7, kCurveHarmonic = 8, kCurveOctave = 9,
                     kCurveMix = 10, kCurvePan = 11, kCurveFirstFilter = 12, kCurveLastFilter = 27, kCurveFx = 28;

// What the curve sets outside the render core's curve values.
struct CurveVoiceDrive
{
    double interval = 0.0;    // semitones added to the voice's pitch
    float pan = -1.0f;        // stereo place 0..1; -1: the voice's own
    float start_phase = -1.0f; // phase 0..1 the voice's notes start at; -1: none
};

// The curve at voice position x (0..1): the "CRV" shape there, clamped 0..1, or x itself.
float curve_value_at (const UnisonArgs& a, float x) noexcept;

// The furthest below its note a curve mode moves a voice's pitch (its drive's lowest interval,
// semitones; 0 for the modes that move no pitch).
double lowest_curve_interval (int mode) noexcept;

// Fills a voice's curve values and drive for position x. defaultMorph: the node's morph position.
void fill_curve_voice (const UnisonArgs& a, float x, float defaultMorph, SORBEL_WarpCurveVoiceValues& values,
                       CurveVoiceDrive& drive) noexcept;
}
