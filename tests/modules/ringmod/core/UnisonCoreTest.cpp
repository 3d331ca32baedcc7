// The render core inside the unison renderer: every voice is shaped once (not the sum again), the
// "WARP" mode runs with or without "WS ON", "CRV" gives the voices their curve values, nothing
// allocates while modes, curves and switches change, and random streams on every parameter keep
// the output finite.
#include "CoreRig.h"
#include "shapes/SG.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>

using namespace core_test;
using ringmod_test::Driver;

namespace
{
double note_hz (int n) { return 440.0 * std::pow (2.0, (n - 69) / 12.0); }

// Amplitude of harmonic k of the identity shape folded at drive g over a sine.
double fold_harmonic (double g, int k)
{
    constexpr int steps = 1 << 15;
    double acc = 0.0;
    for (int i = 0; i < steps; ++i)
    {
        const double t = 2.0 * M_PI * (i + 0.5) / steps;
        double u = std::abs (g * std::sin (t));
        u = 4.0 * (u / 4.0 - std::floor (u / 4.0));
        const double v = u <= 1.0 ? u : (u <= 3.0 ? 2.0 - u : u - 4.0);
        acc += (std::sin (t) < 0.0 ? -v : v) * std::sin (k * t);
    }
    return std::abs (2.0 * acc / steps);
}

struct Voices
{
    Driver d { &shape_test::tables() };
    explicit Voices (NIRD_SHAPE_Store* shape, int mode, bool shaperOn = true)
    {
        d.args.unison_count = 2; // two voices at one pitch and phase
        d.args.shaper_shape = shape;
        d.args.shaper_on = shaperOn;
        d.args.shaper_st = 1.0f;
        d.args.warp_mode = mode;
    }
};

// Two renders of one stereo output equal to the bit, and sounding.
using Stereo = std::pair<std::vector<float>, std::vector<float>>;
void expect_same_bits_and_sounding (const Stereo& alone, const Stereo& grouped)
{
    ASSERT_EQ (alone.first.size(), grouped.first.size());
    double peak = 0.0;
    for (size_t i = 0; i < alone.first.size(); ++i)
    {
        ASSERT_EQ (std::bit_cast<uint32_t> (alone.first[i]), std::bit_cast<uint32_t> (grouped.first[i])) << i;
        ASSERT_EQ (std::bit_cast<uint32_t> (alone.second[i]), std::bit_cast<uint32_t> (grouped.second[i])) << i;
        peak = std::max (peak, (double) std::abs (alone.first[i]));
    }
    EXPECT_GT (peak, 0.01); // the voices sound
}
}

TEST (UnisonCore, WaveshaperShapesEachVoiceOrTheSumOnce)
{
    // Two voices at one pitch and phase, the identity shape at drive 2: with "WS per OSC" each
    // voice (at the table's level) is folded, else their sum (at the level the plain render shows
    // before the post chain's "Wet Gain" of -2 dB) is. Either way the third harmonic over the
    // fundamental is that of one fold.
    const int note = 57;
    const double f = note_hz (note);
    Rig probe (f);
    probe.call.core_on = false;
    const double voice = amplitude (probe.render (24000), f);
    auto shape = identity (2.0f);
    Voices plain (shape.get(), 0, false);
    plain.d.press (note);
    plain.d.run (0.6);
    const double sum = amplitude (plain.d.left, f) / std::pow (10.0, -0.1);

    for (bool perOsc : { true, false })
    {
        Voices s (shape.get(), 0);
        s.d.args.partner_osc = perOsc;
        s.d.press (note);
        s.d.run (0.6);
        const double level = perOsc ? voice : sum;
        const double h1 = amplitude (s.d.left, f), h3 = amplitude (s.d.left, 3 * f);
        EXPECT_NEAR (h3 / h1, fold_harmonic (2.0 * level, 3) / fold_harmonic (2.0 * level, 1), 0.02) << perOsc;
    }
}

