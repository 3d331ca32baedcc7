// Stereo feedback delay: echo timing and levels, ping-pong, link, loop filter, time crossfade.
#include "dsp/processors/dly1/Delay.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

#include <random>

using namespace ziv::pi::dly1;
using ziv::test::ProcHost;
using ziv::test::ResetAt;
using ziv::test::Sig;

namespace
{

constexpr double fs = 48000; // 0.375 s is exactly 18000 samples

struct DelayProc : public ::testing::Test
{
    ProcHost<Delay> d { ResetAt { fs } };
    const DelayDesc& desc () { return d._plugin.use_desc (); }
    void set (int p, double v) { d.set_nat (desc (), p, v); }
};

// Energy of a filtered click: the loop filter spreads it over a few samples.
float echo (const Sig& s, int at, int width = 12)
{
    float acc = 0;
    for (int i = at - 2; i < at + width; ++i)
        acc += s[size_t (i)];
    return acc;
}


TEST (DelayProcDesc, Descriptor)
{
    DelayDesc desc;
    const auto info = desc.get_info ();
    EXPECT_EQ (info.unique_id, "delay1");
    EXPECT_EQ (info.extra_code, 2);
    EXPECT_EQ (desc.get_nbr_param (ziv::piapi::ParamCateg_GLOBAL), Param_NBR_ELT);
    const auto& fb = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_FDBK_L);
    EXPECT_EQ (fb.get_name (6), "Fdbk L");
    EXPECT_EQ (fb.conv_nat_to_str (0.5, 0), " 50.0");
    const auto& t = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_TIME_R);
    EXPECT_NEAR (t.conv_nrm_to_nat (0), 0.015625, 1e-9);
    EXPECT_NEAR (t.conv_nrm_to_nat (1), 4, 1e-9);
    const auto& pp = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_PINGPONG);
    EXPECT_NEAR (pp.conv_nrm_to_nat (0.25), 0.125, 1e-9); // S curve: 2 x^2
}

TEST_F (DelayProc, DefaultEchoesHalveOnTheSameSide)
{
    EXPECT_EQ (d._latency, 0);
    const int len = 18000 * 3 + 100;
    auto out = d.run ({ ziv::test::impulse (len), Sig (size_t (len), 0.f) });
    EXPECT_NEAR (out[0][0], 1.0f, 1e-4f);
    EXPECT_NEAR (echo (out[0], 18000), 0.5f, 0.01f);
    EXPECT_NEAR (echo (out[0], 36000), 0.25f, 0.01f);
    EXPECT_NEAR (echo (out[0], 54000), 0.125f, 0.01f);
    EXPECT_LT (std::fabs (out[0][9000]), 1e-6f);
    EXPECT_LT (ziv::test::rms (out[1], 0, len), 1e-7);
}

TEST_F (DelayProc, PingPongAlternatesSides)
{
    set (Param_PINGPONG, 1);
    const int len = 18000 * 3 + 100;
    auto out = d.run ({ ziv::test::impulse (len), Sig (size_t (len), 0.f) });
    EXPECT_NEAR (echo (out[1], 18000), 0.5f, 0.01f);
    EXPECT_LT (std::fabs (echo (out[0], 18000)), 1e-3f);
    EXPECT_NEAR (echo (out[0], 36000), 0.25f, 0.01f);
    EXPECT_LT (std::fabs (echo (out[1], 36000)), 1e-3f);
    EXPECT_NEAR (echo (out[1], 54000), 0.125f, 0.01f);
}

TEST_F (DelayProc, FullFeedbackKeepsTheLevel)
{
    // A 1 kHz burst: the flat loop filter keeps mid-band echoes at their level, pass after pass.
    set (Param_PINGPONG, 1);
    set (Param_FDBK_L, 1);
    const int len = 18000 * 6 + 4000;
    Sig burst = ziv::test::make_sine (1000, fs, size_t (len), 1.0);
    std::fill (burst.begin () + 4000, burst.end (), 0.0f);
    auto out = d.run ({ burst, Sig (size_t (len), 0.f) });
    for (int k = 1; k <= 6; ++k)
    {
        const auto& ch = out[size_t (k & 1)];
        const double r = ziv::test::rms (ch, 18000 * k + 500, 18000 * k + 3500) * std::sqrt (2.0);
        EXPECT_NEAR (r, 0.5, 0.01) << k;
    }
}

