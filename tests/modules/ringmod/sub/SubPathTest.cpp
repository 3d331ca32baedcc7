// The sub-effect path through the module: the edge cases of its steps (dry/wet law, volume ramp,
// two-call mode change, glide, bend limit, sub-effects that pass or replace the signal, wave
// index limit), the oscillator's pitch measured on its output, the note-start rule read from the
// output's phase, and the beat-slice capture replaying at the played pitch.
#include "SubTestSupport.h"

#include <gtest/gtest.h>

using namespace sub_test;

namespace
{
// The index counts from 0 again in every run() call, so a single run on a fresh harness can be
// compared directly with input_sine (i).
float input_sine (size_t i) { return 0.5f * std::sin (0.0731f * (float) i); }

// Each check builds its own Harness, so no state passes from one case to the next. A failing
// ASSERT returns only from that check, and the cases after it still run.
struct EdgeCase
{
    const char* name;
    std::function<void()> check;
};
}

TEST (SubPath, EdgeCases)
{
    const std::vector<EdgeCase> cases {
        { "Dry/Wet constant 0 returns before any work", [] {
             Harness h (2, 44100.0);
             h.dry_wet = 0.0f;
             h.run (640, input_sine);
             for (size_t i = 0; i < h.left.size(); ++i)
                 ASSERT_EQ (h.left[i], input_sine (i)) << i;
             // The unchanged output alone would not prove an early return. The mode still at -1
             // and the volume not yet started show that the call left this state untouched.
             EXPECT_EQ (h.path().stored_mode, -1);
             EXPECT_FALSE (h.path().volume_started);
         } },
        { "Dry/Wet 0.25, 0.5 and 1 mix wet and dry by the law", [] {
             for (float d : { 0.25f, 0.5f, 1.0f })
             {
                 Harness h (2, 44100.0);
                 h.base.mode = 0;
                 h.volume = 0.5f;
                 h.dry_wet = d;
                 h.run (1280, input_sine);
                 // The wet weight is min (1, 2d) times the volume 0.5, the dry weight min (1, 2 -
                 // 2d). For d = 0.25, 0.5 and 1 the gains are 0.25 + 1 = 1.25, 0.5 + 1 = 1.5 and
                 // 0.5 + 0 = 0.5, so both signals are at full weight in the middle.
                 const float gain = std::min (1.0f, 2.0f * d) * 0.5f + std::min (1.0f, 2.0f - 2.0f * d);
                 for (size_t i = 640; i < h.left.size(); ++i)
                     ASSERT_NEAR (h.left[i], gain * input_sine (i), 1e-5f) << d << " " << i;
             }
         } },
        { "A note start on a jump of Volume from 1 to 0 ramps over 89 samples at 44.1 kHz", [] {
             Harness h (2, 44100.0);
             h.base.mode = 0;
             // With a constant input of 1 the output is the volume gain itself, so the ramp can be
             // read off sample by sample.
             h.run (640, [] (size_t) { return 1.0f; });
             h.volume = 0.0f;
             const size_t start = h.left.size();
             h.run (192, [] (size_t) { return 1.0f; }, true);
             // The first sample still has the old volume: k = 0 gives 89/89 = 1, k = 88 gives
             // 1/89, and from k = 89 on the output is 0.
             for (size_t k = 0; k < 192; ++k)
                 ASSERT_NEAR (h.left[start + k], k < 89 ? (89.0f - (float) k) / 89.0f : 0.0f, 1e-5f) << k;
         } },
        { "Modulation 5 to 6: one call fades the oscillator out, the next fades the flanger in", [] {
             Harness h (2, 44100.0);
             h.run (2048);
             // The input is silent, so anything heard in the first call after the mode change must
             // come from the oscillator.
             float l[64] = {}, r[64] = {};
             h.base.mode = 6;
             h.call (l, r, 64);
             // The old mode stays stored for this call because it still renders the block, down to
             // exactly 0 at the last sample. Only the next call takes over mode 6.
             EXPECT_EQ (h.path().stored_mode, 5);
             EXPECT_GT (std::abs (l[0]) + std::abs (l[10]), 1e-3f); // still the oscillator
             EXPECT_EQ (l[63], 0.0f);
             // The call works in place and has overwritten the buffers, so the steady input has to
             // be written anew.
             for (int k = 0; k < 64; ++k)
                 l[k] = r[k] = 0.5f;
             h.call (l, r, 64);
             EXPECT_EQ (h.path().stored_mode, 6);
             // The flanger's output on a steady input is nearly steady (x 0.777), faded in linearly.
             EXPECT_NEAR (l[63], 0.5f * 0.777f, 0.03f);
             // The fade-in gain is (k + 1) / 64, which is 1/64 at the first sample and 1 at the
             // last. On a nearly steady output, 64 times the first sample therefore comes close to
             // the last one.
             EXPECT_NEAR (64.0f * l[0], l[63], 0.05f * l[63]);
         } },
        { "Sl Up 0.5 glides up at 2 semitones per second", [] {
             Harness h (2, 48000.0);
             h.base.slide_up = 0.5f;
             h.note = note_value (48);
             h.run (64);
             const double start = h.path().current_increment;
             // The target is 12 semitones away, six seconds at this rate, so the glide is still
             // under way when it is measured after one second.
             h.note = note_value (60);
             h.run (48000);
             EXPECT_NEAR (12.0 * std::log2 (h.path().current_increment / start), 2.0, 0.01);
         } },
        { "PB and PBRNG at 1 bend up 48 semitones, stopping at the table's top note", [] {
             for (int note : { 60, 100 })
             {
                 Harness h (2, 48000.0);
                 h.pitch_bend = 1.0f;
                 h.base.pitch_bend_range = 1.0f;
                 h.note = note_value (note);
                 h.run (64);
                 // Note 60 reaches 108, inside the table. Note 100 would reach 148 and is held at
                 // 127.
                 EXPECT_NEAR (h.path().last_frequency, note_hz (std::min (note + 48, 127)), 1e-6) << note;
             }
         } },
        { "Modulation 2 in variants 3 and 4 passes the signal unchanged", [] {
             for (int variant : { 3, 4 })
             {
                 Harness h (variant, 44100.0);
                 h.base.mode = 2;
                 // The offset is moved off its neutral 0.5, so an unchanged output also shows that
                 // it has no effect in this mode here.
                 h.pitch_post = 0.9f;
                 h.run (1280, input_sine);
                 for (size_t i = 640; i < h.left.size(); ++i)
                     ASSERT_NEAR (h.left[i], input_sine (i), 1e-5f) << variant << " " << i;
             }
         } },
        { "Modulation 1: Wet Gain is the notch depth, and 0 leaves the signal as it is", [] {
             Harness h (2, 44100.0);
             h.base.mode = 1;
             h.wet_gain = 0.0f; // as a post gain this would be 0.1
             h.run (1280, input_sine);
             for (size_t i = 640; i < h.left.size(); ++i)
                 ASSERT_NEAR (h.left[i], input_sine (i), 1e-6f) << i;
         } },
        { "Modulation 1 with a per-sample Pitch retunes once per 8 samples, at each chunk's first", [] {
             Harness h (2, 44100.0);
             h.base.mode = 1;
             float sweep[64], l[64] = {}, r[64] = {};
             for (int k = 0; k < 64; ++k)
                 sweep[k] = (float) k / 64.0f;
             for (int n : { 64, 61 })
             {
                 auto a = h.args (l, r, n);
                 // The pointer comes with a stride of 1, which gives the path a new Pitch value
                 // for each sample.
                 a.pitch = { sweep, 1 };
                 h.module->SUB_Filter (a);
                 // Both lengths have their last chunk at sample 56: 63 / 8 * 8 and 60 / 8 * 8. The
                 // expected centre is 2490 * 0.875 + 10 = 2188.75 Hz, even where that chunk holds
                 // only 5 samples.
                 const int last_chunk = (n - 1) / 8 * 8;
                 EXPECT_FLOAT_EQ (h.path().equaliser.get_centre(), 2490.0f * sweep[last_chunk] + 10.0f) << n;
             }
         } },
        { "OSC Type above 0 in variant 2 plays the last of the 39 waves", [] {
             Harness last (2, 44100.0);
             last.base.wave_index = 38;
             last.run (2048);
             // One index just past the last wave and one far beyond it must both give output
             // identical to that of wave 38.
             for (int index : { 39, 311 })
             {
                 Harness h (2, 44100.0);
                 h.base.wave_index = index;
                 h.run (2048);
                 EXPECT_EQ (h.left, last.left) << index;
             }
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check();
    }
}

TEST (SubPath, OscillatorPlaysAtThePitchOfNoteOffsetsBendAndVariant)
{
    // `semitones` is the expected note after all offsets, `octave` the factor of the variant: 1,
    // 0.5 or 0.25. The rows work out as 96 semitones per unit of Pitch around 0.5, 4 for the fine
    // offset, 24 for the post offset and 96 times the range for the bend. With osc_note set, the
    // Pitch of 0.9 adds nothing.
    struct Case { int note; float pitch, fine, post, bend, range; bool osc_note; int variant; double semitones, octave; };
    for (const auto& c : { Case { 57, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, false, 2, 57.0, 1.0 },
                           Case { 57, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, false, 3, 57.0, 0.5 },
                           Case { 57, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, false, 4, 57.0, 0.25 },
                           Case { 60, 0.625f, 0.5f, 0.5f, 0.5f, 0.0f, false, 2, 72.0, 1.0 },
                           Case { 60, 0.9f, 0.5f, 0.5f, 0.5f, 0.0f, true, 2, 60.0, 1.0 },
                           Case { 60, 0.5f, 0.75f, 0.5f, 0.5f, 0.0f, false, 2, 61.0, 1.0 },
                           Case { 60, 0.5f, 0.5f, 0.25f, 0.5f, 0.0f, false, 3, 54.0, 0.5 },
                           Case { 60, 0.5f, 0.5f, 0.5f, 0.75f, 0.25f, false, 2, 66.0, 1.0 },
                           Case { 45, 0.5f, 0.625f, 0.5f, 0.5f, 0.0f, false, 4, 45.5, 0.25 } })
    {
        Harness h (c.variant, 48000.0);
        h.note = note_value (c.note);
        h.pitch = c.pitch;
        h.fine_post = c.fine;
        h.pitch_post = c.post;
        h.pitch_bend = c.bend;
        h.base.pitch_bend_range = c.range;
        h.base.osc_note = c.osc_note ? 1 : 0;
        h.run (48000);
        // Between two table notes the frequency is interpolated linearly in Hz.
        const double k = std::floor (c.semitones), frac = c.semitones - k;
        // Example for 45.5 in variant 4: halfway between 110 Hz and 116.54 Hz is 113.27 Hz, and a
        // quarter of that is 28.32 Hz.
        const double expected = c.octave * ((1.0 - frac) * note_hz (k) + frac * note_hz (k + 1.0));
        const double f = crossing_frequency (h.left, 4800, h.left.size(), 48000.0);
        EXPECT_NEAR (cents (f, expected), 0.0, 1.0) << c.note << " variant " << c.variant << ": " << f;
    }
}

TEST (SubPath, NoteStartRestartsThePhaseByLastVolumeLegatoAndLowVolume)
{
    // Before the note start the path plays at `before` (0: silent); from the note start on at 1.
    // The output 2000 samples later shows whether the phase restarted: it matches a path that
    // started fresh at that moment, or one that ran on without a note start.
    struct Case { float before; bool legato, low; bool restart; };
    // The rows pair legato on with legato off: the expected restart depends only on a silent past
    // or the low flag, and legato changes neither outcome.
    for (const auto& c : { Case { 0.0f, true, false, true }, Case { 0.0f, false, false, true },
                           Case { 0.5f, false, false, false }, Case { 0.5f, true, false, false },
                           Case { 0.5f, true, true, true }, Case { 0.5f, false, true, true } })
    {
        Harness test (2, 48000.0), ran_on (2, 48000.0), fresh (2, 48000.0);
        for (auto* h : { &test, &ran_on, &fresh })
        {
            h->note = note_value (57);
            h->base.legato = c.legato;
        }
        for (auto* h : { &test, &ran_on })
        {
            h->volume = c.before;
            // 5000 samples are about 22.92 periods of 220 Hz. As this is not a whole number, a
            // phase that ran on differs audibly from one that restarted.
            h->run (5000);
            h->volume = 1.0f;
        }
        test.run (4000, {}, true, c.low);
        ran_on.run (4000);
        fresh.run (4000, {}, true);
        float to_fresh = 0.0f, to_ran_on = 0.0f;
        // The first 2000 samples are skipped because the volume may still be moving from `before`
        // to 1 there, which would hide the phase comparison.
        for (size_t k = 2000; k < 4000; ++k)
        {
            to_fresh = std::max (to_fresh, std::abs (test.left[5000 + k] - fresh.left[k]));
            to_ran_on = std::max (to_ran_on, std::abs (test.left[5000 + k] - ran_on.left[5000 + k]));
        }
        if (c.restart)
            EXPECT_LT (to_fresh, 1e-4f) << c.before << " " << c.legato << " " << c.low;
        else
            EXPECT_LT (to_ran_on, 1e-4f) << c.before << " " << c.legato << " " << c.low;
        // The output must also miss the other reference. If both references sounded alike, the
        // match above would prove nothing about the phase.
        EXPECT_GT (c.restart ? to_ran_on : to_fresh, 0.01f) << c.before << " " << c.legato << " " << c.low;
    }
}

TEST (SubPath, CaptureReplaysATriggeredSliceAtThePlayedPitchAndBlendsByDade)
{
    // A steady 220 Hz input is captured on a trigger while note 57 (220 Hz) plays; with the
    // input gone the slice loops on at the note's frequency, and an octave up when the note is.
    for (int replay_note : { 57, 69 })
    {
        Harness h (2, 48000.0);
        h.base.mode = 3;
        h.note = note_value (57);
        const auto steady = [] (size_t i) { return 0.6f * (float) std::sin (2.0 * M_PI * 220.0 * (double) i / 48000.0); };
        h.run (9600, steady);
        h.triggers[66] = h.triggers[10] = 1;
        // The index starts at 0 again in this run, so 9600 is added to continue the sine without a
        // phase jump inside the captured slice.
        h.run (64, [&] (size_t i) { return steady (9600 + i); });
        h.triggers[66] = h.triggers[10] = 0;
        h.note = note_value (replay_note);
        const size_t from = h.left.size();
        h.run (24000);
        const double f = crossing_frequency (h.left, from + 4800, h.left.size(), 48000.0);
        EXPECT_NEAR (cents (f, note_hz (replay_note)), 0.0, 5.0) << replay_note;
        // A pitch from zero crossings means little on a faint output, so the slice must also sound
        // at the note's frequency with a good part of the input's 0.6 amplitude.
        EXPECT_GT (magnitude_at (h.left, from + 4800, h.left.size(), note_hz (replay_note), 48000.0), 0.3);
    }

    // Between triggers each call blends the new input into the playing slot by Dade^4 x 0.25.
    for (float dade : { 1.0f, 0.5f })
    {
        Harness h (2, 48000.0);
        h.base.mode = 3;
        h.base.dade = dade;
        h.note = note_value (57);
        h.triggers[66] = h.triggers[0] = 1;
        h.run (64, [] (size_t) { return 0.8f; });
        h.triggers[66] = h.triggers[0] = 0;
        auto& flux = *h.module->flux;
        const int slot = flux.get_active_slot();
        ASSERT_TRUE (flux.is_filled (slot));
        // A copy is needed because the next run blends into this same slot.
        const std::vector<float> before (flux.slot_data (slot, 0), flux.slot_data (slot, 0) + flux.get_count (slot));
        h.run (64); // silence in
        // Dade 1 gives w = 0.25 and Dade 0.5 gives 0.0625 * 0.25 = 0.015625. With silence coming
        // in, a stored 0.8 would drop to 0.6 or 0.7875.
        const float w = dade * dade * dade * dade * 0.25f;
        for (size_t i = 0; i < before.size(); ++i)
            ASSERT_NEAR (flux.slot_data (slot, 0)[i], before[i] * (1.0f - w), 1e-6f) << dade << " " << i;
    }
}
