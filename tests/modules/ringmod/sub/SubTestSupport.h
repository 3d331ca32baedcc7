// Shared pieces of the sub-effect path's tests: a module driven call by call with constant
// parameter values (each one a member the test may change between calls), and measurements of
// the rendered signal (frequency from zero crossings, magnitude at a frequency).
#pragma once

#include "support/ToneMeasure.h"

#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "modules/ringmod/sub/SubEffectPath.h"

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

namespace sub_test
{
// "Wet Gain" value whose gain 10^(1.8 v - 1) is 1.
constexpr float kUnityWetGain = 5.0f / 9.0f;

inline float note_value (int note) { return (float) note / 127.0f; }

// 13.75 x 2^((n - 9) / 12) Hz, the engine's note table.
inline double note_hz (double n) { return 13.75 * std::pow (2.0, (n - 9.0) / 12.0); }

inline double cents (double f, double ref) { return 1200.0 * std::log2 (f / ref); }

struct Harness
{
    std::unique_ptr<Vorlo_FX_RingMod> module;
    double rate;

    // Constant stream values; the test changes them between calls.
    float note = note_value (69), pitch = 0.5f, lr = 0.5f, volume = 1.0f, fine_post = 0.5f, pitch_post = 0.5f;
    float wet_gain = kUnityWetGain, ifm = 0.5f, pitch_bend = 0.5f, velocity = 1.0f, dry_wet = 1.0f;
    sorbel::ringmod::SubArgs base;
    int triggers[67] {};
    std::vector<float> left, right; // everything rendered by run()

    Harness (int variant, double sampleRate)
        : module (std::make_unique<Vorlo_FX_RingMod> (sampleRate, 64, nullptr, variant)), rate (sampleRate)
    {
        module->set_Samplerate (sampleRate);
        base.pitch_bend_range = 0.0f;
        base.mode = 5;
        base.on = true;
    }

    sorbel::ringmod::SubEffectPath& path() { return *module->sub_path; }

    sorbel::ringmod::SubArgs args (float* l, float* r, int n, bool atNote = false, bool lowVolume = false)
    {
        auto a = base;
        a.left = l;
        a.right = r;
        a.triggers = triggers;
        a.note = { &note, 0 };
        a.pitch = { &pitch, 0 };
        a.lr = { &lr, 0 };
        a.volume = { &volume, 0 };
        a.fine_post = { &fine_post, 0 };
        a.pitch_post = { &pitch_post, 0 };
        a.wet_gain = { &wet_gain, 0 };
        a.ifm = { &ifm, 0 };
        a.pitch_bend = { &pitch_bend, 0 };
        a.v2a_velocity = { &velocity, 0 };
        a.dry_wet = { &dry_wet, 0 };
        a.n = n;
        a.starts_at_note = atNote;
        a.low_volume = lowVolume;
        return a;
    }

    void call (float* l, float* r, int n, bool atNote = false, bool lowVolume = false)
    {
        module->SUB_Filter (args (l, r, n, atNote, lowVolume));
    }

    // Renders `samples` in calls of 64 (the first call flagged as a note start when asked), the
    // input given per absolute sample index; appends to left/right.
    void run (int samples, const std::function<float (size_t)>& input = {}, bool firstAtNote = false,
              bool lowVolume = false)
    {
        for (int done = 0; done < samples; done += 64)
        {
            const int n = std::min (64, samples - done);
            const size_t at = left.size();
            left.resize (at + (size_t) n);
            right.resize (at + (size_t) n);
            for (int k = 0; k < n; ++k)
                left[at + (size_t) k] = right[at + (size_t) k] = input ? input (at + (size_t) k) : 0.0f;
            const bool note_start = firstAtNote && done == 0;
            call (left.data() + at, right.data() + at, n, note_start, note_start && lowVolume);
        }
    }
};

// Mean frequency over [begin, end) from rising zero crossings (linear interpolation).
inline double crossing_frequency (const std::vector<float>& x, size_t begin, size_t end, double rate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = begin + 1; i < end; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (double) (i - 1) + (double) x[i - 1] / ((double) x[i - 1] - (double) x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}

// Amplitude of frequency f in x[begin, end), Hann-windowed (a sine of amplitude A reads A).
inline double magnitude_at (const std::vector<float>& x, size_t begin, size_t end, double f, double rate)
{
    return sorbel_test::tone_magnitude (x, begin, end, f, rate);
}
}
