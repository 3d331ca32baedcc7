// Decoding of Base64 chunks.
#include "resources/Base64Chunks.h"

#include <array>
#include <cstdint>
#include <string>

namespace sorbel::resources
{
namespace
{
// Six-bit value per character, -1 for characters the decoding passes over. As in the framework,
// every character from '+' to 'z' takes six bits (those outside the alphabet take 0).
constexpr std::array<int8_t, 256> makeTable()
{
    std::array<int8_t, 256> t {};
    for (auto& v : t)
        v = -1;
    for (int c = '+'; c <= 'z'; ++c)
        t[(size_t) c] = 0;
    constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    for (int i = 0; i < 64; ++i)
        t[(size_t) (unsigned char) alphabet[i]] = (int8_t) i;
    return t;
}
constexpr auto kSixBits = makeTable();
}

juce::MemoryBlock decodeBase64Chunks (Base64Chunks text)
{
    // The byte count: everything before the first '.', which may lie in a later chunk.
    std::string count;
    int chunk = 0;
    const char* c = nullptr;
    bool dot = false;
    for (; chunk < text.count && ! dot; ++chunk)
    {
        if (text.chunks == nullptr || text.chunks[chunk] == nullptr)
            continue;
        for (c = text.chunks[chunk]; *c != 0; ++c)
        {
            if (*c == '.')
            {
                dot = true;
                ++c;
                break;
            }
            count += *c;
        }
    }
    if (! dot)
        return {};
    const int length = juce::String (count).getIntValue();
    if (length <= 0)
        return {};

    juce::MemoryBlock bytes ((size_t) length, true);
    auto* out = static_cast<uint8_t*> (bytes.getData());
    size_t written = 0;
    uint32_t pending = 0;
    int bits = 0;
    // The rest of the chunk that held the '.', then the chunks after it.
    for (--chunk; chunk < text.count && written < (size_t) length; ++chunk)
    {
        if (text.chunks[chunk] == nullptr)
            continue;
        if (c == nullptr)
            c = text.chunks[chunk];
        for (; *c != 0; ++c)
        {
            const int v = kSixBits[(size_t) (unsigned char) *c];
            if (v < 0)
                continue;
            pending |= (uint32_t) v << bits;
            bits += 6;
            if (bits >= 8)
            {
                out[written] = (uint8_t) pending;
                pending >>= 8;
                bits -= 8;
                if (++written == (size_t) length)
                    break;
            }
        }
        c = nullptr;
    }
    // A last character's low bits start one more byte; the bits it lacks stay 0.
    if (bits > 0 && written < (size_t) length)
        out[written] = (uint8_t) pending;
    return bytes;
}
}
