// Generator of early-reflection taps: random spacing over a duration, random signs and an
// exponential decay.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace ziv::dsp::spat
{

// Fills a fixed table with pseudo-random reflection taps that depend only on the arguments and the
// sample rate. generate_taps makes two passes, delays first and gains second, because the decay
// slope needs the final tap time. A new sample rate takes effect at the next generate_taps.
template <typename T>
class EarlyRef
{
public:
    static constexpr int _max_nbr_taps = 64;

    struct Tap
    {
        int delay = 0; // samples
        T gain = 0;
    };

    void set_sample_freq (double fs) noexcept { _sample_freq = fs; }

    // count taps (0 to 64) spread over duration s; decay is the linear gain near the last tap.
    void generate_taps (uint32_t seed, int count, T duration, T decay) noexcept
    {
        count = std::clamp (count, 0, _max_nbr_taps);
        _nbr_taps = count;
        std::array<double, _max_nbr_taps> r {};
        double sum = 0;
        for (int i = 0; i < count; ++i)
        {
            // Each weight lies between 0.1 and 1.1, so no gap is zero and none exceeds eleven
            // times another.
            r[size_t (i)] = double (hash (seed + 4321u * uint32_t (i))) * 0x1p-32 + 0.1;
            sum += r[size_t (i)];
        }
        // Scales the weights so that they add up to the duration in samples, which puts the last
        // tap at its end.
        const double f = double (duration) * _sample_freq / sum;
        double t = 0;
        for (int i = 0; i < count; ++i)
        {
            t += r[size_t (i)] * f;
            _tap_arr[size_t (i)].delay = int (std::nearbyint (float (t)));
        }
        // Keeps the division below defined when the duration is zero. The decay must be above 0
        // for its logarithm.
        t += 1e-9;
        const double k = std::log (double (decay)) / t;
        // Denser sets are turned down: 64 taps give 1 / 2, 16 taps give 1 / 1.5.
        const double norm = 1 / (std::sqrt (count / 64.0) + 1);
        for (int i = 0; i < count; ++i)
        {
            const double s = double (hash (seed + 276544u + 4321u * uint32_t (i))) * 0x1p-32 * 2 - 1;
            _tap_arr[size_t (i)].gain = T (s * norm * std::exp (_tap_arr[size_t (i)].delay * k));
        }
    }

    int get_nbr_taps () const noexcept { return _nbr_taps; }
    void set_nbr_taps (int n) noexcept { _nbr_taps = n; }
    Tap& use_tap (int i) noexcept { return _tap_arr[size_t (i)]; }
    const Tap& use_tap (int i) const noexcept { return _tap_arr[size_t (i)]; }

    static uint32_t hash (uint32_t x) noexcept
    {
        x ^= x >> 16;
        x *= 0x7feb352du;
        x ^= x >> 15;
        x *= 0x846ca68bu;
        x ^= x >> 16;
        return x;
    }

private:
    double _sample_freq = 44100;
    std::array<Tap, _max_nbr_taps> _tap_arr {};
    int _nbr_taps = 0;
};

} // namespace ziv::dsp::spat