TEST (UnisonCore, ModesNeedWsOnAndCurveValuesReachTheVoices)
{
    // Ring modulation by a constant 0.5 silences every voice; without "WS ON" the voices play
    // plain, and a "CRV" level of 0 per voice ("Mix") brings the plain tone back.
    auto half = constant (0.5f), zero = constant (0.0f);
    double plain = 0.0;
    struct Case { bool shaperOn, crvMix; };
    for (const auto& c : { Case { false, false }, Case { true, false }, Case { true, true } })
    {
        Voices s (half.get(), 4, c.shaperOn);
        if (c.crvMix)
        {
            s.d.args.curve_on = true;
            s.d.args.curve_mode = 10; // "Mix"
            s.d.args.curve_shape = zero.get();
        }
        s.d.press (60);
        s.d.run (0.4);
        const double a = amplitude (s.d.left, note_hz (60));
        if (! c.shaperOn)
            plain = a;
        else if (c.crvMix)
            EXPECT_NEAR (a, plain, 0.01 * plain);
        else
            EXPECT_LT (a, 1e-3 * plain);
    }
    EXPECT_GT (plain, 0.1);
}

TEST (UnisonCore, NothingAllocatesWhileModesCurvesAndSwitchesChange)
{
    auto shape = triangle();
    auto crv = identity();
    Voices s (shape.get(), 0);
    auto& d = s.d;
    d.args.unison_count = 4;
    d.args.unison_depth = 0.3f;
    d.args.curve_shape = crv.get();
    d.left.reserve (48000 * 10);
    d.right.reserve (48000 * 10);
    const float mix = 0.7f, lv = 0.8f;
    d.args.shaper_mix = { &mix, 0 };
    d.args.shaper_level = { &lv, 0 };

    auto sweep = [&d] {
        for (int mode = 0; mode < 6; ++mode)
            for (int curve : { 0, 1, 6, 9, 10, 15, 26, 28 })
            {
                d.args.warp_mode = mode;
                d.args.curve_on = true;
                d.args.curve_mode = curve;
                d.args.partner_osc = (curve & 1) != 0;
                d.args.shaper_oversample = curve >= 10;
                d.args.ratio_3_2 = mode % 2 == 1;
                d.run (0.02);
            }
    };
    // Every voice shaper builds its cached curves on its first use, so the warm-up plays all the
    // voices that play later; first uses of the shape tables happen there too.
    for (int note : { 60, 67, 64 })
        d.press (note);
    sweep();
    d.release (64);
    sweep();

    sorbel_test::AllocationCounter counter;
    sweep();
    d.args.sym = true;
    d.args.ratio_alt = true;
    d.press (64, 17);
    sweep();
    EXPECT_EQ (counter.count(), 0);
}

TEST (UnisonCore, RandomStreamsOnEveryParameterStayFinite)
{
    std::mt19937 rng (2024);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    auto wild = [&] {
        const float r = u (rng);
        if (r < 0.03f)
            return std::numeric_limits<float>::quiet_NaN();
        if (r < 0.05f)
            return std::numeric_limits<float>::infinity();
        if (r < 0.1f)
            return -3.0f * u (rng);
        return r < 0.15f ? 4.0f * u (rng) : u (rng);
    };
    std::vector<std::unique_ptr<NIRD_SHAPE_Store>> shapes;
    shapes.push_back (identity (3.0f));
    shapes.push_back (triangle());
    shapes.push_back (constant (1.0f));
    shapes.back()->ST = 1.0f;

    Driver d (&shape_test::tables());
    d.args.unison_count = 3;
    d.args.unison_depth = 0.4f;
    float mix[64], lv[64];
    for (int block = 0; block < 1500; ++block)
    {
        if (block % 50 == 0)
        {
            d.args.warp_mode = (int) (u (rng) * 16.0f);
            d.args.shaper_on = u (rng) < 0.7f;
            d.args.shaper_shape = u (rng) < 0.9f ? shapes[(size_t) (u (rng) * 3.0f) % 3].get() : nullptr;
            d.args.curve_shape = shapes[(size_t) (u (rng) * 3.0f) % 3].get();
            d.args.curve_on = u (rng) < 0.5f;
            d.args.curve_mode = (int) (u (rng) * 29.0f);
            d.args.shaper_oversample = u (rng) < 0.3f;
            d.args.partner_osc = u (rng) < 0.5f;
            d.args.sym = u (rng) < 0.5f;
            d.args.ratio_3_2 = u (rng) < 0.5f;
            d.args.ratio_2 = u (rng) < 0.3f;
            d.args.ratio_4 = u (rng) < 0.2f;
            d.args.ratio_div = u (rng) < 0.3f;
            d.args.ratio_alt = u (rng) < 0.3f;
            d.args.morph_mix = wild();
            d.press (24 + (int) (u (rng) * 84.0f));
        }
        d.args.shaper_st = wild();
        for (int i = 0; i < 64; ++i)
        {
            mix[i] = wild();
            lv[i] = wild();
        }
        d.args.shaper_mix = { mix, 1 };
        d.args.shaper_level = { lv, block % 2 == 0 ? 1 : 0 };
        d.block (64);
    }
    const auto bad = std::find_if (d.left.begin(), d.left.end(), [] (float x) { return ! std::isfinite (x) || std::abs (x) > 100.0f; });
    EXPECT_EQ (bad, d.left.end()) << "at " << (bad - d.left.begin());
    for (const auto& st : d.engine->core->voices)
    {
        EXPECT_GE (st.main_phase, 0.0);
        EXPECT_LT (st.main_phase, 1.0);
    }
}

