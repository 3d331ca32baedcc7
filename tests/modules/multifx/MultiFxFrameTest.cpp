// The multi-effect's frame: on/off fade, level and dry/wet, the crossfade on a change of setting,
// the output limiter, bad input and guards, and that processing never allocates.
#include "modules/multifx/MultiFxCommon.h"
#include "modules/multifx/SORBEL_ZIV_DelayKinds.h"
#include "modules/multifx/SORBEL_ZIV_SUB.h"
#include "modules/multifx/MultiFxHarness.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace multifx_test;

namespace
{
// Exercises what surrounds the kinds: fades, level, limiter, control checks and memory use.
// Several tests feed ones with LEVEL 0, so the output is the dry share itself and a fade can be
// read sample by sample. Those runs advance one instance in stages and read its state between
// them, so the order of the calls is part of the test. Others compare two instances exactly, and
// some call filter directly to pass null pointers, odd lengths or shifted buffers that Runner does
// not produce.
constexpr double kRate = 48000.0;
// This is 100 chunks of 64, far past the 200-sample on fade, so a change here starts from a steady
// state.
constexpr size_t kTurn = 6400; // a chunk boundary where the setting changes
}

TEST (MultiFxFrame, OnAndOffFadeOver200SamplesThenBitForBitBypassAndClearedKinds)
{
    // LEVEL 0 makes the processed signal 0, so the output is (1 - gain) x input: the fade itself.
    Runner run (kRate);
    run.c.kind = SORBEL_MultiFX::A_FLANGE;
    run.c.level = 0.0f;
    Signal l (1024, 1.0f), r (1024, 1.0f);
    // Stops at 512, leaving the second half of the buffers as untouched ones for the off fade.
    run.run (l, r, 0, 512);
    // Going on, the gain has already moved by 1/200 at the first sample: 1 - 0.005 = 0.995. It
    // reaches 1 at sample 199, so the output is exactly 0 from there.
    EXPECT_NEAR (l[0], 0.995f, 1e-6f);
    EXPECT_NEAR (l[99], 0.5f, 1e-5f);
    EXPECT_NEAR (l[198], 0.005f, 1e-5f);
    for (size_t i = 199; i < 512; ++i)
        ASSERT_EQ (l[i], 0.0f) << i;
    EXPECT_EQ (run.fx.get_enable_gain(), 1.0f);
    // Shows that the delay line really ran, so that the 0 expected later proves a clear and not a
    // kind that was never used.
    EXPECT_GT (run.fx.get_a_flange().get_line().get_write_index(), 0);

    run.c.enable = false;
    run.run (l, r, 512, 1024);
    // Going off, the first sample still has the full gain and the last one, 199 samples later, has
    // 1/200 left. The fade is thus shifted by one sample against the on fade.
    EXPECT_NEAR (l[512], 0.0f, 1e-6f);
    EXPECT_NEAR (l[512 + 100], 0.5f, 1e-5f);
    EXPECT_NEAR (l[512 + 199], 0.995f, 1e-5f);
    EXPECT_EQ (run.fx.get_enable_gain(), 0.0f);
    EXPECT_EQ (run.fx.get_current_kind(), -1);                      // cleared after the fade
    EXPECT_EQ (run.fx.get_a_flange().get_line().get_write_index(), 0);

    Signal n = noise (512), m = noise (512, 0.7f, 3);
    const Signal n0 = n, m0 = m;
    run.run (n, m);
    EXPECT_EQ (n, n0);
    EXPECT_EQ (m, m0);
}

