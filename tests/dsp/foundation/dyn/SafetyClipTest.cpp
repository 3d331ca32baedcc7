// The output safety's soft clip and scans: bit-exact below the knee, bounded above it, and samples
// that are not numbers found and removed.
#include "dsp/foundation/dyn/SafetyClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using ziv::dsp::dyn::SafetyClip;

TEST (SafetyClip, PassesEverySampleUpToTheKneeBitForBit)
{
    std::vector<float> x;
    for (int i = -1000; i <= 1000; ++i)
        x.push_back (SafetyClip::kKnee * (float) i / 1000.0f);
    x.push_back (std::nextafter (SafetyClip::kKnee, 0.0f));
    const auto before = x;
    EXPECT_EQ (SafetyClip::clip (x.data(), (int) x.size()), 0);
    EXPECT_EQ (x, before);
    EXPECT_TRUE (SafetyClip::is_within (x.data(), (int) x.size(), SafetyClip::kKnee));
}

TEST (SafetyClip, BendsLouderSamplesMonotonicallyBelowTheCeiling)
{
    // +6 dBFS is 1.995; the ceiling stays under it whatever comes in.
    EXPECT_LT (SafetyClip::kCeiling, 1.99f);
    std::vector<float> x;
    for (float a : { 1.42f, 1.5f, 2.0f, 4.0f, 600.0f, 1e30f, std::numeric_limits<float>::max() })
    {
        x.push_back (a);
        x.push_back (-a);
    }
    const auto in = x;
    EXPECT_EQ (SafetyClip::clip (x.data(), (int) x.size()), (int) x.size());
    float last = SafetyClip::kKnee;
    for (size_t i = 0; i < x.size(); i += 2)
    {
        EXPECT_EQ (x[i], -x[i + 1]) << in[i];
        EXPECT_GE (x[i], last) << in[i];
        EXPECT_LE (x[i], SafetyClip::kCeiling) << in[i];
        EXPECT_LE (x[i], in[i]) << in[i];
        last = x[i];
    }
    // Just above the knee the slope is 1: no step where the clip begins.
    float y = std::nextafter (SafetyClip::kKnee, 2.0f) + 1e-4f;
    const float expected = y;
    SafetyClip::clip (&y, 1);
    EXPECT_NEAR (y, expected, 1e-6f);
}

TEST (SafetyClip, FindsAndZeroesSamplesThatAreNotNumbers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> x { 0.5f, nan, -0.25f, inf, -inf, 1.0f };
    EXPECT_FALSE (SafetyClip::is_within (x.data(), (int) x.size(), 1e30f));
    EXPECT_TRUE (SafetyClip::zero_non_finite (x.data(), (int) x.size()));
    EXPECT_EQ (x, (std::vector<float> { 0.5f, 0.0f, -0.25f, 0.0f, 0.0f, 1.0f }));
    EXPECT_FALSE (SafetyClip::zero_non_finite (x.data(), (int) x.size()));
    EXPECT_TRUE (SafetyClip::is_within (x.data(), (int) x.size(), 1.0f));
    EXPECT_FALSE (SafetyClip::is_within (x.data(), (int) x.size(), 0.75f));

    std::vector<float> loud { 5e4f, -5e4f, 10.0f };
    SafetyClip::clamp (loud.data(), (int) loud.size(), 32768.0f);
    EXPECT_EQ (loud, (std::vector<float> { 32768.0f, -32768.0f, 10.0f }));
}

