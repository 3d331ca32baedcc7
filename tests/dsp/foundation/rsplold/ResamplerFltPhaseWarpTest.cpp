// Phase-warp resampler: warp and mix laws, internal oversampling, the phase reader with its level
// blend and DC-gain division, and random-access reads.
#include "dsp/foundation/rsplold/HarmBlock.h"
#include "dsp/foundation/rsplold/KernelPath.h"
#include "dsp/foundation/rsplold/PlainGroup.h"
#include "dsp/foundation/rsplold/ResamplerFlt.h"
#include "dsp/foundation/rsplold/ResamplerFltPhaseWarp.h"
#include "dsp/foundation/SineFit.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace rsplold;
using sorbel_test::pi;

namespace
{

struct Table
{
    MipMapFlt m;
    Table (const std::function<double (double)>& wave, bool loop = true, bool normalised = false)
    {
        std::vector<float> w (2048);
        for (int i = 0; i < 2048; ++i)
            w[static_cast<size_t> (i)] = float (wave (i / 2048.0));
        double imp[81], sum = 0;
        for (double v : ResamplerFlt::_fir_mip_map_coef_arr) sum += v;
        for (int i = 0; i < 81; ++i)
            imp[i] = ResamplerFlt::_fir_mip_map_coef_arr[i] / (normalised ? sum : 1.0);
        m._loop_flag = loop;
        m.init_sample (2048, 80, 80, 12, imp, 81);
        m.fill_sample (w.data (), 2048);
    }
};

const InterpPackPhaseWarp& pack ()
{
    static const auto p = std::make_unique<InterpPackPhaseWarp> ();
    return *p;
}

// A pack whose looped block takes its eight-read steps with AVX alone, where the processor would
// take them with AVX2.
const InterpPackPhaseWarp& avx_only_pack ()
{
    static const auto p = [] {
        auto made = std::make_unique<InterpPackPhaseWarp> ();
        made->looped_avx2 = false;
        made->looped_avx512 = false;
        return made;
    }();
    return *p;
}

// A pack whose looped block takes the build for AVX2, where the processor would take the one for
// AVX-512.
const InterpPackPhaseWarp& avx2_pack ()
{
    static const auto p = [] {
        auto made = std::make_unique<InterpPackPhaseWarp> ();
        made->looped_avx512 = false;
        return made;
    }();
    return *p;
}

struct Warp
{
    ResamplerFltPhaseWarp r;
    explicit Warp (const MipMapFlt& m, int64_t pitch = 0)
    {
        r.set_sample (m);
        r.set_interp (pack ());
        r.set_pitch (pitch);
        r.clear_buffers ();
    }
};

double sine (double p) { return std::sin (2 * pi * p); }

} // namespace

TEST (ResamplerFltPhaseWarp, ZeroWarpEqualsThePlainVoicePath)
{
    Table t (sine);
    for (int64_t pitch : { int64_t (0), int64_t (-20000), int64_t (100000) })
    {
        Warp w (t.m, pitch);
        ResamplerFltPhaseWarp plain;
        plain.set_sample (t.m);
        plain.set_interp (pack ());
        plain.set_pitch (pitch);
        plain.clear_buffers ();
        std::vector<float> warp (400, 0.0f), a (200), b (200);
        w.r.interpolate_block_phase_warp (a.data (), warp.data (), 200, nullptr);
        plain.interpolate_block (b.data (), 200);
        for (int i = 0; i < 200; ++i)
            ASSERT_NEAR (a[static_cast<size_t> (i)], b[static_cast<size_t> (i)], 1e-6f) << pitch << " " << i;
    }
}

TEST (ResamplerFltPhaseWarp, WarpAndMixLaws)
{
    Table t (sine);
    auto run = [&] (float warp_val, const float* mix_val) {
        Warp w (t.m, 30000);
        std::vector<float> warp (600, warp_val), mix (600, mix_val != nullptr ? *mix_val : 0.0f), y (300);
        w.r.interpolate_block_phase_warp (y.data (), warp.data (), 300, mix_val != nullptr ? mix.data () : nullptr);
        return y;
    };
    const auto base = run (0, nullptr);
    const auto half = run (0.5f, nullptr);
    const auto one  = run (1.0f, nullptr);
    const auto mone = run (-1.0f, nullptr);
    for (size_t i = 50; i < 300; ++i)
    {
        ASSERT_NEAR (half[i], -base[i], 1e-4f) << i; // half a period: inverted sine
        ASSERT_NEAR (one[i], base[i], 1e-5f) << i;   // a whole period: no change
        ASSERT_NEAR (mone[i], base[i], 1e-5f) << i;
    }
    const float m0 = 0, m1 = 1, mh = 0.5f, mneg = -3, mbig = 7;
    const auto w_m0 = run (0.25f, &m0);
    const auto w_m1 = run (0.25f, &m1);
    const auto w_mh = run (0.25f, &mh);
    const auto w_no = run (0.25f, nullptr);
    const auto w_mn = run (0.25f, &mneg);
    const auto w_mb = run (0.25f, &mbig);
    for (size_t i = 50; i < 300; ++i)
    {
        ASSERT_NEAR (w_m0[i], base[i], 1e-5f);           // unwarped
        ASSERT_NEAR (w_m1[i], w_no[i], 1e-5f);           // warped
        ASSERT_NEAR (w_mh[i], base[i] + w_no[i], 1e-4f); // both at full weight
        ASSERT_NEAR (w_mn[i], w_m0[i], 1e-5f);           // weights clamp to 0 .. 1
        ASSERT_NEAR (w_mb[i], w_m1[i], 1e-5f);
    }
}

