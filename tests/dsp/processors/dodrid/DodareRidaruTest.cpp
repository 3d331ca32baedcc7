// Velvet-noise freeze: capture, level holding, crossfade gain, dry modes, impulse pattern and
// parameter timing.
#include "dsp/processors/dodrid/DodareRidaru.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

#include <random>

using namespace ziv::pi::dodrid;
using ziv::test::ProcHost;
using ziv::test::ResetAt;
using ziv::test::Sig;

namespace
{

constexpr double fs = 44100;

struct DodRidProc : public ::testing::Test
{
    ProcHost<DodareRidaru> d { ResetAt { fs, 64 } };
    const DodareRidaruDesc& desc () { return d._plugin.use_desc (); }
    void set (int p, double v) { d.set_nat (desc (), p, v); }
    // Each call starts its sine afresh. 22050 samples hold exactly 220 periods of 440 Hz, so a
    // tone (64) run after a tone (22050) carries on without a jump in phase.
    std::vector<Sig> tone (int len, float amp = 0.5f)
    {
        return { ziv::test::make_sine (440, fs, size_t (len), amp), ziv::test::make_sine (440, fs, size_t (len), amp) };
    }
    std::vector<Sig> silence (int len) { return { Sig (size_t (len), 0.f), Sig (size_t (len), 0.f) }; }
};


TEST (DodRidProcDesc, DescriptorAndCrossfadeShape)
{
    DodareRidaruDesc desc;
    EXPECT_EQ (desc.get_info ().unique_id, "dodareridaru");
    EXPECT_EQ (desc.get_nbr_param (ziv::piapi::ParamCateg_GLOBAL), 13);
    const auto& gs = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_GRAIN_SIZE);
    EXPECT_NEAR (gs.conv_nrm_to_nat (0), 0.03125, 1e-9);
    EXPECT_NEAR (gs.conv_nrm_to_nat (1), 0.5, 1e-9);
    // A width of 0 returns the full list of names, longest first and separated by line feeds.
    EXPECT_EQ (desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, 3).get_name (0), "Slot 1 gain\nS1 gain\nS1G");
    EXPECT_FLOAT_EQ (DodareRidaru::xfade_shape (0), 1.0f);
    EXPECT_FLOAT_EQ (DodareRidaru::xfade_shape (1), 0.0f);
    const float k = DodareRidaru::xfade_shape (0.5f);
    // At the half-way point K is about 0.84, so two equidistant slots would each keep 0.70 of
    // their level rather than 0.5.
    EXPECT_NEAR (k * k, 0.70, 0.01);
}

TEST_F (DodRidProc, NoSlotPassesTheDryInput)
{
    auto in = tone (4096);
    auto out = d.run (in);
    for (size_t i = 0; i < 4096; i += 7)
        ASSERT_FLOAT_EQ (out[0][i], in[0][i]);
}

TEST_F (DodRidProc, FrozenGrainHoldsItsRmsLevel)
{
    // Half a second of tone is two default grains of 11025 samples, so the capture below finds a
    // full grain of signal in the history.
    d.run (tone (22050));
    set (Param_SLOT_FREEZE, 1);
    set (Param_DRY_MODE, 2);
    d.run (tone (64));
    EXPECT_EQ (d._plugin.use_slot (0, 0).state, 2); // captured and playing in that block
    EXPECT_EQ (d._plugin.get_grain_len (), 11025);
    // The input is now silent and the dry path muted, so what is measured can only come from the
    // frozen grain. The first half second is left out of the measurement.
    auto out = d.run (silence (44100));
    const double target = 0.5 / std::sqrt (2.0);
    EXPECT_NEAR (ziv::test::rms (out[0], 22050, 44100), target, target * 0.15);
    // Both channels run the same impulse sequence on the same input.
    for (size_t i = 0; i < 44100; i += 13)
        ASSERT_FLOAT_EQ (out[0][i], out[1][i]);
    // Half the slot gain, half the level.
    set (Param_SLOT_GAIN, 0.5);
    auto half = d.run (silence (22050));
    EXPECT_NEAR (ziv::test::rms (half[0], 11025, 22050), target * 0.5, target * 0.1);
    // The crossfade gain adds K^2 Y to the slot at the position.
    set (Param_XFADE_GAIN, 0.5);
    // The slot gain is still 0.5 here. The expected full level is 0.5 + 0.5 x K^2 with K = 1,
    // which is xfade_shape (0): the default position lies right on this slot.
    auto more = d.run (silence (22050));
    EXPECT_NEAR (ziv::test::rms (more[0], 11025, 22050), target, target * 0.15);
}

