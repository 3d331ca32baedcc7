// The sub-effect path behind a type-7 slot: the sub-block is cut where the note starts (with
// "On" read at the note's sample), and effect index 4 runs its 8-sample steps only in the
// configuration that needs them; the step that begins at the note carries the note start.
#include "SubTestSupport.h"
#include "engine/slot/Engine_FX.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

using namespace sub_test;

namespace
{
enum { Modulation = 5, DryWet = 6, On = 7, Volume = 10, WetGain = 13, IfmFm = 15, OSync = 3 };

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

    std::vector<float> block (float input)
    {
        juce::MidiBuffer midi;
        int triggers[67] = {};
        float l[64], r[64];
        std::fill (l, l + 64, input);
        std::fill (r, r + 64, input);
        fx->process_Stereo (l, r, nullptr, nullptr, nullptr, nullptr, triggers, nullptr, nullptr, nullptr, false,
                            nullptr, midi, 0, 0, 64, false, false);
        return { l, l + 64 };
    }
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
