// UTF-8 bounded copy and concatenation, case-insensitive search and the integer parser.
#include "dsp/foundation/fstb/Err.h"
#include "dsp/foundation/fstb/txt/unicode/CharData.h"
#include "dsp/foundation/fstb/txt/utf8/Codec8.h"
#include "dsp/foundation/fstb/txt/utf8/ConvNum.h"
#include "dsp/foundation/fstb/txt/utf8/fnc.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

using namespace fstb::txt;

// Runs the text helpers over tables of input and expected output, with weight on malformed bytes
// and on characters that straddle a limit. Copy and concatenation take the size of the whole
// buffer, terminator included, and leave out a character that does not fit in full. Search and
// number parsing return a status and write their result through a reference; that variable starts
// with an odd value, which shows whether it was written.
TEST (Utf8Copy, StopsBeforeCharacterThatWouldNotFitWithTerminator)
{
    struct Case
    {
        const char* src;
        size_t max;
        const char* expected;
    };
    // The literal with \xFF is split because a hex escape would otherwise take the letters c and d
    // as further digits.
    const Case cases[] = {
        { "abcd", 4, "abc" },
        { "a\xC3\xA9", 3, "a" },       // 'a' + e-acute: the two-byte character needs 3 + 1 bytes
        { "a\xC3\xA9", 4, "a\xC3\xA9" },
        { "\xE2\x88\x9E!", 4, "\xE2\x88\x9E" },
        { "ab\xFF" "cd", 10, "ab" },   // invalid lead byte ends the copy
        { "ab\xC3", 10, "ab" },        // truncated sequence at the end is not copied
        { "", 5, "" },
        { "xyz", 1, "" },
    };
    for (const auto& c : cases)
    {
        char buf[16];
        // The fill puts a known byte at buf[c.max], just past the budget. The largest max is 10,
        // so that index stays inside the 16 bytes.
        std::memset (buf, 'Z', sizeof (buf));
        utf8::strncpy_0 (buf, c.src, c.max);
        EXPECT_STREQ (buf, c.expected) << c.src << " max " << c.max;
        EXPECT_EQ (buf[c.max], 'Z') << "wrote beyond the maximum";
    }

    char untouched[4] = { 'Q', 'Q', 'Q', 'Q' };
    // A budget of 0 has no room even for the terminator, so nothing may be written.
    utf8::strncpy_0 (untouched, "abc", 0);
    EXPECT_EQ (untouched[0], 'Q');
}

TEST (Utf8Copy, ConcatCountsWholeBuffer)
{
    char buf[8] = "abcdef"; // 6 bytes + NUL in a budget of 7: nothing fits
    utf8::strncat_0 (buf, "X", 7);
    EXPECT_STREQ (buf, "abcdef");

    char buf2[16] = "ab";
    // After "abcd" the e-acute would need 4 + 2 + 1 = 7 bytes, one more than the budget of 6. The
    // next call allows 7 and it fits.
    utf8::strncat_0 (buf2, "cd\xC3\xA9", 6);
    EXPECT_STREQ (buf2, "abcd");
    utf8::strncat_0 (buf2, "\xC3\xA9", 7);
    EXPECT_STREQ (buf2, "abcd\xC3\xA9");

    char buf3[8] = "abcdefg";
    // The text already exceeds the budget, and it must be neither extended nor cut down to it.
    utf8::strncat_0 (buf3, "X", 3); // existing text longer than the maximum
    EXPECT_STREQ (buf3, "abcdefg");
}

TEST (Utf8Search, CaseInsensitiveAcrossScripts)
{
    struct Case
    {
        const char* txt;
        const char* pat;
        int status;
        long pos;
    };
    // A position of -1 goes with both a missing pattern and malformed input; the status tells them
    // apart. \x80 cannot begin a character, while \xC3 announces a continuation byte that "(" is
    // not. The pattern is validated as well as the text.
    const Case cases[] = {
        { "Sine", "SIN", fstb::Err_OK, 0 },
        { "Square wave", "WAVE", fstb::Err_OK, 7 },
        { "\xC3\x89t\xC3\xA9", "\xC3\xA9T", fstb::Err_OK, 0 }, // E-acute matched by e-acute
        { "x\xCE\xA3y", "\xCF\x83", fstb::Err_OK, 1 },         // Greek sigma
        { "Triangle", "saw", fstb::Err_NOT_FOUND, -1 },
        { "", "a", fstb::Err_NOT_FOUND, -1 },
        { "ab", "abc", fstb::Err_NOT_FOUND, -1 },
        { "a\x80", "b", fstb::Err_INVALID_UTF8_LEAD_BYTE, -1 },
        { "a\xC3(", "b", fstb::Err_INVALID_UTF8_CONT_BYTE, -1 },
        { "abc", "\xC3(", fstb::Err_INVALID_UTF8_CONT_BYTE, -1 },
    };
    for (const auto& c : cases)
    {
        long pos = 1234;
        EXPECT_EQ (utf8::strstr_ci (c.txt, c.pat, pos), c.status) << c.txt << " / " << c.pat;
        EXPECT_EQ (pos, c.pos) << c.txt << " / " << c.pat;
    }

    long pos = 77;
    // An empty pattern succeeds but leaves pos as it was, so a caller cannot take a position from
    // this result.
    EXPECT_EQ (utf8::strstr_ci ("abc", "", pos), fstb::Err_OK);
    EXPECT_EQ (pos, 77);
}

