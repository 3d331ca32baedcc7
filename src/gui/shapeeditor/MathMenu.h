// The math cascade of a shape: the 314 operations a shape's curve can be computed with from its
// source (0 leaves the source unchanged), their 17 categories, the quick list and the options word
// (point count, close, new group, normalize), and the submenu that edits both for one shape.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <span>

struct SORBEL_MATH_MENU_ENTRY
{
    int id;
    const char* name;
    int category;
};

namespace sorbel::shapeeditor
{
constexpr int kMathOperations = 314;
constexpr int kMathCategories = 17;
constexpr int kMathCloseCurve = 0x4000, kMathNewGroup = 0x8000, kMathNormalize = 0x10000;
constexpr int kMathFlags = kMathCloseCurve | kMathNewGroup | kMathNormalize;
// Menu results: 50000 + operation, 100000 + point count, and the three flag toggles.
constexpr int kMathOpResult = 50000, kMathPointsResult = 100000;
constexpr int kMathCloseResult = 116384, kMathNormalizeResult = 126384, kMathGroupResult = 132768;

std::span<const SORBEL_MATH_MENU_ENTRY, kMathOperations> mathEntries() noexcept;
const char* mathCategoryName (int category) noexcept;
std::span<const int> mathQuickList() noexcept;

// The submenu for a shape whose operation is `op` and options word `opt`.
juce::PopupMenu createMathTransformMenu (int op, int opt);

// A menu result applied to an operation and options word; false when the result is not the submenu's.
bool applyMathResult (int result, int& op, int& opt) noexcept;
}
