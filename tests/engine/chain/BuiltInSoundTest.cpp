// The built-in instrument's modulation routing, measured through the processor: notes stop after
// their release, each modulation source reaches its target only when its switch or amount asks for
// it, and every amount at its rest value leaves its target alone.
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/slot/Engine_FX.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"
#include "support/ToneMeasure.h"
#include "support/TestPlayHeads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
using sorbel_test::PlayingHead;

// A slot parameter's value stream, as the slot reads it.
struct Target
{
    int slot, param;
};

// The lowest and highest value a stream took over a stretch of blocks.
struct Span
{
    float low = 2.0f, high = -1.0f;
    void add (float v)
    {
        low = std::min (low, v);
        high = std::max (high, v);
    }
    float width() const { return high - low; }
};

// The instrument with one sub-block per host block, so every block leaves each node's stream of
// exactly that block to read.
struct Rig
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 64;
    static constexpr int perSecond = (int) rate / block;
    NIRDAudioProcessor processor;
    PlayingHead head;
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer pending;
    std::vector<float> left, right; // every output sample since the last note-on of play()

    Rig()
    {
        processor.setPlayHead (&head);
        processor.prepareToPlay (rate, block);
        // A value set before the processor's first read of the host values can be taken for the
        // unread start value and dropped; the tests set theirs after that read.
        run (2);
    }

    void set (const char* name, float normalised)
    {
        for (auto* p : processor.getParameters())
            if (p->getName (128) == name)
                return p->setValueNotifyingHost (normalised);
        ADD_FAILURE() << "no host parameter " << name;
    }

    // A node no host parameter reaches, set as the editor would.
    void knob (int level, int node, float value)
    {
        for (SG* n : processor.chain->modulationChain())
            if (n != nullptr && n->rec->ID_LV == level && n->rec->ID_SG == node)
                return processor.chain->FX_SG_KNOB_SetValue (n->rec->ID_RK, level, n->rec->ID_FX, node, value, 0, false);
        ADD_FAILURE() << "no node " << level << "." << node;
    }

    void noteOn (int velocity, int note = 57) { pending.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0); }

    // Plays `note` for `seconds` from a cleared recording.
    void play (int note, double seconds)
    {
        left.clear();
        right.clear();
        noteOn (100, note);
        run ((int) (seconds * rate) / block);
    }
    void noteOff() { pending.addEvent (juce::MidiMessage::noteOff (1, 57), 0); }

    const SG_Processor* probe (Target t)
    {
        const SG* node = processor.chain->slot ((size_t) t.slot)->sg_list[(size_t) t.param];
        for (const auto* p : *processor.chain->nodeProcessors())
            if (p->node == node)
                return p;
        ADD_FAILURE() << "no processor for slot " << t.slot << " parameter " << t.param;
        return nullptr;
    }

    // Runs `blocks` blocks; `each` sees every block's streams. Returns the output level in dB of
    // the loudest block.
    float run (int blocks, const std::function<void()>& each = {})
    {
        float loudest = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor.processBlock (buffer, pending);
            pending.clear();
            head.samples += block;
            loudest = std::max ({ loudest, buffer.getMagnitude (0, 0, block), buffer.getMagnitude (1, 0, block) });
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + block);
            if (each)
                each();
        }
        return juce::Decibels::gainToDecibels (loudest, -200.0f);
    }

    // The span of a target's stream over `blocks` blocks, every sample of each.
    Span watch (Target t, int blocks)
    {
        Span s;
        const auto* p = probe (t);
        run (blocks, [&] {
            for (int i = 0; i < block; ++i)
                s.add (p->value_at (i));
        });
        return s;
    }
};

// A time in a recording, as a sample index within it.
size_t at (const std::vector<float>& x, double seconds) { return std::min (x.size(), (size_t) (seconds * Rig::rate)); }

// Amplitude of frequency f over a stretch, Hann-windowed.
double magnitude_at (const std::vector<float>& x, double seconds_from, double seconds_to, double f)
{
    return sorbel_test::tone_magnitude (x, at (x, seconds_from), at (x, seconds_to), f, Rig::rate);
}

