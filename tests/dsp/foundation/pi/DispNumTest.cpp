// Numeric display texts, their parsing, and the best-fitting variant of multi-length labels.
#include "dsp/foundation/pi/param/HelperDispNum.h"
#include "dsp/foundation/pi/param/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using ziv::pi::param::HelperDispNum;
using ziv::pi::param::Tools;

namespace
{

// The UTF-8 bytes are written as escapes, so the expected text does not depend on how the compiler
// reads the source's encoding.
const std::string kInf = "\xE2\x88\x9E";

// The range matters most for parsing, where results are clamped to lo and hi.
HelperDispNum make_disp (HelperDispNum::Preset preset, const char* format_0, double lo, double hi)
{
    HelperDispNum disp;
    disp.set_preset (preset);
    disp.set_print_format (format_0);
    disp.set_range (lo, hi);
    return disp;
}

// max_len counts the text's bytes without the terminator. With max_len = 3, "-6." fills bytes 0 to
// 2, the terminator takes byte 3, and byte 4 must still be 'Z'. The buffer limits max_len to 1098.
std::string to_str (const HelperDispNum& disp, double v, long max_len = 100)
{
    char buf[1100];
    std::memset (buf, 'Z', sizeof (buf));
    disp.conv_to_str (v, buf, max_len);
    EXPECT_EQ (buf[max_len + 1], 'Z') << "wrote beyond max_len + 1";
    return buf;
}

} // namespace

TEST (HelperDispNum, DisplayTextsByPreset)
{
    struct Case
    {
        HelperDispNum::Preset preset;
        const char* format;
        double val;
        std::string expected;
    };
    // Decibels are 20 * log10 (v), so 0.5 gives -6.02. Integers round halves up before printing,
    // as "%.0f" alone would turn 2.5 into "2". Ratios below 1 are inverted, so the printed number
    // stays at 1 or above. Notes round to the nearest semitone and show the rest in cents: 59.96
    // is note 60 less 4 cents. The octave is the note divided by 12, rounded down, so 60 is C5 and
    // -1 is B-1. Naturals get a leading space to line up with sharps.
    const Case cases[] = {
        { HelperDispNum::Preset_DB, "%.1f", 0.5, "-6.0" },
        { HelperDispNum::Preset_DB, "%.1f", 0.0, "-" + kInf },
        { HelperDispNum::Preset_FLOAT_PERCENT, "%.0f", 0.25, "25" },
        { HelperDispNum::Preset_FLOAT_MILLI, "%.1f", 0.0125, "12.5" },
        { HelperDispNum::Preset_DB_FROM_LOG2, "%.2f", 1.0, "6.02" },
        { HelperDispNum::Preset_INT_BASE_0, "%.0f", 2.5, "3" },
        { HelperDispNum::Preset_INT_BASE_1, "%.0f", 2.4, "3" },
        { HelperDispNum::Preset_RATIO_INV, "%.1f", 4.0, "1:4.0" },
        { HelperDispNum::Preset_RATIO_INV, "%.1f", 0.25, "4.0:1" },
        { HelperDispNum::Preset_RATIO_INV, "%.1f", 1.0, "1:1.0" },
        { HelperDispNum::Preset_RATIO_INV, "%.1f", 0.0, kInf },
        { HelperDispNum::Preset_RATIO, "%.1f", 4.0, "4.0:1" },
        { HelperDispNum::Preset_RATIO, "%.1f", 0.25, "1:4.0" },
        { HelperDispNum::Preset_RATIO, "%.1f", 0.0, "0" },
        { HelperDispNum::Preset_MIDI_NOTE, "%f", 69.0, " A5" },
        { HelperDispNum::Preset_MIDI_NOTE, "%f", 60.0, " C5" },
        { HelperDispNum::Preset_MIDI_NOTE, "%f", 61.25, "C#5+25" },
        { HelperDispNum::Preset_MIDI_NOTE, "%f", 59.96, " C5-04" },
        { HelperDispNum::Preset_MIDI_NOTE, "%f", -1.0, " B-1" },
        { HelperDispNum::Preset_FREQ_NOTE, "%f", 440.0, " A5" },
        { HelperDispNum::Preset_FREQ_SEMITONES, "%.2f", 2.0, "12.00" },
        { HelperDispNum::Preset_FREQ_CENTS, "%.0f", 0.5, "-1200" },
        { HelperDispNum::Preset_FRAC_STD, "%f", 0.5, "1/2" },
        { HelperDispNum::Preset_FRAC_STD, "%f", 2.75, "2 3/4" },
        { HelperDispNum::Preset_FRAC_STD, "%f", 3.0, "3" },
        { HelperDispNum::Preset_FRAC_STD, "%f", 1.0 / 3.0, "1/3" },
        { HelperDispNum::Preset_FRAC_STD, "%f", -1.5, "-1 1/2" },
    };
    for (const auto& c : cases)
    {
        // The very wide range keeps the bounds out of play for these values.
        const auto disp = make_disp (c.preset, c.format, -1e9, 1e9);
        EXPECT_EQ (to_str (disp, c.val), c.expected) << "preset " << int (c.preset) << " value " << c.val;
    }

    // A negative scale under the logarithm shows "+" infinity.
    auto neg = make_disp (HelperDispNum::Preset_DB, "%.1f", 0, 1);
    // The scale replaces the preset's positive one, so it must be set after the preset. The
    // logarithm of 0 is minus infinity, and -1 flips its sign.
    neg.set_scale (-1);
    EXPECT_EQ (to_str (neg, 0.0), "+" + kInf);
}

