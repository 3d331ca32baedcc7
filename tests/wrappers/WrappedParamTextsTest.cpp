// Texts of the wrapped processors' parameters, from the processors' own descriptors.
#include "engine/texts/UnitLabel.h"
#include "engine/texts/WrappedParamTexts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
// Returns the text exactly as UNIT_get_LABEL leaves it, padding included, as a std::string that
// EXPECT_EQ can compare and print.
std::string label (int code, float v)
{
    juce::String text;
    UNIT_get_LABEL (false, text, code, v);
    return text.toStdString();
}
}

TEST (WrappedParamTexts, UnitCodesShowTheProcessorsValueAndUnit)
{
    struct Row { int code; float v; const char* text; };
    // Leading and trailing spaces belong to the expected text, so "1A" without its final space
    // would fail. The cutoff rows are exponential: 20 Hz at the bottom, 640 Hz at 0.5 (20 * 2^5)
    // and 20480 Hz at 1 (20 * 2^10).
    const Row rows[] = {
        { 10202, 0.0f, "  15.6 ms" }, { 10202, 0.5f, " 250.0 ms" },      // delay, left time
        { 11602, 0.5f, "  640.0 Hz" }, { 11602, 1.0f, "20480.0 Hz" },    // Moog cutoff
        { 12300, 0.0f, "0 " }, { 12300, 0.5f, "1A " }, { 12300, 1.0f, "1B " }, // speaker type
        { 10100, 1.0f, "16.0:1 " },                                       // compressor ratio
        { 10000, 0.5f, " 50.0 %" },                                       // vowel morph
        // Values outside 0..1 show the nearest end; NaN shows the lowest.
        { 11602, 1.7f, "20480.0 Hz" }, { 11602, -1.0f, "   20.0 Hz" },
        { 11602, std::numeric_limits<float>::quiet_NaN(), "   20.0 Hz" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (label (row.code, row.v), row.text) << row.code << " " << row.v;
}

TEST (WrappedParamTexts, CountsNamesAndRangeChecks)
{
    // Parameter counts of types 60..90, as the processors' descriptors give them.
    const int counts[31] = { 14, 7, 10, 4, 14, 3, 18, 1, 18, 3, 3, 11, 8, 1, 20, 46,
                             10, 9, 25, 15, 18, 2, 19, 7, 5, 5, 2, 2, 20, 14, 13 };
    char name[NIRD_KQ_TEXT_BUFFER_SIZE];
    char value[NIRD_KQ_TEXT_BUFFER_SIZE];
    for (int type = 60; type <= 90; ++type)
    {
        // Type 60 reads counts[0] = 14, so index 13 is its last valid parameter and 14 the first
        // one refused.
        const int n = counts[type - 60];
        // The fill makes a stray write visible: value[0] stays 'v' only if the call leaves that
        // byte alone.
        std::memset (value, 'v', sizeof (value));
        // With both buffers passed, the name is what gets written; the return value is the type's
        // parameter count, not a text length.
        EXPECT_EQ (UNIT_get_KQ_String_from_Norm (type, n - 1, 0.5f, name, value), n) << type;
        EXPECT_GT (std::strlen (name), 0u) << type;
        EXPECT_LE (std::strlen (name), 50u) << type;
        EXPECT_EQ (value[0], 'v') << "a name request leaves the value buffer alone";
        EXPECT_EQ (UNIT_get_KQ_String_from_Norm (type, n, 0.5f, name, value), -1) << type;
        EXPECT_EQ (UNIT_get_KQ_String_from_Norm (type, -1, 0.5f, name, value), -1) << type;
    }

    // A name request may pass null for the value buffer.
    UNIT_get_KQ_String_from_Norm (62, 2, 0.0f, name, nullptr);
    EXPECT_STREQ (name, "Time Left");

    // Type 67 has one parameter: parameter 1 writes nothing.
    std::memset (name, 'n', sizeof (name));
    std::memset (value, 'v', sizeof (value));
    // A null name buffer turns the call into a value request, which still returns the count.
    EXPECT_EQ (UNIT_get_KQ_String_from_Norm (67, 0, 0.5f, nullptr, value), 1);
    EXPECT_STREQ (value, "  0.25 ms");
    // Filled again because the successful call above wrote its text here; otherwise the value[0]
    // check below would fail.
    std::memset (value, 'v', sizeof (value));
    EXPECT_EQ (UNIT_get_KQ_String_from_Norm (67, 1, 0.5f, nullptr, value), -1);
    EXPECT_EQ (UNIT_get_KQ_String_from_Norm (67, 1, 0.5f, name, value), -1);
    EXPECT_EQ (name[0], 'n');
    EXPECT_EQ (value[0], 'v');
    // The neighbours just outside 60..90 must be refused at both ends.
    for (int type : { 59, 91 })
        EXPECT_EQ (UNIT_get_KQ_String_from_Norm (type, 0, 0.5f, nullptr, value), -1) << type;
}
