// The serial phase chains of modes 1-5: mode 5's FM steps, whose run finds its deviations ahead,
// and the modulator's phase steps give the step-by-step law's values.
#include "dsp/foundation/rsplold/KernelPath.h"
#include "modules/ringmod/core/FmSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace sorbel::ringmod::core;

TEST (FmSteps, ARunEqualsTheStepsOneByOneToTheBit)
{
    // Depths that have arrived (the run's own loop) and ones still moving, being taken away or
    // taken away already (step by step), modulator values past 0..1 and one not a number,
    // deviations that wrap the offset either way, odd counts: every read offset, the offset and
    // the depth left at the end are the single steps'.
    std::mt19937 rng (36);
    std::uniform_real_distribution<double> u (-0.2, 1.2);
    const double k_fm = 1.0 - std::exp (-1.0 / (2 * 0.005 * 48000.0));
    struct Case
    {
        double d, T, step;
    };
    const Case cases[] = { { 1.0, 1.0, 0.003 }, { 7.5, 7.5, 0.04 }, { 64.0, 64.0, 0.3 }, { -2.0, -2.0, 0.01 },
                           { 0.2, 1.0, 0.003 }, { 1.0, 0.0, 0.003 }, { 0.0, 0.0, 0.003 }, { 1.0 + 1e-12, 1.0, 0.003 } };
    for (const Case& c : cases)
        for (int count : { 1, 7, 64 })
            for (int round = 0; round < 20; ++round)
            {
                std::vector<double> m ((size_t) count);
                for (auto& v : m)
                    v = u (rng);
                if (round == 3)
                    m[(size_t) count / 2] = std::numeric_limits<double>::quiet_NaN();
                double start = std::uniform_real_distribution<double> (0.0, 1.0) (rng);
                // Offsets at the wrap from either side, and deviations so small that an offset
                // just below 0 wraps to 1 itself (which reads as 0).
                if (round == 4 || round == 5 || round == 7)
                    start = round == 5 ? -0.0 : 0.0;
                if (round == 6)
                    start = std::nextafter (1.0, 0.0);
                if (round == 5 || round == 7)
                {
                    const double near_half[] = { std::nextafter (0.5, 0.0), 0.5, std::nextafter (0.5, 1.0) };
                    for (auto& v : m)
                        v = near_half[rng() % 3];
                }

                double d_one = c.d, offset_one = start;
                std::vector<float> warp_one ((size_t) count), warp_run ((size_t) count);
                for (int q = 0; q < count; ++q)
                    fm_step (d_one, offset_one, m[(size_t) q], c.T, k_fm, c.step, &warp_one[(size_t) q]);
                double d_run = c.d, offset_run = start;
                fm_steps (d_run, offset_run, m.data(), count, c.T, k_fm, c.step, warp_run.data());

                for (int q = 0; q < count; ++q)
                    ASSERT_EQ (std::bit_cast<uint32_t> (warp_run[(size_t) q]), std::bit_cast<uint32_t> (warp_one[(size_t) q]))
                        << "d " << c.d << " T " << c.T << " count " << count << " round " << round << " q " << q;
                EXPECT_EQ (std::bit_cast<uint64_t> (offset_run), std::bit_cast<uint64_t> (offset_one));
                EXPECT_EQ (std::bit_cast<uint64_t> (d_run), std::bit_cast<uint64_t> (d_one));
                EXPECT_GE (offset_run, 0.0);
                EXPECT_LT (offset_run, 1.0);
            }
}

TEST (FmSteps, TheCoefficientIsFiniteWhereItsExpIsWithoutMakingIt)
{
    // Exponents of everyday rates, 0 and -0, either side of where exp overflows, huge, infinite
    // and not a number: the answer is whether 1 - exp is finite.
    const double inf = std::numeric_limits<double>::infinity();
    const double cases[] = { -1.0 / 480.0, -1.0, 0.0, -0.0, 1.0, 699.9, 700.0, std::nextafter (700.0, 800.0), 709.7, 709.78,
                             709.79, 710.0, 1e308, -1e308, inf, -inf, std::numeric_limits<double>::quiet_NaN() };
    for (double x : cases)
        EXPECT_EQ (fm_coefficient_finite (x), std::isfinite (1.0 - std::exp (x))) << x;
}

