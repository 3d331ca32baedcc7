// The audio thread's reads of the bank: where morph positions land, the five kinds of curve, the
// band-limited table reads and the crossfade of a swap.
#include "WarpBankTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <utility>

using namespace wavebank_test;
using Kind = Bank::CurveKind;

namespace
{
// A bank object whose current (and previous) bank is put in place directly, its swap finished
// unless told otherwise.
struct Installed
{
    Bank bank { plain_sampler(), nullptr };

    Impl& impl() { return bank.impl_for_tests(); }

    void install (std::unique_ptr<Impl::Bank> current, std::unique_ptr<Impl::Bank> previous = nullptr, int fade = -1)
    {
        Impl& m = impl();
        delete m.current;
        delete m.previous;
        m.current = current.release();
        m.previous = previous.release();
        m.fade_length = 480;
        m.fade_position = fade < 0 ? 480 : fade;
        // As an adoption does: the new banks' waves may sit where the deleted ones did.
        m.waves_changed();
    }

    void begin (int mode = Bank::kMorphLinear, float position = 0.0f, const float* stream = nullptr, int stride = 0,
                float reference = 0.0f, int n = 64)
    {
        bank.begin_block (mode, n, true);
        bank.fill_block_locations (position, stream, stride, reference);
    }
};

std::unique_ptr<Impl::Bank> shapes_only (int count)
{
    auto b = std::make_unique<Impl::Bank>();
    b->shape_count = count;
    return b;
}

ShapeDraft flat (float y) { return { { line (0, y, 1, y) } }; }
}

TEST (WarpBankRead, LocateStepsLinesAndSmoothsBetweenKeyWaves)
{
    const auto three = shapes_only (3);
    const struct
    {
        float position;
        int mode;
        int first, second;
        float fraction;
    } cases[] = {
        { 0.0f, 0, 0, 0, 0.0f },      { 0.2f, 0, 0, 0, 0.0f },      { 0.25f, 0, 64, 64, 0.0f },
        { 0.74f, 0, 64, 64, 0.0f },   { 0.75f, 0, 128, 128, 0.0f }, { 1.0f, 0, 128, 128, 0.0f },
        { 0.25f, 1, 32, 33, 0.0f },   { 0.3f, 1, 38, 39, 0.4f },    { 1.0f, 1, 128, 128, 0.0f },
        { 1.7f, 1, 128, 128, 0.0f },  { -3.0f, 1, 0, 1, 0.0f },     { 0.25f, 2, 32, 33, 0.0f },
        { 0.125f, 2, 6, 7, 0.6523f },
    };
    for (const auto& c : cases)
    {
        const auto loc = Impl::locate (three.get(), c.position, c.mode);
        EXPECT_EQ (loc.first, c.first) << c.position << " mode " << c.mode;
        EXPECT_EQ (loc.second, c.second) << c.position << " mode " << c.mode;
        EXPECT_NEAR (loc.fraction, c.fraction, 1e-3f) << c.position << " mode " << c.mode;
    }
    // The smooth law: s = 0.5 stays, s = 0.25 gives about 0.1039 of the way.
    const auto two = shapes_only (2);
    EXPECT_NEAR (Impl::locate (two.get(), 0.5f, 2).first + Impl::locate (two.get(), 0.5f, 2).fraction, 32.0f, 1e-4f);
    const auto quarter = Impl::locate (two.get(), 0.25f, 2);
    EXPECT_NEAR ((quarter.first + quarter.fraction) / 64.0f, 0.1039f, 1e-4f);
    // No bank, or one shape: wave 0 everywhere.
    const auto one = shapes_only (1);
    for (const Impl::Bank* b : std::initializer_list<const Impl::Bank*> { nullptr, one.get() })
    {
        const auto loc = Impl::locate (b, 0.8f, 1);
        EXPECT_EQ (loc.first, 0);
        EXPECT_EQ (loc.second, 0);
    }
    EXPECT_EQ (Impl::locate (shapes_only (64).get(), 1.0f, 1).first, 64 * 63);
}

