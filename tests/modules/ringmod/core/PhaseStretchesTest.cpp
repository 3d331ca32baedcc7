// The curve modes' phase chain: stepping in stretches gives step_phases' phases to the bit,
// wherever the wraps fall.
#include "modules/ringmod/core/PhaseStretches.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace sorbel::ringmod::core;

TEST (PhaseStretches, StepsEqualStepPhasesToTheBit)
{
    // Starts at and near the wrap, steps from the tiniest through the longest the stretches take
    // and past them (left to step_phases), and starts or steps outside 0..1 or not a number: every
    // phase and the one left are step_phases'.
    std::mt19937 rng (3602);
    std::uniform_real_distribution<double> u (0.0, 1.0);
    const double below_one = std::nextafter (1.0, 0.0), nan = std::numeric_limits<double>::quiet_NaN();
    const double fixed_starts[] = { 0.0, -0.0, below_one, 1.0 - 0x1p-30, 1.0 - 0x1p-31, 0.999, -0.3, 1.0, nan };
    const double fixed_steps[] = { 0x1p-40, 1e-6, 0.0091, 1.0 / 64.0, 0.0625, std::nextafter (0.0625, 1.0), 0.4, 0.0, -0.01, nan };
    std::vector<double> starts (std::begin (fixed_starts), std::end (fixed_starts));
    std::vector<double> steps (std::begin (fixed_steps), std::end (fixed_steps));
    for (int k = 0; k < 40; ++k)
    {
        starts.push_back (u (rng));
        steps.push_back (0.0625 * u (rng) * u (rng));
    }
    for (const double start : starts)
        for (const double step : steps)
            for (const int count : { 1, 3, 64, 66, 200 })
            {
                std::vector<double> want ((size_t) count), got ((size_t) count);
                const double left_want = step_phases (start, step, want.data(), count);
                const double left_got = step_phases_in_stretches (start, step, got.data(), count);
                for (int q = 0; q < count; ++q)
                    ASSERT_EQ (std::bit_cast<uint64_t> (got[(size_t) q]), std::bit_cast<uint64_t> (want[(size_t) q]))
                        << "start " << start << " step " << step << " count " << count << " q " << q;
                ASSERT_EQ (std::bit_cast<uint64_t> (left_got), std::bit_cast<uint64_t> (left_want))
                    << "start " << start << " step " << step << " count " << count;
            }
}
