// The pattern grid's small rules: numbers, styles, the clamped state of a shape, colours, entries.
#include "gui/shapeeditor/PatternGridRules.h"
#include "gui/shapeeditor/ShapeEditorRules.h"
#include "shapes/SG.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sorbel::patterngrid
{
namespace
{
constexpr const char* kStyleNames[kStyles] = { "DIVERSE",       "STAIR SHAPES", "MEDIUM SMOOTH", "SIMPLE SMOOTH",
                                               "IRREGULAR",     "EXPERIMENTAL", "RYTHMICAL",     "CLASSIC GATED" };

// kMaxPattern is 2147483424, just inside a 32-bit int, so one hive more would overflow it.
int validPattern (int p) noexcept { return std::clamp (p, 0, kMaxPattern); }

juce::uint8 alphaByte (float alpha) noexcept
{
    // Written as a negated test so that a NaN gives 0 as well.
    if (! (alpha > 0.0f))
        return 0;
    if (alpha >= 1.0f)
        return 255;
    return (juce::uint8) std::nearbyint (alpha * 255.0f); // halves to even
}
}

// Pattern 2200 is hive 2 and cell 50, since 2 * 1075 = 2150, which is also its hive base.
int hiveOf (int pattern) noexcept { return validPattern (pattern) / kCells; }

int cellOf (int pattern) noexcept { return validPattern (pattern) % kCells; }

int hiveBase (int pattern) noexcept { return hiveOf (pattern) * kCells; }

// 129 cells are three rows of 43. Cells 1032 to 1074 divide to 8 and are pulled back to style 7.
int styleOf (int cell) noexcept { return std::clamp (cell / 129, 0, kStyles - 1); }

const char* styleName (int style) noexcept { return kStyleNames[std::clamp (style, 0, kStyles - 1)]; }

GridState readState (const NIRD_SHAPE_Store& shape) noexcept
{
    const auto& e = shape.eS;
    GridState s;
    s.grid = e[grid_flag] == 1;
    s.level = std::clamp (e[pattern_level], 0, kTopLevel);
    s.row = std::min (s.level, 2);
    for (int i = 0; i < 3; ++i)
        s.patterns[(size_t) i] = validPattern (e[row_pattern_0 + i]);
    s.remembered = std::clamp (e[remembered_cell], 0, kCells - 1);
    // An unknown kind becomes 0 and not the nearest limit, which would start a transition that the
    // shape never named.
    s.transition = e[transition_kind] >= 0 && e[transition_kind] <= kMaxTransition ? e[transition_kind] : 0;
    s.transition_cell = std::clamp (e[transition_cell], 0, kCells - 1);
    s.tempo = e[tempo_int];
    s.rate = e[rate_int];
    return s;
}

int currentShapeIndexOf (const SG* node) noexcept
{
    if (node == nullptr)
        return 0;
    return sorbel::shapeeditor::currentShapeIndex ((int) node->shapes.size(), node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH]);
}

const NIRD_SHAPE_Store* currentShape (const SG* node) noexcept
{
    if (node == nullptr || node->shapes.empty())
        return nullptr;
    return node->shapes[(size_t) currentShapeIndexOf (node)].get();
}

std::array<int, 4> identityOf (const SG& node) noexcept
{
    const auto& r = *node.rec;
    return { r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG };
}

juce::Colour levelColour (int kind, float alpha) noexcept
{
    const juce::Colour base = kind == 1 ? juce::Colour ((juce::uint8) 255, (juce::uint8) 203, (juce::uint8) 107)
                              : kind == 2 ? juce::Colour ((juce::uint8) 190, (juce::uint8) 245, (juce::uint8) 190)
                                          : juce::Colour ((juce::uint8) 181, (juce::uint8) 181, (juce::uint8) 181);
    // The alpha goes on last because the blend is made with opaque white; grey 181 comes out as
    // 188.
    return base.interpolatedWith (juce::Colours::white, 0.1f).withAlpha (alphaByte (alpha));
}

int hiveEntry (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '+' || *p == '-')
        ++p; // the sign does not matter: the absolute value counts
    int64_t v = 0;
    // Stops at the first non-digit or once v has passed kMaxHive, so v stays below 20 million and
    // cannot overflow. "99999999" stops at 9999999 and is capped to 1997658, "-12ab" reads 12 and
    // empty text reads 0.
    while (*p >= '0' && *p <= '9' && v <= kMaxHive)
    {
        v = v * 10 + (int64_t) (*p - '0');
        ++p;
    }
    return (int) std::min<int64_t> (v, kMaxHive);
}
}
