// The unison renderer heard from outside: notes play at their pitch, N voices give N partials
// placed symmetrically around the note and spread in stereo, chords sound one group per note,
// stealing and release fade without clicks and leak no voices, notes start at their own sample,
// and random play stays finite.
#include "RingModDriver.h"
#include "shapes/FastBezier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace ringmod_test;

namespace
{
double note_hz (double n) { return 440.0 * std::pow (2.0, (n - 69.0) / 12.0); }

// Largest second difference: near zero for the smooth low notes played here, about the height of
// any jump (a click) in the signal.
float largest_bend (const std::vector<float>& x, size_t begin, size_t end)
{
    float worst = 0.0f;
    for (size_t i = begin + 2; i < end; ++i)
        worst = std::max (worst, std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]));
    return worst;
}
}

TEST (UnisonRender, NotesSoundAtTheirPitchWithinOneCent)
{
    for (int note : { 36, 60, 69, 84, 96 })
    {
        Driver d;
        d.press (note);
        d.run (0.6);
        const double f = crossing_frequency (d.left, (size_t) (0.3 * kRate), d.left.size());
        EXPECT_NEAR (cents (f, note_hz (note)), 0.0, 1.0) << note;
        EXPECT_NEAR (cents (crossing_frequency (d.right, (size_t) (0.3 * kRate), d.right.size()), note_hz (note)), 0.0, 1.0);
    }
}

TEST (UnisonRender, CoarseFineAndBendMoveEveryVoice)
{
    struct Case { float pitch, fine, post, bend, range; int tuning; double semitones; };
    for (const auto& c : { Case { 0.5f + 12.0f / 96.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0, 12.0 },
                           Case { 0.5f, 0.75f, 0.5f, 0.5f, 0.0f, 0, 1.0 },
                           Case { 0.5f, 0.5f, 0.5f - 2.0f / 24.0f, 0.5f, 0.0f, 0, -2.0 },
                           Case { 0.5f, 0.5f, 0.5f, 1.0f, 2.0f / 48.0f, 0, 2.0 },
                           Case { 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 4, -0.13686 } }) // E4 as a just major third
    {
        Driver d;
        const float values[5] = { c.pitch, c.fine, c.post, c.bend, c.range };
        d.args.pitch = { &values[0], 0 };
        d.args.fine_post = { &values[1], 0 };
        d.args.pitch_post = { &values[2], 0 };
        d.args.pitch_bend = { &values[3], 0 };
        d.args.pitch_bend_range = values[4];
        d.args.microtuning = c.tuning;
        d.press (c.tuning == 0 ? 57 : 64);
        d.run (0.6);
        const double f = crossing_frequency (d.left, (size_t) (0.3 * kRate), d.left.size());
        EXPECT_NEAR (cents (f, note_hz ((c.tuning == 0 ? 57.0 : 64.0) + c.semitones)), 0.0, 1.0) << c.semitones;
    }
}

TEST (UnisonRender, VoicesArePartialsSymmetricAroundTheNote)
{
    for (int n : { 3, 5, 7 })
    {
        Driver d;
        d.args.unison_count = n;
        d.args.unison_depth = 0.5f; // +-0.5 semitone at the outer voices
        d.press (69);
        d.run (2.6);
        std::vector<float> mono (d.left.size());
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = d.left[i] + d.right[i]; // the outer voices sit fully on one side
        const auto peaks = spectrum_peaks (mono, (size_t) (0.5 * kRate), mono.size(), 420.0, 460.0, 0.1, 0.03);
        ASSERT_EQ ((int) peaks.size(), n);
        for (int v = 0; v < n; ++v)
        {
            const double x = (double) v / (n - 1);
            EXPECT_NEAR (peaks[(size_t) v], 440.0 * std::pow (2.0, (2.0 * x - 1.0) * 0.5 / 12.0), 0.15) << n << " " << v;
            // Mirror pairs sit at equal ratios below and above the note.
            EXPECT_NEAR (peaks[(size_t) v] * peaks[(size_t) (n - 1 - v)], 440.0 * 440.0, 0.5 * 440.0);
        }
    }
}