TEST (ResamplerFltPhaseWarp, NonLoopingTableHoldsItsLastPositionUnderLargeWarp)
{
    Table t ([] (double p) { return p; }, false);
    ResamplerFltPhaseWarp r;
    r.set_sample (t.m);
    r.set_interp (pack ());
    r.set_pitch (-65536);
    r.clear_buffers ();
    std::vector<float> warp (64, 5.0f), y (32);
    r.interpolate_block_phase_warp (y.data (), warp.data (), 32, nullptr);
    for (float v : y)
        EXPECT_TRUE (std::isfinite (v));
    // Every read lands on the last position, L - 1 in 32.32 (just before the zero guard), so the output
    // settles on the kernel's value there.
    const float last = pack ()._interp_1x.interpolate (t.m.use_level (0) + 2047, 0xFFFFFFFFu);
    EXPECT_NEAR (y[31], last, 1e-3f);
}

TEST (ResamplerFltPhaseWarp, OversampledInternalAdvancesByTheOutputRateStep)
{
    Table t (sine);
    Warp w (t.m, -2 * 65536); // non-oversampled voice, step 0.25 sample per output sample
    ASSERT_FALSE (w.r.use_cur_voice ()._ovrspl_flag);
    ASSERT_EQ (w.r.use_cur_voice ()._step, int64_t (1) << 30);
    const int64_t p0 = w.r.use_cur_voice ()._pos;
    std::vector<float> y (40 * 4);
    w.r.interpolate_block_oversampled_internal (y.data (), nullptr, 40, 4, nullptr);
    EXPECT_EQ (w.r.use_cur_voice ()._pos - p0, int64_t (40) << 30);
    // The written samples follow the sine at 1/16 sample per written sample.
    for (int i = 0; i < 160; i += 17)
        EXPECT_NEAR (y[static_cast<size_t> (i)], 0.994 * std::sin (2 * pi * (i / 16.0) / 2048), 0.01) << i;

    // A fade through it lasts 64 output-rate samples.
    Warp f (t.m, 0);
    f.r.set_pitch (65536);
    std::vector<float> z (100 * 2);
    f.r.interpolate_block_oversampled_internal (z.data (), nullptr, 63, 2, nullptr);
    EXPECT_TRUE (f.r.is_fading ());
    f.r.interpolate_block_oversampled_internal (z.data (), nullptr, 1, 2, nullptr);
    EXPECT_FALSE (f.r.is_fading ());
}

TEST (ResamplerFltPhaseWarp, ReaderLevelChoiceAndDcGainDivision)
{
    Table c ([] (double) { return 0.7; }, true, true); // filter of DC gain 1
    Warp w (c.m);
    w.r.set_reader_mode (true);
    std::vector<float> y (64);
    for (int64_t pitch : { int64_t (0), int64_t (-32768), int64_t (3 * 65536 + 12345), int64_t (20) * 65536 })
    {
        w.r.set_pitch (pitch);
        w.r.interpolate_block (y.data (), 64);
        for (float v : y)
            ASSERT_NEAR (v, 0.7f, 2e-5f) << pitch;
    }
    // Increment 0 (a pitch far down): level 0 only, the phase stands still.
    Table s (sine);
    Warp z (s.m);
    z.r.set_reader_mode (true);
    z.r.set_pitch (-int64_t (1) << 40);
    z.r.set_playback_pos (int64_t (512) << 32);
    z.r.interpolate_block (y.data (), 64);
    EXPECT_NEAR (y[0], 1.0f, 1e-3f);
    EXPECT_EQ (y[63], y[0]);
}

TEST (ResamplerFltPhaseWarp, ReaderSubSamplesAndVoiceFollowsThePhase)
{
    Table s (sine);
    Warp w (s.m);
    w.r.set_reader_mode (true);
    w.r.set_pitch (int64_t (std::llround (std::log2 (0.01 * 2048) * 65536))); // increment ~0.01
    const double inc = w.r.get_reader_phase_inc ();
    EXPECT_NEAR (inc, 0.01, 1e-6);
    std::vector<float> y (8 * 4);
    w.r.interpolate_block_oversampled_internal (y.data (), nullptr, 8, 4, nullptr);
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 4; ++j)
            ASSERT_NEAR (y[static_cast<size_t> (k * 4 + j)], std::sin (2 * pi * (k * inc + j * inc / 4)), 5e-3) << k << j;
    const double ph = w.r.get_reader_phase ();
    EXPECT_NEAR (ph, 8 * inc, 1e-12);
    const auto& v = w.r.use_cur_voice ();
    EXPECT_EQ (v._pos, int64_t (std::trunc (ph * 2048 * 4294967296.0)) >> v._level);

    // Rendering from the voice in reader mode moves the reader phase to the voice.
    std::vector<float> warp (64, 0.0f), z (32);
    w.r.interpolate_block_phase_warp (z.data (), warp.data (), 32, nullptr);
    EXPECT_TRUE (w.r.is_reader_mode ());
    const auto& v2 = w.r.use_cur_voice ();
    EXPECT_NEAR (w.r.get_reader_phase (), double (v2._pos << v2._level) / (2048 * 4294967296.0), 1e-12);
}