TEST_F (DelayProc, FullFeedbackWithInputThatKeepsPlayingStaysBounded)
{
    // A lossless loop fed without pause adds up pass after pass; what it writes back is held at
    // +18 dBFS, and the echo output with it (delay mix at unity).
    set (Param_FDBK_L, 1);
    set (Param_TIME_L, 0.016); // 16 periods of the tone: every pass adds in phase
    const int len = 48000 * 4;
    Sig tone = ziv::test::make_sine (1000, fs, size_t (len), 1.0);
    auto out = d.run ({ tone, tone });
    float peak = 0;
    for (int i = len - 4800; i < len; ++i)
        peak = std::max (peak, std::fabs (out[0][size_t (i)]));
    EXPECT_GT (peak, 4.0f); // it did run away towards the bound...
    EXPECT_LT (peak, 8.0f + 1.0f + 0.01f); // ...and stopped there: the bound plus the dry input
}

TEST_F (DelayProc, LevelsAndUnlinkedRightTime)
{
    set (Param_LINK, 0);
    set (Param_TIME_R, 0.25);
    set (Param_LVL_IN, 0);
    set (Param_LVL_DLY, 1);
    d.run ({ Sig (256, 0.f), Sig (256, 0.f) }); // the levels glide over 1.25 ms
    const int len = 20000;
    auto out = d.run ({ ziv::test::impulse (len), ziv::test::impulse (len) });
    EXPECT_LT (std::fabs (out[0][0]), 1e-6f);
    EXPECT_NEAR (echo (out[0], 18000), 1.0f, 0.02f);
    EXPECT_NEAR (echo (out[1], 12000), 1.0f, 0.02f);
    EXPECT_LT (std::fabs (echo (out[1], 18000)), 1e-3f);
}

TEST_F (DelayProc, FilterSettingsShapeTheEcho)
{
    // Echo level of a sine against the filter setting: -1 low-pass at 20 Hz, +1 high-pass at 20 kHz.
    struct Case
    {
        double filter;
        double freq;
        double lo;
        double hi;
    };
    const Case cases[] = { { 0, 1000, 0.48, 0.52 }, { -1, 1000, 0, 0.02 }, { 1, 1000, 0, 0.02 },
                           { 1, 21000, 0.2, 0.52 } };
    for (const auto& c : cases)
    {
        ProcHost<Delay> p { ResetAt { fs } };
        p.set_nat (p._plugin.use_desc (), Param_FILTER_L, c.filter);
        p.set_nat (p._plugin.use_desc (), Param_LVL_IN, 0);
        p.set_nat (p._plugin.use_desc (), Param_FDBK_L, 0);
        const int len = 18000 + 4000;
        Sig s = ziv::test::make_sine (c.freq, fs, size_t (len), 1.0);
        auto out = p.run ({ s, s });
        const double r = ziv::test::rms (out[0], 19000, len) / std::sqrt (0.5);
        EXPECT_GE (r, c.lo) << c.filter << " " << c.freq;
        EXPECT_LE (r, c.hi) << c.filter << " " << c.freq;
    }
    const auto& ch = d._plugin.use_chn (0);
    EXPECT_NEAR (ch.get_lo (), 5, 1e-6);
    EXPECT_NEAR (ch.get_hi (), 0.48 * fs, 1);
}

TEST_F (DelayProc, TimeChangeCrossfadesToTheNewDelay)
{
    const int len = 4000;
    d.run ({ Sig (size_t (len), 0.f), Sig (size_t (len), 0.f) });
    set (Param_TIME_L, 0.5);
    auto out = d.run ({ ziv::test::impulse (30000), Sig (30000, 0.f) });
    EXPECT_LT (std::fabs (echo (out[0], 18000)), 1e-4f);
    EXPECT_NEAR (echo (out[0], 24000), 0.5f, 0.01f);
    EXPECT_NEAR (d._plugin.use_chn (1).get_delay_time (), 0.5, 1e-6); // linked
}

