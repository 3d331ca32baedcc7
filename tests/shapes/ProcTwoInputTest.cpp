// The two-input operators four and eight values a step against the scalar operator value by value:
// every operator, every pair of steps, random values and the edges of the bound, misaligned and in
// place.
#include "shapes/ProcTwoInput.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

TEST (ProcTwoInput, EveryOperatorFourAndEightAtATimeIsTheScalarOperatorToTheBit)
{
    // The four-wide form everywhere, the eight-wide one where its 256-bit path runs. Counts from 9 on
    // end on one value past a group of eight or of eight and four.
    std::vector<bool> forms { false };
    if (rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        forms.push_back (true);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values that land on the bound, past it or exactly at 0.5 and 1 (where the operators cross),
    // both zeros, -1/15 (a division by zero in "DIV/16"), NaN and the infinities.
    const float edges[] = { 0.0f, -0.0f, 0.5f, 1.0f, 1.5f, -0.5f, -1.0f / 15.0f, 2.0f, nan, inf, -inf,
                            std::numeric_limits<float>::denorm_min(), std::nextafter (1.0f, 0.0f) };
    const int ops[] = { SG_PROC_THRU, SG_PROC_ADD, SG_PROC_ADD05, SG_PROC_SUB, SG_PROC_SUB05, SG_PROC_MULT,
                        SG_PROC_MULTBI, SG_PROC_MULTTOP, SG_PROC_MIN, SG_PROC_MAX, SG_PROC_MULT100, SG_PROC_MULT10,
                        SG_PROC_INVERT, SG_PROC_DIV16, SG_PROC_MULTBI2, SG_PROC_SUB_INV, SG_PROC_PLUS_MINUS_1 };
    juce::Random random (64);
    const auto pick = [&]
    {
        return random.nextInt (4) == 0 ? edges[random.nextInt (static_cast<int> (std::size (edges)))]
                                       : random.nextFloat() * 1.4f - 0.2f;
    };
    int checks = 0;
    for (const bool wide : forms)
        for (const int op : ops)
            for (int a_step = 0; a_step < 2; ++a_step)
                for (int b_step = 0; b_step < 2; ++b_step)
                    for (int count = 1; count <= 65; count += (count < 9 ? 1 : 4))
                        for (int in_place = 0; in_place < 2; ++in_place)
                            for (int round = 0; round < 3; ++round)
                            {
                                std::vector<float> a (static_cast<size_t> (count) + 1), b (a.size()), out (a.size(), -7.0f);
                                for (size_t i = 0; i < a.size(); ++i)
                                {
                                    a[i] = pick();
                                    b[i] = pick();
                                }
                                const std::vector<float> a_before = a;
                                float* dst = in_place != 0 && a_step != 0 ? a.data() + 1 : out.data() + 1;
                                sorbel::shapes::proc_two_input_block_form (wide, op, dst, a.data() + 1, a_step, b.data() + 1,
                                                                          b_step, count);
                                for (int i = 0; i < count; ++i)
                                {
                                    const float want = sorbel::shapes::proc_two_input_value (
                                        op, a_before[static_cast<size_t> (1 + i * a_step)], b[static_cast<size_t> (1 + i * b_step)]);
                                    ASSERT_EQ (std::bit_cast<uint32_t> (dst[i]), std::bit_cast<uint32_t> (want))
                                        << (wide ? "eight-wide" : "four-wide") << " op " << op << " steps " << a_step
                                        << b_step << " count " << count << " index " << i;
                                    ++checks;
                                }
                            }
    EXPECT_GT (checks, 50000 * static_cast<int> (forms.size()));
}