TEST (ResamplerFltPhaseWarp, RandomAccessReads)
{
    Table s ([] (double p) { return std::sin (2 * pi * p) + 0.5 * std::cos (2 * pi * p); });
    Warp w (s.m);
    const double ph[5] = { 1.25, -0.25, std::numeric_limits<double>::infinity (), 0.25, 0.75 };
    float y[5];
    w.r.read_phase_block_random_access (y, ph, 5, 1.0);
    EXPECT_NEAR (y[0], y[3], 1e-6f);
    EXPECT_NEAR (y[1], y[4], 1e-6f);
    EXPECT_NEAR (y[3], 0.994f * 1.0f, 0.01f);
    EXPECT_NEAR (y[2], 0.994f * 0.5f, 0.01f);
    // Bad ratios read level 0, ratio 2 level 1, a huge one the last level.

    ResamplerFltPhaseWarp::HarmReadContext ctx;
    for (double r : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN (), 1.0 })
    {
        w.r.make_harm_read_context (ctx, r);
        EXPECT_EQ (ctx._level, 0) << r;
    }
    w.r.make_harm_read_context (ctx, 2.0);
    EXPECT_EQ (ctx._level, 1);
    w.r.make_harm_read_context (ctx, 1e30);
    EXPECT_EQ (ctx._level, 11);
    // The level-1 read of a sine agrees with level 0 (the build keeps it within 1 %).
    w.r.make_harm_read_context (ctx, 2.0);
    EXPECT_NEAR (w.r.read_harm (ctx, 0.25), y[3], 0.02f);
}

TEST (ResamplerFltPhaseWarp, HarmonicBlockReadsEqualSingleReads)
{
    // Reads four at a time (the 4-wide path; the others: HarmBlockTest) against one at a time, at
    // random phases and at several levels, into a buffer one float off a 16-byte boundary: the
    // same samples.
    Table t ([] (double p) { return std::sin (2 * pi * p) + 0.3 * std::sin (2 * pi * 7 * p + 1.0); });
    Warp w (t.m, 30000);
    std::mt19937 rng (9);
    std::uniform_real_distribution<double> u (0.0, 1.0);
    for (double ratio : { 1.0, 3.0, 11.0 })
    {
        ResamplerFltPhaseWarp::HarmReadContext ctx;
        w.r.make_harm_read_context (ctx, ratio);
        std::vector<double> phases (61);
        for (auto& p : phases)
            p = u (rng);
        alignas (16) float block[64];
        read_harm_block_on (KernelPath::sse2, w.r.plain_kernel (), ctx, phases.data (), block + 1, 61);
        for (size_t i = 0; i < phases.size (); ++i)
            ASSERT_EQ (block[i + 1], w.r.read_harm (ctx, phases[i])) << ratio << " " << i;
    }
}

TEST (ResamplerFltPhaseWarp, FourWarpedReadsAtOnceEqualFourSingleReadsToTheBit)
{
    // Looping and held tables at two levels and a looping one whose length is not a power of two,
    // both kernels, warps well past a period either way or too far for the positions found side by
    // side, mix values outside 0..1 or not a number, and warp and mix read at every value or every
    // second one: each lane is the single read of its round, and the voice ends where the four
    // single reads leave it; on the 4-wide path and, for the 12-tap kernel, the 256-bit one.
    std::mt19937 rng (36);
    std::uniform_real_distribution<double> u (0.0, 1.0);
    std::uniform_real_distribution<float> wide (-3.0f, 3.0f);
    for (bool loop : { true, false })
    {
        Table t ([] (double p) { return std::sin (2 * pi * p) + 0.4 * std::sin (2 * pi * 5 * p) + 0.2 * p; }, loop);
        for (int level : { 0, 3, -1 })
            for (bool ovr : { true, false })
                for (int stride : { 1, 2 })
                    for (bool with_mix : { false, true })
                        for (int round = 0; round < 50; ++round)
                        {
                            BaseVoiceState v;
                            // Level -1: the first 1000 samples of level 0 read as a table of their own.
                            v._table = t.m.use_level (std::max (level, 0));
                            v._table_len = level < 0 ? 1000 : t.m.get_lev_len (level);
                            v._level = std::max (level, 0);
                            v._loop_flag = loop;
                            v._ovrspl_flag = ovr;
                            v._pos = int64_t (u (rng) * double (v._table_len) * 4294967296.0) * (round % 7 == 0 ? 3 : 1);
                            v._step = int64_t ((u (rng) * 40.0 - 8.0) * 4294967296.0);
                            float warp[8], mix[8];
                            for (int k = 0; k < 8; ++k)
                            {
                                warp[k] = round % 5 == 0 ? 7.0f * wide (rng) : (round % 11 == 3 && k == 2 ? 1e5f * wide (rng) : wide (rng));
                                mix[k] = k == 3 && round % 4 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.5f * wide (rng);
                            }
                            BaseVoiceState one = v;
                            // The 256-bit path (12 taps) is held to the same single reads.
                            const bool avx = ovr && round % 2 == 1 && rsplold::kernel_path_runs (rsplold::KernelPath::avx);
                            alignas (16) float four[4];
                            _mm_store_ps (four, avx ? pack ().warped_samples_x4_avx (v, warp, with_mix ? mix : nullptr, stride)
                                                    : pack ().warped_samples_x4 (v, warp, with_mix ? mix : nullptr, stride, ovr));
                            for (int k = 0; k < 4; ++k)
                            {
                                const float single = pack ().warped_sample (one, warp[k * stride], with_mix ? &mix[k * stride] : nullptr, ovr);
                                one._pos += one._step;
                                ASSERT_EQ (std::bit_cast<uint32_t> (four[k]), std::bit_cast<uint32_t> (single))
                                    << loop << " " << level << " " << ovr << " " << stride << " " << with_mix << " " << round << " " << k;
                            }
                            ASSERT_EQ (v._pos, one._pos);
                        }
    }
}

