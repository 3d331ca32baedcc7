// Transistor ladder model: linear responses, the resonance loop and its compensation, pitch
// modulation limits, the three feedback shapers and the bitwise state copy between variants.
#include "dsp/foundation/shape/WsBitcrush.h"
#include "dsp/foundation/shape/WsBypass.h"
#include "dsp/foundation/shape/WsNegCond.h"
#include "dsp/foundation/shape/WsSqLin.h"
#include "dsp/foundation/va/MoogLadderDAngelo.h"
#include "dsp/processors/support9/ProcHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ratio>

using namespace ziv::dsp;
using proc9test::Sig;

namespace
{

using LadStd = va::MoogLadderDAngelo<4, shape::WsSqLin, shape::WsBypass>;
using LadQnt = va::MoogLadderDAngelo<4, shape::WsSqLin, shape::WsBitcrush<std::ratio<2, 1>, false>>;
using LadFlip = va::MoogLadderDAngelo<4, shape::WsSqLin, shape::WsNegCond<std::ratio<1, 4>, std::ratio<1, 2>>>;

// Sample rate in Hz shared by the tests here; one second of signal is 176400 samples.
constexpr float fs = 176400;

// Returns the linear gain at f, not decibels. The ladder is cleared first, so calls don't
// influence each other, but its parameters stay, so set_param has to come before. The small
// default amplitude stays far inside the range where the stage saturator is the identity (up to
// 0.5), which makes the result a linear response.
template <class L>
double gain_at (L& lad, double f, float amp = 0.005f)
{
    const int len = 16384;
    Sig x = proc9test::make_sine (f, fs, len, amp);
    Sig y (x.size ());
    lad.clear_buffers ();
    lad.process_block (y.data (), x.data (), len);
    return proc9test::sine_amp (y, f, fs, len / 2) / amp;
}

// Returns the settled output for a constant input: 40000 samples last about 227 ms, against a time
// constant of about 0.16 ms for a 1 kHz pole, so the last sample no longer holds any start-up
// transient.
template <class L>
float dc_out (L& lad, float x)
{
    lad.clear_buffers ();
    Sig in (40000, x);
    Sig out (in.size ());
    lad.process_block (out.data (), in.data (), int (in.size ()));
    return out.back ();
}

} // namespace

TEST (MoogLadder, StageSaturatorShape)
{
    // The points fit y = x up to 0.5, then 1 - (1.5 - x)^2 / 2 up to 1.5, then a flat 1. For x = 1
    // that gives 1 - 0.125 = 0.875. Negative inputs mirror this.
    struct Case { float in, out; };
    for (const Case c : { Case { 0.3f, 0.3f }, { 0.5f, 0.5f }, { 1.0f, 0.875f }, { 1.5f, 1.0f }, { 7.0f, 1.0f },
                          { -1.0f, -0.875f }, { -9.0f, -1.0f } })
        EXPECT_FLOAT_EQ (shape::WsSqLin::process_sample (c.in), c.out) << c.in;
    using Q = shape::WsBitcrush<std::ratio<2, 1>, false>;
    // The ratio 2 gives steps of 0.5: the input is doubled, rounded and halved. 0.25 becomes 0.5
    // and rounds to 0, 0.26 becomes 0.52 and rounds to 1, and -0.8 becomes -1.6 and rounds to -2,
    // giving -1.
    EXPECT_FLOAT_EQ (Q::process_sample (0.25f), 0.0f); // tie to even
    EXPECT_FLOAT_EQ (Q::process_sample (0.26f), 0.5f);
    EXPECT_FLOAT_EQ (Q::process_sample (-0.8f), -1.0f);
    using F = shape::WsNegCond<std::ratio<1, 4>, std::ratio<1, 2>>;
    // The sign flips for magnitudes from 1/4 inclusive to 1/2 exclusive, so 0.25 is inverted and
    // 0.5 is not; outside that band the input passes unchanged.
    EXPECT_FLOAT_EQ (F::process_sample (0.2f), 0.2f);
    EXPECT_FLOAT_EQ (F::process_sample (0.25f), -0.25f);
    EXPECT_FLOAT_EQ (F::process_sample (-0.4f), 0.4f);
    EXPECT_FLOAT_EQ (F::process_sample (0.5f), 0.5f);
}