// The strongest frequency within [lo, hi] over a stretch, found from a hundredth of the band.
double strongest (const std::vector<float>& x, double from, double to, double lo, double hi)
{
    return sorbel_test::strongest_tone (x, at (x, from), at (x, to), lo, hi, Rig::rate, (hi - lo) / 100.0);
}

// Zero crossings per second over a stretch, halved: the frequency of a plain tone.
double crossing_rate (const std::vector<float>& x, double from, double to)
{
    const auto begin = (size_t) (from * Rig::rate), end = std::min (x.size(), (size_t) (to * Rig::rate));
    int n = 0;
    for (size_t i = begin + 1; i < end; ++i)
        n += (x[i - 1] < 0.0f) != (x[i] < 0.0f) ? 1 : 0;
    return 0.5 * n * Rig::rate / (double) (end - begin);
}

double semitones (double f, double reference) { return 12.0 * std::log2 (f / reference); }

constexpr Target kGain { 11, 0 }, kOscLevel { 0, 10 }, kCutoff { 1, 2 }, kWarpMorph { 0, 48 }, kUnisonMorph { 0, 46 },
    kOscPitch { 0, 12 }, kUnisonPitch { 0, 1 }, kModFxFreq { 2, 1 };
}

TEST (BuiltInSound, ANoteStopsAfterItsReleaseAndTheSwitchDecidesWhetherTheLfeFollowsIt)
{
    // The amp envelope shapes the oscillator's level, ahead of the effects, so what they add after
    // the note (reverb, echoes) is not cut; the output gain carries the LFE alone.
    Rig rig;
    EXPECT_LT (rig.run (20), -120.0f) << "sound before any note";
    rig.noteOn (100);
    rig.run (Rig::perSecond / 20);
    const auto held = rig.watch (kOscLevel, Rig::perSecond / 2);
    EXPECT_GT (held.low, 0.5f) << "the oscillator level while the note is held";
    const auto gain = rig.watch (kGain, 4);
    rig.noteOff();
    rig.run (Rig::perSecond / 2);
    EXPECT_LT (rig.run (Rig::perSecond / 4), -100.0f) << "still sounding half a second after the note-off";
    EXPECT_LT (rig.watch (kOscLevel, 4).high, 1e-6f);
    EXPECT_NEAR (rig.watch (kGain, 4).low, gain.low, 1e-4f) << "the output gain does not follow the release";

    // Switched off, the amp envelope reaches neither the LFE nor the level: the level stays where
    // the note left it.
    Rig off;
    off.set ("Lfe Mult Adsr", 0.0f);
    off.noteOn (100);
    off.run (Rig::perSecond / 20);
    const auto before = off.watch (kOscLevel, Rig::perSecond / 2);
    off.noteOff();
    off.run (Rig::perSecond / 2);
    const auto after = off.watch (kOscLevel, 8);
    EXPECT_NEAR (after.low, before.high, 1e-4f);
    EXPECT_NEAR (after.high, before.high, 1e-4f);
}

TEST (BuiltInSound, VelocityScalesTheLfeOnlyWhenSwitchedOn)
{
    for (const bool on : { false, true })
    {
        SCOPED_TRACE (on ? "switch on" : "switch off");
        Rig rig;
        rig.set ("Vel To Lfe Respons", on ? 1.0f : 0.0f);
        float gain[2] {};
        int i = 0;
        for (const int velocity : { 127, 40 })
        {
            rig.noteOn (velocity);
            rig.run (Rig::perSecond / 4);
            gain[i++] = rig.watch (kGain, 4).high;
            rig.noteOff();
            rig.run (Rig::perSecond / 2);
        }
        ASSERT_GT (gain[0], 0.3f);
        EXPECT_NEAR (gain[1] / gain[0], on ? 40.0f / 127.0f : 1.0f, 0.02f);
    }
}