TEST (ResamplerFltPhaseWarp, AWarpedBlockIsItsGroupsOfFourToTheBit)
{
    // The block form that keeps the groups' table set-up out of its loop: looping and held
    // tables, one whose length is not a power of two, steps either way, starts past the table's
    // end, a few warps too far for the positions found side by side (their groups go round by
    // round, and the looping block hands its rest to them; one block has its only one in the
    // group of four after the eight-read steps), with and without mix values, warps
    // read from an odd place, lengths that leave a tail, steps of whole tables or more either way
    // (past what the looping block takes, and just inside it, over blocks long enough that
    // positions left unreduced would lose their low bits): the same scaled values, count and
    // voice as the groups, with the looped block's eight-read steps taken with AVX alone and,
    // where the processor has it, with AVX2.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP() << "no AVX";
    std::vector<const InterpPackPhaseWarp*> blocks { &avx_only_pack () };
    if (InterpPackPhaseWarp::looped_avx2_runs ())
    {
        ASSERT_TRUE (pack ().looped_avx2);
        blocks.push_back (&avx2_pack ());
    }
    if (InterpPackPhaseWarp::looped_avx512_runs ())
    {
        ASSERT_TRUE (pack ().looped_avx512);
        blocks.push_back (&pack ());
    }
    std::mt19937 rng (37);
    std::uniform_real_distribution<double> u (0.0, 1.0);
    std::uniform_real_distribution<float> wide (-3.0f, 3.0f);
    for (bool loop : { true, false })
    {
        Table t ([] (double p) { return std::sin (2 * pi * p) + 0.3 * std::sin (2 * pi * 7 * p); }, loop);
        for (int length : { 2048, 256, 1000 })
            for (bool with_mix : { false, true })
                for (long count : { 3L, 37L, 45L, 128L, 1021L })
                    for (int64_t far : { int64_t (0), (int64_t (1) << 48) - 1, int64_t (1) << 48, -(int64_t (1) << 48) - 12345 })
                    {
                        BaseVoiceState v;
                        v._table = t.m.use_level (0);
                        v._table_len = length;
                        v._loop_flag = loop;
                        v._pos = int64_t (u (rng) * double (length) * 4294967296.0) * (count == 37 ? 3 : 1);
                        v._step = far != 0 ? far : int64_t ((u (rng) * 12.0 - 3.0) * 4294967296.0);
                        std::vector<float> warp_store ((size_t) count + 1), mix ((size_t) count);
                        float* warp = warp_store.data() + 1;
                        for (long k = 0; k < count; ++k)
                        {
                            warp[k] = far == 0 && count != 37 && (count == 45 ? k == 42 : k % 29 == 5) ? 1e5f * wide (rng) : wide (rng);
                            mix[(size_t) k] = 0.5f * wide (rng);
                        }
                        BaseVoiceState groups = v;
                        std::vector<float> want ((size_t) count + 1, -7.0f);
                        for (long i = 0; i + 4 <= count; i += 4)
                        {
                            alignas (16) float four[4];
                            _mm_store_ps (four, pack ().warped_samples_x4_avx (groups, warp + i, with_mix ? mix.data() + i : nullptr, 1));
                            for (int k = 0; k < 4; ++k)
                                want[(size_t) (i + k) + 1] = 0.5f * four[k];
                        }
                        for (const InterpPackPhaseWarp* block : blocks)
                        {
                            BaseVoiceState b = v;
                            std::vector<float> got ((size_t) count + 1, -7.0f);
                            const long done = block->warped_block_avx (b, warp, with_mix ? mix.data() : nullptr, count, 0.5f, got.data() + 1);
                            ASSERT_EQ (done, count / 4 * 4);
                            for (size_t k = 0; k < got.size(); ++k)
                                ASSERT_EQ (std::bit_cast<uint32_t> (got[k]), std::bit_cast<uint32_t> (want[k]))
                                    << block->looped_avx2 << block->looped_avx512 << " " << loop << " " << length << " " << with_mix << " " << count << " " << far
                                    << " " << k;
                            EXPECT_EQ (b._pos, groups._pos) << block->looped_avx2 << block->looped_avx512;
                        }
                    }
    }
}