TEST (UnisonCore, WarpedVoicesDecimatedSideBySideSoundAsEachDecimatedAlone)
{
    // Modes 1 and 5 leave their voices' decimation to the voice loop, which runs eight at a
    // time: a chord of unison voices through mode changes (declicks), curve modes (formant
    // filters, feedback FM), moving level and mix streams (gains after the decimation), the
    // oversampled path and wave fades, rendered with and without the deferral: the same samples.
    auto play = [] (bool defer) {
        std::mt19937 rng (3636);
        std::uniform_real_distribution<float> u (0.0f, 1.0f);
        auto shape = triangle();
        auto crv = identity();
        Driver d (&shape_test::tables());
        d.engine->core->defer_decimation = defer;
        d.args.unison_count = 5;
        d.args.unison_depth = 0.3f;
        d.args.shaper_shape = shape.get();
        d.args.shaper_on = true;
        d.args.curve_shape = crv.get();
        float mix[64], lv[64];
        for (int note : { 48, 55, 64 })
            d.press (note);
        for (int block = 0; block < 240; ++block)
        {
            if (block % 20 == 0)
            {
                const int modes[] = { 1, 5, 1, 0, 5, 5, 1, 2, 5, 1, 5, 1 };
                d.args.warp_mode = modes[block / 20];
                d.args.curve_on = u (rng) < 0.7f;
                d.args.curve_mode = (int) (u (rng) * 29.0f);
                d.args.shaper_oversample = block / 20 == 9;
                d.args.partner_osc = u (rng) < 0.5f;
                d.args.ratio_3_2 = u (rng) < 0.5f;
                d.args.wave_index = (int) (u (rng) * 4.0f);
                if (block == 120)
                    d.press (60);
            }
            d.args.shaper_st = u (rng);
            const bool moving = block % 40 >= 20;
            for (int i = 0; i < 64; ++i)
            {
                mix[i] = moving ? u (rng) : 0.6f;
                lv[i] = moving ? u (rng) : 0.9f;
            }
            d.args.shaper_mix = { mix, moving ? 1 : 0 };
            d.args.shaper_level = { lv, moving ? 1 : 0 };
            d.block (64);
        }
        // Without the deferral no call leaves its decimation; with it, the steady stretches do.
        if (defer)
            EXPECT_GT (d.engine->core->deferred_reads, 100u);
        else
            EXPECT_EQ (d.engine->core->deferred_reads, 0u);
        return std::make_pair (d.left, d.right);
    };
    expect_same_bits_and_sounding (play (false), play (true));
}

