// Spectral freeze: capture timing, sustained resynthesis of a tone, dry ramp, slot handling,
// level stages and the master-to-slave copy.
#include "dsp/processors/sfreeze/SFreeze.h"

#include "../../foundation/SineFit.h"
#include "dsp/processors/support/ProcDriver.h"
#include "dsp/processors/support/ProcStress.h"

#include <gtest/gtest.h>

#include <random>

using namespace ziv::pi::sfreeze;
using ziv::test::ProcHost;
using ziv::test::ResetAt;
using ziv::test::Sig;

namespace
{

constexpr double fs = 44100;
// A 4096-sample stretch holds exactly 93 periods, so a tone restarted after a multiple of 4096
// samples continues without a jump in phase.
constexpr double f_tone = 93 * fs / 4096; // on a bin centre, about 1001 Hz

// Gives each test its own processor, already reset for blocks of up to 64 samples, with two
// identical input channels. Settings go in as natural values and take effect with the next run.
struct SpecFreezeProc : public ::testing::Test
{
    ProcHost<SpectralFreeze> d { ResetAt { fs, 64 } };
    const SpectralFreezeDesc& desc () { return d._plugin.use_desc (); }
    void set (int p, double v) { d.set_nat (desc (), p, v); }
    // Each call starts again at phase 0. Consecutive calls join smoothly only when the earlier
    // length holds whole periods, as 8192 does with 186 periods of f_tone.
    std::vector<Sig> tone (int len, double f = f_tone) { return { ziv::test::make_sine (f, fs, size_t (len), 0.5), ziv::test::make_sine (f, fs, size_t (len), 0.5) }; }
    std::vector<Sig> silence (int len) { return { Sig (size_t (len), 0.f), Sig (size_t (len), 0.f) }; }
    // Feeds the tone, freezes slot 0 and lets the capture complete.
    void capture_tone ()
    {
        // Two full 4096-sample stretches go in before the freeze, so the captured frames hold only
        // the steady tone and not its onset.
        d.run (tone (8192));
        set (Param_SLOT_FREEZE, 1);
        // Analysis comes every 1024 samples and a capture needs two frames, so channel 0 is
        // playing after 2048 of these samples and channel 1 half a hop later.
        d.run (tone (4096));
    }
};


TEST (SpecFreezeProcDesc, Descriptor)
{
    SpectralFreezeDesc desc;
    EXPECT_EQ (desc.get_info ().unique_id, "specfreeze");
    EXPECT_EQ (desc.get_nbr_param (ziv::piapi::ParamCateg_GLOBAL), 14);
    const auto& p = [&desc] (int i) -> const ziv::piapi::ParamDescInterface& {
        return desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, i);
    };
    // Name variants run from long to short, separated by line feeds. Width 0 returns the whole
    // list, while the width 4 asked for below picks one that fits. Each slot takes two indices,
    // freeze then gain, so 4 belongs to the second slot and 7 to the third.
    EXPECT_EQ (p (4).get_name (0), "Slot 2 freeze\nS2 freeze\nS2 frz\nS2F");
    EXPECT_EQ (p (7).get_name (4), "S3G");
    EXPECT_NEAR (p (Param_PHASING).conv_nrm_to_nat (0.5), 1, 1e-9);
    // Half the travel gives 1 and a tenth gives 0.01, so the mapping is far from linear and one
    // point alone would not pin it down.
    EXPECT_NEAR (p (Param_PHASING).conv_nrm_to_nat (0.1), 0.01, 1e-9);
    EXPECT_EQ (p (Param_CRYST_RADIUS).get_unit (0), "bins");
}

