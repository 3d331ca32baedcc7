// The own value-text rules by unit code, split by code range; reached through UNIT_get_LABEL.
#pragma once

#include <juce_core/juce_core.h>

namespace sorbel::unit_text
{
// Times, tempo lengths, notes, percentages, pitches, switches and the module choice lists.
void appendCodes0to56 (bool compact, juce::String& text, int unitCode, float v);

// Formula numbers with units, counters, helper delegations and the engine's named lists.
void appendCodes57to131 (bool compact, juce::String& text, int unitCode, float x);
}