TEST (WarpBankRead, CurveKindsOfOneWave)
{
    Installed ins;
    ShapeDraft bent = drawn ([] (float x) { return 0.2f + 0.6f * x * x; }, 16);
    bent.bend = 0.7f;
    ShapeDraft up = ramp_up();
    up.repeat = 2.0f;
    ShapeDraft wavy = drawn (sine01, 32);
    wavy.repeat = 3.5f;

    // Transfer curve with repeat 1 and amount 0: the straight line over -1..1 for any shape.
    ins.install (build_now ({ bent }, plain_sampler()));
    ins.begin();
    for (float x : { -1.0f, -0.6f, -0.1f, 0.0f, 0.3f, 0.9f, 1.0f })
        EXPECT_NEAR (ins.bank.read_curve ({}, x, 0, 9.0f, Kind::TransferCurve, false, 0.0f), x, 1e-6f) << x;
    // The mirrored segmented reading with repeat 1 is the mirrored phase map of an unbent wave.
    ins.bank.end_block();
    ins.install (build_now ({ drawn ([] (float x) { return 0.2f + 0.6f * x * x; }, 16) }, plain_sampler()));
    ins.begin();
    for (float x : { 0.0f, 0.1f, 0.3f, 0.49f, 0.51f, 0.62f, 0.99f }) // not at the jump in the middle
        EXPECT_NEAR (ins.bank.read_curve ({}, x, 0, 9.0f, Kind::Segmented, true, 1.0f),
                     ins.bank.read_curve ({}, x, 0, 9.0f, Kind::PhaseMap, true, 1.0f), 1e-6f)
            << x;
    ins.bank.end_block();

    // The rising diagonal with repeat 2: folded transfer (a triangle that falls back to 0 at the end of
    // each period, no jump), mirrored halves, repeat.
    ins.install (build_now ({ up }, plain_sampler()));
    ins.begin();
    const struct
    {
        Kind kind;
        bool mirror;
        float x;
        float expected;
    } cases[] = {
        { Kind::TransferCurve, false, 0.25f, 0.5f },  { Kind::TransferCurve, false, 0.75f, 0.5f },
        { Kind::TransferCurve, false, 1.5f, -1.0f },  { Kind::TransferCurve, false, -0.25f, -0.5f },
        { Kind::TransferCurve, false, 2.25f, 0.5f },  { Kind::TransferCurve, false, 1.75f, -0.5f },
        { Kind::TransferCurve, false, -1.75f, 0.5f }, { Kind::TransferCurve, false, 1.95f, -0.1f },
        { Kind::Segmented, true, 0.0f, 0.5f },
        { Kind::Segmented, true, 0.25f, 0.0f },       { Kind::Segmented, true, 0.5f, 0.5f },
        { Kind::Segmented, true, 0.75f, 1.0f },       { Kind::Segmented, true, 1.0f, 0.5f },
        { Kind::Segmented, true, 0.1f, 0.3f },        { Kind::Segmented, false, 0.3f, 0.3f },
        { Kind::Plain, false, 1.4f, 1.0f },           { Kind::Plain, false, -0.2f, 0.0f },
        { Kind::PhaseMap, false, 1.25f, 0.25f },      { Kind::PhaseMap, true, 0.25f, 0.25f },
        { Kind::RepeatValue, false, 0.3f, 2.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ins.bank.read_curve ({}, c.x, 0, 9.0f, c.kind, c.mirror, 1.0f), c.expected, 1e-6f)
            << int (c.kind) << (c.mirror ? " mirrored " : " ") << c.x;
    ins.bank.end_block();
}

TEST (WarpBankRead, SineKeyFrameReadsAsTheSineAtEveryLevelItFits)
{
    Installed ins;
    ins.install (build_now ({ drawn (sine01, 2048) }, plain_sampler()));
    ins.begin();
    // One cycle is 2048 / 2^L samples at level L. Down to 4 samples (level 9) the read follows the
    // sine; what grows with the level is the mip chain's pass-band droop (a few 1e-3 after eight
    // halvings), not the interpolator. At 2 and 1 samples per cycle the sine is out of band and
    // only its mean is left.
    const double tolerance[12] = { 2e-5, 2e-5, 6e-5, 2e-4, 8e-4, 3e-3, 5e-3, 5e-3, 8e-3, 8e-3, 1e-6, 1e-6 };
    for (int level = 0; level < 12; ++level)
    {
        Bank::ReadContext ctx;
        ctx.mip_level = level;
        ctx.next_level = level;
        double worst = 0.0;
        for (int k = 0; k < 1000; ++k)
        {
            const double phase = (k + 0.37) / 1000.0;
            const double expected = level < 10 ? double (sine01 (float (phase))) : 0.5;
            worst = std::max (worst, std::abs (double (ins.bank.read_bank (Bank::Which::current, ctx, 0, phase)) - expected));
        }
        EXPECT_LT (worst, tolerance[level]) << "level " << level;
    }
    // Blending two levels by the context's fraction.
    Bank::ReadContext blend;
    blend.mip_level = 2;
    blend.next_level = 3;
    blend.fraction = 0.5f;
    EXPECT_NEAR (ins.bank.read_bank (Bank::Which::current, blend, 0, 0.3), sine01 (0.3f), 2e-4);
    ins.bank.end_block();
}

TEST (WarpBankRead, DetrendedTablesWithTheRampAddedBackMatchThePlainOnes)
{
    Installed ins;
    ShapeDraft rising = drawn ([] (float x) { return 0.1f + 0.7f * x + 0.1f * std::sin (12.0f * x); }, 64);
    rising.bend = 0.3f;
    ins.install (build_now ({ rising }, plain_sampler()));
    ins.begin();
    for (int mirrored = 0; mirrored < 2; ++mirrored)
        for (int level : { 0, 3 })
        {
            Bank::ReadContext plain, detrended;
            plain.flags = mirrored;
            detrended.flags = mirrored | 2;
            plain.mip_level = plain.next_level = detrended.mip_level = detrended.next_level = level;
            for (double phase = 0.2; phase < 0.8; phase += 0.0371)
            {
                const float p = ins.bank.read_bank (Bank::Which::current, plain, 0, phase);
                const float d = ins.bank.read_bank (Bank::Which::current, detrended, 0, phase);
                ASSERT_NEAR (d + float (phase), p, 2e-3f) << "mirrored " << mirrored << " level " << level << " at " << phase;
                ASSERT_NEAR (ins.bank.read_table (detrended, 0, phase, -7.0f), p, 2e-3f);
            }
        }
    ins.bank.end_block();
}

TEST (WarpBankRead, BlockPositionsStreamsAndVoiceMorphs)
{
    // Flat shapes at 0, 0.5 and 1: in linear mode a curve read gives back the morph position.
    Installed ins;
    ins.install (build_now ({ flat (0.0f), flat (0.5f), flat (1.0f) }, plain_sampler()));
    auto read = [&ins] (int i, bool morph = false) {
        Bank::ReadContext ctx;
        ctx.morph = morph;
        return ins.bank.read_curve (ctx, 0.5f, i, -1.0f, Kind::Plain, false, 1.0f);
    };

    ins.begin (Bank::kMorphLinear, 0.5f);
    EXPECT_NEAR (read (0), 0.5f, 1e-6f) << "the first block starts where it is";
    ins.bank.end_block();
    ins.begin (Bank::kMorphLinear, 1.0f); // ramps from the last block's end
    EXPECT_NEAR (read (31), 0.75f, 1e-6f);
    EXPECT_NEAR (read (63), 1.0f, 1e-6f);
    EXPECT_NEAR (read (500), 1.0f, 1e-6f) << "past the block: its last location";
    ins.bank.end_block();
    ins.begin (Bank::kMorphStep, 0.3f);
    EXPECT_NEAR (read (0), 0.5f, 1e-6f) << "step mode holds the nearest shape";
    ins.bank.end_block();

    float stream[64];
    for (int i = 0; i < 64; ++i)
        stream[i] = float (i) / 63.0f;
    stream[10] = std::numeric_limits<float>::quiet_NaN();
    ins.begin (Bank::kMorphLinear, 0.0f, stream, 1, 0.25f);
    EXPECT_NEAR (read (63), 1.0f, 1e-6f);
    EXPECT_NEAR (read (10), 0.25f, 1e-6f) << "a non-finite stream value reads the reference";
    // The voice's own position plus the stream's offsets from its reference.
    ASSERT_TRUE (ins.bank.prepare_voice_morph (0.3f));
    EXPECT_NEAR (read (0, true), 0.3f - 0.25f, 1e-6f);
    EXPECT_NEAR (read (32, true), 0.3f + 32.0f / 63.0f - 0.25f, 1e-6f);
    EXPECT_NEAR (read (10, true), 0.3f, 1e-6f);
    EXPECT_NEAR (read (32, false), 32.0f / 63.0f, 1e-6f) << "without the morph flag: the block's own list";
    ASSERT_TRUE (ins.bank.prepare_voice_morph_ramp (0.3f, 0.0f, 0.4f));
    EXPECT_NEAR (read (15, true), 0.1f + 0.3f + 15.0f / 63.0f - 0.25f, 1e-6f);
    EXPECT_FALSE (ins.bank.prepare_voice_morph (std::numeric_limits<float>::infinity()));
    EXPECT_FALSE (ins.bank.prepare_voice_morph_ramp (0.3f, 0.0f, std::numeric_limits<float>::quiet_NaN()));
    ins.bank.end_block();

    // The voice lists last one block: the next one reads its own positions again.
    ins.begin (Bank::kMorphLinear, 0.5f);
    EXPECT_NEAR (read (63, true), 0.5f, 1e-6f);
    ins.bank.end_block();
}

TEST (WarpBankRead, LocationListsEqualALocatePerSampleWhereThePositionRepeats)
{
    // A block's lists copy an entry where the position repeats (a voice's uniform lists keep
    // their first entry alone); every entry as the reads take it must still be what locating
    // that sample on its own gives, across runs, changes and non-finite stream values, in each
    // morph mode, for both banks.
    Installed ins;
    ins.install (shapes_only (5), shapes_only (3), 100);
    const Impl& m = ins.impl();
    auto same = [] (const Impl::Location& a, const Impl::Location& b) {
        return a.first == b.first && a.second == b.second && a.fraction == b.fraction;
    };
    auto ramp_at = [&m] (const std::vector<Impl::Location>& list, int i) { return Impl::list_entry (list, m.ramp_uniform, i); };
    float stream[64];
    for (int i = 0; i < 64; ++i)
        stream[i] = i < 20 ? 0.2f : (i < 23 ? std::numeric_limits<float>::quiet_NaN() : (i < 40 ? 0.71f : 0.05f * float (i % 3)));
    for (int mode : { Bank::kMorphStep, Bank::kMorphLinear, Bank::kMorphSmooth })
    {
        ins.begin (mode, 0.4f, stream, 1, 0.3f);
        for (int i = 0; i < 64; ++i)
        {
            const float pos = std::isfinite (stream[i]) ? stream[i] : 0.3f;
            EXPECT_TRUE (same (m.plain_current[size_t (i)], Impl::locate (m.current, pos, mode))) << mode << " " << i;
            EXPECT_TRUE (same (m.plain_previous[size_t (i)], Impl::locate (m.previous, pos, mode))) << mode << " " << i;
        }
        for (float x : { 0.0f, 0.55f, 1.0f })
        {
            ASSERT_TRUE (ins.bank.prepare_voice_morph (x));
            for (int i = 0; i < 64; ++i)
            {
                const float a = std::clamp (m.offsets[size_t (i)] + x, 0.0f, 1.0f);
                EXPECT_TRUE (same (ramp_at (m.ramp_current, i), Impl::locate (m.current, a, mode))) << mode << " " << i;
                EXPECT_TRUE (same (ramp_at (m.ramp_previous, i), Impl::locate (m.previous, a, mode))) << mode << " " << i;
            }
        }
        ins.bank.end_block();
        // No stream and no movement: one position for the whole block.
        ins.begin (mode, 0.4f);
        ins.bank.end_block();
        ins.begin (mode, 0.4f);
        for (int i = 0; i < 64; ++i)
            EXPECT_TRUE (same (m.plain_current[size_t (i)], Impl::locate (m.current, 0.4f, mode))) << mode << " " << i;
        ins.bank.end_block();
        // A move from there: linear and smooth morphs step along the block, a stepped one jumps.
        ins.begin (mode, 0.9f);
        for (int i = 0; i < 64; ++i)
        {
            const float pos = mode == Bank::kMorphStep ? 0.9f : 0.4f + (0.9f - 0.4f) * float (i + 1) / 64.0f;
            EXPECT_TRUE (same (m.plain_current[size_t (i)], Impl::locate (m.current, pos, mode))) << mode << " " << i;
            EXPECT_TRUE (same (m.plain_previous[size_t (i)], Impl::locate (m.previous, pos, mode))) << mode << " " << i;
        }
        ins.bank.end_block();
        // One offset for every sample (none, a held stream value, a stream of one value
        // throughout): a voice's lists are one location too, whatever they held before.
        const float held = 0.65f;
        float level[64];
        std::fill (std::begin (level), std::end (level), held);
        for (const float* s : { (const float*) nullptr, &held, (const float*) level })
        {
            ins.begin (mode, 0.9f, s, s == level ? 1 : 0, 0.3f);
            const float pos = s != nullptr ? held : 0.9f;
            for (int i = 0; i < 64; ++i)
            {
                EXPECT_TRUE (same (m.plain_current[size_t (i)], Impl::locate (m.current, pos, mode))) << mode << " " << i;
                EXPECT_TRUE (same (m.plain_previous[size_t (i)], Impl::locate (m.previous, pos, mode))) << mode << " " << i;
                EXPECT_EQ (m.offsets[size_t (i)], s != nullptr ? held - 0.3f : 0.0f) << mode << " " << i;
            }
            for (float x : { 0.2f, 0.9f })
            {
                ASSERT_TRUE (ins.bank.prepare_voice_morph (x));
                const float a = std::clamp ((s != nullptr ? held - 0.3f : 0.0f) + x, 0.0f, 1.0f);
                for (int i = 0; i < 64; ++i)
                {
                    EXPECT_TRUE (same (ramp_at (m.ramp_current, i), Impl::locate (m.current, a, mode))) << mode << " " << i;
                    EXPECT_TRUE (same (ramp_at (m.ramp_previous, i), Impl::locate (m.previous, a, mode))) << mode << " " << i;
                }
            }
            ins.bank.end_block();
        }
    }
}

TEST (WarpBankRead, SwapCrossfadesFromThePreviousBankOrTheFallback)
{
    Installed ins;
    ins.install (build_now ({ ramp_down() }, plain_sampler()), build_now ({ ramp_up() }, plain_sampler()), 100);
    ins.begin();
    const float w = (100.0f + 5.0f + 1.0f) / 480.0f;
    EXPECT_NEAR (ins.bank.read_curve ({}, 0.25f, 5, -1.0f, Kind::Plain, false, 1.0f), 0.75f * w + 0.25f * (1.0f - w), 1e-6f);
    Bank::ReadContext ctx;
    EXPECT_NEAR (ins.bank.read_table (ctx, 5, 0.25, -1.0f), 0.75f * w + 0.25f * (1.0f - w), 1e-3f);
    EXPECT_TRUE (ins.bank.holds_processed_curves() == false);
    ins.bank.end_block();

    // Without a previous bank: the fallback fades out; detrended reads take it as an offset.
    Installed alone;
    alone.install (build_now ({ ramp_down() }, plain_sampler()), nullptr, 0);
    alone.begin();
    const float w0 = 1.0f / 480.0f;
    EXPECT_NEAR (alone.bank.read_curve ({}, 0.25f, 0, 0.4f, Kind::Plain, false, 1.0f), 0.75f * w0 + 0.4f * (1.0f - w0), 1e-6f);
    ctx.flags = 2;
    EXPECT_NEAR (alone.bank.read_table (ctx, 0, 0.25, 0.4f), 0.75f * w0 + 0.4f * (1.0f - w0), 1e-3f);
    EXPECT_FALSE (alone.bank.is_ready());
    EXPECT_FLOAT_EQ (alone.bank.read_curve ({}, 0.25f, -1, 0.4f, Kind::Plain, false, 1.0f), 0.4f);
    EXPECT_FLOAT_EQ (alone.bank.read_curve ({}, NAN, 0, 0.4f, Kind::Plain, false, 1.0f), 0.4f);
    EXPECT_FLOAT_EQ (alone.bank.read_curve ({}, 0.2f, 0, 0.4f, Kind::Plain, false, INFINITY), 0.4f);
    alone.bank.end_block();
}

TEST (WarpBankRead, BlockCurveReadsEqualTheSampleReadsToTheBit)
{
    // The block reader hoists the waves out of the sample loop; every value must still be the
    // one read_curve gives for that sample: random positions (some not finite), every kind,
    // positions stepping along the curve, moving morphs, a swap crossfading from a previous bank
    // or from the fallbacks, several samples per output sample, and sample indices before the
    // block's start.
    // Shapes of as many segments each, so that the bank morphs between them.
    ShapeDraft bent = drawn (sine01, 4);
    bent.bend = 0.6f;
    bent.repeat = 2.5f;
    ShapeDraft curved = drawn ([] (float x) { return x * x; }, 4);
    curved.segments[1].c1 = 0.2f;
    curved.segments[1].c2 = 0.8f;
    curved.bend = -0.4f;
    curved.repeat = 0.7f;
    std::mt19937 rng (36);
    std::uniform_real_distribution<float> wide (-3.0f, 3.0f);
    float stream[64];
    for (int i = 0; i < 64; ++i)
        stream[i] = 0.5f + 0.5f * std::sin (0.3f * float (i));

    // Morphs that move along the block, and (fades -400 and -1) ones that hold one place throughout.
    for (int fade : { 400, 0, -400, -1 })
    {
        Installed ins;
        const bool still = fade < 0;
        ins.install (build_now ({ bent, curved, drawn (sine01, 4) }, plain_sampler()),
                     fade != 0 && fade != -1 ? build_now ({ ramp_down(), flat (0.3f) }, plain_sampler()) : nullptr,
                     std::max (fade, -fade));
        if (still)
        {
            ins.begin (Bank::kMorphSmooth, 0.35f);
            ASSERT_TRUE (ins.bank.prepare_voice_morph (0.2f));
        }
        else
        {
            ins.begin (Bank::kMorphSmooth, 0.0f, stream, 1, 0.4f);
            ASSERT_TRUE (ins.bank.prepare_voice_morph_ramp (0.2f, 0.0f, 0.5f));
        }
        for (Kind kind : { Kind::Plain, Kind::Segmented, Kind::PhaseMap, Kind::TransferCurve, Kind::RepeatValue })
            for (int per : { 1, 4 })
                for (int variant = 0; variant < 8; ++variant)
                {
                    const bool mirror = (variant & 1) != 0, morph = (variant & 2) != 0;
                    const float amount = (variant & 4) != 0 ? 0.35f : 1.0f;
                    const int first = variant == 5 ? -3 : 7;
                    const int count = 40 * per;
                    std::vector<float> positions ((size_t) count), fallbacks ((size_t) count), out ((size_t) count);
                    for (int k = 0; k < count; ++k)
                    {
                        // Variants 6 and 7 step along the curve as a phase does (through its
                        // segments one after another and across the wraps), the others jump.
                        positions[(size_t) k] = variant >= 6 ? -1.3f + 0.0437f * float (k) : wide (rng);
                        fallbacks[(size_t) k] = wide (rng);
                    }
                    positions[5] = std::numeric_limits<float>::quiet_NaN();
                    positions[9] = std::numeric_limits<float>::infinity();
                    Bank::ReadContext ctx;
                    ctx.morph = morph;
                    const bool own_fallbacks = variant != 3;
                    ins.bank.read_curves (ctx, positions.data(), count, first, per, own_fallbacks ? fallbacks.data() : nullptr,
                                          -0.25f, kind, mirror, amount, out.data());
                    for (int k = 0; k < count; ++k)
                    {
                        const float fb = own_fallbacks ? fallbacks[(size_t) k] : -0.25f;
                        const float one = ins.bank.read_curve (ctx, positions[(size_t) k], first + k / per, fb, kind, mirror, amount);
                        ASSERT_EQ (std::bit_cast<uint32_t> (out[(size_t) k]), std::bit_cast<uint32_t> (one))
                            << "fade " << fade << " kind " << int (kind) << " per " << per << " variant " << variant << " k " << k;
                        // The render core's own repeat read: read_curve's at any finite position.
                        if (kind == Kind::RepeatValue)
                        {
                            ASSERT_EQ (std::bit_cast<uint32_t> (ins.bank.read_repeat (ctx, first + k / per, fb)),
                                       std::bit_cast<uint32_t> (ins.bank.read_curve (ctx, 0.0f, first + k / per, fb, kind, mirror, amount)))
                                << "fade " << fade << " per " << per << " variant " << variant << " k " << k;
                        }
                    }
                }
        ins.bank.end_block();
    }
}

TEST (WarpBankRead, BlockTableReadsEqualTheSampleReadsToTheBit)
{
    // As the curve reads: every table and level blend, moving morphs, a swap from a previous
    // bank or from the fallbacks (detrended ones as offsets), a swap that ends within the block
    // and none at all (the reads taken four at a time), several samples per output sample,
    // phases outside 0..1 or not finite, and sample indices before the block's start; on every
    // kernel path this processor runs (the 256-bit one finds the reads' points side by side), with
    // phases at the ends of the cycle and where a level's index or fraction turns over, from
    // buffers one element off their alignment.
    ShapeDraft bent = drawn (sine01, 4);
    bent.bend = 0.6f;
    ShapeDraft square = drawn ([] (float x) { return x < 0.5f ? 0.9f : 0.1f; }, 4);
    std::mt19937 rng (36);
    std::uniform_real_distribution<double> wide (-1.5, 2.5);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    float stream[64];
    for (int i = 0; i < 64; ++i)
        stream[i] = 0.5f + 0.5f * std::sin (0.2f * float (i));

    // Fade -2: past the swap with no position stream, so that the plain lists hold one location
    // for the whole block (the reads' usual run); -3 the same at the first wave alone, where a
    // run's two levels are read side by side and the second's points come from the first's.
    for (int fade : { 300, 0, 440, -1, -2, -3 })
    {
        Installed ins;
        ins.install (build_now ({ bent, square, drawn ([] (float x) { return x; }, 4) }, plain_sampler()),
                     fade > 0 ? build_now ({ ramp_down(), flat (0.3f) }, plain_sampler()) : nullptr, std::max (fade, -1));
        if (fade <= -2)
            ins.begin (Bank::kMorphLinear, fade == -2 ? 0.3f : 0.0f);
        else
            ins.begin (Bank::kMorphLinear, 0.0f, stream, 1, 0.4f);
        ASSERT_TRUE (ins.bank.prepare_voice_morph_ramp (0.1f, 0.0f, 0.3f));
        for (int flags = 0; flags < 4; ++flags)
            for (int per : { 1, 2 })
                for (int variant = 0; variant < 4; ++variant)
                {
                    Bank::ReadContext ctx;
                    ctx.flags = flags;
                    ctx.morph = (variant & 1) != 0;
                    ctx.mip_level = 2 + variant;
                    ctx.next_level = ctx.mip_level + ((variant & 2) != 0 ? 1 : 0);
                    ctx.fraction = unit (rng);
                    const int first = variant == 3 ? -2 : 5;
                    const int count = 48 * per + 3;
                    std::vector<double> phases ((size_t) count);
                    std::vector<float> fallbacks ((size_t) count);
                    for (int k = 0; k < count; ++k)
                    {
                        phases[(size_t) k] = wide (rng);
                        fallbacks[(size_t) k] = unit (rng);
                    }
                    phases[4] = std::numeric_limits<double>::quiet_NaN();
                    const double edges[] = { 0.0, -0.0, 1.0, std::nextafter (1.0, 0.0), std::nextafter (0.0, 1.0), -1.0, 2.0,
                                             0.5, 3.0 / 128.0, std::nextafter (3.0 / 128.0, 0.0), 1.0 - 0x1p-40, -0x1p-40,
                                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
                    for (size_t e = 0; e < std::size (edges); ++e)
                        phases[8 + e] = edges[e];
                    for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx, rsplold::KernelPath::fma })
                    {
                        if (! rsplold::kernel_path_runs (path))
                            continue;
                        std::vector<double> shifted_phases ((size_t) count + 1);
                        std::vector<float> shifted_fallbacks ((size_t) count + 1), shifted_out ((size_t) count + 1);
                        std::copy (phases.begin(), phases.end(), shifted_phases.begin() + 1);
                        std::copy (fallbacks.begin(), fallbacks.end(), shifted_fallbacks.begin() + 1);
                        ins.bank.read_tables_on (path, ctx, shifted_phases.data() + 1, count, first, per, shifted_fallbacks.data() + 1,
                                                 shifted_out.data() + 1);
                        for (int k = 0; k < count; ++k)
                        {
                            const float one = ins.bank.read_table (ctx, first + k / per, phases[(size_t) k], fallbacks[(size_t) k]);
                            ASSERT_EQ (std::bit_cast<uint32_t> (shifted_out[(size_t) k + 1]), std::bit_cast<uint32_t> (one))
                                << "path " << int (path) << " fade " << fade << " flags " << flags << " per " << per
                                << " variant " << variant << " k " << k;
                        }
                    }
                }
        ins.bank.end_block();
    }
}