TEST (UnisonRender, ScaleLockAndHarmonicSnapPlaceTheVoices)
{
    struct Case { bool lock, harmonic; int scale, note; float depth; std::vector<double> partials; };
    const std::vector<Case> cases {
        // +-2 semitones around C4 locked to "I-V" (C and G): every voice lands on C4.
        { true, false, 2, 60, 1.0f, { note_hz (60) } },
        // Locked to "Whole" (even semitones): C4 -2, 0, +2 stay on the scale.
        { true, false, 17, 60, 1.0f, { note_hz (58), note_hz (60), note_hz (62) } },
        // +-12 semitones snapped to harmonics: an octave below, the note and an octave above.
        { false, true, 0, 69, 0.5f, { 220.0, 440.0, 880.0 } },
    };
    for (const auto& c : cases)
    {
        Driver d;
        d.args.unison_count = 3;
        d.args.unison_depth = c.depth;
        d.args.unison_lock = c.lock;
        d.args.harmonic_snap = c.harmonic;
        d.args.scale = c.scale;
        d.press (c.note);
        d.run (1.3);
        std::vector<float> mono (d.left.size());
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = d.left[i] + d.right[i];
        const auto peaks = spectrum_peaks (mono, (size_t) (0.3 * kRate), mono.size(), 0.8 * c.partials.front(),
                                           1.2 * c.partials.back(), 0.25, 0.03);
        ASSERT_EQ (peaks.size(), c.partials.size()) << c.scale;
        for (size_t i = 0; i < peaks.size(); ++i)
            EXPECT_NEAR (cents (peaks[i], c.partials[i]), 0.0, 2.0) << c.scale << " " << i;
    }
}

TEST (UnisonRender, WaveChangeCrossfadesInPhase)
{
    Driver d;
    d.args.unison_count = 3;
    d.press (57);
    d.run (0.4);
    const size_t switched = d.left.size();
    d.args.wave_index = 1; // the sine with half its level again at the octave
    d.run (0.4);
    const double f = note_hz (57);
    EXPECT_LT (magnitude_at (d.left, switched - 9600, switched, 2.0 * f), 0.002);
    EXPECT_GT (magnitude_at (d.left, d.left.size() - 9600, d.left.size(), 2.0 * f), 0.05);
    // Both waves share their phase, so the crossfade bends the signal no more than the waves do.
    EXPECT_LT (largest_bend (d.left, switched - 4800, d.left.size()), 0.005f);
}

TEST (UnisonRender, StereoFollowsVoicePositionFlipAndTheMonoLowCorner)
{
    struct Case { int note; bool flip; int louder; }; // louder: 0 left, 1 right, -1 equal
    for (const auto& c : { Case { 69, false, 0 }, Case { 69, true, 1 }, Case { 36, false, -1 } })
    {
        Driver d;
        d.args.unison_count = 3;
        d.args.unison_depth = 0.5f;
        d.args.flip = c.flip;
        d.press (c.note);
        d.run (1.5);
        const double low = note_hz (c.note - 0.5);
        const size_t b = (size_t) (0.5 * kRate);
        const double l = magnitude_at (d.left, b, d.left.size(), low);
        const double r = magnitude_at (d.right, b, d.right.size(), low);
        if (c.louder < 0)
            EXPECT_NEAR (l, r, 0.02 * l) << c.note;
        else
            EXPECT_GT (c.louder == 0 ? l / (r + 1e-9) : r / (l + 1e-9), 10.0) << c.note << c.flip;
    }
}

TEST (UnisonRender, ChordOfFourWithSevenVoicesSoundsFourGroups)
{
    Driver d;
    d.args.unison_count = 7;
    for (int note : { 60, 64, 67, 71 })
        d.press (note);
    d.run (1.2);
    EXPECT_EQ (d.sounding_groups(), 4);
    const size_t b = (size_t) (0.4 * kRate);
    std::vector<double> mags;
    for (int note : { 60, 64, 67, 71 })
        mags.push_back (magnitude_at (d.left, b, d.left.size(), note_hz (note)));
    const auto [lo, hi] = std::minmax_element (mags.begin(), mags.end());
    EXPECT_GT (*lo, 0.1);
    EXPECT_LT (*hi / *lo, 1.12); // within 1 dB: every group plays at the same level
    for (int note : { 60, 64, 67, 71 })
        EXPECT_GT (d.engine->key_report[(size_t) note], 100) << note;
    EXPECT_TRUE (d.engine->busy);
    EXPECT_EQ (d.engine->still_sounding & 1, 1);
}

