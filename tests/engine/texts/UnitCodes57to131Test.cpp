// Value texts of the own unit codes 57 to 131.
#include "engine/texts/UnitTextTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace unit_text_test;

namespace
{
// Pins the text that label returns for unit codes 57 to 131, grouped by how the text comes about:
// formulas, counters, word lists and helper functions. Rows go through expectTexts, which passes
// one compact flag for the whole list and names code, value and form when a row fails. Codes with
// two wordings are checked in both forms side by side. The closing sweep compares the two forms of
// the remaining codes at five values, so a code that gains a compact wording must be added to its
// exception list.
void expectTexts (std::initializer_list<CodeCase> cases, bool compact = false)
{
    for (const auto& c : cases)
        EXPECT_EQ (label (c.code, c.value, compact), c.expected)
            << "code " << c.code << " v=" << c.value << (compact ? " compact" : "");
}
}

TEST (UnitCodes57to131, FormulaNumbersAtZeroMiddleAndOne)
{
    // Not every middle value is the mean of its ends: code 116 is 10 + 390 * x^2, so 0.5 gives
    // 107.5 Hz, and code 80 is 20 * log10(x), so 0.5 gives -6.02 dB. Code 119 multiplies by a
    // negative factor, which is why zero reads "-0.0 dB". Code 126 gives 8.75 at the middle, a tie
    // that goes to the even digit, 8.8.
    expectTexts ({
        { 58, 0.0f, "-48.00 dB" },  { 58, 0.5f, "0.00 dB" },   { 58, 1.0f, "48.00 dB" },
        { 60, 0.0f, "-6.0 dB" },    { 60, 0.5f, "0.0 dB" },    { 60, 1.0f, "6.0 dB" },
        { 64, 0.0f, "0 ms" },       { 64, 0.5f, "1000 ms" },   { 64, 1.0f, "2000 ms" },
        { 65, 0.0f, "-24.0 dB" },   { 65, 0.5f, "0.0 dB" },    { 65, 1.0f, "24.0 dB" },
        { 67, 0.0f, "0.0 dB" },     { 67, 0.5f, "9.0 dB" },    { 67, 1.0f, "18.0 dB" },
        { 78, 0.0f, "-1.00" },      { 78, 0.5f, "0.00" },      { 78, 1.0f, "1.00" },
        { 80, 0.0f, "-96.00 dB" },  { 80, 0.5f, "-6.02 dB" },  { 80, 1.0f, "0.00 dB" },
        { 94, 0.0f, "-18.0 dB" },   { 94, 0.5f, "0.0 dB" },    { 94, 1.0f, "18.0 dB" },
        { 99, 0.0f, "0.000 dB" },   { 99, 0.5f, "1.500 dB" },  { 99, 1.0f, "3.000 dB" },
        { 113, 0.0f, "0.00 ms" },   { 113, 0.5f, "50.00 ms" }, { 113, 1.0f, "100.00 ms" },
        { 116, 0.0f, "10.0 Hz" },   { 116, 0.5f, "107.5 Hz" }, { 116, 1.0f, "400.0 Hz" },
        { 118, 0.0f, "-36.0 dB" },  { 118, 0.5f, "0.0 dB" },   { 118, 1.0f, "36.0 dB" },
        { 119, 0.0f, "-0.0 dB" },   { 119, 0.5f, "-18.0 dB" }, { 119, 1.0f, "-36.0 dB" },
        { 120, 0.0f, "-2.00 semi" }, { 120, 0.5f, "0.00 semi" }, { 120, 1.0f, "2.00 semi" },
        { 126, 0.0f, "0.0 dB" },    { 126, 0.5f, "8.8 dB" },   { 126, 1.0f, "17.5 dB" },
    });
}