TEST (WarpBankRead, ReadsFallingBackToTheirPhasesEqualTheTableReadsWithThosePhasesAsFallbacks)
{
    // The phase reader's reads: each fallback the phase as a float, 0.5 where that is not finite
    // either, with or without a lead of phases read for the first sample. Phases inside 0..1 (with
    // its ends and the points where a level's index or fraction turns over) take the run without
    // the phases' tests; phases outside it, not finite or read across a swap take the general
    // reads, as does a run inside 0..1 but for one phase just past 1 near its end. Every table,
    // both level blends, one or two waves, odd lengths and buffers one element off their
    // alignment, on every path this processor runs.
    ShapeDraft bent = drawn (sine01, 4);
    bent.bend = 0.6f;
    ShapeDraft square = drawn ([] (float x) { return x < 0.5f ? 0.9f : 0.1f; }, 4);
    std::mt19937 rng (62);
    std::uniform_real_distribution<double> unit_phase (0.0, 1.0), wide (-1.5, 2.5);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const double edges[] = { 0.0, -0.0, 1.0, std::nextafter (1.0, 0.0), std::nextafter (0.0, 1.0), 0.5, 3.0 / 128.0,
                             std::nextafter (3.0 / 128.0, 0.0), 1.0 - 0x1p-40, 1.0 / 32.0, std::nextafter (1.0 / 32.0, 1.0) };
    for (int fade : { 300, -1, -2, -3 })
    {
        Installed ins;
        ins.install (build_now ({ bent, square, drawn ([] (float x) { return x; }, 4) }, plain_sampler()),
                     fade > 0 ? build_now ({ ramp_down(), flat (0.3f) }, plain_sampler()) : nullptr, fade);
        // -2: a location between two waves; -3: the first wave alone (its levels' points shared).
        ins.begin (Bank::kMorphLinear, fade == -3 ? 0.0f : 0.3f);
        for (int flags = 0; flags < 4; ++flags)
            for (int per : { 1, 2 })
                for (int variant = 0; variant < 6; ++variant)
                {
                    Bank::ReadContext ctx;
                    ctx.flags = flags;
                    ctx.mip_level = 1 + variant;
                    ctx.next_level = ctx.mip_level + ((variant & 1) != 0 ? 1 : 0);
                    ctx.fraction = unit (rng);
                    const bool inside = variant < 4;
                    const int count = variant == 5 ? 5 : 64 * per + 3;
                    std::vector<double> phases ((size_t) count + 1);
                    for (int k = 0; k < count; ++k)
                        phases[(size_t) k + 1] = inside ? unit_phase (rng) : wide (rng);
                    for (size_t e = 0; e < std::size (edges) && (int) e + 1 < count; ++e)
                        phases[e + 2] = edges[e];
                    if (! inside)
                    {
                        phases[1] = std::numeric_limits<double>::quiet_NaN();
                        phases[3] = std::numeric_limits<double>::infinity();
                    }
                    else if (variant == 3 && per == 2)
                        phases[(size_t) count - 1] = std::nextafter (1.0, 2.0); // one phase past 1, late in the run
                    const double* at = phases.data() + 1;
                    for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx, rsplold::KernelPath::fma })
                    {
                        if (! rsplold::kernel_path_runs (path))
                            continue;
                        // With a lead: the first phases all read for the first sample.
                        for (int lead : { 0, 3 })
                        {
                            std::vector<float> out ((size_t) count + 1);
                            ins.bank.read_tables_at_phases_on (path, ctx, at, lead, count - lead, 5, per, out.data() + 1);
                            for (int k = 0; k < count; ++k)
                            {
                                float one = ins.bank.read_table (ctx, 5 + std::max (k - lead, 0) / per, at[k], (float) at[k]);
                                if (! std::isfinite (one))
                                    one = 0.5f;
                                ASSERT_EQ (std::bit_cast<uint32_t> (out[(size_t) k + 1]), std::bit_cast<uint32_t> (one))
                                    << "path " << int (path) << " fade " << fade << " flags " << flags << " per " << per
                                    << " variant " << variant << " lead " << lead << " k " << k;
                            }
                        }
                    }
                }
        ins.bank.end_block();
    }
}

