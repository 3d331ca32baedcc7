// Frequency shifter processor: descriptor, parameter law and ramp, channel handling, stress.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/processors/freqsh/FrequencyShifter.h"
#include "dsp/processors/support/ProcDriver.h"
#include "../../foundation/SineFit.h"

#include <gtest/gtest.h>

#include <random>

using namespace ziv;
using ziv::pi::freqsh::FreqShiftDesc;
using ziv::pi::freqsh::FrequencyShifter;

TEST (FrequencyShifter, DescriptorTexts)
{
    const FreqShiftDesc desc;
    const auto info = desc.get_info ();
    EXPECT_EQ (info.unique_id, "freqshift1");
    // The name carries its variants from long to short, separated by line feeds.
    EXPECT_EQ (info.name, "Frequency Shifter\nFreq Shift\nFShift");
    ASSERT_EQ (info.tag_list.size (), 1u);
    EXPECT_EQ (info.tag_list[0], "pitch-shift");
    EXPECT_EQ (desc.get_nbr_param (piapi::ParamCateg_GLOBAL), 1);
    const auto& p = desc.get_param_info (piapi::ParamCateg_GLOBAL, 0);
    EXPECT_EQ (p.get_name (0), "Frequency\nFreq");
    EXPECT_EQ (p.get_unit (0), "Hz");
    EXPECT_EQ (p.get_categ (), 3);
    // The law is linear from -2500 to 2500 Hz: -2500 + 0.75 x 5000 is 1250. The sign is printed
    // for positive shifts too.
    EXPECT_EQ (p.conv_nat_to_str (p.conv_nrm_to_nat (0.75), 0), "+1250.0");
    EXPECT_EQ (p.conv_nat_to_str (p.conv_nrm_to_nat (0.0), 0), "-2500.0");
    // The centre must give 0 Hz, since a small remainder would make the resting position drift in
    // phase.
    EXPECT_DOUBLE_EQ (p.conv_nrm_to_nat (0.5), 0.0);
}

TEST (FrequencyShifter, LatencyAndRampOfTheShift)
{
    PluginPoolHostMini host;
    FrequencyShifter proc (host);
    EXPECT_EQ (proc.get_state (), piapi::PluginInterface::State_CREATED);
    ziv::test::BlockDriver drv (proc, 1, 1);
    // The latency is in samples and changes with the rate, about a third of a millisecond in both
    // cases, so the value from the latest reset is the one that counts. The ramp below runs at
    // 48000 Hz.
    EXPECT_EQ (drv.reset (44100), 15);
    EXPECT_EQ (drv.reset (48000), 16);
    EXPECT_EQ (proc.get_state (), piapi::PluginInterface::State_ACTIVE);

    std::vector<std::vector<float>> out;
    const std::vector<std::vector<float>> in (1, std::vector<float> (64 * 10, 0.0f));
    drv.run_block (in, 0, 64, out);
    EXPECT_FLOAT_EQ (proc.use_core ().get_freq (), 0.0f);
    drv.set_nrm (0, 1.0f); // 0 -> 2500 Hz over 480 samples, once per block
    drv.run_block (in, 0, 64, out);
    // One block covers 64 of the 480 ramp samples, so the shift should be about 333.3 Hz.
    EXPECT_NEAR (proc.use_core ().get_freq (), 2500.0f * 64 / 480, 0.01);
    // Seven more blocks make 512 samples since the change, past the end of the ramp. Six would
    // stop at 448, still short of it.
    for (int b = 0; b < 7; ++b)
        drv.run_block (in, 0, 64, out);
    EXPECT_FLOAT_EQ (proc.use_core ().get_freq (), 2500.0f);
    EXPECT_DOUBLE_EQ (proc.get_param_val (piapi::ParamCateg_GLOBAL, 0, 0), 1.0);
}

TEST (FrequencyShifter, ShiftsBothChannelsAndCopiesToExtraOutputs)
{
    const double rate = 48000;
    PluginPoolHostMini host;
    FrequencyShifter proc (host);
    ziv::test::BlockDriver drv (proc, 2, 2);
    drv.reset (rate);
    // -2500 + 0.52 x 5000 gives the 100 Hz.
    drv.set_nrm (0, 0.52f); // +100 Hz
    drv.request (true, false);
    const auto sig = sorbel_test::make_sine (24000, 1000 / rate);
    const auto out = drv.run_mono (sig);
    for (int c = 0; c < 2; ++c)
    {
        // The fit skips the first 12000 samples, where the ramp and the filters settle. The rest
        // holds 275 whole cycles of 1100 Hz and 250 of 1000 Hz, so an unshifted remainder would
        // not pass for the shifted tone.
        const double a = std::abs (sorbel_test::sine_fit (out[size_t (c)].data (), 12000, 12000, 1100 / rate));
        EXPECT_NEAR (a, 1.0, 0.01);
    }
    EXPECT_EQ (out[0], out[1]);

    // One input feeds three outputs here, and the two extra ones must equal the first to the bit.
    FrequencyShifter proc2 (host);
    ziv::test::BlockDriver drv2 (proc2, 1, 3);
    drv2.reset (rate);
    const auto out2 = drv2.run_mono (sig, 37);
    EXPECT_EQ (out2[1], out2[0]);
    EXPECT_EQ (out2[2], out2[0]);
    // 0 Hz: an all-pass version of the input, not a copy.
    EXPECT_NE (out2[0], sig);
    EXPECT_NEAR (std::abs (sorbel_test::sine_fit (out2[0].data (), 12000, 12000, 1000 / rate)), 1.0, 0.01);
}

TEST (FrequencyShifter, ExtremeShiftsStayFinite)
{
    ziv::test::ProcHost<FrequencyShifter> drv (2, 2);
    drv.reset (44100);
    std::mt19937 gen (3);
    std::uniform_real_distribution<float> dist (-4, 4);
    std::vector<float> noise (44100);
    for (auto& x : noise)
        x = dist (gen);
    std::vector<std::vector<float>> out;
    const std::vector<std::vector<float>> in (2, noise);
    // Whole blocks alone are run: 689 of them, leaving out the last 4 samples of the noise.
    for (size_t p = 0, k = 0; p + 64 <= noise.size (); p += 64, ++k)
    {
        // The shift jumps from one end of its range to the other every 50 blocks, starting at
        // -2500 Hz, so the ramp is crossed at full width.
        if (k % 50 == 0)
            drv.set_nrm (0, (k / 50) % 2 == 0 ? 0.0f : 1.0f);
        if (k == 300)
            drv.request (false, true);
        drv.run_block (in, p, 64, out);
    }
    EXPECT_TRUE (ziv::test::all_finite (out[0]));
    EXPECT_TRUE (ziv::test::all_finite (out[1]));
    // Uniform noise between -4 and 4 has an RMS of about 2.3, so this allows roughly four times
    // the input level.
    EXPECT_LT (ziv::test::rms (out[0], 0, std::ptrdiff_t (out[0].size ())), 10.0);
}
