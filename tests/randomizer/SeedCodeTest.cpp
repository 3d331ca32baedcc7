// Seed codes: written and read back, and malformed codes refused without touching the outputs.
#include "randomizer/SeedCode.h"

#include <gtest/gtest.h>

TEST (SeedCode, RoundTripsEveryFieldAtItsLimits)
{
    struct Case { int byte, category; uint64_t seed; const char* text; } cases[] = {
        { 0, 0, 0, "SORBEL_00_00_0000000000" },
        { 255, 8, 0xFFFFFFFFFFull, "SORBEL_FF_08_FFFFFFFFFF" },
        { 1, 3, 0x123456789Aull, "SORBEL_01_03_123456789A" },
        { 4, 7, 42, "SORBEL_04_07_000000002A" },
    };
    for (const auto& c : cases)
    {
        const auto code = SORBEL_RANDOM_encode_seed (c.byte, c.category, c.seed);
        EXPECT_EQ (code, c.text);
        int byte = -1, category = -1;
        uint64_t seed = 1;
        ASSERT_TRUE (SORBEL_RANDOM_decode_seed (code, &byte, &category, &seed)) << c.text;
        EXPECT_EQ (byte, c.byte);
        EXPECT_EQ (category, c.category);
        EXPECT_EQ (seed, c.seed);
    }
    // Only 40 bits of a seed are written, so a code always has its 23 characters.
    EXPECT_EQ (SORBEL_RANDOM_encode_seed (0x1FF, 2, 0xABCDEF0123456789ull), "SORBEL_FF_02_0123456789");
}

// Read from a string and from its UTF-8 bytes in place: characters are counted, not bytes.
TEST (SeedCode, ReadsLowerCaseAndSkipsOtherCharactersOfTheSeed)
{
    struct Case { const char* text; int byte; uint64_t seed; } cases[] = {
        { "SORBEL_0a_02_00000000ff", 10, 0xFFu },
        { "SORBEL_00_02_12 34-56_z", 0, 0x123456u },
        { "SORBEL_00_02_12\xc3\xa9" "4567890", 0, 0x124567890u },          // 23 characters in 24 bytes
        { "SORBEL_00_02_\xe2\x82\xac" "23456789\xc3\xa9", 0, 0x23456789u }, // 23 characters in 27 bytes
    };
    for (const auto& c : cases)
        for (const bool inPlace : { false, true })
        {
            SCOPED_TRACE (testing::Message() << c.text << (inPlace ? " in place" : ""));
            int byte = -1, category = -1;
            uint64_t seed = 1;
            const bool read = inPlace ? SORBEL_RANDOM_decode_seed (c.text, &byte, &category, &seed)
                                      : SORBEL_RANDOM_decode_seed (juce::String::fromUTF8 (c.text), &byte, &category, &seed);
            ASSERT_TRUE (read);
            EXPECT_EQ (byte, c.byte);
            EXPECT_EQ (category, 2);
            EXPECT_EQ (seed, c.seed);
        }
}

TEST (SeedCode, RefusesMalformedCodesAndLeavesTheOutputs)
{
    const char* refused[] = {
        "",
        "SORBEL_00_00_000000000",    // 22 characters
        "SORBEL_00_00_00000000000",  // 24 characters
        "sorbel_00_00_0000000000",   // prefix is case-sensitive
        "SORBEX_00_00_0000000000",
        "SORBEL_00-00_0000000000",   // separator at 9
        "SORBEL_00_00-0000000000",   // separator at 12
        "SORBEL_0G_00_0000000000",   // byte not hexadecimal
        "SORBEL_ 1_00_0000000000",
        "SORBEL_00_09_0000000000",   // category above 8
        "SORBEL_00_FF_0000000000",
        "SORBEL_00_0x_0000000000",
        "SORBEL_00_00_00000000\xc3\xa9",  // 22 characters in 23 bytes
        "SORBEL\xc3\xa9" "00_00_0000000000",  // the prefix's separator not an underscore
    };
    for (const char* text : refused)
        for (const bool inPlace : { false, true })
        {
            SCOPED_TRACE (testing::Message() << text << (inPlace ? " in place" : ""));
            int byte = -7, category = -7;
            uint64_t seed = 77;
            EXPECT_FALSE (inPlace ? SORBEL_RANDOM_decode_seed (text, &byte, &category, &seed)
                                  : SORBEL_RANDOM_decode_seed (juce::String::fromUTF8 (text), &byte, &category, &seed));
            EXPECT_EQ (byte, -7);
            EXPECT_EQ (category, -7);
            EXPECT_EQ (seed, 77u);
        }
    EXPECT_FALSE (SORBEL_RANDOM_decode_seed (static_cast<const char*> (nullptr), nullptr, nullptr, nullptr));
}
