// The value-text dispatch, the host formatter table and the wrapped-processor text hook.
#include "engine/texts/UnitTextTestSupport.h"
#include "engine/texts/WrappedParamTexts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace unit_text_test;

// Covers the routes that lead to a value text: the dispatch by unit code, the table of host
// formatters built on the same texts, and the functions for codes from 10000 on, which stand for
// parameters of wrapped processors. A wrapped code is first split into type and parameter, then
// looked up by the hook. Text is appended to what the caller's string holds, so several tests
// start with a filled string to show that nothing was written or lost.
TEST (UnitLabel, CodesWithoutARuleAppendNothing)
{
    // The codes lie on both sides of 0 to 131, up to 9999, the last one before the wrapped range
    // begins.
    for (int code : { -1, -10000, 132, 500, 9999 })
        for (bool compact : { false, true })
        {
            juce::String text ("keep");
            UNIT_get_LABEL (compact, text, code, 0.5f);
            EXPECT_EQ (text.toStdString(), "keep") << code;
        }
}

TEST (UnitLabel, AppendsBehindWhatTheTextHolds)
{
    juce::String text ("Gain: ");
    UNIT_get_LABEL (false, text, 7, 0.5f);
    UNIT_get_LABEL (false, text, 11, 1.0f);
    EXPECT_EQ (text.toStdString(), "Gain: 50.0 %On");
}

TEST (UnitLabel, WrappedProcessorCodesSplitIntoTypeAndParameter)
{
    struct Row { int code; int type; int param; };
    // The type is 60 plus the hundreds above 10000, and the parameter is the remainder: 11602
    // leaves 1602, giving type 60 + 16 = 76 and parameter 2. At 13099 the parameter reaches 99,
    // and the next code starts type 91.
    const Row rows[] = { { 10000, 60, 0 }, { 10105, 61, 5 }, { 10202, 62, 2 }, { 11602, 76, 2 },
                         { 12300, 83, 0 }, { 12345, 83, 45 }, { 13099, 90, 99 }, { 13100, 91, 0 } };
    for (const auto& row : rows)
    {
        int type = -1, param = -1;
        UNIT_split_KQ_code (row.code, type, param);
        EXPECT_EQ (type, row.type) << row.code;
        EXPECT_EQ (param, row.param) << row.code;
    }
}

TEST (UnitLabel, WrappedProcessorCodesWithoutADescriptorAppendNothing)
{
    // Type 91 and codes past it have no descriptor: the hook writes nothing, either form stays empty.
    for (int code : { 13100, 13199, 20000 })
        for (bool compact : { false, true })
        {
            juce::String text ("x");
            UNIT_get_LABEL (compact, text, code, 0.5f);
            EXPECT_EQ (text.toStdString(), "x") << code;
        }

    char name[NIRD_KQ_TEXT_BUFFER_SIZE];
    char value[NIRD_KQ_TEXT_BUFFER_SIZE];
    // The buffers are filled with known letters so that even a single terminator written by a
    // failing call would show.
    std::memset (name, 'n', sizeof (name));
    std::memset (value, 'v', sizeof (value));
    for (int type : { 59, 91 })
    {
        // The name buffer may be null, and a type without a descriptor returns -1 with or without
        // it.
        EXPECT_EQ (UNIT_get_KQ_String_from_Norm (type, 0, 0.5f, nullptr, value), -1) << type;
        EXPECT_EQ (UNIT_get_KQ_String_from_Norm (type, 0, 0.5f, name, value), -1) << type;
    }
    EXPECT_EQ (name[0], 'n');
    EXPECT_EQ (value[0], 'v');
}

TEST (UnitLabel, WrappedValueTextLosesPlusSignsAndCommasAndKeepsItsUnit)
{
    // Only the number is altered: plus signs go and commas become points, while the unit "dB+"
    // further down keeps its plus. The space is added even when the unit is empty.
    EXPECT_EQ (UNIT_KQ_compose_value_text ("+3,5", "dB").toStdString(), "3.5 dB");
    EXPECT_EQ (UNIT_KQ_compose_value_text ("-2", "").toStdString(), "-2 ");
    EXPECT_EQ (UNIT_KQ_compose_value_text ("+1,000,5", "dB+").toStdString(), "1.000.5 dB+");
}

