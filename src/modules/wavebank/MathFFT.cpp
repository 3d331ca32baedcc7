// The curve builder's own complex FFT: iterative radix-2, double precision, with per-thread plans
// so that two banks building at once never share tables.
#include "modules/wavebank/CurveMath.h"
#include "modules/wavebank/WarpBankError.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

namespace sorbel::warpmath
{
namespace
{
// Transforms a complex vector in place. A plan caches the index permutation and the twiddle
// factors for one length and is rebuilt only when its slot is asked for another. math_fft checks
// the length, reorders the data, then merges blocks of doubling size. The inverse uses conjugate
// twiddles and divides by N, so forward then inverse restores the input up to rounding.
struct MathFFTPlan
{
    std::size_t length = 0;
    std::vector<std::size_t> bitrev;
    std::vector<std::complex<double>> twiddle; // e^(-2 pi i k / N), k < N / 2

    void build (std::size_t n)
    {
        length = n;
        bitrev.resize (n);
        int bits = 0;
        while ((std::size_t (1) << bits) < n)
            ++bits;
        for (std::size_t i = 0; i < n; ++i)
        {
            std::size_t r = 0;
            for (int b = 0; b < bits; ++b)
                if (i & (std::size_t (1) << b))
                    r |= std::size_t (1) << (bits - 1 - b);
            // Index with its bits reversed: for n = 8, 1 (001) maps to 4 (100).
            bitrev[i] = r;
        }
        twiddle.resize (n / 2);
        for (std::size_t k = 0; k < n / 2; ++k)
        {
            const double w = -2.0 * std::numbers::pi * double (k) / double (n);
            twiddle[k] = { std::cos (w), std::sin (w) };
        }
    }
};

// One plan for the curves' own length, one for whatever other length is in use.
MathFFTPlan& plan_for (std::size_t n)
{
    thread_local MathFFTPlan plans[2];
    MathFFTPlan& p = plans[n == std::size_t (kCycle) ? 0 : 1];
    // Alternating between two lengths other than kCycle rebuilds the second slot at every change.
    if (p.length != n)
        p.build (n);
    return p;
}
}

void math_fft (std::vector<std::complex<double>>& data, bool inverse)
{
    const std::size_t n = data.size();
    if (n < 2 || (n & (n - 1)) != 0)
        wavebank::fail ("MATH FFT taille invalide");

    const MathFFTPlan& plan = plan_for (n);
    // The comparison swaps each pair once; a second swap would undo the first.
    for (std::size_t i = 0; i < n; ++i)
        if (i < plan.bitrev[i])
            std::swap (data[i], data[plan.bitrev[i]]);

    for (std::size_t half = 1; half < n; half *= 2)
    {
        // Stride through the shared table: n = 8 with half = 2 gives 2, so entries 0 and 2 are
        // used.
        const std::size_t step = n / (2 * half);
        for (std::size_t start = 0; start < n; start += 2 * half)
            for (std::size_t k = 0; k < half; ++k)
            {
                std::complex<double> w = plan.twiddle[k * step];
                if (inverse)
                    w = std::conj (w);
                const std::complex<double> t = w * data[start + k + half];
                // Must come before the next line, which overwrites the value both results need.
                data[start + k + half] = data[start + k] - t;
                data[start + k] += t;
            }
    }

    if (inverse)
    {
        const double scale = 1.0 / double (n);
        for (auto& v : data)
            v *= scale;
    }
}
}