TEST (FmSteps, PhaseStepsEqualTheWrappedStepsToTheBit)
{
    // Starts and steps inside 0..1 (the runs of plain sums between wraps) and outside it, at its
    // edges, and not a number, a step of just over half a unit near 1 (each sum rounds up a whole
    // unit: the run's estimate falls short and its sums reach 1), over blocks too short for a
    // run, with a tail, and whole pieces:
    // every phase and the one left are wrap01's, through step_phases and through the runs between
    // wraps; the wraps noted on the way are the steps whose next phase lies below theirs.
    std::mt19937 rng (361);
    std::uniform_real_distribution<double> u (0.0, 1.0);
    const double below_one = std::nextafter (1.0, 0.0), nan = std::numeric_limits<double>::quiet_NaN();
    const double starts[] = { 0.0, -0.0, below_one, 1.0 - 0x1p-47, 0.25, -0.3, 1.0, 3.7, nan };
    const double steps[] = { 0.0, 1e-9, 0x1p-54 + 0x1p-80, 0.0053507208285736851, 0.0137, 0.49, below_one, 1.0, 2.5, -0.01, nan };
    for (int count : { 1, 5, 97, 128 })
        for (double start : starts)
            for (double step : steps)
                for (int round = 0; round < 4; ++round)
                {
                    const double p0 = round == 0 ? start : u (rng);
                    const double s = round < 2 ? step : u (rng) * (round == 3 ? 0.02 : 1.0);
                    std::vector<double> want ((size_t) count), got ((size_t) count), between ((size_t) count), noted ((size_t) count);
                    double p = p0;
                    for (int q = 0; q < count; ++q)
                    {
                        want[(size_t) q] = p;
                        p = wrap01 (p + s);
                    }
                    const double left = step_phases (p0, s, got.data(), count);
                    const double between_left = step_phases_between_wraps (p0, s, between.data(), count);
                    for (int q = 0; q < count; ++q)
                    {
                        ASSERT_EQ (std::bit_cast<uint64_t> (got[(size_t) q]), std::bit_cast<uint64_t> (want[(size_t) q])) << p0 << " " << s << " " << q;
                        ASSERT_EQ (std::bit_cast<uint64_t> (between[(size_t) q]), std::bit_cast<uint64_t> (want[(size_t) q]))
                            << p0 << " " << s << " " << q;
                    }
                    EXPECT_EQ (std::bit_cast<uint64_t> (left), std::bit_cast<uint64_t> (p));
                    EXPECT_EQ (std::bit_cast<uint64_t> (between_left), std::bit_cast<uint64_t> (p));

                    std::vector<int> want_wraps;
                    for (int q = 0; q < count; ++q)
                        if ((q + 1 < count ? want[(size_t) q + 1] : p) < want[(size_t) q])
                            want_wraps.push_back (q);
                    double noted_left = p0;
                    std::vector<int> wraps ((size_t) count);
                    const int n = step_phases_noting_wraps (noted_left, s, noted.data(), count, wraps.data());
                    for (int q = 0; q < count; ++q)
                        ASSERT_EQ (std::bit_cast<uint64_t> (noted[(size_t) q]), std::bit_cast<uint64_t> (want[(size_t) q])) << p0 << " " << s << " " << q;
                    EXPECT_EQ (std::bit_cast<uint64_t> (noted_left), std::bit_cast<uint64_t> (p));
                    EXPECT_EQ (std::vector<int> (wraps.begin(), wraps.begin() + n), want_wraps) << p0 << " " << s;

                    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
                        continue;
                    std::vector<double> wide ((size_t) count), wide_noted ((size_t) count);
                    const double wide_left = step_phases_between_wraps_avx (p0, s, wide.data(), count);
                    double wide_noted_left = p0;
                    const int wide_n = step_phases_noting_wraps_avx (wide_noted_left, s, wide_noted.data(), count, wraps.data());
                    for (int q = 0; q < count; ++q)
                    {
                        ASSERT_EQ (std::bit_cast<uint64_t> (wide[(size_t) q]), std::bit_cast<uint64_t> (want[(size_t) q])) << p0 << " " << s << " " << q;
                        ASSERT_EQ (std::bit_cast<uint64_t> (wide_noted[(size_t) q]), std::bit_cast<uint64_t> (want[(size_t) q]))
                            << p0 << " " << s << " " << q;
                    }
                    EXPECT_EQ (std::bit_cast<uint64_t> (wide_left), std::bit_cast<uint64_t> (p));
                    EXPECT_EQ (std::bit_cast<uint64_t> (wide_noted_left), std::bit_cast<uint64_t> (p));
                    EXPECT_EQ (std::vector<int> (wraps.begin(), wraps.begin() + wide_n), want_wraps) << p0 << " " << s;
                }
}