TEST (UnitCodes57to131, FormulaNumbersAtTheirEdges)
{
    // The -96 dB of code 80 stands in for values at or below zero, where the logarithm has no
    // finite result; it is no lower limit, as 0.000001 still reads -120 dB. Code 64 drops trailing
    // zeros but keeps up to six significant digits, so 1234.56 survives. Code 123 is 32 s times
    // the fourth power: 0.75 gives 10.125 s, a tie shown as 10.12. The degree sign is spelled as
    // its two UTF-8 bytes.
    expectTexts ({
        { 64, 0.61728f, "1234.56 ms" }, { 64, 0.00001f, "0.02 ms" }, { 64, 1.5f, "3000 ms" },
        { 80, 0.001f, "-60.00 dB" },    { 80, 0.000001f, "-120.00 dB" }, { 80, -0.5f, "-96.00 dB" },
        { 114, 0.5f, "180.0\xc2\xb0" }, { 114, 1.0f, "360.0\xc2\xb0" },
        { 123, 0.0f, "0 ms" },          { 123, 0.1f, "3.200 ms" },   { 123, 0.3f, "259 ms" },
        { 123, 0.5f, "2.00 s" },        { 123, 0.75f, "10.12 s" },   { 123, 1.0f, "32.00 s" },
    });
    // The bytes are decoded first because the std::string would count five: the degree sign takes
    // two.
    EXPECT_EQ (juce::String (juce::CharPointer_UTF8 (label (114, 0.0f).c_str())).length(), 4); // 0.0 and the degree sign
}

TEST (UnitCodes57to131, CountersAtZeroMiddleOneAndSwitchPoints)
{
    // Most counters round value times steps with halves going up, then add their first number:
    // code 61 has 15 steps from 1, so 0.5 gives 7.5, then 8, shown as 9. Code 70 differs, since
    // that rule would show 51 at the middle and the expected text is 50. Code 88 has 600 steps
    // from -300: 0.499 gives 299.4, then 299, shown as -1 ms. For code 86, 0.004 * 127 = 0.508 is
    // just enough to leave "P.B.".
    expectTexts ({
        { 61, 0.0f, "1" },  { 61, 0.5f, "9" },  { 61, 1.0f, "16" }, { 62, 0.0f, "1" }, { 62, 1.0f, "16" },
        { 63, 0.0f, "Off" }, { 63, 0.04f, "Off" }, { 63, 0.05f, "1" }, { 63, 0.5f, "5" }, { 63, 0.96f, "10" },
        { 63, 1.0f, "10" },
        { 70, 0.0f, "1" },  { 70, 0.5f, "50" }, { 70, 1.0f, "100" },
        { 71, 0.0f, "3" },  { 71, 0.5f, "5" },  { 71, 1.0f, "6" },
        { 72, 0.0f, "0" },  { 72, 0.5f, "3" },  { 72, 1.0f, "5" },
        { 73, 0.0f, "0" },  { 73, 0.5f, "12" }, { 73, 1.0f, "23" },
        { 74, 0.0f, "0" },  { 74, 0.5f, "60" }, { 74, 1.0f, "119" },
        { 75, 0.0f, "0" },  { 75, 0.5f, "360" }, { 75, 1.0f, "719" },
        { 81, 0.0f, "0" },  { 81, 0.5f, "5" },  { 81, 1.0f, "9" },
        { 82, 0.0f, "0" },  { 82, 0.5f, "2" },  { 82, 1.0f, "4" },
        { 86, 0.0f, "P.B." }, { 86, 0.003f, "P.B." }, { 86, 0.004f, "1" }, { 86, 0.5f, "64" }, { 86, 1.0f, "127" },
        { 87, 0.0f, "1" },  { 87, 0.5f, "9" },  { 87, 1.0f, "16" },
        { 88, 0.0f, "-300 ms" }, { 88, 0.499f, "-1 ms" }, { 88, 0.5f, "0 ms" }, { 88, 0.501f, "1 ms" },
        { 88, 1.0f, "300 ms" },  { 88, -3.0f, "-300 ms" },
        { 97, 0.0f, "1" },  { 97, 0.5f, "5" },  { 97, 1.0f, "9" },
        { 100, 0.0f, "#0" }, { 100, 0.5f, "#512" }, { 100, 1.0f, "#1023" },
        { 102, 0.0f, "0dB" }, { 102, 0.5f, "18dB" }, { 102, 1.0f, "35dB" },
        { 115, 0.0f, "0" }, { 115, 0.5f, "24" }, { 115, 1.0f, "48" },
        { 117, 0.0f, "2" }, { 117, 0.5f, "29" }, { 117, 1.0f, "55" },
        { 129, 0.0f, "1" }, { 129, 0.5f, "7" }, { 129, 1.0f, "12" }, { 129, 2.0f, "12" }, { 129, notANumber, "1" },
    });
}