TEST_F (DelayProc, ClearRequestSilencesTheLoop)
{
    const int len = 6400;
    d.run ({ ziv::test::impulse (len), Sig (size_t (len), 0.f) });
    d.set_nat (desc (), Param_FDBK_L, 0.5); // a change lets the clear act at once
    d.request_clear ();
    auto out = d.run ({ Sig (20000, 0.f), Sig (20000, 0.f) });
    EXPECT_LT (ziv::test::rms (out[0], 0, 20000), 1e-9);
}

TEST_F (DelayProc, OneOutputChannel)
{
    // Linked: half of channel 0's echo. Unlinked: the sum of both echoes.
    const int len = 18100;
    d.set_nbr_out (1);
    auto out = d.run ({ ziv::test::impulse (len), ziv::test::impulse (len) });
    EXPECT_NEAR (echo (out[0], 18000), 0.25f, 0.01f);
    ProcHost<Delay> p { ResetAt { fs } };
    p.set_nat (p._plugin.use_desc (), Param_LINK, 0);
    p.set_nbr_out (1);
    auto out2 = p.run ({ ziv::test::impulse (len), ziv::test::impulse (len) });
    EXPECT_NEAR (echo (out2[0], 18000), 1.0f, 0.02f);
}

TEST_F (DelayProc, ExtremeParametersStayFinite)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (0, 1);
    Sig noise (64);
    for (int blk = 0; blk < 3000; ++blk)
    {
        for (auto& x : noise)
            x = u (rng) * 2 - 1;
        if (blk % 7 == 0)
            for (int p = 0; p < Param_NBR_ELT; ++p)
                d.set_nrm (p, (u (rng) < 0.5f) ? 0.0 : 1.0);
        auto out = d.run ({ noise, noise });
        ASSERT_TRUE (ziv::test::all_finite (out[0]) && ziv::test::all_finite (out[1]));
    }
}

// The first block after a reset leaves the parameters, smoothers and lines as the reset set them
// (it used to set them again, the lines being megabytes): it sounds as a delay whose first block
// sets them again, with random settings from the first block on, for one and two outputs.
TEST (DelayProcFirstBlock, SoundsAsOneThatSetsEverythingAgain)
{
    for (int outputs : { 1, 2 })
        for (unsigned seed : { 1u, 2u, 3u, 4u })
        {
            ProcHost<Delay> fresh { ResetAt { fs } }, again { ResetAt { fs } };
            again._plugin.forget_reset ();
            std::vector<Sig> out[2];
            int k = 0;
            for (auto* d : { &fresh, &again })
            {
                d->set_nbr_out (outputs);
                std::mt19937 rng (seed);
                std::uniform_real_distribution<float> u (0, 1);
                Sig left (64 * 40), right (64 * 40);
                for (size_t i = 0; i < left.size (); ++i)
                {
                    left[i] = u (rng) * 2 - 1;
                    right[i] = (i % 997 == 0) ? 1.0f : 0.0f;
                }
                for (int p = 0; p < Param_NBR_ELT; ++p)
                    d->set_nrm (p, u (rng));
                out[k] = d->run ({ left, right });
                for (int p = 0; p < Param_NBR_ELT; ++p)
                    d->set_nrm (p, u (rng));
                auto more = d->run ({ left, right });
                for (size_t c = 0; c < out[k].size (); ++c)
                    out[k][c].insert (out[k][c].end (), more[c].begin (), more[c].end ());
                ++k;
            }
            ASSERT_EQ (out[0].size (), out[1].size ());
            for (size_t c = 0; c < out[0].size (); ++c)
                EXPECT_EQ (out[0][c], out[1][c]) << "outputs " << outputs << " seed " << seed << " channel " << c;
        }
}
} // namespace
