// Mip-mapped tables: level contents for constant, sine and high-frequency loops, guards, filling
// in pieces and non-looping builds, the periodic guards' copies; the 2-to-1 decimator's gains.
#include "dsp/foundation/rsplold/Downsampler2Flt.h"
#include "dsp/foundation/rsplold/MipMapFlt.h"
#include "dsp/foundation/rsplold/ResamplerFlt.h"
#include "dsp/foundation/SineFit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace rsplold;
using sorbel_test::pi;

namespace
{

MipMapFlt make_table (const std::vector<float>& wave, bool loop = true, const double* imp = ResamplerFlt::_fir_mip_map_coef_arr)
{
    MipMapFlt m;
    m._loop_flag = loop;
    m.init_sample (2048, 80, 80, 12, imp, 81);
    m.fill_sample (wave.data (), long (wave.size ()));
    return m;
}

std::vector<float> sine_wave (double cycles)
{
    std::vector<float> w (2048);
    for (int i = 0; i < 2048; ++i)
        w[static_cast<size_t> (i)] = float (std::sin (2 * pi * cycles * i / 2048));
    return w;
}

} // namespace

TEST (MipMapFlt, ConstantLoopScalesByTheFilterGainPerLevel)
{
    double sum = 0;
    for (double v : ResamplerFlt::_fir_mip_map_coef_arr)
        sum += v;
    EXPECT_NEAR (sum, 1.00242221, 1e-7);
    const auto m = make_table (std::vector<float> (2048, 0.5f));
    ASSERT_TRUE (m.is_ready ());
    for (int lv = 0; lv < 12; ++lv)
    {
        const float* s = m.use_level (lv);
        const double expected = 0.5 * std::pow (sum, lv);
        for (long j = -80; j < m.get_lev_len (lv) + 80; ++j)
            ASSERT_NEAR (s[j], expected, 1e-5) << lv << " " << j;
    }
    // Normalised impulse: the constant everywhere.
    double norm[81];
    for (int i = 0; i < 81; ++i)
        norm[i] = ResamplerFlt::_fir_mip_map_coef_arr[i] / sum;
    const auto n = make_table (std::vector<float> (2048, 0.5f), true, norm);
    for (int lv = 0; lv < 12; ++lv)
        EXPECT_NEAR (n.use_level (lv)[0], 0.5, 1e-5);
}

TEST (MipMapFlt, SineLevelsAndHighFrequencyRemoval)
{
    const auto m = make_table (sine_wave (1));
    for (int lv = 1; lv <= 9; ++lv)
    {
        const long   len = m.get_lev_len (lv);
        const float* s   = m.use_level (lv);
        double worst = 0;
        for (long j = 0; j < len; ++j)
            worst = std::max (worst, std::fabs (s[j] - std::sin (2 * pi * double (j) / double (len))));
        EXPECT_LT (worst, 0.01 * 1.03) << lv;
        EXPECT_EQ (s[-1], s[len - 1]) << lv;
    }
    for (int lv : { 10, 11 })
        EXPECT_NEAR (m.use_level (lv)[0], 0.0, 1e-4);
    const float* top = m.use_level (11);
    for (long j = -80; j < 81; ++j)
        ASSERT_EQ (top[j], top[0]) << j;

    // 600 cycles in 2048 samples (0.29 cycles per sample) lies in the stop band of the build.
    const auto hf = make_table (sine_wave (600));
    double peak = 0;
    for (long j = 0; j < 1024; ++j)
        peak = std::max (peak, double (std::fabs (hf.use_level (1)[j])));
    EXPECT_LT (sorbel_test::to_db (peak), -90.0);
}

// The looping build filters a whole level tap after tap; every sample, guards included, must be
// what filtering it on its own gives, for even lengths and for odd ones (whose guards are filtered
// rather than copied).
TEST (MipMapFlt, LoopLevelsEqualFilteringEachSampleOnItsOwn)
{
    constexpr long gb = 80, ga = 80;
    std::vector<float> c;
    for (int k = 40; k < 81; ++k)
        c.push_back (float (ResamplerFlt::_fir_mip_map_coef_arr[k]));
    std::mt19937 rng (36);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    for (long len : { 2048L, 1500L, 97L })
    {
        std::vector<float> wave ((size_t) len);
        for (auto& v : wave)
            v = value (rng);
        MipMapFlt m;
        m._loop_flag = true;
        m.init_sample (len, gb, ga, 12, ResamplerFlt::_fir_mip_map_coef_arr, 81);
        m.fill_sample (wave.data (), len);
        ASSERT_TRUE (m.is_ready ());

        std::vector<float> prev = wave;
        for (int lv = 1; lv < 12; ++lv)
        {
            const long lp = long (prev.size ()), li = m.get_lev_len (lv);
            const auto x = [&] (long k) { return prev[size_t (((k % lp) + lp) % lp)]; };
            const bool even = lp == 2 * li;
            std::vector<float> level ((size_t) (gb + li + ga));
            for (long j = -gb; j < li + ga; ++j)
            {
                const long at = even ? ((j % li) + li) % li : j; // even lengths: guards copy the period
                float acc = c[0] * x (2 * at);
                for (int k = 1; k <= 40; ++k)
                    acc += c[size_t (k)] * (x (2 * at - k) + x (2 * at + k));
                level[size_t (j + gb)] = acc;
            }
            ASSERT_EQ (0, std::memcmp (level.data (), m.use_level (lv) - gb, level.size () * sizeof (float)))
                << "length " << len << ", level " << lv;
            prev.assign (level.begin () + gb, level.begin () + gb + li);
        }
    }
}

