// LFO module: waveforms over one period, phase distortion, type switching, chaos, sample-and-hold,
// smoothing and the noise sources.
#include "dsp/foundation/ctrl/lfo/LfoModule.h"
#include "dsp/foundation/SineFit.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ziv::dsp::ctrl::lfo;
using sorbel_test::pi;

namespace
{

// 1000 samples per period.
void setup (LfoModule& lfo, LfoModule::Type type)
{
    lfo.set_sample_freq (1000);
    lfo.set_period (1);
    lfo.set_type (type);
    lfo.set_phase (0);
}

// Worst deviation from the reference over one period, read after each one-sample tick.
double max_dev (LfoModule& lfo, const std::function<double (double)>& ref)
{
    double dev = 0;
    for (int n = 0; n < 1000; ++n)
    {
        const double p = n / 1000.0;
        dev = std::max (dev, std::fabs (lfo.get_val () - ref (p)));
        lfo.tick (1);
    }
    return dev;
}

} // namespace

TEST (LfoModule, WaveformsOverOnePeriod)
{
    struct Case { LfoModule::Type type; std::function<double (double)> ref; double tol; };
    const Case cases[] = {
        { LfoModule::Type::sine,     [] (double p) { return std::sin (2 * pi * p); }, 2e-3 },
        { LfoModule::Type::triangle, [] (double p) { return 1 - 4 * std::fabs (p - 0.5); }, 1e-9 },
        { LfoModule::Type::square,   [] (double p) { return p < 0.5 ? -1.0 : 1.0; }, 0 },
        { LfoModule::Type::saw,      [] (double p) { return 2 * p - 1; }, 1e-9 },
        { LfoModule::Type::parabola, [] (double p) { return 1 - 2 * (2 * p - 1) * (2 * p - 1); }, 1e-6 },
        { LfoModule::Type::biphase,  [] (double p) { return std::sin (2 * pi * p); }, 2e-3 }, // offset 0: plain sine
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (int (c.type));
        LfoModule lfo;
        setup (lfo, c.type);
        EXPECT_LE (max_dev (lfo, c.ref), c.tol);
        // After one whole period the phase is back at 0.
        EXPECT_NEAR (lfo.get_phase (), 0.0, 1e-9);
    }
}

TEST (LfoModule, SignAndPolarity)
{
    for (auto type : { LfoModule::Type::saw, LfoModule::Type::square, LfoModule::Type::sine })
    {
        SCOPED_TRACE (int (type));
        LfoModule a, b;
        setup (a, type);
        setup (b, type);
        b.set_sign (true);
        b.set_polarity (true);
        for (int n = 0; n < 1000; n += 7)
        {
            EXPECT_NEAR (b.get_val (), (1 - a.get_val ()) * 0.5, 1e-6);
            a.tick (7);
            b.tick (7);
        }
    }
}

TEST (LfoModule, VariSlopeShapes)
{
    LfoModule lfo;
    setup (lfo, LfoModule::Type::varislope);
    lfo.set_variation (0, 0.25);
    lfo.set_variation (1, 0);
    // Falls from +1 to -1 over the first quarter, rises back over the rest.
    EXPECT_LE (max_dev (lfo, [] (double p) { return p < 0.25 ? 1 - 8 * p : (p - 0.25) * (8.0 / 3) - 1; }), 1e-9);
    // Flattening 1: a square of duty 0.25.
    lfo.set_variation (1, 1);
    EXPECT_LE (max_dev (lfo, [] (double p) { return p < 0.25 ? 1.0 : -1.0; }), 1e-9);
    // Split at the ends stays finite.
    lfo.set_variation (1, 0);
    for (double s : { 0.0, 1.0 })
    {
        lfo.set_variation (0, s);
        for (int n = 0; n < 1000; ++n, lfo.tick (1))
            ASSERT_TRUE (std::isfinite (lfo.get_val ()));
    }
}