TEST (MoogLadder, NoResonanceIsInvertedFourPoleLowPass)
{
    LadStd lad;
    // The limit is the next float above 4, the loop gain at which an ideal four-pole ladder starts
    // to oscillate. It is already there before init.
    EXPECT_EQ (lad.get_data ()._kmax, std::nextafter (4.0f, 5.0f));
    lad.init (fs, 26460, 0.125f);
    for (float gcomp : { 0.0f, 1.0f })
    {
        lad.set_param (1000, 0, gcomp);
        EXPECT_NEAR (dc_out (lad, 0.001f), -0.001f, 1e-7); // gamma has no effect at k = 0
        // Each of the four poles loses 3 dB at the cutoff, hence -12 dB. 8 kHz is three octaves
        // higher, hence 3 * 24 = 72 dB down; the wider tolerance there leaves room for the
        // discrete filter to differ from the analogue slope.
        EXPECT_NEAR (proc9test::db (gain_at (lad, 1000)), -12.0, 0.1);
        EXPECT_NEAR (proc9test::db (gain_at (lad, 8000)), -72.0, 3.0); // 24 dB per octave
    }
}

TEST (MoogLadder, ResonanceLoopAndCompensation)
{
    LadStd lad;
    lad.init (fs, 26460, 0.125f);
    // k = 2: DC gain -1 / (1 + k); full compensation brings it back to -1.
    lad.set_param (1000, 0.5f, 0);
    // The expected gain uses the k the filter really holds, because the maximum is slightly above
    // 4 and half of it need not be exactly 2. With k near 2 an input of 0.001 settles near
    // -0.000333.
    const float k = lad.get_data ()._k;
    EXPECT_NEAR (dc_out (lad, 0.001f), -0.001f / (1 + k), 1e-7);
    lad.set_param (1000, 0.5f, 1);
    EXPECT_NEAR (dc_out (lad, 0.001f), -0.001f, 1e-7);
    // Strong resonance: a peak at the cutoff, above the DC gain.
    lad.set_param (1000, 0.9f, 0);
    // In the linear model the gain at the cutoff is 1 / (4 - k), so k = 3.6 gives about 2.5, well
    // over the 1.5 asked for, while DC gets 1 / 4.6, about 0.22. The lower amplitude keeps this
    // boosted signal in the linear range.
    const double peak = gain_at (lad, 1000, 0.0005f);
    EXPECT_GT (peak, 1.5);
    EXPECT_GT (peak, gain_at (lad, 300, 0.0005f));
}

TEST (MoogLadder, SelfOscillatesAndStaysBounded)
{
    LadStd lad;
    lad.init (fs, 26460, 0.125f);
    lad.set_param (2000, 1.5f, 0.5f);
    Sig x (int (fs), 0.0f);
    // One small impulse starts the loop and the rest of the input is silent, so a level that
    // survives into the second half comes from the oscillation itself. The lower bound catches
    // decay, the upper bound a loop the saturator fails to limit.
    x[0] = 0.01f;
    Sig y (x.size ());
    lad.process_block (y.data (), x.data (), int (x.size ()));
    EXPECT_TRUE (proc9test::all_finite (y));
    const double r = proc9test::rms (y, int (fs) / 2);
    EXPECT_GT (r, 0.01);
    EXPECT_LT (r, 1.0);
    // Oscillation near the cutoff: count zero crossings over the last half second.
    int zc = 0;
    for (size_t i = size_t (fs) / 2 + 1; i < y.size (); ++i)
        zc += (y[i - 1] < 0) != (y[i] < 0);
    // Two crossings make a cycle and the window lasts half a second, so 2000 Hz gives about 2000
    // crossings; 1600 to 2400 are accepted.
    EXPECT_NEAR (zc / 2.0 / 0.5, 2000, 400);
}

