// Drives a warp-variant oscillator engine as the slot does: notes handed over per block, the
// unison renderer called per 64-sample sub-block, output collected; plus the measurements the
// engine's tests share (frequency by zero crossings, spectrum peaks, largest sample step).
#pragma once

#include "support/ToneMeasure.h"

#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "shapes/ShapeStore.h"

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace ringmod_test
{
constexpr double kRate = 48000.0;

struct Driver
{
    std::unique_ptr<Vorlo_FX_RingMod> engine;
    sorbel::ringmod::UnisonArgs args;
    std::vector<sorbel::ShotNote> held;
    juce::uint32 clock = 1;
    std::vector<float> left, right;

    // tables: curve tables for the shapes the engine reads (null: shapes count as absent, and
    // there is no wave bank).
    explicit Driver (fast_Bezier* tables = nullptr)
        : engine (std::make_unique<Vorlo_FX_RingMod> (kRate, 64, tables, 1))
    {
        engine->set_Samplerate (kRate);
        engine->twister.seed (12345); // the voices' random pitches and phases repeat run to run
        args.unison_count = 2;
        args.on = true;
        held.reserve (128);
    }

    void press (int note, int offset = 0)
    {
        held.push_back ({ note, clock++ });
        engine->SEND_MIDISHOT_NOTE_TO_SORBEL (held);
        engine->current_note = note;
        engine->midishot_offset = offset;
    }

    void release (int note)
    {
        std::erase_if (held, [note] (const sorbel::ShotNote& s) { return s.note == note; });
        engine->SEND_MIDISHOT_NOTE_TO_SORBEL (held);
    }

    // One sub-block of n samples as the slot runs it, over an input of `input` on both sides:
    // split where the pending note starts.
    void block (int n, float input = 0.0f)
    {
        const size_t at = left.size();
        left.resize (at + (size_t) n, input);
        right.resize (at + (size_t) n, input);
        float* l = left.data() + at;
        float* r = right.data() + at;
        const int c = engine->midishot_offset;
        if (c >= 0 && c < n)
        {
            if (c > 0)
                call (l, r, c, false);
            call (l + c, r + c, n - c, true);
        }
        else
            call (l, r, n, false);
    }

    void call (float* l, float* r, int n, bool atNote)
    {
        auto a = args;
        a.left = l;
        a.right = r;
        a.n = n;
        a.starts_at_note = atNote;
        delete engine->UNISON_filter (a);
    }

    void run (double seconds)
    {
        const int total = (int) (seconds * kRate);
        for (int done = 0; done < total; done += 64)
            block (64);
    }

    int sounding_groups() const
    {
        int count = 0;
        for (const auto& g : engine->voices->groups)
            count += g.sounding() ? 1 : 0;
        return count;
    }
};

// Mean frequency of a signal over [begin, end) from its rising zero crossings (linear
// interpolation between samples).
inline double crossing_frequency (const std::vector<float>& x, size_t begin, size_t end)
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
    return count > 1 ? (count - 1) * kRate / (last - first) : 0.0;
}

// Magnitude of frequency f in x[begin, end), Hann-windowed, normalised so a sine of amplitude A
// reads A.
inline double magnitude_at (const std::vector<float>& x, size_t begin, size_t end, double f)
{
    return sorbel_test::tone_magnitude (x, begin, end, f, kRate);
}

// Local maxima of the spectrum between lo and hi Hz (step Hz apart) above `floor`.
inline std::vector<double> spectrum_peaks (const std::vector<float>& x, size_t begin, size_t end, double lo,
                                           double hi, double step, double floor)
{
    std::vector<double> mags;
    for (double f = lo; f <= hi; f += step)
        mags.push_back (magnitude_at (x, begin, end, f));
    std::vector<double> peaks;
    for (size_t i = 1; i + 1 < mags.size(); ++i)
        if (mags[i] > floor && mags[i] >= mags[i - 1] && mags[i] > mags[i + 1])
        {
            // Parabolic refinement of the peak position.
            const double a = mags[i - 1], b = mags[i], c = mags[i + 1];
            const double d = 0.5 * (a - c) / (a - 2.0 * b + c);
            peaks.push_back (lo + ((double) i + d) * step);
        }
    return peaks;
}

inline float largest_step (const std::vector<float>& x, size_t begin, size_t end)
{
    float worst = 0.0f;
    for (size_t i = begin + 1; i < end; ++i)
        worst = std::max (worst, std::abs (x[i] - x[i - 1]));
    return worst;
}

inline double cents (double f, double ref) { return 1200.0 * std::log2 (f / ref); }
}
