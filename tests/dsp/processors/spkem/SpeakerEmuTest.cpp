// Speaker emulator: model-0 response, model switching, comb, channel routing, latency.
#include "dsp/processors/spkem/SpeakerEmu.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ziv;
using namespace ziv::pi::spkem;
using Runner = test::ProcHost<SpeakerEmu>;

namespace
{
double gain_db (Runner& r, double freq)
{
    const auto x = test::make_sine (freq, r._fs, 8192, 0.1);
    const auto out = r.run ({ x, x });
    return 20 * std::log10 (test::rms (out[0], 4096) / test::rms (x, 4096));
}
} // namespace

TEST (SpeakerEmu, LatencyAndCombDelay)
{
    Runner r;
    EXPECT_EQ (r._plugin.get_desc ().get_info ().unique_id, "spkemu1");
    const struct { double fs; int dly; } cases[] = { { 44100, 24 }, { 48000, 26 }, { 96000, 52 } };
    for (const auto& tc : cases)
    {
        EXPECT_EQ (r.reset (tc.fs), 0);
        EXPECT_EQ (r._plugin.get_comb_delay (), tc.dly);
    }
}

TEST (SpeakerEmu, ModelZeroShelvesFollowTheirParameters)
{
    Runner r;
    r.reset (44100);
    const auto& d = r._plugin.get_desc ();
    r.set_nat (d, Param_COMB_LVL, 0);
    const double mid_def = gain_db (r, 2800);
    const double treble  = gain_db (r, 15000);
    EXPECT_LT (treble, mid_def - 20); // -33 dB treble shelf

    r.set_nat (d, Param_MID_LVL, 1);
    const double mid_flat = gain_db (r, 2800);
    // +7 dB above the corner, with the bump of a Q 1.5 shelf near it.
    EXPECT_GT (mid_def - mid_flat, 6.0);
    EXPECT_LT (mid_def - mid_flat, 10.0);

    // Other models ignore the mid parameters until model 0 comes back.
    r.set_nat (d, Param_TYPE, 1);
    gain_db (r, 2800); // the switching block still runs the old model
    const double m1a = gain_db (r, 2800);
    r.set_nat (d, Param_MID_LVL, 4);
    EXPECT_NEAR (gain_db (r, 2800), m1a, 1e-3);
    r.set_nat (d, Param_TYPE, 0);
    gain_db (r, 2800);
    EXPECT_GT (gain_db (r, 2800), mid_def + 2);
}

TEST (SpeakerEmu, ResetAtAnotherRateRecomputesTheCascadeWithTheSameParameters)
{
    // The parameters stay as they are, so only the rate can tell the cascade to move its corners.
    for (const int model : { 0, 1 })
    {
        SCOPED_TRACE (model);
        Runner moved, fresh;
        const double first_fs[2] = { 44100, 96000 };
        Runner* both[2] = { &moved, &fresh };
        for (int k = 0; k < 2; ++k)
        {
            both[k]->reset (first_fs[k]);
            both[k]->set_nat (both[k]->_plugin.get_desc (), Param_TYPE, model);
            gain_db (*both[k], 2800);
            both[k]->reset (96000);
        }
        for (const double f : { 300.0, 2800.0, 15000.0 })
            EXPECT_EQ (gain_db (moved, f), gain_db (fresh, f)) << f;
    }
}

TEST (SpeakerEmu, CombSubtractsTheDelayedSignal)
{
    // An impulse first, then noise on two channels in blocks of every kind of length, so the
    // delayed reads cross the line's wrap many times; one block is longer than the line.
    std::vector<float> imp (256, 0.0f);
    imp[0] = 1;
    const int blocks[] = { 64, 1, 3, 63, 17, 64, 5, 600, 2, 64, 31, 64, 64, 7, 64, 64, 64, 33 };
    std::vector<test::Sig> noise (2);
    for (size_t c = 0; c < 2; ++c)
        for (int b : blocks)
            for (int i = 0; i < b; ++i)
                noise[c].push_back (float (std::sin (0.37 * double (noise[c].size ()) * double (c + 1)) * 0.4));
    std::vector<float> h[2];
    std::vector<test::Sig> nh[2];
    for (int k = 0; k < 2; ++k)
    {
        Runner r;
        r.reset (44100);
        r.set_nat (r._plugin.get_desc (), Param_COMB_LVL, k == 0 ? 0.0 : 0.5);
        r.run_mono (std::vector<float> (64, 0.0f));
        h[k] = r.run_mono (imp)[0];
        size_t pos = 0;
        for (int b : blocks)
        {
            r.run_block (noise, pos, b, nh[k]);
            pos += size_t (b);
        }
    }
    // Each output is the cascade's sample less half the one 24 before, to the bit (a level of 0
    // leaves the cascade's samples as they are).
    for (size_t i = 0; i < imp.size (); ++i)
    {
        const float expect = h[0][i] - ((i >= 24) ? 0.5f * h[0][i - 24] : 0.0f);
        ASSERT_EQ (h[1][i], expect) << i;
    }
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 24; i < nh[0][c].size (); ++i)
            ASSERT_EQ (nh[1][c][i], nh[0][c][i] - 0.5f * nh[0][c][i - 24]) << c << " " << i;
}