// Each LFO switch reaches its own target and nothing else: with every switch off no target moves
// while a note plays; switching one on moves that one target around its rest value by its depth.
TEST (BuiltInSound, EachLfoSwitchMovesOnlyItsTarget)
{
    struct Case
    {
        const char* name;
        Target target;
        float depth; // the LFO's full swing on the target
    };
    const Case cases[] = {
        { "Filter Lfo", kCutoff, 0.5f },     { "Ws Lfo", kWarpMorph, 1.0f }, { "Unison-x Morph Lfo", kUnisonMorph, 1.0f },
        { "Lfo To Pitch Env", kOscPitch, 0.04f }, { "Mod Lfo", kModFxFreq, 0.5f },
    };
    Rig rig;
    rig.set ("Mod Fx On", 1.0f); // an inactive slot's parameters are not evaluated
    // The LFE's own taps would move some of the same targets with the note; keep them still.
    rig.set ("Lfe To Cutoff", 0.0f);
    rig.set ("Lfe To Ws Morph", 0.0f);
    rig.set ("Ux Morph Lfe", 0.0f);
    rig.set ("Mod Fx Pitch Env", 0.0f);
    rig.set ("Osc Warp Morph", 0.5f);
    rig.set ("Unison-x Morph", 0.5f);
    rig.set ("Filter Cutoff", 0.5f);
    rig.noteOn (100);
    rig.run (Rig::perSecond / 10);

    // Every target's span over `blocks` blocks, watched together.
    std::vector<const SG_Processor*> probes;
    for (const auto& c : cases)
        probes.push_back (rig.probe (c.target));
    const auto spans = [&] (int blocks) {
        std::vector<Span> s (probes.size());
        rig.run (blocks, [&] {
            for (size_t i = 0; i < probes.size(); ++i)
                for (int k = 0; k < Rig::block; ++k)
                    s[i].add (probes[i]->value_at (k));
        });
        return s;
    };

    const auto still = spans (Rig::perSecond / 2);
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_LT (still[i].width(), 1e-5f) << cases[i].name << ": moves while every LFO switch is off";
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        rig.set (cases[i].name, 1.0f);
        rig.run (8);
        const auto moved = spans (Rig::perSecond); // one second: more than one cycle
        EXPECT_NEAR (moved[i].width(), cases[i].depth, 0.1f * cases[i].depth);
        EXPECT_NEAR (0.5f * (moved[i].low + moved[i].high), still[i].low, 0.1f * cases[i].depth) << "centred on the rest value";
        for (size_t j = 0; j < std::size (cases); ++j)
            if (j != i)
            {
                EXPECT_LT (moved[j].width(), 1e-5f) << cases[j].name << " moved too";
            }
        rig.set (cases[i].name, 0.0f);
        rig.run (8);
    }
}

TEST (BuiltInSound, TheLfoDepthFollowsTheAmpEnvelopeWhenAsked)
{
    Rig rig;
    rig.set ("Lfe To Cutoff", 0.0f);
    rig.set ("Filter Cutoff", 0.5f);
    rig.set ("Filter Lfo", 1.0f);
    rig.set ("Lfo Mult Adsr", 1.0f);
    rig.noteOn (100);
    rig.run (Rig::perSecond / 10);
    EXPECT_GT (rig.watch (kCutoff, Rig::perSecond).width(), 0.4f) << "while the note is held";
    rig.noteOff();
    rig.run (Rig::perSecond / 2);
    const auto released = rig.watch (kCutoff, Rig::perSecond);
    EXPECT_LT (released.width(), 1e-4f) << "after the release";
    EXPECT_NEAR (released.low, 0.5f, 0.01f);

    rig.set ("Lfo Mult Adsr", 0.0f);
    rig.run (8);
    EXPECT_GT (rig.watch (kCutoff, Rig::perSecond).width(), 0.4f) << "switched off, the LFO runs on";
}