TEST (FmSteps, PhasesMadeSideBySideWithinABinadeEqualTheChainToTheBit)
{
    // Starts at a binade's bottom, a few units below its top (1 among them), in the smallest
    // binades that take the side-by-side run and just below them; steps that are whole units of the
    // start's binade, halfway between two units (the chain's rounding then depends on the phase:
    // no run may take them), a hair off halfway, below half a unit (the phase stands still) and
    // exactly half of it, and steps whose sums land on the binade's top: every phase, the one
    // left and the wraps are the chain's (wrap01 step by step). The same for the phases the FM
    // offsets' run makes beside its offsets (their own sums, four a group, whose wrap test a sum
    // landing on 1 exactly must pass), into a buffer one double off its alignment, over counts
    // that end within a group of four and cross the offsets' runs of 128.
    struct Case
    {
        double start;
        double units; // the step, in units of the start's binade
    };
    const double below_one = std::nextafter (1.0, 0.0);
    const double starts[] = { 0.25, 0.5, 0x1p-20, 0x1p-969, 0x1p-971, 0.5 - 0x1p-50, below_one - 0x1p-50, 0.3, 0.7 };
    const double units[] = { 1.0, 3.0, 1234567.0, 0.5, 1.5, 2.5, 1234567.5, 1234567.5 + 0x1p-20, 0.25, 0.5 + 0x1p-20, 0x1p40 + 0.5, 0x1p45 };
    std::vector<Case> cases;
    for (double p0 : starts)
        for (double k : units)
            cases.push_back ({ p0, k });
    for (const auto& c : cases)
        for (int count : { 7, 13, 128, 131 })
        {
            const int e = std::ilogb (c.start);
            double steps[] = { c.units * std::ldexp (1.0, e - 52), 0.0 };
            // A step that takes the start to its binade's top in a whole number of sums.
            steps[1] = (std::ldexp (1.0, e + 1) - c.start) / 16.0;
            for (double s : steps)
            {
                if (! (s >= 0.0 && s < 0.5))
                    continue;
                std::vector<double> want ((size_t) count), between ((size_t) count), noted ((size_t) count);
                std::vector<int> want_wraps, wraps ((size_t) count);
                double p = c.start;
                for (int q = 0; q < count; ++q)
                {
                    want[(size_t) q] = p;
                    p = wrap01 (p + s);
                    if (p < want[(size_t) q])
                        want_wraps.push_back (q);
                }
                const double between_left = step_phases_between_wraps (c.start, s, between.data(), count);
                double noted_left = c.start;
                const int n = step_phases_noting_wraps (noted_left, s, noted.data(), count, wraps.data());
                for (int q = 0; q < count; ++q)
                {
                    ASSERT_EQ (std::bit_cast<uint64_t> (between[(size_t) q]), std::bit_cast<uint64_t> (want[(size_t) q]))
                        << c.start << " " << s << " " << q;
                    ASSERT_EQ (std::bit_cast<uint64_t> (noted[(size_t) q]), std::bit_cast<uint64_t> (want[(size_t) q]))
                        << c.start << " " << s << " " << q;
                }
                EXPECT_EQ (std::bit_cast<uint64_t> (between_left), std::bit_cast<uint64_t> (p)) << c.start << " " << s;
                EXPECT_EQ (std::bit_cast<uint64_t> (noted_left), std::bit_cast<uint64_t> (p)) << c.start << " " << s;
                EXPECT_EQ (std::vector<int> (wraps.begin(), wraps.begin() + n), want_wraps) << c.start << " " << s;

                if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
                    continue;
                // The AVX form of the runs between wraps, into a buffer one double off its alignment.
                std::vector<double> wide_store ((size_t) count + 1), wide_noted ((size_t) count);
                double* wide = wide_store.data() + 1;
                std::vector<int> wide_wraps ((size_t) count);
                const double wide_left = step_phases_between_wraps_avx (c.start, s, wide, count);
                double wide_noted_left = c.start;
                const int wide_n = step_phases_noting_wraps_avx (wide_noted_left, s, wide_noted.data(), count, wide_wraps.data());
                for (int q = 0; q < count; ++q)
                {
                    ASSERT_EQ (std::bit_cast<uint64_t> (wide[q]), std::bit_cast<uint64_t> (want[(size_t) q])) << c.start << " " << s << " " << q;
                    ASSERT_EQ (std::bit_cast<uint64_t> (wide_noted[(size_t) q]), std::bit_cast<uint64_t> (want[(size_t) q]))
                        << c.start << " " << s << " " << q;
                }
                EXPECT_EQ (std::bit_cast<uint64_t> (wide_left), std::bit_cast<uint64_t> (p)) << c.start << " " << s;
                EXPECT_EQ (std::bit_cast<uint64_t> (wide_noted_left), std::bit_cast<uint64_t> (p)) << c.start << " " << s;
                EXPECT_EQ (std::vector<int> (wide_wraps.begin(), wide_wraps.begin() + wide_n), want_wraps) << c.start << " " << s;

                std::vector<double> beside_store ((size_t) count + 1), dev ((size_t) count, 1e-4);
                double* beside = beside_store.data() + 1;
                std::vector<int> beside_wraps (4);
                std::vector<float> warp ((size_t) count);
                double offset = 0.3;
                PhasesAlong along { c.start, s, beside, beside_wraps.data(), (int) beside_wraps.size() };
                fm_offsets_with_phases_avx (offset, dev.data(), count, true, warp.data(), along);
                for (int q = 0; q < count; ++q)
                    ASSERT_EQ (std::bit_cast<uint64_t> (beside[q]), std::bit_cast<uint64_t> (want[(size_t) q]))
                        << c.start << " " << s << " " << count << " " << q;
                EXPECT_EQ (std::bit_cast<uint64_t> (along.p), std::bit_cast<uint64_t> (p)) << c.start << " " << s << " " << count;
                ASSERT_EQ (along.wrap_count, (int) want_wraps.size()) << c.start << " " << s << " " << count;
                for (int w = 0; w < std::min (along.wrap_count, (int) beside_wraps.size()); ++w)
                    EXPECT_EQ (beside_wraps[(size_t) w], want_wraps[(size_t) w]) << c.start << " " << s << " " << count;
            }
        }
}

