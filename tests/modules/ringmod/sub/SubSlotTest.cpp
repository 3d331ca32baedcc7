// The sub-effect path behind a type-7 slot: the sub-block is cut where the note starts (with
// "On" read at the note's sample), and effect index 4 runs its 8-sample steps only in the
// configuration that needs them; the step that begins at the note carries the note start. A
// slot switched off with its fade done passes the block on untouched and says so, keeping only
// its note bookkeeping.
#include "SubTestSupport.h"
#include "engine/slot/Engine_FX.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace sub_test;

namespace
{
enum
{
    Note = 0, Pitch = 1, OSync = 3, LR = 4, Modulation = 5, DryWet = 6, On = 7, Dade = 9, Volume = 10,
    FinePost = 11, PitchPost = 12, WetGain = 13, OscNote = 14, IfmFm = 15, OSyncDiv = 16, Legato = 17,
    PEnvX2 = 18, V2A = 19, V2ALvl = 20, V2AVel = 21, SlUp = 22, SlDw = 23, OscType = 24, Phase = 25,
    Pb = 69, PbRng = 70
};

struct Slot
{
    std::unique_ptr<Engine_FX> fx;
    std::vector<SG_Processor*> processors;

    explicit Slot (int index)
    {
        juce::XmlElement e ("FX0");
        e.setAttribute ("D", 7);
        e.setAttribute ("C", index);
        fx = std::make_unique<Engine_FX> (&e, 48000.0, 0, true, nullptr);
        fx->prepareToPlay (48000.0, 64, 0, nullptr);
        fx->SG_Process_Construct_LEVEL_FX (&processors, nullptr);
        for (int i = 0; i < (int) processors.size(); ++i)
        {
            FX_PARAM_INIT init {};
            if (fx->get_param_catalogue_values (i, init))
                set (i, init.default_value);
        }
        set (DryWet, 1.0f);
        set (WetGain, kUnityWetGain);
    }
    ~Slot()
    {
        for (auto* p : processors)
            delete p;
    }

    void set (int i, float v)
    {
        processors[(size_t) i]->out[0] = v;
        processors[(size_t) i]->stride = 0;
    }
    // A per-sample stream: `before` for samples 0..at-1, `after` from `at` on.
    void step (int i, int at, float before, float after)
    {
        for (int k = 0; k < 64; ++k)
            processors[(size_t) i]->out[k] = k < at ? before : after;
        processors[(size_t) i]->stride = 1;
    }

    Vorlo_FX_RingMod& engine() { return *fx->get_module()->get_ringmod(); }

    std::vector<float> block (float input) { return block (std::vector<float> (64, input)); }

    // Both channels given `input` (64 samples); the left channel comes back, the right one is
    // kept in `right`.
    std::vector<float> block (std::vector<float> input)
    {
        juce::MidiBuffer midi;
        int triggers[67] = {};
        right = input;
        fx->process_Stereo (input.data(), right.data(), nullptr, nullptr, nullptr, nullptr, triggers, nullptr,
                            nullptr, nullptr, false, nullptr, midi, 0, 0, 64, false, false);
        return input;
    }
    std::vector<float> right;
};
}

TEST (SubSlot, TheNoteStartReachesTheCallThatBeginsAtTheNote)
{
    // "Volume" falls from 1 to 0 at the note position c. A call that begins at c as a note start
    // ramps from the old volume (the output there is still 1); otherwise it drops at once.
    struct Case { int index, modulation; float ifm; bool sync; int c; bool ramps; };
    for (const auto& k : { Case { 4, 1, 0.6f, false, 16, true }, Case { 4, 1, 0.6f, false, 13, false },
                           Case { 4, 1, 0.5f, true, 16, true }, Case { 4, 1, 0.5f, true, 13, false },
                           Case { 4, 1, 0.5f, false, 13, true }, Case { 6, 1, 0.6f, false, 13, true },
                           Case { 6, 0, 0.5f, false, 0, true } })
    {
        Slot s (k.index);
        s.set (Modulation, (float) k.modulation / 6.0f);
        s.set (WetGain, k.modulation == 1 ? 0.0f : kUnityWetGain); // mode 1: 0 dB notch depth
        s.set (IfmFm, k.ifm);
        s.set (OSync, k.sync ? 1.0f : 0.0f);
        for (int b = 0; b < 8; ++b)
            s.block (1.0f);
        s.step (Volume, k.c, 1.0f, 0.0f);
        s.engine().midishot_offset = k.c;
        const auto out = s.block (1.0f);
        if (k.c > 0)
        {
            EXPECT_NEAR (out[(size_t) k.c - 1], 1.0f, 1e-5f);
        }
        EXPECT_NEAR (out[(size_t) k.c], k.ramps ? 1.0f : 0.0f, 1e-5f) << k.index << " " << k.c;
        EXPECT_EQ (s.engine().midishot_offset, -1);
    }
}

TEST (SubSlot, OnIsReadAtTheNoteSample)
{
    Slot s (6);
    s.set (Volume, 0.5f);
    for (int b = 0; b < 8; ++b)
        s.block (1.0f);
    s.step (On, 20, 1.0f, 0.0f);
    s.engine().midishot_offset = 20;
    const auto out = s.block (1.0f);
    EXPECT_NEAR (out[19], 0.5f, 1e-5f);
    EXPECT_NEAR (out[20], 0.5f, 1e-5f);
    EXPECT_NEAR (out[63], 0.785f * 0.5f + 0.215f, 1e-4f); // the "On" fade runs from the note on
}