// The pitch envelopes bend their target at the note start only, and only by their amount; the
// target then comes back to its rest value for as long as the note is held.
TEST (BuiltInSound, PitchEnvelopesBendOnlyAtTheNoteStart)
{
    struct Case
    {
        const char* name;
        Target target;
    };
    const Case cases[] = { { "Osc Pitch Env", kOscPitch }, { "Unison-x Pitch Env", kUnisonPitch }, { "Mod Fx Pitch Env", kModFxFreq } };
    for (const float amount : { 0.0f, 0.5f })
    {
        Rig rig;
        for (const auto& c : cases)
            rig.set (c.name, amount);
        rig.run (4);
        std::vector<float> rest;
        for (const auto& c : cases)
            rest.push_back (rig.watch (c.target, 1).low);
        rig.noteOn (100);
        std::vector<Span> start (std::size (cases));
        std::vector<const SG_Processor*> probes;
        for (const auto& c : cases)
            probes.push_back (rig.probe (c.target));
        rig.run (Rig::perSecond / 20, [&] {
            for (size_t i = 0; i < probes.size(); ++i)
                for (int s = 0; s < Rig::block; ++s)
                    start[i].add (probes[i]->value_at (s));
        });
        rig.run (Rig::perSecond);
        for (size_t i = 0; i < std::size (cases); ++i)
        {
            SCOPED_TRACE (std::string (cases[i].name) + " at " + std::to_string (amount));
            if (amount == 0.0f)
                EXPECT_LT (start[i].width(), 1e-5f);
            else
                EXPECT_GT (start[i].high - rest[i], 0.4f * amount);
            EXPECT_GE (start[i].low, rest[i] - 1e-5f) << "the envelope only bends upwards";
            const auto held = rig.watch (cases[i].target, 4);
            EXPECT_NEAR (held.low, rest[i], 1e-4f) << "back at rest while the note is held";
            EXPECT_NEAR (held.high, rest[i], 1e-4f);
        }
    }
}

// An LFE amount at 0 leaves its target at the knob's value through a whole note.
TEST (BuiltInSound, LfeAmountsAtZeroLeaveTheirTargetsAlone)
{
    struct Case
    {
        const char* amount;
        const char* knob;
        Target target;
    };
    const Case cases[] = { { "Lfe To Cutoff", "Filter Cutoff", kCutoff },
                           { "Lfe To Ws Morph", "Osc Warp Morph", kWarpMorph },
                           { "Ux Morph Lfe", "Unison-x Morph", kUnisonMorph } };
    for (const float amount : { 0.0f, 1.0f })
    {
        Rig rig;
        for (const auto& c : cases)
        {
            rig.set (c.amount, amount);
            rig.set (c.knob, 0.5f);
        }
        rig.set ("Lfe Morph", 1.0f); // the pumping LFE
        rig.run (4);
        rig.noteOn (100);
        std::vector<Span> spans (std::size (cases));
        std::vector<const SG_Processor*> probes;
        for (const auto& c : cases)
            probes.push_back (rig.probe (c.target));
        rig.run (Rig::perSecond, [&] {
            for (size_t i = 0; i < probes.size(); ++i)
                spans[i].add (probes[i]->value_at (0));
        });
        for (size_t i = 0; i < std::size (cases); ++i)
        {
            SCOPED_TRACE (std::string (cases[i].amount) + " at " + std::to_string (amount));
            if (amount == 0.0f)
            {
                EXPECT_NEAR (spans[i].low, 0.5f, 1e-5f);
                EXPECT_NEAR (spans[i].high, 0.5f, 1e-5f);
            }
            else
                EXPECT_GT (spans[i].width(), 0.3f) << "the LFE reaches its target";
        }
    }
}