TEST (FmSteps, DeviationsFromTheCurveValuesEqualTheMeansThenTheDeviationsToTheBit)
{
    // The trapezoids of curve values past 0..1, infinite or not a number, or large enough that a
    // deviation reaches 1, as runs of every length up to three groups and a tail, from buffers one
    // element off their alignment: the deviations and the size answer are those of the means made
    // one by one and given to deviations_below_one (and the deviations made without the answer too).
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP() << "no AVX";
    std::mt19937 rng (362);
    std::uniform_real_distribution<float> u (-0.3f, 1.3f);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (int count = 1; count <= 14; ++count)
        for (int round = 0; round < 40; ++round)
        {
            std::vector<float> curve_store ((size_t) count + 1);
            float* curve = curve_store.data() + 1;
            for (int q = 0; q < count; ++q)
                curve[q] = u (rng);
            if (round % 5 == 1)
                curve[rng() % (unsigned) count] = round % 2 == 0 ? nan : (round % 3 == 0 ? -inf : inf);
            const float before = round % 7 == 3 ? nan : u (rng);
            const double d = round % 4 == 0 ? 900.0 : 7.5, step = round % 3 == 0 ? 0.003 : 0.0001;

            std::vector<double> want ((size_t) count), got_store ((size_t) count + 1, -9.0);
            for (int q = 0; q < count; ++q)
                want[(size_t) q] = 0.5 * ((double) (q == 0 ? before : curve[q - 1]) + (double) curve[q]);
            const bool want_below = deviations_below_one (want.data(), count, d, step);
            double* got = got_store.data() + 1;
            const bool below = mean_deviations_avx (curve, before, count, d, step, got);
            EXPECT_EQ (below, want_below) << count << " " << round;
            for (int q = 0; q < count; ++q)
                ASSERT_EQ (std::bit_cast<uint64_t> (got[q]), std::bit_cast<uint64_t> (want[(size_t) q])) << count << " " << round << " " << q;
            EXPECT_EQ (got_store[0], -9.0);
            // The same deviations without their sizes asked.
            std::vector<double> unasked ((size_t) count, -9.0);
            mean_deviations_unasked_avx (curve, before, count, d, step, unasked.data());
            for (int q = 0; q < count; ++q)
                ASSERT_EQ (std::bit_cast<uint64_t> (unasked[(size_t) q]), std::bit_cast<uint64_t> (want[(size_t) q])) << count << " " << round << " " << q;
        }
}