TEST (WarpBankRead, OneWaveRunsOfTwoLevelsReadWithTheirPointsFirstEqualTheSampleReadsToTheBit)
{
    // The usual run of the curve modulators and of the detrended phase reads: one wave, any of
    // the four tables (a detrended one read from its spans detrended ahead once a run is long
    // enough), two levels the
    // second of half the first's length, phases stepped through 0..1 (its ends included) as
    // the modes step them; runs of lengths up to past two pieces of the read (calls at the
    // render core's rate and at twice it), from buffers one element off their alignment, runs
    // with a phase outside 0..1 early, in a second piece, and one with a phase that is not
    // finite. On every kernel path this processor runs.
    std::mt19937 rng (6204);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    Installed ins;
    ins.install (build_now ({ drawn (sine01, 4) }, plain_sampler()));
    ins.begin (Bank::kMorphLinear, 0.0f);
    for (int flags : { 0, 1, 2, 3 })
        for (int level : { 0, 1, 4, 7, 10 })
            for (int count : { 1, 3, 4, 13, 64, 66, 72, 75, 131, 136, 139, 150, 280 })
                for (int odd : { 0, 1, 2, 3 })
                {
                    Bank::ReadContext ctx;
                    ctx.flags = flags;
                    ctx.mip_level = level;
                    ctx.next_level = level + 1;
                    ctx.fraction = unit (rng);
                    std::vector<double> store ((size_t) count + 1);
                    std::vector<float> fallback_store ((size_t) count + 1), out_store ((size_t) count + 1, -7.0f);
                    double* phases = store.data() + 1;
                    float* fallbacks = fallback_store.data() + 1;
                    double p = 0.93;
                    const double step = 0.0137 + 0.01 * unit (rng);
                    for (int k = 0; k < count; ++k)
                    {
                        phases[k] = p;
                        p += step;
                        if (p >= 1.0)
                            p -= 1.0;
                        fallbacks[k] = unit (rng);
                    }
                    // The ends, the smallest phases, and phases on and one step either side of
                    // a sample of the level and of the half-length level.
                    const double on = 37.0 / double (sorbel::wavebank::WavePyramid::level_length (level + 1));
                    const double edges[] = { 0.0, -0.0, 1.0, std::nextafter (1.0, 0.0), 0x1p-40, 0.5, 0x1p-1074, std::nextafter (0.5, 0.0),
                                             std::fmod (on, 1.0), std::nextafter (std::fmod (on, 1.0), 0.0), std::nextafter (std::fmod (on, 1.0), 1.0) };
                    for (int e = 0; e < (int) std::size (edges) && e < count; ++e)
                        phases[(e * 7) % count] = edges[e];
                    if (odd == 1 && count > 72)
                        phases[73] = 1.25;
                    if (odd == 2)
                        phases[count - 1] = std::numeric_limits<double>::quiet_NaN();
                    if (odd == 3 && count > 140)
                        phases[140] = -0.25;
                    for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx, rsplold::KernelPath::fma })
                    {
                        if (! rsplold::kernel_path_runs (path))
                            continue;
                        float* out = out_store.data() + 1;
                        ins.bank.read_tables_on (path, ctx, phases, count, 3, 1, fallbacks, out);
                        for (int k = 0; k < count; ++k)
                            ASSERT_EQ (std::bit_cast<uint32_t> (out[k]),
                                       std::bit_cast<uint32_t> (ins.bank.read_table (ctx, 3 + k, phases[k], fallbacks[k])))
                                << "path " << int (path) << " flags " << flags << " level " << level << " count " << count << " odd " << odd
                                << " k " << k;
                        ASSERT_EQ (out_store[0], -7.0f);
                        if (odd != 0)
                            continue;
                        // The phase reader (each read's fallback its phase), with the phases all
                        // in 0..1.
                        ins.bank.read_tables_at_phases_on (path, ctx, phases, 0, count, 3, 1, out);
                        for (int k = 0; k < count; ++k)
                            ASSERT_EQ (std::bit_cast<uint32_t> (out[k]),
                                       std::bit_cast<uint32_t> (ins.bank.read_table (ctx, 3 + k, phases[k], (float) phases[k])))
                                << "phase reader, path " << int (path) << " flags " << flags << " level " << level << " count " << count
                                << " k " << k;
                    }
                }
    ins.bank.end_block();

    // A table value that is not finite (plain and detrended tables): the reads whose taps reach
    // it give their fallbacks, also where the output is the fallbacks' own buffer (as the render
    // core passes it), and their phases through the phase reader.
    Installed bad;
    bad.install (build_now ({ drawn (sine01, 4) }, plain_sampler()));
    // Planted in place: the tables are built read-only.
    const_cast<float*> (bad.impl().current->waves[0].plain.level (4))[20] = std::numeric_limits<float>::quiet_NaN();
    bad.begin (Bank::kMorphLinear, 0.0f);
    Bank::ReadContext ctx;
    ctx.mip_level = 4;
    ctx.next_level = 5;
    ctx.fraction = 0.4f;
    for (int flags : { 0, 2 })
        for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx, rsplold::KernelPath::fma })
        {
            if (! rsplold::kernel_path_runs (path))
                continue;
            ctx.flags = flags;
            constexpr int count = 66;
            double phases[count];
            float fallbacks[count], out[count];
            for (int k = 0; k < count; ++k)
            {
                phases[k] = (10.0 + 0.37 * k) / 128.0; // across index 20 of the level's 128 samples
                fallbacks[k] = out[k] = 0.25f + 0.001f * (float) k;
            }
            bad.bank.read_tables_on (path, ctx, phases, count, 0, 1, out, out);
            int fell_back = 0;
            for (int k = 0; k < count; ++k)
            {
                const float one = bad.bank.read_table (ctx, k, phases[k], fallbacks[k]);
                ASSERT_EQ (std::bit_cast<uint32_t> (out[k]), std::bit_cast<uint32_t> (one)) << "path " << int (path) << " flags " << flags << " k " << k;
                fell_back += one == fallbacks[k] ? 1 : 0;
            }
            EXPECT_GT (fell_back, 10) << int (path);
            EXPECT_LT (fell_back, count) << int (path);
            // The phase reader: those reads give their phases.
            bad.bank.read_tables_at_phases_on (path, ctx, phases, 0, count, 0, 1, out);
            for (int k = 0; k < count; ++k)
            {
                const float one = bad.bank.read_table (ctx, k, phases[k], (float) phases[k]);
                ASSERT_EQ (std::bit_cast<uint32_t> (out[k]), std::bit_cast<uint32_t> (one)) << "path " << int (path) << " k " << k;
            }
        }
    bad.bank.end_block();
}

