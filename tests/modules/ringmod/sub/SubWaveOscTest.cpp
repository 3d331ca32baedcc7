// The sub-effect wave oscillator on its own: overlapping wave fades, the in-phase restart when
// "L/R" returns to the centre, hard sync on every D-th rising crossing and never sooner than 2N
// samples, the note-start tail crossfade, the velocity level and the output level.
#include "SubTestSupport.h"

#include <gtest/gtest.h>

using namespace sub_test;
using sorbel::ringmod::SubWaveOsc;

namespace
{
struct Osc
{
    SubWaveOsc osc;
    SubWaveOsc::Render r;
    double rate;

    Osc (int waves, double sampleRate, double hz) : osc (waves, 64), rate (sampleRate)
    {
        osc.set_Samplerate (sampleRate);
        r.increment = 2048.0 * hz / sampleRate;
    }

    // Renders `samples` in calls of `call` samples; the input (for the sync) by absolute index.
    std::vector<float> run (int samples, const std::function<float (size_t)>& input = {}, int call = 64)
    {
        std::vector<float> out;
        float in[64], l[64], rr[64];
        for (int done = 0; done < samples; done += call)
        {
            const int n = std::min (call, samples - done);
            for (int k = 0; k < n; ++k)
                in[k] = input ? input ((size_t) (done + k)) : 0.0f;
            r.input_left = r.input_right = in;
            osc.render (r, l, rr, n);
            out.insert (out.end(), l, l + n);
            r.starts_at_note = false;
        }
        return out;
    }
};

float largest_difference (const std::vector<float>& x, size_t begin, size_t end, size_t lag)
{
    float worst = 0.0f;
    for (size_t i = begin; i + lag < end; ++i)
        worst = std::max (worst, std::abs (x[i] - x[i + lag]));
    return worst;
}
}

TEST (SubWaveOsc, ASecondWaveChangeDuringAFadeStartsAThirdFade)
{
    Osc o (39, 44100.0, 220.0);
    o.run (2000);
    o.r.wave = 5;
    o.run (320);
    o.r.wave = 10;
    o.run (64);
    const float step = 50.0f / 44100.0f;
    EXPECT_NEAR (o.osc.get_wave_gain (0), 1.0f - 384 * step, 1e-4f);
    EXPECT_NEAR (o.osc.get_wave_gain (5), 256 * step, 1e-4f);
    EXPECT_NEAR (o.osc.get_wave_gain (10), 64 * step, 1e-4f);
    EXPECT_TRUE (o.osc.is_wave_on (10) && ! o.osc.is_wave_on (5) && ! o.osc.is_wave_on (0));
    o.osc.update_fade_pending (10);
    EXPECT_TRUE (o.osc.is_fade_pending());
    // 882 samples (20 ms) after its start the last fade is complete and the others are silent.
    o.run (832);
    o.osc.update_fade_pending (10);
    EXPECT_EQ (o.osc.get_wave_gain (10), 1.0f);
    EXPECT_EQ (o.osc.get_wave_gain (0), 0.0f);
    EXPECT_EQ (o.osc.get_wave_gain (5), 0.0f);
    EXPECT_FALSE (o.osc.is_fade_pending());
}

TEST (SubWaveOsc, LrBackToTheCentreRestartsBothSidesInPhase)
{
    // a plays with its sides apart, then returns to the centre; b stays centred and is restarted
    // by a note start at the same moment: from then on a's two sides and b are one signal.
    Osc a (1, 48000.0, 220.0), b (1, 48000.0, 220.0);
    a.r.start_phase = b.r.start_phase = 512;
    a.r.lr = 0.7f;
    a.r.ratio_left = 1.0 / 1.05;
    a.r.ratio_right = 1.05;
    float l[64], r[64], bl[64], br[64];
    for (int i = 0; i < 50; ++i)
    {
        a.osc.render (a.r, l, r, 64);
        b.osc.render (b.r, bl, br, 64);
    }
    EXPECT_GT (std::abs (l[10] - r[10]) + std::abs (l[40] - r[40]), 1e-3f);
    a.r.lr = 0.5f;
    a.r.ratio_left = a.r.ratio_right = 1.0;
    SubWaveOsc::NoteStart s;
    s.start_phase = 512;
    b.osc.note_start (s);
    for (int i = 0; i < 20; ++i)
    {
        a.osc.render (a.r, l, r, 64);
        b.osc.render (b.r, bl, br, 64);
        for (int k = 0; k < 64; ++k)
        {
            ASSERT_EQ (l[k], r[k]) << i << " " << k;
            ASSERT_NEAR (l[k], bl[k], 1e-6f) << i << " " << k;
        }
    }
}

