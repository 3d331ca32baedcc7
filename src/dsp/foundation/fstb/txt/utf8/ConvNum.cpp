// Decimal integer parsing that skips leading Unicode white space and saturates on overflow.
#include "dsp/foundation/fstb/txt/utf8/ConvNum.h"

#include "dsp/foundation/fstb/Err.h"
#include "dsp/foundation/fstb/txt/unicode/CharData.h"
#include "dsp/foundation/fstb/txt/utf8/Codec8.h"

#include <cstdint>
#include <limits>

namespace fstb::txt::utf8
{

// Reads a signed decimal number in three steps: skip blanks, take an optional sign, then gather
// digits until the first other character. Text after the digits is ignored, so "12abc" gives 12
// and true.
bool ConvNum::conv_str_to_int64 (long long& val, const char* txt_0) noexcept
{
    using unicode::CharData;
    using unicode::GenCatMajor;

    val = 0;

    int pos = 0;
    while (txt_0[pos] != '\0')
    {
        char32_t c = 0;
        int len = 0;
        if (Codec8::decode_char (c, len, txt_0 + pos) != Err_OK)
            break;
        const GenCatMajor maj = CharData::get_categ_major (c);
        // Tabs and line feeds are control characters, which fall in the OTHER class, so that class
        // is skipped too.
        if (maj != unicode::GenCatMajor_SEPARATOR && maj != unicode::GenCatMajor_OTHER)
            break;
        pos += len;
    }

    bool neg_flag = false;
    if (txt_0[pos] == '+' || txt_0[pos] == '-')
    {
        neg_flag = (txt_0[pos] == '-');
        ++pos;
    }
    // Without a digit val stays 0, unlike the overflow case, which also returns false.
    if (txt_0[pos] < '0' || txt_0[pos] > '9')
        return false;

    const long long limit =
        neg_flag ? std::numeric_limits<long long>::min () : std::numeric_limits<long long>::max ();

    // Accumulates with wrap-around (unsigned arithmetic) and detects the wrap by dividing back.
    bool ovf_flag = false;
    long long acc = 0;
    for (; txt_0[pos] >= '0' && txt_0[pos] <= '9'; ++pos)
    {
        const auto digit = uint64_t (txt_0[pos] - '0');
        const uint64_t x10 = uint64_t (acc) * 10u;
        // Negative numbers are built downwards, because the lowest value has no positive
        // counterpart in a long long.
        const long long next = neg_flag ? (long long) (x10 - digit) : (long long) (x10 + digit);
        // One past the maximum wraps to the minimum, whose tenth is negative and differs from acc.
        if (next / 10 != acc)
            ovf_flag = true;
        acc = next;
    }

    if (ovf_flag)
    {
        val = limit;
        return false;
    }
    val = acc;
    return true;
}

} // namespace fstb::txt::utf8