TEST (WarpBankRead, ReadsAlikeFromAnIndexOnlyWhereEveryLaterReadGivesThatIndexsValue)
{
    // Past the swap at one location, any later sample reads as the first one; during a swap
    // (the weight still moving), with a moving morph position, or before the block's start they
    // need not, and are not said to. A bank that is not serving gives every read its fallback.
    std::mt19937 rng (62);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    struct Case
    {
        int fade;
        bool stream;
        int first;
        bool alike;
    };
    float stream[64];
    for (int i = 0; i < 64; ++i)
        stream[i] = 0.5f + 0.5f * std::sin (0.2f * float (i));
    for (const Case& k : { Case { -1, false, 5, true }, Case { 300, false, 5, false }, Case { 475, false, 5, true },
                           Case { -1, true, 5, false }, Case { -1, false, -2, false } })
    {
        Installed ins;
        ins.install (build_now ({ drawn (sine01, 4), drawn ([] (float x) { return 1.0f - x; }, 4) }, plain_sampler()),
                     k.fade >= 0 ? build_now ({ ramp_down() }, plain_sampler()) : nullptr, k.fade);
        if (k.stream)
            ins.begin (Bank::kMorphLinear, 0.0f, stream, 1, 0.4f);
        else
            ins.begin (Bank::kMorphLinear, 0.3f);
        Bank::ReadContext ctx;
        ctx.mip_level = 4;
        ctx.next_level = 5;
        ctx.fraction = 0.3f;
        EXPECT_EQ (ins.bank.reads_alike_from (ctx, k.first), k.alike) << k.fade << " " << k.stream << " " << k.first;
        if (k.alike)
            for (int j = 0; j < 64; ++j)
            {
                const double phase = unit (rng);
                EXPECT_EQ (std::bit_cast<uint32_t> (ins.bank.read_table (ctx, k.first + j, phase, -1.0f)),
                           std::bit_cast<uint32_t> (ins.bank.read_table (ctx, k.first, phase, -1.0f)))
                    << k.fade << " " << j;
            }
        ins.bank.end_block();
    }
    Installed off;
    off.install (build_now ({ ramp_down() }, plain_sampler()), nullptr, 300);
    off.bank.begin_block (Bank::kMorphLinear, 64, false);
    EXPECT_TRUE (off.bank.reads_alike_from ({}, 5));
    EXPECT_FLOAT_EQ (off.bank.read_table ({}, 9, 0.25, -1.0f), -1.0f);
    off.bank.end_block();
}

TEST (WarpBankRead, ThePhaseReadersSourceNamesItsWavesUnderTheAdoptionThatHoldsThem)
{
    // The source a phase run reports: the same in the next block where the bank, its place and
    // the waves' adoption stay (and the values read then are the same to the bit); another where
    // the morph moves to other waves or another blend, where the same bank object is adopted
    // again (its waves at the same addresses, which a freed wave's may come back at) and in
    // another bank object; none during a swap, with a moving morph stream or on the SSE2 path.
    const std::vector<ShapeDraft> shapes { drawn (sine01, 4), drawn ([] (float x) { return 1.0f - x; }, 4), drawn ([] (float x) { return x * x; }, 4) };
    Bank::ReadContext ctx;
    ctx.mip_level = 4;
    ctx.next_level = 5;
    ctx.fraction = 0.3f;
    const double phases[6] = { 0.0, 0.125, 0.5, 0.75, 1.0 - 0x1p-24, 0.3 };
    struct Run
    {
        Bank::PhaseSource source;
        float values[6];
    };
    // A block at the place first: a moved morph glides to its place over one block.
    const auto run = [&] (Installed& ins, float position, const float* stream = nullptr,
                          rsplold::KernelPath path = rsplold::kernel_path()) {
        ins.begin (Bank::kMorphLinear, position);
        ins.bank.end_block();
        ins.begin (Bank::kMorphLinear, position, stream, stream != nullptr ? 1 : 0, 0.4f);
        Run r;
        r.source.first = &r; // to see it cleared
        ins.bank.read_tables_at_phases_sourced_on (path, ctx, phases, 2, 4, 7, 2, r.values, r.source);
        ins.bank.end_block();
        return r;
    };
    if (rsplold::kernel_path() == rsplold::KernelPath::sse2)
        GTEST_SKIP() << "no vector path: no phase run reports a source";
    Installed ins;
    ins.install (build_now (shapes, plain_sampler()));
    const Run first = run (ins, 0.3f), again = run (ins, 0.3f);
    ASSERT_FALSE (first.source.empty());
    EXPECT_EQ (first.source, again.source);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (std::bit_cast<uint32_t> (first.values[k]), std::bit_cast<uint32_t> (again.values[k])) << k;
    // Other places: another blend of the same waves, then other waves.
    const Run blend = run (ins, 0.35f), waves = run (ins, 0.8f);
    EXPECT_FALSE (blend.source.empty());
    EXPECT_NE (blend.source, first.source);
    EXPECT_FALSE (waves.source.empty());
    EXPECT_NE (waves.source, first.source);
    EXPECT_NE (waves.source.first, first.source.first);
    // The same bank object adopted again: the same waves at the same addresses, another source.
    Impl::Bank* same = ins.impl().current;
    ins.impl().current = nullptr;
    ins.install (std::unique_ptr<Impl::Bank> (same));
    const Run readopted = run (ins, 0.3f);
    EXPECT_EQ (readopted.source.first, first.source.first);
    EXPECT_NE (readopted.source, first.source);
    // Another bank object of the same shapes.
    Installed other;
    other.install (build_now (shapes, plain_sampler()));
    EXPECT_NE (run (other, 0.3f).source.generation, first.source.generation);
    // No source: a swap fading, a moving morph stream, the SSE2 path.
    Installed fading;
    fading.install (build_now (shapes, plain_sampler()), build_now ({ ramp_down() }, plain_sampler()), 300);
    EXPECT_TRUE (run (fading, 0.3f).source.empty());
    float stream[64];
    for (int i = 0; i < 64; ++i)
        stream[i] = 0.5f + 0.5f * std::sin (0.2f * float (i));
    EXPECT_TRUE (run (ins, 0.0f, stream).source.empty());
    EXPECT_TRUE (run (ins, 0.3f, nullptr, rsplold::KernelPath::sse2).source.empty());
}

