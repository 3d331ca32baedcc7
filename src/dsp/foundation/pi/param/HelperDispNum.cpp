// Display texts of numeric parameter values and their parsing.
#include "dsp/foundation/pi/param/HelperDispNum.h"

#include "dsp/foundation/fstb/snprintf4all.h"
#include "dsp/foundation/fstb/txt/utf8/fnc.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ziv::pi::param
{

namespace
{

// Converts parameter values to text and back under one shared setting of kind, logarithm,
// multiplier and offset. Display takes the logarithm if asked, scales and offsets the value, then
// writes it as a number, note, fraction or ratio. Parsing reads the text by the same kind, undoes
// the offset, the scale and the logarithm in that order, and clamps to the range. Texts round-trip
// only as far as the displayed precision allows.
constexpr const char* kInfinity = "\xE2\x88\x9E"; // U+221E

constexpr const char* kNoteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// Must stay in ascending order: find_frac stops at the first denominator that does not fit and
// keeps the earlier one when errors are equal.
constexpr int kFracDenList[] = { 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 20, 24, 32, 48, 64, 96, 128, 192, 256 };

using TxtBuf = std::array<char, HelperDispNum::_max_txt_len + 1>;

void append (TxtBuf& buf, const char* txt_0)
{
    fstb::txt::utf8::strncat_0 (buf.data (), txt_0, buf.size ());
}

int count_digits (long long i)
{
    // Starting at 1 makes zero count as one digit; 250 is divided twice and gives 3.
    int n = 1;
    while (i >= 10)
    {
        i /= 10;
        ++n;
    }
    return n;
}

bool contains_infinity (const char* txt_0)
{
    // "oo" is the plain ASCII spelling of infinity. It matches anywhere in the text.
    return std::strstr (txt_0, kInfinity) != nullptr || std::strstr (txt_0, "oo") != nullptr;
}

// Reads one double; false when nothing is read or the number is not finite.
bool read_double (double& x, const char* txt_0)
{
    char* end_ptr = nullptr;
    const double v = std::strtod (txt_0, &end_ptr);
    // strtod also reads "inf" and "nan", which the finite test turns away. Text after the number
    // is ignored, so "3.5 dB" reads as 3.5.
    if (end_ptr == txt_0 || ! std::isfinite (v))
        return false;
    x = v;
    return true;
}

} // namespace

void HelperDispNum::set_preset (Preset preset) noexcept
{
    struct Setting
    {
        Kind kind;
        bool log_flag;
        double mult;
        double offset;
    };
    // Rows are picked by the preset's numeric value, so their order must follow the Preset
    // enumeration.
    static constexpr Setting settings[Preset_NBR_ELT] = {
        { Kind_FLOAT, false, 1, 0 },
        { Kind_FLOAT, false, 100, 0 },
        { Kind_FLOAT, false, 1000, 0 },
        { Kind_FLOAT, false, 1000000, 0 },
        { Kind_FLOAT, true, 8.685889638065035, 0 },   // 20 / ln 10
        { Kind_FLOAT, false, 6.020599913279624, 0 },  // 20 log10 (2)
        { Kind_INT, false, 1, 0 },
        { Kind_INT, false, 1, 1 },
        { Kind_NOTE, false, 1, 0 },
        { Kind_FLOAT, true, 17.312340490667562, 0 },  // 12 / ln 2
        { Kind_FLOAT, true, 1731.2340490667561, 0 },  // 1200 / ln 2
        { Kind_NOTE, true, 17.312340490667562, -36.37631656229591 }, // 69 - 12 log2 (440)
        { Kind_FRAC, false, 1, 0 },
        { Kind_RATIO, false, 1, 0 },
        { Kind_RATIO_INV, false, 1, 0 },
    };
    if (preset < 0 || preset >= Preset_NBR_ELT)
        return;
    const Setting& s = settings[preset];
    _kind = s.kind;
    _log_flag = s.log_flag;
    _mult = s.mult;
    _offset = s.offset;
}

void HelperDispNum::set_range (double val_min, double val_max) noexcept
{
    // The range acts on parsed values only; conv_to_str shows values outside it as they are.
    _val_min = val_min;
    _val_max = val_max;
}

void HelperDispNum::set_print_format (const char* format_0)
{
    _print_format = format_0;
}

void HelperDispNum::conv_to_str (double val, char* txt_0, long max_len) const
{
    if (max_len < 0)
        max_len = 0;

    TxtBuf buf {};
    TxtBuf tmp {};

    if (_log_flag)
    {
        // The logarithm of 0 is minus infinity, so the text is written directly. A negative
        // multiplier turns the sign round.
        if (val == 0)
        {
            append (buf, (_mult < 0) ? "+" : "-");
            append (buf, kInfinity);
            fstb::txt::utf8::strncpy_0 (txt_0, buf.data (), size_t (max_len) + 1);
            return;
        }
        val = std::log (val);
    }

    const bool ratio_flag = (_kind == Kind_RATIO || _kind == Kind_RATIO_INV);
    // Handled early because the ratio branch below would divide by zero. Under Kind_RATIO_INV zero
    // reads as infinity.
    if (ratio_flag && val == 0)
    {
        append (buf, (_kind == Kind_RATIO) ? "0" : kInfinity);
        fstb::txt::utf8::strncpy_0 (txt_0, buf.data (), size_t (max_len) + 1);
        return;
    }

    const double v = val * _mult + _offset;
    const bool small_flag = (v < 1);
    // The side that shows 1 depends on kind and size, so the printed number need not drop below 1
    // for positive values. With a whole-number format, Kind_RATIO shows 4 as "4:1" and 0.25 as
    // "1:4"; Kind_RATIO_INV shows them the other way round.
    if ((_kind == Kind_RATIO && small_flag) || (_kind == Kind_RATIO_INV && ! small_flag))
        append (buf, "1:");

    switch (_kind)
    {
    case Kind_INT:
        // The rounded value is still a double, so the print format needs a floating-point
        // conversion for this kind too. Halves go up: 2.5 gives 3 and -2.5 gives -2.
        fstb::snprintf4all (tmp.data (), tmp.size (), _print_format.c_str (), std::floor (v + 0.5));
        break;
    case Kind_NOTE:
        conv_note (tmp.data (), v);
        break;
    case Kind_FRAC:
        conv_frac (tmp.data (), v, max_len);
        break;
    case Kind_RATIO:
    case Kind_RATIO_INV:
    {
        const double x = (v >= 1) ? std::abs (v) : 1.0 / std::abs (v);
        fstb::snprintf4all (tmp.data (), tmp.size (), _print_format.c_str (), x);
        break;
    }
    case Kind_FLOAT:
    case Kind_NBR_ELT:
    default:
        fstb::snprintf4all (tmp.data (), tmp.size (), _print_format.c_str (), v);
        break;
    }
    append (buf, tmp.data ());

    if ((_kind == Kind_RATIO && ! small_flag) || (_kind == Kind_RATIO_INV && small_flag))
        append (buf, ":1");

    fstb::txt::utf8::strncpy_0 (txt_0, buf.data (), size_t (max_len) + 1);
}

void HelperDispNum::conv_note (char* buf_0, double v) const
{
    if (! std::isfinite (v) || std::abs (v) > 1e6)
    {
        // Far outside any note range: show the number instead of a meaningless name.
        fstb::snprintf4all (buf_0, size_t (_max_txt_len) + 1, _print_format.c_str (), v);
        return;
    }
    const double n_real = std::nearbyint (v);
    // The 1e6 limit above keeps this conversion within int.
    const auto n = int (n_real);
    // Rounding down rather than toward zero keeps the name index in 0 to 11 for negative notes: -1
    // gives octave -1 and index 11, a B.
    const auto octave = int (std::floor (n_real / 12));
    const int index = n - 12 * octave;
    // Cents are the signed distance to the nearest note. 69.25 gives note 69, octave 5, index 9
    // and 25 cents, shown as " A5+25"; the leading space comes from the two-character name field.
    const auto cents = int (std::nearbyint ((v - n_real) * 100));
    if (cents != 0)
        fstb::snprintf4all (buf_0, size_t (_max_txt_len) + 1, "%2s%d%+03d", kNoteNames[index], octave, cents);
    else
        fstb::snprintf4all (buf_0, size_t (_max_txt_len) + 1, "%2s%d", kNoteNames[index], octave);
}

void HelperDispNum::conv_frac (char* buf_0, double v, long max_len) const
{
    const size_t buf_size = size_t (_max_txt_len) + 1;
    // Beyond this size the integer part could leave the range of long long, and a double has
    // little room left for a fraction.
    if (! std::isfinite (v) || std::abs (v) >= 1e15)
    {
        fstb::snprintf4all (buf_0, buf_size, "%g", v);
        return;
    }

    // Negative values show a minus sign before the magnitude's text.
    const char* sign_0 = "";
    if (v < 0)
    {
        sign_0 = "-";
        v = -v;
        // The minus sign uses one of the allowed characters.
        --max_len;
    }

    auto i = (long long) (std::floor (v));
    const double f = v - double (i);
    auto budget = [max_len] (long long ip) { return (ip >= 1) ? max_len - count_digits (ip) : max_len; };
    int u = 0;
    int t = 1;
    // The integer part's digits come off the budget first, then one character for the slash.
    find_frac (u, t, f, budget (i) - 1);
    // The best fraction may round up to a whole. For 2.999 the search gives 2/2, so i becomes 3
    // and the second search, on 0, returns a zero numerator, which ends the loop.
    while (u >= t)
    {
        ++i;
        find_frac (u, t, 0, budget (i) - 1);
    }

    // With enough room, 3 shows as "3", 1.5 as "1 1/2" and 0.75 as "3/4".
    if (u == 0)
        fstb::snprintf4all (buf_0, buf_size, "%s%lld", sign_0, i);
    else if (i >= 1)
        fstb::snprintf4all (buf_0, buf_size, "%s%lld %d%s%d", sign_0, i, u, "/", t);
    else
        fstb::snprintf4all (buf_0, buf_size, "%s%d%s%d", sign_0, u, "/", t);
}

void HelperDispNum::find_frac (int& num, int& den, double x, long max_len)
{
    num = 0;
    den = 1;
    double best_err = 1;

    auto ipow10 = [] (long e) {
        long r = 1;
        for (long k = 0; k < e; ++k)
            r *= 10;
        return r;
    };
    // The budget is split into numerator and denominator digits, one to four each, with an odd
    // character going to the denominator. A budget of 5 allows numerators below 100 and
    // denominators below 1000.
    const long nd = std::clamp (max_len / 2, 1L, 4L);
    const long dd = std::clamp (max_len - max_len / 2, 1L, 4L);
    const long num_lim = ipow10 (nd);
    const long den_lim = ipow10 (dd);

    for (const int t : kFracDenList)
    {
        const long a = std::lrint (float (double (t) * x));
        // The second test lends a spare numerator digit to the denominator: with both limits at
        // 100, 5/128 still fits in four digits.
        const bool ok = (t < den_lim && a < num_lim) || (10 * a < num_lim && t <= 10 * den_lim - 1);
        if (! ok)
            break;
        const double err = std::abs (x - double (a) / double (t));
        // Strictly less, so 0.5 stays 1/2 and is not replaced by 2/4 or 3/6.
        if (err < best_err)
        {
            // Wide numerators over the larger denominators give unreadable fractions.
            if (nd >= 2 && t >= 16 && a > 8)
                break;
            num = int (a);
            den = t;
            best_err = err;
        }
    }
}

// Returns 0 with d written, or _err_conv with d untouched. The result is still on the displayed
// scale; conv_from_str brings it back to a natural value.
int HelperDispNum::parse_number (double& d, const char* txt_0) const
{
    switch (_kind)
    {
    case Kind_FLOAT:
        return read_double (d, txt_0) ? 0 : _err_conv;

    case Kind_INT:
    {
        char* end_ptr = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
        // reject a good number.
        errno = 0;
        const long long i = std::strtoll (txt_0, &end_ptr, 10);
        if (end_ptr == txt_0 || errno == ERANGE)
            return _err_conv;
        d = double (i);
        return 0;
    }

    case Kind_NOTE:
    {
        // Names are searched from B down to C so that "C#" is found before "C".
        for (int index = 11; index >= 0; --index)
        {
            const char* found_0 = std::strstr (txt_0, kNoteNames[index]);
            if (found_0 == nullptr)
                continue;
            const char* oct_0 = found_0 + std::strlen (kNoteNames[index]);
            char* end_ptr = nullptr;
            errno = 0;
            const long long octave = std::strtoll (oct_0, &end_ptr, 0);
            if (end_ptr == oct_0 || octave == LLONG_MAX || octave == LLONG_MIN)
                return _err_conv;
            // Reverses conv_note: "A5+25" gives 5 * 12 + 9 = 69, and the cents below make it
            // 69.25.
            double note = double (octave) * 12 + index;
            const char* cents_0 = end_ptr;
            const long long cents = std::strtoll (cents_0, &end_ptr, 0);
            // The cents are optional; an unmoved end pointer means none were found.
            if (end_ptr != cents_0)
                note += double (cents) / 100;
            d = note;
            return 0;
        }
        return _err_conv;
    }

    case Kind_FRAC:
    {
        // Up to three numbers separated by runs of '/' and ' ': "i", "u/t" or "i u/t".
        double x[3] = {};
        int nbr = 0;
        const char* pos = txt_0;
        while (nbr < 3)
        {
            while (*pos == '/' || *pos == ' ')
                ++pos;
            char* end_ptr = nullptr;
            const double v = std::strtod (pos, &end_ptr);
            // Unreadable text ends the list without failing, so the numbers found so far still
            // count.
            if (end_ptr == pos || ! std::isfinite (v))
                break;
            x[nbr++] = v;
            pos = end_ptr;
        }
        if (nbr == 0)
            return _err_conv;
        if (nbr == 1)
            d = x[0];
        else if (nbr == 2)
        {
            if (std::abs (x[1]) <= 1e-9)
                return _err_conv;
            d = x[0] / x[1];
        }
        else
        {
            if (std::abs (x[1]) <= 1e-9 || std::abs (x[2]) <= 1e-9)
                return _err_conv;
            // The fraction takes the sign of the integer part, so "-1 1/2" gives -1.5 and not
            // -0.5.
            d = x[0] + std::copysign (x[1] / x[2], x[0]);
        }
        return 0;
    }

    case Kind_RATIO:
    case Kind_RATIO_INV:
    {
        constexpr size_t part_max = 63;
        // Zero filling leaves a terminator after the copied characters, which neither memcpy nor a
        // full strncpy would add.
        char part[2][part_max + 1] = {};
        int nbr_parts = 1;
        const char* colon_0 = std::strchr (txt_0, ':');
        if (colon_0 != nullptr)
        {
            nbr_parts = 2;
            const auto len0 = std::min (size_t (colon_0 - txt_0), part_max);
            std::memcpy (part[0], txt_0, len0);
            std::strncpy (part[1], colon_0 + 1, part_max);
        }
        else
        {
            if (txt_0[0] == '\0')
                return _err_conv;
            std::strncpy (part[0], txt_0, part_max);
        }

        // A missing second part counts as 1, so "4" reads like "4:1".
        double val[2] = { 1, 1 };
        for (int p = 0; p < nbr_parts; ++p)
        {
            if (contains_infinity (part[p]))
                val[1 - p] = 0;
            else if (! read_double (val[p], part[p]))
                return _err_conv;
        }
        // "0:0", or infinity on both sides, has no quotient and is read as 1:1.
        if (val[0] == 0 && val[1] == 0)
        {
            val[0] = 1;
            val[1] = 1;
        }
        // The inverse kind swaps the sides to match its display: "1:4" gives 0.25 under Kind_RATIO
        // and 4 under Kind_RATIO_INV.
        const double num = (_kind == Kind_RATIO) ? val[0] : val[1];
        const double den = (_kind == Kind_RATIO) ? val[1] : val[0];
        if (den == 0)
            return _err_conv;
        d = num / den;
        return 0;
    }

    case Kind_NBR_ELT:
    default:
        return _err_conv;
    }
}

int HelperDispNum::conv_from_str (const char* txt_0, double& val) const
{
    // Comes before number parsing, which could not read the infinity sign. The sign in front is
    // not looked at: the result is 0 brought into the range.
    if (_log_flag && contains_infinity (txt_0))
    {
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires.
        val = std::clamp (0.0, _val_min, std::max (_val_min, _val_max));
        return 0;
    }
    if (_kind < 0 || _kind >= Kind_NBR_ELT)
        return _err_conv;

    double d = 0;
    if (parse_number (d, txt_0) != 0)
        return _err_conv;

    // With a multiplier of 8.6859 and no offset, "6.0206" gives about 0.6931, and the exponential
    // turns that into 2.
    double nat = (d - _offset) / _mult;
    if (_log_flag)
        nat = std::exp (nat);
    // A NaN would reach the processor unclamped: reject it like any unreadable text.
    if (std::isnan (nat))
        return _err_conv;
    // An out-of-range number is accepted and moved to the nearest bound, while a failed parse
    // returns earlier and leaves val as it was.
    if (nat < _val_min)
        nat = _val_min;
    else if (nat > _val_max)
        nat = _val_max;
    val = nat;
    return 0;
}

} // namespace ziv::pi::param