TEST (MipMapFlt, FillInPiecesAndNonLoopingGuards)
{
    auto w = sine_wave (3);
    for (int i = 0; i < 2048; ++i)
        w[static_cast<size_t> (i)] += 0.5f; // nothing zero near the ends
    MipMapFlt m;
    m._loop_flag = false;
    m.init_sample (2048, 80, 80, 12, ResamplerFlt::_fir_mip_map_coef_arr, 81);
    m.fill_sample (w.data (), 1000);
    EXPECT_FALSE (m.is_ready ());
    m.fill_sample (w.data () + 1000, 2000); // copies only the 1048 that fit, then builds
    ASSERT_TRUE (m.is_ready ());
    EXPECT_EQ (m.use_level (0)[2047], w[2047]);
    const float* l1 = m.use_level (1);
    EXPECT_EQ (l1[-21], 0.0f);
    EXPECT_EQ (l1[1024 + 20], 0.0f);
    EXPECT_NE (l1[-20], 0.0f);
    EXPECT_NE (l1[1043], 0.0f);
    m.fill_sample (w.data (), 10); // a complete table ignores more samples
    EXPECT_EQ (m.use_level (0)[0], w[0]);
}

TEST (Downsampler2Flt, GainsOfBothPaths)
{
    Downsampler2Flt d;
    std::vector<float> in (400, 0.5f), out (200);
    d.downsample_block (out.data (), in.data (), 200);
    EXPECT_NEAR (out[199], 1.0f, 1e-5f);
    Downsampler2Flt p;
    std::vector<float> ones (200, 1.0f);
    p.phase_block (ones.data (), ones.data (), 200);
    EXPECT_NEAR (ones[199], 1.0f, 1e-5f);
}

// A level's periodic guard is what its reads may take unwrapped: every guard sample it names
// equals the sample one period away, bit for bit. A looping table names both guards (the
// shorter one's length) on every level whose guards were copied: level 0, and each level half as
// long as the one it was built from; a level built from one of odd length has filtered guards,
// not copies, and names none. A table that does not loop names none.
TEST (MipMapFlt, PeriodicGuardsHoldCopiesOfTheSamplesOnePeriodAway)
{
    struct Case
    {
        long len;
        bool loop;
        unsigned without; // the levels (bits) with no periodic guard
    };
    // 2047 halves to 1024 (level 1 from an odd length), 1536 to 3 then 2 (level 10).
    const Case cases[] = { { 2048, true, 0u }, { 2047, true, 1u << 1 }, { 1536, true, 1u << 10 }, { 2048, false, 0xFFFu } };
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (const auto& c : cases)
    {
        std::vector<float> w ((size_t) c.len);
        for (auto& v : w)
            v = u (rng);
        MipMapFlt m;
        m._loop_flag = c.loop;
        m.init_sample (c.len, 80, 64, 12, ResamplerFlt::_fir_mip_map_coef_arr, 81);
        m.fill_sample (w.data(), c.len);
        for (int l = 0; l < m.get_nbr_levels(); ++l)
        {
            const long g = m.get_periodic_guard (l);
            EXPECT_EQ (g, (c.without >> l) & 1u ? 0 : 64) << c.len << " level " << l;
            const long len = m.get_lev_len (l);
            const float* s = m.use_level (l);
            for (long j = -g; j < 0; ++j)
            {
                const long k = ((j % len) + len) % len;
                ASSERT_EQ (std::memcmp (s + j, s + k, sizeof (float)), 0) << c.len << " level " << l << " at " << j;
            }
            for (long j = len; j < len + g; ++j)
                ASSERT_EQ (std::memcmp (s + j, s + j % len, sizeof (float)), 0) << c.len << " level " << l << " at " << j;
        }
    }
}
