// UTF-8 aware bounded copy, concatenation and case-insensitive search.
#include "dsp/foundation/fstb/txt/utf8/fnc.h"

#include "dsp/foundation/fstb/Err.h"
#include "dsp/foundation/fstb/txt/unicode/CharData.h"
#include "dsp/foundation/fstb/txt/utf8/Codec8.h"

#include <cstring>

namespace fstb::txt::utf8
{

// Copies, appends and searches NUL-terminated UTF-8 text one character at a time. The append finds
// the end of the existing text and hands the remaining room to the copy, so both share the same
// stopping rules. The search validates the whole pattern first, then tries each character start in
// the text in turn.
void strncpy_0 (char* dst_0, const char* src_0, size_t max_size) noexcept
{
    if (max_size == 0)
        return;

    size_t pos = 0;
    while (src_0[pos] != '\0')
    {
        const int len = Codec8::get_char_seq_len_utf (src_0[pos]);
        // The >= keeps one byte for the terminator: with max_size 4 and two bytes copied, a
        // two-byte character is refused because 2 + 2 reaches 4.
        if (len == 0 || pos + size_t (len) >= max_size)
            break;
        // A truncated or malformed sequence ends the copy rather than being cut.
        bool valid = true;
        // A NUL is not a continuation byte, so a sequence cut short by the end of the source stops
        // this loop before anything past the terminator is read.
        for (int k = 1; k < len && valid; ++k)
            valid = Codec8::is_cont_byte (src_0[pos + size_t (k)]);
        if (! valid)
            break;
        std::memcpy (dst_0 + pos, src_0 + pos, size_t (len));
        pos += size_t (len);
    }
    dst_0[pos] = '\0';
}

void strncat_0 (char* dst_0, const char* src_0, size_t max_size) noexcept
{
    const size_t cur_len = std::strlen (dst_0);
    if (cur_len >= max_size)
        return;
    // The early return above keeps this unsigned subtraction from wrapping.
    strncpy_0 (dst_0 + cur_len, src_0, max_size - cur_len);
}

int strstr_ci (const char* txt_0, const char* pattern_0, long& pos) noexcept
{
    if (pattern_0[0] == '\0')
        return Err_OK;

    using unicode::CharData;

    // The pattern is checked once up front so that a malformed pattern is reported even when the
    // text ends before it would be reached.
    for (int p = 0; pattern_0[p] != '\0';)
    {
        char32_t c = 0;
        int len = 0;
        const int ret = Codec8::decode_char (c, len, pattern_0 + p);
        if (ret != Err_OK)
        {
            pos = -1;
            return ret;
        }
        p += len;
    }

    for (long start = 0; txt_0[start] != '\0';)
    {
        char32_t c_txt = 0;
        int len_start = 0;
        int ret = Codec8::decode_char (c_txt, len_start, txt_0 + start);
        if (ret != Err_OK)
        {
            pos = -1;
            return ret;
        }

        long t = start;
        int p = 0;
        bool match = true;
        while (pattern_0[p] != '\0')
        {
            if (txt_0[t] == '\0')
            {
                match = false;
                break;
            }
            int len_t = 0;
            ret = Codec8::decode_char (c_txt, len_t, txt_0 + t);
            if (ret != Err_OK)
            {
                pos = -1;
                return ret;
            }
            char32_t c_pat = 0;
            int len_p = 0;
            // The result can be ignored because the first loop already decoded the entire pattern
            // without error.
            Codec8::decode_char (c_pat, len_p, pattern_0 + p);
            if (CharData::to_upper (c_txt) != CharData::to_upper (c_pat))
            {
                match = false;
                break;
            }
            // Text and pattern advance separately, since characters that match in upper case may
            // differ in encoded length.
            t += len_t;
            p += len_p;
        }
        if (match)
        {
            pos = start;
            return Err_OK;
        }
        // Stepping by the decoded length keeps start on a character boundary.
        start += len_start;
    }

    pos = -1;
    return Err_NOT_FOUND;
}

} // namespace fstb::txt::utf8
