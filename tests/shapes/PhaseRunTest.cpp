// The run of fractional parts against v - std::floor (v), value by value (also after the LFO's
// shift), and the finite check.
#include "shapes/PhaseRun.h"
#include "shapes/StreamFill.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
bool same (double a, double b)
{
    return std::bit_cast<uint64_t> (a) == std::bit_cast<uint64_t> (b) || (std::isnan (a) && std::isnan (b));
}

// Runs kernel (in, out, length) on `length` values taken in turn from pool, from a buffer one
// double past its start, into a second buffer and then in place, and checks every result against
// expected (value); where names the case.
template <typename Kernel, typename Expected>
void check_run (const std::vector<double>& pool, size_t& next, int length, Kernel&& kernel, Expected&& expected,
                const std::string& where)
{
    for (int in_place = 0; in_place < 2; ++in_place)
    {
        std::vector<double> in (static_cast<size_t> (length) + 1), out (in.size());
        for (int i = 0; i < length; ++i)
            in[static_cast<size_t> (i) + 1] = pool[next++ % pool.size()];
        const std::vector<double> source = in;
        double* dst = in_place != 0 ? in.data() + 1 : out.data() + 1;
        kernel (in.data() + 1, dst, length);
        for (int i = 0; i < length; ++i)
        {
            const double v = source[static_cast<size_t> (i) + 1];
            ASSERT_TRUE (same (dst[i], expected (v))) << where << " v " << v << " length " << length << " in place " << in_place;
        }
    }
}
}

