// The render core's shared laws: the ratio switches, the gain and crossfade pair behind every
// warped read, the curve bends, the two level mixes, the string loop filter design and the phase
// reads' passes.
#include "modules/ringmod/core/RenderCoreMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <numbers>
#include <limits>
#include <random>
#include <vector>

using namespace sorbel::ringmod::core;

TEST (RenderCoreMath, RatioSwitchesCombine)
{
    struct Case { int flags; double ratio; };
    for (const auto& c : { Case { 0, 1.0 },
                           Case { kRatio3to2 | kRatio2, 3.0 },
                           Case { kRatio3to2 | kRatio2 | kRatioDiv, 1.0 / 3.0 },
                           Case { kRatio4, 4.0 },
                           Case { kRatio3to2 | kRatio2 | kRatio4 | kRatioAlt, 17.0859375 },
                           Case { kRatio3to2 | kRatio2 | kRatioAlt, 3.375 },
                           Case { kRatio4 | kRatioAlt | kRatioDiv, 1.0 / 5.0625 },
                           Case { kRatioDiv, 0.75 },
                           Case { kRatioAlt, 1.25 },
                           Case { kRatioDiv | kRatioAlt, (double) 1.6666666f } })
        EXPECT_DOUBLE_EQ (ratio_of_flags (c.flags), c.ratio) << c.flags;
    // Bits above the five switches change nothing, negative values included.
    for (int flags : { 0, 7, 13, 31 })
        for (int high : { 32, 64, 1 << 20, -32, std::numeric_limits<int>::min() })
            EXPECT_EQ (ratio_of_flags (flags | high), ratio_of_flags (flags)) << flags << " " << high;
    // "ALT" with multiplier bits: to the bit the power of 1.5 (or its inverse) a power function gives.
    for (int n = 1; n < 8; ++n)
        for (int div : { 0, kRatioDiv })
        {
            const double p = std::pow (1.5, (double) n);
            EXPECT_EQ (std::bit_cast<uint64_t> (ratio_of_flags (n | kRatioAlt | div)), std::bit_cast<uint64_t> (div ? 1.0 / p : p)) << n << " " << div;
        }
}

TEST (RenderCoreMath, GainPairGivesWetAndDryShares)
{
    // The reader blends warped x and plain y as x clamp(2m) + y clamp(2 - 2m) at wet position m;
    // times the gain this must be W x + D y for every level a and wet gain w.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (float a : { 0.0f, 0.1f, 0.25f, 0.5f, 0.7f, 1.0f })
        for (float w : { 0.0f, 0.3f, 1.0f, 1.8f })
        {
            const auto p = gain_crossfade_pair (a, w);
            const float x = u (rng), y = u (rng);
            const float read = x * std::clamp (2.0f * p.crossfade, 0.0f, 1.0f) + y * std::clamp (2.0f - 2.0f * p.crossfade, 0.0f, 1.0f);
            const float W = std::min (1.0f, 2.0f * a) * w, D = std::min (1.0f, 2.0f - 2.0f * a);
            EXPECT_NEAR (p.gain * read, W * x + D * y, 1e-5f) << a << " " << w;
            EXPECT_GE (p.crossfade, 0.0f);
            EXPECT_LE (p.crossfade, 1.0f);
        }
}

TEST (RenderCoreMath, BendsKeepEndsAndCentre)
{
    for (float o : { -1.0f, -0.4f, 0.0f, 0.3f, 1.0f })
    {
        EXPECT_NEAR (curve_bend (0.0f, o), 0.0f, 1e-6f);
        EXPECT_NEAR (curve_bend (0.5f, o), 0.5f, 1e-6f);
        EXPECT_NEAR (curve_bend (1.0f, o), 1.0f, 1e-6f);
        float last = -1.0f;
        for (int i = 0; i <= 100; ++i) // monotonic: the bend reshapes, never folds
        {
            const float v = curve_bend ((float) i / 100.0f, o);
            EXPECT_GE (v, last - 1e-6f);
            last = v;
        }
    }
    EXPECT_NEAR (curve_bend (0.8f, 0.0f), 0.8f, 1e-6f);
    EXPECT_GT (curve_bend (0.8f, 0.5f), 0.8f);  // saturates toward the ends
    EXPECT_LT (curve_bend (0.8f, -0.5f), 0.8f); // pulls toward the centre
    EXPECT_NEAR (triangle_fold (0.3f, 0.0f), 0.3f, 1e-6f);
    EXPECT_NEAR (triangle_fold (1.0f, 1.0f), 0.5f, 1e-6f); // folded six times: full scale lands mid-way
}

