// HARMONICS, INHARMONIC and PHASE BANK heard on a sine, where every partial or copy shows as one
// spectral line: where the partials sit for the ratio switches and the shape's SP, their levels
// for a flat curve, the detune the curve draws, the phase-bank's summed copies, the 12 ms
// crossfades, the restart of the partial phases when the mode is selected again, and the set-up
// kept from block to block.
#include "ModesRig.h"

#include <gtest/gtest.h>

#include <bit>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>

using namespace modes_test;

namespace
{
constexpr double kF = 375.0;
}

TEST (AdditiveModes, HarmonicsPlaceEightEqualPartialsByTheSwitchesAndSp)
{
    // A flat curve of 1: eight partials of 1/8 each, at the multipliers of the switches and SP.
    const double T = amplitude (tone (24000), kF);
    struct Case { int flags; float sp; std::vector<double> at; double absent; };
    const Case cases[] = {
        { 0, 1.0f, { 1, 2, 3, 4, 5, 6, 7, 8 }, 9 },
        { kRatioDiv, 1.0f, { 1, 2, 3, 4, 5, 6, 7, 8 }, 0.5 },                // "DIV" alone: no halving
        { kRatioDiv | kRatio2, 1.0f, { 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5 }, 1 },
        { 0, 8.0f, { 1, 3, 5, 7, 9, 11, 13, 15 }, 2 },                        // SP 8 stretches by 2
        { kRatioAlt | kRatio3to2, 1.0f, { 1, 3, 4, 6, 7, 9, 10, 12 }, 2 },    // spacing 1.5, rounded
    };
    for (const auto& c : cases)
    {
        auto flat = constant (1.0f);
        flat->SP = c.sp;
        auto r = mode_rig (6, flat.get(), 1.0f);
        r->call.ratio_flags = c.flags;
        const auto out = r->render (24000);
        for (double m : c.at)
            EXPECT_NEAR (amplitude (out, m * kF), T / 8.0, 0.01) << c.flags << " sp " << c.sp << " at " << m;
        EXPECT_LT (amplitude (out, c.absent * kF), 0.003) << c.flags << " sp " << c.sp;
    }
}

TEST (AdditiveModes, InharmonicDetunesEachPartialByTheCurve)
{
    // Partial k moves by (curve(k/7) - 0.5) x 200 x A cents; a flat 0.5 leaves the harmonics.
    // Each of the eight audible partials has 1/8 of the level.
    const double T = amplitude (tone (24000), kF);
    auto half = constant (0.5f);
    auto tri = triangle();
    struct Case { NIRD_SHAPE_Store* shape; int k; double cents; };
    for (const auto& c : { Case { half.get(), 0, 0.0 }, Case { half.get(), 4, 0.0 }, Case { tri.get(), 0, -100.0 },
                           Case { tri.get(), 3, (6.0 / 7.0 - 0.5) * 200.0 }, Case { tri.get(), 7, -100.0 } })
    {
        auto r = mode_rig (12, c.shape, 1.0f);
        const auto out = r->render (32768);
        const double m = c.k + 1.0;
        const double f = m * kF * std::exp2 (c.cents / 1200.0);
        EXPECT_NEAR (amplitude (out, f), T / 8.0, 0.01) << c.k << " " << c.cents;
        if (c.cents != 0.0)
        {
            EXPECT_LT (amplitude (out, m * kF), T / 40.0) << c.k;
        }
    }
}

TEST (AdditiveModes, PhaseBankSumsCopiesAtTheirOffsets)
{
    // A flat curve weighs the eight copies 1/8 each, at offsets (k/7 - 1/2) x A cycles: a sine
    // comes out scaled by the mean of their phasors, blended with the tone by A. Amount 0 is the
    // tone itself.
    const auto plain = tone (24000);
    const double T = amplitude (plain, kF);
    auto flat = constant (1.0f);
    for (float A : { 0.0f, 0.25f, 0.5f, 1.0f })
    {
        std::complex<double> mean {};
        for (int k = 0; k < 8; ++k)
            mean += std::polar (1.0 / 8.0, 2.0 * std::numbers::pi * (k / 7.0 - 0.5) * A);
        auto r = mode_rig (13, flat.get(), A);
        const auto out = r->render (24000);
        if (A == 0.0f)
        {
            EXPECT_EQ (max_difference (out, plain, 0), 0.0f);
        }
        else
            EXPECT_NEAR (amplitude (out, kF), T * std::abs ((double) A * mean + (1.0 - A)), 0.01) << A;
    }
}