TEST (Utf8ConvNum, ParsesSkipsSpaceAndSaturates)
{
    struct Case
    {
        const char* txt;
        bool ok;
        long long val;
    };
    // Parsing stops at the first character after the digits and still succeeds, as in "-42x".
    // Without digits it fails and stores 0, which includes a space after the sign. Out of range it
    // also fails, but stores the nearest limit: 9223372036854775808 is one too many and gives
    // LLONG_MAX, while the same digits with a minus are valid.
    const Case cases[] = {
        { "  -42x", true, -42 },
        { "+", false, 0 },
        { "x1", false, 0 },
        { "", false, 0 },
        { "\t\n\xE2\x80\xA8 7", true, 7 },  // tab, line feed, line separator, space
        { "\xC2\xA0" "12", true, 12 },      // no-break space
        { "9223372036854775807", true, LLONG_MAX },
        { "-9223372036854775808", true, LLONG_MIN },
        { "9223372036854775808", false, LLONG_MAX },
        { "99999999999999999999", false, LLONG_MAX },
        { "-99999999999999999999", false, LLONG_MIN },
        { "0012", true, 12 },
        { "- 5", false, 0 },
        { "\xFF" "5", false, 0 },
    };
    for (const auto& c : cases)
    {
        long long v = 555;
        EXPECT_EQ (utf8::ConvNum::conv_str_to_int64 (v, c.txt), c.ok) << c.txt;
        EXPECT_EQ (v, c.val) << c.txt;
    }
}

TEST (UnicodeCharData, MappingsAndCategories)
{
    using unicode::CharData;
    EXPECT_EQ (CharData::to_upper (U'a'), U'A');
    EXPECT_EQ (CharData::to_upper (U'A'), U'A');
    EXPECT_EQ (CharData::to_upper (U'\u00E9'), U'\u00C9');
    EXPECT_EQ (CharData::to_lower (U'\u0394'), U'\u03B4');
    // The title form of this digraph differs from its upper-case form U+01C4, so to_title needs a
    // mapping of its own.
    EXPECT_EQ (CharData::to_title (U'\u01C6'), U'\u01C5');
    EXPECT_EQ (CharData::to_upper (U'\u00DF'), U'\u00DF'); // no simple mapping
    EXPECT_EQ (CharData::get_categ (U'A'), unicode::GenCat_LU);
    EXPECT_EQ (CharData::get_categ (U'7'), unicode::GenCat_ND);
    EXPECT_EQ (CharData::get_categ (U'-'), unicode::GenCat_PD);
    EXPECT_EQ (CharData::get_categ (U'+'), unicode::GenCat_SM);
    EXPECT_EQ (CharData::get_categ (U' '), unicode::GenCat_ZS);
    EXPECT_EQ (CharData::get_categ (U'\u2028'), unicode::GenCat_ZL);
    EXPECT_EQ (CharData::get_categ (U'\n'), unicode::GenCat_CC);
    EXPECT_EQ (CharData::get_categ (U'\u4E00'), unicode::GenCat_LO);   // inside a uniform page
    // U+10FFFE is a noncharacter and 0x110000 lies past the last code point; both must be answered
    // as unassigned.
    EXPECT_EQ (CharData::get_categ (char32_t (0x10FFFE)), unicode::GenCat_CN);
    EXPECT_EQ (CharData::get_categ (char32_t (0x110000)), unicode::GenCat_CN);
    EXPECT_EQ (CharData::get_digit (U'\u0663'), 3); // Arabic-Indic three
    EXPECT_EQ (CharData::get_digit (U'x'), -1);
}

TEST (Utf8Codec, CountsAndCutsCharacters)
{
    using utf8::Codec8;
    EXPECT_EQ (Codec8::count_chars ("a\xC3\xA9\xE2\x88\x9E"), 3);
    // Stray continuation bytes count as one character each.
    EXPECT_EQ (Codec8::count_chars ("\x80\x80"), 2);
    // Two characters take 1 + 2 = 3 bytes. When more are asked for than the text holds, the result
    // is its whole length.
    EXPECT_EQ (Codec8::get_byte_len ("a\xC3\xA9\xE2\x88\x9E", 2), 3);
    EXPECT_EQ (Codec8::get_byte_len ("ab", 5), 2);
    EXPECT_EQ (Codec8::get_byte_len ("a\xE2", 5), 2); // truncated sequence stops at the NUL
}