TEST (ResamplerFltPhaseWarp, TheLoopedBlockBuiltForAvx512IsTheAvx2BuildToTheBit)
{
    // The looped block's two builds of its eight-read steps on random voices of the looping
    // tables the reader gives it (every power-of-two level length), warps near and, in some
    // blocks, one too far (the block is made again by the checked groups), counts around the
    // step's eight and the reader's usual 128, buffers one float off their alignment: the same
    // values, count and voice.
    if (! InterpPackPhaseWarp::looped_avx512_runs ())
        GTEST_SKIP() << "no AVX-512";
    ASSERT_TRUE (pack ().looped_avx512);
    ASSERT_FALSE (avx2_pack ().looped_avx512);
    ASSERT_TRUE (avx2_pack ().looped_avx2);
    Table t ([] (double p) { return std::sin (2 * pi * p) - 0.4 * std::sin (2 * pi * 13 * p); });
    std::mt19937 rng (68);
    std::uniform_real_distribution<double> u (0.0, 1.0);
    std::uniform_real_distribution<float> near (-2.5f, 2.5f);
    for (int level = 0; level < 4; ++level)
        for (long count : { 7L, 8L, 9L, 16L, 23L, 64L, 128L, 131L, 256L })
            for (int round = 0; round < 6; ++round)
            {
                BaseVoiceState v;
                v._table = t.m.use_level (level);
                v._table_len = 2048 >> level;
                v._loop_flag = true;
                v._pos = int64_t (u (rng) * 4.0 * double (v._table_len) * 4294967296.0);
                v._step = int64_t ((u (rng) * 16.0 - 4.0) * 4294967296.0) | 1;
                std::vector<float> warp_store ((size_t) count + 1), want ((size_t) count + 2, -3.0f), got = want;
                float* warp = warp_store.data() + 1;
                for (long k = 0; k < count; ++k)
                    warp[k] = near (rng);
                if (round == 5)
                    warp[count - 1 - long (rng () % std::uint32_t (count))] = 3e9f;
                BaseVoiceState a = v, b = v;
                const long done_a = avx2_pack ().warped_block_avx (a, warp, nullptr, count, 0.5f, want.data() + 1);
                const long done_b = pack ().warped_block_avx (b, warp, nullptr, count, 0.5f, got.data() + 1);
                ASSERT_EQ (done_b, done_a);
                for (size_t k = 0; k < got.size(); ++k)
                    ASSERT_EQ (std::bit_cast<uint32_t> (got[k]), std::bit_cast<uint32_t> (want[k]))
                        << level << " " << count << " " << round << " " << k;
                ASSERT_EQ (b._pos, a._pos) << level << " " << count << " " << round;
            }
}

TEST (ResamplerFltPhaseWarp, HarmonicContextLevelIsPitchTimesRatioWhateverTheOrderOfRatios)
{
    // More distinct ratios than the reader keeps, in runs that repeat, skip and come back, bad
    // values among them, and ratios half a step either side of a level edge: each level is the
    // rounded octave count of pitch * ratio, as if worked out afresh.
    Table t (sine);
    Warp w (t.m);
    const double inf = std::numeric_limits<double>::infinity ();
    const std::vector<double> ratios { 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 0.5, 1.5, 11.0, 1e30, 0.0, -2.0, inf,
                                       std::numeric_limits<double>::quiet_NaN (), std::exp2 (1 - 0.49 / 65536),
                                       std::exp2 (1 - 0.51 / 65536), std::exp2 (-0.49 / 65536) };
    auto expected = [&] (double ratio) {
        const double r = (ratio > 0 && ratio < inf) ? ratio : 1.0;
        const int64_t q = std::min<int64_t> (std::llround (std::log (r) / std::log (2.0) * 65536) + w.r.get_pitch (),
                                             12 * 65536 - 1);
        return q >= 0 ? int (q >> 16) : 0;
    };
    std::mt19937 rng (4);
    ResamplerFltPhaseWarp::HarmReadContext ctx;
    for (int64_t pitch : { int64_t (0), int64_t (-70000), int64_t (3 * 65536 + 40000), int64_t (20) * 65536 })
    {
        w.r.set_pitch (pitch);
        for (int run = 0; run < 60; ++run)
        {
            // Runs of the first eight, of all of them, or of a random few.
            const int kind = run % 3;
            const size_t len = kind == 0 ? 8 : kind == 1 ? ratios.size () : 1 + rng () % 10;
            for (size_t k = 0; k < len; ++k)
            {
                const double ratio = ratios[kind == 2 ? rng () % ratios.size () : k];
                w.r.make_harm_read_context (ctx, ratio);
                ASSERT_EQ (ctx._level, expected (ratio)) << pitch << " " << ratio;
                ASSERT_EQ (ctx._table, t.m.use_level (ctx._level));
            }
        }
    }
}

namespace
{
// One step of a script run on two readers alike: op 0 a new pitch, 1 a pending fade begun, 2 a
// block read (the same samples from both), any other nothing.
void step_alike (Warp& a, Warp& b, unsigned op, std::mt19937& rng)
{
    float out_a[64], out_b[64];
    switch (op)
    {
    case 0:
    {
        const int64_t pitch = int64_t (rng () % (13 * 65536)) - 65536;
        a.r.set_pitch (pitch);
        b.r.set_pitch (pitch);
        break;
    }
    case 1:
        a.r.begin_mip_map_fading ();
        b.r.begin_mip_map_fading ();
        break;
    case 2:
        a.r.interpolate_block (out_a, 64);
        b.r.interpolate_block (out_b, 64);
        EXPECT_EQ (0, std::memcmp (out_a, out_b, sizeof (out_a)));
        break;
    default:
        break;
    }
}
}