TEST (AdditiveModes, RatioAndOffsetChangesCrossfadeWithoutAStep)
{
    // A new set of multipliers (HARMONICS) or offsets (PHASE BANK) fades in over 12 ms: around
    // the change no sample steps further than the steady sounds on either side of it do.
    auto flat = constant (1.0f);
    struct Case { int mode; std::function<void (Rig&)> change; };
    const Case cases[] = {
        { 6, [] (Rig& r) { r.call.ratio_flags = kRatio2; } },
        { 6, [] (Rig& r) { r.call.ratio_flags = kRatioDiv | kRatio4; } },
        { 13, [] (Rig& r) { r.call.ratio_flags = kRatio3to2; r.call.modulator_ratio = 1.5; } },
    };
    for (const auto& c : cases)
    {
        auto r = mode_rig (c.mode, flat.get(), 1.0f, 110.0);
        const int at = 24000 - 24000 % 64;
        const auto out = render_with_change (*r, 48000, at, c.change);
        const float before = largest_step (out, 4000, (size_t) at);
        const float after = largest_step (out, (size_t) at + 4000, out.size());
        const float around = largest_step (out, (size_t) at - 64, (size_t) at + 2000);
        EXPECT_LT (around, 1.2f * std::max (before, after)) << c.mode;
        EXPECT_GT (rms (out, (size_t) at + 4000, out.size()), 0.01) << c.mode;
    }
}

TEST (AdditiveModes, SelectingHarmonicsOrInharmonicAgainRestartsThePartialPhasesAtTheReader)
{
    for (int mode : { 6, 12 })
    {
        auto flat = constant (1.0f);
        auto r = mode_rig (mode, flat.get(), 0.0f); // amount 0: the partial phases only advance
        r->render (6400);
        r->call.mode = 7;
        r->render (64);
        r->call.mode = mode;
        const auto& reader = r->m->lanes->reader (0, r->call.slot, r->call.lane);
        // The tone's phase: the reader's rendering lags its position by 1.16 output samples.
        const double inc = std::exp2 ((double) r->pitch / 65536.0) / 2048.0;
        const double p = (double) reader.get_playback_pos() / (2048.0 * 4294967296.0) - 1.16 * inc;
        r->render (64);
        const auto& phases = mode_state (*r).partials.phase;
        for (int k = 0; k < 8; ++k)
        {
            const double distance = phases[(size_t) k] - (p + 64.0 * (k + 1) * inc);
            EXPECT_NEAR (distance - std::round (distance), 0.0, 1e-6) << mode << " " << k;
        }
    }
}

TEST (AdditiveModes, SetUpKeptFromTheLastBlockRendersAsSetUpMadeAnew)
{
    // The partials' and copies' reading contexts and the lanes their one-pass reads made of them,
    // INHARMONIC's detunes, ratios and sounding list, PHASE BANK's weights, offsets and list of
    // steady copies and the smoothers' coefficient are kept from one block to the next: against
    // voices that make them every block, the same samples while the amount, the stretch, the
    // pitch, the curve and the multipliers move (and the copies cross-fade and glide).
    auto flat = constant (1.0f);
    auto tri = triangle();
    SORBEL_WarpCurveVoiceValues stretch = modulation (1, 0.5f), more = modulation (1, -0.8f);
    for (int mode : { 6, 12, 13 })
    {
        const auto change = [&] (Rig& r, int block) {
            if (block == 20)
                r.call.amount = 0.6f;
            if (block == 35)
                r.call.values = &stretch;
            if (block == 50)
                r.call.values = &more;
            if (block == 65)
                r.set_frequency (520.0);
            if (block == 80)
                r.call.shape = tri.get();
            if (block == 95)
                r.set_frequency (90.0);
            if (block == 105)
                r.call.ratio_flags = kRatio2;
        };
        const auto forget = [] (ModeVoiceState& st) {
            st.partial.current.table_key = {};
            st.partial.old.table_key = {};
            st.inharmonic_key = {};
            st.detune_inputs_made = false;
            st.ratios_made = false;
            st.partials.lanes = {};
            st.partial.old_voice.lanes = {};
            st.smoother_rate = std::numeric_limits<double>::quiet_NaN();
            st.bank.targets_made = false;
            st.bank.steady_listed = false;
            st.bank.reading_key = {};
        };
        const auto [a, b] = render_kept_and_fresh (mode, flat.get(), 1.0f, change, forget);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (std::bit_cast<uint32_t> (a[i]), std::bit_cast<uint32_t> (b[i])) << "mode " << mode << " sample " << i;
        EXPECT_GT (rms (a, 0, a.size()), 0.01) << mode;
    }
}

