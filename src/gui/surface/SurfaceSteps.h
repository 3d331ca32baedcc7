// Value rules of the surface's pointer work: positions of stepped controls, drag sensitivity,
// double-click steps by kind, the rate ladder, the wheel on stepped knobs, the seed code and the
// paste text.
#pragma once

#include <cstdint>
#include <string>

namespace sorbel::gui
{
// The number of positions a step code (positions / 100) names: the nearest integer, so that a
// code such as 0.29 gives 29 although 0.29 x 100 is a little below 29 in binary.
int stepPositions (float stepCode);

// A stepped control's value snapped to its nearest position (ends exact); other values (fewer
// than 3 positions, or a code outside (0, 1)) limited to 0..1 only.
float snapToSteps (float v, float stepCode);

// The value change of a knob drag for `offset` pixels (upwards negative): 0.0001 per pixel when
// fine, else 0.0058 per pixel times 15 / steps for 3 or more steps.
float dragDelta (int offset, bool fine, int steps);

// The next value of a grid of `m` values (0 .. 1, step 1 / (m - 1)) to the right or left of v; a
// v within 0.01 of a grid value counts as that value. Negative when there is none.
float gridStep (float v, int m, bool right);

// A note knob's position 0 .. 127 and its octave step (-1 when refused).
float noteStep (float v, bool right);

// The rate knob's position n = floor((v + 1/48) x 24) within 0 .. 24, whether its arrows show,
// and the ladder's next position (n itself when it does not move).
int ratePosition (float v);
bool rateArrowShows (int n, bool right);
int rateLadder (int n, bool right);

// The wheel on a stepped knob of n positions: the position value of running memory value `memory`.
float wheelStepValue (float memory, int n);

// "SORBEL_00_cc_ssssssssss": the seed code of category c with the low 40 bits of `seed`.
std::string seedCode (int category, uint64_t seed);

// Clipboard bytes as the paste button sends them: up to the first NUL, invalid UTF-8 dropped,
// at most 511 bytes cut at a character boundary.
std::string pasteText (const std::string& clipboard);
}