TEST (HelperDispNum, FractionFitsTheWidth)
{
    const auto disp = make_disp (HelperDispNum::Preset_FRAC_STD, "%f", 0, 100);
    EXPECT_EQ (to_str (disp, 0.999, 3), "1");        // rounds up to a whole
    // The whole part and the space take two of the five characters, leaving single-digit terms. No
    // such fraction is as near to 0.999 as 1, so the whole part goes up to 3.
    EXPECT_EQ (to_str (disp, 2.999, 5), "3");
    EXPECT_EQ (to_str (disp, 0.1, 3), "1/9");        // 1/10 would need four characters
    EXPECT_EQ (to_str (disp, 0.3, 100), "3/10");

    // Starting at -1, which no result here equals, shows whether find_frac really writes the
    // numerator u and the denominator t.
    int u = -1;
    int t = -1;
    HelperDispNum::find_frac (u, t, 0.333, 2);
    EXPECT_EQ (u, 1);
    EXPECT_EQ (t, 3);
    HelperDispNum::find_frac (u, t, 0.0, 4);
    // Only the numerator is checked, as any denominator gives the same zero.
    EXPECT_EQ (u, 0);
    HelperDispNum::find_frac (u, t, 0.7, 8); // wide numerators stop the search at 16ths and up
    EXPECT_EQ (u, 7);
    EXPECT_EQ (t, 10);
}

TEST (HelperDispNum, TextIsCutOnCharacterBoundaries)
{
    const auto disp = make_disp (HelperDispNum::Preset_DB, "%.3f", 0, 1);
    // The limit counts bytes here, while print_name_bestfit further down counts characters. The
    // minus and the sign need four bytes together.
    EXPECT_EQ (to_str (disp, 0.0, 2), "-");   // the 3-byte infinity sign does not fit in 2 bytes
    EXPECT_EQ (to_str (disp, 0.0, 4), "-" + kInf);
    // The full text "-6.021" is cut, not rounded again to fewer decimals.
    EXPECT_EQ (to_str (disp, 0.5, 3), "-6.");
    // With no room for text, only the terminator is written.
    EXPECT_EQ (to_str (disp, 0.5, 0), "");
}