TEST (MultiFxFrame, DryWetZeroGivesTheInputAndAbsentDryWetGivesWetTimesLevel)
{
    const Signal in = noise (2048, 0.6f);
    for (int kind = 0; kind < SORBEL_MultiFX::kKindCount; ++kind)
    {
        SCOPED_TRACE (kind);
        Runner dry (kRate);
        dry.c.kind = kind;
        dry.c.selector = 7;
        dry.c.freq = 0.8f;
        dry.c.dryWet = 0.0f;
        // With D/W at 0 this LEVEL must have no effect, which shows that it scales the processed
        // signal and not the dry one.
        dry.c.level = 0.3f;
        const Signal out = dry.run_mono (in);
        for (size_t i = 256; i < in.size(); ++i) // past the on fade
            ASSERT_EQ (out[i], in[i]) << i;

        // Same kind, D/W absent: LEVEL 0.5 halves the full-level output exactly.
        Signal l1 = in, r1 = in, l2 = in, r2 = in;
        SORBEL_MultiFX a (kRate, 64), b (kRate, 64);
        const float freq = 0.8f, half = 0.5f;
        for (size_t pos = 0; pos < in.size(); pos += 64)
        {
            // Called directly because Runner passes a D/W pointer on each call; here null stands
            // for an absent control. The second instance also gets a null LEVEL, which must act as
            // full level.
            a.filter (&l1[pos], &r1[pos], kind, &freq, 0, 7, false, false, false, &half, 0, nullptr, 0, true, 64);
            b.filter (&l2[pos], &r2[pos], kind, &freq, 0, 7, false, false, false, nullptr, 0, nullptr, 0, true, 64);
        }
        for (size_t i = 256; i < in.size(); ++i)
            ASSERT_EQ (l1[i], 0.5f * l2[i]) << i;
    }
}

TEST (MultiFxFrame, SelectorChangeFades1200SamplesOutAnd1200InWithAClearAtTheTurn)
{
    // LEVEL 0: what is heard of the setting is nothing, so the output traces the dry share.
    Runner run (kRate);
    run.c.kind = SORBEL_MultiFX::A_FLANGE;
    run.c.level = 0.0f;
    Signal l (12000, 1.0f), r (12000, 1.0f);
    run.run (l, r, 0, kTurn);
    run.c.selector = 4;
    // One chunk is enough to see the change noted but not yet applied: the new selector is pending
    // while the old one remains current.
    run.run (l, r, kTurn, kTurn + 64);
    EXPECT_EQ (run.fx.get_crossfade_state(), SORBEL_MultiFX::fading_out);
    EXPECT_EQ (run.fx.get_pending_selector(), 4);
    EXPECT_EQ (run.fx.get_current_selector(), 0);

    // The turn falls on sample kTurn + 1199, inside the chunk starting at kTurn + 1152.
    run.run (l, r, kTurn + 64, kTurn + 1216);
    EXPECT_EQ (run.fx.get_crossfade_state(), SORBEL_MultiFX::fading_in);
    EXPECT_EQ (run.fx.get_current_selector(), 4);
    EXPECT_EQ (run.fx.get_pending_kind(), -1);
    EXPECT_EQ (run.fx.get_a_flange().get_line().get_write_index(), 0); // the kind starts clean
    run.run (l, r, kTurn + 1216);
    EXPECT_EQ (run.fx.get_crossfade_state(), SORBEL_MultiFX::idle);

    EXPECT_EQ (l[kTurn - 1], 0.0f);
    EXPECT_EQ (l[kTurn], 0.0f);
    EXPECT_NEAR (l[kTurn + 600], 0.5f, 2e-3f);
    // One sample before the end, a straight ramp would miss by 1/1200, about 8.3e-4. The tolerance
    // of 1e-4 therefore needs a curve that flattens towards its ends.
    EXPECT_NEAR (l[kTurn + 1199], 1.0f, 1e-4f);
    for (size_t i = kTurn + 1200; i < kTurn + 1216; ++i)
        EXPECT_EQ (l[i], 1.0f) << i;
    const size_t in0 = kTurn + 1216;
    EXPECT_EQ (l[in0], 1.0f);
    EXPECT_NEAR (l[in0 + 600], 0.5f, 2e-3f);
    EXPECT_NEAR (l[in0 + 1199], 0.0f, 1e-4f);
    for (size_t i = in0 + 1200; i < l.size(); ++i)
        ASSERT_EQ (l[i], 0.0f) << i;
}

