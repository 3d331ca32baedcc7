// Base64 chunks decode to what the framework's decoder makes of the joined text, wherever the
// text is cut and whatever characters it carries besides the alphabet.
#include "resources/Base64Chunks.h"
#include "resources/StructureDocument.h"
#include "resources/WaveShapeArchive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using sorbel::resources::Base64Chunks;
using sorbel::resources::decodeBase64Chunks;

namespace
{
// The bytes as a string: comparing empty blocks directly hands memcmp null pointers.
std::string bytes_of (const juce::MemoryBlock& block)
{
    return block.isEmpty() ? std::string() : std::string (static_cast<const char*> (block.getData()), block.getSize());
}

juce::MemoryBlock framework_decode (const std::string& text)
{
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (juce::String (text)))
        block.reset();
    return block;
}

// `text` cut at `cuts` (positions, ascending) with a null chunk after the first one.
juce::MemoryBlock decode_cut (const std::string& text, const std::vector<size_t>& cuts)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at : cuts)
    {
        parts.push_back (text.substr (from, at - from));
        from = at;
    }
    parts.push_back (text.substr (from));
    std::vector<const char*> pointers;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        pointers.push_back (parts[i].c_str());
        if (i == 0)
            pointers.push_back (nullptr);
    }
    return decodeBase64Chunks (Base64Chunks { pointers.data(), (int) pointers.size() });
}
}

TEST (Base64Chunks, EqualTheFrameworkDecodeWhereverTheTextIsCut)
{
    juce::Random random (36);
    for (int length = 0; length < 70; ++length)
    {
        juce::MemoryBlock bytes ((size_t) length);
        for (int i = 0; i < length; ++i)
            bytes[i] = (char) random.nextInt (256);
        const std::string text = bytes.toBase64Encoding().toStdString();
        const auto dot = text.find ('.');
        // Cut inside the count, just before and after the '.', and at a random place in the data.
        const std::vector<std::vector<size_t>> cutSets = {
            {}, { 1 }, { dot }, { dot + 1 }, { 1, dot + 1, dot + 1 + (size_t) random.nextInt ((int) (text.size() - dot)) }
        };
        for (const auto& cuts : cutSets)
        {
            const auto decoded = decode_cut (text, cuts);
            EXPECT_EQ (bytes_of (decoded), bytes_of (bytes)) << "length " << length << ", " << cuts.size() << " cuts";
            EXPECT_EQ (bytes_of (decoded), bytes_of (framework_decode (text)));
        }
    }
}

TEST (Base64Chunks, OddTextsDecodeAsTheFrameworkDecodesThem)
{
    struct Case { const char* what; std::string text; };
    const Case cases[] = {
        { "no dot", "12ABCD" },
        { "no count", ".ABCD" },
        { "count zero", "0.ABCD" },
        { "count past the data: the rest stays 0", "9.ABCD" },
        { "data past the count is dropped", "2.ABCDEFGHIJ" },
        { "line breaks, spaces and non-ASCII are passed over", "3.AB\nC D\xc3\xa9" "E" },
        { "characters between '+' and 'z' outside the alphabet count as 0", "3.A,B-C/D" },
        { "a second dot is data", "3..A.B" },
    };
    for (const auto& c : cases)
    {
        const char* one[] = { c.text.c_str() };
        EXPECT_EQ (bytes_of (decodeBase64Chunks (Base64Chunks { one, 1 })), bytes_of (framework_decode (c.text))) << c.what;
    }
    // The framework would size its block from a negative count; here it is no bytes.
    const char* negative[] = { "-4.ABCD" };
    EXPECT_EQ (decodeBase64Chunks (Base64Chunks { negative, 1 }).getSize(), 0u);
    EXPECT_EQ (decodeBase64Chunks (Base64Chunks { nullptr, 0 }).getSize(), 0u);
}

TEST (Base64Chunks, BuiltInDataDecodesAsTheFrameworkDecodesIt)
{
    for (const auto& chunks : { sorbel::resources::structureDocumentChunks(), sorbel::resources::waveShapeArchiveChunks() })
    {
        std::string joined;
        for (int i = 0; i < chunks.count; ++i)
            joined += chunks.chunks[i];
        const auto decoded = decodeBase64Chunks (chunks);
        EXPECT_GT (decoded.getSize(), 100000u);
        EXPECT_EQ (bytes_of (decoded), bytes_of (framework_decode (joined)));
    }
}
