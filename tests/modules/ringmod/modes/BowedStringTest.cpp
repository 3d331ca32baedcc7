// The bowed string as the voice drives it: which periods sound and which clear the string, its
// pitch against the period, how fast it speaks, that it sustains while bowed and rings down after,
// that minutes of hostile drive stay finite, bounded and free of denormals, and that a legato
// copy carries the vibration over to the new key.
#include "modules/ringmod/BowedVoiceBank.h"
#include "../RingModDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
using Bank = SORBEL_BowedVoiceBank<55, 8>;
constexpr double kRate = 48000.0;

std::unique_ptr<Bank> make_bank()
{
    auto b = std::make_unique<Bank>();
    b->enabled = true;
    b->set_rate (kRate);
    return b;
}

// The voice: a sine of the string's frequency at `level`, as the oscillator would hand it over.
struct Bowing
{
    std::unique_ptr<Bank> bank = make_bank();
    double phase = 0.0;
    std::vector<float> out;

    // n samples of key `key` at period P with drive level `level`; returns only the string's part.
    void play (int key, double period, float level, int n, int slot = 0)
    {
        std::vector<float> buf (64), dry (64);
        for (int done = 0; done < n; done += 64)
        {
            for (size_t i = 0; i < 64; ++i)
            {
                dry[i] = level * (float) std::sin (2.0 * M_PI * phase);
                phase += 1.0 / period;
            }
            buf = dry;
            bank->next_frame();
            bank->process (slot, key, false, buf.data(), 64, 0.0, 1.0 / period);
            for (size_t i = 0; i < 64; ++i)
                out.push_back (buf[i] - dry[i]);
        }
    }
};

// Period from the autocorrelation's peak near `guess` (parabolic refinement).
double measured_period (const std::vector<float>& x, size_t begin, size_t end, double guess)
{
    auto corr = [&] (int lag) {
        double s = 0.0;
        for (size_t i = begin; i + (size_t) lag < end; ++i)
            s += (double) x[i] * x[i + (size_t) lag];
        return s;
    };
    int best = (int) guess;
    double top = -1e30;
    for (int lag = (int) (guess * 0.9); lag <= (int) (guess * 1.1) + 1; ++lag)
        if (corr (lag) > top)
        {
            top = corr (lag);
            best = lag;
        }
    const double a = corr (best - 1), b = corr (best), c = corr (best + 1);
    return best + 0.5 * (a - c) / (a - 2.0 * b + c);
}

double rms (const std::vector<float>& x, size_t begin, size_t end)
{
    double s = 0.0;
    for (size_t i = begin; i < end; ++i)
        s += (double) x[i] * x[i];
    return std::sqrt (s / (double) (end - begin));
}
}

TEST (BowedString, PeriodsInsideTheRangeSoundAndOthersClearTheString)
{
    struct Case { double period; bool sounds; };
    for (const auto& c : { Case { 16.0, true }, Case { 9636.47, true }, Case { 15.99, false }, Case { 9636.6, false },
                           Case { 218.18, true } })
    {
        Bowing b;
        b.play (3, c.period, 0.8f, std::max (24000, (int) (12 * c.period)));
        const double level = rms (b.out, b.out.size() / 2, b.out.size());
        if (c.sounds)
        {
            EXPECT_GT (level, 0.02) << c.period;
            EXPECT_TRUE (b.bank->acquire (0, 3)->half[0].started) << c.period;
        }
        else
        {
            EXPECT_EQ (level, 0.0) << c.period;
            EXPECT_FALSE (b.bank->acquire (0, 3)->half[0].started) << c.period;
        }
    }
}

TEST (BowedString, SoundsAtItsPeriodSpeaksSoonSustainsAndRingsDown)
{
    for (double period : { 40.0, 109.09, 218.18, 872.7, 3000.0 })
    {
        Bowing b;
        const int held = std::max (48000, (int) (40 * period));
        b.play (1, period, 0.8f, held);
        const size_t end = b.out.size();
        const double p = measured_period (b.out, end / 2, end, period);
        EXPECT_LT (std::abs (1200.0 * std::log2 (p / period)), 5.0) << period;
        const double steady = rms (b.out, end - (size_t) (8 * period), end);
        EXPECT_GT (steady, 0.05) << period;
        // Speaks within a few periods: periods 3..10 already sound at the string's pitch, at a
        // clear share of the level it grows to.
        EXPECT_GT (rms (b.out, (size_t) (3 * period), (size_t) (10 * period)), 0.15 * steady) << period;
        const double early = measured_period (b.out, (size_t) (3 * period), (size_t) (10 * period), period);
        EXPECT_LT (std::abs (1200.0 * std::log2 (early / period)), 25.0) << period;
        // The voice stops: the string rings down within a second.
        b.play (1, period, 0.0f, 48000);
        EXPECT_LT (rms (b.out, b.out.size() - 4800, b.out.size()), 0.01 * steady) << period;
    }
}

TEST (BowedString, MinutesOfHostileDriveStayFiniteBoundedAndFreeOfDenormals)
{
    // Full-scale noise, DC, silence and huge values in turns, over a range of periods: two minutes.
    auto bank = make_bank();
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> buf (64);
    float peak = 0.0f;
    bool denormal = false;
    const int blocks = (int) (120.0 * kRate / 64.0);
    for (int block = 0; block < blocks; ++block)
    {
        const int kind = (block / 1500) % 5;
        for (auto& v : buf)
            v = kind == 0 ? u (rng) : kind == 1 ? 1.0f : kind == 2 ? 0.0f : kind == 3 ? 1e6f * u (rng) : 1e-30f;
        const double period = 16.0 + 5000.0 * (0.5 + 0.5 * std::sin (block * 0.001));
        bank->next_frame();
        bank->process (2, 7, false, buf.data(), 64, 0.0, 1.0 / period);
        for (float v : buf)
        {
            ASSERT_TRUE (std::isfinite (v));
            if (kind != 3)
                peak = std::max (peak, std::abs (v));
        }
        const auto& h = bank->acquire (2, 7)->half[0];
        for (int i = 0; i < h.loop_length; i += 7)
            denormal = denormal || std::fpclassify (h.line_a[i]) == FP_SUBNORMAL;
    }
    EXPECT_LT (peak, 8.0f);
    EXPECT_FALSE (denormal);
}

TEST (BowedString, LegatoCopyKeepsTheStringRinging)
{
    // Key 1 bowed, then on legato key 2 takes a copy and is played on: no gap in the string's
    // sound at the hand-over, unlike a key that starts from rest.
    const double period = 218.18;
    Bowing b;
    b.play (1, period, 0.8f, 24000);
    const double before = rms (b.out, b.out.size() - 640, b.out.size());
    b.bank->copySource (0, 1, 2);
    const size_t at = b.out.size();
    b.play (2, period * 0.75, 0.8f, 640);
    EXPECT_GT (rms (b.out, at, at + 640), 0.5 * before);

    Bowing fresh;
    fresh.play (2, period * 0.75, 0.8f, 640);
    EXPECT_LT (rms (fresh.out, 0, 640), 0.5 * before);
}
