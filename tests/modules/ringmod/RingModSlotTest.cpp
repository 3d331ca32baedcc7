// The type-7 slot: the variant its effect index picks, the unison renderer behind effect index 0
// playing a note at its pitch through the slot's parameters, the split at the note's sample, and
// the other effect indices running the sub-effect path.
#include "RingModDriver.h"
#include "engine/slot/Engine_FX.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"
#include "shapes/SGRecord.h"
#include "shapes/ShapeStore.h"

#include <gtest/gtest.h>

using namespace ringmod_test;

namespace
{
struct Slot
{
    std::unique_ptr<Engine_FX> fx;
    std::vector<SG_Processor*> processors;

    explicit Slot (int index)
    {
        juce::XmlElement e ("FX0");
        e.setAttribute ("D", 7);
        e.setAttribute ("C", index);
        fx = std::make_unique<Engine_FX> (&e, kRate, 0, true, nullptr);
        fx->prepareToPlay (kRate, 64, 0, nullptr);
        fx->SG_Process_Construct_LEVEL_FX (&processors, nullptr);
        // Every parameter at its catalogue value, as the chain's nodes start.
        for (int i = 0; i < (int) processors.size(); ++i)
        {
            FX_PARAM_INIT init {};
            if (fx->get_param_catalogue_values (i, init))
                processors[(size_t) i]->out[0] = init.default_value;
            processors[(size_t) i]->stride = 0;
        }
    }
    ~Slot()
    {
        for (auto* p : processors)
            delete p;
    }

    Vorlo_FX_RingMod& engine() { return *fx->get_module()->get_ringmod(); }

    void run (std::vector<float>& l, std::vector<float>& r, int blocks, float input = 0.0f, bool editor = false)
    {
        juce::MidiBuffer midi;
        int triggers[67] = {};
        for (int b = 0; b < blocks; ++b)
        {
            float bl[64], br[64];
            std::fill (bl, bl + 64, input);
            std::fill (br, br + 64, input);
            fx->process_Stereo (bl, br, nullptr, nullptr, nullptr, nullptr, triggers, nullptr, nullptr, nullptr,
                                false, nullptr, midi, 0, 0, 64, editor, false);
            l.insert (l.end(), bl, bl + 64);
            r.insert (r.end(), br, br + 64);
        }
    }
};
}

TEST (RingModSlot, EffectIndexPicksTheVariant)
{
    struct Case { int index, variant; };
    for (const auto& c : { Case { 0, 1 }, Case { 1, 2 }, Case { 5, 2 }, Case { 6, 3 }, Case { 7, 4 }, Case { 9, 2 },
                           Case { -1, 2 } })
    {
        Slot s (c.index);
        ASSERT_NE (s.fx->get_module(), nullptr);
        EXPECT_EQ (s.engine().variant, c.variant) << c.index;
    }
}

TEST (RingModSlot, EffectIndexZeroPlaysTheNoteAtItsPitch)
{
    Slot s (0);
    const std::vector<sorbel::ShotNote> notes { { 69, 1 } };
    s.engine().SEND_MIDISHOT_NOTE_TO_SORBEL (notes);
    s.engine().midishot_offset = 20;
    std::vector<float> l, r;
    s.run (l, r, 1);
    size_t first = 0;
    while (first < l.size() && l[first] == 0.0f)
        ++first;
    EXPECT_EQ (first, 20u); // the sub-block was cut at the note
    s.run (l, r, 750);
    EXPECT_NEAR (cents (crossing_frequency (l, 24000, l.size()), 440.0), 0.0, 1.0);
    EXPECT_TRUE (s.fx->get_is_active());
    EXPECT_GT (magnitude_at (l, 24000, l.size(), 440.0), 0.1);
}

TEST (RingModSlot, OtherIndicesRunTheSubPathAndCountTheNoteDown)
{
    // At the catalogue values the sub-effect is "OFF": the input passes the post chain, "Wet
    // Gain" 0.5 (10^-0.1) and "Dry/Wet" 0.3 (wet 0.6, dry 1) once the "On" fade has risen.
    Slot s (3);
    s.engine().midishot_offset = 100;
    std::vector<float> l, r;
    s.run (l, r, 1, 0.25f);
    EXPECT_EQ (s.engine().midishot_offset, 36);
    s.run (l, r, 4, 0.25f);
    const float expected = 0.25f * (1.0f + 0.6f * std::pow (10.0f, -0.1f));
    for (size_t i = l.size() - 64; i < l.size(); ++i)
        ASSERT_NEAR (l[i], expected, 1e-5f) << i;
    EXPECT_TRUE (s.fx->get_is_active());
}

TEST (RingModSlot, DisplayTicksHandTheUnisonShapeToTheLinkedNode)
{
    Slot s (0);
    SG linked;
    SG_Processor link (&linked, nullptr);
    s.processors[33]->parent_link = &link; // "U SH"
    std::vector<float> l, r;
    s.run (l, r, 12, 0.0f, true); // 768 samples: no sixtieth of a second yet at 48 kHz
    EXPECT_EQ (linked.edit_shape, nullptr);
    s.run (l, r, 1, 0.0f, true);
    ASSERT_NE (linked.edit_shape, nullptr);
    EXPECT_TRUE (linked.rec->display_changed);
    EXPECT_EQ (linked.edit_shape->segments().size(), 1u); // two voices: one piece
    linked.edit_shape.reset();
    s.run (l, r, 13, 0.0f, false); // no editor, no display
    EXPECT_EQ (linked.edit_shape, nullptr);
}
