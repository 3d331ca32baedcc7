// Raduro 2: rate constants, waveform frames, oscillator pitch and increment, the two-block mode
// change, the self fade-out of mode 0, waveform crossfades, hard sync and the capture modes.
#include "modules/capture/CaptureSlotFixture.h"
#include "modules/capture/RaduroWaves.h"
#include "modules/capture/Vorlo_FX_Raduro2.h"
#include "shapes/FastBezier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// The controls hold the addresses of this object's own floats: a test can change pitch or spread
// between runs and the next sub-block sees it, but a moved Raduro would leave them pointing into
// the old object.
struct Raduro
{
    std::unique_ptr<Vorlo_FX_Raduro2> module;
    float noise = 0.0f, volume = 1.0f, pitch = 0.5f, spread = 0.5f, dryWet = 1.0f;
    Vorlo_FX_Raduro2::Controls c;
    int triggers[67] {};

    explicit Raduro (int mode, double rate = kRate)
        : module (std::make_unique<Vorlo_FX_Raduro2> (rate, nullptr))
    {
        c.mode = mode;
        c.noise = { &noise, 0 };
        c.volume = { &volume, 0 };
        c.pitch = { &pitch, 0 };
        c.spread = { &spread, 0 };
        c.dry_wet = { &dryWet, 0 };
        c.on = true;
    }

    // Runs `blocks` sub-blocks of the input function; returns both output channels.
    std::pair<std::vector<float>, std::vector<float>> run (int blocks, const std::function<float (int64_t)>& in,
                                                           int64_t first = 0)
    {
        std::vector<float> outL, outR;
        float l[64], r[64];
        for (int b = 0; b < blocks; ++b)
        {
            // The filter works in place, so both channels are refilled for every sub-block. The
            // index passed to the input function is absolute: a test that continues a signal must
            // pass the frames already played as `first`, or the input jumps in phase.
            for (int i = 0; i < 64; ++i)
                l[i] = r[i] = in (first + b * 64 + i);
            module->filter (l, r, c, triggers, 64);
            outL.insert (outL.end(), l, l + 64);
            outR.insert (outR.end(), r, r + 64);
        }
        return { outL, outR };
    }
};

// In the ring modes a constant input of 1 leaves the oscillator itself as the output, scaled.
float one (int64_t) { return 1.0f; }

// Amplitude of the f Hz component of y[from..], Hann-windowed.
double tone_amplitude (const std::vector<float>& y, size_t from, double f)
{
    double re = 0.0, im = 0.0, wsum = 0.0;
    const size_t len = y.size() - from;
    for (size_t i = 0; i < len; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * kPi * (double) i / (double) (len - 1));
        re += w * y[from + i] * std::cos (2.0 * kPi * f * (double) i / kRate);
        im -= w * y[from + i] * std::sin (2.0 * kPi * f * (double) i / kRate);
        wsum += w;
    }
    // A sine of amplitude A at f sums to about A * wsum / 2, so doubling and dividing by the
    // window's sum gives A back. The window keeps tones at other frequencies from leaking into the
    // result.
    return 2.0 * std::hypot (re, im) / wsum;
}

double rising_crossings_per_second (const std::vector<float>& y, size_t from)
{
    int count = 0;
    for (size_t i = from + 1; i < y.size(); ++i)
        count += (y[i - 1] < 0.0f && y[i] >= 0.0f) ? 1 : 0;
    // One crossing more or less shifts the result by kRate / frames: over the 10752 frames
    // measured below that is 4.1 Hz, which is why the pitch checks allow 4 Hz.
    return count * kRate / (double) (y.size() - from);
}
}