TEST_F (SpecFreezeProc, WithoutSlotsTheDryFadesOutAfterTheFirstSynthesisFrame)
{
    EXPECT_EQ (d._latency, 0);
    // 1858 x 44100 / 4096 is about 20004 Hz, so the bins in use end near 20 kHz.
    EXPECT_EQ (d._plugin.get_bin_end (), 1858);
    auto out = d.run (tone (8192));
    for (int i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ (out[0][size_t (i)], ziv::test::make_sine (f_tone, fs, size_t (64), 0.5)[size_t (i)]);
    // With no slot playing, nothing replaces the dry signal once its ramp ends, so channel 0 has
    // to be silent from sample 2112 on.
    EXPECT_LT (ziv::test::rms (out[0], 64 + 2048, 8192), 1e-9);
    // Channel 1 synthesises half a hop later.
    EXPECT_GT (ziv::test::rms (out[1], 64 + 2048, 576 + 2048), 1e-3);
    EXPECT_LT (ziv::test::rms (out[1], 576 + 2048, 8192), 1e-9);
}

TEST_F (SpecFreezeProc, CaptureStatesFollowTheAnalysisFrames)
{
    d.run (tone (1024 * 3 + 64)); // channel 0 analysed at 1024, 2048, 3072
    set (Param_SLOT_FREEZE, 1);
    d.run (tone (64));
    // States as they appear here: 0 is idle, 1 waits for a first frame, 2 holds one frame and
    // waits for the second, 3 plays. The freeze came at 3136, just after the analysis at 3072, so
    // the slot has to wait until 4096.
    EXPECT_EQ (d._plugin.use_slot (0, 0).state, 1);
    d.run (tone (832)); // up to 4096 - 64
    EXPECT_EQ (d._plugin.use_slot (0, 0).state, 1);
    d.run (tone (64)); // 4096: first frame
    EXPECT_EQ (d._plugin.use_slot (0, 0).state, 2);
    d.run (tone (1024)); // 5120: playing
    EXPECT_EQ (d._plugin.use_slot (0, 0).state, 3);
    EXPECT_EQ (d._plugin.use_slot (0, 0).frame_cnt, 1);
    // Switching on again does not recapture; off sets idle at once.
    set (Param_SLOT_FREEZE, 1);
    d.run (tone (64));
    EXPECT_EQ (d._plugin.use_slot (0, 0).state, 3);
    set (Param_SLOT_FREEZE, 0);
    d.run (tone (64));
    EXPECT_EQ (d._plugin.use_slot (0, 0).state, 0);
}

TEST (SpecFreezeProcTone, FrozenToneSustainsAtItsFrequency)
{
    // Off-centre tones too: the measured phase advance puts the partial back at its frequency.
    for (double f : { 440.0, 1000.0, f_tone, 5000.0, 12345.0 })
    {
        ProcHost<SpectralFreeze> d { ResetAt { fs, 64 } };
        // One long sine is cut in two so that its phase runs on across the freeze. Two separate
        // sines would jump there, since 440 Hz, for instance, makes about 81.7 periods in 8192
        // samples.
        const Sig s = ziv::test::make_sine (f, fs, size_t (12288), 0.5);
        const Sig a (s.begin (), s.begin () + 8192);
        const Sig b (s.begin () + 8192, s.end ());
        d.run ({ a, a });
        d.set_nat (d._plugin.use_desc (), Param_SLOT_FREEZE, 1);
        d.run ({ b, b });
        auto out = d.run ({ Sig (88200, 0.f), Sig (88200, 0.f) });
        const int per = 44100;
        const auto a0 = sorbel_test::sine_fit (out[0].data (), 0, per, f / fs);
        // The fit at a fixed frequency over one second tests pitch as well as level: a partial 1
        // Hz off would drift through a full turn and nearly cancel. Comparing the first and last
        // second shows that the tone does not decay.
        const auto a1 = sorbel_test::sine_fit (out[0].data (), 88200 - per, per, f / fs);
        EXPECT_NEAR (std::abs (a0), 0.5, 0.02) << f;
        EXPECT_NEAR (std::abs (a1), 0.5, 0.02) << f;
        // Nearly all the energy is the tone, in both channels.
        EXPECT_NEAR (ziv::test::rms (out[0], 88200 - per, 88200), std::abs (a1) / std::sqrt (2.0), 0.005) << f;
        // Channel 1 is held against the amplitude fitted on channel 0, so this also checks that
        // both play at the same level.
        EXPECT_NEAR (ziv::test::rms (out[1], 88200 - per, 88200), std::abs (a1) / std::sqrt (2.0), 0.005) << f;
    }
}

TEST_F (SpecFreezeProc, ClearKeepsPlayingResetDropsCaptures)
{
    capture_tone ();
    d.request_clear ();
    // The input is silent, so whatever is heard here comes from the frozen slot.
    auto out = d.run (silence (8192));
    EXPECT_EQ (d._plugin.use_slot (0, 0).state, 3);
    EXPECT_GT (ziv::test::rms (out[0], 4096, 8192), 0.2);
    int lat = 0;
    // The freeze parameter survives the reset, so the slot goes back to waiting instead of idle.
    d._plugin.reset (fs, 64, lat);
    EXPECT_EQ (d._plugin.use_slot (0, 0).state, 1); // switched on: captures afresh
    auto out2 = d.run (silence (8192));
    EXPECT_LT (ziv::test::rms (out2[0], 4096, 8192), 1e-6); // a capture of silence
}

TEST_F (SpecFreezeProc, SlotGainSilencesButFramesKeepCounting)
{
    capture_tone ();
    const int cnt = d._plugin.use_slot (0, 0).frame_cnt;
    set (Param_SLOT_GAIN, 0);
    auto out = d.run (silence (8192));
    EXPECT_LT (ziv::test::rms (out[0], 4096, 8192), 1e-6);
    // 8192 samples are eight hops of 1024. Counting on while muted keeps the slot's position in
    // step with one that is heard.
    EXPECT_EQ (d._plugin.use_slot (0, 0).frame_cnt, cnt + 8);
}

TEST_F (SpecFreezeProc, AutomaticLevelTargetAndThinningPeriod)
{
    capture_tone ();
    set (Param_DRY_MODE, 2); // automatic level on, target 0
    // The slot is still playing, so this silence comes from the level stage alone; raising the
    // target below brings the same capture back.
    auto out = d.run (silence (8192));
    EXPECT_LT (ziv::test::rms (out[0], 4096, 8192), 1e-9);
    set (Param_PHASING, 20); // target 1: spectrum RMS brought to 0.007
    auto out2 = d.run (silence (8192));
    EXPECT_GT (ziv::test::rms (out2[0], 4096, 8192), 1e-3);

    // Both ends of the mapping are flat: 1/60 still gives 0 and 0.97 already gives 15.
    const std::pair<double, int> cases[] = { { 0, 0 }, { 1.0 / 60, 0 }, { 0.1, 1 }, { 0.5, 7 }, { 0.97, 15 }, { 1, 15 } };
    for (const auto& [p, n] : cases)
    {
        d.set_nrm (Param_XFADE_GAIN, p);
        d.run (silence (64));
        EXPECT_EQ (d._plugin.get_thin_period (), n) << p;
    }
}

TEST_F (SpecFreezeProc, MasterSlotCopiesToASlave)
{
    capture_tone ();
    ProcHost<SpectralFreeze> slave { ResetAt { fs, 64 } };
    // The slave has heard only silence and has no slot switched on, so any sound after the copy
    // must come from the master's bins.
    slave.run (silence (4096));
    slave._plugin.set_all_bins_from_master (nullptr, &d._plugin, 0);
    const auto& a = slave._plugin.use_slot (0, 0);
    const auto& b = d._plugin.use_slot (0, 0);
    // Compared before either processor runs again, since a further frame would move the counters
    // apart.
    EXPECT_EQ (a.state, 3);
    EXPECT_EQ (a.frame_cnt, b.frame_cnt);
    EXPECT_EQ (a.bins, b.bins);
    auto out = slave.run (silence (8192));
    EXPECT_GT (ziv::test::rms (out[0], 4096, 8192), 0.2);
}

TEST_F (SpecFreezeProc, CrystaliseAndExtremeSettingsStayFinite)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> u (0, 1);
    Sig noise (64);
    for (int blk = 0; blk < 1500; ++blk)
    {
        for (auto& x : noise)
            x = u (rng) * 2 - 1;
        // Each parameter jumps to one end of its range, freeze switches included. The 50 blocks
        // between changes are 3200 samples, enough for a slot switched on to finish its two-frame
        // capture and play.
        if (blk % 50 == 0)
            for (int p = 0; p < Param_NBR_ELT; ++p)
                d.set_nrm (p, (u (rng) < 0.5f) ? 0.0 : 1.0);
        auto out = d.run ({ noise, noise });
        ASSERT_TRUE (ziv::test::all_finite (out[0]) && ziv::test::all_finite (out[1])) << blk;
    }
}

