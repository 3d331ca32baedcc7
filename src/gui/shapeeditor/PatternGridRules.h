// Small rules of the pattern grid that need no component: pattern numbers split into hive and
// cell, the style a cell belongs to, the pattern state of a node's current shape (clamped, so that
// a bad copy never indexes past a table), the level colours, the hive entry and the learning
// record of a choice. The side panel and the pattern-grid screen read them; tests check them as
// tables.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

class SG;
class NIRD_SHAPE_Store;

namespace sorbel::patterngrid
{
constexpr int kCells = 1075;           // cells of one hive: 25 rows of 43
constexpr int kMaxHive = 1997658;      // hives 0 .. kMaxHive
constexpr int kMaxPattern = kMaxHive * kCells + kCells - 1;
constexpr int kStyles = 8;
constexpr int kTopLevel = 3;           // levels 0 .. 3 (3: all three rows chosen)
constexpr int kMaxTransition = 9;      // transition kinds 0 .. 9

// The pattern ints of a shape that the grid reads (the shape file's "eS" index).
enum PatternInt : int
{
    row_pattern_0 = 0, // .. 2: the pattern number of each row
    tempo_int = 14,
    rate_int = 15,
    remembered_cell = 16,
    transition_kind = 17,
    transition_cell = 18,
    grid_flag = 20,
    pattern_level = 21,
};

// A pattern number's hive (its number / 1075) and cell (the remainder); a negative number counts
// as pattern 0.
int hiveOf (int pattern) noexcept;
int cellOf (int pattern) noexcept;
int hiveBase (int pattern) noexcept; // the hive's first pattern (cell 0)
// The style of a cell, 0 .. 7 (cells 903 .. 1074 are style 7).
int styleOf (int cell) noexcept;
// "DIVERSE" .. "CLASSIC GATED" for styles 0 .. 7 (a style outside is clamped).
const char* styleName (int style) noexcept;

// The pattern state of one shape, every value within its range.
struct GridState
{
    bool grid = false;                // the shape is a pattern-grid shape
    int level = 0;                    // L, 0 .. 3
    int row = 0;                      // the current row k = L clamped to 0 .. 2
    std::array<int, 3> patterns {};   // P0, P1, P2 (0 .. kMaxPattern)
    int remembered = 0;               // 0 .. 1074
    int transition = 0;               // 0 .. 9 (other values: none)
    int transition_cell = 0;          // 0 .. 1074
    int tempo = 0, rate = 0;          // as stored (0: not set)
};
GridState readState (const NIRD_SHAPE_Store& shape) noexcept;

// The node's current shape (the one its morph position selects), null with no node or no shapes.
const NIRD_SHAPE_Store* currentShape (const SG* node) noexcept;
// Its index; 0 without shapes.
int currentShapeIndexOf (const SG* node) noexcept;
// The node's identity: the first four ints of its record.
std::array<int, 4> identityOf (const SG& node) noexcept;

// The colour of level kind 0, 1, 2 (rows of the side panel, the screen's lattice): 0xbcbcbc,
// 0xffd07a, 0xc4f6c4; the alpha byte is alpha * 255 rounded, 0 at or below 0, 255 from 1 up.
juce::Colour levelColour (int kind, float alpha) noexcept;

// A typed hive number: a decimal integer after optional blanks and a sign (text that does not
// start with one reads 0), its absolute value capped at kMaxHive.
int hiveEntry (const juce::String& text) noexcept;
}