TEST (WarpBankRead, PointsFoundEightAtATimeEqualThoseFoundFourAtATimeToTheBit)
{
    // The points-first read in its AVX2 form (its points found eight at a time, where the
    // processor has AVX2 and BMI2) against its AVX form (four at a time): random phases in 0..1
    // with their ends and the values either side of a sample of both levels, runs whose eights
    // end in a four, a tail or a piece's end, one run with a phase outside 0..1 or not a number
    // in its eights; plain and detrended tables (read from their spans detrended ahead), the
    // phase reader and the reader with fallbacks.
    if (! SORBEL_WarpOscBank::Impl::ReaderKit::points_avx2_runs())
        GTEST_SKIP() << "no AVX2";
    std::mt19937 rng (3606);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    Installed ins;
    ins.install (build_now ({ drawn (sine01, 4) }, plain_sampler()));
    ins.begin (Bank::kMorphLinear, 0.0f);
    bool& eights = ins.impl().kit.points_avx2;
    for (int flags : { 0, 1, 2, 3 })
        for (int level : { 0, 3, 5, 10 })
            for (int count : { 8, 12, 15, 64, 66, 72, 80, 150 })
                for (int odd : { 0, 1, 2 })
                {
                    Bank::ReadContext ctx;
                    ctx.flags = flags;
                    ctx.mip_level = level;
                    ctx.next_level = level + 1;
                    ctx.fraction = 0.1f + 0.8f * (float) unit (rng);
                    std::vector<double> phases ((size_t) count);
                    std::vector<float> fallbacks ((size_t) count);
                    for (int k = 0; k < count; ++k)
                    {
                        phases[(size_t) k] = unit (rng);
                        fallbacks[(size_t) k] = (float) unit (rng);
                    }
                    const double on = 19.0 / double (sorbel::wavebank::WavePyramid::level_length (level + 1));
                    const double edges[] = { 0.0, 1.0, std::nextafter (1.0, 0.0), on, std::nextafter (on, 0.0), std::nextafter (on, 1.0) };
                    for (int e = 0; e < (int) std::size (edges); ++e)
                        phases[(size_t) ((e * 5) % count)] = edges[e];
                    if (odd == 1)
                        phases[(size_t) count / 3] = -0.25;
                    if (odd == 2)
                        phases[1] = std::numeric_limits<double>::quiet_NaN();
                    std::vector<float> four ((size_t) count), eight ((size_t) count), four_fb ((size_t) count), eight_fb ((size_t) count);
                    eights = false;
                    ins.bank.read_tables_at_phases (ctx, phases.data(), 0, count, 3, 1, four.data());
                    ins.bank.read_tables (ctx, phases.data(), count, 3, 1, fallbacks.data(), four_fb.data());
                    eights = true;
                    ins.bank.read_tables_at_phases (ctx, phases.data(), 0, count, 3, 1, eight.data());
                    ins.bank.read_tables (ctx, phases.data(), count, 3, 1, fallbacks.data(), eight_fb.data());
                    for (int k = 0; k < count; ++k)
                    {
                        ASSERT_EQ (std::bit_cast<uint32_t> (eight[(size_t) k]), std::bit_cast<uint32_t> (four[(size_t) k]))
                            << "phase reader, flags " << flags << " level " << level << " count " << count << " odd " << odd << " k " << k;
                        ASSERT_EQ (std::bit_cast<uint32_t> (eight_fb[(size_t) k]), std::bit_cast<uint32_t> (four_fb[(size_t) k]))
                            << "fallbacks, flags " << flags << " level " << level << " count " << count << " odd " << odd << " k " << k;
                    }
                    // Both against the reads of each sample, so that a fault both share shows.
                    for (int k = 0; k < count; k += 7)
                        ASSERT_EQ (std::bit_cast<uint32_t> (eight_fb[(size_t) k]),
                                   std::bit_cast<uint32_t> (ins.bank.read_table (ctx, 3 + k, phases[(size_t) k], fallbacks[(size_t) k])))
                            << "flags " << flags << " level " << level << " count " << count << " odd " << odd << " k " << k;
                }
    ins.bank.end_block();
}

TEST (WarpBankRead, ThePhaseReaderOfEveryLevelPairEqualsTheSampleReadsToTheBit)
{
    // The phase reader's pairs beside its usual one (one wave's plain table at two levels, the
    // second of half the first's length): the next level the same, one longer, clamped past the
    // last, two levels apart, a blend of 0, two waves blended, and each of those mirrored or
    // detrended. Every read, phases in 0..1 with its ends, equals the read of its sample.
    std::mt19937 rng (3604);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const int last = sorbel::wavebank::WavePyramid::kLevels - 1;
    struct Case
    {
        int level, next;
        float fraction;
        float position; // 0: the first wave alone; else two waves blended
    };
    const Case cases[] = { { 4, 5, 0.3f, 0.0f },  { 4, 4, 0.3f, 0.0f },        { 5, 4, 0.6f, 0.0f }, { last, last + 1, 0.5f, 0.0f },
                           { 3, 5, 0.4f, 0.0f },  { 4, 5, 0.0f, 0.0f },        { 4, 5, 0.3f, 0.3f }, { 6, 7, 0.9f, 0.7f },
                           { 0, 1, 0.25f, 0.0f }, { -3, 1, 0.5f, 0.0f } };
    for (const Case& c : cases)
    {
        Installed ins;
        ins.install (build_now ({ drawn (sine01, 4), drawn ([] (float x) { return 1.0f - x * x; }, 4) }, plain_sampler()));
        ins.begin (Bank::kMorphLinear, c.position);
        for (int flags : { 0, 1, 2, 3 })
            for (int count : { 5, 64, 66 })
            {
                Bank::ReadContext ctx;
                ctx.flags = flags;
                ctx.mip_level = c.level;
                ctx.next_level = c.next;
                ctx.fraction = c.fraction;
                std::vector<double> phases ((size_t) count);
                for (auto& p : phases)
                    p = unit (rng);
                phases[0] = 0.0;
                phases[(size_t) count - 1] = std::nextafter (1.0, 0.0);
                phases[(size_t) count / 2] = 1.0;
                std::vector<float> out ((size_t) count, -7.0f);
                ins.bank.read_tables_at_phases (ctx, phases.data(), 0, count, 3, 1, out.data());
                for (int k = 0; k < count; ++k)
                    ASSERT_EQ (std::bit_cast<uint32_t> (out[(size_t) k]),
                               std::bit_cast<uint32_t> (ins.bank.read_table (ctx, 3 + k, phases[(size_t) k], (float) phases[(size_t) k])))
                        << "level " << c.level << " next " << c.next << " fraction " << c.fraction << " position " << c.position
                        << " flags " << flags << " count " << count << " k " << k;
            }
        ins.bank.end_block();
    }
}

TEST (WarpBankRead, TheSegmentFoundNearAHintIsTheOneTheSearchFinds)
{
    // Lists whose ends rise (some ends repeated), one whose ends fall back (the hint is not used
    // there) and a single segment; positions anywhere around and inside 0..1, on the ends
    // themselves and not a number; every hint a read can leave.
    auto list = [] (std::initializer_list<float> ends) {
        std::vector<SORBEL_WarpSegment> segs;
        float x1 = 0.0f;
        for (float x2 : ends)
        {
            segs.push_back ({ x1, 0.0f, 0.5f, 0.5f, x2, 1.0f });
            x1 = x2;
        }
        return segs;
    };
    const std::vector<std::vector<SORBEL_WarpSegment>> lists = {
        list ({ 0.25f, 0.5f, 0.75f, 1.0f }), list ({ 0.1f, 0.1f, 0.4f, 0.4f, 0.4f, 0.9f, 1.0f }),
        list ({ 0.6f, 0.3f, 0.8f, 1.0f }), list ({ 1.0f })
    };
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> u (-0.1f, 1.1f);
    for (const auto& segs : lists)
    {
        bool rising = true;
        for (size_t i = 1; i < segs.size(); ++i)
            rising = rising && segs[i].x2 >= segs[i - 1].x2;
        const sorbel::wavebank::SegmentView view { segs.data(), int (segs.size()), nullptr, rising };
        std::vector<float> qs { 0.0f, 0.1f, 0.25f, 0.4f, 1.0f, std::nextafter (0.4f, 0.0f), NAN };
        for (int i = 0; i < 200; ++i)
            qs.push_back (u (rng));
        for (float q : qs)
            for (int start = 0; start <= int (segs.size()); ++start)
            {
                int hint = start;
                ASSERT_EQ (view.find_near (q, hint), sorbel::wavebank::find_segment (segs.data(), int (segs.size()), q))
                    << "q " << q << " hint " << start << " segments " << segs.size();
                ASSERT_GE (hint, 0);
            }
    }
}