TEST (UnisonCore, VoicesTakingTheirToneRenderedAheadSoundAsVoicesReadingItThemselves)
{
    // The additive and resonator modes (6, 12, 13; 7, 8, 9) excite or blend with each voice's
    // plain tone, which the voice loop renders ahead for the whole chord side by side; a voice
    // reads the tone where it lies (mode 7 copies it first). A chord in each of
    // them, through curve and amount changes, with the tones rendered ahead and with every one
    // held back (the voices read their tones themselves): the first run took tones over, and the
    // two sound alike to within -100 dB of full scale. (Not to the bit: the side-by-side render
    // of the tones ahead and a voice's own read can round a sample's last place differently, in
    // every mode; a voice blending a tone other than its own is off by the tone itself.)
    using sorbel::ringmod::kLanes;
    using sorbel::ringmod::kVoiceSlots;
    auto play = [] (int mode, bool ahead) {
        std::mt19937 rng (613);
        std::uniform_real_distribution<float> u (0.0f, 1.0f);
        auto tri = triangle();
        auto crv = identity();
        Driver d (&shape_test::tables());
        d.args.unison_count = 3;
        d.args.unison_depth = 0.3f;
        d.args.shaper_shape = tri.get();
        d.args.shaper_on = true;
        d.args.curve_shape = crv.get();
        d.args.warp_mode = mode;
        for (int note : { 50, 57, 65 })
            d.press (note);
        auto& core = *d.engine->core;
        for (int block = 0; block < 160; ++block)
        {
            if (block % 40 == 0)
            {
                d.args.curve_on = block == 80;
                d.args.ratio_2 = u (rng) < 0.5f;
                d.args.shaper_st = 0.2f + 0.8f * u (rng);
            }
            if (! ahead)
                for (int i = 0; i < kVoiceSlots * kLanes; ++i)
                    core.ahead[(size_t) i].pause = 1000;
            d.block (64);
        }
        int taken = 0;
        for (int i = 0; i < kVoiceSlots * kLanes; ++i)
        {
            const auto& t = core.ahead[(size_t) i];
            taken += t.n > 0 && ! t.valid && t.pause == 0 ? 1 : 0;
        }
        if (ahead)
            EXPECT_GT (taken, 0) << mode;
        else
            EXPECT_EQ (taken, 0) << mode;
        return std::make_pair (d.left, d.right);
    };
    for (int mode : { 6, 12, 13, 7, 8, 9 })
    {
        const auto [own, taken] = std::make_pair (play (mode, false), play (mode, true));
        ASSERT_EQ (own.first.size(), taken.first.size());
        float worst = 0.0f, peak = 0.0f;
        for (size_t i = 0; i < own.first.size(); ++i)
        {
            worst = std::max ({ worst, std::abs (own.first[i] - taken.first[i]), std::abs (own.second[i] - taken.second[i]) });
            peak = std::max (peak, std::abs (own.first[i]));
        }
        EXPECT_LT (worst, 1e-5f) << mode;
        EXPECT_GT (peak, 0.01f) << mode; // the voices sound
    }
}