TEST_F (DodRidProc, SilentCaptureGivesSilence)
{
    d.run (silence (22050));
    set (Param_SLOT_FREEZE, 1);
    set (Param_DRY_MODE, 2);
    d.run (silence (64));
    // A live tone over a silent grain shows that the slot does not follow the input after its
    // capture. A NaN from levelling a grain of zero energy would fail too, since it compares
    // false.
    auto out = d.run (tone (22050));
    EXPECT_LT (ziv::test::rms (out[0], 11025, 22050), 1e-9);
}

TEST_F (DodRidProc, DryModes)
{
    // Cut: the dry fades over half a grain while a slot plays and comes back when none does.
    d.run (silence (22050));
    set (Param_DRY_MODE, 1);
    set (Param_SLOT_FREEZE, 1); // a silent grain: the output is the dry path alone
    // Half a grain is about 5512 samples. The first 1024 are still early in the fade, while the
    // window from 5600 on lies past its end; the return of the dry path below is timed the same
    // way.
    auto a = d.run (tone (8192));
    EXPECT_GT (ziv::test::rms (a[0], 0, 1024), 0.1);
    EXPECT_LT (ziv::test::rms (a[0], 5600, 8192), 1e-6);
    set (Param_SLOT_FREEZE, 0);
    auto b = d.run (tone (8192));
    EXPECT_NEAR (ziv::test::rms (b[0], 5600, 8192), 0.5 / std::sqrt (2.0), 0.01);
    // Mute: gone for good, with or without slots.
    set (Param_DRY_MODE, 2);
    auto c = d.run (tone (8192));
    EXPECT_LT (ziv::test::rms (c[0], 5600, 8192), 1e-6);
}

TEST_F (DodRidProc, DensityActsAtOnceGrainSizeOnLaterCaptures)
{
    d.run (tone (22050));
    set (Param_SLOT_FREEZE, 1);
    d.run (tone (64));
    // A reference, not a copy: the checks below read the slot's state as it is after each run.
    const auto& slot = d._plugin.use_slot (0, 0);
    auto thr = [] (double dens, int len) {
        // The expected threshold is density / grain length as a fraction of 2^32, rounded and with
        // its lowest bit cleared. For 8 over 2756 samples the rounded value is 12467249, which
        // becomes 12467248.
        return uint32_t (std::floor (dens / len * 4294967296.0 + 0.5)) & ~uint32_t (1);
    };
    EXPECT_EQ (slot.imp_thr, thr (32, 11025));
    set (Param_DENSITY, 8);
    d.run (tone (64));
    EXPECT_EQ (slot.imp_thr, thr (8, 11025));
    set (Param_GRAIN_SIZE, 0.0625);
    d.run (tone (64));
    EXPECT_EQ (slot.grain.size (), 11025u);
    EXPECT_EQ (slot.imp_thr, thr (8, 11025));
    set (Param_SLOT_FREEZE, 0);
    // This block lets the processor see the slot released; setting 0 and then 1 with no run
    // between them would leave only the 1 to be seen.
    d.run (tone (64));
    set (Param_SLOT_FREEZE, 1);
    d.run (tone (64));
    // 0.0625 s x 44100 Hz = 2756.25, cut to 2756 samples.
    EXPECT_EQ (slot.grain.size (), 2756u);
    EXPECT_EQ (slot.imp_thr, thr (8, 2756));
}

TEST_F (DodRidProc, ClearRestartsTheVelvetPattern)
{
    d.run (tone (22050));
    set (Param_SLOT_FREEZE, 1);
    set (Param_DRY_MODE, 2);
    d.run (tone (64));
    d.request_clear ();
    auto a = d.run (silence (8192));
    d.request_clear ();
    auto b = d.run (silence (8192));
    for (size_t i = 0; i < 8192; i += 11)
        ASSERT_FLOAT_EQ (a[0][i], b[0][i]) << i;
    // Guards the comparison above, which two silent outputs would also pass. It also shows that
    // the frozen grain survives the clear, as the input has been silent since.
    EXPECT_GT (ziv::test::rms (a[0], 4096, 8192), 0.05);
}

TEST_F (DodRidProc, ExtremeParametersStayFinite)
{
    std::mt19937 rng (23);
    std::uniform_real_distribution<float> u (0, 1);
    Sig noise (64);
    for (int blk = 0; blk < 1500; ++blk)
    {
        for (auto& x : noise)
            x = u (rng) * 2 - 1;
        // Settings are held for 40 blocks, or 2560 samples, so a captured grain gets time to play
        // before the next jump. Each parameter goes to one end of its range.
        if (blk % 40 == 0)
            for (int p = 0; p < Param_NBR_ELT; ++p)
                d.set_nrm (p, (u (rng) < 0.5f) ? 0.0 : 1.0);
        auto out = d.run ({ noise, noise });
        ASSERT_TRUE (ziv::test::all_finite (out[0]) && ziv::test::all_finite (out[1])) << blk;
    }
}
} // namespace
