// The oscillator engine's output shaper and its voice shapers ("WS per OSC") build their curves
// from the "WS" node's morph result on the audio thread. Shapes larger than any before come with
// room for every one of them from the worker's swap, so a moving morph then rebuilds their curves
// without allocating, and sounds as an engine that grows its own; a prepare gives them room for
// what the node holds.
#include "RingModDriver.h"
#include "engine/chain/ShapeSwap.h"
#include "engine/slot/Engine_FX.h"
#include "modules/distortion/DistortionTestSupport.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>

namespace ringmod_shaper_test
{
// Parameter positions of type 7 this test sets.
enum Param
{
    On = 7, UNum = 29, Ws = 48, WsSt = 49, WsLv = 51, WsMix = 52, WsOn = 53, POsc = 54, Warp = 55
};

// The oscillator engine (effect index 0) with its "WS" parameter linked to a node of its own,
// shaping every voice and the sum, 55 voices holding one note.
struct ShapedSlot
{
    std::unique_ptr<Engine_FX> fx;
    std::vector<SG_Processor*> processors;
    SG node;
    std::unique_ptr<SG_Processor> link;

    explicit ShapedSlot (SG_SHAPE_LIST shapes)
    {
        juce::XmlElement e ("FX0");
        e.setAttribute ("D", 7);
        e.setAttribute ("C", 0);
        fx = std::make_unique<Engine_FX> (&e, ringmod_test::kRate, 0, true, &dist_test::tables());
        fx->SG_Process_Construct_LEVEL_FX (&processors, &dist_test::tables());
        for (int i = 0; i < (int) processors.size(); ++i)
        {
            FX_PARAM_INIT init {};
            if (fx->get_param_catalogue_values (i, init))
                processors[(size_t) i]->out[0] = init.default_value;
            processors[(size_t) i]->stride = 0;
        }
        for (const auto& [param, value] : { std::pair { On, 1.0f }, { UNum, 1.0f }, { WsSt, 0.8f }, { WsLv, 1.0f },
                                            { WsMix, 1.0f }, { WsOn, 1.0f }, { POsc, 1.0f }, { Warp, 0.0f } })
            processors[(size_t) param]->out[0] = value;

        node.init_SG();
        node.shapes = std::move (shapes);
        node.Update_Morph();
        dist_test::move_morph (node, 0.0f);
        link = std::make_unique<SG_Processor> (&node, &dist_test::tables());
        fx->sg_processors[(size_t) Ws]->parent_link = link.get();
        fx->prepareToPlay (ringmod_test::kRate, 64, 0, &dist_test::tables());

        auto& engine = *fx->get_module()->get_ringmod();
        engine.twister.seed (12345);
        const std::vector<sorbel::ShotNote> notes { { 57, 1 } };
        engine.SEND_MIDISHOT_NOTE_TO_SORBEL (notes);
        engine.midishot_offset = 0;
    }

    ~ShapedSlot()
    {
        for (auto* p : processors)
            delete p;
    }

    Vorlo_FX_RingMod& engine() { return *fx->get_module()->get_ringmod(); }

    // Every shaper of the engine: the output shaper, then the voice shapers.
    std::vector<const Vorlo_FX_Distortion*> shapers()
    {
        std::vector<const Vorlo_FX_Distortion*> all { engine().main_shaper.get() };
        for (const auto& v : engine().voice_shapers)
            all.push_back (v.get());
        return all;
    }

    size_t least_room()
    {
        size_t least = SIZE_MAX;
        for (const auto* s : shapers())
            least = std::min (least, s->curve_room());
        return least;
    }

    // `blocks` sub-blocks; the last one's left and right into `out`.
    void play (int blocks, std::array<float, 128>& out)
    {
        static juce::MidiBuffer midi;
        int triggers[67] = {};
        for (int b = 0; b < blocks; ++b)
        {
            float* l = out.data();
            float* r = out.data() + 64;
            std::fill (out.begin(), out.end(), 0.0f);
            fx->process_Stereo (l, r, nullptr, nullptr, nullptr, nullptr, triggers, nullptr, nullptr, nullptr, false,
                                nullptr, midi, 0, 0, 64, false, false);
        }
    }
};
}

using ringmod_shaper_test::ShapedSlot;

TEST (RingModShaperRoom, ShapesLargerThanAnyBeforeComeWithRoomForEveryShaper)
{
    ShapedSlot s (dist_test::wavy_list ({ 3 })), own (dist_test::wavy_list ({ 3 }));
    std::array<float, 128> out {}, expected {};
    s.play (8, out);
    own.play (8, expected);
    ASSERT_EQ (out, expected);
    ASSERT_NE (out, (std::array<float, 128> {}));
    EXPECT_LT (s.least_room(), 96u);

    // The worker's swap: three shapes of up to 96 segments, with the engine's shapers found as
    // the ones that read the node.
    sorbel::ShapeMorphAt at;
    at.position = s.node.morph_position();
    at.mode = s.node.rec->SG_SHAPE_MORPH_MODE;
    s.fx->get_module()->publish_for_jobs (*s.fx);
    at.more_count = s.fx->get_module()->room_shapers_of (&s.node, at.more_shapers);
    ASSERT_EQ (at.more_count, (int) s.shapers().size());
    auto swap = sorbel::ShapeSwap::make (&s.node, dist_test::wavy_list ({ 5, 96, 40 }), at);
    ASSERT_EQ (swap.more_rooms.size(), 2 * s.shapers().size());
    own.node.shapes = dist_test::wavy_list ({ 5, 96, 40 });
    own.node.Update_Morph(); // in place, as a command does
    own.node.morph_dirty = true;
    own.node.Update_SG_LFO_SHAPE_MORPHED (nullptr, false);

    long allocations = 0, frees = 0, ownAllocations = 0;
    {
        sorbel_test::AllocationCounter counter;
        swap.swap_into_node();
        allocations += counter.count();
        frees += counter.frees();
    }
    EXPECT_GE (s.least_room(), 96u);
    EXPECT_GE (s.engine().voice_curves->room(), 96u);
    for (const float position : { 0.0f, 0.5f, 0.3f, 1.0f, 0.75f, 0.1f })
    {
        {
            sorbel_test::AllocationCounter counter;
            dist_test::move_morph (s.node, position);
            s.play (3, out);
            allocations += counter.count();
            frees += counter.frees();
        }
        {
            sorbel_test::AllocationCounter counter;
            dist_test::move_morph (own.node, position);
            own.play (3, expected);
            ownAllocations += counter.count();
        }
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], expected[i]) << position << " " << i;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_GT (ownAllocations, 0) << "the engine without room grows its shapers' curves on the audio thread";

    // A second swap no larger than the room brings none.
    s.fx->get_module()->publish_for_jobs (*s.fx);
    at.more_count = s.fx->get_module()->room_shapers_of (&s.node, at.more_shapers);
    EXPECT_TRUE (sorbel::ShapeSwap::make (&s.node, dist_test::wavy_list ({ 60, 8 }), at).more_rooms.empty());

    // A prepare gives every shaper room for the node's shapes at once.
    ShapedSlot prepared (dist_test::wavy_list ({ 7, 120 }));
    EXPECT_GE (prepared.least_room(), 120u);
    EXPECT_GE (prepared.engine().voice_curves->room(), 120u);
}
