// Pan position parameter.
#include "dsp/foundation/pi/param/TplPan.h"

#include "dsp/foundation/fstb/snprintf4all.h"
#include "dsp/foundation/pi/param/Tools.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace ziv::pi::param
{

// Converts a pan position through two mirrored sets of five line segments, one for each direction,
// and handles its own text instead of using a display helper. The breakpoints of one direction are
// the images of the other's, so both sets must be changed together.
TplPan::TplPan (const char* name_0, int group_index)
    : DescCommon (name_0, "%", group_index)
{
}

int TplPan::do_get_range () const
{
    return Range_CONTINUOUS;
}

double TplPan::do_get_nat_min () const
{
    return -1;
}

double TplPan::do_get_nat_max () const
{
    return 1;
}

std::string TplPan::do_conv_nat_to_str (double nat, int max_len) const
{
    // The percentage is rounded before the centre test, so a tiny offset such as 0.004 rounds to 0
    // and shows "Mid" rather than a side with zero.
    const long p = std::lrint (float (std::abs (nat) * 100));
    char buf[64];
    if (p == 0)
        fstb::snprintf4all (buf, sizeof (buf), "Mid");
    else
        fstb::snprintf4all (buf, sizeof (buf), "%s%3ld", (nat < 0) ? "L" : "R", p);
    return Tools::cut_str (buf, Tools::limit_txt_len (max_len, 1022));
}

bool TplPan::do_conv_str_to_nat (double& nat, const std::string& txt) const
{
    // The cast matters because std::isspace has undefined behaviour for negative char values other
    // than EOF.
    auto is_space = [] (char c) { return std::isspace (static_cast<unsigned char> (c)) != 0; };
    size_t beg = 0;
    size_t end = txt.size ();
    while (beg < end && is_space (txt[beg]))
        ++beg;
    while (end > beg && is_space (txt[end - 1]))
        --end;
    std::string s = txt.substr (beg, end - beg);
    if (s.empty ())
        return false;
    std::transform (s.begin (), s.end (), s.begin (),
                    [] (char c) { return char (std::tolower (static_cast<unsigned char> (c))); });

    double sign = 1;
    size_t pos = 0;
    if (s[0] == 'l' || s[0] == 'r')
    {
        sign = (s[0] == 'l') ? -1 : 1;
        pos = 1;
    }
    else if (! ((s[0] >= '0' && s[0] <= '9') || s[0] == '-'))
    {
        if (s != "mid")
            return false;
        nat = 0;
        return true;
    }

    const char* num_0 = s.c_str () + pos;
    char* end_ptr = nullptr;
    // strtod skips leading blanks, so the padding in "L 50" is accepted after the letter. It also
    // reads "inf" and "nan", which the finite test below rejects.
    const double x = std::strtod (num_0, &end_ptr);
    if (end_ptr == num_0 || ! std::isfinite (x))
        return false;
    nat = std::clamp (sign * x, -1.0, 1.0);
    return true;
}

double TplPan::do_conv_nrm_to_nat (double nrm) const
{
    // Slopes are 0.5, 4, 2, 4 and 0.5, and neighbouring pieces meet: at 0.125 both 0.5 * nrm - 1
    // and 4 * nrm - 1.4375 give -0.9375.
    if (nrm < 0.125)
        return 0.5 * nrm - 1;
    if (nrm < 0.21875)
        return 4 * nrm - 1.4375;
    if (nrm <= 0.78125)
        return 2 * nrm - 1;
    if (nrm < 0.875)
        return 4 * nrm - 2.5625;
    return 0.5 * nrm + 0.5;
}

double TplPan::do_conv_nat_to_nrm (double nat) const
{
    // Each piece inverts its counterpart above, with reciprocal slopes: -0.9375 returns to 0.125.
    if (nat < -0.9375)
        return 2 * nat + 2;
    if (nat < -0.5625)
        return 0.25 * nat + 0.359375;
    if (nat <= 0.5625)
        return 0.5 * nat + 0.5;
    if (nat < 0.9375)
        return 0.25 * nat + 0.640625;
    return 2 * nat - 1;
}

} // namespace ziv::pi::param
