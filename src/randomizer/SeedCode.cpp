// Seed codes.
#include "randomizer/SeedCode.h"

#include <cstdio>

namespace
{
// Accepts both cases, so a typed lower-case code still reads; -1 marks other characters and cannot
// clash with a digit's 0 .. 15.
int hex_digit (juce::juce_wchar c) noexcept
{
    if (c >= '0' && c <= '9')
        return (int) (c - '0');
    if (c >= 'a' && c <= 'f')
        return (int) (c - 'a') + 10;
    if (c >= 'A' && c <= 'F')
        return (int) (c - 'A') + 10;
    return -1;
}

// Two hexadecimal digits at character `at`, or -1.
int hex_pair (juce::CharPointer_UTF8 code, int at) noexcept
{
    // Both digits must be valid; "F3" gives 15 * 16 + 3 = 243, while "F_" gives -1.
    const int hi = hex_digit (code[at]), lo = hex_digit (code[at + 1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}
}

juce::String SORBEL_RANDOM_encode_seed (int byte, int category, uint64_t seed)
{
    char text[32] {};
    // The masks keep each field at its fixed width: a byte of -1 is written as FF instead of eight
    // digits. The 23 characters and their terminator fit the 32 bytes.
    std::snprintf (text, sizeof (text), "SORBEL_%02X_%02X_%010llX", (unsigned) byte & 0xFFu,
                   (unsigned) category & 0xFFu, (unsigned long long) (seed & sorbel::kSeedMask));
    return juce::String (text);
}

bool SORBEL_RANDOM_decode_seed (const juce::String& code, int* byte, int* category, uint64_t* seed)
{
    return SORBEL_RANDOM_decode_seed (code.toRawUTF8(), byte, category, seed);
}

bool SORBEL_RANDOM_decode_seed (const char* utf8, int* byte, int* category, uint64_t* seed) noexcept
{
    if (utf8 == nullptr)
        return false;
    const juce::CharPointer_UTF8 code (utf8);
    // Checked before any indexing, because the reads below go up to character 22.
    if ((int) code.length() != sorbel::kSeedCodeLength)
        return false;
    static constexpr char kPrefix[] = "SORBEL_";
    for (int i = 0; i < 7; ++i)
        if (code[i] != (juce::juce_wchar) kPrefix[i])
            return false;
    if (code[9] != '_' || code[12] != '_')
        return false;

    const int b = hex_pair (code, 7);
    const int c = hex_pair (code, 10);
    // A category above 8 can be encoded but is refused here.
    if (b < 0 || c < 0 || c >= sorbel::kSeedCategories)
        return false;

    // Ten characters can hold no more than 40 bits of hexadecimal digits.
    uint64_t s = 0;
    for (int i = 13; i < sorbel::kSeedCodeLength; ++i)
        if (const int d = hex_digit (code[i]); d >= 0)
            s = (s << 4) | (uint64_t) d;

    // Written after the last check, so a refused code leaves the caller's values alone; null skips
    // an output.
    if (byte != nullptr)
        *byte = b;
    if (category != nullptr)
        *category = c;
    if (seed != nullptr)
        *seed = s;
    return true;
}