TEST (FmSteps, OffsetsWithTheirFloatsMadeAfterTheChainEqualTheOffsetsMadeStepByStep)
{
    // Runs shorter and longer than the chain's own runs of 128 and not a multiple of four, starts
    // at the wrap from either side (and -0), deviations that wrap the offset either way (often,
    // or now and then), ones at 1
    // in size or not a number (the step-by-step path; in the first run, a later one or the last),
    // from and into buffers one element off their alignment: the floats and the offset left are
    // fm_offsets', whether the AVX run is told the deviations' sizes or not.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP() << "no AVX";
    std::mt19937 rng (363);
    std::uniform_real_distribution<double> u (-0.45, 0.45);
    const double below_one = std::nextafter (1.0, 0.0);
    for (int count : { 1, 3, 4, 63, 64, 65, 127, 128, 129, 130, 268 })
        for (int round = 0; round < 24; ++round)
        {
            std::vector<double> dev_store ((size_t) count + 1);
            double* dev = dev_store.data() + 1;
            // Everyday deviations (a few thousandths about a drift) wrap now and then: the runs
            // that stay inside 0..1 and the ones made again step by step side by side.
            const double drift = 0.01 * u (rng);
            for (int q = 0; q < count; ++q)
                dev[q] = round % 3 == 0 ? 1e-17 * u (rng) : (round % 3 == 1 && round % 2 == 0 ? drift + 0.01 * u (rng) : u (rng));
            if (round == 5)
                dev[count / 2] = 1.0;
            if (round == 6)
                dev[count - 1] = std::numeric_limits<double>::quiet_NaN();
            // Deviations well past 1 in size (one wrap is not enough for their sums).
            if (round == 7)
                dev[count / 3] = 1.75;
            if (round == 8)
                dev[(2 * count) / 3] = -1.6;
            const double starts[] = { 0.3, 0.0, -0.0, below_one, 1.0 };
            const double start = starts[round % 5];
            const bool small = round < 5 || round > 8;
            std::vector<float> want ((size_t) count), got_store ((size_t) count + 1, -9.0f);
            float* got = got_store.data() + 1;
            double offset_want = start, offset_got = start;
            fm_offsets (offset_want, dev, count, small, want.data());
            // The AVX run told the sizes, and not told them (it asks them itself where it needs them).
            for (bool told : { small, false })
            {
                offset_got = start;
                fm_offsets_avx (offset_got, dev, count, told, got);
                for (int q = 0; q < count; ++q)
                    ASSERT_EQ (std::bit_cast<uint32_t> (got[q]), std::bit_cast<uint32_t> (want[(size_t) q]))
                        << count << " " << round << " " << told << " " << q;
                EXPECT_EQ (std::bit_cast<uint64_t> (offset_got), std::bit_cast<uint64_t> (offset_want)) << count << " " << round << " " << told;
                EXPECT_EQ (got_store[0], -9.0f);
            }
        }
}