TEST (RenderCoreMath, LevelMixesFollowTheDryWetLaw)
{
    struct Case { float a, w, identity, branch; };
    // identity: factor on the tone; branch: wet x W + dry x D for wet 1 and dry 0.5.
    for (const auto& c : { Case { 0.0f, 1.0f, 1.0f, 0.5f }, Case { 0.5f, 1.0f, 2.0f, 1.5f },
                           Case { 1.0f, 0.0f, 0.0f, 0.0f }, Case { 1.0f, 0.5f, 0.5f, 0.5f },
                           Case { 0.25f, 1.0f, 1.5f, 1.0f } })
    {
        float tone[3] = { 1.0f, -1.0f, 0.5f };
        SORBEL_apply_identity_level_mix (tone, 3, &c.w, 0, &c.a, 0, 0, nullptr);
        EXPECT_FLOAT_EQ (tone[0], c.identity);
        EXPECT_FLOAT_EQ (tone[1], -c.identity);
        float dry[2] = { 0.5f, 0.5f };
        const float wet[2] = { 1.0f, 1.0f };
        SORBEL_mix_wet_branch (dry, wet, 2, &c.w, 0, &c.a, 0, 0, nullptr);
        EXPECT_FLOAT_EQ (dry[1], c.branch);
    }

    // The curve level scales a per sample (ramp from 0 toward 1 over 4 samples, offset 2).
    SORBEL_WarpCurveVoiceValues v;
    v.active = v.level_on = v.ramp = true;
    v.ramp_start = 0.0f;
    v.ramp_step = 0.25f;
    v.ramp_end = 1.0f;
    v.ramp_length = 4;
    const float a = 1.0f, w = 0.0f; // the wet side is silent, so the factor is min(1, 2 - 2a')
    float tone[3] = { 1.0f, 1.0f, 1.0f };
    SORBEL_apply_identity_level_mix (tone, 3, &w, 0, &a, 0, 2, &v);
    EXPECT_FLOAT_EQ (tone[0], 0.5f); // index 2: a' = 0.75, so D = 0.5
    EXPECT_FLOAT_EQ (tone[1], 0.0f);                                       // index 3: the end level 1
    float none[1] = { 1.0f };
    SORBEL_apply_identity_level_mix (none, 0, &w, 0, &a, 0, 0, nullptr);   // n = 0: untouched
    EXPECT_EQ (none[0], 1.0f);
}

TEST (RenderCoreMath, StringLoopTapsAddNoDelayAtTheHarmonicsAndGiveTheCurveGains)
{
    // Tap k sits kL/16 before the loop end: at harmonic m it turns by 2 pi m k / 16. The response
    // there must be real (no detuning) and follow the curve's gains 0.85 v + 0.15, with nothing
    // at DC and no gain anywhere above 1.
    const float in[8] = { 1.0f, 0.9f, 0.7f, 0.5f, 0.3f, 0.2f, 0.1f, 0.0f };
    float h[16];
    StringLoopCache cache;
    SORBEL_make_string_loop_filter (in, h, &cache);
    auto response = [&h] (double mu) {
        std::complex<double> r {};
        for (int k = 0; k < 16; ++k)
            r += (double) h[k] * std::polar (1.0, 2.0 * std::numbers::pi * mu * k / 16.0);
        return r;
    };
    const double first = response (1.0).real();
    for (int m = 1; m <= 8; ++m)
    {
        const auto r = response (m);
        EXPECT_NEAR (r.imag(), 0.0, 1e-6) << m;
        EXPECT_NEAR (r.real() / first, 0.85 * in[m - 1] + 0.15, 1e-5) << m;
    }
    EXPECT_NEAR (std::abs (response (0.0)), 0.0, 1e-6);
    double peak = 0.0;
    for (int f = 0; f <= 4096; ++f)
        peak = std::max (peak, std::abs (response (8.0 * f / 4096.0)));
    EXPECT_LE (peak, 1.0 + 1e-3);
    EXPECT_GT (first, 0.9); // the loudest harmonic comes close to the scale

    float again[16];
    SORBEL_make_string_loop_filter (in, again, &cache);
    EXPECT_TRUE (std::equal (h, h + 16, again));
    EXPECT_TRUE (cache.entries[0].valid);
    EXPECT_FALSE (cache.entries[1].valid); // the second design came from the cache
}

