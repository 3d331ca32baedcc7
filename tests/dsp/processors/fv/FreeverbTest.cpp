// Comb-and-all-pass reverb: level law, width, band filter, freeze, delay scaling with the rate.
#include "dsp/processors/fv/Freeverb.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

#include <random>

using namespace ziv::pi::fv;
using ziv::test::ProcHost;
using ziv::test::ResetAt;
using ziv::test::Sig;

namespace
{

// The test framework builds a new fixture for every test, so tests start from a processor just
// reset at 44100 Hz and share no tail.
struct FreeverbProc : public ::testing::Test
{
    ProcHost<Freeverb> d { ResetAt { 44100, 256 } };
    const FreeverbDesc& desc () { return d._plugin.use_desc (); }
    // Takes the value in the parameter's own units and lets the descriptor convert it, so tests
    // need not know the mapping.
    void set (int p, double v) { d.set_nat (desc (), p, v); }
    std::vector<Sig> silence (int len) { return { Sig (size_t (len), 0.f), Sig (size_t (len), 0.f) }; }
};


TEST (FreeverbProcDesc, Descriptor)
{
    FreeverbDesc desc;
    EXPECT_EQ (desc.get_info ().unique_id, "freeverb");
    EXPECT_EQ (desc.get_info ().tag_list.size (), 2u);
    EXPECT_EQ (desc.get_nbr_param (ziv::piapi::ParamCateg_GLOBAL), 8);
    const auto& lc = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_LOCUT);
    EXPECT_EQ (lc.get_categ (), 3);
    EXPECT_NEAR (lc.conv_nrm_to_nat (1), 4000, 1e-6);
    const auto& rf = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_REFLECT);
    // The top stays below 1, so the feedback loses a little on every pass even at the maximum.
    EXPECT_NEAR (rf.conv_nrm_to_nat (1), 0.995, 1e-9);
    // Halfway gives 0.74625, three quarters of the maximum, where a straight law from 0 would give
    // 0.4975. The upper half of the knob therefore covers the smaller range.
    EXPECT_NEAR (rf.conv_nrm_to_nat (0.5), 1.4925 - 0.74625, 1e-9);
}

TEST_F (FreeverbProc, LevelLawAndWidth)
{
    // A block is run after every change because the gains are read back from the processor once it
    // has taken up the settings.
    d.run (silence (64));
    // The two gains share a total of 0.75: 0.5625 + 0.1875 by default, 0.375 + 0.375 at width 0.
    // Width moves level from the cross-feed to the direct path, and at width 1 the cross-feed is
    // gone.
    EXPECT_FLOAT_EQ (d._plugin.get_wet1 (), 0.5625f);
    EXPECT_FLOAT_EQ (d._plugin.get_wet2 (), 0.1875f);
    EXPECT_FALSE (d._plugin.is_band_active ());
    set (Param_WIDTH, 1);
    d.run (silence (64));
    EXPECT_FLOAT_EQ (d._plugin.get_wet2 (), 0.0f);
    set (Param_WIDTH, 0);
    d.run (silence (64));
    EXPECT_FLOAT_EQ (d._plugin.get_wet1 (), 0.375f);
    EXPECT_FLOAT_EQ (d._plugin.get_wet2 (), 0.375f);
}

TEST_F (FreeverbProc, ImpulseGivesDryThenADecayingTail)
{
    const int len = 44100 * 2;
    auto out = d.run ({ ziv::test::impulse (len), Sig (size_t (len), 0.f) });
    // The click's dry part comes out at sample 0 with the default dry gain of 0.75, before any
    // delay line can answer.
    EXPECT_NEAR (out[0][0], 0.75f, 1e-6f);
    // Nothing before the shortest comb.
    EXPECT_LT (ziv::test::rms (out[0], 1, 1116), 1e-9);
    EXPECT_GT (ziv::test::rms (out[0], 1116, 6000), 1e-4);
    EXPECT_GT (ziv::test::rms (out[1], 1116, 6000), 1e-5); // cross-feed through wet2
    // Compares the last 0.1 s with the stretch from 0.1 to 0.2 s: the tail must have dropped below
    // a twentieth, about 26 dB.
    EXPECT_LT (ziv::test::rms (out[0], len - 4410, len), ziv::test::rms (out[0], 4410, 8820) * 0.05);
}

