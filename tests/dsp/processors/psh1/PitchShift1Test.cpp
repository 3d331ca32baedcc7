// Pitch shifter: descriptor texts, the plain delay at pitch 0, octave shifts, windows, stress.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/processors/psh1/PitchShift1.h"
#include "dsp/processors/support/ProcDriver.h"
#include "../../foundation/SineFit.h"

#include <gtest/gtest.h>

#include <random>

using namespace ziv;
using ziv::pi::psh1::PitchShift1;
using ziv::pi::psh1::PitchShift1Desc;

namespace
{

// Maps a parameter index and a natural value (octaves, seconds) to the normalised value that
// set_nrm takes, through the descriptor's own conversion.
const auto nrm = &ziv::test::nrm_of<PitchShift1Desc>;

} // namespace

TEST (PitchShift1, DescriptorTexts)
{
    const PitchShift1Desc desc;
    EXPECT_EQ (desc.get_info ().unique_id, "psh1");
    EXPECT_EQ (desc.get_info ().name, "Pitch shifter\nPitch sh");
    EXPECT_EQ (desc.get_nbr_param (piapi::ParamCateg_GLOBAL), 2);
    const auto& pitch = desc.get_param_info (piapi::ParamCateg_GLOBAL, PitchShift1Desc::Param_PITCH);
    // Natural pitch is in octaves but the text is in semitones: 1.0 x 12 gives 12, and -0.5 gives
    // -6, padded to the same six characters.
    EXPECT_EQ (pitch.conv_nat_to_str (1.0, 0), "+12.00");
    EXPECT_EQ (pitch.conv_nat_to_str (-0.5, 0), " -6.00");
    const auto& win = desc.get_param_info (piapi::ParamCateg_GLOBAL, PitchShift1Desc::Param_WIN_DUR);
    // The window length is held in seconds and shown in milliseconds, so 0.1 reads 100.0.
    EXPECT_EQ (win.conv_nat_to_str (0.1, 0), "100.0");
    EXPECT_EQ (win.get_unit (0), "ms");
}

TEST (PitchShift1, PitchZeroIsThePlainFloorDelay)
{
    const double rate = 44100;
    ziv::test::ProcHost<PitchShift1> drv (2, 2);
    auto& proc = drv._plugin;
    EXPECT_EQ (drv.reset (rate), 0);
    EXPECT_FALSE (proc.is_pitch_mode ());
    // At 44.1 kHz this is 4 samples plus 1 microsecond, about 4.044 samples, so the expected sine
    // below is taken between sample positions.
    EXPECT_NEAR (proc.get_base_delay (), 4 / rate + 1e-6, 1e-9);
    const double f = 300 / rate;
    const auto out = drv.run_mono (sorbel_test::make_sine (4096, f), 50);
    const double d = proc.get_base_delay () * rate;
    // Outputs 0 to 4 read positions before the input began; starting at 8 keeps that edge out of
    // the comparison.
    for (size_t i = 8; i < out[0].size (); ++i)
        ASSERT_NEAR (out[0][i], std::sin (2 * sorbel_test::pi * f * (double (i) - d)), 1e-4) << i;
    EXPECT_EQ (out[0], out[1]);
}

