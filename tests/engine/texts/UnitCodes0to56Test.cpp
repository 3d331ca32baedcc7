// Value texts of the own unit codes 0 to 56.
#include "engine/texts/UnitTextTestSupport.h"

#include <gtest/gtest.h>

using namespace unit_text_test;

namespace
{
// Pins the text that label returns for unit codes 0 to 56 at chosen values. The list tests hand
// rows of code, value and expected text to expectFullTexts, which calls label without a compact
// flag and puts code and value into the failure message, because the rows of one table share a
// source line. Codes whose compact form differs have a table with both forms, and the last test
// walks the whole range to check that the other codes give the same text either way.
void expectFullTexts (std::initializer_list<CodeCase> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ (label (c.code, c.value), c.expected) << "code " << c.code << " v=" << c.value;
}
}

TEST (UnitCodes0to56, TimesNotesAndTempoLengths)
{
    // Code 0 follows 8 s times the fourth power of the value: 0.5 gives 0.5 s, and 0.2 gives 12.8
    // ms, shown as 13 ms. It has no upper clamp, so 1.2 reads 16.59 s, whereas codes 1 and 3 stay
    // on their end entries. Code 3 rounds value times 127: 0.5 gives 63.5, which goes up to note
    // 64, E3.
    expectFullTexts ({
        { 0, 0.0f, "0 ms" }, { 0, 0.5f, "500 ms" }, { 0, 1.0f, "8.00 s" }, { 0, 0.1f, "0.800 ms" },
        { 0, 0.2f, "13 ms" }, { 4, 0.5f, "500 ms" }, { 4, 1.0f, "8.00 s" }, { 0, 1.2f, "16.59 s" },
        { 1, 0.0f, "4 Bars" }, { 1, 0.5f, "4th" }, { 1, 1.0f, "16th" }, { 1, 2.0f, "16th" }, { 1, -1.0f, "4 Bars" },
        { 2, 0.5f / 24.0f, "3 Bars" }, { 2, 0.49f / 24.0f, "4 Bars" }, { 2, 11.0f / 24.0f, "1/3 Bar" },
        { 3, 0.0f, "C-2" }, { 3, 0.5f, "E3" }, { 3, 60.0f / 127.0f, "C3" }, { 3, 1.0f, "G8" }, { 3, -0.3f, "C-2" },
        { 5, 0.0f, "---" }, { 5, 3.0f / 9.0f, "MIDISHOT" }, { 5, 1.0f, "Futur5" },
    });
}

TEST (UnitCodes0to56, OperatorNamesOfTheNodeProcessor)
{
    // Entry n sits at n / 47, so the value 0.5 lands on 23.5 and goes up to entry 24. Values
    // outside 0 to 1 stay on the first or last word.
    expectFullTexts ({
        { 6, 0.0f, "Thru" }, { 6, 0.5f, "Div16" }, { 6, 1.0f, "Futur30" }, { 6, 1.5f, "Futur30" },
        { 6, -0.1f, "Thru" }, { 6, 35.0f / 47.0f, "LFO BI %" }, { 6, 37.0f / 47.0f, "+/- 1" },
        { 6, 41.0f / 47.0f, "Futur24" }, { 6, 46.0f / 47.0f, "Futur29" },
        // either side of the switch point half a step above entry 0
        { 6, 0.51f / 47.0f, "+" }, { 6, 0.49f / 47.0f, "Thru" },
    });
}

TEST (UnitCodes0to56, PercentagesPitchesAndFrequencies)
{
    // The minus zero of code 13 is expected: (0.4999 - 0.5) * 24 is -0.0024, and rounding to two
    // decimals keeps the sign. Code 19 doubles with each tenth of the range, so 0.5 gives 20 * 2^5
    // = 640 Hz.
    expectFullTexts ({
        { 7, 0.0f, "0.0 %" }, { 7, 0.123f, "12.3 %" }, { 7, 1.0f, "100.0 %" }, { 7, 1.5f, "150.0 %" },
        { 8, 0.0f, "-100.0 %" }, { 8, 0.5f, "0.0 %" }, { 8, 1.0f, "100.0 %" },
        { 9, 0.0f, "-50.0 %" }, { 9, 1.0f, "50.0 %" },
        { 47, 0.5f, "50.0 %" }, { 47, 1.0f, "100.0 %" },
        { 13, 0.0f, "-12.00" }, { 13, 0.5f, "0.00" }, { 13, 1.0f, "12.00" }, { 13, 0.4999f, "-0.00" },
        { 45, 0.0f, "-24.00" }, { 45, 1.0f, "24.00" }, { 46, 0.0f, "-36.00" }, { 46, 1.0f, "36.00" },
        { 49, 0.0f, "-48.00" }, { 49, 0.75f, "24.00" }, { 49, 1.0f, "48.00" },
        { 16, 0.0f, "1.0ms" }, { 16, 1.0f, "8000.0ms" }, { 20, 0.0f, "25.0Hz" }, { 20, 1.0f, "3000.0Hz" },
        { 21, 0.0f, "50.0ms" }, { 21, 1.0f, "5000.0ms" },
        { 19, 0.0f, "20.0Hz" }, { 19, 0.5f, "640.0Hz" }, { 19, 1.0f, "20480.0Hz" },
    });
}