TEST (HelperDispNum, ParsingByKindWithClamping)
{
    struct Case
    {
        HelperDispNum::Preset preset;
        double lo;
        double hi;
        const char* txt;
        // 0 means the text was parsed, also when the value was then clamped; -1000 means it was
        // refused.
        int status;
        double expected; // the untouched value 1234 when parsing fails
    };
    // Parsing undoes the display: -6.0206 dB is 10^(-6.0206 / 20) = 0.5, and "+12" would be about
    // 3.98 before the clamp to 1. Integers drop their decimals, so "42.7" gives 42 although the
    // display rounds. A bare "4" in a ratio reads as "4:1", which is 0.25 when inverted. "A#3" is
    // 3 * 12 + 10 = 46. The words "inf" and "nan" are refused, as is an integer too large to hold.
    const Case cases[] = {
        { HelperDispNum::Preset_DB, 0, 1, "-\xE2\x88\x9E", 0, 0 },
        { HelperDispNum::Preset_DB, 0, 1, "-oo", 0, 0 },
        { HelperDispNum::Preset_DB, 0.001, 1, "-oo", 0, 0.001 },
        { HelperDispNum::Preset_DB, 0, 1, "-6.0206", 0, 0.5 },
        { HelperDispNum::Preset_DB, 0, 1, "+12", 0, 1 },          // clamped to the maximum
        { HelperDispNum::Preset_FLOAT_PERCENT, 0, 1, "25", 0, 0.25 },
        { HelperDispNum::Preset_FLOAT_PERCENT, 0, 1, " 25 %", 0, 0.25 }, // trailing text ignored
        { HelperDispNum::Preset_FLOAT_PERCENT, 0, 1, "-5", 0, 0 },
        { HelperDispNum::Preset_FLOAT_PERCENT, 0, 1, "abc", -1000, 1234 },
        { HelperDispNum::Preset_FLOAT_PERCENT, 0, 1, "inf", -1000, 1234 },
        { HelperDispNum::Preset_FLOAT_PERCENT, 0, 1, "nan", -1000, 1234 },
        { HelperDispNum::Preset_FLOAT_PERCENT, 0, 1, "", -1000, 1234 },
        { HelperDispNum::Preset_INT_BASE_0, 0, 100, "42.7", 0, 42 },
        { HelperDispNum::Preset_INT_BASE_0, 0, 100, "99999999999999999999", -1000, 1234 },
        { HelperDispNum::Preset_INT_BASE_1, 0, 100, "1", 0, 0 },
        { HelperDispNum::Preset_RATIO_INV, 0, 100, "1:4", 0, 4 },
        { HelperDispNum::Preset_RATIO_INV, 0, 100, "4:1", 0, 0.25 },
        { HelperDispNum::Preset_RATIO_INV, 0, 100, "4", 0, 0.25 },
        { HelperDispNum::Preset_RATIO_INV, 0, 100, "\xE2\x88\x9E", 0, 0 },
        { HelperDispNum::Preset_RATIO_INV, 0, 100, "0:0", 0, 1 },
        { HelperDispNum::Preset_RATIO_INV, 0, 100, "0", -1000, 1234 },   // zero divisor
        { HelperDispNum::Preset_RATIO_INV, 0, 100, "", -1000, 1234 },
        { HelperDispNum::Preset_RATIO_INV, 0, 100, "4:", -1000, 1234 },
        { HelperDispNum::Preset_RATIO, 0, 100, "1:4", 0, 0.25 },
        { HelperDispNum::Preset_RATIO, 0, 100, "oo", -1000, 1234 }, // infinite ratio: zero divisor
        { HelperDispNum::Preset_MIDI_NOTE, 0, 127, "A#3", 0, 46 },
        { HelperDispNum::Preset_MIDI_NOTE, 0, 127, "C5+25", 0, 60.25 },
        { HelperDispNum::Preset_MIDI_NOTE, 0, 127, "C5+08", 0, 60 },    // leading 0: octal, 8 is no digit
        { HelperDispNum::Preset_MIDI_NOTE, 0, 127, "C5-04", 0, 59.96 },
        { HelperDispNum::Preset_MIDI_NOTE, 0, 127, "x5", -1000, 1234 },
        { HelperDispNum::Preset_MIDI_NOTE, 0, 127, "C", -1000, 1234 },
        { HelperDispNum::Preset_FREQ_NOTE, 1, 20000, "A5", 0, 440 },
        { HelperDispNum::Preset_FRAC_STD, 0, 100, "2 3/4", 0, 2.75 },
        { HelperDispNum::Preset_FRAC_STD, 0, 100, "1/2", 0, 0.5 },
        { HelperDispNum::Preset_FRAC_STD, 0, 100, "7", 0, 7 },
        { HelperDispNum::Preset_FRAC_STD, 0, 100, "1/0", -1000, 1234 },
        { HelperDispNum::Preset_FRAC_STD, 0, 100, "/", -1000, 1234 },
    };
    for (const auto& c : cases)
    {
        const auto disp = make_disp (c.preset, "%f", c.lo, c.hi);
        double v = 1234;
        EXPECT_EQ (disp.conv_from_str (c.txt, v), c.status) << "preset " << int (c.preset) << " '" << c.txt << "'";
        // One check serves both outcomes: on success v is the parsed value, on failure it must
        // still be the 1234 set above.
        EXPECT_NEAR (v, c.expected, 1e-4) << "preset " << int (c.preset) << " '" << c.txt << "'";
    }
}

