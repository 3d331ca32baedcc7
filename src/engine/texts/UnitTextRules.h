// The three rules every value text is built from: the number text, the step index and the word lookup.
#pragma once

#include <juce_core/juce_core.h>

namespace sorbel::unit_text
{
// v with `decimals` places in the classic notation, whatever the process locale: for decimals >= 1
// fixed-point, correctly rounded (exact ties to even), keeping the minus sign of a negative value
// that rounds to zero; for decimals == 0 general notation with at most 6 significant digits.
juce::String numberText (double v, int decimals);

// The entry 0..steps that x (nominally 0..1) picks out of steps + 1 evenly spread entries, the
// nearest one with halves going up; x >= 1 gives steps, x <= 0 or not a number gives 0.
int stepIndex (float x, int steps) noexcept;

// Appends a fixed word through the framework's translation lookup. A word holding non-ASCII
// characters is taken as UTF-8 bytes and appended as it is, so accented letters stay one character.
void appendWord (juce::String& text, const char* word);

// Appends the entry that x picks by the step index over (count - 1) steps, through appendWord.
void appendStepEntry (juce::String& text, float x, const char* const* entries, int count);

template <size_t Count>
void appendStepEntry (juce::String& text, float x, const char* const (&entries)[Count])
{
    static_assert (Count >= 2, "a list needs at least two entries to step between");
    appendStepEntry (text, x, entries, (int) Count);
}
}
