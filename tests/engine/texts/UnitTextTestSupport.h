// Small helpers shared by the value-text tests.
#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <string>

namespace unit_text_test
{
inline const float notANumber = std::numeric_limits<float>::quiet_NaN();

// The text a helper appends to an empty text, as UTF-8.
template <typename Helper>
std::string helperText (Helper helper, float value)
{
    juce::String text;
    helper (text, value);
    return text.toStdString();
}

// One row of a table test: value in, exact text out.
struct Case
{
    float value;
    const char* expected;
};
}

#include "engine/texts/UnitLabel.h"

namespace unit_text_test
{
// The text UNIT_get_LABEL appends to an empty text, as UTF-8.
inline std::string label (int unitCode, float v, bool compact = false)
{
    juce::String text;
    UNIT_get_LABEL (compact, text, unitCode, v);
    return text.toStdString();
}

// One row of a unit-code table test.
struct CodeCase
{
    int code;
    float value;
    const char* expected;
};
}
