// How a bank stores its waves: the level pyramids against the mip-mapped tables they replace, the
// detrended tables taken from the stored readings, curve frames kept as heights, and equal waves
// shared between banks.
#include "WarpBankTestSupport.h"
#include "dsp/foundation/rsplold/MipMapFlt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

using namespace wavebank_test;
using sorbel::wavebank::WavePyramid;

namespace
{
const Impl::ReaderKit& kit()
{
    static const Impl::ReaderKit k;
    return k;
}

// One period mip-mapped as a whole table with wide guards, as the bank stored its tables before.
std::unique_ptr<rsplold::MipMapFlt> whole_table (const float* period)
{
    auto t = std::make_unique<rsplold::MipMapFlt>();
    t->_loop_flag = true;
    t->init_sample (2048, 80, 80, 12, kit().mip_impulse, 81);
    t->fill_sample (period, 2048);
    return t;
}

// The bank's table read on such a table (the same kernel, position and gain).
float whole_table_read (const rsplold::MipMapFlt& t, int level, double phase)
{
    const long len = t.get_lev_len (level);
    const double position = double (len) * phase;
    const long i = std::clamp (long (position), 0L, len);
    const uint32_t f = uint32_t (std::clamp ((position - double (i)) * 4294967296.0, 0.0, 4294967295.0));
    const uint32_t h = f >> 26;
    const float r = float (f & 0x3FFFFFFu) * (1.0f / 67108864.0f);
    const float g = kit().gain[h] * (1.0f - r) + kit().gain[h + 1] * r;
    return kit().interp.interpolate (t.use_level (level) + i, f) / g;
}

// The four tables of a wave made the direct way: every reading sampled on its own, the detrended
// ones with their ramp taken off before band-limiting.
struct WholeTables
{
    std::unique_ptr<rsplold::MipMapFlt> table[4];
    float slope_offset[2] {};

    WholeTables (const ShapeDraft& shape)
    {
        const auto s = plain_sampler();
        const auto* segs = shape.segments.data();
        const int n = int (shape.segments.size());
        std::vector<float> reading (2048), detrended (2048);
        for (int m = 0; m < 2; ++m)
        {
            const bool mirrored = m == 1;
            for (int j = 0; j < 2048; ++j)
                reading[size_t (j)] = Impl::mapped (s, segs, n, float (j) / 2048.0f, shape.bend, mirrored);
            const float d = Impl::mapped (s, segs, n, 1.0f, shape.bend, mirrored) - Impl::mapped (s, segs, n, 0.0f, shape.bend, mirrored);
            slope_offset[m] = d - 1.0f;
            for (int j = 0; j < 2048; ++j)
                detrended[size_t (j)] = reading[size_t (j)] - (float (j) / 2048.0f) * d;
            table[m] = whole_table (reading.data());
            table[m + 2] = whole_table (detrended.data());
        }
    }
};

// A curved shape of 1..10 pieces with any controls, and a bend one time in two.
ShapeDraft random_shape (std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    ShapeDraft s;
    const int n = 1 + int (rng() % 10);
    float x = 0.0f;
    float y = unit (rng);
    for (int i = 0; i < n; ++i)
    {
        const float x2 = i + 1 == n ? 1.0f : x + (1.0f - x) * (0.1f + 0.5f * unit (rng));
        const float y2 = unit (rng);
        s.segments.push_back ({ x, y, unit (rng), unit (rng), x2, y2 });
        x = x2;
        y = y2;
    }
    s.bend = (rng() & 1) != 0 ? 2.0f * unit (rng) - 1.0f : 0.0f;
    return s;
}

Impl::Maker maker_for (const Bank::Sampler& s, Impl::WaveLibrary* library = nullptr)
{
    return { &s, nullptr, kit().mip_impulse, library };
}
}

TEST (WaveStorage, PyramidLevelsEqualTheWholeMipMappedTableOnUnalignedInput)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    alignas (16) float buffer[2049];
    float* period = buffer + 1; // one float off the 16-byte boundary
    for (int round = 0; round < 4; ++round)
    {
        for (int j = 0; j < 2048; ++j)
            period[j] = value (rng);
        WavePyramid pyramid;
        pyramid.build (period, WavePyramid::half_filter (kit().mip_impulse));
        const auto whole = whole_table (period);
        for (int level = 0; level < 12; ++level)
            for (int j = -WavePyramid::kGuardBefore; j < WavePyramid::level_length (level) + WavePyramid::kGuardAfter; ++j)
                ASSERT_EQ (pyramid.level (level)[j], whole->use_level (level)[j]) << "level " << level << " sample " << j;
    }
}