TEST (Raduro2, RateConstants)
{
    struct Case { double rate; int n; };
    // The sync length is the largest whole number of steps that fits into 1. It stops growing at
    // high rates, 768000 giving the same 278 as 384000, while the level step still follows the
    // real rate.
    for (const Case k : { Case { 44100.0, 32 }, Case { 48000.0, 34 }, Case { 96000.0, 69 },
                          Case { 384000.0, 278 }, Case { 768000.0, 278 } })
    {
        Vorlo_FX_Raduro2 m (k.rate, nullptr);
        EXPECT_EQ (m.get_sync_length(), k.n) << k.rate;
        EXPECT_LE (m.get_sync_length() * m.get_sync_step(), 1.0f + 1e-6f);
        EXPECT_GT ((m.get_sync_length() + 1) * m.get_sync_step(), 1.0f);
        EXPECT_FLOAT_EQ (m.get_level_step(), (float) (50.0 / k.rate));
    }
}

TEST (Raduro2, WaveformFrames)
{
    fast_Bezier curves;
    struct Spot { int wave; int i; float value; };
    // A frame has 2048 samples, so one sine cycle peaks at 512 and bottoms at 1536. The paired
    // spots, such as 255 and 256 for wave 30, pin a jump to the exact sample.
    for (const Spot s : { Spot { 0, 512, 1.0f }, Spot { 3, 1024, 1.0f }, Spot { 3, 0, -1.0f },
                          Spot { 18, 0, -1.0f }, Spot { 21, 1024, 0.0f }, Spot { 30, 255, 1.0f },
                          Spot { 30, 256, -1.0f }, Spot { 38, 3, 1.0f }, Spot { 38, 4, -1.0f },
                          Spot { 28, 1023, 1.0f }, Spot { 1, 512, 1.0f }, Spot { 1, 1536, -1.0f } })
        EXPECT_NEAR (sorbel::capture::make_raduro_frame (s.wave, curves)[(size_t) s.i], s.value, 1e-5f)
            << s.wave << " at " << s.i;

    // "Saw 7" is shape 13: its low point sits at x = 39.86 / 64 with y = 0.01489.
    const auto saw7 = sorbel::capture::make_raduro_frame (27, curves);
    const auto low = std::min_element (saw7.begin(), saw7.end());
    // 39.86 / 64 * 2048 = 1275.5 gives the position. For the level, y maps to 2 * 0.01489 - 1 =
    // -0.9702, and the frame holds its square with the sign kept, about -0.941.
    EXPECT_NEAR (std::distance (saw7.begin(), low), 1275, 3);
    EXPECT_NEAR (*low, -0.9702f * 0.9702f, 2e-3f);

    // Every frame stays within -1..1; the shape-built ones loop without a step.
    for (int k = 0; k < sorbel::capture::kRaduroWaves; ++k)
    {
        const auto f = sorbel::capture::make_raduro_frame (k, curves);
        for (float v : f)
            ASSERT_LE (std::abs (v), 1.0f) << k;
        if ((k >= 24 && k <= 27) || (k >= 31 && k <= 34))
        {
            EXPECT_LT (std::abs (f.front() - f.back()), 0.05f) << k;
        }
    }
}

TEST (Raduro2, IncrementFollowsRootPitchAndOctave)
{
    struct Case { int mode; float root; float pitch; double rate; double inc; };
    // The increment is in frame samples per output sample: 329.63 Hz * 2048 / 44100 = 15.31, and
    // mode 2 runs an octave lower at half of that. The highest settings at 8000 Hz give 2047, one
    // short of the frame length.
    for (const Case k : { Case { 1, 0.5f, 0.5f, 44100.0, 15.31 }, Case { 2, 0.5f, 0.5f, 44100.0, 7.655 },
                          Case { 5, 1.0f, 1.0f, 8000.0, 2047.0 }, Case { 6, 0.0f, 0.0f, 44100.0, 0.38 } })
    {
        Raduro r (k.mode, k.rate);
        r.c.root = k.root;
        r.pitch = k.pitch;
        // Root and pitch reach the module through filter() alone, so one sub-block has to run
        // before the increment is read.
        r.run (1, one);
        EXPECT_NEAR (r.module->get_increment(), k.inc, k.inc * 3e-3) << k.mode << " " << k.root;
    }
}

