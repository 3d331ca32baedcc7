// The honeycomb's numbers and the screen's fixed texts.
#include "gui/shapeeditor/PatternGridLattice.h"

#include <cmath>

namespace sorbel::patterngrid
{
// Cells are numbered row by row. Cell 44 is row 1, column 1, so its centre is at x = 8.66 + 9.18 =
// 17.84 and y = 7.5 + 5 = 12.5.
juce::Point<float> cellCentre (int cell) noexcept
{
    const int c = validCell (cell);
    const int row = c / kColumns, column = c - kColumns * row;
    return { kColumnStep * (float) column + rowOffset (row), kRowStep * (float) row + 5.0f };
}

// Measures the distance to all 1075 centres, comparing squares so that one square root at the end
// is enough. The start value limits the search: a point 100 units or more from every centre gives
// cell -1 and distance 100.
Nearest nearestCell (float gx, float gy) noexcept
{
    Nearest best;
    float bestSquared = 10000.0f;
    for (int i = 0; i < kRows; ++i)
    {
        const float dy = kRowStep * (float) i + 5.0f - gy;
        const float offset = rowOffset (i);
        for (int j = 0; j < kColumns; ++j)
        {
            const float dx = kColumnStep * (float) j + offset - gx;
            const float d = dx * dx + dy * dy;
            if (d < bestSquared)
            {
                bestSquared = d;
                best.cell = kColumns * i + j;
            }
        }
    }
    best.distance = std::sqrt (bestSquared);
    return best;
}

int cellAt (float gx, float gy) noexcept
{
    if (! std::isfinite (gx) || ! std::isfinite (gy))
        return -1;
    const auto n = nearestCell (gx, gy);
    // The circle of radius 5 passes through the hexagon's corners. Between neighbours the nearest
    // centre decides, so the cells meet without gaps; at the lattice's rim a cell reaches slightly
    // past its flat sides, which lie 4.33 from the centre.
    return n.cell >= 0 && n.distance < kCellRadius ? n.cell : -1;
}

const char* rateCaption (int rateIndex) noexcept
{
    switch (rateIndex)
    {
        case 0: return "RATE ONE BAR";
        case 1: return "RATE 1/2 BAR";
        case 2: return "RATE 4TH";
        case 16: return "RATE BAR";
        default: return "";
    }
}

const char* levelTitle (int level) noexcept
{
    static constexpr const char* titles[] = { "CHOOSE LFO STYLE", "SELECT VARIATION", "ADD MORPH(S)", "CORE LOCKED" };
    return level >= 0 && level <= 3 ? titles[level] : "";
}

const char* levelHint (int level) noexcept
{
    static constexpr const char* hints[] = {
        "Hover to preview, Click to select a LFO Style, ALT+Click to add as new shape",
        "Hover to preview, Click to select a variation, Right+Click to go back, ALT+Click to add as new shape",
        "Hover to preview, Click to select a morphing, Right+Click to go back, ALT+Click to add as new shape",
        "Click to select another morphing, Right+Click to go back",
    };
    return level >= 0 && level <= 3 ? hints[level] : "";
}

const char* bannerFirstLine (int row) noexcept
{
    static constexpr const char* lines[] = { "CHOOSE LFO STYLE", "ADD MORE PATTERNS", "ADD ADV. PATTERNS" };
    // An unknown row gets the nearest line here, whereas an unknown level gets an empty title or
    // hint.
    return lines[juce::jlimit (0, 2, row)];
}

const char* bannerSecondLine (int row) noexcept
{
    static constexpr const char* lines[] = { "ADAPT RATE", "ENTER ADVANCED MODE", "BACK TO NORMAL MODE" };
    return lines[juce::jlimit (0, 2, row)];
}
}