TEST (LfoModule, PhaseDistortion)
{
    LfoModule lfo;
    setup (lfo, LfoModule::Type::saw);
    lfo.set_phase_dist (0.50004); // identity
    EXPECT_LE (max_dev (lfo, [] (double p) { return 2 * p - 1; }), 1e-9);
    lfo.set_phase_dist (0.0);     // whole cycle squeezed into the upper half of the phase
    EXPECT_LE (max_dev (lfo, [] (double p) { return 2 * (0.5 + 0.5 * p) - 1; }), 1e-9);
    lfo.set_phase_dist (1.0);     // into the lower half
    EXPECT_LE (max_dev (lfo, [] (double p) { return 2 * (0.5 * p) - 1; }), 1e-9);
    lfo.set_phase_dist (0.25);    // the first half of the wave in the first quarter
    lfo.set_phase (0.125);
    EXPECT_NEAR (lfo.get_val (), 2 * 0.25 - 1, 1e-9);
    lfo.set_phase (0.625);
    EXPECT_NEAR (lfo.get_val (), 2 * 0.75 - 1, 1e-9);
}

TEST (LfoModule, TypeSwitchKeepsPhaseAndSettings)
{
    LfoModule lfo;
    setup (lfo, LfoModule::Type::saw);
    lfo.set_sign (true);
    lfo.tick (300);
    const double p = lfo.get_phase ();
    lfo.set_type (LfoModule::Type::saw); // same type: no change
    EXPECT_EQ (lfo.get_phase (), p);
    lfo.set_type (LfoModule::Type::triangle);
    EXPECT_EQ (lfo.get_type (), LfoModule::Type::triangle);
    EXPECT_NEAR (lfo.get_phase (), 0.3, 1e-9);
    EXPECT_NEAR (lfo.get_val (), -(1 - 4 * std::fabs (0.3 - 0.5)), 1e-9);
    lfo.tick (100);
    EXPECT_NEAR (lfo.get_phase (), 0.4, 1e-9); // rate and period kept
}

TEST (LfoModule, TypesWithoutAnOscillatorAreIgnored)
{
    LfoModule lfo;
    setup (lfo, LfoModule::Type::triangle);
    lfo.tick (123);
    for (int t : { 10, 11, -1, 1000 })
    {
        lfo.set_type (LfoModule::Type (t));
        EXPECT_EQ (lfo.get_type (), LfoModule::Type::triangle) << t;
        lfo.tick (1);
        EXPECT_TRUE (std::isfinite (lfo.get_val ()));
    }
    // With an external oscillator, type 10 selects it and gets the module's settings.
    auto ext = std::make_unique<OscSaw> ();
    lfo.set_external_osc (std::move (ext));
    const double p = lfo.get_phase ();
    lfo.set_type (LfoModule::Type::external);
    EXPECT_EQ (lfo.get_type (), LfoModule::Type::external);
    EXPECT_NEAR (lfo.get_val (), 2 * p - 1, 1e-9);
    lfo.set_type (LfoModule::Type::sine);
    EXPECT_EQ (lfo.get_type (), LfoModule::Type::sine);
}

TEST (LfoModule, ChaosEvents)
{
    // Chaos 0 leaves the phase plain; the chaos interval with a 1-second period is 29400 samples.
    PhaseGenChaos g;
    g.set_sample_freq (44100);
    g.set_period (1);
    EXPECT_EQ (g.get_interval (), 29400);
    g.set_chaos (1); // amount 256: always a cycle shift
    g.tick (29399);
    EXPECT_FALSE (g.is_event_active ());
    EXPECT_EQ (g.get_phase (), g.get_plain_phase ());
    g.tick (1);
    ASSERT_TRUE (g.is_event_active ());
    // A cycle shift bends along an S-curve from 0 to a whole cycle.
    double prev = std::fabs (g.get_bend ());
    int n = 0;
    while (g.is_event_active () && n < 200000)
    {
        g.tick (64);
        n += 64;
        if (g.is_event_active ())
        {
            const double b = std::fabs (g.get_bend ());
            EXPECT_GE (b, prev - 1e-12);
            EXPECT_LE (b, 1.0);
            prev = b;
        }
    }
    EXPECT_FALSE (g.is_event_active ());
    EXPECT_GT (prev, 0.95);
    EXPECT_NEAR (g.get_phase (), g.get_plain_phase (), 1e-12);

    // Chaos set to 0 during an event stops it at once.
    g.tick (29400);
    ASSERT_TRUE (g.is_event_active ());
    g.set_chaos (0);
    EXPECT_FALSE (g.is_event_active ());
    EXPECT_EQ (g.get_phase (), g.get_plain_phase ());
}