TEST (HelperDispNum, PresetAbove14KeepsSettings)
{
    HelperDispNum disp;
    disp.set_preset (HelperDispNum::Preset_DB);
    // The cast makes a value past the last preset. It must be ignored, leaving the decibel
    // settings from the call before.
    disp.set_preset (HelperDispNum::Preset (15));
    EXPECT_TRUE (disp.get_log ());
    // The scale is 20 / ln (10), which turns a natural logarithm into decibels: ln (0.5) * 8.6859
    // = -6.0206.
    EXPECT_NEAR (disp.get_scale (), 8.685889638065035, 1e-12);
}

TEST (PrintNameBestfit, LongestVariantThatFitsElseShortestCut)
{
    struct Case
    {
        const char* txt;
        size_t max_len;
        const char* expected;
    };
    // The variants may come in any order. With limit 6, "Morph" (5) beats "Mor" (3) and "Morphing"
    // (8) is out. With limit 4, none of the 8, 7 and 5 characters of the "Color Me" set fits, so
    // the shortest, "ColMe", is cut to "ColM". The accented three-letter variant takes four bytes
    // but still fits a limit of 3.
    const Case cases[] = {
        { "Vowel morphing\nMorphing\nMorph\nMor", 4, "Mor" },
        { "Vowel morphing\nMorphing\nMorph\nMor", 20, "Vowel morphing" },
        { "Vowel morphing\nMorphing\nMorph\nMor", 2, "Mo" },
        { "Vowel morphing\nMorphing\nMorph\nMor", 6, "Morph" },
        { "Color Me\nColorMe\nColMe", 7, "ColorMe" },
        { "Color Me\nColorMe\nColMe", 4, "ColM" },
        { "Mor\nMorph\nMorphing", 6, "Morph" },  // shortest first
        { "Mor\nMorph\nMorphing", 2, "Mo" },
        { "\nAB\n\nABC\n", 2, "AB" },              // empty variants skipped
        { "", 5, "" },
        { "\n\n", 5, "" },
        { "Ab\nCd", 2, "Ab" },                     // equal lengths keep the earlier
        { "D\xC3\xA9lai\nD\xC3\xA9l", 3, "D\xC3\xA9l" }, // characters, not bytes
        { "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9" },
    };
    // The limit is the first argument here, although the table lists the text first.
    for (const auto& c : cases)
        EXPECT_EQ (Tools::print_name_bestfit (c.max_len, c.txt), c.expected) << c.txt << " / " << c.max_len;
}

TEST (ParamTools, NamePatternsTakeOnlyIntegerConversions)
{
    // The number goes into every variant and the line breaks stay, so the result is still a
    // multi-length label.
    EXPECT_EQ (Tools::format_name ("Band %d gain\nB%d gain", 3), "Band 3 gain\nB3 gain");
    EXPECT_EQ (Tools::format_name ("Tap %02d", 7), "Tap 07");
    EXPECT_EQ (Tools::format_name ("Mix %", 7), "Mix %");
    EXPECT_EQ (Tools::format_name ("100%% %s", 7), "100% %s"); // no string read from the stack
    // Every conversion receives the same number, here once in decimal and once in hexadecimal.
    EXPECT_EQ (Tools::format_name ("%ld-%x", 255), "255-ff");
    std::string many;
    for (int k = 0; k < 13; ++k)
        many += "%d";
    // At most twelve conversions are filled in; the thirteenth stays in the text as written.
    EXPECT_EQ (Tools::format_name (many.c_str (), 1), "111111111111%d");
}