TEST (MoogLadder, PitchModulation)
{
    LadStd a;
    LadStd b;
    a.init (fs, 26460, 0.125f);
    b.init (fs, 26460, 0.125f);
    a.set_param (1000, 0.3f, 0);
    b.set_param (1000, 0.3f, 0);
    Sig x = proc9test::make_noise (4096, 3, 0.01f);
    Sig ya (x.size ()), yb (x.size ());
    const Sig zero (x.size (), 0.0f);
    a.process_block (ya.data (), x.data (), int (x.size ()));
    // A zero offset has to match the plain form bit for bit, so a change to the arithmetic or its
    // order in one form must be made in the other too.
    b.process_block_pitch_mod (yb.data (), x.data (), zero.data (), int (x.size ()));
    for (size_t i = 0; i < x.size (); ++i)
        ASSERT_EQ (ya[i], yb[i]);

    // A small positive offset raises the cutoff: more of a 3 kHz tone passes.
    a.set_param (1000, 0, 0);
    // At k = 0 the ideal gain at three times the cutoff is 1 / (1 + 9)^2 = 0.01. It doubles once
    // the cutoff rises by about 22 %, which the offset has to achieve.
    const double g0 = gain_at (a, 3000);
    Sig s = proc9test::make_sine (3000, fs, 16384, 0.005);
    Sig y (s.size ());
    const Sig up (s.size (), 0.5f);
    a.clear_buffers ();
    a.process_block_pitch_mod (y.data (), s.data (), up.data (), int (s.size ()));
    EXPECT_GT (proc9test::sine_amp (y, 3000, fs, 8192) / 0.005, g0 * 2);

    // A huge negative offset freezes the stages: the output stays where it was (0).
    const Sig down (s.size (), -1000.0f);
    // Frozen stages hold their last values, so the exact zero expected below depends on this clear
    // removing what the previous run left.
    a.clear_buffers ();
    a.process_block_pitch_mod (y.data (), s.data (), down.data (), int (s.size ()));
    EXPECT_EQ (proc9test::rms (y), 0.0);
    // A huge positive offset pins the cutoff near fmax: the output stays finite.
    const Sig huge (s.size (), 1000.0f);
    a.process_block_pitch_mod (y.data (), s.data (), huge.data (), int (s.size ()));
    EXPECT_TRUE (proc9test::all_finite (y));
}

TEST (MoogLadder, SampleFormGivesTapsAndMatchesBlockForm)
{
    LadStd a;
    LadStd b;
    for (auto* l : { &a, &b })
    {
        l->init (fs, 26460, 0.125f);
        l->set_param (3000, 0.7f, 0.5f);
    }
    Sig x = proc9test::make_noise (1000, 5, 0.02f);
    Sig ya (x.size ());
    a.process_block (ya.data (), x.data (), int (x.size ()));
    float taps[4];
    for (size_t i = 0; i < x.size (); ++i)
        ASSERT_EQ (b.process_sample_pitch_mod (x[i], 0, taps), ya[i]);
    // At DC without resonance the taps all equal -c s x / s... i.e. the inverted input.
    LadStd d;
    d.init (fs, 26460, 0.125f);
    d.set_param (1000, 0, 0);
    for (int i = 0; i < 40000; ++i)
        d.process_sample_pitch_mod (0.001f, 0, taps);
    // The four taps share the same sign, so the inversion takes place once, ahead of the first
    // tap, and each stage has unity gain at DC.
    for (float t : taps)
        EXPECT_NEAR (t, -0.001f, 1e-7);
}

TEST (MoogLadder, QuantizeRemovesResonanceAtLowLevelAndFlipMatchesStandard)
{
    LadStd s;
    LadQnt q;
    LadFlip f;
    s.init (fs, 26460, 0.125f);
    q.init (fs, 26460, 0.125f);
    f.init (fs, 26460, 0.125f);
    s.set_param (1000, 0.9f, 0);
    q.set_param (1000, 0.9f, 0);
    f.set_param (1000, 0.9f, 0);
    const double gs = gain_at (s, 1000, 0.0005f);
    const double gq = gain_at (q, 1000, 0.0005f);
    const double gf = gain_at (f, 1000, 0.0005f);
    // At this level the quantizer rounds the feedback to 0, which leaves the plain four-pole gain
    // of about 0.25 against about 2.5 with resonance. The flip shaper sees values far below 1/4
    // and acts as the identity, so it agrees with the standard ladder.
    EXPECT_GT (gs, 3 * gq);
    EXPECT_NEAR (gf, gs, 1e-6 * gs);
}

TEST (MoogLadder, DataCopyContinuesSeamlessly)
{
    LadStd a;
    LadStd ref;
    LadFlip b;
    for (auto* l : { &a, &ref })
    {
        l->init (fs, 26460, 0.125f);
        l->set_param (2000, 0.8f, 0.3f);
    }
    b.init (fs / 2, 100, 1); // different settings, all overwritten by the copy
    Sig x = proc9test::make_noise (2000, 9, 0.001f);
    Sig y1 (x.size ()), y2 (x.size ());
    a.process_block (y1.data (), x.data (), 1000);
    ref.process_block (y2.data (), x.data (), 1000);
    // This needs the same trivially copyable Data layout in both variants. The noise is kept at
    // 0.001 so that the flip shaper of b stays in its identity range; otherwise the exact
    // comparison of the second halves could not hold.
    std::memcpy (b.use_data (), a.use_data (), sizeof (LadStd::Data));
    b.process_block (y1.data () + 1000, x.data () + 1000, 1000);
    ref.process_block (y2.data () + 1000, x.data () + 1000, 1000);
    for (size_t i = 0; i < x.size (); ++i)
        ASSERT_EQ (y1[i], y2[i]) << i;
}