TEST (ResamplerFltPhaseWarp, ContextsMadeTogetherAreTheContextsMadeInTurn)
{
    // A script of pitches, pending fades, blocks read and runs of ratios (repeats, more distinct
    // ones than the reader keeps, bad values): one reader makes each run's contexts one by one,
    // the other all of them at once; the same contexts, and the readers stay alike.
    Table t (sine);
    Warp a (t.m), b (t.m);
    const double inf = std::numeric_limits<double>::infinity ();
    const double ratios[] = { 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 0.5, 1.5, 11.0, 1e30, 0.0, -2.0, inf,
                              std::numeric_limits<double>::quiet_NaN () };
    std::mt19937 rng (62);
    for (int step = 0; step < 600; ++step)
    {
        step_alike (a, b, rng () % 4, rng);
        const int count = int (rng () % 9);
        double run[8];
        for (int k = 0; k < count; ++k)
            run[k] = ratios[step % 3 == 0 ? size_t (k) : rng () % std::size (ratios)];
        ResamplerFltPhaseWarp::HarmReadContext one[8], together[8];
        for (int k = 0; k < count; ++k)
            a.r.make_harm_read_context (one[k], run[k]);
        b.r.make_harm_read_contexts (together, run, count);
        for (int k = 0; k < count; ++k)
        {
            ASSERT_EQ (one[k]._table, together[k]._table) << step << " " << k;
            ASSERT_EQ (one[k]._level, together[k]._level) << step << " " << k;
            ASSERT_EQ (one[k]._len_fix, together[k]._len_fix) << step << " " << k;
            ASSERT_EQ (one[k]._len_dbl, together[k]._len_dbl) << step << " " << k;
        }
        ASSERT_EQ (a.r.is_fading (), b.r.is_fading ()) << step;
        ASSERT_EQ (a.r.is_fade_pending (), b.r.is_fade_pending ()) << step;
    }
}

TEST (ResamplerFltPhaseWarp, KeptContextsAreTheContextsMadeAgain)
{
    // A script of held and changing pitches, a table swapped for another, pending fades, blocks
    // read and runs of ratios that mostly repeat (one ratio changed, the count changed, bad
    // values, runs longer than a key holds): one reader makes every run's contexts again, the
    // other keeps them with one key across the script. The same contexts at every step, and the
    // readers stay alike (fades, pitch skips and samples).
    Table t1 (sine), t2 ([] (double p) { return std::sin (2 * pi * p) + 0.4 * std::sin (6 * pi * p); });
    Warp a (t1.m), b (t1.m);
    const double inf = std::numeric_limits<double>::infinity ();
    // (Both zeros and not a number of either sign: the key holds the ratios bit for bit.)
    const double ratios[] = { 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 0.5, 1.5, 11.0, 1e30, 0.0, -0.0, -2.0, inf,
                              std::numeric_limits<double>::quiet_NaN (), -std::numeric_limits<double>::quiet_NaN () };
    std::mt19937 rng (63);
    double run[12] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    int count = 8;
    ResamplerFltPhaseWarp::HarmReadContext made[12], kept[12];
    ResamplerFltPhaseWarp::HarmContextsKey key;
    for (int step = 0; step < 1500; ++step)
    {
        const unsigned op = rng () % 10;
        step_alike (a, b, op, rng);
        switch (op)
        {
        case 3:
        {
            const MipMapFlt& m = rng () % 2 == 0 ? t1.m : t2.m;
            a.r.set_sample (m);
            b.r.set_sample (m);
            break;
        }
        case 4:
            run[rng () % 8] = ratios[rng () % std::size (ratios)];
            break;
        case 5:
            count = int (rng () % 13);
            break;
        default: // the same run again
            break;
        }
        for (int k = 0; k < count; ++k)
            a.r.make_harm_read_context (made[k], run[k]);
        b.r.keep_harm_read_contexts (kept, run, count, key);
        for (int k = 0; k < count; ++k)
        {
            ASSERT_EQ (made[k]._table, kept[k]._table) << step << " " << k;
            ASSERT_EQ (made[k]._level, kept[k]._level) << step << " " << k;
            ASSERT_EQ (made[k]._len_fix, kept[k]._len_fix) << step << " " << k;
            ASSERT_EQ (made[k]._len_dbl, kept[k]._len_dbl) << step << " " << k;
        }
        ASSERT_EQ (a.r.is_fading (), b.r.is_fading ()) << step;
        ASSERT_EQ (a.r.is_fade_pending (), b.r.is_fade_pending ()) << step;
    }
}

