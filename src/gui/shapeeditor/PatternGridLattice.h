// The pattern grid's honeycomb as numbers: 25 rows of 43 pointy-top hexagons of radius 5, where a
// cell's centre lies and which cell a point is on, and the fixed texts the screen shows for levels
// and rates. Pattern numbers, styles and level colours are PatternGridRules.h.
#pragma once

#include "gui/shapeeditor/PatternGridRules.h"

namespace sorbel::patterngrid
{
constexpr int kRows = 25;
constexpr int kColumns = 43;
static_assert (kCells == kRows * kColumns);
constexpr int kLastCell = kCells - 1;
constexpr float kCellRadius = 5.0f;        // centre to corner, in grid units
constexpr float kColumnStep = 8.660254f;   // 2 * 5 * cos 30
constexpr float kRowStep = 7.5f;
constexpr float kEvenRowOffset = 4.8497419f;
constexpr float kOddRowOffset = 9.1798687f; // half a column further right
constexpr int kLevels = 3;                  // rows of a choice; level 3 is a finished choice

// Row offset of row i.
inline float rowOffset (int row) noexcept { return (row & 1) != 0 ? kOddRowOffset : kEvenRowOffset; }

// A cell number kept within the lattice: negative numbers and numbers past the last cell count as 0.
inline int validCell (int cell) noexcept { return cell >= 0 && cell <= kLastCell ? cell : 0; }

// Centre of a cell in grid space (an invalid cell gives cell 0's centre).
juce::Point<float> cellCentre (int cell) noexcept;

// The cell whose centre is nearest to (gx, gy), the first of equal ones winning, and that distance.
struct Nearest
{
    int cell = -1;
    float distance = 0.0f;
};
Nearest nearestCell (float gx, float gy) noexcept;

// The cell the point is on (nearest centre closer than a cell radius), or -1.
int cellAt (float gx, float gy) noexcept;

// Texts (untranslated): the rate caption of a rate index ("" for unknown ones), the level's title
// and help line ("" above level 3).
const char* rateCaption (int rateIndex) noexcept;
const char* levelTitle (int level) noexcept;
const char* levelHint (int level) noexcept;

// The two lines of the help banner of row 0 .. 2 (left button, right button).
const char* bannerFirstLine (int row) noexcept;
const char* bannerSecondLine (int row) noexcept;
}
