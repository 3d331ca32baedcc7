// The "CRV" curve per voice: what each "CRV MODE" drives and how "C1".."C3" route the curve
// modulation, as a table over the mapping, and heard through the unison renderer (a pitch
// interval moves the note, a stereo place moves the voice, curve modulation reaches a mode).
#include "ModesRig.h"
#include "modules/ringmod/CurveModes.h"

#include <gtest/gtest.h>

using namespace modes_test;
using namespace sorbel::ringmod;
using ringmod_test::Driver;

TEST (CurveModes, EachModeDrivesItsTarget)
{
    auto c075 = constant (0.75f); // y = 0.75, u = 0.5
    struct Case
    {
        int mode;
        bool c1, c2, c3;
        std::function<void (const SORBEL_WarpCurveVoiceValues&, const CurveVoiceDrive&)> check;
    };
    const Case cases[] = {
        { 0, false, false, false, [] (auto& v, auto&) { EXPECT_TRUE (v.morph_override); EXPECT_FLOAT_EQ (v.morph_position, 0.75f); } },
        { 1, false, false, false, [] (auto& v, auto&) { EXPECT_DOUBLE_EQ (v.curve_ratio, 2.0); } },
        { 2, false, false, false, [] (auto&, auto& d) { EXPECT_DOUBLE_EQ (d.interval, 12.0); } },
        { 3, false, false, false, [] (auto&, auto& d) { EXPECT_DOUBLE_EQ (d.interval, 6.0); } },
        { 4, false, false, false, [] (auto&, auto& d) { EXPECT_DOUBLE_EQ (d.interval, 0.125); } },
        { 6, false, false, false, [] (auto&, auto& d) { EXPECT_FLOAT_EQ (d.start_phase, 0.75f); } },
        { 8, false, false, false, [] (auto&, auto& d) { EXPECT_NEAR (d.interval, 12.0 * std::log2 (6.0), 1e-9); } },
        { 9, false, false, false, [] (auto&, auto& d) { EXPECT_DOUBLE_EQ (d.interval, 12.0); } },
        { 10, false, false, false, [] (auto& v, auto&) { EXPECT_TRUE (v.level_on); EXPECT_FLOAT_EQ (v.level, 0.75f); } },
        { 11, false, false, false, [] (auto&, auto& d) { EXPECT_FLOAT_EQ (d.pan, 0.75f); } },
        { 12, false, false, false, [] (auto& v, auto&) { EXPECT_EQ (v.formant_type, 12); EXPECT_FLOAT_EQ (v.formant_position, 0.75f); } },
        { 21, false, false, false, [] (auto& v, auto&) { EXPECT_EQ (v.formant_type, 21); } },
        { 27, false, false, false, [] (auto& v, auto&) { EXPECT_EQ (v.formant_type, 27); } },
        { 28, false, false, false, [] (auto& v, auto&) { EXPECT_TRUE (v.forcing); EXPECT_EQ (v.formant_type, -1); } },
        // C1..C3: the lowest switch on sets the target, amount 2y - 1, beside the mode's own drive.
        { 0, true, true, false, [] (auto& v, auto&) { EXPECT_EQ (v.modulation_target, 1); EXPECT_FLOAT_EQ (v.modulation_amount, 0.5f); } },
        { 10, false, true, true, [] (auto& v, auto&) { EXPECT_EQ (v.modulation_target, 2); EXPECT_TRUE (v.level_on); } },
        { 2, false, false, true, [] (auto& v, auto& d) { EXPECT_EQ (v.modulation_target, 3); EXPECT_DOUBLE_EQ (d.interval, 12.0); } },
        { 2, false, false, false, [] (auto& v, auto&) { EXPECT_EQ (v.modulation_target, 0); } },
    };
    for (const auto& c : cases)
    {
        UnisonArgs a;
        a.curve_on = true;
        a.curve_mode = c.mode;
        a.curve_shape = c075.get();
        a.c1 = c.c1;
        a.c2 = c.c2;
        a.c3 = c.c3;
        SORBEL_WarpCurveVoiceValues v;
        CurveVoiceDrive d;
        fill_curve_voice (a, 0.3f, 0.5f, v, d);
        EXPECT_TRUE (v.active) << c.mode;
        SCOPED_TRACE (c.mode);
        c.check (v, d);
    }
    UnisonArgs off; // "CRV ON" off and no "M.M": nothing
    SORBEL_WarpCurveVoiceValues v;
    CurveVoiceDrive d;
    fill_curve_voice (off, 0.3f, 0.5f, v, d);
    EXPECT_FALSE (v.active);
    EXPECT_EQ (d.interval, 0.0);
}

TEST (CurveModes, IntervalsPlacesAndModulationReachTheVoices)
{
    // Two voices at A3 (220 Hz). "Octave" with the curve at 1 plays them two octaves up; "Pan"
    // with the curve at 0 puts both hard left; C1 with the curve at 0 takes HARMONICS' tilt to
    // its lowest, so the fundamental outgrows the eighth partial far more than on a flat set.
    auto one = constant (1.0f), zero = constant (0.0f), flat = constant (1.0f);
    {
        Driver d (&shape_test::tables());
        d.args.curve_on = true;
        d.args.curve_mode = kCurveOctave;
        d.args.curve_shape = one.get();
        d.press (57);
        d.run (0.3);
        EXPECT_NEAR (ringmod_test::crossing_frequency (d.left, 4800, d.left.size()), 880.0, 1.0);
    }
    {
        Driver d (&shape_test::tables());
        d.args.curve_on = true;
        d.args.curve_mode = kCurvePan;
        d.args.curve_shape = zero.get();
        d.args.unison_freq = 0.0f; // full width from 10 Hz up
        d.press (57);
        d.run (0.3);
        EXPECT_GT (rms (d.left, 4800, d.left.size()), 0.05);
        EXPECT_LT (rms (d.right, 4800, d.right.size()), 1e-4);
    }
    double tilt[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        Driver d (&shape_test::tables());
        d.args.shaper_on = true;
        d.args.shaper_shape = flat.get();
        d.args.shaper_st = 1.0f;
        d.args.warp_mode = 6;
        d.args.curve_on = true;
        d.args.curve_mode = kCurvePhase; // only where the notes start
        d.args.curve_shape = i == 0 ? one.get() : zero.get();
        d.args.c1 = i == 1;
        d.press (57);
        d.run (0.4);
        tilt[i] = amplitude (d.left, 220.0) / amplitude (d.left, 8 * 220.0);
    }
    EXPECT_GT (tilt[1], 8.0 * tilt[0]);
}