TEST (PhaseRun, FractionsEqualTheScalarFloorToTheBit)
{
    // Phases as the node loops make them, whole numbers and their neighbours, both signs of zero,
    // the magnitudes around 2^52 where the rounding trick stops, the largest doubles, infinities
    // and NaN; every length up to a sub-block's 65, from a misaligned buffer and in place.
    const double inf = std::numeric_limits<double>::infinity();
    const double two52 = 4503599627370496.0;
    std::vector<double> special { 0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 2.5, -2.5, 1.0 - 1.0e-16, 3.0,
                                  std::nextafter (1.0, 0.0), std::nextafter (1.0, 2.0), std::nextafter (-1.0, 0.0),
                                  std::nextafter (-1.0, -2.0), two52, -two52, std::nextafter (two52, 0.0),
                                  -std::nextafter (two52, 0.0), two52 + 1.0, two52 * 2.0 + 2.0, 1.0e300, -1.0e300,
                                  std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
                                  inf, -inf, std::numeric_limits<double>::quiet_NaN() };
    juce::Random random (52);
    for (int i = 0; i < 2000; ++i)
    {
        const double scale = std::ldexp (1.0, random.nextInt (120) - 60);
        special.push_back ((random.nextDouble() - 0.3) * scale);
    }

    using FracRun = void (*) (const double*, double*, int);
    std::vector<std::pair<FracRun, const char*>> paths { { sorbel::shapes::frac_run_sse2, "sse2" },
                                                     { sorbel::shapes::frac_run, "dispatched" } };
    if (fstb::CpuId::process()._sse41_flag)
        paths.emplace_back (sorbel::shapes::frac_run_sse41, "sse4.1");
    if (rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        paths.emplace_back (sorbel::shapes::frac_run_avx, "avx");
    size_t next = 0;
    for (const auto& [run, path] : paths)
        for (int length = 1; length <= 65; ++length)
            check_run (special, next, length, run, [] (double v) { return v - std::floor (v); }, path);
}

TEST (PhaseRun, ShiftedFractionsEqualTheSumsThenTheScalarFloorToTheBitOnEveryPath)
{
    // Phases as an LFO steps them (a start anywhere in 0..1000 plus steps), shifts of whole and
    // odd float values, read-aheads, and the values that stop the rounding or are not finite.
    const double inf = std::numeric_limits<double>::infinity();
    juce::Random random (61);
    std::vector<double> phases { 0.0, -0.0, 0.5, 1.0, std::nextafter (1.0, 0.0), 999.999999, 1000.0, 4503599627370496.0,
                                 -4503599627370496.0, inf, -inf, std::numeric_limits<double>::quiet_NaN() };
    double phase = random.nextDouble() * 1000.0;
    for (int i = 0; i < 3000; ++i)
    {
        phases.push_back (phase);
        phase += std::ldexp (random.nextDouble(), -random.nextInt (30));
    }
    const float shifts[] = { 0.0f, -0.0f, 0.25f, 0.999999f, 1.0f, 3.0f, -0.75f, 0.1f };
    const double aheads[] = { 0.0, 1.0e-3, 0.37, 2.0 };
    using ShiftedRun = void (*) (const double*, double*, int, double, double);
    std::vector<std::pair<ShiftedRun, const char*>> paths { { sorbel::shapes::shifted_frac_run_plain, "plain" },
                                                            { sorbel::shapes::shifted_frac_run, "dispatched" } };
    if (rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        paths.emplace_back (sorbel::shapes::shifted_frac_run_avx, "avx");
    size_t next = 0;
    for (const auto& [run, path] : paths)
        for (const float st : shifts)
            for (const double ahead : aheads)
                for (int length = 1; length <= 65; length += (length < 9 ? 1 : 7))
                    check_run (
                        phases, next, length, [&] (const double* in, double* out, int count) { run (in, out, count, st, ahead); },
                        [&] (double v)
                        {
                            const double f = v + st + ahead + 1.0;
                            return f - std::floor (f);
                        },
                        std::string (path) + " shift " + std::to_string (st) + " ahead " + std::to_string (ahead));
}

TEST (PhaseRun, TheFiniteCheckFindsEveryValueOutOfRangeAtEveryPlace)
{
    const double outside[] = { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN() };
    for (int length = 1; length <= 65; ++length)
    {
        std::vector<double> v (static_cast<size_t> (length) + 1);
        for (int i = 0; i < length; ++i)
            v[static_cast<size_t> (i) + 1] = i % 3 == 0 ? std::numeric_limits<double>::max() : -0.25 * i;
        EXPECT_TRUE (sorbel::shapes::all_finite (v.data() + 1, length)) << length;
        for (int at = 0; at < length; ++at)
            for (double bad : outside)
            {
                const double kept = v[static_cast<size_t> (at) + 1];
                v[static_cast<size_t> (at) + 1] = bad;
                ASSERT_FALSE (sorbel::shapes::all_finite (v.data() + 1, length)) << bad << " at " << at << " of " << length;
                v[static_cast<size_t> (at) + 1] = kept;
            }
    }
}

TEST (PhaseRun, PositionsAreMendedAndRoundedToFloatsAsValueByValueOnEveryPath)
{
    // Phases in 0..1 (with values whose float rounds up to 1 and ties), both zeros, a denormal,
    // and each value that is not finite planted at every place of every length, misaligned.
    const double planted[] = { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::max(), -0.0 };
    using Positions = void (*) (double*, float*, int);
    std::vector<std::pair<Positions, const char*>> paths { { sorbel::shapes::finite_positions_plain, "plain" },
                                                           { sorbel::shapes::finite_positions, "dispatched" } };
    if (rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        paths.emplace_back (sorbel::shapes::finite_positions_avx, "avx");
    juce::Random random (62);
    for (const auto& [run, path] : paths)
        for (int length = 1; length <= 65; ++length)
        {
            std::vector<double> v (static_cast<size_t> (length) + 1);
            for (int i = 0; i < length; ++i)
            {
                const int pick = random.nextInt (6);
                v[static_cast<size_t> (i) + 1] = pick == 0   ? std::nextafter (1.0, 0.0)
                                                 : pick == 1 ? 0.5 + 0x1p-25
                                                 : pick == 2 ? std::numeric_limits<double>::denorm_min()
                                                             : random.nextDouble();
            }
            for (int at = -1; at < length; ++at)
                for (const double bad : planted)
                {
                    std::vector<double> in = v;
                    if (at >= 0)
                        in[static_cast<size_t> (at) + 1] = bad;
                    std::vector<double> expected = in;
                    for (size_t i = 1; i < expected.size(); ++i)
                        if (! std::isfinite (expected[i]))
                            expected[i] = 0.0;
                    std::vector<float> f (in.size(), -1.0f);
                    run (in.data() + 1, f.data() + 1, length);
                    for (int i = 0; i < length; ++i)
                    {
                        const double want = expected[static_cast<size_t> (i) + 1];
                        ASSERT_EQ (std::bit_cast<uint64_t> (in[static_cast<size_t> (i) + 1]), std::bit_cast<uint64_t> (want))
                            << path << " length " << length << " bad " << bad << " at " << at << " index " << i;
                        ASSERT_EQ (std::bit_cast<uint32_t> (f[static_cast<size_t> (i) + 1]),
                                   std::bit_cast<uint32_t> (static_cast<float> (want)))
                            << path << " length " << length << " bad " << bad << " at " << at << " index " << i;
                    }
                    EXPECT_EQ (f[0], -1.0f) << path;
                    if (at < 0)
                        break;
                }
        }
}

TEST (PhaseRun, NotePhasesAreTheCountsTimesTheStepThenOneStepToTheBitAndRefuseCountsOutOfRangeOnEveryPath)
{
    // Counts from 0 to the top of the exact range (small ones, as a held note gives, and huge
    // ones), steps of every size, every length to 65, one count past a 16-byte boundary; then each
    // count out of range (-1 for no note, other negatives, 2^51 and more) planted at every place.
    const long long top = (1LL << 51) - 1;
    const long long planted[] = { -1, -2, std::numeric_limits<long long>::min(), 1LL << 51, std::numeric_limits<long long>::max() };
    using Form = bool (*) (const long long*, double*, int, double);
    std::vector<std::pair<Form, const char*>> forms { { sorbel::shapes::note_phase_run_sse2, "sse2" },
                                                      { sorbel::shapes::note_phase_run, "dispatched" } };
    if (rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        forms.emplace_back (sorbel::shapes::note_phase_run_avx, "avx");
    for (const auto& [form, path] : forms)
    {
        juce::Random random (36);
        for (int length = 1; length <= 65; ++length)
        {
            const double step = random.nextBool() ? random.nextDouble() * 1e-3 : std::ldexp (random.nextDouble(), -random.nextInt (60));
            std::vector<long long> t (static_cast<size_t> (length) + 2);
            for (int i = 0; i < length; ++i)
            {
                const int pick = random.nextInt (4);
                t[static_cast<size_t> (i) + 1] = pick == 0 ? top - random.nextInt (3)
                                                : pick == 1 ? (static_cast<long long> (random.nextInt64() & 0x7ffffffffffffLL))
                                                            : random.nextInt (1 << 20);
            }
            // Out of range just past the run: read, it would make the run fail.
            t.back() = -1;
            std::vector<double> out (t.size(), -7.0);
            ASSERT_TRUE (form (t.data() + 1, out.data() + 1, length, step)) << path << " length " << length;
            for (int i = 0; i < length; ++i)
            {
                const double v = static_cast<double> (t[static_cast<size_t> (i) + 1]) * step;
                ASSERT_TRUE (same (out[static_cast<size_t> (i) + 1], v + step)) << path << " length " << length << " index " << i;
            }
            EXPECT_EQ (out[0], -7.0) << path;
            EXPECT_EQ (out.back(), -7.0) << path;
            for (int at = 0; at < length; ++at)
                for (const long long bad : planted)
                {
                    std::vector<long long> in = t;
                    in[static_cast<size_t> (at) + 1] = bad;
                    EXPECT_FALSE (form (in.data() + 1, out.data() + 1, length, step))
                        << path << " length " << length << " bad " << bad << " at " << at;
                }
        }
    }
}

TEST (PhaseRun, TheUnitClampOfARunIsStdClampToTheBit)
{
    // Values inside, below and above 0..1, both zeros, the bounds and their neighbours, denormals,
    // infinities and NaNs of both signs, at every place of every length to 65, one double past a
    // 16-byte boundary.
    const double specials[] = { 0.0, -0.0, 1.0, std::nextafter (1.0, 2.0), std::nextafter (0.0, -1.0),
                                std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                                -3.5, 7.25 };
    juce::Random random (61);
    size_t next = 0;
    for (int length = 1; length <= 65; ++length)
    {
        std::vector<double> v (static_cast<size_t> (length) + 2);
        for (int i = 0; i < length; ++i)
            v[static_cast<size_t> (i) + 1] = random.nextBool() ? specials[next++ % std::size (specials)] : 3.0 * random.nextDouble() - 1.0;
        v.back() = 42.0;
        const std::vector<double> before = v;
        sorbel::shapes::clamp_unit_run (v.data() + 1, length);
        for (int i = 0; i < length; ++i)
        {
            const double x = before[static_cast<size_t> (i) + 1];
            ASSERT_EQ (std::bit_cast<uint64_t> (v[static_cast<size_t> (i) + 1]), std::bit_cast<uint64_t> (std::clamp (x, 0.0, 1.0)))
                << "length " << length << " x " << x;
        }
        EXPECT_EQ (v.back(), 42.0);
    }
}

TEST (PhaseRun, SteppedPhasesAreTheRunningSumToTheBitAndTakeWholeStepsWhereTheyHold)
{
    // Phases as the LFOs carry them (0..1000, and just below and at powers of two, where a binade
    // ends), zero, a denormal and huge values; steps as a rate gives them, zero, steps that leave
    // the binade at once, ties (an odd number of half units of the phase's binade, which round to
    // the even neighbour), and negative and non-finite ones; every length to 65, one double past a
    // 16-byte boundary. Every form and the dispatched run against the loop of sums.
    const auto ulp = [] (double x) { return std::nextafter (x, std::numeric_limits<double>::infinity()) - x; };
    juce::Random random (70);
    const auto pick_phase = [&]
    {
        switch (random.nextInt (6))
        {
            case 0:
            {
                // A few units of its binade below a power of two.
                const double top = std::ldexp (1.0, random.nextInt (20) - 10);
                return top - ulp (top / 2.0) * (1 + random.nextInt (200));
            }
            case 1: return std::ldexp (1.0, random.nextInt (20) - 10);
            case 2: return random.nextInt (8) == 0 ? 0.0 : std::numeric_limits<double>::denorm_min() * 3.0;
            case 3: return std::ldexp (random.nextDouble(), 990 + random.nextInt (20));
            default: return random.nextDouble() * 1000.0;
        }
    };
    const auto pick_step = [&] (double x)
    {
        const double u = ulp (x);
        switch (random.nextInt (9))
        {
            case 0: return 0.0;
            case 1: return u * (random.nextInt (1 << 20) + 0.5); // a tie
            case 2: return 0.5 * u; // a tie to the phase itself
            case 3: return x * (0.02 + random.nextDouble()); // out of the binade within the run
            case 4: return u * (1 + random.nextInt (4)) * (1.0 + 0.3 * random.nextDouble()); // a few units
            case 5:
            {
                const double odd[] = { -1e-5, -0.0, std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN() };
                return odd[random.nextInt (4)];
            }
            default: return 1.0 / (48000.0 * (0.05 + 8.0 * random.nextDouble())) * (random.nextBool() ? 1.0 : 1.5);
        }
    };
    for (int round = 0; round < 6000; ++round)
    {
        const int count = 1 + random.nextInt (65);
        const double x = pick_phase();
        const double d = pick_step (x);
        std::vector<double> want (static_cast<size_t> (count));
        double sum = x;
        for (auto& w : want)
        {
            w = sum;
            sum += d;
        }
        const std::string where = "x " + std::to_string (x) + " d " + std::to_string (d) + " count " + std::to_string (count);
        std::vector<double> got (static_cast<size_t> (count) + 2, -7.0);
        const double after = sorbel::shapes::stepped_run (got.data() + 1, count, x, d);
        ASSERT_TRUE (same (after, sum)) << where;
        ASSERT_TRUE (same (sorbel::shapes::stepped_sum (x, count, d), sum)) << where;
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (same (got[static_cast<size_t> (i) + 1], want[static_cast<size_t> (i)])) << where << " index " << i;
        ASSERT_EQ (got.front(), -7.0);
        ASSERT_EQ (got.back(), -7.0);

        double dd = 0.0;
        const bool takes = count >= 4 && sorbel::shapes::binade_step (x, d, count, dd);
        if (takes)
        {
            using Form = void (*) (double*, int, double, double);
            std::vector<std::pair<Form, const char*>> forms { { sorbel::shapes::binade_run_sse2, "sse2" } };
            if (rsplold::kernel_path_runs (rsplold::KernelPath::avx))
                forms.emplace_back (sorbel::shapes::binade_run_avx, "avx");
            for (const auto& [form, path] : forms)
            {
                std::vector<double> run (static_cast<size_t> (count) + 2, -7.0);
                form (run.data() + 1, count, x, dd);
                for (int i = 0; i < count; ++i)
                    ASSERT_TRUE (same (run[static_cast<size_t> (i) + 1], want[static_cast<size_t> (i)]))
                        << path << " " << where << " index " << i;
                ASSERT_EQ (run.front(), -7.0) << path;
                ASSERT_EQ (run.back(), -7.0) << path;
            }
        }
    }
    // A sub-block's phases at a rate: the whole steps hold but where a power of two lies within.
    int whole = 0;
    for (int round = 0; round < 1000; ++round)
    {
        double dd = 0.0;
        const double d = 1.0 / (48000.0 * (0.05 + 8.0 * random.nextDouble()));
        whole += sorbel::shapes::binade_step (0.01 + random.nextDouble() * 999.0, d, 65, dd) ? 1 : 0;
    }
    EXPECT_GT (whole, 950);
}

TEST (PhaseRun, ShiftedPositionsInOnePassAreTheShiftedFractionsThenTheMendedFloatsToTheBit)
{
    // Phases as an LFO steps them and the values that leave the rounding's range or are not
    // finite (their fractions are NaN, mended to 0), shifts and read-aheads as the LFO gives
    // them, every length to 65, one double past a 16-byte boundary; both the positions and the
    // floats against the two passes.
    const double inf = std::numeric_limits<double>::infinity();
    const double odd[] = { 0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 4503599627370496.0,
                           -4503599627370496.0, 1e300, std::nextafter (1.0, 0.0) };
    const float shifts[] = { 0.0f, 0.25f, 0.999999f, 3.0f, -0.75f };
    const double aheads[] = { 0.0, 1.0e-3, 0.37 };
    using Form = void (*) (double*, float*, int, double, double);
    std::vector<std::pair<Form, const char*>> forms { { sorbel::shapes::shifted_positions, "dispatched" } };
    if (rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        forms.emplace_back (sorbel::shapes::shifted_positions_avx, "avx");
    juce::Random random (71);
    for (const auto& [form, path] : forms)
        for (int length = 0; length <= 65; ++length)
            for (int round = 0; round < 6; ++round)
            {
                const double st = shifts[random.nextInt (static_cast<int> (std::size (shifts)))];
                const double ahead = aheads[random.nextInt (static_cast<int> (std::size (aheads)))];
                std::vector<double> v (static_cast<size_t> (length) + 2, -7.0);
                double phase = random.nextDouble() * 1000.0;
                for (int i = 0; i < length; ++i)
                {
                    v[static_cast<size_t> (i) + 1] = random.nextInt (8) == 0 ? odd[random.nextInt (static_cast<int> (std::size (odd)))]
                                                                             : phase;
                    phase += std::ldexp (random.nextDouble(), -random.nextInt (30));
                }
                std::vector<double> want = v;
                std::vector<float> want_f (v.size(), -7.0f), got_f (v.size(), -7.0f);
                sorbel::shapes::shifted_frac_run_plain (want.data() + 1, want.data() + 1, length, st, ahead);
                sorbel::shapes::finite_positions_plain (want.data() + 1, want_f.data() + 1, length);
                form (v.data() + 1, got_f.data() + 1, length, st, ahead);
                for (size_t i = 0; i < v.size(); ++i)
                {
                    ASSERT_TRUE (same (v[i], want[i])) << path << " length " << length << " index " << i;
                    ASSERT_EQ (std::bit_cast<uint32_t> (got_f[i]), std::bit_cast<uint32_t> (want_f[i]))
                        << path << " length " << length << " index " << i;
                }
            }
}

TEST (PhaseRun, PositionsFromAStreamInOnePassAreThePassesWrittenOutToTheBitOnEveryPath)
{
    // Streams as a node gives them (in 0..1), with values outside it, both zeros, the bounds'
    // neighbours, denormals, infinities and NaNs (their positions are NaN, mended to 0) planted;
    // ratios below 1 down to the tiny (a huge quotient past the rounding's range), repeats of 1
    // and above, every length to 65, the source and the positions one value past a 16-byte
    // boundary; both the positions and the floats against the passes written out.
    const float inf = std::numeric_limits<float>::infinity();
    const float odd[] = { 0.0f, -0.0f, 1.0f, std::nextafter (1.0f, 0.0f), std::nextafter (1.0f, 2.0f), -0.25f, 3.5f,
                          std::numeric_limits<float>::denorm_min(), inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::max() };
    // Powers of two, whose quotients are taken as products, from the smallest normal one to the
    // largest whose reciprocal is normal, and the ones past them, which are divided by.
    const double ratios[] = { 0.5, 0.999999, 1.0 / 3.0, 0.0123, 1e-300, 0.25, 8.0, 0x1p-1022, 0x1p-1023, 0x1p1022,
                              0x1p1023, std::nextafter (0.25, 1.0) };
    const double repeats[] = { 1.0, 2.0, 3.75 };
    using Form = void (*) (const float*, double*, float*, int, double, double);
    std::vector<std::pair<Form, const char*>> forms { { sorbel::shapes::stream_positions, "dispatched" } };
    if (rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        forms.emplace_back (sorbel::shapes::stream_positions_avx, "avx");
    // The positions a warp that only carries two of them makes one at a time.
    forms.emplace_back ([] (const float* src, double* v, float* f, int count, double ratio, double repeat)
                        {
                            for (int i = 0; i < count; ++i)
                                sorbel::shapes::stream_position (src[i], v[i], f[i], ratio, repeat);
                        },
                        "one at a time");
    juce::Random random (73);
    int ratio_uses[std::size (ratios)] = {};
    for (const auto& [form, path] : forms)
        for (int length = 0; length <= 65; ++length)
            for (int round = 0; round < 12; ++round)
            {
                const double& ratio = ratios[random.nextInt (static_cast<int> (std::size (ratios)))];
                const double repeat = repeats[random.nextInt (static_cast<int> (std::size (repeats)))];
                std::vector<float> src (static_cast<size_t> (length) + 2, 0.5f);
                for (int i = 0; i < length; ++i)
                    src[static_cast<size_t> (i) + 1] = random.nextInt (6) == 0 ? odd[random.nextInt (static_cast<int> (std::size (odd)))]
                                                                               : random.nextFloat();
                std::vector<double> want (src.size(), -7.0), got (src.size(), -7.0);
                std::vector<float> want_f (src.size(), -7.0f), got_f (src.size(), -7.0f);
                ++ratio_uses[&ratio - ratios];
                sorbel::shapes::stream_positions_plain (src.data() + 1, want.data() + 1, want_f.data() + 1, length, ratio, repeat);
                form (src.data() + 1, got.data() + 1, got_f.data() + 1, length, ratio, repeat);
                for (size_t i = 0; i < src.size(); ++i)
                {
                    ASSERT_EQ (std::bit_cast<uint64_t> (got[i]), std::bit_cast<uint64_t> (want[i]))
                        << path << " length " << length << " index " << i;
                    ASSERT_EQ (std::bit_cast<uint32_t> (got_f[i]), std::bit_cast<uint32_t> (want_f[i]))
                        << path << " length " << length << " index " << i;
                }
                // The plain passes are the LFO's own steps, value by value.
                for (int i = 0; i < length; ++i)
                {
                    const double x = static_cast<double> (src[static_cast<size_t> (i) + 1]) / ratio * repeat;
                    double p = std::clamp (x - std::floor (x), 0.0, 1.0);
                    if (! std::isfinite (p))
                        p = 0.0;
                    ASSERT_EQ (std::bit_cast<uint64_t> (want[static_cast<size_t> (i) + 1]), std::bit_cast<uint64_t> (p))
                        << "length " << length << " index " << i;
                }
            }
    for (const int uses : ratio_uses)
        EXPECT_GT (uses, 20);
}

TEST (PhaseRun, PositionsAndLineValuesFromStepsInOnePassAreThePhasesShiftedAndReadAsTheLoopReadsThemToTheBit)
{
    // An unwarped LFO's phases as it steps them (within a binade, up to a power of two's
    // neighbourhood, tiny and rate-sized steps), shifts and read-aheads as it gives them (a huge,
    // an infinite and a NaN read-ahead among them, whose positions are mended to 0), lines of
    // every slope, every length from 4 to 65, both outputs one float past a 16-byte boundary:
    // the positions and the values against the running sum, the shift, the fraction, the mend
    // and the line taken sample by sample, and against the three passes the LFO ran before.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP() << "no 256-bit path on this processor";
    const double inf = std::numeric_limits<double>::infinity();
    const float shifts[] = { 0.0f, 0.25f, 0.999999f, 3.0f, -0.75f };
    // 2^1000 and the double above it stand either side of the largest shift the positions are
    // made at without their mend.
    const double aheads[] = { 0.0, 1.0e-3, 0.37, 1e300, inf, std::numeric_limits<double>::quiet_NaN(), 0x1p1000,
                              std::nextafter (0x1p1000, inf), -std::numeric_limits<double>::max() };
    const float slopes[][2] = { { 0.0f, 1.0f }, { 1.0f, -1.0f }, { 0.1f, 0.8f }, { 0.5f, 0.0f }, { -0.3f, 1e-7f } };
    juce::Random random (74);
    int rounds_taken = 0;
    for (int length = 4; length <= 65; ++length)
        for (int round = 0; round < 40; ++round)
        {
            double x = 0.0;
            switch (random.nextInt (4))
            {
                case 0: x = std::ldexp (1.0, random.nextInt (12) - 2) - std::ldexp (random.nextDouble(), -20); break;
                case 1: x = std::ldexp (random.nextDouble() + 1.0, -30); break;
                default: x = random.nextDouble() * 1000.0; break;
            }
            const double d = random.nextBool() ? 1.0 / (48000.0 * (0.05 + 8.0 * random.nextDouble()))
                                               : std::ldexp (random.nextDouble(), -random.nextInt (50));
            double dd = 0.0;
            if (! sorbel::shapes::binade_step (x, d, length, dd))
                continue;
            ++rounds_taken;
            const double st = random.nextBool() ? shifts[random.nextInt (static_cast<int> (std::size (shifts)))]
                                                : static_cast<double> (random.nextFloat() * 2.0f - 0.5f);
            const double ahead = random.nextBool() ? aheads[random.nextInt (static_cast<int> (std::size (aheads)))]
                                                   : random.nextDouble() * 0.05;
            const auto& slope = slopes[random.nextInt (static_cast<int> (std::size (slopes)))];
            const float y1 = slope[0], dy = slope[1];
            const std::string where = "x " + std::to_string (x) + " d " + std::to_string (d) + " st " + std::to_string (st)
                                      + " ahead " + std::to_string (ahead) + " length " + std::to_string (length);

            std::vector<float> xf (static_cast<size_t> (length) + 2, -7.0f), ys (xf.size(), -7.0f);
            sorbel::shapes::stepped_positions_avx<true> (xf.data() + 1, ys.data() + 1, length, x, dd, st, ahead, y1, dy);
            ASSERT_EQ (xf.front(), -7.0f) << where;
            ASSERT_EQ (xf.back(), -7.0f) << where;
            ASSERT_EQ (ys.front(), -7.0f) << where;
            ASSERT_EQ (ys.back(), -7.0f) << where;
            // Without the line only the positions are made, the same ones.
            std::vector<float> xf_only (xf.size(), -7.0f), untouched (xf.size(), -7.0f);
            sorbel::shapes::stepped_positions_avx<false> (xf_only.data() + 1, untouched.data() + 1, length, x, dd, st,
                                                         ahead, y1, dy);
            for (size_t i = 0; i < xf.size(); ++i)
            {
                ASSERT_EQ (std::bit_cast<uint32_t> (xf_only[i]), std::bit_cast<uint32_t> (xf[i])) << where << " index " << i;
                ASSERT_EQ (untouched[i], -7.0f) << where << " index " << i;
            }

            // The three passes as the LFO ran them.
            std::vector<double> phases (static_cast<size_t> (length));
            std::vector<float> pass_xf (phases.size()), pass_ys (phases.size());
            sorbel::shapes::stepped_run (phases.data(), length, x, d);
            sorbel::shapes::shifted_positions (phases.data(), pass_xf.data(), length, st, ahead);
            sorbel::shapes::line_run_sse2 (pass_xf.data(), pass_ys.data(), length, y1, dy);

            double phase = x;
            for (int i = 0; i < length; ++i)
            {
                const double s = phase + st + ahead + 1.0;
                double f = s - std::floor (s);
                if (! std::isfinite (f))
                    f = 0.0;
                const float position = static_cast<float> (f);
                const float value = y1 + position * dy;
                phase += d;
                const size_t at = static_cast<size_t> (i);
                ASSERT_EQ (std::bit_cast<uint32_t> (xf[at + 1]), std::bit_cast<uint32_t> (position)) << where << " index " << i;
                ASSERT_EQ (std::bit_cast<uint32_t> (ys[at + 1]), std::bit_cast<uint32_t> (value)) << where << " index " << i;
                ASSERT_EQ (std::bit_cast<uint32_t> (pass_xf[at]), std::bit_cast<uint32_t> (position)) << where << " index " << i;
                ASSERT_EQ (std::bit_cast<uint32_t> (pass_ys[at]), std::bit_cast<uint32_t> (value)) << where << " index " << i;
            }
        }
    EXPECT_GT (rounds_taken, 1000);
}

TEST (PhaseRun, PositionsAndLineValuesOfAHeldNoteInOnePassAreThePhasesShiftedAndReadAsTheLoopReadsThemToTheBit)
{
    // A note-synced LFO's sub-block: a starting phase (also one that is not finite, mended to 0),
    // the note's counts as a held note gives them (and the ones a note cannot give planted: no
    // note, a negative count, counts from 2^51), steps as a rate gives them, shifts and
    // read-aheads as the LFO gives them, lines of every slope, every length from 4 to 65, the
    // counts and both outputs one value past a 16-byte boundary: the answer as note_phase_run
    // gives it and, where it takes the counts, the positions and the values against the phases
    // shifted and read sample by sample and against the three passes the LFO ran before.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP() << "no 256-bit path on this processor";
    const double inf = std::numeric_limits<double>::infinity();
    const long long odd_counts[] = { -1, -2, -(1ll << 52), 1ll << 51, (1ll << 51) - 1, 1ll << 62 };
    const double firsts[] = { 0.0, 0.999999, 1.5, inf, std::numeric_limits<double>::quiet_NaN() };
    const double aheads[] = { 0.0, 1.0e-3, 0.37, 1e300, inf, 0x1p1000, std::nextafter (0x1p1000, inf),
                              -std::numeric_limits<double>::max() };
    const float slopes[][2] = { { 0.0f, 1.0f }, { 1.0f, -1.0f }, { 0.1f, 0.8f }, { -0.3f, 1e-7f } };
    juce::Random random (75);
    int refused = 0;
    for (int n = 4; n <= 65; ++n)
        for (int round = 0; round < 30; ++round)
        {
            std::vector<long long> counts (static_cast<size_t> (n) + 1, -9);
            const long long start = random.nextBool() ? random.nextInt (1000) : random.nextInt64() & ((1ll << 40) - 1);
            for (int i = 0; i < n; ++i)
                counts[static_cast<size_t> (i) + 1] = start + i;
            if (random.nextInt (5) == 0)
                counts[static_cast<size_t> (random.nextInt (n)) + 1] = odd_counts[random.nextInt (static_cast<int> (std::size (odd_counts)))];
            const double first = random.nextBool() ? firsts[random.nextInt (static_cast<int> (std::size (firsts)))]
                                                   : random.nextDouble() * 3.0;
            const double step = 1.0 / (48000.0 * (0.05 + 8.0 * random.nextDouble())) * (random.nextBool() ? 1.0 : 0.25);
            const double st = static_cast<double> (random.nextFloat() * 2.0f - 0.5f);
            const double ahead = random.nextBool() ? aheads[random.nextInt (static_cast<int> (std::size (aheads)))]
                                                   : random.nextDouble() * 0.05;
            const auto& slope = slopes[random.nextInt (static_cast<int> (std::size (slopes)))];
            const float y1 = slope[0], dy = slope[1];
            const long long* t = counts.data() + 1;
            const std::string where = "first " + std::to_string (first) + " start " + std::to_string (start) + " step "
                                      + std::to_string (step) + " n " + std::to_string (n);

            std::vector<double> phases (static_cast<size_t> (n) + 1);
            phases[0] = first;
            const bool takes = sorbel::shapes::note_phase_run (t, phases.data() + 1, n, step);
            std::vector<float> xf (static_cast<size_t> (n) + 3, -7.0f), ys (xf.size(), -7.0f);
            std::vector<float> xf_only (xf.size(), -7.0f), untouched (xf.size(), -7.0f);
            ASSERT_EQ (sorbel::shapes::note_positions_avx<true> (t, xf.data() + 1, ys.data() + 1, n, first, step, st, ahead, y1, dy),
                       takes) << where;
            ASSERT_EQ (sorbel::shapes::note_positions_avx<false> (t, xf_only.data() + 1, untouched.data() + 1, n, first, step, st,
                                                                  ahead, y1, dy),
                       takes) << where;
            for (float* run : { xf.data(), ys.data(), xf_only.data() })
            {
                ASSERT_EQ (run[0], -7.0f) << where;
                ASSERT_EQ (run[n + 2], -7.0f) << where;
            }
            for (float u : untouched)
                ASSERT_EQ (u, -7.0f) << where;
            if (! takes)
            {
                ++refused;
                continue;
            }

            std::vector<float> pass_xf (phases.size()), pass_ys (phases.size());
            sorbel::shapes::shifted_positions (phases.data(), pass_xf.data(), n + 1, st, ahead);
            sorbel::shapes::line_run_sse2 (pass_xf.data(), pass_ys.data(), n + 1, y1, dy);
            for (int i = 0; i <= n; ++i)
            {
                const double phase = i == 0 ? first : static_cast<double> (t[i - 1]) * step + step;
                const double s = phase + st + ahead + 1.0;
                double f = s - std::floor (s);
                if (! std::isfinite (f))
                    f = 0.0;
                const float position = static_cast<float> (f);
                const float value = y1 + position * dy;
                const size_t at = static_cast<size_t> (i);
                ASSERT_EQ (std::bit_cast<uint32_t> (xf[at + 1]), std::bit_cast<uint32_t> (position)) << where << " index " << i;
                ASSERT_EQ (std::bit_cast<uint32_t> (xf_only[at + 1]), std::bit_cast<uint32_t> (position)) << where << " index " << i;
                ASSERT_EQ (std::bit_cast<uint32_t> (ys[at + 1]), std::bit_cast<uint32_t> (value)) << where << " index " << i;
                ASSERT_EQ (std::bit_cast<uint32_t> (pass_xf[at]), std::bit_cast<uint32_t> (position)) << where << " index " << i;
                ASSERT_EQ (std::bit_cast<uint32_t> (pass_ys[at]), std::bit_cast<uint32_t> (value)) << where << " index " << i;
            }
        }
    EXPECT_GT (refused, 100);
}