TEST (UnisonRender, KeyReportLightsExactlyTheNotesPlayedInTheLastBlock)
{
    // Notes pressed and released across blocks: after each step the report lights the held
    // notes and no other (a released note goes dark once its fade ends; the last note, latched,
    // lights no key).
    struct Step { std::vector<int> press, release; std::vector<int> lit; };
    const std::vector<Step> steps {
        { { 60, 64, 67 }, {}, { 60, 64, 67 } },
        { {}, { 64 }, { 60, 67 } },
        { { 72 }, {}, { 60, 67, 72 } },
        { {}, { 60, 67 }, { 72 } },
        { { 64 }, { 72 }, { 64 } },
        { {}, { 64 }, {} },
    };
    Driver d;
    d.args.unison_count = 3;
    for (size_t k = 0; k < steps.size(); ++k)
    {
        for (int note : steps[k].press)
            d.press (note);
        for (int note : steps[k].release)
            d.release (note);
        d.run (0.3);
        for (int note = 0; note < 128; ++note)
        {
            const bool want = std::find (steps[k].lit.begin(), steps[k].lit.end(), note) != steps[k].lit.end();
            EXPECT_EQ (d.engine->key_report[(size_t) note] > 0, want) << "step " << k << " note " << note;
        }
    }
}

TEST (UnisonRender, EveryNoteOfAChordDetunesItsVoicesAsANoteAlone)
{
    // A voice's detune comes from its place in its group and the call's arguments alone: under a
    // "U SH" curve, with and without the harmonic snap, and for several voice counts, every note
    // of a chord offsets its voice v from the note as one note played alone does.
    NIRD_SHAPE_Store shape;
    shape.push_segment ({ 0.0f, 0.0f, 0.5f, 0.5f, 0.3f, 0.8f });
    shape.push_segment ({ 0.3f, 0.8f, 0.5f, 0.5f, 1.0f, 1.0f });
    struct Case { int voices; bool harmonic; std::vector<int> notes; };
    const std::vector<Case> cases {
        { 5, false, { 48, 55, 62 } },
        { 7, true, { 50, 57, 64, 71 } },
        { 3, false, { 60, 61 } },
        { 2, true, { 40, 52, 64, 76, 88 } },
    };
    // Each sounding group's voice offsets (voice pitch less note pitch), by note.
    auto offsets = [] (const Driver& d, int N) {
        std::vector<std::pair<int, std::vector<double>>> out;
        const auto& vs = *d.engine->voices;
        for (int gi = 0; gi < (int) vs.groups.size(); ++gi)
        {
            const auto& g = vs.groups[(size_t) gi];
            if (! g.sounding())
                continue;
            std::vector<double> o;
            for (int v = 0; v < N; ++v)
                o.push_back ((double) vs.slots[(size_t) (gi * N + v)].last_pitch - g.pitch);
            out.emplace_back (g.note, o);
        }
        return out;
    };
    for (const auto& c : cases)
    {
        auto setup = [&c, &shape] (Driver& d) {
            d.args.unison_count = c.voices;
            d.args.unison_depth = 0.8f;
            d.args.unison_shape = &shape;
            d.args.harmonic_snap = c.harmonic;
            d.args.random_pitch = 0.0f;
        };
        Driver alone;
        setup (alone);
        alone.press (c.notes.front());
        alone.run (0.02);
        const auto single = offsets (alone, c.voices);
        ASSERT_EQ (single.size(), 1u) << c.voices;
        const auto& want = single.front().second;
        EXPECT_GT (*std::max_element (want.begin(), want.end()) - *std::min_element (want.begin(), want.end()), 0.1) << c.voices;

        Driver chord;
        setup (chord);
        for (int note : c.notes)
            chord.press (note);
        chord.run (0.02);
        const auto groups = offsets (chord, c.voices);
        ASSERT_EQ (groups.size(), c.notes.size()) << c.voices;
        for (const auto& [note, got] : groups)
            for (int v = 0; v < c.voices; ++v)
                EXPECT_NEAR (got[(size_t) v], want[(size_t) v], 1e-4) << c.voices << " " << note << " " << v;
    }
}

