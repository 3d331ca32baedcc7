// Test helpers: amplitude and phase of a known-frequency sinusoid in a signal, and sine sources.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

namespace sorbel_test
{

constexpr double pi = 3.14159265358979323846;

// Complex amplitude of frequency f (cycles per sample) over sig[beg .. beg+len): for
// y = A sin (2 pi f n + phi) it returns A e^{j (phi - pi/2)}, so abs () is A. Use a whole
// number of periods in len.
inline std::complex<double> sine_fit (const float* sig, int beg, int len, double f)
{
    std::complex<double> acc = 0;
    for (int n = beg; n < beg + len; ++n)
        acc += double (sig[n]) * std::polar (1.0, -2.0 * pi * f * n);
    return acc * (2.0 / len);
}

inline std::vector<float> make_sine (int len, double f, double amp = 1.0, double phase = 0.0)
{
    std::vector<float> v (static_cast<size_t> (len));
    for (int n = 0; n < len; ++n)
        v[static_cast<size_t> (n)] = float (amp * std::sin (2.0 * pi * f * n + phase));
    return v;
}

inline double to_db (double x) { return 20.0 * std::log10 (x); }

// Magnitude of the z-domain biquad b/a at f cycles per sample.
inline double biquad_mag (const float b[3], const float a[3], double f)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f);
    const std::complex<double> z2 = z1 * z1;
    return std::abs ((double (b[0]) + double (b[1]) * z1 + double (b[2]) * z2)
                   / (1.0 + double (a[1]) * z1 + double (a[2]) * z2));
}

} // namespace sorbel_test
