// PWM distortion: pulses per crossing, width, start-up pulse, DC removal, channel copy.
#include "dsp/processors/distpwm/DistoPwm.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

using namespace ziv;
using Runner = test::ProcHost<pi::distpwm::DistoPwm>;

namespace
{
// The 30 Hz high-pass removes the train's DC, so levels are judged against the middle of the
// output's range.
float mid_level (const std::vector<float>& v, size_t from)
{
    const auto [lo, hi] = std::minmax_element (v.begin () + long (from), v.end ());
    return 0.5f * (*lo + *hi);
}

// Counts the pulse starts: crossings of the middle level upwards.
int count_rising_edges (const std::vector<float>& v, size_t from)
{
    const float m = mid_level (v, from);
    int n = 0;
    for (size_t i = from + 1; i < v.size (); ++i)
        n += (v[i - 1] <= m && v[i] > m) ? 1 : 0;
    return n;
}

double duty (const std::vector<float>& v, size_t from)
{
    const float m = mid_level (v, from);
    int high = 0;
    for (size_t i = from; i < v.size (); ++i)
        high += (v[i] > m) ? 1 : 0;
    return double (high) / double (v.size () - from);
}
} // namespace

TEST (DistoPwm, DescriptorAndLatency)
{
    Runner r;
    const auto& d = r._plugin.get_desc ();
    EXPECT_EQ (d.get_info ().unique_id, "distpwm");
    EXPECT_EQ (d.get_nbr_param (piapi::ParamCateg_GLOBAL), 1);
    const auto& pw = d.get_param_info (piapi::ParamCateg_GLOBAL, 0);
    EXPECT_NEAR (pw.conv_nrm_to_nat (0.5), 2.5e-4, 1e-9);
    EXPECT_NEAR (pw.conv_nrm_to_nat (0.75), std::sqrt (2.5e-4 * 2.5e-3), 1e-8);
    EXPECT_EQ (pw.get_flags (), 1);
    EXPECT_EQ (r.reset (44100), 0);
    EXPECT_EQ (r.reset (96000), 0);
    EXPECT_NEAR (r._plugin.get_pulse_width_spl (), 24.0f, 1e-3f);
}

TEST (DistoPwm, StartsInsidePulseThenSilenceDecays)
{
    Runner r (1, 2);
    r.reset (44100);
    const auto out = r.run_mono (std::vector<float> (44100, 0.0f));
    // 0.25 ms at 44.1 kHz = 11 samples high (+0.125 through the high-pass, about 0.125).
    EXPECT_NEAR (out[0][0], 0.125f, 1e-3f);
    EXPECT_NEAR (out[0][5], 0.125f, 5e-3f);
    EXPECT_LT (out[0][20], -0.12f);
    EXPECT_LT (std::fabs (out[0].back ()), 1e-3f); // the 30 Hz high-pass decays the DC
    EXPECT_EQ (out[0], out[1]);                    // mono input copied to output 1
}

TEST (DistoPwm, OnePulsePerPeriodOfWidthW)
{
    Runner r;
    r.reset (44100);
    const auto x = test::make_sine (220, 44100, 44100, 0.5);
    const auto out = r.run ({ x, x });
    // 220 Hz over the last half second: 110 pulses.
    EXPECT_NEAR (count_rising_edges (out[0], 22050), 110, 1);
    // Pulse width 0.25 ms: the share of high samples is about 11 / 200.5 per period.
    EXPECT_NEAR (duty (out[0], 22050), 11.025 / 200.45, 0.01);

    // A wider pulse (2.5 ms) raises the duty cycle at the next block.
    r.set_nat (r._plugin.get_desc (), 0, 0.0025);
    const auto out2 = r.run ({ x, x });
    EXPECT_NEAR (duty (out2[0], 22050), 110.25 / 200.45, 0.03);
}

TEST (DistoPwm, ClearRequestRestartsInsidePulseAndExtremesStayFinite)
{
    Runner r;
    r.reset (44100);
    auto noise = test::make_sine (5000, 44100, 4096, 100.0);
    r.set_nrm (0, 0.0f);
    auto out = r.run ({ noise, noise }, 17);
    EXPECT_TRUE (test::all_finite (out[0]));
    r.request (true, true);
    out = r.run ({ std::vector<float> (64, 0.0f), std::vector<float> (64, 0.0f) });
    EXPECT_NEAR (out[0][0], 0.125f, 1e-3f);
}
