// The additive modes' partial set: amplitudes from the curve and its modulation, the tables by
// partial, and the renderer's sum with gliding amplitudes.
#include "CoreRig.h"
#include "modules/ringmod/core/PartialSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <limits>
#include <random>

using namespace core_test;

namespace
{
// A reader on the built-in sine at `hz` (48 kHz).
rsplold::ResamplerFltPhaseWarp sine_reader (double hz)
{
    const auto& set = sorbel::ringmod::WaveTableSet::builtin (true);
    rsplold::ResamplerFltPhaseWarp r;
    r.set_interp (set.interp());
    r.set_sample (set.table (0));
    r.set_pitch (std::llround (std::log2 (hz * 2048.0 / kRate) * 65536.0));
    r.clear_buffers();
    return r;
}
}

TEST (PartialSet, AmplitudesFollowTheCurveAndItsModulation)
{
    auto reader = sine_reader (100.0);
    const float flat[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    struct Case { const float* curve; double inc; float mod1, mod2, mod3; std::array<float, 8> a; float gain; };
    const std::array<float, 8> ramp { 0, 1 / 7.f, 2 / 7.f, 3 / 7.f, 4 / 7.f, 5 / 7.f, 6 / 7.f, 1 };
    std::array<float, 8> tilt {}, odd_even {};
    for (int k = 0; k < 8; ++k)
    {
        tilt[(size_t) k] = std::exp2 (((float) k / 7.0f - 0.5f) * 4.0f);
        odd_even[(size_t) k] = k % 2 == 1 ? 1.95f : 0.05f;
    }
    float tilt_sum = 0.0f;
    for (float v : tilt)
        tilt_sum += v;
    for (const auto& c : { Case { flat, 0.001, 0, 0, 0, { 1, 1, 1, 1, 1, 1, 1, 1 }, 1.0f / 8.0f },
                           Case { nullptr, 0.001, 0, 0, 0, ramp, 0.25f },
                           Case { flat, 0.001, 1, 0, 0, tilt, 1.0f / tilt_sum },
                           Case { flat, 0.001, 0, 1, 0, odd_even, 1.0f / 8.0f },
                           Case { flat, 0.1, 0, 0, 0, { 1, 1, 1, 1, 0, 0, 0, 0 }, 0.25f } }) // 5 x 0.1 >= 0.49
    {
        PartialSet set;
        const float gain = prepare_partial_set (set, c.curve, c.inc, c.mod1, c.mod2, c.mod3, reader);
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR (set.amplitude[(size_t) k], c.a[(size_t) k], 1e-5f) << k;
        EXPECT_NEAR (gain, c.gain, 1e-5f);
    }

    // Full formant emphasis at the top partial: the set collapses onto it, keeping its energy
    // divided by its former sum.
    PartialSet set;
    prepare_partial_set (set, flat, 0.001, 0.0f, 0.0f, 1.0f, reader);
    double g2 = 0.0;
    for (int k = 0; k < 8; ++k)
        g2 += std::exp (-4.0 * (k - 7) * (k - 7));
    EXPECT_NEAR (set.amplitude[7], std::sqrt (8.0 / g2) / 8.0, 1e-4);
    EXPECT_LT (set.amplitude[5], 1e-3f * set.amplitude[7]);

    // Higher partials read higher (smoother) mip levels.
    prepare_partial_set (set, flat, 0.02, 0.0f, 0.0f, 0.0f, reader = sine_reader (1000.0));
    EXPECT_GT (set.table[7]._level, set.table[0]._level);
}

TEST (PartialSet, AmplitudesKeptWhileTheirInputsHoldAreThoseMadeAnew)
{
    // One set carried through a run of calls, each changing one input (a curve sample, a
    // multiplier, the step, each modulation, a zero's sign, a curve sample that is not a number)
    // or none: its amplitudes and gain against a set that makes them on every call, to the bit.
    auto reader = sine_reader (220.0);
    struct Inputs { std::array<float, 8> curve; std::array<double, 8> multiplier; double inc; float mod1, mod2, mod3; };
    Inputs in { { 0.9f, 0.1f, 0.5f, 0.7f, 0.3f, 1.0f, 0.2f, 0.6f }, { 1, 2, 3, 4, 5, 6, 7, 8 }, 0.004, 0.0f, 0.0f, 0.0f };
    using Change = void (*) (Inputs&);
    const std::pair<const char*, Change> steps[] = {
        { "first", [] (Inputs&) {} },
        { "nothing", [] (Inputs&) {} },
        { "a curve sample", [] (Inputs& i) { i.curve[3] = 0.25f; } },
        { "a multiplier", [] (Inputs& i) { i.multiplier[6] = 150.0; } }, // past 0.49 cycles: silent
        { "the step", [] (Inputs& i) { i.inc = 0.07; } }, // partials 7 and 8 past 0.49 cycles
        { "the tilt", [] (Inputs& i) { i.mod1 = 0.4f; } },
        { "nothing again", [] (Inputs&) {} },
        { "odd and even", [] (Inputs& i) { i.mod2 = -0.6f; } },
        { "the emphasis", [] (Inputs& i) { i.mod3 = 0.3f; } },
        { "a zero's sign", [] (Inputs& i) { i.mod1 = -0.0f; } },
        { "not a number", [] (Inputs& i) { i.curve[1] = std::numeric_limits<float>::quiet_NaN(); } },
        { "held after it", [] (Inputs&) {} },
        { "the step back", [] (Inputs& i) { i.inc = 0.004; } },
    };
    PartialSet kept;
    for (const auto& [what, change] : steps)
    {
        change (in);
        PartialSet fresh;
        fresh.multiplier = kept.multiplier = in.multiplier;
        const float want = prepare_partial_set (fresh, in.curve.data(), in.inc, in.mod1, in.mod2, in.mod3, reader);
        const float got = prepare_partial_set (kept, in.curve.data(), in.inc, in.mod1, in.mod2, in.mod3, reader);
        EXPECT_EQ (std::bit_cast<uint32_t> (got), std::bit_cast<uint32_t> (want)) << what;
        for (int k = 0; k < 8; ++k)
        {
            EXPECT_EQ (std::bit_cast<uint32_t> (kept.amplitude[(size_t) k]), std::bit_cast<uint32_t> (fresh.amplitude[(size_t) k]))
                << what << " partial " << k;
            EXPECT_EQ (kept.table[(size_t) k]._table, fresh.table[(size_t) k]._table) << what << " partial " << k;
        }
    }
}

TEST (PartialSet, RendererSumsPartialsAtTheirRatiosWithGlidingAmplitudes)
{
    const double hz = 375.0, inc = hz / kRate;
    auto reader = sine_reader (hz);
    PartialSet set;
    const float curve[8] = { 0, 0, 1, 0, 0, 0, 0, 0 }; // the third partial alone
    prepare_partial_set (set, curve, inc, 0.0f, 0.0f, 0.0f, reader);
    PartialVoice voice;
    voice.phase[5] = 0.25;
    std::vector<float> out (24000), scratch (64);
    double last_level = 0.0;
    bool rising = true;
    for (int b = 0; b < 24000 / 64; ++b)
    {
        render_partial_set (set, voice, 1.0f, inc, 0.01, reader, out.data() + b * 64, scratch.data(), 64);
        rising = rising && voice.second[2] >= last_level && voice.second[2] <= 1.0f;
        last_level = voice.second[2];
    }
    EXPECT_TRUE (rising);
    EXPECT_EQ (voice.second[2], 1.0); // snapped onto the target
    EXPECT_NEAR (amplitude (out, 3 * hz), 1.0, 0.02); // the band-limited table's sine peaks near 0.99
    EXPECT_LT (amplitude (out, hz), 1e-3);
    // A silent partial only moves its phase: 24000 samples at 6 x 375 Hz are whole cycles.
    EXPECT_NEAR (voice.phase[5], 0.25, 1e-6);
}

TEST (PartialSet, GainsSmoothedSideBySideEqualOnePairAtATime)
{
    // Pairs far from, near (within and just past the snap, the second one near while the first is
    // not) and on their targets, a target that is not a number, odd and even counts and run
    // lengths, gains written one float off a 16-byte boundary: the gains and the smoother states
    // equal add_smoothed's (reads of 1 into zeros) to the bit.
    using namespace sorbel::ringmod::core;
    std::mt19937 rng (17);
    std::uniform_real_distribution<double> u (-1.0, 2.0);
    const double starts[] = { 0.0, 0.3, 1.0 };
    for (int trial = 0; trial < 300; ++trial)
    {
        const int count = 1 + trial % kPartials;
        const int m = 1 + int (rng () % kPhaseRun);
        const double c = trial % 5 == 0 ? 1.0 : trial % 5 == 1 ? 0.05 : u (rng) * 0.3 + 0.35;
        double target[kPartials], a1[kPartials], a2[kPartials], b1[kPartials], b2[kPartials];
        double* s1[kPartials];
        double* s2[kPartials];
        for (int q = 0; q < count; ++q)
        {
            const int kind = int (rng () % 6);
            target[q] = kind == 4 && trial % 7 == 0 ? std::numeric_limits<double>::quiet_NaN () : u (rng);
            const double t = std::isfinite (target[q]) ? target[q] : 0.5;
            a1[q] = kind == 0 ? u (rng) : kind == 1 ? t + 0.6e-10 : kind == 2 ? t + 3e-10 : kind == 3 ? t : kind == 5 ? t + 5e-10 : starts[q % 3];
            a2[q] = kind == 1 ? t - 0.4e-10 : kind == 3 ? t : kind == 5 ? t - 0.5e-10 : u (rng);
            b1[q] = a1[q];
            b2[q] = a2[q];
            s1[q] = &a1[q];
            s2[q] = &a2[q];
        }
        alignas (16) float buffer[kPartials * kPhaseRun + 1] = {};
        auto* shifted = reinterpret_cast<float (*)[kPhaseRun]> (buffer + 1);
        smooth_gains (target, s1, s2, c, count, m, shifted);
        std::vector<float> ones ((size_t) m, 1.0f);
        for (int q = 0; q < count; ++q)
        {
            std::vector<float> one ((size_t) m, 0.0f);
            add_smoothed (ones.data(), target[q], b1[q], b2[q], c, one.data(), m);
            for (int i = 0; i < m; ++i)
                ASSERT_EQ (std::bit_cast<uint32_t> (shifted[q][i]), std::bit_cast<uint32_t> (one[(size_t) i]))
                    << trial << " " << q << " " << i;
            ASSERT_EQ (std::bit_cast<uint64_t> (a1[q]), std::bit_cast<uint64_t> (b1[q])) << trial << " " << q;
            ASSERT_EQ (std::bit_cast<uint64_t> (a2[q]), std::bit_cast<uint64_t> (b2[q])) << trial << " " << q;
        }
    }
}

TEST (PartialSet, CarrierPhasesOnEachPathEqualOneAtATime)
{
    // Starts inside and far outside a cycle, negative and huge steps, not a number and infinity,
    // every length up to a chunk, written one double off a 32-byte boundary: each path's phases
    // equal p0 + j x inc made one at a time, to the bit.
    using namespace sorbel::ringmod::core;
    std::mt19937 rng (29);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double starts[] = { 0.0, 0.999, -0.25, 3.0e6, nan, inf };
    const double steps[] = { 0.0, 1e-3, 0.4999, -0.01, 7.5, 1e300, nan, -inf };
    for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx })
    {
        if (! rsplold::kernel_path_runs (path))
            continue;
        for (int trial = 0; trial < 400; ++trial)
        {
            const double p0 = trial % 3 == 0 ? starts[(size_t) trial / 3 % std::size (starts)] : u (rng) * 4.0;
            const double inc = trial % 2 == 0 ? steps[(size_t) trial / 2 % std::size (steps)] : u (rng) * 0.5;
            const int n = trial % 65;
            alignas (32) double buffer[kPhaseRun + 1];
            std::fill (std::begin (buffer), std::end (buffer), -7.0);
            carrier_phases_on (path, p0, inc, n, buffer + 1);
            for (int j = 0; j < n; ++j)
                ASSERT_EQ (std::bit_cast<uint64_t> (buffer[j + 1]), std::bit_cast<uint64_t> (p0 + j * inc))
                    << int (path) << " " << trial << " " << j;
            for (int j = n + 1; j <= kPhaseRun; ++j)
                ASSERT_EQ (buffer[j], -7.0) << "written past the end: " << int (path) << " " << trial;
            ASSERT_EQ (buffer[0], -7.0) << "written before the start";
        }
    }
}