// The LFO keeps both of its shapes: at "Lfo Morph" 0 a triangle that passes through the middle,
// at 1 a square that sits at its two extremes.
TEST (BuiltInSound, TheLfoMorphsFromTriangleToSquare)
{
    Rig rig;
    rig.set ("Lfe To Cutoff", 0.0f);
    rig.set ("Filter Cutoff", 0.5f);
    rig.set ("Filter Lfo", 1.0f);
    rig.noteOn (100);
    rig.run (Rig::perSecond / 10);
    const auto* cutoff = rig.probe (kCutoff);
    for (const float morph : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (morph);
        rig.set ("Lfo Morph", morph);
        rig.run (8);
        int atEdges = 0, count = 0;
        rig.run (Rig::perSecond, [&] {
            for (int i = 0; i < Rig::block; ++i, ++count)
                atEdges += std::abs (cutoff->value_at (i) - 0.5f) > 0.2f ? 1 : 0;
        });
        const float share = (float) atEdges / (float) count;
        if (morph == 0.0f)
            EXPECT_NEAR (share, 0.2f, 0.05f); // a triangle spends a fifth of its cycle beyond 80 % of its swing
        else
            EXPECT_GT (share, 0.9f);
    }
}

// The delay's output and the reverb's early reflections follow the LFE itself, not the notes: they
// stay open after a note's release so echoes and tails ring out, and duck with a pumping LFE.
TEST (BuiltInSound, EffectDucksFollowTheLfeAndLetTailsRingOut)
{
    struct Case
    {
        const char* on;
        Target target;
        float open; // the level with the LFE holding
    };
    const Case cases[] = { { "Delay", { 5, 1 }, 0.67f }, { "Riroriroz On", { 4, 1 }, 0.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.on);
        Rig rig;
        rig.set (c.on, 1.0f);
        rig.noteOn (100);
        rig.run (Rig::perSecond / 4);
        rig.noteOff();
        rig.run (Rig::perSecond / 2);
        const auto after = rig.watch (c.target, 8);
        EXPECT_NEAR (after.low, c.open, 1e-4f) << "closed after the release";
        EXPECT_NEAR (after.high, c.open, 1e-4f);

        rig.set ("Lfe Morph", 1.0f);
        rig.noteOn (100);
        const auto pumped = rig.watch (c.target, 2 * Rig::perSecond);
        EXPECT_GT (pumped.width(), 0.5f * c.open) << "no ducking with the pumping LFE";
    }
}


// Every pitch control moves the held note by its amount: the strongest line of the output, read
// after the note settled, against the note's own 220 Hz.
TEST (BuiltInSound, PitchControlsMoveTheHeldNote)
{
    struct Case
    {
        const char* name; // a host parameter, or null for the channel-1 pitch wheel at its top
        float value;
        double shift; // semitones
        float range = 0.5f; // "Pitch Bend Range": 48 semitones at 1
    };
    const Case cases[] = {
        { "Pitch Bend", 1.0f, 24.0 },         { "Pitch Bend", 0.0f, -24.0 },  { nullptr, 1.0f, 24.0 },
        { "Pitch Bend", 1.0f, 12.0, 0.25f },  { "Pitch Bend", 1.0f, 0.0, 0.0f }, { "Global Tune", 1.0f, 2.0 },
        { "Global Tune", 0.0f, -2.0 },        { "Osc Global Pitch", 1.0f, 12.0 }, { "Osc Global Pitch", 0.0f, -12.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name != nullptr ? c.name : "pitch wheel") + " at " + std::to_string (c.value) + ", range "
                      + std::to_string (c.range));
        Rig rig;
        rig.set ("Pitch Bend Range", c.range);
        if (c.name != nullptr)
            rig.set (c.name, c.value);
        else
            rig.pending.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 0);
        rig.run (4);
        rig.play (57, 0.75);
        const double expected = 220.0 * std::exp2 (c.shift / 12.0);
        const double f = strongest (rig.left, 0.5, 0.75, expected / 1.5, expected * 1.5);
        EXPECT_NEAR (semitones (f, 220.0), c.shift, 0.05) << f << " Hz";
    }
}

