// The amplitude of one frequency in a stretch of rendered audio, for tests that check pitch and
// partials: a Hann-windowed single-bin transform, so a sine of amplitude A reads A. And the
// strongest frequency of a band, found with it.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace sorbel_test
{
inline double tone_magnitude (const std::vector<float>& x, size_t begin, size_t end, double f, double rate)
{
    // Rotating phasors in place of a sine and cosine per sample.
    std::complex<double> acc {};
    double wsum = 0.0;
    const double len = (double) (end - begin);
    const auto turn = std::polar (1.0, -2.0 * M_PI * f / rate);
    const auto window_turn = std::polar (1.0, 2.0 * M_PI / len);
    std::complex<double> ph (1.0, 0.0), wph (1.0, 0.0);
    for (size_t i = begin; i < end; ++i)
    {
        const double w = 0.5 - 0.5 * wph.real();
        acc += w * (double) x[i] * ph;
        wsum += w;
        ph *= turn;
        wph *= window_turn;
    }
    return wsum > 0.0 ? 2.0 * std::abs (acc) / wsum : 0.0;
}

// The strongest frequency within [lo, hi] Hz over x[begin, end): a scan in steps of `step` Hz, then
// three refinements, each a tenth as fine, around the best step.
inline double strongest_tone (const std::vector<float>& x, size_t begin, size_t end, double lo, double hi, double rate,
                              double step)
{
    for (int pass = 0; pass < 4; ++pass)
    {
        double best = lo, best_mag = -1.0;
        for (double f = lo; f <= hi; f += step)
            if (const double m = tone_magnitude (x, begin, end, f, rate); m > best_mag)
            {
                best_mag = m;
                best = f;
            }
        lo = best - step;
        hi = best + step;
        step /= 10.0;
    }
    return 0.5 * (lo + hi);
}
}
