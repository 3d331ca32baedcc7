// The stream scans against the value-by-value tests they replace: every length of a sub-block's
// stream, from misaligned buffers, with values out of range planted at every place (the one-pass
// scan against both tests, the second against the stream's first value), the hold to 0..1
// against the branching clamp, the continuity ramp's lift against its loop, and the timing values'
// test against the value-by-value comparison.
#include "shapes/StreamScan.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace
{
bool any_not_finite_one_by_one (const float* v, int count)
{
    for (int i = 0; i < count; ++i)
        if (! std::isfinite (v[i]))
            return true;
    return false;
}

bool any_differs_one_by_one (const float* v, int count, float value)
{
    for (int i = 0; i < count; ++i)
        if (v[i] != value)
            return true;
    return false;
}
}

TEST (StreamScan, EachScanAgreesWithTheValueByValueTestForEveryLengthPlaceAndKindOfValue)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float largest = std::numeric_limits<float>::max();
    // Planted values: out of range, the edges of the range, both zeros, a denormal, and a value
    // one step from the held one.
    const float planted[] = { inf, -inf, nan, -nan, largest, -largest, 0.0f, -0.0f,
                              std::numeric_limits<float>::denorm_min(), std::nextafter (0.25f, 1.0f) };
    using Scan = sorbel::shapes::StreamFacts (*) (const float*, int);
    std::vector<std::pair<Scan, const char*>> scans { { sorbel::shapes::scan_stream_sse2, "sse2" },
                                                      { sorbel::shapes::scan_stream, "dispatched" } };
    using Differs = bool (*) (const float*, int, float);
    std::vector<std::pair<Differs, const char*>> differs { { sorbel::shapes::any_differs_sse2, "sse2" },
                                                           { sorbel::shapes::any_differs, "dispatched" } };
    if (rsplold::kernel_path_runs (rsplold::KernelPath::avx))
    {
        scans.emplace_back (sorbel::shapes::scan_stream_avx, "avx");
        differs.emplace_back (sorbel::shapes::any_differs_avx, "avx");
    }
    juce::Random random (7);
    int checks = 0;
    for (int offset = 0; offset < 4; ++offset)
        for (int length = 0; length <= 65; ++length)
        {
            // A held stream (every value 0.25, or -0 against 0), a moving one, and each with one planted value.
            for (int kind = 0; kind < 3; ++kind)
            {
                std::vector<float> buffer (static_cast<size_t> (length + offset + 4), 0.5f);
                float* v = buffer.data() + offset;
                const float held = kind == 2 ? 0.0f : 0.25f;
                for (int i = 0; i < length; ++i)
                    v[i] = kind == 1 ? random.nextFloat() : (kind == 2 ? -0.0f : held);
                for (int place = -1; place < length; ++place)
                    for (const float p : planted)
                    {
                        if (place >= 0)
                            v[place] = p;
                        EXPECT_EQ (sorbel::shapes::any_not_finite (v, length), any_not_finite_one_by_one (v, length))
                            << "length " << length << " place " << place << " value " << p;
                        for (const auto& [differ, path] : differs)
                            EXPECT_EQ (differ (v, length, held), any_differs_one_by_one (v, length, held))
                                << path << " length " << length << " place " << place << " value " << p;
                        if (length > 0)
                            for (const auto& [scan, path] : scans)
                            {
                                const auto facts = scan (v, length);
                                EXPECT_EQ (facts.not_finite, any_not_finite_one_by_one (v, length))
                                    << path << " length " << length << " place " << place << " value " << p;
                                EXPECT_EQ (facts.differs, any_differs_one_by_one (v, length, v[0]))
                                    << path << " length " << length << " place " << place << " value " << p;
                            }
                        ++checks;
                        if (place >= 0)
                            v[place] = kind == 1 ? random.nextFloat() : (kind == 2 ? -0.0f : held);
                        if (place < 0)
                            break;
                    }
            }
        }
    EXPECT_GT (checks, 10000);
    // The values past the end are never read: a NaN just after the run changes nothing.
    std::vector<float> run (9, 0.25f);
    run[8] = nan;
    EXPECT_FALSE (sorbel::shapes::any_not_finite (run.data(), 8));
    for (const auto& [differ, path] : differs)
        EXPECT_FALSE (differ (run.data(), 8, 0.25f)) << path;
    for (const auto& [scan, path] : scans)
    {
        EXPECT_FALSE (scan (run.data(), 8).not_finite) << path;
        EXPECT_FALSE (scan (run.data(), 8).differs) << path;
    }
}

