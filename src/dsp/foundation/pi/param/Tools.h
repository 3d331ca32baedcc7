// Multi-length labels: picks the longest line-feed separated variant that fits a width.
#pragma once

#include <cstddef>
#include <string>

namespace ziv::pi::param
{

class Tools
{
public:
    // The longest variant of at most max_len characters (UTF-8 sequences); when none fits, the
    // shortest variant cut to max_len characters. Empty variants are skipped.
    static std::string print_name_bestfit (size_t max_len, const char* txt_0);

    // Name or unit text for a maximum length: the whole text for 0, else the best fit.
    static std::string get_label (const std::string& txt, int max_len);

    // Formats a name pattern with the group index as the value of its integer conversions (at
    // most 12; "%d", "%02i", "%x" ...). "%%" gives '%'; any other '%' sequence is kept as it is,
    // so a pattern can never read a missing argument. Result limited to 1023 bytes.
    static std::string format_name (const char* pattern_0, int index);

    // A maximum text length outside 1 .. max_ok counts as max_ok + 1.
    static int limit_txt_len (int max_len, int max_ok = 1023) noexcept
    {
        return (max_len < 1 || max_len > max_ok) ? max_ok + 1 : max_len;
    }

    // The first max_len bytes of a text, never cutting a UTF-8 character.
    static std::string cut_str (const std::string& txt, int max_len);
};

} // namespace ziv::pi::param