// The plain and mirrored reads give the values of the whole tables bit for bit (also two waves
// at once); the detrended reads agree exactly at level 0 and to rounding below it (-100 dB).
TEST (WaveStorage, TableReadsMatchTheFourWholeTables)
{
    const auto s = plain_sampler();
    const auto maker = maker_for (s);
    Bank bank (s, nullptr);
    const Impl& m = bank.impl_for_tests();
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    double error[4] {}, power[4] {};
    for (int round = 0; round < 6; ++round)
    {
        const ShapeDraft a = random_shape (rng), b = random_shape (rng);
        const Impl::Wave wa = Impl::make_wave (maker, a.segments.data(), int (a.segments.size()), a.bend, 1.0f);
        const Impl::Wave wb = Impl::make_wave (maker, b.segments.data(), int (b.segments.size()), b.bend, 1.0f);
        const WholeTables ta (a), tb (b);
        EXPECT_EQ (wa.slope_offset[0], ta.slope_offset[0]);
        EXPECT_EQ (wa.slope_offset[1], ta.slope_offset[1]);
        for (int table = 0; table < 4; ++table)
            for (int level = 0; level < 12; ++level)
                for (int k = 0; k < 64; ++k)
                {
                    const double phase = k == 0 ? 1.0 : unit (rng);
                    const float fraction = float (unit (rng));
                    const float one = m.read_level (wa, nullptr, 0.0f, table, level, phase);
                    const float two = m.read_level (wa, &wb, fraction, table, level, phase);
                    const float ra = whole_table_read (*ta.table[table], level, phase);
                    const float rb = whole_table_read (*tb.table[table], level, phase);
                    const float expected_two = ra * (1.0f - fraction) + rb * fraction;
                    if (table < 2 || level == 0)
                    {
                        ASSERT_EQ (one, ra) << "table " << table << " level " << level << " phase " << phase;
                        ASSERT_EQ (two, expected_two) << "table " << table << " level " << level << " phase " << phase;
                    }
                    error[table] += double (one - ra) * double (one - ra) + double (two - expected_two) * double (two - expected_two);
                    power[table] += double (ra) * double (ra) + double (expected_two) * double (expected_two);
                }
    }
    for (int table = 2; table < 4; ++table)
        EXPECT_LT (10.0 * std::log10 (error[table] / power[table]), -100.0) << "table " << table;
}

// A curve frame keeps 2049 heights in place of 2048 segments and reads as those segments would.
TEST (WaveStorage, CurveFrameKeptAsHeightsReadsAsItsSegments)
{
    const auto s = plain_sampler();
    const auto maker = maker_for (s);
    Bank bank (s, nullptr);
    const Impl& m = bank.impl_for_tests();
    std::mt19937 rng (8);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::vector<float> heights (2049);
    for (auto& h : heights)
        h = 1.2f * unit (rng) - 0.1f; // a little outside 0..1, as curve operations may leave it
    std::vector<SORBEL_WarpSegment> frame (2048);
    for (int i = 0; i < 2048; ++i)
        frame[size_t (i)] = { float (i) / 2048.0f, heights[size_t (i)], 0.5f, 0.5f, float (i + 1) / 2048.0f, heights[size_t (i + 1)] };

    const Impl::Wave grid = Impl::make_grid_wave (maker, heights.data(), 2.5f);
    const Impl::Wave list = Impl::make_wave (maker, frame.data(), 2048, 0.0f, 2.5f);
    EXPECT_TRUE (grid.segments.empty());
    for (int t = 0; t < 4; ++t)
        for (int level : { 0, 3, 11 })
            for (int j = -5; j < (2048 >> level) + 7; ++j)
                ASSERT_EQ (grid.table_sample (t, level, j), list.table_sample (t, level, j));
    for (int k = 0; k < 2000; ++k)
    {
        const float x = k < 8 ? float (k) / 4.0f - 0.5f : 4.0f * unit (rng) - 2.0f;
        const auto kind = static_cast<Bank::CurveKind> (k % 5);
        const bool mirror = (k & 8) != 0;
        const float amount = k % 3 == 0 ? 1.0f : unit (rng);
        ASSERT_EQ (m.read_curve_wave (grid, x, kind, mirror, amount), m.read_curve_wave (list, x, kind, mirror, amount))
            << "x " << x << " kind " << k % 5;
    }
}

// A bank built after an edit of one shape takes every wave the edit leaves alone from the bank
// before; the waves only the old bank held go with it.
TEST (WaveStorage, BanksShareTheWavesTheyHaveInCommon)
{
    const auto s = plain_sampler();
    Impl::WaveLibrary library;
    const auto maker = maker_for (s, &library);
    std::vector<ShapeDraft> shapes;
    for (int k = 0; k < 4; ++k)
        shapes.push_back (drawn ([k] (float x) { return 0.5f + 0.1f * float (k + 1) * std::sin (6.2831853f * x); }, 6));
    SORBEL_WarpSnapshot snap;
    fill_snapshot (snap, shapes);
    auto before = Impl::build_bank (snap, maker);

    auto again = Impl::build_bank (snap, maker);
    for (size_t w = 0; w < before->waves.size(); ++w)
        ASSERT_EQ (before->waves.shared (w), again->waves.shared (w)) << "wave " << w;
    again.reset();

    shapes[2] = drawn ([] (float x) { return 0.5f - 0.3f * std::sin (6.2831853f * x); }, 6);
    fill_snapshot (snap, shapes);
    auto after = Impl::build_bank (snap, maker);
    ASSERT_EQ (after->waves.size(), 193u);
    // Shape 2 is key frame 128 and an end of pairs 1 (waves 65..127) and 2 (129..191).
    for (size_t w = 0; w < 193; ++w)
    {
        const bool touched = w >= 65 && w <= 191;
        EXPECT_EQ (before->waves.shared (w) == after->waves.shared (w), ! touched) << "wave " << w;
    }
    // A shared wave is the wave a bank of its own would make.
    const auto alone = build_now (shapes, s);
    for (size_t w : { size_t (0), size_t (40), size_t (192) })
        for (int j = 0; j < 512; j += 23)
            EXPECT_EQ (after->waves[w].table_sample (1, 2, j), alone->waves[w].table_sample (1, 2, j));

    const std::weak_ptr<const Impl::Wave> only_before = before->waves.shared (100);
    const std::weak_ptr<const Impl::Wave> in_both = before->waves.shared (10);
    before.reset();
    library.prune();
    EXPECT_TRUE (only_before.expired());
    EXPECT_FALSE (in_both.expired());
}
