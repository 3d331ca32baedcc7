// Multi-length labels.
#include "dsp/foundation/pi/param/Tools.h"

#include "dsp/foundation/fstb/snprintf4all.h"
#include "dsp/foundation/fstb/txt/utf8/Codec8.h"
#include "dsp/foundation/fstb/txt/utf8/fnc.h"

#include <cstring>
#include <vector>

namespace ziv::pi::param
{

// Chooses, builds and shortens label texts without keeping any state. get_label relies on
// print_name_bestfit to pick among line-feed separated variants, while format_name expands an
// index into a pattern and passes the result through cut_str. Variant widths are counted in
// characters, but the limits of format_name and cut_str are in bytes.
std::string Tools::print_name_bestfit (size_t max_len, const char* txt_0)
{
    using fstb::txt::utf8::Codec8;

    const char* best_ptr = nullptr;
    size_t best_bytes = 0;
    size_t best_chars = 0;

    const char* pos = txt_0;
    while (*pos != '\0')
    {
        // One variant: up to the next line feed, counting characters.
        const char* beg = pos;
        size_t nbr_chars = 0;
        while (*pos != '\0' && *pos != '\n')
        {
            // The first byte gives the sequence length; the loop stops early at a NUL or line
            // feed, so a truncated sequence can't run past the text or swallow a separator.
            const int len = Codec8::get_char_seq_len_utf (*pos);
            ++pos;
            for (int k = 1; k < len && *pos != '\0' && *pos != '\n'; ++k)
                ++pos;
            ++nbr_chars;
        }
        const auto nbr_bytes = size_t (pos - beg);
        if (*pos == '\n')
            ++pos;
        if (nbr_chars == 0)
            continue;

        // A longer variant wins only if it fits, a shorter one only while the best is too long,
        // and a tie keeps the earlier. With max_len 5, variants of 9, 3 and 5 characters are each
        // taken in turn, leaving the last.
        const bool fits = (nbr_chars <= max_len);
        bool take = false;
        if (best_ptr == nullptr)
            take = true;
        else if (nbr_chars > best_chars)
            take = fits;
        else if (nbr_chars < best_chars)
            take = (best_chars > max_len);
        if (take)
        {
            best_ptr = beg;
            best_bytes = nbr_bytes;
            best_chars = nbr_chars;
        }
    }

    if (best_ptr == nullptr)
        return {};
    const std::string best (best_ptr, best_bytes);
    if (best_chars <= max_len)
        return best;
    // Reached only when nothing fits, so best is the shortest variant; max_len counts characters
    // and substr needs bytes.
    const int cut = Codec8::get_byte_len (best.c_str (), int (max_len));
    return best.substr (0, size_t (cut));
}

std::string Tools::get_label (const std::string& txt, int max_len)
{
    // Zero or less means no limit, and the text keeps all its variants and line feeds.
    if (max_len <= 0)
        return txt;
    return print_name_bestfit (size_t (max_len), txt.c_str ());
}

std::string Tools::format_name (const char* pattern_0, int index)
{
    constexpr size_t max_size = 1024;
    constexpr int max_conv = 12;
    std::string out;
    int nbr_conv = 0;
    const char* pos = pattern_0;
    while (*pos != '\0' && out.size () < max_size - 1)
    {
        if (*pos != '%')
        {
            out.push_back (*pos++);
            continue;
        }
        if (pos[1] == '%')
        {
            out.push_back ('%');
            pos += 2;
            continue;
        }
        // printf conversion: flags, width, precision, length modifiers, conversion letter.
        const char* end = pos + 1;
        while (*end != '\0' && std::strchr ("-+ #0", *end) != nullptr)
            ++end;
        while (*end >= '0' && *end <= '9')
            ++end;
        if (*end == '.')
        {
            ++end;
            while (*end >= '0' && *end <= '9')
                ++end;
        }
        const char* len_mod = end;
        while (*end != '\0' && std::strchr ("hlLqjzt", *end) != nullptr)
            ++end;
        const char conv = *end;
        // A '*' width stops the scan before a conversion letter, so "%*d" fails this test and
        // can't ask for a second argument.
        if (conv != '\0' && std::strchr ("diouxXc", conv) != nullptr && nbr_conv < max_conv)
        {
            // Rebuild the conversion without length modifiers: the argument is always an int.
            std::string conv_fmt (pos, size_t (len_mod - pos));
            // "%02ld" becomes "%02d", which gives "07" for index 7.
            conv_fmt.push_back (conv);
            char tmp[64];
            fstb::snprintf4all (tmp, sizeof (tmp), conv_fmt.c_str (), index);
            out += tmp;
            ++nbr_conv;
            pos = end + 1;
        }
        else
        {
            // Only the '%' is copied, and scanning resumes right after it: "%5%d" with index 3
            // gives "%53".
            out.push_back (*pos++);
        }
    }
    // A conversion can append up to 63 bytes at once, so out may have passed the limit the loop
    // tests.
    return cut_str (out, int (max_size) - 1);
}

std::string Tools::cut_str (const std::string& txt, int max_len)
{
    if (max_len < 0)
        max_len = 0;
    // The extra byte holds the terminating NUL, so max_len 0 still gives a valid buffer.
    std::vector<char> buf (size_t (max_len) + 1);
    fstb::txt::utf8::strncpy_0 (buf.data (), txt.c_str (), buf.size ());
    return std::string (buf.data ());
}

} // namespace ziv::pi::param