TEST (StreamScan, TheHoldToTheUnitRangeIsTheBranchingClampToTheBitForEveryLengthAndPlace)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = { inf, -inf, nan, -nan, 0.0f, -0.0f, 1.0f, std::nextafter (1.0f, 2.0f),
                             std::nextafter (0.0f, -1.0f), std::numeric_limits<float>::denorm_min(), 0.5f, -3.0f, 7.0f };
    const auto clamp = [] (float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    using Hold = void (*) (const float*, float*, int);
    std::vector<std::pair<Hold, const char*>> holds { { sorbel::shapes::hold_unit_run_sse2, "sse2" },
                                                      { sorbel::shapes::hold_unit_run, "dispatched" } };
    if (rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        holds.emplace_back (sorbel::shapes::hold_unit_run_avx, "avx");
    juce::Random random (63);
    for (const auto& [hold, path] : holds)
        for (int offset = 0; offset < 4; ++offset)
            for (int length = 0; length <= 65; ++length)
                for (int in_place = 0; in_place < 2; ++in_place)
                {
                    std::vector<float> in (static_cast<size_t> (length + offset + 1)), out (in.size(), -5.0f);
                    for (auto& v : in)
                        v = random.nextInt (3) == 0 ? values[random.nextInt (static_cast<int> (std::size (values)))]
                                                    : random.nextFloat() * 3.0f - 1.0f;
                    const std::vector<float> source = in;
                    float* dst = (in_place != 0 ? in.data() : out.data()) + offset;
                    hold (in.data() + offset, dst, length);
                    for (int i = 0; i < length; ++i)
                    {
                        const float want = clamp (source[static_cast<size_t> (offset + i)]);
                        ASSERT_EQ (std::bit_cast<uint32_t> (dst[i]), std::bit_cast<uint32_t> (want))
                            << path << " offset " << offset << " length " << length << " index " << i;
                    }
                    // Nothing past the run is written.
                    EXPECT_EQ (std::bit_cast<uint32_t> (dst[length]),
                               std::bit_cast<uint32_t> (in_place != 0 ? source[static_cast<size_t> (offset + length)] : -5.0f));
                }
}

TEST (StreamScan, TheContinuityLiftIsTheRampWrittenOutToTheBitForEveryLengthAndLift)
{
    // The ramp as its loop wrote it: the first value lifted by all of d, each later one by d times
    // its fade, in double, then held to 0..1 with NaN and -0 kept. Streams of values in and out of
    // range (NaN, -0, infinities, values just past the ends), lifts from just above the ramp's
    // threshold to ones that carry everything past 1, every length a sub-block has, from
    // misaligned places; nothing past the run is written.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = { inf, -inf, nan, 0.0f, -0.0f, 1.0f, std::nextafter (1.0f, 2.0f), std::nextafter (0.0f, -1.0f),
                             std::numeric_limits<float>::denorm_min(), 0.5f, -3.0f, 7.0f, 0.99999994f };
    const double lifts[] = { 0.00010000000000000001, 0.0003, 0.01, 0.25, 0.9999, 1.5, 1.0e30 };
    const auto clamp = [] (float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    using Lift = void (*) (float*, int, double);
    std::vector<std::pair<Lift, const char*>> forms { { sorbel::shapes::lift_run_scalar, "scalar" },
                                                      { sorbel::shapes::lift_run, "dispatched" } };
    if (rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        forms.emplace_back (sorbel::shapes::lift_run_avx, "avx");
    juce::Random random (67);
    for (const auto& [lift, form] : forms)
        for (int offset = 0; offset < 4; ++offset)
            for (int length = 1; length <= 64; ++length)
            {
                const double d = random.nextInt (3) == 0 ? lifts[random.nextInt (static_cast<int> (std::size (lifts)))]
                                                          : 0.0001 + random.nextDouble() * 0.5;
                std::vector<float> v (static_cast<size_t> (length + offset + 1));
                for (auto& x : v)
                    x = random.nextInt (4) == 0 ? values[random.nextInt (static_cast<int> (std::size (values)))]
                                                : random.nextFloat() * 1.2f - 0.1f;
                const std::vector<float> source = v;
                float* run = v.data() + offset;
                lift (run, length, d);
                for (int i = 0; i < length; ++i)
                {
                    const float x = source[static_cast<size_t> (offset + i)];
                    const float want = i == 0 ? clamp (static_cast<float> (x + d))
                                              : clamp (static_cast<float> (x + d * (1.0 - i / 64.0)));
                    ASSERT_EQ (std::bit_cast<uint32_t> (run[i]), std::bit_cast<uint32_t> (want))
                        << form << " offset " << offset << " length " << length << " index " << i << " lift " << d;
                }
                EXPECT_EQ (std::bit_cast<uint32_t> (run[length]), std::bit_cast<uint32_t> (source[static_cast<size_t> (offset + length)]));
            }
}

TEST (StreamScan, TheTimingValuesTestIsEachAskedValueEqualAsANumberAndAsBits)
{
    // Eight values and their stored twins, each pair equal, a NaN pair with the same bits, -0 and
    // 0, values one step apart or anything: the test answers as the value-by-value comparison of
    // the four asked places (0, 1, 3, 4) does, whatever the others hold.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float kinds[] = { 0.0f, -0.0f, 0.5f, std::nextafter (0.5f, 1.0f), 1.0f, nan, std::numeric_limits<float>::infinity(), 0.81f };
    juce::Random random (67);
    int passed = 0, failed = 0;
    for (int trial = 0; trial < 20000; ++trial)
    {
        float now[8], stored[8];
        for (int k = 0; k < 8; ++k)
        {
            now[k] = kinds[random.nextInt (static_cast<int> (std::size (kinds)))];
            // Mostly the same value, so that every mix of asked places agreeing and not is met.
            stored[k] = random.nextInt (5) != 0 ? now[k] : kinds[random.nextInt (static_cast<int> (std::size (kinds)))];
        }
        bool want = true;
        for (const int k : { 0, 1, 3, 4 })
            want = want && now[k] == stored[k] && std::bit_cast<uint32_t> (now[k]) == std::bit_cast<uint32_t> (stored[k]);
        ASSERT_EQ (sorbel::shapes::timing_values_stored (now, stored), want) << "trial " << trial;
        (want ? passed : failed) += 1;
    }
    EXPECT_GT (passed, 1000);
    EXPECT_GT (failed, 1000);
}

TEST (StreamScan, TheCarriedValuesTestIsTheLargestOfTheSixBitPatternsAgainstOnesForAnyBits)
{
    // The scalar form it replaced: the six values' bits as unsigned numbers, the largest above 1's.
    const auto scalar = [] (const float* a, const float* b)
    {
        uint32_t top = 0;
        for (int k = 0; k < 3; ++k)
            top = std::max ({ top, std::bit_cast<uint32_t> (a[k]), std::bit_cast<uint32_t> (b[k]) });
        return top > std::bit_cast<uint32_t> (1.0f);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[] = { 0.0f, -0.0f, 1.0f, std::nextafter (1.0f, 0.0f), std::nextafter (1.0f, 2.0f), nan, -nan,
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                               0.5f, -0.5f, 2.0f };
    juce::Random random (64);
    const auto any_value = [&]
    {
        switch (random.nextInt (6))
        {
            case 0: return specials[random.nextInt (static_cast<int> (std::size (specials)))];
            case 1: return std::bit_cast<float> (static_cast<uint32_t> (random.nextInt64()));
            default: return random.nextFloat();
        }
    };
    int flagged = 0;
    for (int round = 0; round < 20000; ++round)
    {
        // The fourth field of each group is any bits at all (an index beside the values).
        float a[4], b[4];
        for (int k = 0; k < 4; ++k)
        {
            a[k] = any_value();
            b[k] = any_value();
        }
        const bool want = scalar (a, b);
        flagged += want ? 1 : 0;
        ASSERT_EQ (sorbel::shapes::any_outside_unit (a, b), want)
            << std::bit_cast<uint32_t> (a[0]) << " " << std::bit_cast<uint32_t> (a[1]) << " " << std::bit_cast<uint32_t> (a[2])
            << " / " << std::bit_cast<uint32_t> (b[0]) << " " << std::bit_cast<uint32_t> (b[1]) << " " << std::bit_cast<uint32_t> (b[2]);
    }
    // Both answers were met often (the values in range are a fair share of the draws).
    EXPECT_GT (flagged, 1000);
    EXPECT_LT (flagged, 19000);
    // Each special alone in each place, the others in range, and the fourth fields out of range.
    for (int place = 0; place < 6; ++place)
        for (const float v : specials)
        {
            float a[4] = { 0.25f, 0.5f, 1.0f, -1.0f }, b[4] = { 0.0f, 0.75f, 0.125f, nan };
            (place < 3 ? a : b)[place % 3] = v;
            EXPECT_EQ (sorbel::shapes::any_outside_unit (a, b), scalar (a, b)) << "value " << v << " in place " << place;
        }
}