TEST (UnitLabel, WrappedTextBufferIsCutAtACharacterBoundary)
{
    // 255 two-byte characters plus one more do not fit 512 bytes with the terminator: the last
    // whole character that fits is kept and the text is always terminated.
    juce::String text;
    // 256 characters of two bytes fill 512 bytes and leave no room for the terminator. 511 bytes
    // remain for text, and the largest even count within that is 510.
    for (int i = 0; i < 256; ++i)
        text += juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"));
    char buffer[NIRD_KQ_TEXT_BUFFER_SIZE];
    std::memset (buffer, 'z', sizeof (buffer));
    UNIT_KQ_copy_to_buffer (text, buffer, sizeof (buffer));
    EXPECT_EQ (std::strlen (buffer), 510u);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF8 (buffer)).length(), 255);

    // The buffer still holds the long text, so this also checks that a short text is terminated
    // right behind its last character.
    UNIT_KQ_copy_to_buffer ("1.5 dB", buffer, sizeof (buffer));
    EXPECT_STREQ (buffer, "1.5 dB");
}

TEST (UnitLabel, HostFormatterTableHasOneFormatterPerCode)
{
    // A wrong size must stop the test here, because the loop below indexes the table by code.
    ASSERT_EQ (valueToNIRD_UNIT.size(), 132u);
    for (int code = 0; code < NIRD_UNIT_COUNT; ++code)
    {
        ASSERT_TRUE (valueToNIRD_UNIT[(size_t) code]) << code;
        // The second argument does not shorten the text: with 8 passed, code 56 still has to
        // return its much longer full text. The host value runs from 0 to 100 and is scaled by
        // 0.01f.
        for (float hostValue : { 0.0f, 37.0f, 100.0f })
            EXPECT_EQ (valueToNIRD_UNIT[(size_t) code] (hostValue, 8).toStdString(), label (code, hostValue * 0.01f))
                << "element " << code << " value " << hostValue;
    }
}

TEST (UnitLabel, HostFormatterScalesAndClampsTheHostValue)
{
    const auto& f12 = valueToNIRD_UNIT[12];
    // Without the clamp, 150 would become 1.5, and code 12 would read "-100.0-100.0".
    EXPECT_EQ (f12 (150.0f, 0).toStdString(), label (12, 1.0f));
    EXPECT_EQ (f12 (150.0f, 0).toStdString(), "0.0-100.0");
    EXPECT_EQ (f12 (-5.0f, 0).toStdString(), "100.0-0.0");
    EXPECT_EQ (f12 (50.0f, 0).toStdString(), "=");
    EXPECT_EQ (f12 (100.0f, 0).toStdString(), "0.0-100.0");

    // Full forms only: the recorder button shows nothing to the host.
    EXPECT_EQ (valueToNIRD_UNIT[91] (50.0f, 0).toStdString(), "");
    EXPECT_EQ (valueToNIRD_UNIT[7] (12.3f, 0).toStdString(), "12.3 %");
    EXPECT_EQ (valueToNIRD_UNIT[101] (100.0f, 0).toStdString(), "LINEAR");
    EXPECT_EQ (valueToNIRD_UNIT[102] (100.0f, 0).toStdString(), "35dB");
    // NaN passes through the clamp and reaches the number text.
    EXPECT_EQ (valueToNIRD_UNIT[7] (notANumber, 0).toStdString(), "nan %");
}

TEST (UnitLabel, FormattersRunConcurrently)
{
    // The table and the rules are read-only: threads formatting at once all get the same texts.
    const std::string expected = valueToNIRD_UNIT[130] (50.0f, 0).toStdString();
    std::vector<std::thread> threads;
    // The threads only count differences, and the counter is atomic because they share it by
    // reference.
    std::atomic<int> mismatches { 0 };
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&] {
            for (int i = 0; i < 2000; ++i)
                if (valueToNIRD_UNIT[130] (50.0f, 0).toStdString() != expected)
                    ++mismatches;
        });
    // Joining comes before the count is read, so the total is final. A thread still joinable when
    // the vector is destroyed would end the process.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (mismatches.load(), 0);
    EXPECT_EQ (expected, "Buganda Fric");
}
