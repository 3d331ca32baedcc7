// The honeycomb's numbers and the screen's fixed texts.
#include "gui/shapeeditor/PatternGridLattice.h"

#include <cmath>

namespace sorbel::patterngrid
{
juce::Point<float> cellCentre (int cell) noexcept
{
    const int c = validCell (cell);
    const int row = c / kColumns, column = c - kColumns * row;
    return { kColumnStep * (float) column + rowOffset (row), kRowStep * (float) row + 5.0f };
}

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
    return n.cell >= 0 && n.distance < kCellRadius ? n.cell : -1;
}

const char* styleName (int style) noexcept
{
    static constexpr const char* names[kStyles] = { "DIVERSE",   "STAIR SHAPES", "MEDIUM SMOOTH", "SIMPLE SMOOTH",
                                                    "IRREGULAR", "EXPERIMENTAL", "RYTHMICAL",     "CLASSIC GATED" };
    return names[juce::jlimit (0, kStyles - 1, style)];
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
    return lines[juce::jlimit (0, 2, row)];
}

const char* bannerSecondLine (int row) noexcept
{
    static constexpr const char* lines[] = { "ADAPT RATE", "ENTER ADVANCED MODE", "BACK TO NORMAL MODE" };
    return lines[juce::jlimit (0, 2, row)];
}

int tempoBucket (float bpm) noexcept
{
    if (! (bpm >= 30.0f)) // also a tempo that is not a number
        return 0;
    if (bpm >= 160.0f)
        return 27;
    return 1 + (int) ((bpm - 30.0f) / 5.0f);
}

namespace
{
juce::uint8 alphaByte (float alpha) noexcept
{
    if (! (alpha > 0.0f))
        return 0;
    if (alpha >= 1.0f)
        return 255;
    return (juce::uint8) std::nearbyint (alpha * 255.0f);
}
}

juce::Colour ZEPH_get_colour (int kind, float alpha) noexcept
{
    const juce::uint32 rgb = kind == 0 ? 0xaeaeae : kind == 1 ? 0xffc65d : kind == 2 ? 0xb8f4b8 : 0xffffff;
    return juce::Colour (((juce::uint32) alphaByte (alpha) << 24) | rgb);
}

juce::Colour ZEPH_get_level_colour (int kind, float alpha) noexcept
{
    const juce::Colour base = kind == 1 ? juce::Colour (255, 203, 107) : kind == 2 ? juce::Colour (190, 245, 190) : juce::Colour (181, 181, 181);
    return base.interpolatedWith (juce::Colours::white, 0.1f).withAlpha (alphaByte (alpha));
}
}