TEST (MultiFxFrame, EveryPartOfTheSettingStartsTheSameCrossfade)
{
    // Each entry alters one field of the controls, so a part of the setting that failed to start
    // the crossfade is named by its trace.
    struct Change { const char* name; std::function<void (Controls&)> apply; };
    const std::vector<Change> changes {
        { "kind", [] (Controls& c) { c.kind = SORBEL_MultiFX::I_COMB; } },
        { "selector", [] (Controls& c) { c.selector = 1; } },
        { "VAR", [] (Controls& c) { c.var = true; } },
        { "STEREO", [] (Controls& c) { c.stereo = true; } },
        { "INV", [] (Controls& c) { c.inv = true; } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        Runner run (kRate);
        run.c.kind = SORBEL_MultiFX::A_FLANGE;
        run.c.level = 0.0f;
        // 3000 samples leave room for the whole change, 1216 out with the chunk's rest and 1200
        // in, so the state is idle at the end.
        Signal l (kTurn + 3000, 1.0f), r = l;
        run.run (l, r, 0, kTurn);
        change.apply (run.c);
        run.run (l, r, kTurn);
        EXPECT_NEAR (l[kTurn + 600], 0.5f, 2e-3f);
        EXPECT_EQ (l[kTurn + 1200], 1.0f);
        EXPECT_NEAR (l[kTurn + 1216 + 600], 0.5f, 2e-3f);
        EXPECT_EQ (run.fx.get_crossfade_state(), SORBEL_MultiFX::idle);
    }
}

TEST (MultiFxFrame, GoingBackHalfwayFadesInFromThereWithTheStateKept)
{
    Runner run (kRate), steady (kRate);
    for (auto* x : { &run, &steady })
    {
        x->c.kind = SORBEL_MultiFX::A_FLANGE;
        x->c.level = 0.0f;
    }
    Signal l (kTurn + 4000, 1.0f), r = l, sl = l, sr = l;
    run.run (l, r, 0, kTurn);
    run.c.selector = 9;
    run.run (l, r, kTurn, kTurn + 640);                 // out to p = 640 / 1200
    run.c.selector = 0;
    run.run (l, r, kTurn + 640, kTurn + 704);
    EXPECT_EQ (run.fx.get_crossfade_state(), SORBEL_MultiFX::fading_in);
    // 640 samples out leave 1200 - 640 = 560 steps of position, and the 64 samples after the
    // return add to that. A fade restarted from the bottom would give 64 / 1200.
    EXPECT_NEAR (run.fx.get_crossfade_position(), (560.0f + 64.0f) / 1200.0f, 1e-4f);
    // The curve turns round without a jump.
    EXPECT_NEAR (l[kTurn + 640], l[kTurn + 639], 2e-3f);
    run.run (l, r, kTurn + 704);
    EXPECT_EQ (run.fx.get_crossfade_state(), SORBEL_MultiFX::idle);
    EXPECT_EQ (l[kTurn + 640 + 640], 0.0f); // in again over the 640 samples it had gone out

    // Nothing was cleared: the line moved on exactly as in a run that never changed.
    steady.run (sl, sr);
    // A clear on the way would have set the index back to 0, so equal indices after equally long
    // runs show that the state was kept.
    EXPECT_EQ (run.fx.get_a_flange().get_line().get_write_index(),
               steady.fx.get_a_flange().get_line().get_write_index());
}

TEST (MultiFxFrame, SoftLimiterBendsAboveOneAndStaysBelow1Point25)
{
    using sorbel::multifx::soft_limit;
    struct Case { float in, out; };
    // Above 1 the expected values fit 1 + d / (1 + 4d), with d the excess over 1: d = 1 gives 1.2
    // and d = 0.5 gives 1 + 0.5 / 3. The bound of 1.25 follows as d grows.
    for (const Case c : { Case { 0.5f, 0.5f }, Case { 1.0f, 1.0f }, Case { -0.9f, -0.9f }, Case { 2.0f, 1.2f },
                          Case { -2.0f, -1.2f }, Case { 1.5f, 1.0f + 0.5f / 3.0f } })
        EXPECT_FLOAT_EQ (soft_limit (c.in), c.out) << c.in;
    // Infinity needs care, because a plain quotient of two infinities is NaN, and NaN would fail
    // each of these comparisons.
    for (float big : { 1.0e6f, 1.0e30f, std::numeric_limits<float>::infinity() })
    {
        EXPECT_LT (soft_limit (big), 1.25f) << big;
        EXPECT_GT (soft_limit (big), 1.2499f) << big;
        EXPECT_GT (soft_limit (-big), -1.25f) << big;
    }
}

TEST (MultiFxFrame, BadControlValuesReadAsZeroOrClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each pair of controls must sound the same.
    struct Case { const char* name; Controls bad, good; };
    // Both sides of a pair start from the same base and differ in the one control under test.
    auto with = [] (std::function<void (Controls&)> f)
    {
        Controls c;
        c.kind = SORBEL_MultiFX::TREMOLO;
        c.selector = 5;
        f (c);
        return c;
    };
    const std::vector<Case> cases {
        { "FREQ NaN", with ([&] (Controls& c) { c.freq = nan; }), with ([] (Controls& c) { c.freq = 0.0f; }) },
        { "FREQ inf", with ([&] (Controls& c) { c.freq = inf; }), with ([] (Controls& c) { c.freq = 0.0f; }) },
        { "FREQ 7", with ([] (Controls& c) { c.freq = 7.0f; }), with ([] (Controls& c) { c.freq = 1.0f; }) },
        { "FREQ -3", with ([] (Controls& c) { c.freq = -3.0f; }), with ([] (Controls& c) { c.freq = 0.0f; }) },
        { "LEVEL NaN", with ([&] (Controls& c) { c.level = nan; }), with ([] (Controls& c) { c.level = 0.0f; }) },
        { "LEVEL 4", with ([] (Controls& c) { c.level = 4.0f; }), with ([] (Controls& c) { c.level = 1.0f; }) },
        { "D/W NaN", with ([&] (Controls& c) { c.dryWet = nan; }), with ([] (Controls& c) { c.dryWet = 0.0f; }) },
        { "D/W -1", with ([] (Controls& c) { c.dryWet = -1.0f; }), with ([] (Controls& c) { c.dryWet = 0.0f; }) },
        { "D/W inf", with ([&] (Controls& c) { c.dryWet = inf; }), with ([] (Controls& c) { c.dryWet = 0.0f; }) },
        { "per-sample FREQ NaN", with ([&] (Controls& c) { c.freqCurve = [nan] (size_t i) { return i % 2 ? nan : 0.6f; }; }),
          with ([] (Controls& c) { c.freqCurve = [] (size_t i) { return i % 2 ? 0.0f : 0.6f; }; }) },
    };
    const Signal in = noise (1024, 0.4f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Runner bad (kRate), good (kRate);
        bad.c = c.bad;
        good.c = c.good;
        // NaN is unequal to itself, so a NaN that reached both outputs would fail this as well.
        EXPECT_EQ (bad.run_mono (in), good.run_mono (in));
    }
}

TEST (MultiFxFrame, UnusableCallsChangeNothing)
{
    SORBEL_MultiFX fx (kRate, 64);
    Signal l = noise (128), r = noise (128, 0.5f, 2);
    const Signal l0 = l, r0 = r;
    const float v = 0.5f;
    struct Case { const char* name; int kind; float* left; float* right; int64_t n; };
    // The buffers hold 128 samples, so the length of 65 exceeds the module's block but not the
    // memory. One instance serves all cases, so state changed by one would carry into the next.
    for (const Case c : { Case { "kind 14", 14, l.data(), r.data(), 64 }, Case { "kind -1", -1, l.data(), r.data(), 64 },
                          Case { "null left", 0, nullptr, r.data(), 64 }, Case { "null right", 0, l.data(), nullptr, 64 },
                          Case { "no samples", 0, l.data(), r.data(), 0 }, Case { "negative", 0, l.data(), r.data(), -5 },
                          Case { "beyond the block", 0, l.data(), r.data(), 65 } })
    {
        fx.filter (c.left, c.right, c.kind, &v, 0, 3, false, false, false, &v, 0, &v, 0, true, c.n);
        EXPECT_EQ (l, l0) << c.name;
        EXPECT_EQ (r, r0) << c.name;
        // Enable is true in these calls, so a gain still at 0 shows that they did not even start
        // the on fade.
        EXPECT_EQ (fx.get_enable_gain(), 0.0f) << c.name;
    }

    // A module built for longer calls takes them whole.
    SORBEL_MultiFX wide (kRate, 128);
    EXPECT_EQ (wide.get_max_block(), 128);
    wide.filter (l.data(), r.data(), SORBEL_MultiFX::TREMOLO, &v, 0, 11, false, false, false, &v, 0, &v, 0, true, 128);
    EXPECT_NE (l, l0);
}

TEST (MultiFxFrame, ProcessingAllocatesNothing)
{
    SORBEL_MultiFX fx (kRate, 64);
    Signal l = noise (64), r = noise (64, 0.5f, 5);
    float ramp[64];
    const float level = 0.8f, dw = 0.9f;
    int64_t call = 0;
    const auto play = [&] (int kind, int selector, bool var, bool stereo, bool inv, bool enable, int calls, bool perSample)
    {
        for (int k = 0; k < calls; ++k, ++call)
        {
            // The call counter runs on across calls of play, so the ramp is continuous between
            // blocks and wraps after 5000 samples.
            for (int i = 0; i < 64; ++i)
                ramp[i] = (float) ((call * 64 + i) % 5000) / 5000.0f;
            fx.filter (l.data(), r.data(), kind, ramp, perSample ? 1 : 0, selector, var, stereo, inv, &level, 0, &dw, 0,
                       enable, 64);
        }
    };

    // Created after the module and the buffers, so that their own allocations are not counted.
    sorbel_test::AllocationCounter counter;
    for (int kind = 0; kind < SORBEL_MultiFX::kKindCount; ++kind)
        for (int v = 0; v < 8; ++v)
            play (kind, (kind + 5 * v) % 12, v & 1, v & 2, v & 4, true, 45, v % 3 == 0); // through crossfades
    for (int selector = 0; selector < 12; ++selector)
        play (SORBEL_MultiFX::SUB, selector, selector % 2, false, selector % 3 == 0, true, 45, true); // chords
    // Eight calls are 512 samples, enough for the 200-sample off fade and the clear that follows
    // it.
    play (SORBEL_MultiFX::SQUEEZER, 3, false, true, false, false, 8, false); // off fade, then clear
    play (SORBEL_MultiFX::SUB, 11, true, false, false, true, 45, false);     // on again, into SUB
    fx.Clear_Buffers();
    play (SORBEL_MultiFX::FREQ_SHIFT, 11, true, true, true, true, 10, true);
    EXPECT_EQ (counter.count(), 0);
}

TEST (MultiFxFrame, BuffersOffAlignmentSoundTheSame)
{
    // Caller buffers carry no alignment promise: one float past a 16-byte boundary must give
    // exactly what aligned buffers give, for every kind.
    const Signal in = noise (1024, 0.5f);
    for (int kind = 0; kind < SORBEL_MultiFX::kKindCount; ++kind)
    {
        // A row of 1028 floats is 4112 bytes, a multiple of 16, so both rows start aligned and
        // adding 1 puts both four bytes off. The spare floats make room for the shift.
        alignas (16) static float store[2][1024 + 4];
        Runner aligned (kRate), shifted (kRate);
        for (auto* r : { &aligned, &shifted })
            r->c = setting (kind, 0.7f, 9, true, true, false);
        Signal l = in, r = in;
        aligned.run (l, r);
        float* sl = store[0] + 1;
        float* sr = store[1] + 1;
        std::copy (in.begin(), in.end(), sl);
        std::copy (in.begin(), in.end(), sr);
        const float freq = 0.7f, one = 1.0f;
        for (size_t pos = 0; pos < in.size(); pos += 64)
            shifted.fx.filter (sl + pos, sr + pos, kind, &freq, 0, 9, true, true, false, &one, 0, &one, 0, true, 64);
        EXPECT_TRUE (std::equal (l.begin(), l.end(), sl)) << kind;
        EXPECT_TRUE (std::equal (r.begin(), r.end(), sr)) << kind;
    }
}
