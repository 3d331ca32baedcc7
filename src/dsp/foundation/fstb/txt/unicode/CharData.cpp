// Look-ups into the generated Unicode property tables.
#include "dsp/foundation/fstb/txt/unicode/CharData.h"

namespace fstb::txt::unicode
{

// Finds the property record of a code point, from which the other methods each read one field. The
// high bits select a page entry, which names either a record for the whole page or a row indexed
// by the low 8 bits.
const CharDataInfo& CharData::get_info (char32_t c) noexcept
{
    // Values past the Unicode range would index outside the page table, so they get record 0.
    if (c > _max_cp)
        return _info_unique_list[0];
    const uint16_t page = _index_page_list[c >> 8];
    if ((page & 0x8000u) != 0)
        return _info_unique_list[page & 0x7FFFu];
    return _info_unique_list[_index_info_list[page][c & 0xFFu]];
}

char32_t CharData::to_upper (char32_t c) noexcept
{
    const int32_t m = get_info (c)._upper;
    return (m == 0) ? c : char32_t (m);
}

char32_t CharData::to_lower (char32_t c) noexcept
{
    const int32_t m = get_info (c)._lower;
    return (m == 0) ? c : char32_t (m);
}

char32_t CharData::to_title (char32_t c) noexcept
{
    const int32_t m = get_info (c)._title;
    return (m == 0) ? c : char32_t (m);
}

GenCat CharData::get_categ (char32_t c) noexcept
{
    return GenCat (get_info (c)._categ);
}

GenCatMajor CharData::get_categ_major (char32_t c) noexcept
{
    // The high nibble is the major class: GenCat_NL, 0x21, gives 2, GenCatMajor_NUMBER.
    return GenCatMajor (get_info (c)._categ >> 4);
}

int CharData::get_digit (char32_t c) noexcept
{
    const uint8_t d = get_info (c)._digit;
    return (d == 0xFF) ? -1 : int (d);
}

} // namespace fstb::txt::unicode