TEST (PitchShift1, OctaveShiftsAndWindowLengths)
{
    const double rate = 48000;
    struct Case { double oct; double ratio; double base; };
    // Reading at twice the speed through a 960-sample grain gains 960 samples on the input, hence
    // a base of 0.02 s at 48 kHz. An octave down gains nothing, so the floor decides in the
    // std::max below.
    for (const Case& c : { Case { 1, 2, 0.02 }, Case { -1, 0.5, 0 } })
    {
        ziv::test::ProcHost<PitchShift1> drv (1, 1);
        auto& proc = drv._plugin;
        drv.reset (rate);
        drv.set_nrm (PitchShift1Desc::Param_PITCH, nrm (PitchShift1Desc::Param_PITCH, c.oct));
        drv.set_nrm (PitchShift1Desc::Param_WIN_DUR, nrm (PitchShift1Desc::Param_WIN_DUR, 0.01));
        std::vector<std::vector<float>> out;
        const std::vector<std::vector<float>> in (1, sorbel_test::make_sine (48000, 1.0 / 12));
        // Settings take effect with a block, so one is run before the getters are read.
        drv.run_block (in, 0, 64, out);
        EXPECT_FLOAT_EQ (proc.get_pitch_ratio (), float (c.ratio));
        EXPECT_TRUE (proc.is_pitch_mode ());
        EXPECT_EQ (proc.get_win_len (), 480);
        EXPECT_NEAR (proc.get_base_delay (), std::max (c.base, double (proc.get_base_delay_floor ())), 1e-7);
        for (size_t p = 64; p + 64 <= in[0].size (); p += 64)
            drv.run_block (in, p, 64, out);
        // The grain is 2 x 480 samples; whole periods of the input and the shifted tone fit in it.
        const int beg = 9600;
        // 28800 samples hold 2400 periods of the input and 4800 or 1200 of the shifted tone, so
        // neither fit picks up the other tone. The 9600 samples skipped first leave 0.2 s to
        // settle.
        const int len = 9600 * 3;
        const double shifted = std::abs (sorbel_test::sine_fit (out[0].data (), beg, len, c.ratio / 12));
        const double orig = std::abs (sorbel_test::sine_fit (out[0].data (), beg, len, 1.0 / 12));
        EXPECT_GT (shifted, 0.6) << c.oct;
        EXPECT_LT (orig, 0.1) << c.oct;
    }

    ziv::test::ProcHost<PitchShift1> drv (1, 1);
    auto& proc = drv._plugin;
    drv.reset (rate);
    // The default is 0.1 s; the normalised maximum set below is 0.32 s, which gives 15360 samples.
    EXPECT_EQ (proc.get_win_len (), 4800);
    std::vector<std::vector<float>> out;
    const std::vector<std::vector<float>> in (1, std::vector<float> (64, 0.0f));
    drv.set_nrm (PitchShift1Desc::Param_WIN_DUR, 1.0f);
    drv.run_block (in, 0, 64, out);
    EXPECT_EQ (proc.get_win_len (), 15360);
    // A pitch below about 0.0014 octave is no pitch shift.
    drv.set_nrm (PitchShift1Desc::Param_PITCH, nrm (PitchShift1Desc::Param_PITCH, 0.001));
    drv.run_block (in, 0, 64, out);
    EXPECT_FALSE (proc.is_pitch_mode ());
    // The two pitches straddle the limit: 2^0.001 is about 1.0007 and 2^0.002 about 1.0014.
    drv.set_nrm (PitchShift1Desc::Param_PITCH, nrm (PitchShift1Desc::Param_PITCH, 0.002));
    drv.run_block (in, 0, 64, out);
    EXPECT_TRUE (proc.is_pitch_mode ());
}

TEST (PitchShift1, ShorterWindowDuringACrossfadeAndExtremesStayFinite)
{
    ziv::test::ProcHost<PitchShift1> drv (2, 2);
    auto& proc = drv._plugin;
    drv.reset (44100);
    drv.set_nrm (PitchShift1Desc::Param_PITCH, 1.0f);
    drv.set_nrm (PitchShift1Desc::Param_WIN_DUR, 1.0f);
    std::mt19937 gen (21);
    std::uniform_real_distribution<float> dist (-1, 1);
    std::vector<float> noise (64);
    for (auto& x : noise)
        x = dist (gen);
    const std::vector<std::vector<float>> in (2, noise);
    std::vector<std::vector<float>> out;
    for (int b = 0; b < 200; ++b)
        drv.run_block (in, 0, 64, out);
    // Guards the premise: unless reader 0 is fading after these 12800 samples, the window change
    // below would not land inside a crossfade.
    ASSERT_TRUE (proc.use_reader (0).is_crossfading ());
    drv.set_nrm (PitchShift1Desc::Param_WIN_DUR, 0.0f); // 14112 -> 441 samples mid-fade
    drv.run_block (in, 0, 64, out);
    EXPECT_EQ (proc.get_win_len (), 441);

    for (int b = 0; b < 3000; ++b)
    {
        // Multiples of 7 alternate between even and odd, so both parameters get random values in 0
        // to 1, at intervals out of step with the block lengths of 1 to 64.
        if (b % 7 == 0)
            drv.set_nrm (b % 2, (dist (gen) + 1) * 0.5f);
        if (b % 500 == 0)
            drv.request (false, true);
        drv.run_block (in, 0, 1 + b % 64, out);
    }
    // run_block appends to out, so these checks cover all the blocks since the start, the
    // long-window ones included.
    EXPECT_TRUE (ziv::test::all_finite (out[0]));
    EXPECT_TRUE (ziv::test::all_finite (out[1]));
    EXPECT_LT (ziv::test::rms (out[0], 0, std::ptrdiff_t (out[0].size ())), 2.0);
}
