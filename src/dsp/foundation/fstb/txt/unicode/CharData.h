// Unicode character properties (simple case mappings and general category) from a two-stage table.
#pragma once

#include <cstdint>

namespace fstb::txt::unicode
{

// General category: major class in the high nibble, minor class in the low nibble.
enum GenCat : uint8_t
{
    GenCat_LU = 0x00, GenCat_LL, GenCat_LT, GenCat_LM, GenCat_LO,
    GenCat_MN = 0x10, GenCat_MC, GenCat_ME,
    GenCat_ND = 0x20, GenCat_NL, GenCat_NO,
    GenCat_PC = 0x30, GenCat_PD, GenCat_PS, GenCat_PE, GenCat_PI, GenCat_PF, GenCat_PO,
    GenCat_SM = 0x40, GenCat_SC, GenCat_SK, GenCat_SO,
    GenCat_ZS = 0x50, GenCat_ZL, GenCat_ZP,
    GenCat_CC = 0x60, GenCat_CF, GenCat_CS, GenCat_CO, GenCat_CN
};

enum GenCatMajor : uint8_t
{
    GenCatMajor_LETTER = 0,
    GenCatMajor_MARK,
    GenCatMajor_NUMBER,
    GenCatMajor_PUNCTUATION,
    GenCatMajor_SYMBOL,
    GenCatMajor_SEPARATOR,
    GenCatMajor_OTHER
};

// One distinct property record. A mapping of 0 means the character maps to itself.
struct CharDataInfo
{
    int32_t _upper;
    int32_t _lower;
    int32_t _title;
    uint8_t _digit; // decimal digit value, 0xFF when none
    uint8_t _categ; // GenCat
};

class CharData
{
public:
    static constexpr char32_t _max_cp = 0x10FFFF;

    static const CharDataInfo& get_info (char32_t c) noexcept;
    static char32_t to_upper (char32_t c) noexcept;
    static char32_t to_lower (char32_t c) noexcept;
    static char32_t to_title (char32_t c) noexcept;
    static GenCat get_categ (char32_t c) noexcept;
    static GenCatMajor get_categ_major (char32_t c) noexcept;
    static int get_digit (char32_t c) noexcept; // -1 when not a decimal digit

    // Page entries with the top bit set hold the record shared by the whole 256-code-point page in
    // their low 15 bits; other entries are row numbers of _index_info_list.
    static const uint16_t _index_page_list[];
    static const uint16_t _index_info_list[][256];
    static const CharDataInfo _info_unique_list[];
    static const int _nbr_info_unique;
    static const int _nbr_info_rows;
};

} // namespace fstb::txt::unicode