namespace
{
// sample_run as the owner's block callback gives it: sample at every position of the run.
void sample_each (void* user, const Segment& segment, const float* x, int count, float* out)
{
    for (int k = 0; k < count; ++k)
        out[k] = curve_sample (user, x[k], segment);
}

// A bank of two shapes whose 65 waves are all one grid wave (a curve frame of 2048 straight
// pieces, some heights a little outside 0..1).
std::unique_ptr<Impl::Bank> grid_bank (const Bank::Sampler& sampler)
{
    static const Impl::ReaderKit kit;
    const Impl::Maker maker { &sampler, nullptr, kit.mip_impulse };
    std::vector<float> heights (2049);
    for (size_t i = 0; i < heights.size(); ++i)
        heights[i] = 0.5f + 0.55f * std::sin (0.011f * float (i)) * std::cos (0.0023f * float (i));
    auto wave = std::make_shared<const Impl::Wave> (Impl::make_grid_wave (maker, heights.data(), 1.0f));
    auto b = std::make_unique<Impl::Bank>();
    b->shape_count = 2;
    for (int i = 0; i < 65; ++i)
        b->waves.push_back (wave);
    return b;
}
}

TEST (WarpBankRead, CurveRunsAtOneLocationEqualTheSampleReadsToTheBit)
{
    // Past the swap at one location the curve reads take a run of positions at once (the
    // segments found first, then read segment by segment or, all in one, in one call to the
    // sampler's block callback). Every value must be read_curve's: with and without the block
    // callback; shapes of one curved segment, bent shapes of several, unbent ones of several
    // (curved pieces among them), a grid; one wave or two blended;
    // positions inside one segment, stepping across segments and wraps, jumping anywhere, not
    // finite; runs longer than the longest pass. The transfer curve also with a repeat that
    // folds past 4, a pulled amount and buffers one float off their alignment. Positions inside
    // one segment also with some at the ends of the cycle among them (a clamped run), alone in a
    // pass or beside one that is not a number.
    ShapeDraft curved { { { 0.0f, 0.1f, 0.2f, 0.8f, 1.0f, 0.9f } } };
    curved.repeat = 2.3f;
    ShapeDraft curved_down { { { 0.0f, 0.8f, 0.7f, 0.3f, 1.0f, 0.2f } } };
    ShapeDraft bent = drawn (sine01, 5);
    bent.bend = 0.6f;
    bent.segments[2].c1 = 0.1f;
    bent.segments[2].c2 = 0.7f;
    ShapeDraft bent_more = drawn ([] (float x) { return x * x; }, 5);
    bent_more.bend = -0.3f;
    ShapeDraft pieces = drawn (sine01, 6);
    pieces.segments[3].c1 = 0.25f;
    pieces.segments[3].c2 = 0.6f;
    pieces.repeat = 1.7f;
    ShapeDraft pieces_more = drawn ([] (float x) { return x * x; }, 6);
    std::mt19937 rng (1736);
    std::uniform_real_distribution<float> wide (-2.5f, 2.5f), narrow (0.3f, 0.4f);
    for (bool block_callback : { false, true })
    {
        Bank::Sampler sampler = plain_sampler();
        if (block_callback)
            sampler.sample_run = sample_each;
        for (int bank_kind = 0; bank_kind < 4; ++bank_kind)
            for (float morph : { 0.0f, 0.37f })
            {
                Installed ins;
                ins.install (bank_kind == 0   ? build_now ({ curved, curved_down }, sampler)
                             : bank_kind == 1 ? build_now ({ bent, bent_more }, sampler)
                             : bank_kind == 2 ? grid_bank (sampler)
                                              : build_now ({ pieces, pieces_more }, sampler));
                ins.impl().sampler = sampler;
                ins.begin (Bank::kMorphLinear, 0.0f);
                ASSERT_TRUE (ins.bank.prepare_voice_morph (morph));
                for (Kind kind : { Kind::Plain, Kind::Segmented, Kind::PhaseMap, Kind::TransferCurve })
                    for (int variant = 0; variant < 32; ++variant)
                    {
                        const bool mirror = (variant & 1) != 0;
                        const int spread = (variant >> 1) & 3; // inside one segment, stepping, jumping, damaged
                        const bool pulled = (variant & 8) != 0;
                        const bool ends = (variant & 16) != 0; // inside one segment, ends among them
                        if ((pulled && kind != Kind::TransferCurve) || (ends && spread != 0))
                            continue;
                        const float amount = pulled ? 0.63f : 1.0f;
                        const int count = 151;
                        const float scale = kind == Kind::TransferCurve ? 2.0f : 1.0f;
                        std::vector<float> positions ((size_t) count + 1), out ((size_t) count + 1);
                        float* at = positions.data() + 1;
                        for (int k = 0; k < count; ++k)
                            at[k] = scale * (spread == 0 ? narrow (rng) : spread == 1 ? -1.2f + 0.031f * float (k) : wide (rng));
                        if (ends)
                        {
                            // Every kind reads each of these at an end of its segments.
                            const float at_ends[] = { 0.0f, 1.0f, -1.0f, -0.0f, 2.0f };
                            for (int k = 4; k < count; k += 9)
                                at[k] = at_ends[(k / 9) % 5];
                            // A pass of ends alone, and one with a position that is not a number.
                            std::fill (at + 64, at + 128, 1.0f);
                            at[140] = std::numeric_limits<float>::quiet_NaN();
                        }
                        if (spread == 3)
                        {
                            at[3] = std::numeric_limits<float>::quiet_NaN();
                            at[70] = -std::numeric_limits<float>::infinity();
                            at[71] = 0.0f;
                            at[72] = 1.0f;
                            // Far past where a float has a fraction, and past what an int holds.
                            at[5] = 3.1e7f;
                            at[6] = -7.7e9f;
                            at[7] = std::numeric_limits<float>::infinity();
                            at[8] = 3.0e38f;
                            // Where a floor's sign or a whole number's neighbours decide the fold.
                            const float edges[] = { -0.0f, -1e-8f, std::nextafter (1.0f, 0.0f), -1.0f, 8388607.5f, -8388607.5f,
                                                    -8388608.0f, 16777216.0f, -2.5f, 2.0f };
                            for (int e = 0; e < (int) std::size (edges); ++e)
                                at[20 + e] = edges[e];
                        }
                        Bank::ReadContext ctx;
                        ctx.morph = true;
                        ins.bank.read_curves (ctx, at, count, 2, 1, nullptr, -0.25f, kind, mirror, amount, out.data() + 1);
                        for (int k = 0; k < count; ++k)
                        {
                            const float one = ins.bank.read_curve (ctx, at[k], 2 + k, -0.25f, kind, mirror, amount);
                            ASSERT_EQ (std::bit_cast<uint32_t> (out[(size_t) k + 1]), std::bit_cast<uint32_t> (one))
                                << "callback " << block_callback << " bank " << bank_kind << " morph " << morph << " kind "
                                << int (kind) << " variant " << variant << " k " << k;
                        }
                    }
                ins.bank.end_block();
            }
    }
}

