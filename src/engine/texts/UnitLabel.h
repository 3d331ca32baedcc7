// Turns a normalised parameter value and its unit code into the text the host and the interface
// show, and holds the host parameters' value-to-text formatters, one per own unit code.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

// Number of own unit codes: 0 to 131 have a rule of their own.
inline constexpr int NIRD_UNIT_COUNT = 132;

// Unit codes from here up name parameter (code - 10000) % 100 of wrapped effect type
// 60 + (code - 10000) / 100.
inline constexpr int NIRD_UNIT_KQ_BASE = 10000;

// Appends the text of value v (nominally 0..1, not clamped) in unit code `unitCode` to `text`;
// never clears it. `compact` asks for the short forms the control surface draws in small spaces.
// Negative codes and codes 132 to 9999 append nothing. Stateless and reentrant.
void UNIT_get_LABEL (bool compact, juce::String& text, int unitCode, float v);

// Splits a wrapped-processor unit code (>= 10000) into effect type and parameter index.
void UNIT_split_KQ_code (int unitCode, int& effectType, int& paramIndex) noexcept;

// Value-to-text function as the host-parameter framework takes it: host value 0..100 and a
// maximum length (ignored) to the full-form text.
using NIRD_UNIT_Formatter = std::function<juce::String (float, int)>;

// Element i formats unit code i. Built once at load time and read-only afterwards; shared by every
// instance in the process.
extern const std::array<NIRD_UNIT_Formatter, NIRD_UNIT_COUNT> valueToNIRD_UNIT;