TEST (SpeakerEmu, OneSignalOnBothChannelsGivesWhatEachChannelAloneGivesToTheBit)
{
    // A chain that carries one signal on both sides runs the cascade and comb once for both; the
    // samples must stay those of each channel through a processor of its own. Stretches of one
    // signal and of two, a comb level that moves, a block longer than the comb line, clears,
    // and each model (the second runs its sixteen sections as one chain, the third its twelve
    // as two).
    struct Part
    {
        int blocks, len;
        bool same;
        double comb;
        int model;
        bool clear;
    };
    // After two signals, a new model starts the cascades from rest (one chain again) while the
    // comb lines still differ, until one signal has filled them anew.
    const Part parts[] = {
        { 6, 64, true, 0.125, 0, false }, { 3, 64, true, 0.6, 0, false }, { 2, 17, true, 0.6, 0, false },
        { 1, 600, true, 0.3, 0, false }, { 4, 64, false, 0.3, 0, false }, { 3, 64, true, 0.3, 0, false },
        { 10, 64, true, 0.4, 1, false }, { 3, 64, true, 0.5, 0, true }, { 2, 64, false, 0.5, 1, false },
        { 3, 64, true, 0.2, 1, true }, { 4, 64, true, 0.2, 2, false },
    };
    Runner both;
    Runner alone[2] = { Runner (1, 1), Runner (1, 1) };
    Runner* all[3] = { &both, &alone[0], &alone[1] };
    for (Runner* r : all)
        r->reset (48000);
    const auto& d = both._plugin.get_desc ();
    std::vector<test::Sig> got, want[2];
    size_t t = 0;
    for (const Part& p : parts)
    {
        for (Runner* r : all)
        {
            r->set_nat (d, Param_COMB_LVL, p.comb);
            r->set_nat (d, Param_TYPE, p.model);
            if (p.clear)
                r->request_clear ();
        }
        for (int b = 0; b < p.blocks; ++b)
        {
            std::vector<test::Sig> in (2);
            for (int i = 0; i < p.len; ++i, ++t)
            {
                const double x = double (t);
                in[0].push_back (float (0.3 * std::sin (0.05 * x) + 0.2 * std::sin (0.71 * x)));
                in[1].push_back (p.same ? in[0].back () : float (0.25 * std::sin (0.09 * x) - 0.1 * std::sin (1.3 * x)));
            }
            both.run_block (in, 0, p.len, got);
            for (int c = 0; c < 2; ++c)
                alone[c].run_block ({ in[size_t (c)] }, 0, p.len, want[c]);
        }
    }
    for (size_t c = 0; c < 2; ++c)
    {
        ASSERT_EQ (got[c].size (), want[c][0].size ());
        for (size_t i = 0; i < got[c].size (); ++i)
            ASSERT_EQ (std::memcmp (&got[c][i], &want[c][0][i], sizeof (float)), 0)
                << "channel " << c << " sample " << i << ": " << got[c][i] << " against " << want[c][0][i];
    }
}

TEST (SpeakerEmu, ChannelRouting)
{
    const auto xl = test::make_sine (300, 44100, 512, 0.3);
    const auto xr = test::make_sine (700, 44100, 512, 0.2);
    {
        Runner r;
        r.reset (44100);
        r.set_nat (r._plugin.get_desc (), Param_CHANNELS, 1); // Left
        const auto out = r.run ({ xl, xr });
        EXPECT_EQ (out[1], xr);
        EXPECT_NE (out[0], xl);
    }
    const struct { int mode; bool out0_dry; bool out1_dry; } cases[] = {
        { 0, false, false }, { 1, false, true }, { 2, true, true }
    };
    for (const auto& tc : cases)
    {
        Runner r (1, 2);
        r.reset (44100);
        r.set_nat (r._plugin.get_desc (), Param_CHANNELS, tc.mode);
        const auto out = r.run_mono (xl);
        EXPECT_EQ (out[0] == xl, tc.out0_dry) << tc.mode;
        EXPECT_EQ (out[1] == xl, tc.out1_dry) << tc.mode;
        if (tc.mode != 1)
        {
            EXPECT_EQ (out[1], out[0]) << tc.mode;
        }
    }
}

TEST (SpeakerEmu, AllModelsStayFinite)
{
    for (int m = 0; m < 3; ++m)
    {
        Runner r;
        r.reset (22050, 64);
        r.set_nat (r._plugin.get_desc (), Param_TYPE, m);
        r.set_nrm (Param_COMB_LVL, 1.0f);
        const auto x = test::make_sine (5000, 22050, 4096, 10.0);
        const auto out = r.run ({ x, x }, 50);
        EXPECT_TRUE (test::all_finite (out[0])) << m;
        EXPECT_LT (test::rms (out[0], 2048), 100.0) << m;
    }
}
