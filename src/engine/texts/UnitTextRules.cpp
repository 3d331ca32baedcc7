// The number text, step index and word lookup shared by every value-text rule.
#include "engine/texts/UnitTextRules.h"

#include <charconv>
#include <cmath>

namespace sorbel::unit_text
{
juce::String numberText (double v, int decimals)
{
    // std::to_chars is locale-independent, so a host that switches the process locale cannot turn
    // the decimal point into a comma; its fixed and %g forms match the classic stream output.
    char buffer[400];
    const auto result = decimals > 0
        ? std::to_chars (buffer, buffer + sizeof (buffer), v, std::chars_format::fixed, decimals)
        : std::to_chars (buffer, buffer + sizeof (buffer), v, std::chars_format::general, 6);
    if (result.ec != std::errc())
        return {};
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

int stepIndex (float x, int steps) noexcept
{
    if (steps < 1)
        return 0;
    if (x >= 1.0f)
        return steps;
    if (! (x > 0.0f))
        return 0;

    // Half a step, rounded to single precision, then everything in single precision.
    const float half = 1.0f / (2.0f * (float) steps);
    const float scaled = (x + half) * (float) steps;
    const int index = (int) std::floor (scaled);
    return juce::jlimit (0, steps, index);
}

static bool isAscii (const char* word) noexcept
{
    for (auto* p = word; *p != 0; ++p)
        if ((unsigned char) *p >= 0x80)
            return false;
    return true;
}

void appendWord (juce::String& text, const char* word)
{
    if (isAscii (word))
        text += juce::translate (word);
    else
        text += juce::String (juce::CharPointer_UTF8 (word));
}

void appendStepEntry (juce::String& text, float x, const char* const* entries, int count)
{
    appendWord (text, entries[stepIndex (x, count - 1)]);
}
}