TEST (Raduro2, OscillatorModesPlayTheNote)
{
    struct Case { int mode; float spread; double left; double right; };
    // Spread at 0.5 leaves both channels on the note; at 1.0 it divides the left pitch and
    // multiplies the right by 1.125, giving 293.0 and 370.8 Hz.
    for (const Case k : { Case { 5, 0.5f, 329.63, 329.63 }, Case { 6, 0.5f, 164.81, 164.81 },
                          Case { 5, 1.0f, 329.63 / 1.125, 329.63 * 1.125 } })
    {
        Raduro r (k.mode);
        r.c.root = 0.5f;
        r.spread = k.spread;
        const auto out = r.run (200, one);
        EXPECT_NEAR (rising_crossings_per_second (out.first, 2048), k.left, 4.0) << k.mode;
        EXPECT_NEAR (rising_crossings_per_second (out.second, 2048), k.right, 4.0) << k.mode;
    }
}

TEST (Raduro2, ModeChangeFadesOutThenIn)
{
    // Both modules run the same oscillator from the same start; one rings a constant input of 1
    // for ten blocks and then moves to mode 5, the other plays mode 5 throughout.
    Raduro changing (1), reference (5);
    changing.c.root = reference.c.root = 0.5f;
    changing.run (10, one);
    reference.run (10, one);
    changing.c.mode = 5;
    const auto out = changing.run (3, one, 640).first;
    const auto ref = reference.run (3, one, 640).first;
    EXPECT_EQ (changing.module->get_mode(), 5);
    for (int i = 0; i < 64; ++i)
    {
        // The ring output is twice the oscillator, hence the factor 2. At i = 31 the ramp is 0.5,
        // so the first block gives ref and the second half of ref; at i = 63 the old mode has
        // reached 0 and the new one full level.
        const float ramp = (float) (i + 1) / 64.0f;
        ASSERT_NEAR (out[(size_t) i], 2.0f * ref[(size_t) i] * (1.0f - ramp), 1e-6f) << i; // ring, fading out
        ASSERT_NEAR (out[(size_t) (64 + i)], ref[(size_t) (64 + i)] * ramp, 1e-6f) << i;    // oscillator, fading in
        // Exact equality: once the fade is over, no trace of the change may remain in level or
        // phase.
        ASSERT_EQ (out[(size_t) (128 + i)], ref[(size_t) (128 + i)]) << i;
    }
}

TEST (Raduro2, ModeZeroFadesItselfOutAndPassesTheInput)
{
    capture_test::SlotRig rig (15, kRate);
    rig.set (0, 0.0f);  // MOD
    rig.set (5, 0.5f);  // O.Vol
    rig.set (15, 1.0f); // Dry/Wet
    rig.set (16, 1.0f); // On
    float l[64], r[64];
    for (int b = 0; b < 10; ++b)
    {
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = 0.8f;
        rig.run (l, r, 64);
    }
    // "On" is still 1 here, so it is mode 0 itself that makes the slot inactive, and the last
    // block must then come through bit for bit.
    EXPECT_FALSE (rig.fx->get_is_active());
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (l[i], 0.8f);
}

TEST (Raduro2, WaveformChangesCrossfadeOverTwentyMilliseconds)
{
    Raduro r (5);
    r.run (20, one);
    EXPECT_EQ (r.module->get_wave_level (0), 1.0f);
    r.c.wave = 28;
    // Seven sub-blocks are 448 frames at 50 / 44100 a frame, so the new wave stands near 0.508 and
    // the old near 0.492. A full fade takes 882 frames; the next seven bring the total to 896, and
    // the levels must stop at exactly 1 and 0.
    r.run (7, one);
    EXPECT_NEAR (r.module->get_wave_level (28), 448.0f * 50.0f / 44100.0f, 1e-4f);
    EXPECT_NEAR (r.module->get_wave_level (0), 1.0f - 448.0f * 50.0f / 44100.0f, 1e-4f);
    r.run (7, one);
    EXPECT_EQ (r.module->get_wave_level (28), 1.0f);
    EXPECT_EQ (r.module->get_wave_level (0), 0.0f);
}

