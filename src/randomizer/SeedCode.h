// Seed codes: the text that names one randomization ("SORBEL_" + byte + "_" + category + "_" +
// ten hexadecimal digits of a 40-bit seed), written and read back.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace sorbel
{
inline constexpr int kSeedCodeLength = 23;
inline constexpr int kSeedCategories = 9;              // categories 0 .. 8
inline constexpr uint64_t kSeedMask = 0xFFFFFFFFFFull; // seeds use 40 bits
}

// The code of (byte, category, seed): "SORBEL_%02X_%02X_%010llX". The byte and the category are
// written as their low eight bits and the seed as its low 40 bits, so every code is 23 characters.
juce::String SORBEL_RANDOM_encode_seed (int byte, int category, uint64_t seed);

// True only for a 23-character text that starts with "SORBEL_", has "_" at positions 9 and 12,
// two hexadecimal digits at 7 and 8 (the byte) and at 10 and 11 (the category, at most 8), and
// a seed in the ten characters from 13 (hexadecimal digits; other characters are skipped). The
// outputs are written only when it returns true.
bool SORBEL_RANDOM_decode_seed (const juce::String& code, int* byte, int* category, uint64_t* seed);
// The same reading of a zero-terminated UTF-8 text, characters counted as the string above counts
// them; it makes no string (a command's text is read in place on the audio thread).
bool SORBEL_RANDOM_decode_seed (const char* utf8, int* byte, int* category, uint64_t* seed) noexcept;
