// Decoding of single UTF-8 sequences.
#include "dsp/foundation/fstb/txt/utf8/Codec8.h"

#include "dsp/foundation/fstb/Err.h"

namespace fstb::txt::utf8
{

// Turns UTF-8 bytes into code points and measures text in characters, trusting the lead byte for
// the length. On an error c keeps its former value.
int Codec8::decode_char (char32_t& c, int& len, const char* txt_0) noexcept
{
    len = get_char_seq_len_utf (txt_0[0]);
    if (len == 0)
        return Err_INVALID_UTF8_LEAD_BYTE;

    static constexpr uint8_t lead_mask[5] = { 0, 0x7F, 0x1F, 0x0F, 0x07 };
    // The mask strips the length marker: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    char32_t cp = char32_t (uint8_t (txt_0[0]) & lead_mask[len]);
    for (int k = 1; k < len; ++k)
    {
        // A NUL is no continuation byte, so the loop stops at the end of the text.
        if (! is_cont_byte (txt_0[k]))
            return Err_INVALID_UTF8_CONT_BYTE;
        cp = (cp << 6) | char32_t (uint8_t (txt_0[k]) & 0x3Fu);
    }
    c = cp;
    return Err_OK;
}

int Codec8::count_chars (const char* txt_0) noexcept
{
    int nbr = 0;
    int pos = 0;
    while (txt_0[pos] != '\0')
    {
        // This advances by at least one byte before the NUL, so the loop ends.
        pos += get_byte_len (txt_0 + pos, 1);
        ++nbr;
    }
    return nbr;
}

int Codec8::get_byte_len (const char* txt_0, int max_chars) noexcept
{
    int pos = 0;
    for (int n = 0; n < max_chars && txt_0[pos] != '\0'; ++n)
    {
        const int len = get_char_seq_len_utf (txt_0[pos]);
        // The lead byte is stepped over even when its length is 0, so an invalid byte cannot stall
        // the walk.
        ++pos;
        for (int k = 1; k < len && txt_0[pos] != '\0'; ++k)
            ++pos;
    }
    return pos;
}

} // namespace fstb::txt::utf8
