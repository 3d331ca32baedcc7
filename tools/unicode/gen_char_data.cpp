// Generates the two-stage Unicode character-property tables of fstb::txt::unicode::CharData
// (simple case mappings, decimal digit value, general category) from the ICU library installed on
// the build machine. Run through gen_char_data.sh; the output is committed.
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <tuple>
#include <vector>

namespace
{

constexpr int kPageSize = 256;
constexpr int kNbrPages = 0x1100; // 0x110000 code points
constexpr uint16_t kPageUniform = 0x8000;

struct Info
{
    int32_t upper = 0;  // 0 = maps to itself
    int32_t lower = 0;
    int32_t title = 0;
    uint8_t digit = 0xFF; // decimal digit value, 0xFF when none
    uint8_t categ = 0x64; // Cn

    auto key () const { return std::make_tuple (upper, lower, title, digit, categ); }
    bool operator< (const Info& other) const { return key () < other.key (); }
};

// Major class in the high nibble (0 letter, 1 mark, 2 number, 3 punctuation, 4 symbol,
// 5 separator, 6 other), minor class in the low nibble.
uint8_t encode_categ (int8_t icu_cat)
{
    switch (icu_cat)
    {
    case U_UPPERCASE_LETTER:        return 0x00;
    case U_LOWERCASE_LETTER:        return 0x01;
    case U_TITLECASE_LETTER:        return 0x02;
    case U_MODIFIER_LETTER:         return 0x03;
    case U_OTHER_LETTER:            return 0x04;
    case U_NON_SPACING_MARK:        return 0x10;
    case U_COMBINING_SPACING_MARK:  return 0x11;
    case U_ENCLOSING_MARK:          return 0x12;
    case U_DECIMAL_DIGIT_NUMBER:    return 0x20;
    case U_LETTER_NUMBER:           return 0x21;
    case U_OTHER_NUMBER:            return 0x22;
    case U_CONNECTOR_PUNCTUATION:   return 0x30;
    case U_DASH_PUNCTUATION:        return 0x31;
    case U_START_PUNCTUATION:       return 0x32;
    case U_END_PUNCTUATION:         return 0x33;
    case U_INITIAL_PUNCTUATION:     return 0x34;
    case U_FINAL_PUNCTUATION:       return 0x35;
    case U_OTHER_PUNCTUATION:       return 0x36;
    case U_MATH_SYMBOL:             return 0x40;
    case U_CURRENCY_SYMBOL:         return 0x41;
    case U_MODIFIER_SYMBOL:         return 0x42;
    case U_OTHER_SYMBOL:            return 0x43;
    case U_SPACE_SEPARATOR:         return 0x50;
    case U_LINE_SEPARATOR:          return 0x51;
    case U_PARAGRAPH_SEPARATOR:     return 0x52;
    case U_CONTROL_CHAR:            return 0x60;
    case U_FORMAT_CHAR:             return 0x61;
    case U_SURROGATE:               return 0x62;
    case U_PRIVATE_USE_CHAR:        return 0x63;
    default:                        return 0x64; // unassigned
    }
}

Info read_info (UChar32 c)
{
    Info info;
    const UChar32 up = u_toupper (c);
    const UChar32 lo = u_tolower (c);
    const UChar32 ti = u_totitle (c);
    info.upper = (up == c) ? 0 : up;
    info.lower = (lo == c) ? 0 : lo;
    info.title = (ti == c) ? 0 : ti;
    const int32_t d = u_charDigitValue (c);
    info.digit = (d >= 0 && d <= 9) ? uint8_t (d) : uint8_t (0xFF);
    info.categ = encode_categ (int8_t (u_charType (c)));
    return info;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s output.cpp\n", argv[0]);
        return 1;
    }

    // Record 0 is the property of unassigned code points, also used beyond 0x10FFFF.
    std::vector<Info> records { Info {} };
    std::map<Info, int> record_index { { Info {}, 0 } };
    auto index_of = [&] (const Info& info) {
        const auto it = record_index.find (info);
        if (it != record_index.end ())
            return it->second;
        const int idx = int (records.size ());
        records.push_back (info);
        record_index.emplace (info, idx);
        return idx;
    };

    std::vector<uint16_t> page_list (kNbrPages);
    std::vector<std::array<uint16_t, kPageSize>> rows;
    std::map<std::array<uint16_t, kPageSize>, int> row_index;

    for (int page = 0; page < kNbrPages; ++page)
    {
        std::array<uint16_t, kPageSize> row {};
        bool uniform = true;
        for (int k = 0; k < kPageSize; ++k)
        {
            row[size_t (k)] = uint16_t (index_of (read_info (UChar32 (page * kPageSize + k))));
            uniform = uniform && (row[size_t (k)] == row[0]);
        }
        if (uniform && row[0] < kPageUniform)
            page_list[size_t (page)] = uint16_t (kPageUniform | row[0]);
        else
        {
            auto it = row_index.find (row);
            if (it == row_index.end ())
            {
                it = row_index.emplace (row, int (rows.size ())).first;
                rows.push_back (row);
            }
            page_list[size_t (page)] = uint16_t (it->second);
        }
    }

    FILE* f = std::fopen (argv[1], "w");
    if (f == nullptr)
    {
        std::perror (argv[1]);
        return 1;
    }
    std::fprintf (f, "// Unicode %s character properties for fstb::txt::unicode::CharData.\n", U_UNICODE_VERSION);
    std::fprintf (f, "// Generated by tools/unicode/gen_char_data.sh from ICU %s; do not edit.\n", U_ICU_VERSION);
    std::fprintf (f, "#include \"dsp/foundation/fstb/txt/unicode/CharData.h\"\n\n");
    std::fprintf (f, "namespace fstb::txt::unicode\n{\n\n");
    std::fprintf (f, "const int CharData::_nbr_info_unique = %d;\n", int (records.size ()));
    std::fprintf (f, "const int CharData::_nbr_info_rows = %d;\n\n", int (rows.size ()));

    std::fprintf (f, "const uint16_t CharData::_index_page_list [%d] =\n{\n", kNbrPages);
    for (int p = 0; p < kNbrPages; ++p)
        std::fprintf (f, "%s0x%04X,%s", (p % 12 == 0) ? "   " : "", unsigned (page_list[size_t (p)]),
                      (p % 12 == 11 || p == kNbrPages - 1) ? "\n" : "");
    std::fprintf (f, "};\n\n");

    std::fprintf (f, "const uint16_t CharData::_index_info_list [%d] [256] =\n{\n", int (rows.size ()));
    for (const auto& row : rows)
    {
        std::fprintf (f, "   {\n");
        for (int k = 0; k < kPageSize; ++k)
            std::fprintf (f, "%s%u,%s", (k % 16 == 0) ? "      " : "", unsigned (row[size_t (k)]),
                          (k % 16 == 15) ? "\n" : "");
        std::fprintf (f, "   },\n");
    }
    std::fprintf (f, "};\n\n");

    std::fprintf (f, "const CharDataInfo CharData::_info_unique_list [%d] =\n{\n", int (records.size ()));
    for (const auto& r : records)
        std::fprintf (f, "   { 0x%X, 0x%X, 0x%X, 0x%02X, 0x%02X },\n", unsigned (r.upper), unsigned (r.lower),
                      unsigned (r.title), unsigned (r.digit), unsigned (r.categ));
    std::fprintf (f, "};\n\n} // namespace fstb::txt::unicode\n");
    std::fclose (f);

    std::printf ("%d records, %d rows\n", int (records.size ()), int (rows.size ()));
    return 0;
}