TEST (AdditiveModes, InharmonicRatiosKeptWhileTheirInputsHoldRenderAsRatiosMadeAnew)
{
    // INHARMONIC's ratios, steps and sounding list are kept while every detune, the multipliers
    // and the carrier's step hold: the amount and the curve stay put here while the pitch (low,
    // then so high that upper partials fall silent) and the ratio switches change, each alone.
    auto flat = constant (1.0f);
    const auto change = [] (Rig& r, int block) {
        if (block == 20)
            r.set_frequency (520.0);
        if (block == 40)
            r.call.ratio_flags = kRatio2;
        if (block == 60)
            r.set_frequency (4100.0);
        if (block == 80)
            r.call.ratio_flags = kRatioDiv | kRatio4;
        if (block == 100)
            r.set_frequency (90.0);
    };
    const auto forget = [] (ModeVoiceState& st) { st.ratios_made = false; };
    const auto [a, b] = render_kept_and_fresh (12, flat.get(), 1.0f, change, forget);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (std::bit_cast<uint32_t> (a[i]), std::bit_cast<uint32_t> (b[i])) << "sample " << i;
    EXPECT_GT (rms (a, 0, a.size()), 0.01);
}

TEST (AdditiveModes, PhaseBankSteadyListKeptAmongOtherVoicesRendersAsListedAnew)
{
    // PHASE BANK lists its steady copies' offsets and gains once and takes the whole list again
    // in later blocks. Here every copy weighs differently (a triangle curve, and a ramp on the
    // second side of the change) and, right before each of its blocks, another voice lists its
    // own copies anew in the same mode with other weights and offsets: a list taken back short,
    // or from the wrong place, takes up that voice's leftovers and parts from the voice that
    // lists its copies anew every block.
    auto tri = triangle();
    auto ramp = store_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
    auto level = constant (0.4f);
    auto kept = mode_rig (13, tri.get(), 0.8f), fresh = mode_rig (13, tri.get(), 0.8f);
    auto other = mode_rig (13, level.get(), 0.3f, 610.0);
    std::vector<float> a, b;
    for (int block = 0; block < 200; ++block)
    {
        if (block == 40)
        {
            // (Listed, and taken again, under the first weights; the second ones are reached
            // by the copies' smoothers well before the end.)
            EXPECT_TRUE (mode_state (*kept).bank.steady_listed);
            kept->call.shape = fresh->call.shape = ramp.get();
        }
        mode_state (*other).bank.steady_listed = false;
        other->render (64);
        const auto x = kept->render (64);
        mode_state (*fresh).bank.steady_listed = false;
        const auto y = fresh->render (64);
        a.insert (a.end(), x.begin(), x.end());
        b.insert (b.end(), y.begin(), y.end());
    }
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (std::bit_cast<uint32_t> (a[i]), std::bit_cast<uint32_t> (b[i])) << "sample " << i;
    EXPECT_TRUE (mode_state (*kept).bank.steady_listed);
    EXPECT_GT (rms (a, 0, a.size()), 0.01);
}
