// SYNC and DISPERSION: amount 0 keeps the tone (the slave still runs), an aligned slave on a flat
// curve gives half the read, a ratio change fades between the slaves without a step, low pitches
// keep the sections above 22.05 Hz, and each all-pass section delays most around its frequency.
#include "ModesRig.h"
#include "modules/ringmod/core/ModeMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <complex>
#include <numbers>

using namespace modes_test;

namespace
{
constexpr double kF = 375.0;
}

TEST (SyncDispersionModes, EdgeCasesOnRenderedAudio)
{
    const auto plain = tone (12000);
    auto half = constant (0.5f);
    auto tri = triangle();
    {   // SYNC, amount 0: the tone; the slave keeps running.
        auto r = mode_rig (14, tri.get(), 0.0f);
        r->call.modulator_ratio = 1.5;
        const auto out = r->render (12000);
        EXPECT_EQ (max_difference (out, plain, 0), 0.0f);
        EXPECT_NE (mode_state (*r).slave_phase, 0.0);
    }
    {   // SYNC, ratio 1 on a flat 0.5 curve at full amount: the slave follows the master, y = read / 2.
        auto r = mode_rig (14, half.get(), 1.0f);
        const auto out = r->render (12000);
        EXPECT_NEAR (amplitude (out, kF), 0.5 * amplitude (plain, kF), 0.01);
    }
    {   // DISPERSION, amount 0: no depth, the tone itself.
        auto r = mode_rig (15, tri.get(), 0.0f);
        EXPECT_EQ (max_difference (r->render (12000), plain, 0), 0.0f);
    }
    {   // DISPERSION at 10 Hz with every section drawn 8 octaves down: held at 22.05 Hz.
        auto zero = constant (0.0f);
        auto r = mode_rig (15, zero.get(), 1.0f, 10.0);
        r->render (4800);
        for (double f : mode_state (*r).dispersion.freq)
            EXPECT_NEAR (f, 22.05 / kRate, 1e-12);
    }
}

TEST (SyncDispersionModes, RatioChangeFadesBetweenTheSlavesWithoutAStep)
{
    auto tri = triangle();
    auto r = mode_rig (14, tri.get(), 1.0f, 110.0);
    const int at = 24000 - 24000 % 64;
    const auto out = render_with_change (*r, 48000, at, [] (Rig& rig) { rig.call.modulator_ratio = 2.25; });
    const auto& rec = mode_state (*r).partial;
    EXPECT_DOUBLE_EQ (rec.ratio, 2.25);
    EXPECT_EQ (rec.fade_length, 0); // the 576-sample fade is over
    const float before = largest_step (out, 4000, (size_t) at);
    const float after = largest_step (out, (size_t) at + 4000, out.size());
    EXPECT_LT (largest_step (out, (size_t) at - 64, (size_t) at + 1000), 1.2f * std::max (before, after));
}

TEST (SyncDispersionModes, AllPassDelaysMostNearItsFrequency)
{
    // Group delay of one section, from the phase of its response: it peaks within a few percent of
    // the section frequency, more sharply as Q grows, and the magnitude stays 1.
    struct Case { double f, q; };
    for (const auto& c : { Case { 0.005, 0.65 }, Case { 0.02, 4.0 }, Case { 0.1, 7.65 }, Case { 0.3, 24.0 } })
    {
        const auto ap = all_pass (c.f, c.q);
        auto response = [&ap] (double f) {
            const auto z = std::polar (1.0, -2.0 * std::numbers::pi * f);
            return (ap.a2 + ap.a1 * z + z * z) / (1.0 + ap.a1 * z + ap.a2 * z * z);
        };
        double best = 0.0, at = 0.0;
        const double df = 1e-6;
        for (double f = c.f / 4.0; f < std::min (0.499, c.f * 4.0); f *= 1.002)
        {
            EXPECT_NEAR (std::abs (response (f)), 1.0, 1e-9);
            const double delay = -std::arg (response (f + df) / response (f)) / (2.0 * std::numbers::pi * df);
            if (delay > best)
            {
                best = delay;
                at = f;
            }
        }
        EXPECT_NEAR (at / c.f, 1.0, c.q < 1.0 ? 0.6 : 0.05) << c.f << " " << c.q;
    }
}

TEST (SyncDispersionModes, DispersionTargetsKeptFromTheLastBlockRenderAsTargetsMadeAnew)
{
    // The sections' targets and the rate's constants are made again only when their inputs
    // change: against a voice that makes them every block, the same samples while the amount,
    // the curve's modulation and the ratio move.
    auto tri = triangle();
    const auto change = [] (Rig& r, int block) {
        if (block == 30)
            r.call.amount = 0.35f;
        if (block == 60)
            r.call.modulator_ratio = 1.5;
        if (block == 90)
            r.call.amount = 1.0f;
    };
    const auto forget = [] (ModeVoiceState& st) {
        st.dispersion.targets_made = false;
        st.dispersion.rate_of = 0.0;
    };
    const auto [a, b] = render_kept_and_fresh (15, tri.get(), 0.7f, change, forget);
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (std::bit_cast<uint32_t> (a[i]), std::bit_cast<uint32_t> (b[i])) << "sample " << i;
    EXPECT_GT (rms (a, 0, a.size()), 0.01);
}

TEST (SyncDispersionModes, SettledSectionsAtAHeldDepthRenderAsSectionsGlidedChunkByChunk)
{
    // A held note long enough for the depth to arrive and the sections to settle, whose blocks
    // then keep the first chunk's sections for the whole block: against a voice that walks its
    // chunks every block, the same samples, before and after the amount moves and settles again.
    auto tri = triangle();
    auto kept = mode_rig (15, tri.get(), 0.7f), fresh = mode_rig (15, tri.get(), 0.7f);
    int held_blocks = 0;
    for (int block = 0; block < 900; ++block)
    {
        if (block == 450)
            kept->call.amount = fresh->call.amount = 0.35f;
        const auto& st = mode_state (*kept).dispersion;
        held_blocks += st.settled && st.depth == (double) kept->call.amount ? 1 : 0;
        mode_state (*fresh).dispersion.settled = false;
        const auto x = kept->render (64), y = fresh->render (64);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ (std::bit_cast<uint32_t> (x[i]), std::bit_cast<uint32_t> (y[i])) << "block " << block << " sample " << i;
    }
    EXPECT_GT (held_blocks, 100);
}
