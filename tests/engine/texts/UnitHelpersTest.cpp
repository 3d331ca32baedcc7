// Value-text helpers: number text, step index, word lookup, numeric helpers, note names and lists.
#include "engine/texts/UnitHelpers.h"
#include "engine/texts/UnitTextRules.h"
#include "engine/texts/UnitTextTestSupport.h"

#include <gtest/gtest.h>

#include <locale>
#include <cmath>

using namespace unit_text_test;
using sorbel::unit_text::numberText;
using sorbel::unit_text::stepIndex;

// Checks the building blocks beneath the unit codes: number formatting, the mapping from a value
// to a list index, and the helpers that turn a value into text. The rule tests come first because
// the later expectations rest on them, such as ties going to the even digit, a kept minus sign on
// zero, and halves going up to the next index. The helper tests mostly run tables through
// helperText, and call a helper directly where characters must be counted or where text already in
// the string must survive.
TEST (UnitTextRules, NumberTextFixedDecimalsRoundsTiesToEvenAndKeepsNegativeZero)
{
    EXPECT_EQ (numberText (12.25, 1).toStdString(), "12.2");   // exact tie goes to even
    EXPECT_EQ (numberText (12.35, 1).toStdString(), "12.3");   // 12.35 is just below the tie
    EXPECT_EQ (numberText (10.125, 2).toStdString(), "10.12");
    // The value rounds to zero but keeps its sign. Unit texts inherit this, so a value slightly
    // below the centre of a symmetric range reads "-0.00".
    EXPECT_EQ (numberText (-0.004, 2).toStdString(), "-0.00");
    EXPECT_EQ (numberText (-0.0, 1).toStdString(), "-0.0");
    EXPECT_EQ (numberText (0.0, 1).toStdString(), "0.0");
    EXPECT_EQ (numberText (3.0, 3).toStdString(), "3.000");
    EXPECT_EQ (numberText (100.0, 1).toStdString(), "100.0");   // never a plus sign
}

TEST (UnitTextRules, NumberTextWithoutDecimalsUsesGeneralNotation)
{
    EXPECT_EQ (numberText (500.0, 0).toStdString(), "500");
    EXPECT_EQ (numberText (1234.56, 0).toStdString(), "1234.56");
    EXPECT_EQ (numberText (0.02, 0).toStdString(), "0.02");
    // Six significant digits are kept. Scientific notation starts once the exponent reaches 6, as
    // here, or falls below -4, as for 0.00005 below.
    EXPECT_EQ (numberText (1234567.0, 0).toStdString(), "1.23457e+06");
    EXPECT_EQ (numberText (0.00005, 0).toStdString(), "5e-05");
    EXPECT_EQ (numberText (-300.0, 0).toStdString(), "-300");
}

TEST (UnitTextRules, NumberTextIgnoresTheProcessLocale)
{
    // A host may install a global locale with a decimal comma and digit grouping; the texts keep
    // the classic notation.
    struct CommaPunct : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // The string holds the character with value 3, not the digit, and asks for groups of
        // three. A stream that picked up this locale would write 1234.5 as "1.234,5".
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale takes ownership of the new facet, so nothing deletes it here. The call returns
    // the locale it replaces, which is needed for restoring it.
    const std::locale previous = std::locale::global (std::locale (std::locale::classic(), new CommaPunct));
    const auto fixed = numberText (1234.5, 1).toStdString();
    const auto general = numberText (1234.56, 0).toStdString();
    // Both texts are made while the comma locale is active, but it is removed before the checks,
    // so that failure messages and later tests do not run under it.
    std::locale::global (previous);
    EXPECT_EQ (fixed, "1234.5");
    EXPECT_EQ (general, "1234.56");
}

