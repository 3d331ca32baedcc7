// Signals, tone measurement and a runner that feeds the multi-effect the way its slot does: one
// call per 64-sample sub-block with constant or per-sample "FREQ".
#pragma once

#include "modules/multifx/SORBEL_MultiFX.h"

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace multifx_test
{
using Signal = std::vector<float>;

inline Signal sine (double freq, float amp, size_t length, double rate, double phase = 0.0)
{
    Signal s (length);
    for (size_t i = 0; i < length; ++i)
        s[i] = amp * (float) std::sin (2.0 * M_PI * freq * (double) i / rate + phase);
    return s;
}

inline Signal noise (size_t length, float amp = 0.5f, unsigned seed = 11)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> d (-amp, amp);
    Signal s (length);
    for (auto& v : s)
        v = d (gen);
    return s;
}

inline Signal impulse (size_t length, size_t at = 0, float amp = 1.0f)
{
    Signal s (length, 0.0f);
    s[at] = amp;
    return s;
}

// Amplitude of the component at freq in s[start .. start + length), Hann-windowed.
inline double tone (const Signal& s, size_t start, size_t length, double freq, double rate)
{
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) length);
        const double ph = 2.0 * M_PI * freq * (double) i / rate;
        re += w * s[start + i] * std::cos (ph);
        im -= w * s[start + i] * std::sin (ph);
        wsum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / wsum;
}

// Mean power between lo and hi Hz, from Hann-windowed frames of 4096 samples (half overlapping)
// whose powers are averaged: for signals whose phase wanders, as pitch-shifted grains do.
inline double band_power (const Signal& s, size_t start, size_t length, double lo, double hi, double rate)
{
    const size_t frame = 4096;
    double sum = 0.0;
    int count = 0;
    for (size_t pos = start; pos + frame <= start + length; pos += frame / 2)
        for (double f = lo; f <= hi; f += 2.0)
        {
            const double a = tone (s, pos, frame, f, rate);
            sum += a * a;
            ++count;
        }
    return count > 0 ? sum / count : 0.0;
}

inline double mean (const Signal& s, size_t start, size_t length)
{
    double sum = 0.0;
    for (size_t i = start; i < start + length; ++i)
        sum += s[i];
    return sum / (double) length;
}

inline double db (double ratio) { return 20.0 * std::log10 (ratio); }

// The controls of one run; freqCurve, when set, gives per-sample "FREQ" by sample index.
struct Controls
{
    int kind = SORBEL_MultiFX::BELL;
    float freq = 0.5f;
    int selector = 0;
    bool var = false, stereo = false, inv = false;
    float level = 1.0f;
    float dryWet = 1.0f;
    bool enable = true;
    std::function<float (size_t)> freqCurve;
};

inline Controls setting (int kind, float freq, int selector, bool var = false, bool stereo = false, bool inv = false)
{
    Controls c;
    c.kind = kind;
    c.freq = freq;
    c.selector = selector;
    c.var = var;
    c.stereo = stereo;
    c.inv = inv;
    return c;
}

class Runner
{
public:
    explicit Runner (double rate = 48000.0) : fx (rate, 64), rate_ (rate) {}

    // Processes l/r in place from sample `from` to `to` (default: the end) in 64-sample calls;
    // returns nothing, the signals hold the output.
    void run (Signal& l, Signal& r, size_t from = 0, size_t to = 0)
    {
        if (to == 0)
            to = l.size();
        float freqBlock[64];
        for (size_t pos = from; pos < to; pos += 64)
        {
            const auto n = (int64_t) std::min<size_t> (64, to - pos);
            const float* freq = &c.freq;
            int64_t stride = 0;
            if (c.freqCurve)
            {
                for (int64_t i = 0; i < n; ++i)
                    freqBlock[i] = c.freqCurve (pos + (size_t) i);
                freq = freqBlock;
                stride = 1;
            }
            fx.filter (l.data() + pos, r.data() + pos, c.kind, freq, stride, c.selector, c.var, c.stereo, c.inv,
                       &c.level, 0, &c.dryWet, 0, c.enable, n);
        }
    }

    // Mono convenience: the same signal on both sides; returns the left output.
    Signal run_mono (const Signal& in)
    {
        Signal l = in, r = in;
        run (l, r);
        return l;
    }

    double rate() const { return rate_; }

    SORBEL_MultiFX fx;
    Controls c;

private:
    double rate_;
};
}
