// The amplitude of one frequency in a stretch of rendered audio, for tests that check pitch and
// partials: a Hann-windowed single-bin transform, so a sine of amplitude A reads A. And the
// strongest frequency of a band, found with it.
#pragma once

#include <algorithm>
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

// The frequency of a tone near f over x[begin, end), from how fast its phase turns: the phase at f
// in short Hann windows (`window` samples, every `hop`), unwrapped, and a straight line fitted
// through it, each window weighted by its power, so the loud part of the tone decides. A
// modulation that repeats (a filter swept by an LFO bends the phase back and forth) leaves the
// mean slope alone, where it can pull the peak of one long transform aside. Windows more than
// `floor_db` under the loudest are left out.
inline double tone_frequency_by_phase (const std::vector<float>& x, size_t begin, size_t end, double f, double rate,
                                       size_t window, size_t hop, double floor_db = 40.0)
{
    std::vector<double> t, phase, weight;
    const auto turn = std::polar (1.0, -2.0 * M_PI * f / rate);
    for (size_t a = begin; a + window <= end; a += hop)
    {
        std::complex<double> acc {};
        auto ph = std::polar (1.0, -2.0 * M_PI * f * (double) a / rate);
        for (size_t i = 0; i < window; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) window);
            acc += w * (double) x[a + i] * ph;
            ph *= turn;
        }
        t.push_back ((double) a / rate);
        phase.push_back (std::arg (acc));
        weight.push_back (std::norm (acc));
    }
    if (t.size() < 2)
        return f;
    for (size_t i = 1; i < phase.size(); ++i)
        phase[i] = phase[i - 1] + std::remainder (phase[i] - phase[i - 1], 2.0 * M_PI);
    double top = 0.0;
    for (double w : weight)
        top = std::max (top, w);
    const double floor = top * std::pow (10.0, -floor_db / 10.0);
    double sw = 0.0, st = 0.0, sp = 0.0;
    for (size_t i = 0; i < t.size(); ++i)
        if (weight[i] >= floor)
            sw += weight[i], st += weight[i] * t[i], sp += weight[i] * phase[i];
    const double mt = st / sw, mp = sp / sw;
    double stt = 0.0, stp = 0.0;
    for (size_t i = 0; i < t.size(); ++i)
        if (weight[i] >= floor)
            stt += weight[i] * (t[i] - mt) * (t[i] - mt), stp += weight[i] * (t[i] - mt) * (phase[i] - mp);
    return stt > 0.0 ? f + stp / stt / (2.0 * M_PI) : f;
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
