// The per-oscillator micro-filter: its state after a rate change, the amount of 0 and the types
// without a filter passing the input bit for bit, each designed type's measured response, and the
// crossfade of a type change.
#include "RingModDriver.h"
#include "modules/ringmod/MicroFx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <memory>
#include <vector>

TEST (MicroFx, RateSetsLengthsAndClearsTheState)
{
    auto m = std::make_unique<SORBEL_MicroFX_MONO>();
    for (double r : { 44100.0, 96000.0, 500.0, std::nan ("") })
    {
        m->history[5] = 1.0f;
        m->history_dirty = true;
        m->index[0] = 3;
        m->set_rate (r);
        const double used = (r >= 2000.0) ? r : 44100.0;
        EXPECT_EQ (m->rate, used);
        EXPECT_EQ (m->length, (int) (used * 0.01 + 0.5));
        EXPECT_FLOAT_EQ (m->step, 1.0f / (float) (int) (used * 0.005 + 0.5));
        EXPECT_EQ (m->history[5], 0.0f);
        EXPECT_EQ (m->index[0], -1);
        EXPECT_EQ (m->gain[0], 0.5f);
    }
}

TEST (MicroFx, AmountZeroIsBitExactAndUndesignedTypesPassUnchanged)
{
    // Loud noise through every type in turn (each change a crossfade): an amount of 0 leaves every
    // sample as it was. Types without a filter leave them at full amount too.
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (-4.0f, 4.0f);
    const std::vector<float> zero (64, 0.0f), half (64, 0.5f);
    auto check = [&] (SORBEL_MicroFX_MONO& m, int type, const float* amount) {
        std::vector<float> in (64);
        for (auto& v : in)
            v = u (rng);
        auto out = in;
        m.filter (out.data(), 64, type, 220.0f, amount, half.data());
        return std::memcmp (in.data(), out.data(), sizeof (float) * 64) == 0;
    };
    auto m = std::make_unique<SORBEL_MicroFX_MONO>();
    m->set_rate (48000.0);
    for (int type = -1; type <= 40; ++type)
        for (int block = 0; block < 4; ++block)
        {
            EXPECT_TRUE (check (*m, type, zero.data())) << type;
            EXPECT_TRUE (check (*m, 14, zero.data())) << type; // a designed type between
        }
    for (int type : { -1, 0, 4, 11, 28, 40 })
    {
        m->restart();
        for (int block = 0; block < 4; ++block)
            EXPECT_TRUE (check (*m, type, nullptr)) << type;
    }
}

TEST (MicroFx, DesignedTypesHaveTheirResponses)
{
    // Gain of a sine through a type at a fixed position for a 220 Hz oscillator (the formant
    // types: around a base of 440 Hz, or 880), full amount.
    const double f = 220.0;
    auto gain = [] (int type, float pos, double hz, double base, double amplitude) {
        auto m = std::make_unique<SORBEL_MicroFX_MONO>();
        m->set_rate (ringmod_test::kRate);
        std::vector<float> x (16384), p (64, pos);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) (amplitude * std::sin (2.0 * M_PI * hz * (double) i / ringmod_test::kRate));
        for (size_t i = 0; i < x.size(); i += 64)
            m->filter (x.data() + i, 64, type, (float) base, nullptr, p.data());
        return ringmod_test::magnitude_at (x, 8192, x.size(), hz) / amplitude;
    };
    struct Case { int type; float pos; double hz; double lo, hi; const char* what; double base = 0.0, amplitude = 0.25; };
    const double lpf = f * std::exp2 (7.0 * 0.5 - 1.0); // LPF cutoff at position 0.5
    const double hpf = f * std::exp2 (6.0 * 0.5 - 2.0);
    const double bpf = f * std::exp2 (6.0 * 0.5);
    const Case cases[] = {
        { 12, 0.5f, lpf / 8, 0.95, 1.05, "LPF passes below" },   { 12, 0.5f, lpf * 6, 0.0, 0.05, "LPF stops above" },
        { 13, 0.5f, hpf * 8, 0.95, 1.05, "HPF passes above" },   { 13, 0.5f, hpf / 8, 0.0, 0.05, "HPF stops below" },
        { 14, 0.5f, bpf, 0.97, 1.03, "BPF peak" },               { 14, 0.5f, bpf * 8, 0.0, 0.15, "BPF skirt" },
        { 15, 0.5f, 800.0, 0.7, 1.3, "vowel a, F1" },            { 15, 0.5f, 5000.0, 0.0, 0.1, "vowel a, above F3" },
        { 20, 1.0f, f / 8, 0.0, 0.1, "bass taken out" },         { 20, 1.0f, 8 * f, 0.9, 1.1, "highs kept" },
        // Formant types: the vowel where the base is 440, a quarter of the base's interval higher
        // at 880; the rectifiers and the folder enrich the tone before the formants.
        { 21, 0.0f, 325.0, 0.7, 1.3, "hollow: u, F1", 440.0 },   { 21, 0.0f, 5000.0, 0.0, 0.1, "hollow: above F3", 440.0 },
        { 21, 1.0f, 800.0, 0.7, 1.3, "hollow: a, F1", 440.0 },
        { 21, 0.0f, 325.0 * std::exp2 (0.25), 0.7, 1.3, "hollow: u, F1 at base 880", 880.0 },
        { 22, 0.5f, 325.0, 0.7, 1.3, "hollow 2: u, F1", 440.0 },
        { 24, 1.0f, 400.0, 0.0, 0.02, "full-wave: no fundamental", 440.0 },
        { 26, 0.0f, 800.0, 2.5, 3.8, "fold: gain pi at low level, F1 of a", 440.0, 0.01 },
    };
    for (const auto& c : cases)
    {
        const double g = gain (c.type, c.pos, c.hz, c.base > 0.0 ? c.base : f, c.amplitude);
        EXPECT_GE (g, c.lo) << c.what;
        EXPECT_LE (g, c.hi) << c.what;
    }
}

TEST (MicroFx, TypeChangeCrossfadesWithoutAStep)
{
    // A 220 Hz sine through the low-pass, then through a formant type: the change fades over
    // 0.01 s, and no sample around it steps further than the steady sounds do.
    auto m = std::make_unique<SORBEL_MicroFX_MONO>();
    m->set_rate (ringmod_test::kRate);
    std::vector<float> x (9600), p (64, 0.3f);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (0.5 * std::sin (2.0 * M_PI * 220.0 * (double) i / ringmod_test::kRate));
    for (size_t i = 0; i < x.size(); i += 64)
        m->filter (x.data() + i, 64, i < 4800 ? 12 : 21, 220.0f, nullptr, p.data());
    const float steady = std::max (ringmod_test::largest_step (x, 2000, 4800), ringmod_test::largest_step (x, 6000, 9600));
    EXPECT_LT (ringmod_test::largest_step (x, 4700, 5400), 1.1f * steady);
    EXPECT_EQ (m->index[0], 21);
    EXPECT_EQ (m->index[1], -1); // the fade is over
}