TEST_F (FreeverbProc, FreezeHoldsTheTailAndStopsNewInput)
{
    const int len = 8820;
    // 0.2 s of tone fills the delay lines first, since a freeze of empty lines would pass with
    // silence.
    d.run ({ ziv::test::make_sine (440, 44100, size_t (len), 0.5), ziv::test::make_sine (440, 44100, size_t (len), 0.5) });
    set (Param_MODE, 1);
    set (Param_LVL_DRY, 0);
    // The combs' periods beat against each other: the level wanders but neither decays nor grows.
    auto a = d.run (silence (22050 * 10));
    // The first half second is the reference for the nine that follow, so a slow drift adds up
    // instead of hiding between neighbouring windows.
    const double r0 = ziv::test::rms (a[0], 0, 22050);
    EXPECT_GT (r0, 1e-2);
    for (int k = 1; k < 10; ++k)
    {
        const double r = ziv::test::rms (a[0], 22050 * k, 22050 * (k + 1));
        EXPECT_GT (r, r0 * 0.7) << k;
        EXPECT_LT (r, r0 * 1.4) << k;
    }
    // New input does not enter while frozen: a twin fed silence gives the same output.
    ProcHost<Freeverb> twin { ResetAt { 44100, 256 } };
    for (auto* p : { &d, &twin })
    {
        // The first processor still holds the frozen tail, so both are cleared, then unfrozen and
        // fed the same tone. Only then do they hold equal states to freeze.
        p->request_clear ();
        p->set_nat (desc (), Param_MODE, 0);
        p->set_nat (desc (), Param_LVL_DRY, 0);
        p->run ({ ziv::test::make_sine (440, 44100, size_t (len), 0.5), ziv::test::make_sine (440, 44100, size_t (len), 0.5) });
        p->set_nat (desc (), Param_MODE, 1);
    }
    // Full-scale input at another frequency in one channel: any leak into the frozen lines would
    // show against the twin.
    auto x = d.run ({ ziv::test::make_sine (3000, 44100, size_t (4410), 1.0), Sig (4410, 0.f) });
    auto y = twin.run (silence (4410));
    for (int i = 0; i < 4410; i += 97)
        ASSERT_FLOAT_EQ (x[0][size_t (i)], y[0][size_t (i)]) << i;
}

TEST_F (FreeverbProc, BandFilterCutsTheReverberation)
{
    // The dry path is muted so that what is measured is the reverberation, the part the filter
    // acts on.
    set (Param_LVL_DRY, 0);
    // The 8000 Hz tone lies four octaves above this cut.
    set (Param_HICUT, 500);
    set (Param_LOCUT, 20);
    const int len = 22050;
    Sig hi = ziv::test::make_sine (8000, 44100, size_t (len), 0.5);
    auto out = d.run ({ hi, hi });
    EXPECT_TRUE (d._plugin.is_band_active ());
    ProcHost<Freeverb> ref { ResetAt { 44100, 256 } };
    ref.set_nat (ref._plugin.use_desc (), Param_LVL_DRY, 0);
    auto out_ref = ref.run ({ hi, hi });
    // The second half is compared, once both tails have built up. The reference keeps the default
    // settings, with the filter off.
    EXPECT_LT (ziv::test::rms (out[0], 11025, len), ziv::test::rms (out_ref[0], 11025, len) * 0.1);
}

TEST (FreeverbProcRate, DelayScaleFollowsTheRate)
{
    // The scale is a whole number of at least 1: 48000 / 44100 is 1.09 and stays 1, 96000 gives 2,
    // 192000 gives 4, and 22050 does not go below 1.
    const std::pair<double, int> cases[] = { { 22050, 1 }, { 44100, 1 }, { 48000, 1 }, { 96000, 2 }, { 192000, 4 } };
    for (const auto& [fs, m] : cases)
    {
        ProcHost<Freeverb> d { ResetAt { fs, 64 } };
        EXPECT_EQ (d._plugin.get_delay_scale (), m) << fs;
    }
    // At 96 kHz the first echo of a click comes after 2 x 1116 samples.
    ProcHost<Freeverb> d { ResetAt { 96000, 64 } };
    auto out = d.run ({ ziv::test::impulse (3000), Sig (3000, 0.f) });
    EXPECT_LT (ziv::test::rms (out[0], 1, 2232), 1e-9);
    EXPECT_GT (std::fabs (out[0][2232]), 1e-4f);
}