TEST (UnisonRender, StealingAndReleaseFadeWithoutClicksAndLeakNoVoices)
{
    // 16 voices per note leave room for three groups: the fourth note steals the oldest.
    Driver d;
    d.args.unison_count = 16;
    d.args.unison_depth = 0.3f;
    d.args.random_phase = 1.0f;
    for (int note : { 48, 52, 55, 59 })
    {
        d.press (note, 17);
        d.run (0.25);
    }
    EXPECT_EQ (d.sounding_groups(), 3);
    EXPECT_FALSE (std::any_of (d.engine->voices->groups.begin(), d.engine->voices->groups.end(),
                               [] (const auto& g) { return g.sounding() && g.note == 48; }));
    d.release (48); // stolen already: nothing changes
    d.run (0.05);
    EXPECT_EQ (d.sounding_groups(), 3);
    d.release (52); // released while others play
    d.run (0.2);
    EXPECT_EQ (d.sounding_groups(), 2);
    d.release (55);
    d.release (59); // the last note latches
    d.run (0.5);
    EXPECT_EQ (d.sounding_groups(), 1);
    EXPECT_GT (magnitude_at (d.left, d.left.size() - 9600, d.left.size(), note_hz (59))
               + magnitude_at (d.right, d.right.size() - 9600, d.right.size(), note_hz (59)), 0.05);
    d.press (62); // the latched note releases under the new one
    d.run (0.3);
    EXPECT_EQ (d.sounding_groups(), 1);

    // The notes are below 300 Hz: a steady render bends by well under 0.01 per sample, while a
    // voice group cut or started at once jumps by its full level (0.3 or more here).
    const size_t settled = (size_t) (0.2 * kRate);
    EXPECT_LT (largest_bend (d.left, settled, d.left.size()), 0.02f);
    EXPECT_LT (largest_bend (d.right, settled, d.right.size()), 0.02f);
}

TEST (UnisonRender, NoteStartsAtItsOwnSample)
{
    // Offsets inside a sub-block, at its last sample, exactly at the next boundary and beyond.
    for (int offset : { 0, 20, 63, 64, 100 })
    {
        Driver d;
        d.args.phase = 0.25f; // the sine starts at its peak, so the first sample is not zero
        d.run (0.3);
        const size_t pressed = d.left.size();
        d.press (60, offset);
        d.run (0.05);
        size_t first = pressed;
        while (first < d.left.size() && d.left[first] == 0.0f)
            ++first;
        EXPECT_EQ ((int) (first - pressed), offset);
        EXPECT_EQ (d.engine->midishot_offset, -1);
    }
}

TEST (UnisonRender, VoiceCountChangeRelaysTheGroupsWithoutClicks)
{
    struct Case { bool held; };
    for (const auto& c : { Case { true }, Case { false } }) // a held note, then a latched tail
    {
        Driver d;
        d.args.unison_count = 3;
        d.args.unison_depth = 0.3f;
        d.press (57);
        d.run (0.1);
        if (! c.held)
            d.release (57);
        d.run (0.2);
        d.args.unison_count = 9;
        d.run (0.3);
        EXPECT_EQ (d.engine->voices->unison, 9);
        EXPECT_EQ (d.sounding_groups(), 1) << c.held;
        EXPECT_GT (magnitude_at (d.left, d.left.size() - 9600, d.left.size(), note_hz (57)) +
                   magnitude_at (d.right, d.right.size() - 9600, d.right.size(), note_hz (57)), 0.05);
        EXPECT_LT (largest_bend (d.left, (size_t) (0.2 * kRate), d.left.size()), 0.01f);
    }
}

TEST (UnisonRender, WithoutItsVoicePoolsTheEngineIsSilent)
{
    // As when memory ran out at construction: no pools, no sound, no crash.
    Driver d;
    d.engine->delete_OSC();
    d.press (60);
    d.run (0.2);
    for (float v : d.left)
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (d.engine->activity_level, 0.0f);
}

