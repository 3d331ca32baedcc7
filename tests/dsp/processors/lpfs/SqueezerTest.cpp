// Squeezer: latency, gain staging, colour and fold settings, low-pass response, variant resume.
#include "dsp/processors/lpfs/Squeezer.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

using namespace ziv;
using namespace ziv::pi::lpfs;
using Runner = test::ProcHost<Squeezer>;

TEST (Squeezer, DescriptorAndLatency)
{
    Runner r;
    const auto& d = r._plugin.get_desc ();
    EXPECT_EQ (d.get_info ().unique_id, "lpfs");
    EXPECT_EQ (d.get_param_info (piapi::ParamCateg_GLOBAL, Param_FREQ).get_flags (), 1);
    EXPECT_EQ (d.get_param_info (piapi::ParamCateg_GLOBAL, Param_FREQ).get_categ (), 3);
    EXPECT_EQ (d.get_param_info (piapi::ParamCateg_GLOBAL, Param_RESO).conv_nat_to_str (0.25, 20), " 25.0");
    // The latency is the same number of samples at both rates.
    EXPECT_EQ (r.reset (44100), 4);
    EXPECT_EQ (r.reset (48000), 4);
}

TEST (Squeezer, DriveAndColourSettings)
{
    Runner r;
    r.reset (44100);
    const auto& d = r._plugin.get_desc ();
    r.set_nat (d, Param_DRIVE, 32);
    r.set_nat (d, Param_COLOR, 1);
    r.set_nat (d, Param_RESO, 1);
    r.run_mono (std::vector<float> (64, 0.0f));
    // The output gain makes up for part of the drive only: 0.25 at a drive of 32, where full
    // compensation would be 1/32.
    EXPECT_FLOAT_EQ (r._plugin.get_out_gain (), 0.25f);
    // The reference is taken once and read again after the second run, so the later checks see the
    // variant's updated values.
    const auto& v = r._plugin.use_variant (0, Squeezer::Fold_HARD);
    EXPECT_FLOAT_EQ (v._step, 1.0f);
    EXPECT_FLOAT_EQ (v._amount, 1.5f);
    EXPECT_NEAR (v._thr, 0.125f, 1e-6f);

    r.set_nat (d, Param_DRIVE, 0.125);
    r.set_nat (d, Param_COLOR, 0);
    r.set_nat (d, Param_RESO, 0);
    r.run_mono (std::vector<float> (1024, 0.0f)); // past the 10 ms drive glide
    // A drive below 1 is not made up for: the output gain stays at 1 for a drive of 0.125.
    EXPECT_FLOAT_EQ (r._plugin.get_out_gain (), 1.0f);
    EXPECT_FLOAT_EQ (v._step, 1.0f / 1024);
    EXPECT_FLOAT_EQ (v._amount, 0.0f);
    EXPECT_FLOAT_EQ (v._thr, 1.25f);
    EXPECT_FLOAT_EQ (v._k, 0.0f);
}

TEST (Squeezer, CleanFourPoleLowPass)
{
    // Measures the gain at one frequency with a processor of its own, so no state carries over
    // from one frequency to the next.
    auto gain_at = [] (double freq) {
        Runner r (1, 2);
        r.reset (44100);
        const auto& d = r._plugin.get_desc ();
        r.set_nat (d, Param_RESO, 0);
        r.set_nat (d, Param_COLOR, 0);
        r.set_nat (d, Param_DRIVE, 1);
        r.set_nat (d, Param_FREQ, 2000);
        // Choice 2 is the variant without folding, and with the small sine of 0.05 it keeps the
        // path close to linear, so the ratio of levels is the filter's response.
        r.set_nat (d, Param_FOLD, 2);
        const auto x = test::make_sine (freq, 44100, 16384, 0.05);
        const auto out = r.run_mono (x);
        EXPECT_EQ (out[0], out[1]);
        // The first half is left out of both levels, so the filter's start does not count.
        return test::rms (out[0], 8192) / test::rms (x, 8192);
    };
    EXPECT_NEAR (gain_at (200), 1.0, 0.03);
    // 8000 Hz is two octaves above the cutoff: about -48 dB, or 0.004, in theory. The limit of
    // 0.02 is near -34 dB and leaves room for a softer knee.
    EXPECT_LT (gain_at (8000), 0.02); // four poles: about -24 dB per octave above 2 kHz
}

TEST (Squeezer, FoldSwitchResumesTheOldVariant)
{
    Runner r;
    r.reset (44100);
    const auto& d = r._plugin.get_desc ();
    const auto x = test::make_sine (300, 44100, 512, 0.8);
    r.run ({ x, x });
    // A copy of the last stage's state, kept to compare with after the other variant has run.
    const float s_hard = r._plugin.use_variant (0, Squeezer::Fold_HARD)._s[3];
    EXPECT_NE (s_hard, 0.0f);
    r.set_nat (d, Param_FOLD, 2);
    r.run ({ x, x });
    EXPECT_EQ (r._plugin.use_variant (0, Squeezer::Fold_HARD)._s[3], s_hard); // untouched while off
    EXPECT_NE (r._plugin.use_variant (0, Squeezer::Fold_NONE)._s[3], 0.0f);
    r.request (true, true);
    // One sample of silence is enough for the request to take effect. The hard variant is still
    // switched off, so its zero state shows that the clear reaches variants not in use.
    r.run ({ std::vector<float> (1, 0.0f), std::vector<float> (1, 0.0f) });
    EXPECT_EQ (r._plugin.use_variant (0, Squeezer::Fold_HARD)._s[3], 0.0f);
}

TEST (Squeezer, ExtremesStayBounded)
{
    for (int fold = 0; fold < 3; ++fold)
    {
        Runner r;
        r.reset (44100, 100);
        r.set_nrm (Param_FREQ, 1.0f);
        r.set_nrm (Param_RESO, 1.0f);
        r.set_nrm (Param_COLOR, 0.3f);
        r.set_nrm (Param_DRIVE, 1.0f);
        // The three choices lie at 0, 0.5 and 1 on the normalised scale.
        r.set_nrm (Param_FOLD, float (fold) * 0.5f);
        // The sine peaks at 1000, 60 dB above full scale, so the limit below tests the saturation
        // and not the filter's gain.
        const auto x = test::make_sine (80, 44100, 8000, 1e3);
        const auto out = r.run ({ x, x }, 100);
        ASSERT_TRUE (test::all_finite (out[0]));
        const auto [lo, hi] = std::minmax_element (out[0].begin (), out[0].end ());
        // Takes the larger of the two peaks, negative or positive, so an output pushed to one side
        // is caught too.
        EXPECT_LT (std::max (-*lo, *hi), 5.0f) << fold;
    }
}