TEST (FmSteps, OffsetsLandingAtTheEdgesOfTheirRangeEqualTheOffsetsMadeStepByStep)
{
    // Chains whose sums land exactly on 1 (it wraps to 0), a hair above 1 and a hair below 0
    // (their floats round to 1 and -0), a hair below 1 (inside, its float 1) and on 0 from above,
    // and turn back there (the plain sums come back inside), after a few steps, within a group of four, at a group's end and in the steps after the last
    // group, inside and after the chain's first run: the floats and the offset left are
    // fm_offsets'.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP() << "no AVX";
    struct Landing
    {
        double at;  // the sum the chain reaches
        double dev; // every step's deviation
    };
    const Landing landings[] = { { 1.0, 0.0625 }, { 1.0 + 0x1p-40, 0.0625 }, { -0x1p-40, -0.0625 }, { 1.0 - 0x1p-40, 0.0625 }, { 0.0, -0.0625 } };
    for (const auto& l : landings)
        for (int steps : { 3, 4, 6, 8 })
            for (int past : { 0, 128 })
                for (int count : { 5, 8, 9, 16, 20, 130, 133, 136, 140 })
                {
                    // Landing after `steps` steps, from the start or (the deviations 0 until then)
                    // past the chain's first run.
                    const double start = l.at - steps * l.dev;
                    std::vector<double> dev ((size_t) count, l.dev);
                    std::fill (dev.begin(), dev.begin() + std::min (past, count), 0.0);
                    std::fill (dev.begin() + std::min (past + steps, count), dev.end(), -l.dev);
                    std::vector<float> want ((size_t) count), got ((size_t) count);
                    double offset_want = start, offset_got = start;
                    fm_offsets (offset_want, dev.data(), count, true, want.data());
                    fm_offsets_avx (offset_got, dev.data(), count, true, got.data());
                    for (int q = 0; q < count; ++q)
                        ASSERT_EQ (std::bit_cast<uint32_t> (got[(size_t) q]), std::bit_cast<uint32_t> (want[(size_t) q]))
                            << l.at << " " << steps << " " << count << " " << q;
                    EXPECT_EQ (std::bit_cast<uint64_t> (offset_got), std::bit_cast<uint64_t> (offset_want)) << l.at << " " << steps << " " << count;
                }
}