TEST (UnisonCore, EveryNoteOfAChordTakesTheCurveValuesOfItsVoicesPlacesAsANoteAlone)
{
    // A voice's curve values and drive come from its place in its group and the call's arguments
    // alone: under a bent "CRV" curve, in the curve modes that set a value or move a pitch, with
    // and without "Flip" and the morph mix, every note of a chord gives its voice v the values a
    // note played alone gives its voice v, and offsets its pitch from its note alike.
    auto curve = shape_test::store_of ({ { 0.0f, 0.1f, 0.2f, 0.9f, 1.0f, 0.7f } });
    using namespace sorbel::ringmod;
    struct Case { int mode; bool flip; float morph_mix; };
    const Case cases[] = {
        { kCurveRange, false, 0.0f }, { kCurveRange, true, 0.6f }, { kCurveMix, false, 0.0f },
        { kCurvePan, true, 0.0f },    { kCurveMorph, false, 0.3f }, { kCurveRatio, true, 0.0f },
        { kCurveFirstFilter + 3, false, 1.0f }, { kCurveHarmonic, true, 0.0f },
    };
    const std::vector<int> notes { 48, 55, 62, 69 };
    constexpr int N = 5;
    // Each sounding group's voices: values and offsets from the note, by note.
    struct Voice { SORBEL_WarpCurveVoiceValues values; double offset; };
    auto voices_of = [] (const Driver& d) {
        std::vector<std::pair<int, std::vector<Voice>>> out;
        const auto& vs = *d.engine->voices;
        for (int gi = 0; gi < (int) vs.groups.size(); ++gi)
        {
            const auto& g = vs.groups[(size_t) gi];
            if (! g.sounding())
                continue;
            std::vector<Voice> group;
            for (int v = 0; v < N; ++v)
            {
                const int slot = gi * N + v;
                group.push_back ({ d.engine->core->values[(size_t) slot], (double) vs.slots[(size_t) slot].last_pitch - g.pitch });
            }
            out.emplace_back (g.note, group);
        }
        return out;
    };
    auto bits = [] (float x) { return std::bit_cast<uint32_t> (x); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        auto setup = [&] (Driver& d) {
            d.args.unison_count = N;
            d.args.unison_depth = 0.4f;
            d.args.random_pitch = 0.0f;
            d.args.curve_on = true;
            d.args.curve_mode = c.mode;
            d.args.curve_shape = curve.get();
            d.args.c2 = true; // the curve also drives a modulation amount
            d.args.flip = c.flip;
            d.args.morph_mix = c.morph_mix;
            d.args.warp_mode = 1;
        };
        Driver alone { &shape_test::tables() };
        setup (alone);
        alone.press (notes.front());
        alone.run (0.02);
        const auto single = voices_of (alone);
        ASSERT_EQ (single.size(), 1u);
        const auto& want = single.front().second;

        Driver chord { &shape_test::tables() };
        setup (chord);
        for (int note : notes)
            chord.press (note);
        chord.run (0.02);
        const auto groups = voices_of (chord);
        ASSERT_EQ (groups.size(), notes.size());
        // The places differ: so do their values (the case tells a copy of the wrong voice).
        EXPECT_NE (bits (want.front().values.modulation_amount), bits (want.back().values.modulation_amount));
        for (const auto& [note, got] : groups)
            for (int v = 0; v < N; ++v)
            {
                SCOPED_TRACE (testing::Message() << note << " voice " << v);
                const auto& g = got[(size_t) v].values;
                const auto& w = want[(size_t) v].values;
                EXPECT_EQ (g.active, w.active);
                EXPECT_EQ (g.modulation_target, w.modulation_target);
                EXPECT_EQ (bits (g.modulation_amount), bits (w.modulation_amount));
                EXPECT_EQ (g.morph_override, w.morph_override);
                EXPECT_EQ (bits (g.morph_position), bits (w.morph_position));
                EXPECT_EQ (g.level_on, w.level_on);
                EXPECT_EQ (bits (g.level), bits (w.level));
                EXPECT_EQ (g.formant_type, w.formant_type);
                EXPECT_EQ (bits (g.formant_position), bits (w.formant_position));
                EXPECT_EQ (std::bit_cast<uint64_t> (g.curve_ratio), std::bit_cast<uint64_t> (w.curve_ratio));
                EXPECT_NEAR (got[(size_t) v].offset, want[(size_t) v].offset, 1e-3);
            }
    }
}

namespace
{
// A node that serves the wave bank two shapes to morph between (a triangle and a steeper line).
void give_two_shapes (SG& node)
{
    node.shapes.clear();
    node.shapes.push_back (triangle());
    node.shapes.push_back (identity (2.0f));
    node.Update_Morph();
}
}

TEST (UnisonCore, DeferredVoicesReadingTheirOwnMorphOfTheBankSoundAsEachRenderedInItsTurn)
{
    // The deferred voices render voice by voice across the notes (all notes' first voices, then
    // their second ones), the voices mixed in note order: with the wave bank serving two shapes
    // and each voice at its own morph place (the morph mix, and "CRV" in "Morph" mode), in modes
    // 1 and 5, the same samples as the voices rendered and decimated one by one in note order.
    SG node;
    give_two_shapes (node);
    auto crv = shape_test::store_of ({ { 0.0f, 0.2f, 0.3f, 0.8f, 1.0f, 0.9f } });
    auto play = [&] (bool defer, int mode, bool curve, float mix = 0.8f) {
        auto fallback = triangle();
        Driver d (&shape_test::tables());
        d.engine->core->defer_decimation = defer;
        d.args.non_realtime = true; // the bank is built before the first block reads it
        d.args.shaper_node = &node;
        d.args.shaper_shape = fallback.get();
        d.args.shaper_on = true;
        d.args.warp_mode = mode;
        d.args.unison_count = 5;
        d.args.unison_depth = 0.3f;
        d.args.morph_mix = curve ? 0.0f : mix;
        d.args.curve_on = curve;
        d.args.curve_mode = sorbel::ringmod::kCurveMorph;
        d.args.curve_shape = crv.get();
        d.args.shaper_st = 0.7f;
        for (int note : { 45, 52, 59, 64 })
            d.press (note);
        d.run (0.05);
        if (defer)
        {
            EXPECT_GT (d.engine->core->deferred_reads, 100u);
        }
        return std::make_pair (d.left, d.right);
    };
    for (int mode : { 1, 5 })
        for (bool curve : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << " curve " << curve);
            const auto grouped = play (true, mode, curve);
            expect_same_bits_and_sounding (play (false, mode, curve), grouped);
            if (! curve)
            {
                EXPECT_NE (play (true, mode, false, 0.0f).first, grouped.first) << "the voices' morph places are heard";
            }
        }
}