TEST_F (FreeverbProc, OneOutputAndClear)
{
    const int len = 4000;
    d.set_nbr_out (1);
    auto out = d.run ({ ziv::test::impulse (len), ziv::test::impulse (len) });
    // wet1 x comb 0 output of the click through the all-pass chain: first sample at 1116.
    EXPECT_GT (std::fabs (out[0][1116]), 1e-4f);
    // The lines are still ringing when the clear is asked for, so silence in the next run shows
    // that it emptied them.
    d.request_clear ();
    auto after = d.run (silence (4000));
    EXPECT_LT (ziv::test::rms (after[0], 0, 4000), 1e-12);
}

TEST_F (FreeverbProc, ExtremeParametersStayFinite)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (0, 1);
    Sig noise (256);
    for (int blk = 0; blk < 800; ++blk)
    {
        for (auto& x : noise)
            x = u (rng) * 2 - 1;
        // Every fifth block throws all parameters to one end or the other at random, so freeze,
        // full reflection and the filter cuts meet in abrupt combinations.
        if (blk % 5 == 0)
            for (int p = 0; p < Param_NBR_ELT; ++p)
                d.set_nrm (p, (u (rng) < 0.5f) ? 0.0 : 1.0);
        auto out = d.run ({ noise, noise }, 256);
        ASSERT_TRUE (ziv::test::all_finite (out[0]) && ziv::test::all_finite (out[1]));
    }
}

// The core runs its eight combs side by side: the same values as eight damped combs run one
// after another (each its own ring of the rate-scaled length) and added in order, then the four
// all-passes; random blocks of 1 to 64 samples, input one float off 16-byte alignment.
TEST (FreeverbCore, CombsSideBySideGiveTheCombsOneByOne)
{
    using ziv::dsp::spat::fv::DelayAllPassSimd;
    using ziv::dsp::spat::fv::FreeverbCore;
    constexpr int comb_len[8] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    constexpr int ap_len[4] = { 556, 441, 341, 225 };
    constexpr float fdbk = 0.84f, damp = 0.27f;

    FreeverbCore core;
    // Twice 44100, so the reference lines below use exactly doubled lengths.
    core.set_sample_freq (88200); // delays scaled by 2
    core.set_comb_params (fdbk, damp);
    struct Comb
    {
        std::vector<float> line;
        size_t pos = 0;
        float state = 0;
    } combs[8];
    for (int c = 0; c < 8; ++c)
        combs[c].line.assign (size_t (2 * comb_len[c]), 0.0f);
    DelayAllPassSimd aps[4];
    for (int k = 0; k < 4; ++k)
        aps[k].set_delay (2 * ap_len[k]);

    std::mt19937 rng (9);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> storage (65), out (64), expected (64);
    // One spare float in the storage leaves room for 64 samples after the shift.
    float* in = storage.data() + 1;
    for (int block = 0; block < 400; ++block)
    {
        const int n = 1 + int (rng() % 64);
        for (int i = 0; i < n; ++i)
            in[i] = block < 100 ? value (rng) : 0.0f; // then the tail
        core.process_channel (0, out.data(), in, n);
        for (int i = 0; i < n; ++i)
        {
            float sum = 0;
            for (int c = 0; c < 8; ++c)
            {
                Comb& comb = combs[c];
                // The old sample is read before the slot is overwritten, so the delay equals the
                // full length of the line.
                const float o = comb.line[comb.pos];
                // A one-pole low-pass in the feedback path. Its gain for a constant is 0.84 x 0.73
                // / (1 - 0.27) = 0.84, so damping changes the colour and leaves the feedback at
                // low frequencies.
                comb.state = damp * comb.state + fdbk * (1 - damp) * o;
                comb.line[comb.pos] = in[i] + comb.state;
                comb.pos = (comb.pos + 1) % comb.line.size();
                // Float addition depends on its order, so the combs are summed from first to last:
                // the comparison allows no rounding difference.
                sum = c == 0 ? o : sum + o;
            }
            expected[size_t (i)] = sum;
        }
        // The all-passes run in series, each working in place on the output of the one before.
        for (auto& ap : aps)
            ap.process_block (expected.data(), expected.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (out[size_t (i)], expected[size_t (i)]) << "block " << block << " sample " << i;
    }
}
} // namespace