TEST (PartialSet, ScaleOnEachPathEqualsOneAtATime)
{
    // Random values with denormals, zeros of both signs, infinities and not a number among them,
    // scales of 0, 1/8, -1 and random ones, every length up to a chunk, one float off a 32-byte
    // boundary: each path's products equal x x scale made one at a time, to the bit.
    using namespace sorbel::ringmod::core;
    std::mt19937 rng (31);
    std::uniform_real_distribution<float> u (-2.0f, 2.0f);
    const float specials[] = { 0.0f, -0.0f, 1e-40f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    const float scales[] = { 0.0f, 0.125f, -1.0f, 1.0f / 7.0f };
    for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx })
    {
        if (! rsplold::kernel_path_runs (path))
            continue;
        for (int trial = 0; trial < 300; ++trial)
        {
            const int n = trial % 65;
            const float scale = trial % 2 == 0 ? scales[(size_t) trial / 2 % std::size (scales)] : u (rng);
            alignas (32) float buffer[kPhaseRun + 2];
            float expected[kPhaseRun + 2];
            for (size_t i = 0; i < std::size (buffer); ++i)
            {
                buffer[i] = rng () % 9 == 0 ? specials[rng () % std::size (specials)] : u (rng);
                expected[i] = buffer[i];
            }
            for (int i = 0; i < n; ++i)
                expected[i + 1] = expected[i + 1] * scale;
            scale_on (path, buffer + 1, n, scale);
            for (size_t i = 0; i < std::size (buffer); ++i)
                ASSERT_EQ (std::bit_cast<uint32_t> (buffer[i]), std::bit_cast<uint32_t> (expected[i]))
                    << int (path) << " " << trial << " " << i;
        }
    }
}
