// Second PWM distortion: descriptor, pre-filter designs, gate, crossings and oscillator rates.
#include "dsp/processors/distpwm2/DistoPwm2.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

#include <complex>
#include <numbers>
#include <set>

using namespace ziv;
using namespace ziv::pi::distpwm2;
using Runner = test::ProcHost<DistoPwm2>;

namespace
{
int osc_param (int k, int p) { return Param_OSC_BASE + k * ParamOsc_NBR_ELT + p; }

// Pulse starts: upward crossings of the middle of the output's range.
int count_pulses (const std::vector<float>& v, size_t from)
{
    // The range is taken from `from` onwards so that a start-up transient cannot shift the middle
    // level. `from` must be below v.size (), since both iterators are dereferenced.
    const auto [lo, hi] = std::minmax_element (v.begin () + long (from), v.end ());
    const float m = 0.5f * (*lo + *hi);
    int n = 0;
    // Starting at from + 1 keeps v[i - 1] inside the measured range. A sample equal to m counts as
    // low, so a flat signal, where lo, hi and m coincide, gives 0 pulses.
    for (size_t i = from + 1; i < v.size (); ++i)
        n += (v[i - 1] <= m && v[i] > m) ? 1 : 0;
    return n;
}
} // namespace

TEST (DistoPwm2, DescriptorLabelsAndLatency)
{
    Runner r;
    const auto& d = r._plugin.get_desc ();
    EXPECT_EQ (d.get_info ().unique_id, "distpwm2");
    EXPECT_EQ (d.get_nbr_param (piapi::ParamCateg_GLOBAL), 18);
    std::set<std::string> names;
    // Even cut to four characters, the 4 x 3 oscillator parameter names must stay distinct; a set
    // drops duplicates, so a clash would leave fewer than 12.
    for (int k = 0; k < 4; ++k)
        for (int p = 0; p < 3; ++p)
            names.insert (d.get_param_info (piapi::ParamCateg_GLOBAL, osc_param (k, p)).get_name (4));
    EXPECT_EQ (names.size (), 12u);
    EXPECT_EQ (d.get_param_info (piapi::ParamCateg_GLOBAL, osc_param (2, 0)).get_name (4), "S1PT");
    EXPECT_EQ (d.get_param_info (piapi::ParamCateg_GLOBAL, osc_param (0, 2)).get_name (100), "Standard pulse frequency");
    EXPECT_NEAR (d.get_param_info (piapi::ParamCateg_GLOBAL, osc_param (0, 1)).conv_nrm_to_nat (0.5), 0.25, 1e-9);
    EXPECT_EQ (r.reset (44100), 0);
}

TEST (DistoPwm2, PreFilterDesigns)
{
    Runner r;
    r.reset (44100);
    // Default "Mild": 5 Hz .. 500 Hz band-pass; check the gain in the band and outside.
    auto band_gain = [] (const std::array<float, 5>& c, double f, double fs) {
        // Evaluates the biquad's transfer function on the unit circle at angle w. The five
        // coefficients are b0, b1, b2, a1, a2, with a0 taken as 1 and z1 standing for one sample
        // of delay.
        const double w = 2 * std::numbers::pi * f / fs;
        const std::complex<double> z1 = std::polar (1.0, -w);
        const auto num = double (c[0]) + double (c[1]) * z1 + double (c[2]) * z1 * z1;
        const auto den = 1.0 + double (c[3]) * z1 + double (c[4]) * z1 * z1;
        return std::abs (num / den);
    };
    // Read straight after the reset, before a block has run, so the reset itself must have
    // designed the default filter.
    auto c = r._plugin.get_prefilter ();
    EXPECT_NEAR (band_gain (c, 50, 44100), 1.0, 0.05);
    EXPECT_LT (band_gain (c, 5000, 44100), 0.15);
    r.set_nat (r._plugin.get_desc (), Param_PREFILTER, 2);
    r.run_mono (std::vector<float> (64, 0.0f));
    c = r._plugin.get_prefilter ();
    EXPECT_NEAR (band_gain (c, 20, 44100), 0.9, 0.1);
    EXPECT_LT (band_gain (c, 500, 44100), 0.15);
    r.set_nat (r._plugin.get_desc (), Param_PREFILTER, 0);
    r.run_mono (std::vector<float> (64, 0.0f));
    c = r._plugin.get_prefilter ();
    // With b0 = 1, b1 = a1 and b2 = a2 the numerator equals the denominator, so the gain is 1 at
    // every frequency whatever the other values are.
    EXPECT_FLOAT_EQ (c[0], 1.0f);
    EXPECT_FLOAT_EQ (c[1], c[3]);
    EXPECT_FLOAT_EQ (c[2], c[4]);
}

TEST (DistoPwm2, SilenceIsGated)
{
    Runner r;
    r.reset (44100);
    const auto out = r.run_mono (std::vector<float> (4096, 0.0f));
    for (size_t i = 64; i < out[0].size (); ++i)
        ASSERT_LT (std::fabs (out[0][i]), 1e-6f) << i;
}

TEST (DistoPwm2, OscillatorsFollowTheirCrossingClasses)
{
    // 110 Hz for one second: oscillators 0 .. 3 restart 110, 220, 55 and 27.5 times.
    const double expect[4] = { 110, 220, 55, 27.5 };
    for (int k = 0; k < 4; ++k)
    {
        Runner r (1, 1);
        r.reset (44100);
        const auto& d = r._plugin.get_desc ();
        for (int j = 0; j < 4; ++j)
            r.set_nat (d, osc_param (j, ParamOsc_LEVEL), (j == k) ? 1.0 : 0.0);
        r.set_nat (d, osc_param (k, ParamOsc_FREQ), 4000); // pulses far shorter than a period
        // The extra 4410 samples are the 0.1 s that count_pulses skips, which leaves exactly one
        // second: the counts then read directly as rates. The tolerance of 1.5 covers a pulse cut
        // at the window's edge and the half pulse in 27.5.
        const auto x = test::make_sine (110, 44100, 44100 + 4410, 0.5);
        const auto out = r.run_mono (x);
        EXPECT_NEAR (count_pulses (out[0], 4410), expect[k], 1.5) << k;
        EXPECT_EQ (r._plugin.get_cross_count (0) % 2, 0); // ended below the threshold
    }
}

TEST (DistoPwm2, EveryWaveformAndExtremesStayFinite)
{
    for (int w = 0; w < 5; ++w)
    {
        Runner r (2, 3);
        r.reset (48000);
        const auto& d = r._plugin.get_desc ();
        for (int k = 0; k < 4; ++k)
        {
            r.set_nat (d, osc_param (k, ParamOsc_TYPE), w);
            r.set_nat (d, osc_param (k, ParamOsc_LEVEL), 1);
            // The four frequencies spread over the whole normalised range, 0, 1/3, 2/3 and 1, so
            // both ends are exercised in the same run.
            r.set_nrm (osc_param (k, ParamOsc_FREQ), float (k) / 3);
        }
        r.set_nat (d, Param_DENSITY, 0);
        r.set_nat (d, Param_SUSTAIN, 1);
        r.set_nat (d, Param_GATE, 0.1);
        const auto x = test::make_sine (3000, 48000, 4800, 2.0);
        const auto out = r.run ({ x, x }, 31);
        EXPECT_TRUE (test::all_finite (out[0])) << w;
        // There are only two inputs for three outputs; the third output must repeat the first one
        // exactly.
        EXPECT_EQ (out[2], out[0]);
        EXPECT_LT (*std::max_element (out[0].begin (), out[0].end ()), 1.0f) << w;
    }
}