TEST (ResamplerFltPhaseWarp, SettingThePitchAgainLeavesTheReaderAsSettingItOnce)
{
    // A random script of every call that moves the reader, two tables, held and changing pitches,
    // run on two readers: one sets each pitch up to three times in a row, the other forgets its
    // last pitch before each set (so that it works everything out again). Among the calls: a
    // block rendered elsewhere from the reader's plain state and handed back (as the voices' tones
    // rendered ahead are), saved plain states from other pitches and levels, decimator states
    // taken and set, warped reads left undecimated. Samples, voices, fades and reader increments
    // stay the same to the bit.
    Table t1 (sine), t2 ([] (double p) { return std::sin (2 * pi * p) + 0.4 * std::sin (6 * pi * p); }, false);
    Warp a (t1.m, 1000), b (t1.m, 1000);
    const int64_t pitches[] = { 0, 1000, 65536, 3 * 65536 + 777, -40000, -3 * 65536, 11 * 65536 + 5, 30 * 65536 };
    auto same_voice = [] (const BaseVoiceState& x, const BaseVoiceState& y) {
        return x._pos == y._pos && x._step == y._step && x._table == y._table && x._table_len == y._table_len
               && x._level == y._level && x._ovrspl_flag == y._ovrspl_flag && x._loop_flag == y._loop_flag;
    };
    std::mt19937 rng (21);
    std::uniform_real_distribution<float> u (-1.5f, 1.5f);
    std::vector<float> warp (2 * 101 * 2), mix (2 * 101 * 2), ya (101 * 2 + 1), yb (101 * 2 + 1);
    ResamplerFltPhaseWarp::PlainState saved_a = a.r.get_plain_state (), saved_b = b.r.get_plain_state ();
    for (int step = 0; step < 4000; ++step)
    {
        const long n = 1 + long (rng () % 100);
        for (size_t i = 0; i < warp.size (); ++i)
        {
            warp[i] = u (rng);
            mix[i] = u (rng);
        }
        const int op = int (rng () % 14);
        switch (op)
        {
        case 0:
        {
            const int64_t p = pitches[rng () % std::size (pitches)];
            const int times = 1 + int (rng () % 3);
            for (int i = 0; i < times; ++i)
                a.r.set_pitch (p);
            b.r.set_reader_mode (b.r.is_reader_mode ());
            b.r.set_pitch (p);
            break;
        }
        case 1:
        {
            const MipMapFlt& m = (rng () % 2) ? t1.m : t2.m;
            a.r.set_sample (m);
            b.r.set_sample (m);
            break;
        }
        case 2:
            a.r.interpolate_block_phase_warp (ya.data () + 1, warp.data () + 1, n, (n % 2) ? mix.data () : nullptr);
            b.r.interpolate_block_phase_warp (yb.data () + 1, warp.data () + 1, n, (n % 2) ? mix.data () : nullptr);
            break;
        case 3:
            a.r.interpolate_block (ya.data () + 1, n);
            b.r.interpolate_block (yb.data () + 1, n);
            break;
        case 4:
            a.r.interpolate_block_oversampled_internal (ya.data () + 1, warp.data (), n, 2, (n % 2) ? mix.data () : nullptr);
            b.r.interpolate_block_oversampled_internal (yb.data () + 1, warp.data (), n, 2, (n % 2) ? mix.data () : nullptr);
            break;
        case 5:
            a.r.begin_mip_map_fading ();
            b.r.begin_mip_map_fading ();
            break;
        case 6:
            a.r.clear_buffers ();
            b.r.clear_buffers ();
            break;
        case 7:
            if (rng () % 2)
            {
                // One reader's state returned, the other's written over the last one it saved.
                saved_a = a.r.get_plain_state ();
                b.r.get_plain_state (saved_b);
            }
            else
            {
                a.r.set_plain_state (saved_a);
                b.r.set_plain_state (saved_b);
            }
            break;
        case 8:
        {
            const bool reader = rng () % 4 == 0;
            a.r.set_reader_mode (reader);
            b.r.set_reader_mode (reader);
            break;
        }
        case 11:
            // A block rendered elsewhere from each reader's plain state, which then takes it back.
            if (a.r.is_plain_steady () && b.r.is_plain_steady () && n <= kPlainGroupMaxBlock)
            {
                ResamplerFltPhaseWarp::PlainState sa = a.r.get_plain_state (), sb = b.r.get_plain_state ();
                ResamplerFltPhaseWarp::PlainState* states[] = { &sa, &sb };
                float* dst[] = { ya.data () + 1, yb.data () + 1 };
                render_plain_group (a.r.plain_pack (), states, dst, 2, n);
                a.r.set_plain_state (sa);
                b.r.set_plain_state (sb);
                for (long i = 0; i < n; ++i)
                    ASSERT_EQ (std::bit_cast<uint32_t> (ya[size_t (i + 1)]), std::bit_cast<uint32_t> (yb[size_t (i + 1)]))
                        << step << " " << i;
            }
            break;
        case 12:
            if (rng () % 2)
            {
                saved_a.dec = a.r.get_decimator_state ();
                saved_b.dec = b.r.get_decimator_state ();
            }
            else
            {
                a.r.set_decimator_state (saved_a.dec);
                b.r.set_decimator_state (saved_b.dec);
            }
            break;
        case 13:
        {
            // The warped reads of a block at the doubled rate, the decimation left to the caller.
            const bool ra = a.r.read_block_phase_warp_undecimated (ya.data () + 1, warp.data () + 1, n, (n % 2) ? mix.data () : nullptr);
            const bool rb = b.r.read_block_phase_warp_undecimated (yb.data () + 1, warp.data () + 1, n, (n % 2) ? mix.data () : nullptr);
            ASSERT_EQ (ra, rb) << step;
            for (long i = 0; ra && i < 2 * n; ++i)
                ASSERT_EQ (std::bit_cast<uint32_t> (ya[size_t (i + 1)]), std::bit_cast<uint32_t> (yb[size_t (i + 1)]))
                    << step << " " << i;
            break;
        }
        case 9:
        {
            ResamplerFltPhaseWarp::HarmReadContext ca, cb;
            const double ratio = 1 + rng () % 9;
            a.r.make_harm_read_context (ca, ratio);
            b.r.make_harm_read_context (cb, ratio);
            ASSERT_EQ (ca._table, cb._table) << step;
            break;
        }
        default:
        {
            const int64_t pos = int64_t (rng () % (2048u << 8)) << 24;
            a.r.set_playback_pos (pos);
            b.r.set_playback_pos (pos);
            break;
        }
        }
        if (op >= 2 && op <= 4)
        {
            for (long i = 0; i < n * (op == 4 ? 2 : 1); ++i)
                ASSERT_EQ (std::bit_cast<uint32_t> (ya[size_t (i + 1)]), std::bit_cast<uint32_t> (yb[size_t (i + 1)]))
                    << step << " " << i;
        }
        ASSERT_EQ (a.r.get_pitch (), b.r.get_pitch ()) << step;
        ASSERT_EQ (a.r.is_fading (), b.r.is_fading ()) << step;
        ASSERT_EQ (a.r.is_fade_pending (), b.r.is_fade_pending ()) << step;
        ASSERT_EQ (a.r.get_reader_phase_inc (), b.r.get_reader_phase_inc ()) << step;
        ASSERT_EQ (a.r.get_reader_phase (), b.r.get_reader_phase ()) << step;
        ASSERT_TRUE (same_voice (a.r.use_cur_voice (), b.r.use_cur_voice ())) << step;
        ASSERT_TRUE (same_voice (a.r.use_prev_voice (), b.r.use_prev_voice ())) << step;
    }
}