TEST (SubWaveOsc, HardSyncRestartsOnEveryDthRisingCrossingAndNeverSoonerThanTwoCrossfades)
{
    // The output repeats with the restarts: a 294 Hz oscillator synced to a 100 Hz input repeats
    // every 480 samples at 48 kHz, or every 1440 with divider choice 2. A 2 kHz input crosses
    // every 24 samples, but the hold-off of 2N = 34 samples lets only every second crossing
    // restart (in the 8-sample calls the slot makes when the sync is on).
    struct Case { double input_hz; int choice; bool sync; int call; size_t period, not_period; };
    for (const auto& c : { Case { 100.0, 0, true, 64, 480, 240 }, Case { 100.0, 2, true, 64, 1440, 480 },
                           Case { 2000.0, 0, true, 8, 48, 24 }, Case { 100.0, 0, false, 64, 0, 480 } })
    {
        Osc o (1, 48000.0, note_hz (62));
        EXPECT_EQ (o.osc.get_sync_length(), 17);
        o.r.sync = c.sync;
        o.osc.set_divider (c.choice);
        const auto in = [&] (size_t i) { return (float) std::sin (2.0 * M_PI * c.input_hz * ((double) i + 0.25) / 48000.0); };
        const auto out = o.run (48000, in, c.call);
        if (c.period > 0)
        {
            EXPECT_LT (largest_difference (out, 4800, out.size(), c.period), 1e-4f) << c.input_hz << " " << c.choice;
        }
        EXPECT_GT (largest_difference (out, 4800, out.size(), c.not_period), 0.02f) << c.input_hz << " " << c.choice;
    }
}

TEST (SubWaveOsc, NoteStartTailCrossfadesFromTheOldPhaseIntoTheRestart)
{
    // Three twins: A restarts with a tail (low-volume start while sounding), B restarts without
    // one, C runs on. A begins on C's old phase and crosses linearly into B over 20 ms.
    Osc a (1, 44100.0, 233.0), b (1, 44100.0, 233.0), c (1, 44100.0, 233.0);
    a.run (3000);
    b.run (3000);
    c.run (3000);
    SubWaveOsc::NoteStart s;
    s.start_phase = 0;
    s.last_volume = 1.0f;
    s.low_volume = true;
    a.osc.note_start (s);
    EXPECT_TRUE (a.osc.is_tail_active());
    s.last_volume = 0.0f;
    s.low_volume = false;
    b.osc.note_start (s);
    EXPECT_FALSE (b.osc.is_tail_active());
    a.r.starts_at_note = b.r.starts_at_note = true;
    const auto ya = a.run (1200), yb = b.run (1200), yc = c.run (1200);
    const int length = a.osc.get_tail_length();
    ASSERT_EQ (length, 882);
    float fade = 0.0f;
    for (int k = 0; k < length; ++k)
    {
        ASSERT_NEAR (ya[(size_t) k], fade * yb[(size_t) k] + (1.0f - fade) * yc[(size_t) k], 1e-5f) << k;
        fade += 1.0f / (float) length;
    }
    for (size_t k = (size_t) length; k < ya.size(); ++k)
        ASSERT_NEAR (ya[k], yb[k], 1e-6f) << k;
    EXPECT_FALSE (a.osc.is_tail_active());
    float apart = 0.0f; // the restart really moved the phase
    for (size_t k = 0; k < 200; ++k)
        apart = std::max (apart, std::abs (yb[k] - yc[k]));
    EXPECT_GT (apart, 0.05f);
}

TEST (SubWaveOsc, OutputLevelAndSmoothedVelocityLevel)
{
    Osc o (1, 44100.0, 220.0);
    const auto steady = o.run (44100);
    float peak = 0.0f;
    for (float v : steady)
        peak = std::max (peak, std::abs (v));
    EXPECT_NEAR (peak, SubWaveOsc::kOutputGain, 0.002f); // a full-scale sine at 0.1259

    // "V2A" on with full depth: a note start while sounding latches velocity 0.5; the level then
    // moves there with a 3 ms time constant.
    SubWaveOsc::NoteStart s;
    s.v2a = true;
    s.v2a_level = 1.0f;
    s.velocity = 0.5f;
    s.last_volume = 0.8f;
    o.osc.note_start (s);
    EXPECT_EQ (o.osc.get_latched_level(), 0.5f);
    EXPECT_EQ (o.osc.get_level(), 1.0f);
    o.r.v2a = true;
    o.r.smoothing = (float) (1.0 - std::exp (-1.0 / (0.003 * 44100.0)));
    o.run (128);
    const float after_3ms = 0.5f + 0.5f * std::exp (-128.0f / (0.003f * 44100.0f));
    EXPECT_NEAR (o.osc.get_level(), after_3ms, 0.01f);
    o.run (4410);
    EXPECT_EQ (o.osc.get_level(), 0.5f);
}