TEST (UnitCodes0to56, HelperDelegations)
{
    expectFullTexts ({
        { 10, 0.5f, "Center" }, { 10, 0.0f, "L100.0" }, { 12, 0.25f, "100.0-50.0" }, { 12, 0.5f, "=" },
        { 14, 1.0f, "0.0 dB" }, { 14, 0.0f, "-inf." }, { 23, 0.5f, "eu" }, { 23, 1.0f, "o" },
        { 24, 0.0f, "Call" }, { 24, 1.0f, "G&A" }, { 25, 0.0f, "LP4" }, { 25, 1.0f, "VOL" },
        { 41, 0.25f, "75.0-25.0" }, { 42, 0.25f, "50.0-50.0" }, { 43, 0.0f, "Off" }, { 43, 1.0f, "x100.0" },
        { 44, 0.5f, "x5.5" },
    });
    EXPECT_EQ (label (25, 0.3f, true), label (25, 0.3f, false));
}

TEST (UnitCodes0to56, SwitchesAndFixedWords)
{
    // NaN reads "On" for code 11. Comparisons with NaN are false, so only a value that really is
    // below 0.5 may select "Off".
    expectFullTexts ({
        { 11, 0.0f, "Off" }, { 11, 0.4999f, "Off" }, { 11, 0.5f, "On" }, { 11, 1.0f, "On" }, { 11, notANumber, "On" },
        { 22, 0.4999f, "2 Formants" }, { 22, 0.5f, "3 Formants" },
        { 52, 0.0f, "OFF" }, { 52, 0.25f, "OFF" }, { 52, 0.4999f, "OFF" }, { 52, 0.5f, "ON" }, { 52, 1.0f, "ON" },
        { 18, 0.0f, "Unused" }, { 18, 0.7f, "Unused" }, { 55, 0.0f, "x16" }, { 55, 3.0f, "x16" },
    });
    // These codes do have kind names, but their value text is empty in both forms.
    for (int code = 26; code <= 40; ++code)
    {
        EXPECT_EQ (label (code, 0.5f), "") << code;
        EXPECT_EQ (label (code, 0.5f, true), "") << code;
    }
}

TEST (UnitCodes0to56, ModuleChoiceLists)
{
    expectFullTexts ({
        { 15, 0.0f, "Sin 1" }, { 15, 0.5f, "Ell 2" }, { 15, 1.0f, "Pul 4" },
        { 48, 0.0f, "BEND OFF" }, { 48, 0.5f, "BEND 4" }, { 48, 1.0f, "BEND 8" },
        { 50, 0.0f, "OFF" }, { 50, 0.5f, "Enigma" }, { 50, 1.0f, "Chromat" },
        { 54, 0.0f, "OFF/OFF" }, { 54, 0.5f, "OFF/FLUX-" }, { 54, 1.0f, "OSC-/OSC" },
        { 56, 0.0f, "Phobetor\nPhaser / NA" }, { 56, 1.0f, "Teber\nReverb / Diode" },
        { 56, 26.0f / 29.0f, "Sullun\nDiode/ Freqshifter" },
    });
}

TEST (UnitCodes0to56, CompactFormsOfWaveShaperMultiButtonAndRingModulation)
{
    struct Row { int code; float v; const char* full; const char* compact; };
    // Code 17 has 16 steps above "Off": 0.04 * 16 = 0.64 rounds to 1, while 0.01 * 16 = 0.16 stays
    // at 0. Code 51 has text only in compact form, and entry 0 of code 53 is blank in full form
    // but "OFF" in compact form.
    const Row rows[] = {
        { 17, 0.0f, "Off", "Off" },   { 17, 0.01f, "Off", "Off" }, { 17, 0.04f, "WS 1", "1" },
        { 17, 0.5f, "WS 8", "8" },    { 17, 1.0f, "WS 16", "16" },
        { 51, 0.0f, "", "Off" },      { 51, 0.5f, "", "8" },       { 51, 1.0f, "", "16" },
        { 53, 0.0f, "", "OFF" },      { 53, 1.0f / 6.0f, "DELAY", "NCF" }, { 53, 0.5f, "RADURO", "FLX" },
        { 53, 1.0f, "FLANGE", "FLG" }, { 53, -1.0f, "", "OFF" },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (label (row.code, row.v, false), row.full) << "code " << row.code << " v=" << row.v;
        EXPECT_EQ (label (row.code, row.v, true), row.compact) << "code " << row.code << " v=" << row.v;
    }
}

TEST (UnitCodes0to56, OnlyFewCodesDependOnTheCompactFlag)
{
    const float values[] = { 0.0f, 0.3f, 0.5f, 0.77f, 1.0f };
    for (int code = 0; code <= 56; ++code)
    {
        // These three have two forms and are checked by the row table of the previous test.
        if (code == 17 || code == 51 || code == 53)
            continue;
        for (float v : values)
            EXPECT_EQ (label (code, v, true), label (code, v, false)) << "code " << code << " v=" << v;
    }
}