TEST (LfoModule, SampleAndHoldSteps)
{
    LfoModule lfo;
    setup (lfo, LfoModule::Type::saw);
    lfo.tick (10);
    const double before = lfo.get_val ();
    lfo.set_snh (0.25); // four holds per period
    EXPECT_EQ (lfo.get_val (), before); // no jump when turned on
    // Over two periods the value changes at the eight hold boundaries only (every 250 samples
    // from the moment it was turned on), each time to the saw's value there.
    int changes = 0;
    double prev = before;
    for (int n = 1; n <= 2000; ++n)
    {
        lfo.tick (1);
        if (lfo.get_val () != prev)
        {
            ++changes;
            EXPECT_EQ (n % 250, 0) << n;
            EXPECT_NEAR (lfo.get_val (), 2 * lfo.get_phase () - 1, 1e-9);
        }
        prev = lfo.get_val ();
    }
    EXPECT_EQ (changes, 8);
    // Ticking a whole block lands on the same held value as ticking sample by sample.
    LfoModule a, b;
    for (auto* m : { &a, &b })
    {
        setup (*m, LfoModule::Type::sine);
        m->set_snh (0.1);
    }
    a.tick (437);
    for (int n = 0; n < 437; ++n)
        b.tick (1);
    EXPECT_NEAR (a.get_val (), b.get_val (), 1e-9);
    lfo.set_snh (1e-6); // off
    EXPECT_NEAR (lfo.get_val (), 2 * lfo.get_phase () - 1, 1e-9);
}

TEST (LfoModule, SmoothingRoundsASquare)
{
    LfoModule lfo;
    setup (lfo, LfoModule::Type::square);
    lfo.tick (10);
    lfo.set_smooth (0.05);
    EXPECT_EQ (lfo.get_val (), -1.0); // starts from the present value
    double prev = -1;
    bool   monotonic = true;
    for (int n = 10; n < 500; ++n)
    {
        lfo.tick (1);
        if (lfo.get_val () < prev - 1e-12)
            monotonic = false;
        prev = lfo.get_val ();
    }
    EXPECT_TRUE (monotonic);
    // After the edge at 500 the output crosses 0 a few samples later, within the smoothing
    // length (50 samples), and has settled at +1 well before the next edge.
    int cross = -1;
    for (int n = 500; n < 990; ++n)
    {
        lfo.tick (1);
        if (cross < 0 && lfo.get_val () >= 0)
            cross = n - 500;
    }
    EXPECT_GT (cross, 5);
    EXPECT_LT (cross, 50);
    EXPECT_NEAR (lfo.get_val (), 1.0, 1e-3);
    lfo.set_smooth (0);
    EXPECT_EQ (lfo.get_val (), 1.0);
}

TEST (LfoModule, NoiseDrawsOnceEvery64SamplesAt44100)
{
    for (auto type : { LfoModule::Type::noise_flt1, LfoModule::Type::noise_flt2 })
    {
        LfoModule lfo;
        lfo.set_type (type);
        lfo.set_period (0.01);
        double prev = lfo.get_val ();
        int    changes = 0;
        double peak = 0;
        for (int n = 1; n <= 64 * 200; ++n)
        {
            lfo.tick (1);
            if (lfo.get_val () != prev)
            {
                EXPECT_EQ (n % 64, 0) << n;
                ++changes;
            }
            prev = lfo.get_val ();
            peak = std::max (peak, std::fabs (prev));
        }
        EXPECT_GT (changes, 190);
        EXPECT_LT (peak, 4.0);
        EXPECT_GT (peak, 0.1);
        lfo.clear_buffers ();
        EXPECT_EQ (lfo.get_val (), 0.0);
    }
}

TEST (LfoModule, NPhaseCyclesThroughEightPhases)
{
    LfoModule lfo;
    setup (lfo, LfoModule::Type::n_phase);
    lfo.set_variation (1, 1);
    auto* osc = dynamic_cast<OscNPhase*> (&lfo.use_osc ());
    ASSERT_NE (osc, nullptr);
    EXPECT_EQ (osc->get_nbr_phases (), 8);
    // The index moves to the next copy once per period while the sine itself advances by an
    // eighth of a cycle: in the middle of period j the phase read is (j + 0.5) / 8 + j / 8.
    lfo.set_phase (0);
    lfo.tick (500);
    for (int j = 0; j < 8; ++j)
    {
        EXPECT_NEAR (lfo.get_val (), std::sin (2 * pi * (2 * j + 0.5) / 8), 2e-3) << j;
        lfo.tick (1000);
    }
}