TEST (FmSteps, OffsetsWithPhasesBesideThemEqualTheOffsetsThenThePhasesToTheBit)
{
    // The offsets' run with a modulator chain made beside it: offsets that stay inside 0..1,
    // that wrap (their runs made again step by step), deviations at 1 in size (the step-by-step
    // path from the start), tails after the passes of sixteen (a group of eight, of four, and
    // fewer), longer than the chain's runs of 128, steps that wrap rarely or every few
    // steps (more wraps than the room holds): the offsets and floats are fm_offsets_avx's, and
    // the phases, the phase left and the wraps are step_phases_noting_wraps'.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP() << "no AVX";
    std::mt19937 rng (365);
    std::uniform_real_distribution<double> u (-1.0, 1.0), u01 (0.0, 1.0);
    const double steps[] = { 0.0046, 0.31, 0.0, 0.49 };
    for (int count : { 1, 6, 12, 27, 64, 67, 128, 143, 200 })
        for (int round = 0; round < 16; ++round)
        {
            std::vector<double> dev ((size_t) count);
            const double spread = round % 4 == 0 ? 0.3 : 1e-3;
            for (int q = 0; q < count; ++q)
                dev[(size_t) q] = spread * u (rng);
            if (round == 5)
                dev[(size_t) count / 2] = 1.0;
            const bool small = round != 5;
            const double start = round == 7 ? 0.0 : u01 (rng);
            const double p0 = u01 (rng), step = steps[round % 4];

            std::vector<float> want ((size_t) count), got ((size_t) count);
            double offset_want = start, offset_got = start;
            fm_offsets_avx (offset_want, dev.data(), count, small, want.data());
            std::vector<double> want_phases ((size_t) count), got_phases ((size_t) count);
            std::vector<int> want_wraps ((size_t) count), got_wraps (3);
            double p_want = p0;
            const int n_want = step_phases_noting_wraps (p_want, step, want_phases.data(), count, want_wraps.data());

            PhasesAlong along { p0, step, got_phases.data(), got_wraps.data(), 3 };
            fm_offsets_with_phases_avx (offset_got, dev.data(), count, small, got.data(), along);

            EXPECT_EQ (std::bit_cast<uint64_t> (offset_got), std::bit_cast<uint64_t> (offset_want)) << count << " " << round;
            for (int q = 0; q < count; ++q)
            {
                ASSERT_EQ (std::bit_cast<uint32_t> (got[(size_t) q]), std::bit_cast<uint32_t> (want[(size_t) q])) << count << " " << round << " " << q;
                ASSERT_EQ (std::bit_cast<uint64_t> (got_phases[(size_t) q]), std::bit_cast<uint64_t> (want_phases[(size_t) q]))
                    << count << " " << round << " " << q;
            }
            EXPECT_EQ (std::bit_cast<uint64_t> (along.p), std::bit_cast<uint64_t> (p_want)) << count << " " << round;
            ASSERT_EQ (along.wrap_count, n_want) << count << " " << round;
            for (int w = 0; w < std::min (n_want, 3); ++w)
                EXPECT_EQ (got_wraps[(size_t) w], want_wraps[(size_t) w]) << count << " " << round;
        }
}