TEST (UnitCodes57to131, MidiRateShowsOnlyPowersOfTwo)
{
    const char* expected[] = { "1 sample", "2 sample", "4 sample", "8 sample", "16 sample", "32 sample", "64 sample" };
    // The step is an exponent: step 3 of 6 shows 2^3 = 8. Values outside the range stay at 1 and
    // 64, and the word keeps its singular form throughout.
    for (int step = 0; step <= 6; ++step)
        EXPECT_EQ (label (89, (float) step / 6.0f), expected[step]) << step;
    EXPECT_EQ (label (89, -1.0f), "1 sample");
    EXPECT_EQ (label (89, 9.0f), "64 sample");
}

TEST (UnitCodes57to131, OscillatorFamiliesNeverShowZero)
{
    const char* words[] = { "Sin ", "Saw ", "Squ ", "Dbs ", "Ebs ", "Bit ", "Voc " };
    // The words stand in code order, so code - 106 picks the right one. The middle value gives 0.5
    // * 39 = 19.5, which goes up to 20, while zero and negative input show 1 instead of 0.
    for (int code = 106; code <= 112; ++code)
    {
        const std::string word = words[code - 106];
        EXPECT_EQ (label (code, 0.0f), word + "1") << code;
        EXPECT_EQ (label (code, -1.0f), word + "1") << code;
        EXPECT_EQ (label (code, 0.5f), word + "20") << code;
        EXPECT_EQ (label (code, 1.0f), word + "39") << code;
    }
}

TEST (UnitCodes57to131, RecorderButtonHasANumberOnlyInCompactForm)
{
    expectTexts ({ { 91, 0.0f, "" }, { 91, 0.3f, "" }, { 91, 1.0f, "" } });
    // Counting starts at 1 over 127 steps: 0.3 * 127 = 38.1 rounds to 38 and shows as 39.
    expectTexts ({ { 91, 0.0f, "1" }, { 91, 0.3f, "39" }, { 91, 1.0f, "128" } }, true);
}

TEST (UnitCodes57to131, HelperDelegations)
{
    // One or more points per code are enough to show which helper it reaches; the helpers have
    // their own tests with finer values. Code 69 squares the value before the decibel conversion,
    // so 0.5 becomes 0.25, about -12 dB. Code 79 spans 16 s, so 0.0625 is exactly the 1 s at which
    // the unit changes from ms to s.
    expectTexts ({
        { 59, 0.0f, "20.0Hz" },     { 59, 0.5f, "643.8Hz" },   { 59, 1.0f, "10000.0Hz" },
        { 66, 0.0f, "-40.0 dB" },   { 66, 0.5f, "0.0 dB" },    { 66, 1.0f, "15.0 dB" },
        { 68, 0.0f, "OFF" },        { 68, 1.0f, "15" },        { 69, 0.5f, "-12.0 dB" }, { 69, 0.001f, "-inf." },
        { 79, 0.0f, "0.0 ms" },     { 79, 0.0625f, "1.0 s" },  { 79, 1.0f, "16.0 s" },
        { 83, 0.0f, "DIODE" },      { 83, 1.0f, "FREEZE 2" },  { 84, 0.0f, "SIN 1" },    { 84, 1.0f, "OTH 1" },
        { 85, 0.0f, "PWM" },        { 85, 1.0f, "CLIP DW" },   { 90, 0.0f, "LIGHT" },    { 90, 1.0f, "DARK" },
        { 92, 0.0f, "2 Vow" },      { 92, 1.0f, "4 Vow" },     { 93, 0.5f, "NO SHIFT" }, { 93, 1.0f, "+8 16th" },
        { 95, 0.0f, "N 1" },        { 95, 1.0f, "N 8" },       { 96, 0.0f, "M" },        { 96, 1.0f, "SE" },
        { 98, 0.0f, "LP4" },        { 98, 1.0f, "PEAK" },      { 101, 0.5f, "POWER" },   { 101, 1.0f, "LINEAR" },
        { 103, 0.0f, "64 Bars" },   { 103, 1.0f, "1 Bar" },    { 104, 0.0f, "OFF" },     { 104, 1.0f, "LOOP" },
    });
}

