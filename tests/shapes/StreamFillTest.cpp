// The stream fills against the loops they replace: every length of a sub-block's stream, from
// misaligned buffers, in place and apart, with lines and held values that include the zeros, NaN
// and the infinities; nothing past the end is written.
#include "shapes/StreamFill.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace
{
// Comparing bit patterns lets a NaN match an identical NaN and tells -0 from 0, where a float ==
// would fail the first and miss the second.
uint32_t bits (float v)
{
    return std::bit_cast<uint32_t> (v);
}

// Lies outside everything pick() can return and is exactly representable, so a plain float
// comparison is enough to show that it was overwritten.
constexpr float kGuard = -123.25f;
}

TEST (StreamFill, EachFormGivesTheLoopsValuesToTheBitForEveryLengthAndPlace)
{
    using Fill = void (*) (float*, int, float);
    using Line = void (*) (const float*, float*, int, float, float);
    std::vector<std::pair<Fill, const char*>> fills { { sorbel::shapes::fill_run_sse2, "sse2" },
                                                      { sorbel::shapes::fill_run, "dispatched" } };
    std::vector<std::pair<Line, const char*>> lines { { sorbel::shapes::line_run_sse2, "sse2" },
                                                      { sorbel::shapes::line_run, "dispatched" } };
    // The avx forms are called directly here, with no dispatch in between, so they join the lists
    // only where that path can run.
    if (rsplold::kernel_path_runs (rsplold::KernelPath::avx))
    {
        fills.emplace_back (sorbel::shapes::fill_run_avx, "avx");
        lines.emplace_back (sorbel::shapes::line_run_avx, "avx");
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Positions and line ends as a node's shapes give them, and values a broken stream may hold.
    const float odd[] = { 0.0f, -0.0f, 1.0f, nan, inf, -inf, std::numeric_limits<float>::denorm_min(),
                          std::nextafter (1.0f, 0.0f) };
    juce::Random random (36);
    const auto pick = [&]
    {
        // About one draw in five is an odd value; the rest lie from -0.5 up to 1.5, so positions
        // fall on both sides of 0..1.
        return random.nextInt (5) == 0 ? odd[random.nextInt (static_cast<int> (std::size (odd)))]
                                       : random.nextFloat() * 2.0f - 0.5f;
    };
    int checks = 0;
    // Offsets 0 to 3 move the run's start by 0, 4, 8 or 12 bytes. Length 0 must leave even the
    // first slot alone.
    for (int offset = 0; offset < 4; ++offset)
        for (int length = 0; length <= 65; ++length)
            for (int round = 0; round < 4; ++round)
            {
                const float value = pick(), y1 = pick(), dy = pick();
                // The extra element is the guard just past the run: offset 3 and length 5 give
                // nine floats, the run in 3..7 and the guard at 8.
                std::vector<float> xs (static_cast<size_t> (offset + length + 1), kGuard);
                for (int i = 0; i < length; ++i)
                    xs[static_cast<size_t> (offset + i)] = pick();
                for (const auto& [fill, path] : fills)
                {
                    std::vector<float> out (xs.size(), kGuard);
                    fill (out.data() + offset, length, value);
                    for (int i = 0; i < length; ++i)
                        ASSERT_EQ (bits (out[static_cast<size_t> (offset + i)]), bits (value))
                            << path << " length " << length << " index " << i;
                    ASSERT_EQ (out.back(), kGuard) << path << " length " << length;
                    ++checks;
                }
                for (const auto& [line, path] : lines)
                    for (const bool in_place : { false, true })
                    {
                        // In place works on a copy, so xs keeps the inputs for the expected values
                        // and for the next form; its last element is already the guard.
                        std::vector<float> ys = in_place ? xs : std::vector<float> (xs.size(), kGuard);
                        const float* src = in_place ? ys.data() + offset : xs.data() + offset;
                        line (src, ys.data() + offset, length, y1, dy);
                        for (int i = 0; i < length; ++i)
                        {
                            // Rounds after the multiply and again after the add; a kernel that
                            // fused the two could differ in the last bit.
                            const float want = y1 + xs[static_cast<size_t> (offset + i)] * dy;
                            ASSERT_EQ (bits (ys[static_cast<size_t> (offset + i)]), bits (want))
                                << path << (in_place ? " in place" : " apart") << " length " << length << " index " << i;
                        }
                        ASSERT_EQ (ys.back(), kGuard) << path << " length " << length;
                        ++checks;
                    }
            }
    // Each of the 1056 rounds adds one check per fill and two per line form: 6336 with two forms
    // of each, 9504 with three.
    EXPECT_EQ (checks, 4 * 66 * 4 * static_cast<int> (fills.size() + 2 * lines.size()));
}