TEST (UnisonRender, LegatoGlidesOneGroup)
{
    Driver d;
    d.args.legato = true;
    d.args.unison_count = 4;
    d.args.slide_up = 0.5f; // 0.5 s per semitone
    d.press (60);
    d.run (0.4);
    d.press (62);
    d.run (0.25);
    EXPECT_EQ (d.sounding_groups(), 1);
    const size_t n = d.left.size();
    const double mid = crossing_frequency (d.left, n - 2400, n);
    EXPECT_GT (mid, note_hz (60.2));
    EXPECT_LT (mid, note_hz (61.0));
    d.run (1.0);
    EXPECT_NEAR (cents (crossing_frequency (d.left, d.left.size() - 9600, d.left.size()), note_hz (62)), 0.0, 1.0);
}

TEST (UnisonRender, RandomPlayStaysFiniteAndLeaksNoVoices)
{
    Driver d;
    std::mt19937 rng (7);
    std::uniform_int_distribution<int> note (0, 127), count (2, 55), wave (0, 311), offset (-1, 90);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const float bend_values[2] = { 0.0f, 1.0f };
    for (int step = 0; step < 800; ++step) // 40 s of play
    {
        const int action = (int) (unit (rng) * 4.0f);
        if (action == 0 || d.held.empty())
            d.press (note (rng), offset (rng));
        else if (action == 1)
            d.release (d.held[(size_t) (unit (rng) * (float) d.held.size()) % d.held.size()].note);
        else if (action == 2)
        {
            d.args.unison_count = count (rng);
            d.args.wave_index = wave (rng);
            d.args.unison_depth = unit (rng);
            d.args.random_pitch = unit (rng);
            d.args.random_phase = unit (rng);
            d.args.harmonic_snap = unit (rng) < 0.2f;
            d.args.unison_lock = unit (rng) < 0.3f;
            d.args.scale = (int) (unit (rng) * 37.0f);
            d.args.microtuning = (int) (unit (rng) * 54.0f);
        }
        else
        {
            d.args.legato = unit (rng) < 0.3f;
            d.args.bow = unit (rng) < 0.3f;
            d.args.pitch_bend = { &bend_values[unit (rng) < 0.5f ? 0 : 1], 0 };
            d.args.pitch_bend_range = unit (rng);
        }
        d.run (0.05);
    }
    for (float v : d.left)
        ASSERT_TRUE (std::isfinite (v));
    for (float v : d.right)
        ASSERT_TRUE (std::isfinite (v));
    while (! d.held.empty())
        d.release (d.held.back().note);
    d.run (0.3);
    EXPECT_LE (d.sounding_groups(), 1); // only the latched last note
}

// Once faded in, the slot's on/off level holds at 1: at full "Dry/Wet" none of the input under
// the slot comes through. (A level that stepped off 1 and back on every other sample let 0.5 % of
// the input through there, a tone at half the sample rate.)
TEST (UnisonRender, AFadedInSlotLetsNoneOfItsInputThroughAtFullWet)
{
    ringmod_test::Driver silent, over;
    silent.press (60);
    over.press (60);
    for (int b = 0; b < 100; ++b)
    {
        silent.block (64);
        over.block (64, 0.5f);
    }
    // Past the fade-in: the outputs differ only by the rounding of the crossfade's sum.
    float worst = 0.0f;
    for (size_t i = 4800; i < silent.left.size(); ++i)
        worst = std::max ({ worst, std::abs (over.left[i] - silent.left[i]), std::abs (over.right[i] - silent.right[i]) });
    EXPECT_LT (worst, 1e-6f);
}

TEST (UnisonRender, OffFadesOutAndThenLeavesTheBuffersAlone)
{
    Driver d;
    d.press (60);
    d.run (0.3);
    d.args.on = false;
    d.run (0.02); // 200 samples of fade, then nothing
    const size_t at = d.left.size();
    d.left.resize (at + 64, 0.25f);
    d.right.resize (at + 64, -0.25f);
    d.call (d.left.data() + at, d.right.data() + at, 64, false);
    for (size_t i = at; i < at + 64; ++i)
        ASSERT_EQ (d.left[i], 0.25f);
    EXPECT_EQ (d.engine->enable_level, 0.0f);
    EXPECT_EQ (d.engine->activity_level, 0.0f);
    EXPECT_FALSE (d.engine->busy);
    EXPECT_EQ (d.engine->still_sounding, 0);
}