TEST (Raduro2, HardSyncFollowsTheInputsRisingZeroCrossings)
{
    // Oscillator at 329.6 Hz; input at 100 Hz (441 frames a period). With sync the output repeats
    // with the input's period; an input without zero crossings leaves the oscillator free.
    const auto input100 = [] (int64_t k) { return (float) std::sin (2.0 * kPi * 100.0 * (double) k / kRate + 0.1); };
    const auto positive = [] (int64_t k) { return 0.5f + 0.4f * (float) std::sin (0.01 * (double) k); };
    struct Case { bool sync; std::function<float (int64_t)> in; bool locked; };
    const Case cases[] = { { true, input100, true }, { false, input100, false }, { true, positive, false } };
    for (const auto& k : cases)
    {
        Raduro r (5);
        r.c.root = 0.5f;
        r.c.sync = k.sync;
        const auto out = r.run (100, k.in).first;
        float worst = 0.0f;
        // Comparing samples 441 apart tells the cases apart: a free oscillator makes about 3.3
        // cycles in that time, so it comes back out of phase. The first 3000 frames are left out
        // as start-up.
        for (size_t i = 3000; i + 441 < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i + 441] - out[i]));
        EXPECT_EQ (worst < 0.05f, k.locked) << k.sync << " worst " << worst;
    }

    // Without crossings the synced oscillator is the free one, once the reset that the start-up
    // state counts as a crossing has faded.
    Raduro freeRun (5), synced (5);
    synced.c.sync = true;
    const auto a = freeRun.run (40, positive).first;
    const auto b = synced.run (40, positive).first;
    for (size_t i = 256; i < a.size(); ++i)
        ASSERT_NEAR (a[i], b[i], 1e-5f) << i;
}

TEST (Raduro2, CaptureModesReplayTheTriggeredSlice)
{
    struct Case { int mode; double expectedHz; };
    for (const Case k : { Case { 3, 329.63 }, Case { 4, 164.81 } })
    {
        Raduro r (k.mode);
        r.c.root = 0.5f;
        r.c.trigger_choice = 13;
        const double inputHz = k.expectedHz;
        const auto sine = [&] (int64_t i) { return 0.5f * (float) std::sin (2.0 * kPi * inputHz * (double) i / kRate); };
        auto silent = r.run (30, sine);
        float loudest = 0.0f;
        for (size_t i = 256; i < silent.first.size(); ++i)
            loudest = std::max (loudest, std::abs (silent.first[i]));
        // With a full wet mix the input is not heard before a trigger, so the tone measured later
        // must come from the captured slice, not from the sine that goes on playing.
        EXPECT_EQ (loudest, 0.0f) << k.mode; // nothing captured yet

        // The trigger is up for one sub-block only, then cleared, so a single slice is taken. The
        // start indices 30 * 64 and 31 * 64 keep the sine continuous across the three runs.
        r.triggers[0] = r.triggers[66] = 1;
        r.run (1, sine, 30 * 64);
        r.triggers[0] = r.triggers[66] = 0;
        const auto out = r.run (100, sine, 31 * 64).first;
        EXPECT_GT (tone_amplitude (out, 1024, k.expectedHz), 0.35) << k.mode;
        // The second frequency is the other mode's note, an octave below for mode 3 and above for
        // mode 4, so a slice replayed in the wrong octave fails.
        EXPECT_LT (tone_amplitude (out, 1024, k.mode == 3 ? k.expectedHz / 2 : k.expectedHz * 2), 0.05) << k.mode;
    }
}