// A pitch envelope raises the pitch at the note start by its amount, while the note already
// sounds, and lets it come back. (The note after a first one: see the first note's start below.)
TEST (BuiltInSound, PitchEnvelopesRaiseTheNoteStartAudibly)
{
    const auto peak = [] (const std::vector<float>& x, double from, double to) {
        float m = 0.0f;
        for (auto i = (size_t) (from * Rig::rate); i < std::min (x.size(), (size_t) (to * Rig::rate)); ++i)
            m = std::max (m, std::abs (x[i]));
        return m;
    };
    for (const char* name : { "Osc Pitch Env", "Unison-x Pitch Env" })
        for (const float amount : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (std::string (name) + " at " + std::to_string (amount));
            Rig rig;
            rig.set (name, amount);
            rig.run (4);
            rig.play (57, 0.25);
            rig.noteOff();
            rig.run (Rig::perSecond / 2);
            rig.play (57, 0.75);
            EXPECT_GT (peak (rig.left, 0.005, 0.025), 0.25f * peak (rig.left, 0.5, 0.75)) << "the start is heard";
            const double start = crossing_rate (rig.left, 0.0, 0.025);
            EXPECT_NEAR (crossing_rate (rig.left, 0.5, 0.75), 220.0, 2.0) << "the held note";
            if (amount == 0.0f)
                EXPECT_NEAR (start, 220.0, 25.0);
            else
                EXPECT_GT (start, 300.0);
        }
}

// Each sub oscillator sounds its octave below the note only when switched on, at its own level and
// pitch: the main oscillator is off, so the sub's line stands alone in the output.
TEST (BuiltInSound, SubOscillatorsFollowTheirSwitchLevelAndPitch)
{
    struct Case
    {
        const char *on, *level, *pitch;
        double frequency; // the sub's line for the note's 220 Hz
    };
    const Case cases[] = { { "Sub -1", "Sub 1 Level", "Sub 1 Pitch", 110.0 }, { "Sub -2", "Sub 2 Level", "Sub 2 Pitch", 55.0 } };
    // The sub's output for a switch, level and pitch: its line's amplitude and strongest frequency.
    struct Heard
    {
        double amplitude, frequency;
    };
    const auto hear = [] (const Case& c, float on, float level, float pitch) {
        Rig rig;
        rig.set ("Vavuvurarer Osc On", 0.0f);
        rig.set (c.on, on);
        rig.set (c.level, level);
        rig.set (c.pitch, pitch);
        rig.run (4);
        rig.play (57, 0.75);
        const double f = strongest (rig.left, 0.5, 0.75, 30.0, 2000.0);
        return Heard { magnitude_at (rig.left, 0.5, 0.75, c.frequency), f };
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.on);
        const auto playing = hear (c, 1.0f, 0.7f, 0.5f);
        EXPECT_GT (playing.amplitude, 1e-2);
        EXPECT_NEAR (semitones (playing.frequency, c.frequency), 0.0, 0.05) << playing.frequency << " Hz";
        EXPECT_LT (hear (c, 0.0f, 0.7f, 0.5f).amplitude, 1e-3 * playing.amplitude) << "switched off";
        const auto quieter = hear (c, 1.0f, 0.2f, 0.5f);
        EXPECT_LT (quieter.amplitude, 0.5 * playing.amplitude) << "a lower level";
        EXPECT_GT (quieter.amplitude, 0.05 * playing.amplitude);
        const auto higher = hear (c, 1.0f, 0.7f, 0.75f);
        EXPECT_NEAR (semitones (higher.frequency, c.frequency), 24.0, 0.05) << "a higher pitch: " << higher.frequency << " Hz";
    }
}

// With legato a new note glides up from the held one at the "Slide Up" speed; "Slide Down" leaves
// an upward move alone.
TEST (BuiltInSound, SlideUpGlidesALegatoNoteUpwards)
{
    struct Case
    {
        const char* name;
        float value;
        bool glides;
    };
    const Case cases[] = { { "Unison-x Slide Up", 0.0f, false }, { "Unison-x Slide Up", 0.5f, true }, { "Unison-x Slide Down", 0.5f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + " at " + std::to_string (c.value));
        Rig rig;
        rig.set ("Legato", 1.0f);
        rig.set (c.name, c.value);
        rig.run (4);
        rig.play (45, 0.25);
        rig.play (57, 0.3);
        const double f = strongest (rig.left, 0.05, 0.15, 90.0, 260.0);
        if (c.glides)
            EXPECT_LT (semitones (f, 110.0), 1.0) << "still near the first note: " << f << " Hz";
        else
            EXPECT_NEAR (semitones (f, 220.0), 0.0, 0.05) << f << " Hz";
    }
}

