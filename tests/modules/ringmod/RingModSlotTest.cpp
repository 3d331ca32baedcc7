// The type-7 slot: the variant its effect index picks, the unison renderer behind effect index 0
// playing a note at its pitch through the slot's parameters, the split at the note's sample, and
// the other effect indices running the sub-effect path; the linked shapes read afresh when a
// link changes between blocks.
#include "RingModDriver.h"
#include "engine/slot/Engine_FX.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"
#include "shapes/SGRecord.h"
#include "shapes/ShapeStore.h"
#include "shapes/ShapeTestSupport.h"

#include <gtest/gtest.h>

using namespace ringmod_test;

namespace
{
struct Slot
{
    std::unique_ptr<Engine_FX> fx;
    std::vector<SG_Processor*> processors;

    // tables: the curve tables the shapes are read with (null: shapes count as absent).
    explicit Slot (int index, fast_Bezier* tables = nullptr)
    {
        juce::XmlElement e ("FX0");
        e.setAttribute ("D", 7);
        e.setAttribute ("C", index);
        fx = std::make_unique<Engine_FX> (&e, kRate, 0, true, tables);
        fx->prepareToPlay (kRate, 64, 0, nullptr);
        fx->SG_Process_Construct_LEVEL_FX (&processors, tables);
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

    // offline: the host renders offline, so the engine waits for its wave bank's builds.
    void run (std::vector<float>& l, std::vector<float>& r, int blocks, float input = 0.0f, bool editor = false,
              bool offline = false)
    {
        juce::MidiBuffer midi;
        int triggers[67] = {};
        for (int b = 0; b < blocks; ++b)
        {
            float bl[64], br[64];
            std::fill (bl, bl + 64, input);
            std::fill (br, br + 64, input);
            fx->process_Stereo (bl, br, nullptr, nullptr, nullptr, nullptr, triggers, nullptr, nullptr, nullptr,
                                false, nullptr, midi, 0, 0, 64, editor, false, offline);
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

namespace
{
// A node linked to a slot parameter: the node and the processor of it that the parameter's
// processor links to.
struct LinkedNode
{
    SG node;
    SG_Processor processor { &node, nullptr };

    explicit LinkedNode (std::unique_ptr<NIRD_SHAPE_Store> shape)
    {
        node.shapes.clear();
        node.shapes.push_back (std::move (shape));
    }
};

std::unique_ptr<NIRD_SHAPE_Store> rising() { return shape_test::store_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } }); }
std::unique_ptr<NIRD_SHAPE_Store> falling() { return shape_test::store_of ({ { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } }); }
}

TEST (RingModSlot, AShapeLinkChangedBetweenBlocksIsReadAtOnce)
{
    // A note plays with the "WS" shaper off while the "WS" parameter links to a rising curve;
    // between two blocks the link comes to a falling one (each way a link can change), and the
    // shaper goes on. From there the slot plays as one linked to the falling curve from the start
    // does, to the bit, and unlike one whose link stays on the rising curve.
    constexpr int kUSh = 33, kWs = 48, kWsSt = 49, kWsLv = 51, kWsMix = 52, kWsOn = 53;
    enum class Change { MorphResult, Node, Link };
    for (const Change change : { Change::MorphResult, Change::Node, Change::Link })
    {
        SCOPED_TRACE ((int) change);
        // The nodes outlive the slots, whose wave banks' builders read them.
        LinkedNode before (rising()), after (falling()), unused (rising());
        // A morph result replaced leaves the node's shapes (which the wave bank is built from)
        // as they were: the fresh slot's node holds the same.
        LinkedNode after_morph (rising());
        auto result = falling();
        after_morph.node.install_morphed (result, after_morph.node.morph_position());
        // The display of "U SH" goes to the node linked at the time it is made.
        LinkedNode display_before (rising()), display_after (rising()), display_fresh (rising());
        // The slot linked to the falling curve from the start, the one that stays on the rising
        // curve, and the one whose link changes.
        Slot fresh (0, &shape_test::tables()), kept (0, &shape_test::tables()), changed (0, &shape_test::tables());
        fresh.processors[(size_t) kWs]->parent_link = change == Change::MorphResult ? &after_morph.processor : &after.processor;
        kept.processors[(size_t) kWs]->parent_link = &unused.processor;
        changed.processors[(size_t) kWs]->parent_link = &before.processor;
        changed.processors[(size_t) kUSh]->parent_link = &display_before.processor;
        fresh.processors[(size_t) kUSh]->parent_link = &display_fresh.processor;

        std::vector<float> l[3], r[3];
        Slot* slots[3] = { &fresh, &kept, &changed };
        for (int k = 0; k < 3; ++k)
        {
            slots[k]->processors[(size_t) kWsOn]->out[0] = 0.0f;
            for (const int full : { kWsSt, kWsLv, kWsMix })
                slots[k]->processors[(size_t) full]->out[0] = 1.0f;
            const std::vector<sorbel::ShotNote> notes { { 57, 1 } };
            slots[k]->engine().SEND_MIDISHOT_NOTE_TO_SORBEL (notes);
            slots[k]->engine().midishot_offset = 0;
            slots[k]->run (l[k], r[k], 8, 0.0f, false, true);
        }

        switch (change)
        {
            case Change::MorphResult:
            {
                auto fallen = falling();
                before.node.install_morphed (fallen, before.node.morph_position());
                break;
            }
            case Change::Node:
                before.processor.node = &after.node;
                break;
            case Change::Link:
                changed.processors[(size_t) kWs]->parent_link = &after.processor;
                break;
        }
        changed.processors[(size_t) kUSh]->parent_link = &display_after.processor;

        for (int k = 0; k < 3; ++k)
        {
            l[k].clear();
            r[k].clear();
            slots[k]->processors[(size_t) kWsOn]->out[0] = 1.0f;
            slots[k]->run (l[k], r[k], 8, 0.0f, true, true);
        }
        EXPECT_TRUE (l[2] == l[0] && r[2] == r[0]);
        EXPECT_FALSE (l[1] == l[0]); // the two curves sound apart
        EXPECT_NE (display_after.node.edit_shape, nullptr);
        EXPECT_EQ (display_before.node.edit_shape, nullptr);
    }
}