TEST (UnisonCore, FmLeadReadsKeptFromTheBlockBeforeSoundAsReadAgainThroughSwapsMovesAndNotes)
{
    // Mode 5 keeps each voice's reads ahead of a block (the curve's jump where its phase wraps and
    // its value where the block starts) from the block before while the bank's waves, the read
    // context and the phase stay. Two engines alike, one of which forgets them before every
    // sub-block: through swaps to a bank of other waves and back, a morph move (other waves of
    // the same bank), a pitch move (another context), a new chord, a stretch in mode 1 (whose
    // phases move on without them) and notes that take the slots of notes gone (other phases),
    // the same samples to the bit, and the engine that keeps them took them in most blocks.
    SG node;
    give_two_shapes (node);
    auto fallback = triangle();
    float fine = 0.5f;
    Driver kept { &shape_test::tables() }, fresh { &shape_test::tables() };
    for (Driver* d : { &kept, &fresh })
    {
        d->args.non_realtime = true; // every bank is built before the block that adopts it
        d->args.shaper_node = &node;
        d->args.shaper_shape = fallback.get();
        d->args.shaper_on = true;
        d->args.shaper_st = 0.7f;
        d->args.warp_mode = 5;
        d->args.unison_count = 3;
        d->args.unison_depth = 0.3f;
        d->args.morph_mix = 0.3f;
        d->args.fine_post = { &fine, 0 };
        for (int note : { 48, 55 })
            d->press (note);
    }
    enum class Change
    {
        none,
        other_waves,
        first_waves,
        morph,
        pitch,
        chord,
        mode_1,
        mode_5,
        notes_off,
        notes_on
    };
    const struct
    {
        Change change;
        int blocks;
    } stretches[] = { { Change::none, 60 },        { Change::other_waves, 60 }, { Change::morph, 30 },    { Change::pitch, 30 },
                      { Change::first_waves, 60 }, { Change::chord, 60 },       { Change::morph, 30 },    { Change::mode_1, 20 },
                      { Change::mode_5, 60 },      { Change::notes_off, 80 },   { Change::notes_on, 60 } };
    int blocks = 0;
    for (const auto& s : stretches)
    {
        switch (s.change)
        {
            case Change::none: break;
            case Change::other_waves:
                node.shapes[0] = shape_test::store_of ({ { 0.0f, 0.1f, 0.3f, 0.9f, 1.0f, 0.7f } });
                node.Update_Morph();
                break;
            case Change::first_waves:
                node.shapes[0] = triangle();
                node.Update_Morph();
                break;
            case Change::morph:
                for (Driver* d : { &kept, &fresh })
                    d->args.morph_mix = 1.0f - d->args.morph_mix;
                break;
            case Change::pitch: fine = 0.62f; break;
            case Change::chord:
                for (Driver* d : { &kept, &fresh })
                {
                    d->release (48);
                    d->press (60);
                }
                break;
            case Change::mode_1:
            case Change::mode_5:
                for (Driver* d : { &kept, &fresh })
                    d->args.warp_mode = s.change == Change::mode_1 ? 1 : 5;
                break;
            case Change::notes_off:
                for (Driver* d : { &kept, &fresh })
                    for (int note : { 55, 60 })
                        d->release (note);
                break;
            case Change::notes_on:
                for (Driver* d : { &kept, &fresh })
                    for (int note : { 50, 57 })
                        d->press (note);
                break;
        }
        for (int b = 0; b < s.blocks; ++b, ++blocks)
        {
            for (auto& next : fresh.engine->core->next_phases)
                next.lead_reads.held = false;
            fresh.block (64);
            kept.block (64);
        }
    }
    expect_same_bits_and_sounding ({ fresh.left, fresh.right }, { kept.left, kept.right });
    EXPECT_EQ (fresh.engine->core->kept_lead_reads, 0u);
    // Six voices (two notes of three) in most blocks.
    EXPECT_GT (kept.engine->core->kept_lead_reads, uint64_t (6 * blocks / 3));
}