TEST (FmSteps, DeviationsMadeInsideTheChainEqualTheDeviationsMadeFirstToTheBit)
{
    // Mode 5's piece with its deviations made inside the offsets' chain against the deviations
    // made first (mean_deviations_avx, the wrapping steps' replaced) and then the offsets with the
    // phases beside them: counts that are not whole groups, shorter than the two groups made
    // ahead, and longer than the chain's runs; wrapping steps among the first, in the middle and
    // last (one replaced deviation 1 in size: the caller's own path); deviations that wrap the
    // offset (the runs made again step by step); a curve value that makes a deviation of 1 or
    // more, or not a number, first, last or at a wrapping step (only its replaced deviation is
    // small); offsets outside [0, 1). Where the new path answers true its offsets, deviations,
    // phases and wraps are the old ones; where it answers false (exactly where the old
    // deviations were not all below 1 or the offset lay outside) the offset and phase chain are
    // left as they were.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx) || ! fm_deviations_inside_run())
        GTEST_SKIP() << "no AVX-512 (the deviations are made first there)";
    std::mt19937 rng (369);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    std::uniform_real_distribution<double> u01 (0.0, 1.0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    int answered_false = 0, answered_true = 0;
    for (int count : { 1, 3, 5, 13, 16, 17, 64, 67, 128, 131 })
        for (int round = 0; round < 24; ++round)
        {
            std::vector<float> ends_store ((size_t) count + 2);
            float* ends = ends_store.data() + 1; // one off the alignment
            for (int q = 0; q <= count; ++q)
                ends[q] = u (rng);
            // Depths and steps like the chord's, and a far larger product (offsets wrapping often).
            const double d = round % 6 == 2 ? 40.0 : 2.5, step = round % 6 == 2 ? 0.01 : 0.0005;
            std::vector<int> wraps;
            if (round % 3 != 0)
                for (int q : { 0, count / 2, count - 1 })
                    if (wraps.empty() || q > wraps.back())
                        wraps.push_back (q);
            std::vector<double> fixes (wraps.size());
            for (size_t w = 0; w < wraps.size(); ++w)
                fixes[w] = d * (2.0 * (double) u (rng) - 1.0) * step;
            if (round == 7)
                ends[count] = 1e4f; // the last deviation 1 or more in size
            if (round == 8)
                ends[0] = nan; // the first not a number
            if (round == 10 && ! wraps.empty())
                ends[wraps.back() + 1] = nan; // the plain deviation at a wrapping step
            const double starts[] = { 0.25, 0.0, std::nextafter (1.0, 0.0), 0.9999 };
            double start = starts[round % 4];
            if (round == 9)
                start = 1.0;
            if (round == 11)
                start = -0.0;
            const double p0 = u01 (rng), mod_step = round % 2 == 0 ? 0.0045 : 0.3;

            // The old path.
            std::vector<double> dev_want ((size_t) count);
            const bool small_plain = mean_deviations_avx (ends + 1, ends[0], count, d, step, dev_want.data());
            for (size_t w = 0; w < wraps.size(); ++w)
                dev_want[(size_t) wraps[w]] = fixes[w];
            std::vector<float> warp_want ((size_t) count);
            std::vector<double> phases_want ((size_t) count);
            int wraps_want[3];
            double offset_want = start;
            PhasesAlong along_want { p0, mod_step, phases_want.data(), wraps_want, 3 };
            fm_offsets_with_phases_avx (offset_want, dev_want.data(), count, small_plain, warp_want.data(), along_want);

            // The new one.
            std::vector<double> dev_got ((size_t) count);
            std::vector<float> warp_got ((size_t) count);
            std::vector<double> phases_got ((size_t) count);
            int wraps_got[3];
            double offset_got = start;
            PhasesAlong along_got { p0, mod_step, phases_got.data(), wraps_got, 3 };
            const DeviationsAhead ahead { ends, d, step, wraps.data(), fixes.data(), (int) wraps.size() };
            const bool took = fm_offsets_with_deviations_avx512 (offset_got, ahead, dev_got.data(), count, warp_got.data(), along_got);

            const bool want_took = small_plain && start >= 0.0 && start < 1.0;
            ASSERT_EQ (took, want_took) << count << " " << round;
            if (! took)
            {
                ++answered_false;
                EXPECT_EQ (std::bit_cast<uint64_t> (offset_got), std::bit_cast<uint64_t> (start)) << count << " " << round;
                EXPECT_EQ (std::bit_cast<uint64_t> (along_got.p), std::bit_cast<uint64_t> (p0)) << count << " " << round;
                EXPECT_EQ (along_got.wrap_count, 0) << count << " " << round;
                continue;
            }
            ++answered_true;
            EXPECT_EQ (std::bit_cast<uint64_t> (offset_got), std::bit_cast<uint64_t> (offset_want)) << count << " " << round;
            EXPECT_EQ (std::bit_cast<uint64_t> (along_got.p), std::bit_cast<uint64_t> (along_want.p)) << count << " " << round;
            ASSERT_EQ (along_got.wrap_count, along_want.wrap_count) << count << " " << round;
            for (int w = 0; w < std::min (along_want.wrap_count, 3); ++w)
                EXPECT_EQ (wraps_got[w], wraps_want[w]) << count << " " << round;
            for (int q = 0; q < count; ++q)
            {
                ASSERT_EQ (std::bit_cast<uint64_t> (dev_got[(size_t) q]), std::bit_cast<uint64_t> (dev_want[(size_t) q]))
                    << count << " " << round << " " << q;
                ASSERT_EQ (std::bit_cast<uint32_t> (warp_got[(size_t) q]), std::bit_cast<uint32_t> (warp_want[(size_t) q]))
                    << count << " " << round << " " << q;
                ASSERT_EQ (std::bit_cast<uint64_t> (phases_got[(size_t) q]), std::bit_cast<uint64_t> (phases_want[(size_t) q]))
                    << count << " " << round << " " << q;
            }
        }
    EXPECT_GT (answered_false, 20);
    EXPECT_GT (answered_true, 150);
}