TEST (ResamplerFltPhaseWarp, AHeldPitchSetAgainAfterAPlainStateIsHandedBackActsAsSetAnew)
{
    // The engine's order each block: the pitch set, the plain state taken and rendered elsewhere,
    // the state handed back, the pitch set again. Here the state handed back may also come from
    // another pitch (another step at the same level, another level, the plain non-oversampled
    // mode), and a decimator state may be set in between. The reader that keeps its last pitch
    // must end as one made to work the pitch out again: voice, fades, and the next block's
    // samples, to the bit.
    Table t (sine);
    struct Case
    {
        int64_t saved_at;   // the pitch the handed-back state was taken at
        int64_t now;        // the pitch set before and after it is handed back
        bool rendered;      // the state moved on by a block rendered elsewhere
        bool decimator;     // a decimator state set after it
    };
    const Case cases[] = {
        { 1000, 1000, true, false },         { 1000, 1000, false, true },  { 0, 1000, false, false },
        { 1000, 0, true, false },            { 65536, 1000, false, false }, { 3 * 65536 + 777, 65536 + 5, true, false },
        { -40000, 1000, false, false },      { 1000, -40000, false, false }, { 1000, 1000 + 65536, true, true },
    };
    auto same_voice = [] (const BaseVoiceState& x, const BaseVoiceState& y) {
        return x._pos == y._pos && x._step == y._step && x._table == y._table && x._table_len == y._table_len
               && x._level == y._level && x._ovrspl_flag == y._ovrspl_flag && x._loop_flag == y._loop_flag;
    };
    for (const auto& c : cases)
    {
        Warp kept (t.m, c.saved_at), anew (t.m, c.saved_at);
        std::vector<float> ya (64), yb (64);
        kept.r.interpolate_block (ya.data (), 37);
        anew.r.interpolate_block (yb.data (), 37);
        // Into the steady state at the first pitch, then its plain state.
        kept.r.set_pitch (c.saved_at);
        anew.r.set_pitch (c.saved_at);
        kept.r.interpolate_block (ya.data (), 64);
        anew.r.interpolate_block (yb.data (), 64);
        kept.r.set_pitch (c.saved_at);
        anew.r.set_pitch (c.saved_at);
        ResamplerFltPhaseWarp::PlainState s = kept.r.get_plain_state ();
        const auto dec = s.dec;
        if (c.rendered && kept.r.is_plain_steady ())
        {
            ResamplerFltPhaseWarp::PlainState* states[] = { &s };
            float* dst[] = { ya.data () };
            render_plain_group (kept.r.plain_pack (), states, dst, 1, 64);
        }
        kept.r.set_pitch (c.now);
        anew.r.set_pitch (c.now);
        kept.r.set_plain_state (s);
        anew.r.set_plain_state (s);
        if (c.decimator)
        {
            kept.r.set_decimator_state (dec);
            anew.r.set_decimator_state (dec);
        }
        kept.r.set_pitch (c.now);
        anew.r.set_reader_mode (false); // forgets the last pitch
        anew.r.set_pitch (c.now);
        EXPECT_TRUE (same_voice (kept.r.use_cur_voice (), anew.r.use_cur_voice ())) << c.saved_at << " " << c.now;
        EXPECT_EQ (kept.r.is_fade_pending (), anew.r.is_fade_pending ()) << c.saved_at << " " << c.now;
        EXPECT_EQ (kept.r.get_reader_phase_inc (), anew.r.get_reader_phase_inc ()) << c.saved_at << " " << c.now;
        kept.r.interpolate_block (ya.data (), 64);
        anew.r.interpolate_block (yb.data (), 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (std::bit_cast<uint32_t> (ya[size_t (i)]), std::bit_cast<uint32_t> (yb[size_t (i)]))
                << c.saved_at << " " << c.now << " " << i;
    }
}