TEST_F (SpecFreezeProc, CrystaliseFullAmountHalvesEvenThePeaks)
{
    capture_tone ();
    // The reference comes from the same frozen slot before the settings change, so the two levels
    // differ only by the crystallise stage.
    auto ref = d.run (silence (8192));
    set (Param_CRYST_AMT, 1);
    set (Param_CRYST_RADIUS, 16);
    auto out = d.run (silence (8192));
    // T = 33 against a peak's count of 32: u = 0.5, factor 0.5 on the peak, less around it;
    // the make-up gain (x 2 for the amount) compensates it in part.
    const double r_ref = ziv::test::rms (ref[0], 4096, 8192);
    const double r = ziv::test::rms (out[0], 4096, 8192);
    EXPECT_LT (r, r_ref * 1.05);
    // Half the reference is what the peak factor would leave without any make-up gain.
    EXPECT_GT (r, r_ref * 0.5);
}

// A processor whose output nobody uses skips resynthesis but captures the same slots and counts
// the same frames, so players copied from it play what they would have played.
TEST (SpecFreezeProcUnheard, CapturesAndFrameCountsMatchAHeardOne)
{
    ProcHost<SpectralFreeze> heard { ResetAt { fs, 64 } }, unheard { ResetAt { fs, 64 } };
    // Set before the first block, so the whole history of this processor runs without resynthesis.
    unheard._plugin.set_output_unused (true);
    // Noise puts energy in all the bins, which makes the exact comparison of the captures stricter
    // than a single tone would.
    const auto music = ziv::test::make_uniform_noise (8192, 5);
    for (auto* d : { &heard, &unheard })
    {
        const auto& desc = d->_plugin.use_desc ();
        d->run ({ music, music });
        d->set_nat (desc, Param_SLOT_FREEZE, 1);
        d->run ({ music, music });
        d->set_nat (desc, Param_SLOT_BASE + 2, 1); // slot 1 too
        d->run ({ music, music });
    }
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 2; ++s)
        {
            const auto& a = heard._plugin.use_slot (c, s);
            const auto& b = unheard._plugin.use_slot (c, s);
            // Checked first on the heard processor, because two slots that had both stayed idle
            // would match as well.
            EXPECT_EQ (a.state, 3);
            EXPECT_EQ (b.state, a.state);
            EXPECT_EQ (b.frame_cnt, a.frame_cnt);
            EXPECT_EQ (b.bins, a.bins);
        }
}
} // namespace
