// Mode 5's FM steps: the run that finds its deviations ahead gives the step-by-step law's offsets.
#include "modules/ringmod/core/FmSteps.h"

#include <gtest/gtest.h>

#include <bit>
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
                const double start = std::uniform_real_distribution<double> (0.0, 1.0) (rng);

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