TEST (RenderCoreMath, ThePhaseReadPassesGiveTheSameValuesOnEveryPath)
{
    // Phases and values in and past 0..1, of either sign, zeros, subnormal, infinite and not a
    // number (or none of these, every third run), in runs of every length up to three 256-bit
    // groups and a tail, from buffers one element off their alignment: every path this processor
    // runs gives the plain conversion (with and without the finiteness test) and choice to the
    // bit, tells whether every float is finite, and writes nothing past the run.
    std::mt19937 rng (363);
    std::uniform_real_distribution<double> u (-1.5, 2.5);
    const double specials[] = { 0.0, -0.0, 1e-310, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(), 1e40, 0.999999999999 };
    for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx })
    {
        if (! rsplold::kernel_path_runs (path))
            continue;
        for (int count = 0; count <= 27; ++count)
        {
            std::vector<double> p_store ((size_t) count + 1);
            double* p = p_store.data() + 1;
            for (int k = 0; k < count; ++k)
                p[k] = k % 5 == 2 && count % 3 != 0 ? specials[rng() % std::size (specials)] : u (rng);
            std::vector<float> got ((size_t) count + 2, -3.0f), want ((size_t) count + 2, -3.0f);
            bool finite = true;
            for (int k = 0; k < count; ++k)
            {
                want[(size_t) k + 1] = (float) p[k];
                finite = finite && std::isfinite (want[(size_t) k + 1]);
            }
            std::vector<float> plain ((size_t) count + 2, -3.0f);
            doubles_to_floats (path, p, count, plain.data() + 1);
            for (size_t k = 0; k < plain.size(); ++k)
                ASSERT_EQ (std::bit_cast<uint32_t> (plain[k]), std::bit_cast<uint32_t> (want[k])) << count << " " << k;
            EXPECT_EQ (phases_as_floats (path, p, count, got.data() + 1), finite) << count;
            for (size_t k = 0; k < got.size(); ++k)
                ASSERT_EQ (std::bit_cast<uint32_t> (got[k]), std::bit_cast<uint32_t> (want[k])) << count << " " << k;
            for (int k = 0; k < count; ++k)
                want[(size_t) k + 1] = std::isfinite (want[(size_t) k + 1]) ? want[(size_t) k + 1] : 0.5f;
            finite_or_half (path, got.data() + 1, count);
            for (size_t k = 0; k < got.size(); ++k)
                ASSERT_EQ (std::bit_cast<uint32_t> (got[k]), std::bit_cast<uint32_t> (want[k])) << count << " " << k;
        }
    }
}

TEST (RenderCoreMath, PhaseWarpOffsetsAreThePlainArithmeticOnEveryPath)
{
    // Curve values and phases in and past 0..1, one curve value not a number, depths of 0, small,
    // large and negative, runs of every length up to three groups and a tail, from buffers one
    // element off their alignment: the same warps to the bit on every path this processor runs,
    // and nothing written past the run.
    std::mt19937 rng (365);
    std::uniform_real_distribution<float> u (-0.4f, 1.4f);
    std::uniform_real_distribution<double> phase (-0.1, 1.1);
    for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx })
    {
        if (! rsplold::kernel_path_runs (path))
            continue;
        for (double depth : { 0.0, 0.0123, 3.7, -1.9 })
            for (int count = 0; count <= 14; ++count)
            {
                std::vector<float> curve_store ((size_t) count + 1), got ((size_t) count + 2, -3.0f), want ((size_t) count + 2, -3.0f);
                std::vector<double> phase_store ((size_t) count + 1);
                float* curve = curve_store.data() + 1;
                double* p = phase_store.data() + 1;
                for (int q = 0; q < count; ++q)
                {
                    curve[q] = q == 6 ? std::numeric_limits<float>::quiet_NaN() : u (rng);
                    p[q] = phase (rng);
                    want[(size_t) q + 1] = (float) ((curve[q] - p[q]) * depth);
                }
                phase_warp_offsets (path, curve, p, count, depth, got.data() + 1);
                for (size_t k = 0; k < got.size(); ++k)
                    ASSERT_EQ (std::bit_cast<uint32_t> (got[k]), std::bit_cast<uint32_t> (want[k])) << depth << " " << count << " " << k;
            }
    }
}