TEST (WarpBankRead, DetrendedRunsReadTheWaveAtAFreedWavesAddressNotTheSpansKeptFromTheOldOne)
{
    // A detrended run keeps the spans it makes in the bank object, for the runs of every voice and
    // block after it. The waves of a retired bank are freed by the builder, and a later bank's
    // waves may be made where they were: the runs of that bank read its own waves to the bit, as
    // the single reads (which detrend anew) do. Both tables the spans serve, at one wave and at two
    // (each wave at a reused address), one level and two (halved or not), through the table reader
    // and the phase reader.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP() << "no AVX: the runs are not taken";
    const Bank::Sampler sampler = plain_sampler();
    static const Impl::ReaderKit kit;
    const Impl::Maker maker { &sampler, nullptr, kit.mip_impulse };
    // The two places the waves of the first and the last bank are made in.
    struct alignas (Impl::Wave) Place
    {
        std::byte bytes[sizeof (Impl::Wave)];
    };
    Place places[2];
    auto bank_in_places = [&] (const ShapeDraft& a, const ShapeDraft& b, SORBEL_WarpKey key) {
        auto bank = std::make_unique<Impl::Bank>();
        bank->key = key;
        bank->shape_count = 2;
        for (int w = 0; w < 2; ++w)
        {
            const ShapeDraft& s = w == 0 ? a : b;
            Impl::Wave made = Impl::make_wave (maker, s.segments.data(), int (s.segments.size()), s.bend, s.repeat);
            const Impl::Wave* at = new (places[w].bytes) Impl::Wave (std::move (made));
            bank->waves.push_back (std::shared_ptr<const Impl::Wave> (at, [] (const Impl::Wave* p) { p->~Wave(); }));
        }
        return bank;
    };
    ShapeDraft bent = drawn (sine01, 6);
    bent.bend = 0.4f;
    const ShapeDraft first_a = drawn (sine01, 6), first_b = drawn ([] (float x) { return x * x; }, 5);
    const ShapeDraft last_a = bent, last_b = drawn ([] (float x) { return 1.0f - 0.7f * x; }, 3);

    struct Case
    {
        int level, next;
        float fraction;
        float position; // 0: the first wave alone; 0.01: the two waves blended
    };
    const Case cases[] = { { 2, 3, 0.4f, 0.0f }, { 4, 4, 0.3f, 0.0f }, { 3, 5, 0.5f, 0.0f },  { 5, 6, 0.0f, 0.0f },
                           { 2, 3, 0.4f, 0.01f }, { 4, 4, 0.3f, 0.01f }, { 3, 5, 0.5f, 0.01f }, { 6, 7, 0.8f, 0.01f } };
    std::mt19937 rng (3667);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<double> phases (80);
    for (auto& p : phases)
        p = unit (rng);
    phases[0] = 0.0;
    phases[79] = std::nextafter (1.0, 0.0);
    std::vector<float> fallbacks (phases.size());
    for (size_t k = 0; k < phases.size(); ++k)
        fallbacks[k] = float (phases[k]);
    constexpr int per = 2, first_index = 3;

    Installed ins;
    Impl& m = ins.impl();
    // Every case's runs of a block at its position (the bank object set up by `ready`), each read
    // checked against the single read of its sample; their values, case after case.
    auto runs = [&] (const std::function<void()>& ready) {
        std::vector<uint32_t> values;
        for (const Case& c : cases)
            for (int flags : { 2, 3 })
            {
                ins.bank.begin_block (Bank::kMorphLinear, 64, true);
                ready();
                ins.bank.fill_block_locations (c.position, nullptr, 0, 0.0f);
                Bank::ReadContext ctx;
                ctx.flags = flags;
                ctx.mip_level = c.level;
                ctx.next_level = c.next;
                ctx.fraction = c.fraction;
                std::vector<float> table_run (phases.size()), phase_run (phases.size());
                ins.bank.read_tables (ctx, phases.data(), int (phases.size()), first_index, per, fallbacks.data(), table_run.data());
                ins.bank.read_tables_at_phases (ctx, phases.data(), 0, int (phases.size()), first_index, per, phase_run.data());
                for (size_t k = 0; k < phases.size(); ++k)
                {
                    const int index = first_index + int (k) / per;
                    const float one = ins.bank.read_table (ctx, index, phases[k], float (phases[k]));
                    EXPECT_EQ (std::bit_cast<uint32_t> (table_run[k]), std::bit_cast<uint32_t> (one))
                        << "table reader, level " << c.level << " next " << c.next << " position " << c.position << " flags " << flags
                        << " k " << k;
                    EXPECT_EQ (std::bit_cast<uint32_t> (phase_run[k]), std::bit_cast<uint32_t> (one))
                        << "phase reader, level " << c.level << " next " << c.next << " position " << c.position << " flags " << flags
                        << " k " << k;
                    values.push_back (std::bit_cast<uint32_t> (one));
                }
                ins.bank.end_block();
            }
        return values;
    };

    ins.install (bank_in_places (first_a, first_b, { 1, 1 }));
    const std::vector<uint32_t> before = runs ([] {});
    // The protocol's swaps: a bank of waves elsewhere adopted, the first bank retired and freed
    // by the builder (its waves with it), then a bank whose waves are made in the same places.
    // The swaps fade over one sample, so that the runs of the block adopting a bank read it alone.
    auto adopt = [&] (std::unique_ptr<Impl::Bank> bank) {
        const SORBEL_WarpKey key = bank->key;
        ins.bank.request_build (key, nullptr, nullptr);
        m.published.store (bank.release(), std::memory_order_release);
        ins.bank.adopt_published (100.0);
    };
    ins.bank.begin_block (Bank::kMorphLinear, 64, true);
    auto elsewhere = build_now ({ flat (0.2f), ramp_up() }, plain_sampler());
    elsewhere->key = { 2, 1 };
    adopt (std::move (elsewhere));
    ASSERT_NE (m.previous, nullptr);
    ins.bank.fill_block_locations (0.0f, nullptr, 0, 0.0f);
    ins.bank.end_block();
    bool first_block = true;
    const std::vector<uint32_t> after = runs ([&] {
        if (! std::exchange (first_block, false))
            return;
        ins.bank.wait_for_builder();
        ASSERT_EQ (m.previous, nullptr);
        adopt (bank_in_places (last_a, last_b, { 3, 1 }));
        ASSERT_EQ (m.current->key, (SORBEL_WarpKey { 3, 1 }));
        ASSERT_EQ (&m.current->waves[0], reinterpret_cast<const Impl::Wave*> (places[0].bytes));
    });
    // The new waves read otherwise than the old ones (else the runs could not tell them apart).
    size_t differing = 0;
    for (size_t k = 0; k < before.size(); ++k)
        if (before[k] != after[k])
            ++differing;
    EXPECT_GT (differing, before.size() / 2);
}

TEST (WarpBankRead, DetrendedRunsOfInterleavedVoicesEqualTheSampleReadsToTheBit)
{
    // The phase reader keeps a detrended run's set-up for the next call with the same inputs, as
    // the render core reads one voice after another. More voices than it keeps set-ups for, each
    // a wave alone at its levels and fraction: voices of one wave and levels told apart by their
    // fraction alone, or by their table alone, some levels not halved, and more spans than the
    // bank object keeps, so that kept set-ups are replaced and their spans' slots taken by other
    // voices between one call of a voice and the next. Every read equals the single read of its
    // sample, call after call, round after round, and in the block after the waves changed in
    // place (their trends, which the kept spans and set-ups were made from).
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP() << "no AVX: the runs are not taken";
    Installed ins;
    ins.install (build_now ({ drawn (sine01, 6), drawn ([] (float x) { return x * x; }, 6), drawn ([] (float x) { return 1.0f - x; }, 6),
                              drawn ([] (float x) { return 0.5f + 0.4f * std::sin (9.0f * x); }, 6), drawn ([] (float x) { return x; }, 6) },
                            plain_sampler()));
    struct Voice
    {
        float x; // j / 256: wave j alone (five shapes, 64 waves between each two)
        int level, next;
        float fraction;
        int flags;
    };
    const float fractions[] = { 0.25f, 0.5f, std::nextafter (0.5f, 1.0f), 0.75f, 0.125f };
    std::vector<Voice> voices;
    for (int v = 0; v < 300; ++v)
    {
        const int level = 3 + v % 4;
        voices.push_back ({ float (v % 23 * 11) / 256.0f, level, v % 17 == 0 ? level + 2 : level + 1, fractions[v % 5], 2 + v / 7 % 2 });
        // The same voice but for its table.
        if (v % 10 == 0)
            voices.push_back ({ voices.back().x, level, voices.back().next, voices.back().fraction, voices.back().flags ^ 1 });
    }
    // A wave whose two detrended tables share their slope (the rising key shape): voices told
    // apart by the table alone, and by the second level alone.
    for (int v = 0; v < 8; ++v)
        for (int flags : { 2, 3 })
            for (int apart : { 1, 2 })
                voices.push_back ({ 64.0f / 256.0f, 3 + v % 4, 3 + v % 4 + apart, fractions[v % 5], flags });
    // One wave and levels, a hundred fractions.
    for (int v = 0; v < 100; ++v)
        voices.push_back ({ 33.0f / 256.0f, 4, 5, 0.01f + 0.0097f * float (v), 2 });
    std::mt19937 rng (3691);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    constexpr int count = 128, per = 2, first_index = 5;
    std::vector<double> phases (count);
    std::vector<float> out (count);
    int calls = 0;
    // The reads of the voice before, at this call's phases: a voice told from it by its table alone
    // must read otherwise somewhere (else a set-up taken for the other table would go unseen).
    size_t table_pairs_differing = 0;
    for (int block = 0; block < 2; ++block)
    {
        if (block == 1)
        {
            // Every wave's trends changed in place, as the owner announces it.
            for (size_t w = 0; w < ins.impl().current->waves.size(); ++w)
            {
                auto& wave = const_cast<Impl::Wave&> (ins.impl().current->waves[w]);
                wave.trend[0] = wave.trend[0] * 0.5f + 0.125f;
                wave.trend[1] = wave.trend[1] * 0.5f - 0.125f;
            }
            ins.impl().waves_changed();
        }
        ins.begin (Bank::kMorphLinear, 0.0f, nullptr, 0, 0.0f, 64 + first_index);
        for (int round = 0; round < 3; ++round)
            for (size_t v = 0; v < voices.size(); ++v)
                for (int again = 0; again < (v % 7 == 0 ? 2 : 1); ++again, ++calls)
                {
                    const Voice& voice = voices[v];
                    ASSERT_TRUE (ins.bank.prepare_voice_morph (voice.x));
                    Bank::ReadContext ctx;
                    ctx.flags = voice.flags;
                    ctx.mip_level = voice.level;
                    ctx.next_level = voice.next;
                    ctx.fraction = voice.fraction;
                    ctx.morph = true;
                    for (auto& p : phases)
                        p = unit (rng);
                    phases[0] = 0.0;
                    phases[count - 1] = std::nextafter (1.0, 0.0);
                    ins.bank.read_tables_at_phases (ctx, phases.data(), 0, count, first_index, per, out.data());
                    if (v > 0 && voices[v - 1].flags == (voice.flags ^ 1) && voices[v - 1].fraction == voice.fraction)
                    {
                        Bank::ReadContext other = ctx;
                        other.flags = voices[v - 1].flags;
                        for (int k = 0; k < count; ++k)
                            if (ins.bank.read_table (other, first_index + k / per, phases[size_t (k)], 0.0f) != out[size_t (k)])
                            {
                                ++table_pairs_differing;
                                break;
                            }
                    }
                    for (int k = 0; k < count; ++k)
                    {
                        const float one = ins.bank.read_table (ctx, first_index + k / per, phases[size_t (k)], float (phases[size_t (k)]));
                        ASSERT_EQ (std::bit_cast<uint32_t> (out[size_t (k)]), std::bit_cast<uint32_t> (one))
                            << "block " << block << " round " << round << " voice " << v << " call " << calls << " k " << k;
                    }
                }
        ins.bank.end_block();
    }
    EXPECT_GT (table_pairs_differing, 0u);
}