TEST (UnisonRender, OutputWaveshaperShapesTheVoiceSum)
{
    // "WS ON" runs the distortion module's waveshaper on the voice sum with the "WS" shape; with
    // "WS ON" off the same shape leaves the sum as it is.
    NIRD_SHAPE_Store curve;
    curve.segments_for_edit().push_back ({ 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f });
    static const fast_Bezier tables; // the shaper reads shapes through the curve tables
    auto* t = const_cast<fast_Bezier*> (&tables);
    Driver plain (t), off (t), shaped (t);
    off.args.shaper_shape = &curve;
    shaped.args.shaper_shape = &curve;
    shaped.args.shaper_on = true;
    shaped.args.shaper_st = 1.0f;
    for (auto* d : { &plain, &off, &shaped })
    {
        d->press (57);
        d->run (0.3);
    }
    double diff = 0.0, ref = 0.0;
    for (size_t i = plain.left.size() - 4800; i < plain.left.size(); ++i)
    {
        ASSERT_EQ (off.left[i], plain.left[i]);
        ASSERT_TRUE (std::isfinite (shaped.left[i]));
        ASSERT_LE (std::abs (shaped.left[i]), 1.0f);
        diff += std::pow ((double) shaped.left[i] - (double) plain.left[i], 2.0);
        ref += std::pow ((double) plain.left[i], 2.0);
    }
    EXPECT_GT (ref, 1.0);
    EXPECT_GT (diff, 0.1 * ref);
}

// Gains that hold for the call take the voices' last batch straight through the output mix; the
// same gains given as a value per sample take the sums through it sample by sample. Both give
// the same output to the bit, over an input under the slot, for chords of small and large voice
// counts, while the chord is struck, held, partly released and latched.
TEST (UnisonRender, HeldGainsSoundAsTheSameGainsPerSampleToTheBit)
{
    for (const int voices : { 3, 7, 27 })
    {
        Driver held, per_sample;
        const float values[3] = { 0.8f, 0.62f, 0.7f }; // volume, wet gain, dry/wet
        std::vector<float> streams[3];
        for (int k = 0; k < 3; ++k)
        {
            streams[k].assign (64, values[k]);
            for (auto* d : { &held, &per_sample })
                d->args.unison_count = voices;
        }
        held.args.volume = { &values[0], 0 };
        held.args.wet_gain = { &values[1], 0 };
        held.args.dry_wet = { &values[2], 0 };
        per_sample.args.volume = { streams[0].data(), 1 };
        per_sample.args.wet_gain = { streams[1].data(), 1 };
        per_sample.args.dry_wet = { streams[2].data(), 1 };
        auto both = [&] (auto&& step) { step (held); step (per_sample); };
        for (const int note : { 48, 55, 64 })
            both ([note] (Driver& d) { d.press (note); });
        for (int b = 0; b < 40; ++b)
            both ([] (Driver& d) { d.block (64, 0.3f); });
        both ([] (Driver& d) { d.release (55); });
        for (int b = 0; b < 40; ++b)
            both ([] (Driver& d) { d.block (64, 0.3f); });
        both ([] (Driver& d) { d.release (48); d.release (64); });
        for (int b = 0; b < 20; ++b)
            both ([] (Driver& d) { d.block (64, 0.3f); });
        ASSERT_EQ (held.left.size(), per_sample.left.size());
        EXPECT_GT (largest_step (held.left, 0, held.left.size()), 1e-3f) << voices; // it sounds
        EXPECT_EQ (std::memcmp (held.left.data(), per_sample.left.data(), sizeof (float) * held.left.size()), 0) << voices;
        EXPECT_EQ (std::memcmp (held.right.data(), per_sample.right.data(), sizeof (float) * held.right.size()), 0) << voices;
        EXPECT_EQ (held.engine->activity_level, per_sample.engine->activity_level) << voices;
    }
}