TEST (UnitTextRules, StepIndexRoundsToNearestWithHalvesUpAndClamps)
{
    struct Row { float x; int steps; int expected; };
    // The second number is the highest index, so a list of ten words has 9 steps. 0.05 * 9 = 0.45
    // stays at 0 and 0.0556 * 9 = 0.5004 goes to 1, while the exact half 0.5 * 9 = 4.5 goes up to
    // 5. NaN gives 0 and the infinities give the end indices; these must be caught before the
    // conversion to int, which is undefined for values an int cannot hold.
    const Row rows[] = {
        { 0.05f, 9, 0 }, { 0.0556f, 9, 1 }, { 0.5f, 9, 5 }, { 0.94f, 9, 8 }, { 0.95f, 9, 9 },
        { 0.5f, 3, 2 }, { 0.25f, 1, 0 }, { 0.5f, 1, 1 },
        { 0.0f, 24, 0 }, { 1.0f, 24, 24 }, { 2.0f, 24, 24 }, { -1.0f, 24, 0 }, { notANumber, 24, 0 },
        { 0.999f, 719, 718 }, { 0.9999f, 719, 719 },
        { 0.499f, 600, 299 }, { 0.501f, 600, 301 },
        { std::numeric_limits<float>::infinity(), 5, 5 }, { -std::numeric_limits<float>::infinity(), 5, 0 },
    };
    for (const auto& row : rows)
        EXPECT_EQ (stepIndex (row.x, row.steps), row.expected) << "x=" << row.x << " steps=" << row.steps;
}

TEST (UnitTextRules, WordLookupPassesWordsThroughAndKeepsUtf8)
{
    juce::String text ("a");
    sorbel::unit_text::appendWord (text, " dB");
    sorbel::unit_text::appendWord (text, "\xc3\xa9");
    EXPECT_EQ (text, juce::String (juce::CharPointer_UTF8 ("a dB\xc3\xa9")));
    EXPECT_EQ (text.length(), 5); // the accented letter is one character
}

