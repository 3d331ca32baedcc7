// All-pass coefficients of two-path polyphase half-band IIR filters (elliptic design).
#include "dsp/foundation/hiir/PolyphaseIir2Designer.h"

#include <cassert>
#include <cmath>

namespace hiir
{

namespace
{

// Computes the coefficients in closed form, without iteration towards a target. The transition
// bandwidth gives the elliptic modulus k and nome q, and each coefficient then comes from the
// ratio of two rapidly converging series in q.
constexpr double pi = 3.14159265358979323846;

// Raises x to n by repeated squaring: for n = 5 (binary 101) it multiplies in x and x^4. n must
// not be negative, as the right shift would then never reach zero.
double ipowp (double x, long n)
{
    double z = 1.0;
    while (n != 0)
    {
        if ((n & 1) != 0)
            z *= x;
        n >>= 1;
        x *= x;
    }
    return z;
}

struct KQ
{
    double k;
    double q;
};

KQ compute_k_q (double transition_bw)
{
    // A narrower transition band pushes k towards 1; a width of 0.25 gives tan(pi/8)^2, about
    // 0.172.
    const double k  = std::pow (std::tan ((1.0 - transition_bw * 2.0) * pi / 4.0), 2.0);
    const double kp = std::pow (1.0 - k * k, 0.25);
    const double e  = 0.5 * (1.0 - kp) / (1.0 + kp);
    const double e2 = e * e;
    const double e4 = e2 * e2;
    // Horner form of the truncated series q = e + 2e^5 + 15e^9 + 150e^13.
    const double q  = ((((150.0 * e4 + 15.0) * e4 + 2.0) * e4 + 1.0) * e);
    return { k, q };
}

double compute_acc_num (double q, int order, int c)
{
    double result = 0.0;
    int    i      = 0;
    int    j      = 1;
    double term;
    do
    {
        term = ipowp (q, long (i) * (i + 1)) * std::sin (double (long (i) * 2 + 1) * c * pi / order) * j;
        result += term;
        j = -j;
        // The exponent i(i + 1) grows quadratically, so with q below 1 the terms soon fall under
        // the cutoff.
        ++i;
    }
    while (std::fabs (term) > 1e-100);
    return result;
}

double compute_acc_den (double q, int order, int c)
{
    double result = 0.0;
    int    i      = 1;
    int    j      = -1;
    double term;
    do
    {
        term = ipowp (q, long (i) * i) * std::cos (double (i) * 2 * c * pi / order) * j;
        result += term;
        j = -j;
        ++i;
    }
    while (std::fabs (term) > 1e-100);
    // The i = 0 term enters as one half because numerator and denominator both omit the series'
    // common factor of 2.
    return result + 0.5;
}

} // namespace

void PolyphaseIir2Designer::compute_coefs_spec_order_tbw (double coef_arr[], int nbr_coefs, double transition_bw)
{
    assert (coef_arr != nullptr);
    assert (nbr_coefs > 0);
    assert (transition_bw > 0 && transition_bw < 0.5);

    const KQ  kq    = compute_k_q (transition_bw);
    // The order is odd, so c * pi / order stays below pi / 2 for every c from 1 to nbr_coefs.
    const int order = nbr_coefs * 2 + 1;
    for (int index = 0; index < nbr_coefs; ++index)
    {
        const int    c   = index + 1;
        const double num = compute_acc_num (kq.q, order, c) * std::pow (kq.q, 0.25);
        const double den = compute_acc_den (kq.q, order, c);
        const double ww  = (num / den) * (num / den);
        const double x   = std::sqrt ((1.0 - ww / kq.k) * (1.0 - ww * kq.k)) / (1.0 + ww);
        coef_arr[index]  = (1.0 - x) / (1.0 + x);
    }
}

} // namespace hiir