TEST (RenderCoreMath, SteadyModulatorGainsAreThePlainArithmeticOnEveryPath)
{
    // Amplitude and ring modulation, depths of 0, between and past 1, curve values in and past
    // 0..1 and not finite, runs of every length up to two groups of eight, a group of four and a tail, from buffers one
    // element off their alignment: the same samples to the bit on every path this processor runs.
    std::mt19937 rng (364);
    std::uniform_real_distribution<float> u (-0.4f, 1.4f);
    for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx })
    {
        if (! rsplold::kernel_path_runs (path))
            continue;
        for (bool ring : { false, true })
            for (double d : { 0.0, 0.37, 1.0, 1.8 })
                for (int count = 0; count <= 23; ++count)
                {
                    std::vector<float> curve_store ((size_t) count + 1), x ((size_t) count + 2), want;
                    float* curve = curve_store.data() + 1;
                    for (int j = 0; j < count; ++j)
                        curve[j] = j == 5 ? std::numeric_limits<float>::quiet_NaN() : u (rng);
                    for (auto& v : x)
                        v = u (rng) - 0.5f;
                    want = x;
                    const float ds = 0.3f, ws = 0.9f, w = 0.75f;
                    for (int j = 0; j < count; ++j)
                    {
                        const double m = curve[j];
                        const float g = (float) ((1.0 - d) + (ring ? 2.0 * m - 1.0 : m) * d);
                        want[(size_t) j + 1] *= ds + g * ws * w;
                    }
                    // From a tone elsewhere (its neighbours untouched), and over the tone in place.
                    std::vector<float> apart (x.size(), -3.0f);
                    steady_modulator_gains (path, ring, x.data() + 1, apart.data() + 1, curve, count, 1.0 - d, d, ds, ws, w);
                    steady_modulator_gains (path, ring, x.data() + 1, x.data() + 1, curve, count, 1.0 - d, d, ds, ws, w);
                    for (size_t k = 0; k < x.size(); ++k)
                    {
                        ASSERT_EQ (std::bit_cast<uint32_t> (x[k]), std::bit_cast<uint32_t> (want[k])) << ring << " " << d << " " << count << " " << k;
                        const bool inside = k >= 1 && k <= (size_t) count;
                        ASSERT_EQ (std::bit_cast<uint32_t> (apart[k]), std::bit_cast<uint32_t> (inside ? want[k] : -3.0f)) << "apart " << k;
                    }
                }
    }
}

TEST (RenderCoreMath, SteadyWetDryMixIsThePlainArithmeticOnEveryPath)
{
    // The voice shaper's mix with one level for the block, written over its dry input as the curve
    // path does and into a buffer of its own: runs of every length up to three groups and a tail,
    // from buffers one element off their alignment, values not finite among them; the same samples
    // to the bit on every path this processor runs.
    std::mt19937 rng (3641);
    std::uniform_real_distribution<float> u (-1.5f, 1.5f);
    for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx })
    {
        if (! rsplold::kernel_path_runs (path))
            continue;
        for (bool in_place : { false, true })
            for (int n = 0; n <= 27; ++n)
            {
                std::vector<float> wet_store ((size_t) n + 1), dry ((size_t) n + 2), out ((size_t) n + 2, -7.0f);
                float* wet = wet_store.data() + 1;
                for (int i = 0; i < n; ++i)
                    wet[i] = i == 9 ? std::numeric_limits<float>::infinity() : u (rng);
                for (auto& v : dry)
                    v = u (rng);
                if (dry.size() > 4)
                    dry[4] = std::numeric_limits<float>::quiet_NaN();
                const float w = 0.8f, ws = 0.65f, ds = 1.0f;
                std::vector<float> want = in_place ? dry : out;
                for (int i = 0; i < n; ++i)
                    want[(size_t) i + 1] = wet[i] * w * ws + dry[(size_t) i + 1] * ds;
                float* into = (in_place ? dry.data() : out.data()) + 1;
                steady_wet_dry_mix (path, into, wet, dry.data() + 1, n, w, ws, ds);
                const auto& got = in_place ? dry : out;
                for (size_t k = 0; k < got.size(); ++k)
                    ASSERT_EQ (std::bit_cast<uint32_t> (got[k]), std::bit_cast<uint32_t> (want[k])) << in_place << " " << n << " " << k;
            }
    }
}

