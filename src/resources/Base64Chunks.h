// Generated data carried as the framework's Base64 text (the byte count, a '.', then six bits per
// character, lowest bits first), split into string literals a compiler accepts.
#pragma once

#include <juce_core/juce_core.h>

namespace sorbel::resources
{
struct Base64Chunks
{
    const char* const* chunks; // `count` NUL-terminated chunks; a null chunk is skipped
    int count;
};

// The bytes the chunks encode, read as one text: what juce::MemoryBlock::fromBase64Encoding
// gives for the joined text, without joining it or writing the bits one range at a time (the
// framework's way took a tenth of a start-up for the structure document). Empty when the text
// has no '.' or names no bytes before it.
juce::MemoryBlock decodeBase64Chunks (Base64Chunks text);
}
