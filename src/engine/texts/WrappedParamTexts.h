// Texts of the wrapped processors' parameters (effect types 60 to 90), as their descriptors give them.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Size of the caller-owned name and value buffers, terminator included.
inline constexpr size_t NIRD_KQ_TEXT_BUFFER_SIZE = 512;

// Returns the processor's parameter count, or -1 when `type` has no descriptor or `param` is out of
// range (then nothing is written). With `nameBuf` set it writes the parameter's name there; else the
// value text of normalised `value` into `valueBuf`. Buffers hold NIRD_KQ_TEXT_BUFFER_SIZE bytes.
int UNIT_get_KQ_String_from_Norm (int type, int param, float value, char* nameBuf, char* valueBuf);

// Value text as shown: the descriptor's text with every "+" removed and every "," turned into ".",
// then one blank and the unit text unchanged.
juce::String UNIT_KQ_compose_value_text (const juce::String& valueText, const juce::String& unitText);

// Copies `text` as zero-terminated UTF-8 into `buffer` of `size` bytes, cut at a character boundary.
void UNIT_KQ_copy_to_buffer (const juce::String& text, char* buffer, size_t size) noexcept;