TEST (SafetyClip, TheScanFindsAnOutsideSampleAtEveryPlaceOfEveryLength)
{
    // The scan runs several samples a step with a tail: one sample past the limit, not a number or
    // infinite is found wherever it lies, in blocks of every length up to two sub-blocks and one
    // float off alignment; a limit sample itself is inside.
    const float outside[] = { 2.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    std::vector<float> buf (131, 0.0f);
    for (int n = 1; n <= 129; ++n)
    {
        float* x = buf.data() + 1;
        std::fill (buf.begin(), buf.end(), -1.0f);
        ASSERT_TRUE (SafetyClip::is_within (x, n, 1.0f)) << n;
        for (int at = 0; at < n; ++at)
            for (const float v : outside)
            {
                x[at] = v;
                ASSERT_FALSE (SafetyClip::is_within (x, n, 1.0f)) << "length " << n << " at " << at << " value " << v;
                x[at] = -1.0f;
            }
        x[n] = 5.0f; // past the end: not read
        EXPECT_TRUE (SafetyClip::is_within (x, n, 1.0f)) << n;
    }
}

TEST (SafetyClip, APairOfChannelsIsWithinExactlyWhenEachChannelIs)
{
    // One sample out of bounds (over the limit, NaN, infinite) at any place of either channel,
    // or none, on every length around the 8-sample steps and off alignment.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float limit = 2.0f;
    std::mt19937 gen (11);
    std::uniform_real_distribution<float> level (-limit, limit);
    for (int n = 0; n <= 41; ++n)
        for (const float bad : { nan, inf, -inf, std::nextafter (limit, 3.0f), -3.0f, limit })
            for (int at = -1; at < 2 * n; ++at)
            {
                std::vector<float> buf ((size_t) (2 * n + 3));
                for (auto& v : buf)
                    v = level (gen);
                float* a = buf.data() + 1;
                float* b = a + n + 1;
                if (at >= 0)
                    (at < n ? a[at] : b[at - n]) = bad;
                const bool want = SafetyClip::is_within (a, n, limit) && SafetyClip::is_within (b, n, limit);
                ASSERT_EQ (SafetyClip::are_within (a, b, n, limit), want) << "n " << n << " at " << at << " " << bad;
                if (at >= 0 && bad != limit)
                {
                    ASSERT_FALSE (want) << "n " << n << " at " << at;
                }
            }
}

TEST (SafetyClip, APairScanIsEverySamplesOwnTestForEveryLimit)
{
    // The pair's scan against each sample's own test, !(|x| <= limit), where the limits include
    // zero of either sign, the smallest numbers, infinity, a NaN and a negative one, and the
    // samples lie at and around them (signed zeros, denormals, NaNs of either sign, infinities).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float den = std::numeric_limits<float>::denorm_min();
    const float limits[] = { 2.0f, 32768.0f, 0.0f, -0.0f, den, 1e-38f, inf, nan, -1.0f };
    std::mt19937 gen (17);
    for (const float limit : limits)
    {
        const float near[] = { limit, -limit, std::nextafter (limit, inf), std::nextafter (limit, -inf), 0.0f, -0.0f,
                               den, -den, nan, -nan, inf, -inf, 0.5f * limit };
        std::uniform_int_distribution<size_t> pick (0, std::size (near) - 1);
        for (int n = 0; n <= 40; ++n)
            for (int trial = 0; trial < 6; ++trial)
            {
                std::vector<float> buf ((size_t) (2 * n + 3));
                for (auto& v : buf)
                    v = near[pick (gen)];
                // Most trials hold every sample within, so that one outside sample decides.
                if (trial < 4)
                    for (auto& v : buf)
                        if (! (std::fabs (v) <= limit))
                            v = std::fabs (limit) <= 1.0f ? 0.0f : 0.5f;
                if (trial == 3 && n > 0)
                    buf[1 + (size_t) (n * 7 % (2 * n + 1))] = std::nextafter (std::fabs (limit), inf);
                const float* a = buf.data() + 1;
                const float* b = a + n + 1;
                bool want = true;
                for (int i = 0; i < n; ++i)
                    want = want && std::fabs (a[i]) <= limit && std::fabs (b[i]) <= limit;
                ASSERT_EQ (SafetyClip::are_within (a, b, n, limit), want) << "limit " << limit << " n " << n << " trial " << trial;
            }
    }
}

TEST (SafetyClip, EveryFormOfTheScansGivesEachSamplesOwnTest)
{
    // Each form the processor runs (the dispatch takes one), against !(|x| <= limit) sample by
    // sample: one sample outside (over the limit by one step, NaN of either sign, infinite) at
    // every place of either channel, or none, on the lengths around the forms' steps, the
    // sub-block's 64 and a block's 512, one float off alignment, for the guards' limits and the
    // edges (zero of either sign, infinity, NaN, a negative one).
    using Single = bool (*) (const float*, int, float);
    using Pair = bool (*) (const float*, const float*, int, float);
    struct Form
    {
        const char* name;
        Single single;
        Pair pair;
    };
    std::vector<Form> forms { { "plain", SafetyClip::is_within_plain, SafetyClip::are_within_plain } };
    if (rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        forms.push_back ({ "avx", SafetyClip::is_within_avx, SafetyClip::are_within_avx });
    if (rsplold::avx2_path_runs())
        forms.push_back ({ "avx2", SafetyClip::is_within_avx2, SafetyClip::are_within_avx2 });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int lengths[] = { 0, 1, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 47, 48, 63, 64, 65, 80, 127, 512 };
    const float limits[] = { SafetyClip::kKnee, 32768.0f, 0.0f, -0.0f, inf, nan, -1.0f };
    std::mt19937 gen (23);
    for (const Form& form : forms)
        for (const float limit : limits)
        {
            const float inside = std::fabs (limit) <= 1.0f || ! (limit >= 0.0f) ? 0.0f : 0.5f * limit;
            const float bads[] = { std::nextafter (std::fabs (limit), inf), -std::nextafter (std::fabs (limit), inf), nan,
                                   -nan, inf, -inf };
            for (const int n : lengths)
            {
                std::vector<float> buf ((size_t) (2 * n + 3));
                std::uniform_real_distribution<float> level (-std::fabs (inside), std::fabs (inside));
                for (auto& v : buf)
                    v = level (gen);
                float* a = buf.data() + 1;
                float* b = a + n + 1;
                const int step = n > 80 ? 7 : 1;
                for (int at = -1; at < 2 * n; at += (at < 0 ? 1 : step))
                    for (const float bad : bads)
                    {
                        float* where = at < 0 ? nullptr : (at < n ? a + at : b + at - n);
                        const float kept = where != nullptr ? *where : 0.0f;
                        if (where != nullptr)
                            *where = bad;
                        bool want_a = true, want_b = true;
                        for (int i = 0; i < n; ++i)
                        {
                            want_a = want_a && std::fabs (a[i]) <= limit;
                            want_b = want_b && std::fabs (b[i]) <= limit;
                        }
                        ASSERT_EQ (form.pair (a, b, n, limit), want_a && want_b)
                            << form.name << " limit " << limit << " n " << n << " at " << at << " " << bad;
                        ASSERT_EQ (form.single (a, n, limit), want_a)
                            << form.name << " limit " << limit << " n " << n << " at " << at << " " << bad;
                        ASSERT_EQ (form.single (b, n, limit), want_b)
                            << form.name << " limit " << limit << " n " << n << " at " << at << " " << bad;
                        if (where != nullptr)
                            *where = kept;
                    }
            }
        }
}