TEST (UnitCodes57to131, SingleFormLists)
{
    expectTexts ({
        { 57, 0.0f, "Off" },   { 57, 12.0f / 13.0f, "Grid X" }, { 57, 1.0f, "Points" },
        { 122, 0.0f, "SYM-H" }, { 122, 1.0f, "ASYM-S" },
        { 124, 0.0f, "OFF" },  { 124, 0.5f, "1" },  { 124, 1.0f, "2" },
        { 125, 0.0f, "OFF" },  { 125, 1.0f, "AM" },
    });
}

TEST (UnitCodes57to131, FullAndCompactLists)
{
    struct Row { int code; float v; const char* full; const char* compact; };
    // The two forms are separate wordings, not one cut short: code 131 writes a plain E in full
    // form and an accented one in compact form. Entry n of that code sits at n / 28.
    const Row rows[] = {
        { 76, 0.0f, "LPF", "L" },                 { 76, 1.0f, "VW2", "V2" },
        { 77, 0.0f, "FLUX", "F" },                { 77, 1.0f, "PWM", "PW" },
        { 105, 0.0f, "OSC", "OSC" },              { 105, 1.0f / 7.0f, "SINE", "SIN" },  { 105, 1.0f, "VOCAL", "VOC" },
        { 121, 0.0f, "NCF", "NCF" },              { 121, 0.2f, "FREQ.S", "FS" },        { 121, 1.0f, "FLANGE", "FLG" },
        { 127, 0.0f, "WAVESHAPER", "WS" },        { 127, 1.0f, "DISPERSION", "DISP" },
        { 128, 0.0f, "BELL", "BELL" },            { 128, 1.0f / 13.0f, "FREQ SHIFT", "FSFT" }, { 128, 1.0f, "ZERO", "ZERO" },
        { 130, 0.0f, "Equal", "EQL" },            { 130, 0.5f, "Buganda Fric", "BUG F" }, { 130, 1.0f, "India Deep", "IND D" },
        { 131, 0.0f, "Morph", "MORPH" },          { 131, 1.0f, "FX", "FX" },
        { 131, 16.0f / 28.0f, "OU-A-E", "OU-A-\xc3\x89" }, { 131, 17.0f / 28.0f, "OU-E-I", "OU-\xc3\x89-I" },
        { 131, 18.0f / 28.0f, "O-E-A", "O-\xc3\x89-A" },
        { 131, -1.0f, "Morph", "MORPH" },         { 131, 2.0f, "FX", "FX" },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (label (row.code, row.v, false), row.full) << "code " << row.code << " v=" << row.v;
        EXPECT_EQ (label (row.code, row.v, true), row.compact) << "code " << row.code << " v=" << row.v;
    }
    // The accented compact entry is six characters, the E acute being one.
    juce::String text;
    // This calls the dispatch directly to get a juce::String, whose length counts characters; as
    // UTF-8 the same text has seven bytes.
    UNIT_get_LABEL (true, text, 131, 16.0f / 28.0f);
    EXPECT_EQ (text.length(), 6);
}

TEST (UnitCodes57to131, OnlyNamedCodesDependOnTheCompactFlag)
{
    // A code belongs here when at least one of its entries reads differently in compact form.
    // Entries may still agree, such as "OSC" of code 105.
    const int dependent[] = { 76, 77, 91, 105, 121, 127, 128, 130, 131 };
    const float values[] = { 0.0f, 0.3f, 0.5f, 0.77f, 1.0f };
    for (int code = 57; code <= 131; ++code)
    {
        if (std::find (std::begin (dependent), std::end (dependent), code) != std::end (dependent))
            continue;
        for (float v : values)
            EXPECT_EQ (label (code, v, true), label (code, v, false)) << "code " << code << " v=" << v;
    }
}