TEST (UnitHelpers, TimeSecondOrMs)
{
    // Below 5 ms the text has three decimals, from there whole milliseconds, and from 1 s on
    // seconds with two decimals. The unit is chosen before rounding, so 0.9996 reads "1000 ms" and
    // not "1.00 s". Exact zero has no decimals, but a tiny positive value reads "0.000 ms", and
    // -0.5 takes the whole-millisecond form.
    const Case cases[] = {
        { 0.0f, "0 ms" },     { 0.0012345f, "1.235 ms" }, { 0.004f, "4.000 ms" }, { 0.005f, "5 ms" },
        { 0.5f, "500 ms" },   { 0.9996f, "1000 ms" },     { 1.0f, "1.00 s" },     { 8.0f, "8.00 s" },
        { 10.125f, "10.12 s" }, { -0.5f, "-500 ms" },     { 0.0000004f, "0.000 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (helperText (UNIT_getString_Time_Second_or_MS, c.value), c.expected) << c.value;
}

TEST (UnitHelpers, NoteNames)
{
    struct Row { int note; const char* expected; };
    // The name comes from the remainder by 12 and the octave from the quotient minus 2: 59 is 4 *
    // 12 + 11, giving B2, and 60 is 5 * 12, giving C3.
    const Row rows[] = { { 0, "C-2" }, { 1, "C#-2" }, { 11, "B-2" }, { 12, "C-1" }, { 13, "C#-1" }, { 24, "C0" },
                         { 59, "B2" }, { 60, "C3" }, { 69, "A3" }, { 70, "A#3" }, { 127, "G8" } };
    for (const auto& row : rows)
    {
        juce::String text;
        UNIT_note_to_string (text, row.note);
        EXPECT_EQ (text.toStdString(), row.expected) << row.note;
    }
    juce::String text ("x");
    // Negative notes must append nothing. In C++ the remainder of -1 and of -13 by 12 is -1, which
    // could not index a table of names.
    UNIT_note_to_string (text, -1);
    UNIT_note_to_string (text, -13);
    EXPECT_EQ (text.toStdString(), "x");
}

TEST (UnitHelpers, PanAndSplits)
{
    // "Center" covers a small band around 0.5: 0.5002 is 0.04 percent to the right and would round
    // to 0.0, while 0.5004 is 0.08 percent and reads "R0.1".
    const Case pan[] = { { 0.5f, "Center" }, { 0.5002f, "Center" }, { 0.4998f, "Center" }, { 0.5004f, "R0.1" },
                         { 0.25f, "L50.0" }, { 0.0f, "L100.0" }, { 1.0f, "R100.0" } };
    for (const auto& c : pan)
        EXPECT_EQ (helperText (UNIT_getString_Pan, c.value), c.expected) << c.value;

    // Each side is 200 percent times its share, held at 100, so 0.25 gives 100 and 50. The equals
    // sign needs exactly 0.5; at 0.4999 the second side is 99.98 and rounds to 100.0. There is no
    // lower limit, so 1.5 drives the first side to 200 * (1 - 1.5) = -100.
    const Case dryWet[] = { { 0.5f, "=" }, { 0.25f, "100.0-50.0" }, { 0.4999f, "100.0-100.0" },
                            { 0.0f, "100.0-0.0" }, { 1.0f, "0.0-100.0" }, { 1.5f, "-100.0-100.0" } };
    for (const auto& c : dryWet)
        EXPECT_EQ (helperText (UNIT_getString_Percent_DW, c.value), c.expected) << c.value;

    const Case crossFade[] = { { 0.5f, "=" }, { 0.25f, "75.0-25.0" }, { 0.0f, "100.0-0.0" }, { 1.0f, "0.0-100.0" } };
    for (const auto& c : crossFade)
        EXPECT_EQ (helperText (UNIT_getString_CrossFade, c.value), c.expected) << c.value;

    // The second side is the square root of the value and the first is the rest to 100: the root
    // of 0.75 is 0.866, giving 13.4 and 86.6.
    const Case crossFadeSqr[] = { { 0.5f, "=" }, { 0.25f, "50.0-50.0" }, { 0.75f, "13.4-86.6" }, { 1.0f, "0.0-100.0" } };
    for (const auto& c : crossFadeSqr)
        EXPECT_EQ (helperText (UNIT_getString_CrossFadeSqr, c.value), c.expected) << c.value;
}

TEST (UnitHelpers, Decibels)
{
    // The cut to "-inf." lies between the two small values: 0.000016 is -95.9 dB and still shown,
    // 0.000015 would be about -96.5 dB. Gains above 1 are not clamped.
    const Case db[] = { { 1.0f, "0.0 dB" }, { 0.5f, "-6.0 dB" }, { 0.000016f, "-95.9 dB" },
                        { 0.000015f, "-inf." }, { 0.0f, "-inf." }, { 2.0f, "6.0 dB" } };
    for (const auto& c : db)
        EXPECT_EQ (helperText (UNIT_getString_dB, c.value), c.expected) << c.value;

    // Squaring doubles the decibels, so 0.001 would be -120 dB and already falls under the cut.
    const Case squared[] = { { 1.0f, "0.0 dB" }, { 0.5f, "-12.0 dB" }, { 0.001f, "-inf." }, { 0.0f, "-inf." } };
    for (const auto& c : squared)
        EXPECT_EQ (helperText (UNIT_getString_dB_expX, c.value), c.expected) << c.value;

    // Two straight lines meet at 0.5: 80 dB per unit below it and 30 dB per unit above, so 0.25
    // gives -20 dB and 0.75 gives 7.5 dB. Just below the centre, -0.008 dB reads "-0.0 dB".
    const Case freezeGain[] = { { 0.0f, "-40.0 dB" }, { 0.25f, "-20.0 dB" }, { 0.4999f, "-0.0 dB" },
                                { 0.5f, "0.0 dB" }, { 0.75f, "7.5 dB" }, { 1.0f, "15.0 dB" } };
    for (const auto& c : freezeGain)
        EXPECT_EQ (helperText (UNIT_getString_NIRD_UNIT_KQ_SF_GAIN, c.value), c.expected) << c.value;
}

TEST (UnitHelpers, Multipliers)
{
    // Apart from exact zero, the factor is 1 + 99 * value with the value held to 0 to 1. So 0.001
    // gives 1.099, shown as x1.1, and a negative value reads "x1.0" and not "Off".
    const Case mult100[] = { { 0.0f, "Off" }, { 0.001f, "x1.1" }, { 0.5f, "x50.5" }, { 1.0f, "x100.0" },
                             { 3.0f, "x100.0" }, { -0.5f, "x1.0" } };
    for (const auto& c : mult100)
        EXPECT_EQ (helperText (UNIT_getString_Mult_100, c.value), c.expected) << c.value;

    const Case mult10[] = { { 0.0f, "Off" }, { 0.5f, "x5.5" }, { 1.0f, "x10.0" }, { 2.0f, "x10.0" } };
    for (const auto& c : mult10)
        EXPECT_EQ (helperText (UNIT_getString_Mult_10, c.value), c.expected) << c.value;
}

TEST (UnitHelpers, FilterFrequenciesAndEnvelopeTime)
{
    // The frequency is 20 * 2^(10 * value), so 0.1 doubles it to 40 Hz. The value is clamped, and
    // NaN falls to the lower end.
    const Case stable[] = { { -1.0f, "20.0Hz" }, { 0.0f, "20.0Hz" }, { 0.1f, "40.0Hz" }, { 0.5f, "640.0Hz" },
                            { 1.0f, "20480.0Hz" }, { 5.0f, "20480.0Hz" }, { notANumber, "20.0Hz" } };
    for (const auto& c : stable)
        EXPECT_EQ (helperText (UNIT_getString_STABLE_FILTER_FREQ, c.value), c.expected) << c.value;

    const Case ladder[] = { { 0.0f, "20.0Hz" }, { 0.5f, "643.8Hz" }, { 1.0f, "10000.0Hz" } };
    for (const auto& c : ladder)
        EXPECT_EQ (helperText (UNIT_getString_MOOGFILTER_FREQ, c.value), c.expected) << c.value;

    const Case envTime[] = { { 0.0f, "0.0 ms" }, { 0.0624f, "998.4 ms" }, { 0.0625f, "1.0 s" }, { 1.0f, "16.0 s" } };
    for (const auto& c : envTime)
        EXPECT_EQ (helperText (UNIT_getString_NIRD_UNIT_KS_ENV_TIME, c.value), c.expected) << c.value;
}

TEST (UnitHelpers, ListsShowFirstAndLastEntryAndClampOutsideRange)
{
    using Helper = void (*) (juce::String&, float);
    // Only helpers that take a string and a value fit this pointer type; the ladder mode helper
    // has an extra flag and is tested on its own.
    struct Row { Helper helper; const char* first; const char* middle; const char* last; };
    // The middle word is the one at 0.5. A list with an even number of entries has no true middle,
    // and halves going up selects the later of the two: "N 1" to "N 8" gives 3.5, then index 4, "N
    // 5". Names ending in _s give the short wording of the same list.
    const Row rows[] = {
        { UNIT_getString_KQ_COLORME_VOWELS, "i", "eu", "o" },
        { UNIT_getString_KQ_COLORME_VOWELS_N_SET, "Call", "GD", "G&A" },
        { UNIT_getString_KQ_COLORME_VOWEL_NUM, "2 Vow", "3 Vow", "4 Vow" },
        { UNIT_getString_VOCAL_FREEZE_MODE, "LP4", "HP2", "PEAK" },
        { UNIT_getString_NIRD_UNIT_NIRD_FILTER_TYPE, "LPF", "HP4", "VW2" },
        { UNIT_getString_NIRD_UNIT_NIRD_FILTER_TYPE_s, "L", "H4", "V2" },
        { UNIT_getString_NIRD_UNIT_NIRD_RADURO2_TYPE, "FLUX", "F.S.", "PWM" },
        { UNIT_getString_NIRD_UNIT_NIRD_RADURO2_TYPE_s, "F", "FS", "PW" },
        { UNIT_getString_NIRD_UNIT_KQ_SF_SYNTH_MODE, "OFF", "8", "15" },
        { UNIT_getString_NIRD_UNIT_NIRD_SEED_VC_O_WS_TYPE, "PWM", "REP 5", "CLIP DW" },
        { UNIT_getString_NIRD_UNIT_NIRD_SEED_VC_OSC2_TYPE, "SIN 1", "TRI 1", "OTH 1" },
        { UNIT_getString_NIRD_UNIT_NIRD_SEED_FX_TYPE, "DIODE", "WAH MODEL", "FREEZE 2" },
        { UNIT_getString_NIRD_UNIT_MIDI_FX_COLOR, "LIGHT", "ORAN", "DARK" },
        { UNIT_getString_16TH_OFFSET, "-8 16th", "NO SHIFT", "+8 16th" },
        { UNIT_getString_RINGMOD_OSYNC_DIV, "N 1", "N 5", "N 8" },
        { UNIT_getString_VISUALIZER_MODE, "M", "S", "SE" },
        { UNIT_getString_PAN_LAW, "3dB", "POWER", "LINEAR" },
        { UNIT_getString_LOOP_DELAY_MODE, "OFF", "POST", "LOOP" },
        { UNIT_getString_RATE_BAR_X_16, "64 Bars", "4 Bars", "1 Bar" },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (helperText (row.helper, 0.0f), row.first);
        EXPECT_EQ (helperText (row.helper, 0.5f), row.middle);
        EXPECT_EQ (helperText (row.helper, 1.0f), row.last);
        EXPECT_EQ (helperText (row.helper, 7.0f), row.last);
        EXPECT_EQ (helperText (row.helper, -0.2f), row.first);
        // NaN has to land on the first word, since an index made from it directly would be
        // undefined.
        EXPECT_EQ (helperText (row.helper, notANumber), row.first);
    }
}

TEST (UnitHelpers, AccentedVowelsAreSingleCharacters)
{
    // Entries 1, 2 and 6 of the vowel list: e acute, e grave, oe ligature.
    EXPECT_EQ (helperText (UNIT_getString_KQ_COLORME_VOWELS, 1.0f / 9.0f), "\xc3\xa9");
    EXPECT_EQ (helperText (UNIT_getString_KQ_COLORME_VOWELS, 2.0f / 9.0f), "\xc3\xa8");
    EXPECT_EQ (helperText (UNIT_getString_KQ_COLORME_VOWELS, 6.0f / 9.0f), "\xc5\x93");
    juce::String text;
    // The ligature is two bytes in UTF-8, so only the juce::String can show that it is one
    // character.
    UNIT_getString_KQ_COLORME_VOWELS (text, 6.0f / 9.0f);
    EXPECT_EQ (text.length(), 1);
}

TEST (UnitHelpers, LadderModeIgnoresItsFlagAndHelpersAppend)
{
    // The strings start with a prefix so that a helper which overwrites its target would fail.
    // Opposite flags must then lead to equal results.
    juce::String a ("F:"), b ("F:");
    UNIT_getString_NIRD_UNIT_KQ_MOOGLPF_MODE (true, a, 1.0f);
    UNIT_getString_NIRD_UNIT_KQ_MOOGLPF_MODE (false, b, 1.0f);
    EXPECT_EQ (a.toStdString(), "F:VOL");
    EXPECT_EQ (a, b);
    juce::String c;
    UNIT_getString_NIRD_UNIT_KQ_MOOGLPF_MODE (false, c, 0.0f);
    EXPECT_EQ (c.toStdString(), "LP4");
}