// "Harmonics" widens the unison's detune and snaps each voice onto a harmonic or subharmonic of
// the note: with two voices an octave above and below, where plain detune leaves them close by.
TEST (BuiltInSound, HarmonicsSnapTheUnisonVoicesToHarmonics)
{
    for (const float harmonics : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (harmonics);
        Rig rig;
        rig.set ("Unison-x Unison", 0.5f);
        rig.set ("Harmonics", harmonics);
        rig.run (4);
        rig.play (57, 0.75);
        const double octaves = magnitude_at (rig.left, 0.5, 0.75, 110.0) + magnitude_at (rig.left, 0.5, 0.75, 440.0);
        const double near = magnitude_at (rig.left, 0.5, 0.75, 220.0 * std::exp2 (-0.5 / 12.0))
                            + magnitude_at (rig.left, 0.5, 0.75, 220.0 * std::exp2 (0.5 / 12.0));
        if (harmonics > 0.5f)
            EXPECT_GT (octaves, 10.0 * near) << octaves << " vs " << near;
        else
            EXPECT_GT (near, 10.0 * octaves) << near << " vs " << octaves;
    }
}

// "Unison-x Mono Low" is the frequency below which the unison voices sound in mono: at its top a
// 220 Hz note is mono, at its bottom the voices spread over the stereo field.
TEST (BuiltInSound, MonoLowNarrowsLowNotesToMono)
{
    for (const float corner : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (corner);
        Rig rig;
        rig.set ("Unison-x Unison", 0.5f);
        rig.set ("Unison-x Mono Low", corner);
        rig.run (4);
        rig.play (57, 0.5);
        float side = 0.0f, mid = 0.0f;
        for (size_t i = rig.left.size() / 2; i < rig.left.size(); ++i)
        {
            side = std::max (side, std::abs (rig.left[i] - rig.right[i]));
            mid = std::max (mid, std::abs (rig.left[i] + rig.right[i]));
        }
        ASSERT_GT (mid, 1e-2f);
        if (corner > 0.5f)
            EXPECT_LT (side, 1e-4f * mid);
        else
            EXPECT_GT (side, 0.1f * mid);
    }
}