TEST (RenderCoreMath, SteadyBranchMixIsThePlainArithmeticOnEveryPath)
{
    // The wet branch mix with one level for the block, over its dry input: runs of every length
    // up to three groups of eight and a tail, from buffers one element off their alignment,
    // levels at the ends and between (a gain of 0 against values not finite among them); the
    // same samples to the bit on every path this processor runs, and the same as the mix of the
    // level streams gives.
    std::mt19937 rng (3643);
    std::uniform_real_distribution<float> u (-1.5f, 1.5f);
    for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx })
    {
        if (! rsplold::kernel_path_runs (path))
            continue;
        for (float a : { 0.0f, 0.3f, 0.5f, 0.83f, 1.0f })
            for (int n = 0; n <= 27; ++n)
            {
                std::vector<float> wet_store ((size_t) n + 1), dry ((size_t) n + 2);
                float* wet = wet_store.data() + 1;
                for (int i = 0; i < n; ++i)
                    wet[i] = i == 9 ? std::numeric_limits<float>::infinity() : u (rng);
                for (auto& v : dry)
                    v = u (rng);
                if (dry.size() > 4)
                    dry[4] = std::numeric_limits<float>::quiet_NaN();
                const float g = 0.8f, ws = wet_side (a), ds = dry_side (a);
                std::vector<float> want = dry, streams = dry;
                for (int i = 0; i < n; ++i)
                    want[(size_t) i + 1] = wet[i] * ws * g + dry[(size_t) i + 1] * ds;
                steady_branch_mix (path, dry.data() + 1, wet, n, ws, g, ds);
                SORBEL_mix_wet_branch (streams.data() + 1, wet, n, &g, 0, &a, 0, 0, nullptr);
                for (size_t k = 0; k < dry.size(); ++k)
                {
                    ASSERT_EQ (std::bit_cast<uint32_t> (dry[k]), std::bit_cast<uint32_t> (want[k])) << a << " " << n << " " << k;
                    ASSERT_EQ (std::bit_cast<uint32_t> (streams[k]), std::bit_cast<uint32_t> (want[k])) << a << " " << n << " " << k;
                }
            }
    }
}

TEST (RenderCoreMath, SteadyToneBlendIsThePlainArithmeticOnEveryPath)
{
    // A mode's blend with the tone once its amount has arrived, written over the mode's output and
    // into a buffer of its own: runs of every length up to three groups of eight and a tail, from
    // buffers one element off their alignment, amounts at the ends and between, values not
    // finite among the inputs; the same samples to the bit on every path this processor runs.
    std::mt19937 rng (3642);
    std::uniform_real_distribution<float> u (-1.5f, 1.5f);
    for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx })
    {
        if (! rsplold::kernel_path_runs (path))
            continue;
        for (double d : { 0.0, 0.3711, 1.0 })
            for (bool in_place : { false, true })
                for (int n = 0; n <= 27; ++n)
                {
                    std::vector<float> tone_store ((size_t) n + 1), y ((size_t) n + 2), out ((size_t) n + 2, -7.0f);
                    float* tone = tone_store.data() + 1;
                    for (int i = 0; i < n; ++i)
                        tone[i] = i == 9 ? std::numeric_limits<float>::infinity() : u (rng);
                    for (auto& v : y)
                        v = u (rng);
                    if (y.size() > 4)
                        y[4] = std::numeric_limits<float>::quiet_NaN();
                    // Gains below 1, and the unit gains a full level and wet side give.
                    const bool unit = n % 2 == 1;
                    const float ds = unit ? 0.0f : 0.9f, ws = unit ? 1.0f : 0.65f, w = unit ? 1.0f : 0.8f;
                    const double keep = 1.0 - d;
                    std::vector<float> want = in_place ? y : out;
                    for (int i = 0; i < n; ++i)
                    {
                        const float t = tone[i];
                        const float mixed = (float) (keep * t + d * y[(size_t) i + 1]);
                        want[(size_t) i + 1] = t * ds + mixed * ws * w;
                    }
                    float* into = (in_place ? y.data() : out.data()) + 1;
                    steady_tone_blend (path, into, tone, y.data() + 1, n, keep, d, ds, ws, w);
                    const auto& got = in_place ? y : out;
                    for (size_t k = 0; k < got.size(); ++k)
                        ASSERT_EQ (std::bit_cast<uint32_t> (got[k]), std::bit_cast<uint32_t> (want[k]))
                            << d << " " << in_place << " " << n << " " << k;
                }
    }
}