TEST (SubSlot, AtRestItPassesTheBlockOnAndKeepsOnlyItsNoteBookkeeping)
{
    // Switched off from the start, the slot rests through a block with a note at c (none: -1). Its
    // twin has every control the bookkeeping does not read at random values for that block: both
    // must pass the block on bit for bit and say so, count the note down, mark the note seen
    // (index 4's 8-sample steps carry it only from a step's first sample), take "Legato", and
    // leave the activity alone only under a "Dry/Wet" of 0. Switched on with equal controls they
    // then play the same bits. Where "On" turns on at the note the slot plays from there.
    struct Case
    {
        int index, modulation;
        float ifm;
        int c;
        bool on_at_note;
        float volume, dry_wet;
        bool legato;
    };
    for (const auto& k : { Case { 1, 0, 0.5f, -1, false, 0.5f, 1.0f, false }, Case { 1, 0, 0.5f, 20, false, 0.0f, 1.0f, true },
                           Case { 6, 3, 0.5f, 0, false, 0.5f, 0.3f, false }, Case { 3, 0, 0.5f, 20, false, 0.5f, 0.0f, true },
                           Case { 4, 1, 0.6f, 16, false, 0.5f, 1.0f, true }, Case { 4, 1, 0.6f, 13, false, 0.5f, 1.0f, false },
                           Case { 4, 5, 0.6f, -1, false, 0.7f, 0.6f, false }, Case { 6, 0, 0.5f, 20, true, 0.5f, 1.0f, false },
                           Case { 1, 5, 0.5f, 0, true, 0.5f, 1.0f, false } })
    {
        const std::string where = std::to_string (k.index) + " mode " + std::to_string (k.modulation) + " c "
                                  + std::to_string (k.c) + (k.on_at_note ? " on at the note" : "");
        Slot a (k.index), b (k.index);
        for (Slot* s : { &a, &b })
        {
            s->set (Modulation, (float) k.modulation / 6.0f);
            s->set (IfmFm, k.ifm);
            s->set (Volume, k.volume);
            s->set (DryWet, k.dry_wet);
            s->set (Legato, k.legato ? 1.0f : 0.0f);
            s->set (On, 0.0f);
            if (k.on_at_note)
                s->step (On, k.c, 0.0f, 1.0f);
            s->engine().midishot_offset = k.c;
            s->engine().activity_level = 0.25f;
        }
        juce::Random random (k.index * 100 + k.c);
        for (int i : { Note, Pitch, LR, Dade, FinePost, PitchPost, WetGain, OscNote, OSyncDiv, PEnvX2, V2A, V2ALvl,
                       V2AVel, SlUp, SlDw, OscType, Phase, Pb, PbRng })
            b.set (i, random.nextFloat());
        std::vector<float> input (64);
        for (auto& x : input)
            x = random.nextFloat() - 0.5f;

        const auto outA = a.block (input);
        const auto outB = b.block (input);
        auto& path = *a.engine().sub_path;
        EXPECT_EQ (a.engine().midishot_offset, -1) << where;
        if (k.on_at_note)
        {
            EXPECT_FALSE (a.fx->output_untouched) << where;
            EXPECT_TRUE (std::equal (outA.begin(), outA.begin() + k.c, input.begin())) << where;
            EXPECT_NE (outA[(size_t) k.c], input[(size_t) k.c]) << where;
            EXPECT_GT (path.enable_level, 0.0f) << where;
            continue;
        }
        EXPECT_TRUE (a.fx->output_untouched) << where;
        EXPECT_TRUE (b.fx->output_untouched) << where;
        EXPECT_EQ (outA, input) << where;
        EXPECT_EQ (a.right, input) << where;
        EXPECT_EQ (outB, input) << where;
        EXPECT_EQ (b.right, input) << where;
        const bool seen = k.c >= 0 && (k.index != 4 || k.c % 8 == 0);
        EXPECT_EQ (path.note_seen, seen) << where;
        EXPECT_EQ (a.engine().legato_result, k.legato) << where;
        EXPECT_EQ (a.engine().activity_level, k.dry_wet == 0.0f ? 0.25f : 0.0f) << where;
        EXPECT_EQ (path.enable_level, 0.0f) << where;
        for (Slot* s : { &a, &b })
            EXPECT_EQ (s->engine().sub_path->note_seen, seen) << where;
        EXPECT_EQ (a.engine().legato_result, b.engine().legato_result) << where;
        EXPECT_EQ (a.engine().activity_level, b.engine().activity_level) << where;

        // Equal controls from here on, switched on (and wet: a "Dry/Wet" of 0 passes every block
        // on): the rest left both in the same state.
        for (size_t i = 0; i < a.processors.size(); ++i)
            b.set ((int) i, a.processors[i]->out[0]);
        for (Slot* s : { &a, &b })
        {
            s->set (On, 1.0f);
            s->set (DryWet, std::max (k.dry_wet, 0.3f));
        }
        int changed = 0;
        for (int block = 0; block < 8; ++block)
        {
            const auto playA = a.block (input);
            ASSERT_EQ (playA, b.block (input)) << where << " block " << block;
            ASSERT_EQ (a.right, b.right) << where << " block " << block;
            changed += playA != input ? 1 : 0;
            EXPECT_FALSE (a.fx->output_untouched) << where;
        }
        EXPECT_GT (changed, 0) << where;
    }
}
