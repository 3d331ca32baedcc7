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

TEST (SeedCode, ReadsLowerCaseAndSkipsOtherCharactersOfTheSeed)
{
    int byte = 0, category = 0;
    uint64_t seed = 0;
    ASSERT_TRUE (SORBEL_RANDOM_decode_seed ("SORBEL_0a_02_00000000ff", &byte, &category, &seed));
    EXPECT_EQ (byte, 10);
    EXPECT_EQ (seed, 0xFFu);
    ASSERT_TRUE (SORBEL_RANDOM_decode_seed ("SORBEL_00_02_12 34-56_z", &byte, &category, &seed));
    EXPECT_EQ (seed, 0x123456u);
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
    };
    for (const char* text : refused)
    {
        int byte = -7, category = -7;
        uint64_t seed = 77;
        EXPECT_FALSE (SORBEL_RANDOM_decode_seed (text, &byte, &category, &seed)) << text;
        EXPECT_EQ (byte, -7);
        EXPECT_EQ (category, -7);
        EXPECT_EQ (seed, 77u);
    }
}
