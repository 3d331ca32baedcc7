// Decoding of single UTF-8 sequences: length from the lead byte, validity, code point.
#pragma once

#include <cstdint>

namespace fstb::txt::utf8
{

class Codec8
{
public:
    // Sequence length announced by a lead byte: 1 to 4, or 0 for a byte that cannot start a
    // sequence (0x80 to 0xC1, 0xF5 to 0xFF).
    static constexpr int get_char_seq_len_utf (char c) noexcept
    {
        const auto b = uint8_t (c);
        if (b < 0x80)
            return 1;
        if (b >= 0xC2 && b <= 0xDF)
            return 2;
        if (b >= 0xE0 && b <= 0xEF)
            return 3;
        if (b >= 0xF0 && b <= 0xF4)
            return 4;
        return 0;
    }

    static constexpr bool is_cont_byte (char c) noexcept { return (uint8_t (c) & 0xC0u) == 0x80u; }

    // Decodes the character at txt_0. Returns Err_OK with its code point and byte length, or
    // Err_INVALID_UTF8_LEAD_BYTE / Err_INVALID_UTF8_CONT_BYTE. Never reads past a NUL byte.
    static int decode_char (char32_t& c, int& len, const char* txt_0) noexcept;

    // Number of characters of a NUL-terminated text; an invalid lead byte counts as one character.
    static int count_chars (const char* txt_0) noexcept;

    // Byte length of the first max_chars characters of a text (never beyond its NUL).
    static int get_byte_len (const char* txt_0, int max_chars) noexcept;
};

} // namespace fstb::txt::utf8
