// ATTRACT and ORBIT on rendered audio: amount 0 is the tone, a constant curve with a steady pull
// holds the attractor phase at c + increment / k (the read stops moving), a narrow capture window
// lets it run free, and a flat curve of 0.5 keeps the orbit reading on the carrier.
#include "ModesRig.h"

#include <gtest/gtest.h>

using namespace modes_test;

namespace
{
constexpr double kF = 375.0;

// RMS of x without its mean over [begin, end): what still moves.
double ac_rms (const std::vector<float>& x, size_t begin, size_t end)
{
    double mean = 0.0;
    for (size_t i = begin; i < end; ++i)
        mean += x[i];
    mean /= (double) (end - begin);
    double s = 0.0;
    for (size_t i = begin; i < end; ++i)
        s += (x[i] - mean) * (x[i] - mean);
    return std::sqrt (s / (double) (end - begin));
}
}

TEST (ChaoticModes, AmountZeroIsTheToneAndThePhasesRunOn)
{
    const auto plain = tone (4800);
    auto tri = triangle();
    const double inc = kF / kRate;
    for (int mode : { 10, 11 })
    {
        auto r = mode_rig (mode, tri.get(), 0.0f);
        r->render (64);
        const double before = mode == 10 ? mode_state (*r).attract_phase : mode_state (*r).orbit_phase;
        auto out = r->render (4736);
        out.insert (out.begin(), plain.begin(), plain.begin() + 64);
        EXPECT_EQ (max_difference (out, plain, 64), 0.0f) << mode;
        const double after = mode == 10 ? mode_state (*r).attract_phase : mode_state (*r).orbit_phase;
        const double moved = after - before + (after < before ? 1.0 : 0.0);
        const double expected = 4736 * inc - std::floor (4736 * inc);
        EXPECT_NEAR (moved, expected, 1e-3) << mode;
    }
}

TEST (ChaoticModes, AttractorSettlesOnTheCurveUnlessItsCaptureWindowIsNarrow)
{
    // Curve 0.3 everywhere, full amount: theta settles at 0.3 + inc / k with k = 1 - e^(-8 inc),
    // and the read there stops moving. With mod2 = -1 the pull acts only within 1/32 cycle of the
    // curve, which the settled error (about 1/8) never reaches: theta runs with the carrier.
    auto c = constant (0.3f);
    const double inc = kF / kRate;
    const double k = 1.0 - std::exp (-8.0 * inc);
    struct Case { float mod2; bool settles; };
    for (const auto& cs : { Case { 0.0f, true }, Case { -1.0f, false } })
    {
        auto r = mode_rig (10, c.get(), 1.0f);
        auto values = modulation (2, cs.mod2);
        r->call.values = &values;
        const auto out = r->render (24000);
        const double moving = ac_rms (out, 12000, out.size());
        if (cs.settles)
        {
            const double want = 0.3 + inc / k;
            EXPECT_NEAR (mode_state (*r).attract_phase, want - std::floor (want), 1e-4);
            EXPECT_LT (moving, 1e-3);
        }
        else
            EXPECT_GT (moving, 0.5);
    }
}

TEST (ChaoticModes, OrbitOnAFlatHalfCurveReadsAtTheCarrierPhase)
{
    const auto plain = tone (12000);
    auto half = constant (0.5f);
    auto r = mode_rig (11, half.get(), 1.0f);
    const auto out = r->render (12000);
    EXPECT_LT (max_difference (out, plain, 64), 0.01f);
    EXPECT_NEAR (amplitude (out, kF), amplitude (plain, kF), 0.005);
}