// Raised "Lfe Morph" pumps the output gain at the tempo-synced "Lfe Rate": at 120 BPM a quarter bar
// (the default) dips twice a second, half a bar once a second.
TEST (BuiltInSound, TheLfePumpsAtItsSyncedRate)
{
    struct Case
    {
        float rate; // "Lfe Rate": one of its bar-synced steps
        int dipsPerTwoSeconds;
    };
    const Case cases[] = { { 0.5f, 4 }, { 10.0f / 24.0f, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Rig rig;
        rig.set ("Lfe Rate", c.rate);
        rig.set ("Lfe Morph", 1.0f);
        rig.noteOn (100);
        rig.run (Rig::perSecond / 4);
        const auto* gain = rig.probe (kGain);
        std::vector<float> level;
        rig.run (2 * Rig::perSecond, [&] { level.push_back (gain->value_at (0)); });
        const auto [lo, hi] = std::minmax_element (level.begin(), level.end());
        ASSERT_GT (*hi - *lo, 0.1f) << "no pumping at all";
        // Deep enough to hear as a pump at the default "Lfe Release": at least 10 dB.
        EXPECT_LT (*lo, 0.316f * *hi);
        // A dip: the level crossing downwards through the middle of its swing.
        const float middle = 0.5f * (*lo + *hi);
        int dips = 0;
        for (size_t i = 1; i < level.size(); ++i)
            dips += level[i - 1] >= middle && level[i] < middle ? 1 : 0;
        EXPECT_EQ (dips, c.dipsPerTwoSeconds);
    }
}

// "Retime ON" gates the groove: with the switch off a raised groove amount leaves the LFE's timing
// alone; with it on the same amount moves the pumps.
TEST (BuiltInSound, TheGrooveRetimesTheLfeOnlyWhileRetimeIsOn)
{
    constexpr int kRetimeLevel = 120, kRetimeOn = 0, kGroove = 1;
    auto pumps = [] (float groove, float retime) {
        Rig rig;
        rig.set ("Lfe Morph", 1.0f);
        rig.knob (kRetimeLevel, kGroove, groove);
        rig.knob (kRetimeLevel, kRetimeOn, retime);
        rig.noteOn (100);
        const auto* gain = rig.probe (kGain);
        std::vector<float> level;
        rig.run (2 * Rig::perSecond, [&] { level.push_back (gain->value_at (0)); });
        return level;
    };
    auto largest_difference = [] (const std::vector<float>& a, const std::vector<float>& b) {
        float d = 0.0f;
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            d = std::max (d, std::abs (a[i] - b[i]));
        return d;
    };
    const auto straight = pumps (0.0f, 0.0f);
    EXPECT_LT (largest_difference (pumps (1.0f, 0.0f), straight), 1e-5f) << "the groove moved the LFE with retiming off";
    EXPECT_LT (largest_difference (pumps (0.0f, 1.0f), straight), 1e-5f) << "retiming with no groove moved the LFE";
    EXPECT_GT (largest_difference (pumps (1.0f, 1.0f), straight), 0.1f) << "the groove did not move the LFE";
}

// The voice keeps its level down the keyboard: no note of the lower octaves falls more than 3 dB
// below the level at C4, as a cabinet mixed against the dry sound would make it.
TEST (BuiltInSound, LowNotesKeepTheirLevel)
{
    auto fundamental_db = [] (int note) {
        Rig rig;
        rig.play (note, 1.0);
        const double f = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        return 20.0 * std::log10 (magnitude_at (rig.left, 0.5, 1.0, f) + 1e-12);
    };
    const double reference = fundamental_db (60);
    for (const int note : { 24, 30, 33, 36, 39, 42, 48, 54 })
        EXPECT_GT (fundamental_db (note), reference - 3.0) << "note " << note;
}

// Each note hands the oscillator its own velocity through the velocity nodes, wherever it falls in
// the host's blocks: the nodes of an oscillator that was silent until the note are evaluated from
// the note's first sub-block, and a note on the last sample of a sub-block still counts.
TEST (BuiltInSound, EveryNoteHandsTheOscillatorItsVelocity)
{
    for (const int block : { 1000, 256, 1024 })
    {
        SCOPED_TRACE (block);
        NIRDAudioProcessor processor;
        PlayingHead head;
        processor.setPlayHead (&head);
        processor.prepareToPlay (Rig::rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const SG* knob = processor.chain->slot (0)->sg_list[21]; // "V2A Vel"
        const SG_Processor* stream = nullptr;
        for (const auto* p : *processor.chain->nodeProcessors())
            if (p->node == knob)
                stream = p;
        ASSERT_NE (stream, nullptr);

        // Notes of alternating velocity at scattered positions, each checked 20 ms after it starts.
        juce::Random random (block);
        long long on = 4800, off = -1, check = -1;
        int velocity = 50, checked = 0;
        for (int b = 0; b < 8 * (int) Rig::rate / block; ++b)
        {
            midi.clear();
            const long long from = head.samples, to = from + block;
            if (on >= from && on < to)
            {
                velocity = velocity == 50 ? 110 : 50;
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) velocity), (int) (on - from));
                off = on + 2400 + random.nextInt (2400);
                check = on + 960;
                on = -1;
            }
            if (off >= from && off < to)
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), (int) (off - from));
                on = off + 2400 + random.nextInt (4800);
                off = -1;
            }
            buffer.clear();
            processor.processBlock (buffer, midi);
            head.samples = to;
            if (check >= 0 && to > check)
            {
                EXPECT_NEAR (stream->value_at (0) * 127.0f, (float) velocity, 0.01f) << "note at " << check - 960;
                ++checked;
                check = -1;
            }
        }
        EXPECT_GT (checked, 20);
    }
}
