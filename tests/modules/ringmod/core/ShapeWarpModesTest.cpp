// Modes 0 to 5 of the render core heard on a sine: each mode's law shows in the spectrum (drive
// and fold of the waveshaper, the side bands of amplitude and ring modulation, the curve
// oscillator, phase warp and FM staying harmonic), the level and wet streams mix the modulated
// tone against the plain one, and the render core off is the plain table read.
#include "CoreRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>

using namespace core_test;

namespace
{
constexpr double kF = 375.0; // 128 samples per cycle at 48 kHz

std::vector<float> plain_tone (int n, double hz = kF)
{
    Rig r (hz);
    r.call.core_on = false;
    return r.render (n);
}

float max_difference (const std::vector<float>& a, const std::vector<float>& b, size_t from)
{
    float worst = 0.0f;
    for (size_t i = from; i < a.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

// Amplitude of harmonic k of the period-4 triangle transfer (the identity shape folded) driven by
// g sin: the law the waveshaper must follow, integrated numerically.
double folded_harmonic (double g, int k)
{
    auto fold = [] (double u) {
        double y = std::abs (u);
        y = 4.0 * (y / 4.0 - std::floor (y / 4.0));
        const double v = y <= 1.0 ? y : (y <= 3.0 ? 2.0 - y : y - 4.0);
        return u < 0.0 ? -v : v;
    };
    constexpr int steps = 1 << 16;
    double acc = 0.0;
    for (int i = 0; i < steps; ++i)
    {
        const double t = 2.0 * M_PI * (i + 0.5) / steps;
        acc += fold (g * std::sin (t)) * std::sin (k * t);
    }
    return std::abs (2.0 * acc / steps);
}
}

TEST (ShapeWarpModes, RenderCoreOffIsThePlainReadAndLeavesModeStateAlone)
{
    const auto plain = plain_tone (4096);
    Rig r;
    r.call.core_on = false;
    r.call.mode = 5;
    auto shape = identity();
    r.call.shape = shape.get();
    const auto off = r.render (4096);
    EXPECT_EQ (max_difference (off, plain, 0), 0.0f);
    EXPECT_EQ (r.state().stored_mode, -1);
    EXPECT_EQ (r.state().smoothed, 0.0);

    r.call.core_on = true; // switching on selects the mode and starts its depth at the target
    r.render (64);
    EXPECT_EQ (r.state().stored_mode, 5);
    EXPECT_NEAR (r.state().smoothed, 1.0, 1e-12);
}

TEST (ShapeWarpModes, WaveshaperFollowsTheFoldLawAtTheDrive)
{
    // Identity shape: the drive is SP x the ratio switches; odd symmetry keeps even harmonics out.
    // The band-limited table sine peaks a little below 1: that peak is the shaper's input level.
    const double input = amplitude (plain_tone (24000), kF);
    struct Case { float sp; int flags; double drive; };
    for (const auto& c : { Case { 1.0f, 0, 1.0 }, Case { 3.0f, 0, 3.0 }, Case { 1.0f, kRatio2, 2.0 },
                           Case { 1.0f, kRatio3to2, 1.5 } })
    {
        Rig r;
        auto shape = identity (c.sp);
        r.call.shape = shape.get();
        r.call.mode = 0;
        r.call.ratio_flags = c.flags;
        const auto out = r.render (24000);
        for (int k : { 1, 3, 5 })
            EXPECT_NEAR (amplitude (out, k * kF), folded_harmonic (c.drive * input, k), 0.01) << c.sp << " x" << c.drive << " h" << k;
        EXPECT_LT (amplitude (out, 2 * kF), 1e-3) << c.drive;
    }
}

TEST (ShapeWarpModes, ModulatorModesMakeTheirSideBands)
{
    // Carrier f, modulator 1.5 f (the "3:2" switch): the identity curve is a ramp 0..1, whose
    // first harmonic has amplitude 1/pi. AM keeps half the carrier and adds bands of 1/(2 pi);
    // ring modulation removes the carrier and adds bands of 1/pi; the curve oscillator alone (a = 1)
    // is the ramp at 1.5 f, or twice it with "OW6DB".
    struct Case { int mode; bool ow6db; double carrier, lower, upper, modulator; };
    const double b = 1.0 / M_PI;
    for (const auto& c : { Case { 2, false, 0.5, b / 2, b / 2, 0.0 }, Case { 4, false, 0.0, b, b, 0.0 },
                           Case { 3, false, 0.0, 0.0, 0.0, b }, Case { 3, true, 0.0, 0.0, 0.0, 2 * b } })
    {
        Rig r;
        auto shape = identity();
        r.call.shape = shape.get();
        r.call.mode = c.mode;
        r.call.ratio_flags = kRatio3to2;
        r.call.modulator_ratio = 1.5;
        r.m->core->ow6db = c.ow6db;
        const auto out = r.render (24000);
        const double tol = 0.01;
        EXPECT_NEAR (amplitude (out, kF), c.carrier, tol) << c.mode;
        EXPECT_NEAR (amplitude (out, 0.5 * kF), c.lower, tol) << c.mode;
        EXPECT_NEAR (amplitude (out, 2.5 * kF), c.upper, tol) << c.mode;
        EXPECT_NEAR (amplitude (out, 1.5 * kF), c.modulator, tol) << c.mode;
    }
}

TEST (ShapeWarpModes, TheCurveOscillatorFollowsItsPitchOffsetAndAmountFromBlockToBlock)
{
    // The curve oscillator steps at f 2^(p (A - 1)) for an offset of p octaves and amount A: the
    // identity curve's ramp (first harmonic 1/pi) at f / 2 for two octaves at 0.5, at f again
    // when the offset goes or the amount rises to 1, and back at f / 2: each change heard in the
    // blocks after it.
    struct Step { double octaves; float amount; double hz; };
    const double b = 1.0 / M_PI;
    Rig r;
    auto shape = identity();
    r.call.shape = shape.get();
    r.call.mode = 3;
    for (const auto& s : { Step { 2.0, 0.5f, 0.5 * kF }, Step { 0.0, 0.5f, kF }, Step { 2.0, 0.5f, 0.5 * kF }, Step { 2.0, 1.0f, kF },
                           Step { 2.0, 0.5f, 0.5 * kF } })
    {
        r.call.pitch_offset = s.octaves * 65536.0;
        r.call.amount = s.amount;
        const auto out = r.render (24000);
        // A ramp at f / 2 has half the first harmonic's level at f; one at f has nothing at f / 2.
        EXPECT_NEAR (amplitude (out, s.hz), b, 0.01) << s.octaves << " " << s.amount;
        EXPECT_NEAR (amplitude (out, kF), s.hz == kF ? b : b / 2, 0.01) << s.octaves << " " << s.amount;
    }
}

TEST (ShapeWarpModes, ConstantCurvesScaleTheTone)
{
    // AM: g = 1 - A + A c; ring: g = 1 - A + A (2c - 1). Amount 0 leaves the tone as it is.
    struct Case { int mode; float curve, amount; double gain; };
    for (const auto& c : { Case { 2, 0.25f, 1.0f, 0.25 }, Case { 2, 0.25f, 0.0f, 1.0 }, Case { 4, 0.5f, 1.0f, 0.0 },
                           Case { 4, 1.0f, 1.0f, 1.0 }, Case { 4, 0.5f, 0.5f, 0.5 } })
    {
        Rig r;
        auto shape = constant (c.curve);
        r.call.shape = shape.get();
        r.call.mode = c.mode;
        r.call.amount = c.amount;
        const auto out = r.render (24000);
        EXPECT_NEAR (amplitude (out, kF), c.gain, 0.01) << c.mode << " " << c.curve << " " << c.amount;
    }
}

TEST (ShapeWarpModes, WarpAndFmStayHarmonicAndTheIdentityWarpIsThePlainTone)
{
    const auto plain = plain_tone (24000);
    {
        Rig r; // phase warp through the identity curve reads the table where it is
        auto shape = identity();
        r.call.shape = shape.get();
        r.call.mode = 1;
        EXPECT_LT (max_difference (r.render (24000), plain, 256), 2e-3f);
    }
    // A triangle curve: every line lies on the grid of the carrier and modulator frequencies;
    // `line` is a harmonic the modulation creates. FM at 3:2 puts equal first side bands at
    // 0.5 f and 2.5 f.
    struct Case { int mode; int flags; double ratio, base, line; };
    for (const auto& c : { Case { 1, 0, 1.0, kF, 3 * kF }, Case { 1, kRatio3to2, 1.5, kF / 2, 2.5 * kF },
                           Case { 5, 0, 1.0, kF, 2 * kF }, Case { 5, kRatio3to2, 1.5, kF / 2, 0.5 * kF } })
    {
        Rig r;
        auto shape = triangle();
        r.call.shape = shape.get();
        r.call.mode = c.mode;
        r.call.ratio_flags = c.flags;
        r.call.modulator_ratio = c.ratio;
        const auto out = r.render (40000);
        EXPECT_LT (inharmonic_db (out, c.base, kRate), -60.0) << c.mode << " " << c.ratio;
        EXPECT_LT (amplitude (out, kF), 0.95) << c.mode; // energy moved off the carrier...
        EXPECT_GT (amplitude (out, c.line), 0.05) << c.mode; // ...into new lines
        if (c.mode == 5 && c.ratio == 1.5)
        {
            EXPECT_NEAR (amplitude (out, 0.5 * kF), amplitude (out, 2.5 * kF), 0.005);
        }
    }
}

TEST (ShapeWarpModes, FmDepthReturnsToThePlainPhase)
{
    const auto plain = plain_tone (48000);
    Rig r;
    auto shape = triangle();
    r.call.shape = shape.get();
    r.call.mode = 5;
    auto first = r.render (24000);
    r.call.amount = 0.0f; // depth taken away: within the 5 ms smoothing the offset goes home
    auto second = r.render (24000);
    first.insert (first.end(), second.begin(), second.end());
    EXPECT_EQ (r.state().fm_offset, 0.0);
    EXPECT_EQ (r.state().smoothed, 0.0);
    EXPECT_LT (max_difference (first, plain, 24000 + 2400), 1e-4f);
    EXPECT_GT (max_difference (first, plain, 0), 0.1f);
}

TEST (ShapeWarpModes, FmPhasesMadeAheadGiveTheSamplesOfPhasesSteppedAgain)
{
    // Two voices alike, one of which forgets the modulator phases made beside each block's read
    // offsets before every block: once the depth has arrived (the offsets' run), across a new
    // pitch (a new step from the same phase), a phase moved by hand (the same step from another
    // phase), and blocks shorter and longer than the one before, the samples are the same to the
    // bit, and the kept phases were taken (their blocks follow one another).
    auto shape = triangle();
    Rig kept, fresh;
    for (Rig* r : { &kept, &fresh })
    {
        r->call.shape = shape.get();
        r->call.mode = 5;
    }
    struct Stretch
    {
        double hz;
        int n, chunk;
        double phase; // the modulator phase set before the stretch (-1: as it is)
    };
    const Stretch stretches[] = { { 375.0, 12800, 64, -1.0 }, { 375.0, 111, 37, -1.0 },  { 375.0, 640, 64, -1.0 },  { 412.5, 640, 64, -1.0 },
                                  { 412.5, 640, 64, 0.25 },   { 375.0, 200, 50, -1.0 },  { 375.0, 640, 64, 0.999 }, { 2900.0, 640, 64, -1.0 } };
    for (const auto& st : stretches)
    {
        for (Rig* r : { &kept, &fresh })
        {
            r->set_frequency (st.hz);
            if (st.phase >= 0.0)
                r->state().main_phase = st.phase;
        }
        for (int done = 0; done < st.n; done += st.chunk)
        {
            const int chunk = std::min (st.chunk, st.n - done);
            fresh.next_phases().count = 0;
            const auto want = fresh.render (chunk, chunk);
            const auto got = kept.render (chunk, chunk);
            for (int i = 0; i < chunk; ++i)
                ASSERT_EQ (std::bit_cast<uint32_t> (got[(size_t) i]), std::bit_cast<uint32_t> (want[(size_t) i])) << st.hz << " " << done << " " << i;
        }
        EXPECT_GT (kept.next_phases().count, 0) << st.hz;
        EXPECT_EQ (kept.next_phases().from, std::bit_cast<uint64_t> (kept.state().main_phase)) << st.hz;
    }
}

TEST (ShapeWarpModes, LevelZeroKeepsTheToneAndFullLevelWithoutWetSilences)
{
    const auto plain = plain_tone (4096);
    for (int mode : { 0, 1, 2, 3, 4, 5 })
    {
        auto shape = triangle();
        for (float a : { 0.0f, 1.0f })
        {
            Rig r;
            r.call.shape = shape.get();
            r.call.mode = mode;
            r.level = a;
            r.wet = a == 0.0f ? 1.0f : 0.0f;
            const auto out = r.render (4096);
            // Past the voice shaper's 200-sample enable fade (mode 0).
            const float err = max_difference (out, a == 0.0f ? plain : std::vector<float> (4096, 0.0f), 512);
            EXPECT_LT (err, 2e-3f) << "mode " << mode << " a " << a;
        }
    }
}

TEST (ShapeWarpModes, OversamplingTakesModulationAliasingDown)
{
    // A 5 kHz tone modulated at eight times its frequency by a triangle curve: at the base rate
    // the 40 kHz modulator folds into the audio band; through the voice shaper's 16x oversampler
    // only the triangle's far harmonics (1/k^2) fold back. (The frequency modulation integrates
    // its modulator over each step, which already takes some 3 dB off the base rate's fold.)
    for (int mode : { 1, 2, 5 })
    {
        double db[2];
        for (int os = 0; os < 2; ++os)
        {
            Rig r (5000.0);
            auto shape = triangle();
            r.call.shape = shape.get();
            r.call.mode = mode;
            r.call.ratio_flags = kRatio2 | kRatio4;
            r.call.modulator_ratio = 8.0;
            r.call.oversampled = os == 1;
            db[os] = inharmonic_db (r.render (40000), 5000.0, kRate);
        }
        EXPECT_LT (db[1], -50.0) << mode;
        EXPECT_LT (db[1], db[0] - 15.0) << mode;
    }
}

TEST (ShapeWarpModes, AmountSweepsAndModeChangesDoNotClick)
{
    // A 110 Hz tone: the largest sample-to-sample step while the amount sweeps from 0 to 1 in a
    // second, or while the mode changes every 125 blocks, stays within what the steady sounds
    // themselves step. Each mode gets a curve without a step of its own: a phase map from 0 to 1
    // for the phase warp, the triangle (equal ends) for the modulators.
    auto tri = triangle();
    auto bend = store_of ({ { 0.0f, 0.0f, 0.9f, 0.1f, 1.0f, 1.0f } });
    auto largest_step = [] (const std::vector<float>& x, size_t from) {
        float w = 0.0f;
        for (size_t i = from + 1; i < x.size(); ++i)
            w = std::max (w, std::abs (x[i] - x[i - 1]));
        return w;
    };
    auto steady = [&] (int mode, NIRD_SHAPE_Store* shape, float amount) {
        Rig r (110.0);
        r.call.shape = shape;
        r.call.mode = mode;
        r.call.amount = amount;
        return largest_step (r.render (24000), 1000);
    };

    float loudest_step = 0.0f;
    for (int mode = 0; mode < 6; ++mode)
    {
        auto* shape = mode == 1 ? bend.get() : tri.get();
        const float ends = std::max (steady (mode, shape, 0.0f), steady (mode, shape, 1.0f));
        Rig r (110.0);
        r.call.shape = shape;
        r.call.mode = mode;
        std::vector<float> out;
        for (int b = 0; b < 750; ++b)
        {
            r.call.amount = (float) b / 749.0f;
            const auto o = r.render (64);
            out.insert (out.end(), o.begin(), o.end());
        }
        EXPECT_LT (largest_step (out, 0), 1.3f * ends) << mode;
        loudest_step = std::max (loudest_step, steady (mode, tri.get(), 1.0f));
    }

    Rig r (110.0);
    r.call.shape = tri.get();
    std::vector<float> out;
    for (int b = 0; b < 1500; ++b)
    {
        r.call.mode = (b / 125) % 6;
        r.call.core_on = (b / 125) % 7 != 6; // and the core off now and then
        const auto o = r.render (64);
        out.insert (out.end(), o.begin(), o.end());
    }
    EXPECT_LT (largest_step (out, 0), 1.5f * loudest_step);
}
