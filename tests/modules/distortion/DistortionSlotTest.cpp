// A type-2 slot: the shape of the node "WS 1" is linked to, a sine through
// Engine_FX::process_Stereo, the display curve handed back, the activity test, and a rebuilt
// node shape taken up as a change.
#include "DistortionTestSupport.h"
#include "engine/chain/ShapeSwap.h"
#include "engine/slot/Engine_FX.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>

using namespace dist_test;

namespace
{
struct DistortionSlot
{
    std::unique_ptr<Engine_FX> fx;
    std::vector<SG_Processor*> processors;
    SG node;
    std::unique_ptr<SG_Processor> link;

    explicit DistortionSlot (bool linked)
    {
        juce::XmlElement e ("FX0");
        e.setAttribute ("D", 2);
        fx = std::make_unique<Engine_FX> (&e, 44100.0, 0, true, &tables());
        fx->prepareToPlay (44100.0, 64, 0, &tables());
        fx->SG_Process_Construct_LEVEL_FX (&processors, &tables());
        for (auto* p : processors)
            p->stride = 0;
        set (9, 1.0f);  // STRENGTH
        set (10, 0.0f); // x4
        set (11, 1.0f); // WET LEVEL
        set (12, 1.0f); // S.BYP: shaping on
        set (13, 1.0f); // Dry/Wet
        set (14, 1.0f); // On

        node.init_SG();
        node.shapes[0].reset (line_to (0.5f).release());
        node.morphed.reset (line_to (0.5f).release());
        link = std::make_unique<SG_Processor> (&node, &tables());
        if (linked)
            fx->sg_processors[3]->parent_link = link.get();
    }

    ~DistortionSlot()
    {
        for (auto* p : processors)
            delete p;
    }

    void set (int param, float v) { fx->sg_processors[(size_t) param]->out[0] = v; }

    // Runs `blocks` sub-blocks of a 0.8 sine; returns the last block's input and output.
    std::pair<std::vector<float>, std::vector<float>> play (int blocks)
    {
        std::vector<float> in, l;
        juce::MidiBuffer midi;
        int triggers[67] = {};
        for (int b = 0; b < blocks; ++b)
        {
            in = sine (64, 0.02, 0.8f, b);
            l = in;
            auto r = in;
            fx->process_Stereo (l.data(), r.data(), nullptr, nullptr, nullptr, nullptr, triggers, nullptr,
                                nullptr, nullptr, false, nullptr, midi, 0, 0, 64, false, false);
        }
        return { in, l };
    }

    // `blocks` sub-blocks of the same sine into `out` (the block before the last), without
    // allocating.
    void play_into (int blocks, std::array<float, 64>& out)
    {
        static juce::MidiBuffer midi;
        int triggers[67] = {};
        std::array<float, 64> r {};
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 64; ++i)
                out[(size_t) i] = 0.8f * (float) std::sin (2.0 * kPi * 0.02 * (i + 64 * b) + 0.3);
            r = out;
            fx->process_Stereo (out.data(), r.data(), nullptr, nullptr, nullptr, nullptr, triggers, nullptr,
                                nullptr, nullptr, false, nullptr, midi, 0, 0, 64, false, false);
        }
    }
};

// A bent, curved transfer shape (its reading takes blended table curves).
std::unique_ptr<NIRD_SHAPE_Store> bent (float top)
{
    auto s = store_of ({ { 0.0f, 0.0f, 0.15f, 0.85f, 0.6f, 0.5f * top }, { 0.6f, 0.5f * top, 0.3f, 0.7f, 1.0f, top } });
    s->SP = 1.5f;
    return s;
}

// The node's new shapes as the job worker makes them, with the slot found as their shaper.
sorbel::ShapeSwap swap_made_ahead (DistortionSlot& s, float top, float strength)
{
    SG_SHAPE_LIST list;
    list.push_back (bent (top));
    sorbel::ShapeMorphAt at;
    at.position = s.node.morph_position();
    at.mode = s.node.rec->SG_SHAPE_MORPH_MODE;
    s.fx->get_module()->publish_for_jobs (*s.fx); // as the chain does before jobs are placed
    at.shaper = s.fx->get_module()->shaper_of (&s.node, at.strength);
    EXPECT_EQ (at.strength, strength);
    return sorbel::ShapeSwap::make (&s.node, std::move (list), at);
}
}

TEST (DistortionSlot, ShapesASineThroughTheSlotAndHandsTheDisplayToTheNode)
{
    DistortionSlot s (true);
    ASSERT_NE (s.fx->get_module(), nullptr);
    ASSERT_NE (s.fx->get_module()->get_distortion(), nullptr);
    EXPECT_FALSE (s.fx->get_is_active());
    s.node.rec->SG_IS_CONNECTED_TO_MASTER = true; // shown through a master knob as a curve
    s.node.rec->SG_GUI_SHOWS_AS = 5;

    const NIRD_SHAPE_Store* result = s.node.morphed.get();
    auto [in, out] = s.play (8);
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_NEAR (out[i], 0.5f * in[i], 1e-6f) << i;
    EXPECT_TRUE (s.fx->get_is_active());
    ASSERT_NE (s.node.edit_shape, nullptr); // the display curve of the transfer function
    // The knob is told; the morph result is not rebuilt for it (that would allocate here).
    EXPECT_TRUE (s.node.rec->morph_changed);
    EXPECT_FALSE (s.node.morph_dirty);
    EXPECT_EQ (s.node.morphed.get(), result);

    // The node rebuilds its morph result as a new store: the slot takes it as a change.
    s.node.morphed.reset (line_to (0.25f).release());
    std::tie (in, out) = s.play (2);
    EXPECT_NEAR (out[40], 0.25f * in[40], 1e-6f);

    // "On" off: after the 200-sample fade the slot is idle and passes audio untouched.
    s.set (14, 0.0f);
    s.play (4);
    EXPECT_FALSE (s.fx->get_is_active());
    std::tie (in, out) = s.play (1);
    EXPECT_EQ (out, in);
}

// "STRENGTH" moved every block (automation): each new display curve is made in a store the node
// gave back, so the slot neither allocates nor frees, and the curve is the one a fresh fold of the
// shape at that strength gives.
TEST (DistortionSlot, AStrengthMovedEveryBlockMakesItsDisplaysInPlace)
{
    DistortionSlot s (true);
    s.play (4);
    std::array<float, 64> out {};
    long allocations = 0, frees = 0;
    float strength = 0.0f;
    for (int b = 0; b < 200; ++b)
    {
        strength = 0.2f + 0.004f * (float) b;
        s.set (9, strength);
        sorbel_test::AllocationCounter counter;
        s.play_into (1, out);
        allocations += counter.count();
        frees += counter.frees();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    // Once the crossfade to the last strength has run, its display is shown.
    s.play (200);
    ASSERT_NE (s.node.edit_shape, nullptr);
    NIRD_SHAPE_Store fresh (s.node.morphed.get(), false, 64, 0.0f, strength, nullptr);
    ASSERT_EQ (s.node.edit_shape->segment_count(), fresh.segment_count());
    for (size_t i = 0; i < fresh.segments().size(); ++i)
        ASSERT_EQ (s.node.edit_shape->segments()[i].y2, fresh.segments()[i].y2) << i;
}

TEST (DistortionSlot, UnlinkedShapeLeavesAudioAndNodeAlone)
{
    DistortionSlot s (false);
    auto [in, out] = s.play (6);
    EXPECT_EQ (out, in);
    EXPECT_EQ (s.node.edit_shape, nullptr);
    EXPECT_FALSE (s.fx->get_is_active());
}

// The node's shapes swapped in with the morph result and the slot's transfer curve made on the
// worker: the slot takes them up (its crossfade to the new curve, the node's display curve)
// without allocating or freeing on the audio thread, and sounds as a slot that builds the same
// curve itself. What it replaces leaves with the next swap, to be freed where that is.
TEST (DistortionSlot, ASwappedShapeIsTakenUpWithTheCurveMadeAheadWithoutAllocating)
{
    DistortionSlot s (true), own (true);
    for (auto* slot : { &s, &own })
    {
        slot->set (9, 0.7f); // STRENGTH
        slot->play (8);
    }
    std::array<float, 64> out {}, expected {};
    const NIRD_SHAPE_Store* first_replaced = s.node.edit_shape.get();
    ASSERT_NE (first_replaced, nullptr);
    for (float top : { 0.4f, 0.9f })
    {
        auto swap = swap_made_ahead (s, top, 0.7f);
        ASSERT_NE (swap.curve, nullptr);
        const NIRD_SHAPE_Store* display = swap.curve->display.get();
        long allocations = -1, frees = -1;
        {
            sorbel_test::AllocationCounter counter;
            swap.swap_into_node();
            s.play_into (3, out);
            allocations = counter.count();
            frees = counter.frees();
        }
        EXPECT_EQ (allocations, 0) << top;
        EXPECT_EQ (frees, 0) << top;
        EXPECT_EQ (s.node.edit_shape.get(), display) << top;
        if (top == 0.9f)
        {
            // The second swap took back the curve the first one replaced; the display curve
            // that one replaced stays with the module, which makes later displays in it.
            ASSERT_NE (swap.curve, nullptr);
            EXPECT_NE (swap.curve->display.get(), first_replaced);
        }

        own.node.morphed = bent (top); // the same shape, its curve built on the audio thread
        own.play_into (3, expected);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (out[(size_t) i], expected[(size_t) i]) << top << " " << i;
        EXPECT_NE (out, (std::array<float, 64> {}));
    }

    // A curve made for another strength is not taken: the slot builds its own there, and its
    // display curve in a store of its own.
    s.set (9, 0.5f);
    own.set (9, 0.5f);
    auto swap = swap_made_ahead (s, 0.6f, 0.5f);
    const NIRD_SHAPE_Store* ahead = swap.curve != nullptr ? swap.curve->display.get() : nullptr;
    ASSERT_NE (ahead, nullptr);
    s.set (9, 0.3f);
    own.set (9, 0.3f);
    swap.swap_into_node();
    s.play_into (3, out);
    ASSERT_NE (s.node.edit_shape, nullptr);
    EXPECT_NE (s.node.edit_shape.get(), ahead);
    own.node.morphed = bent (0.6f);
    own.play_into (3, expected);
    EXPECT_EQ (out, expected);
}

// Shapes larger than any the slot has shaped with arrive through the worker: the swap brings the
// slot spare curves with room for the largest morph result of the new shapes, so the curves a
// moving morph then asks for (each rebuilt on the audio thread) are made without allocating, and
// sound as those a slot makes in memory of its own. A slot whose node got the same shapes without
// a swap grows its curves there; a prepare gives it the room for what its node holds.
TEST (DistortionSlot, ShapesLargerThanAnyBeforeComeWithRoomForTheirCurves)
{
    DistortionSlot s (true), own (true);
    for (auto* slot : { &s, &own })
        slot->play (8);
    const size_t before = s.fx->get_module()->get_distortion()->curve_room();
    EXPECT_LT (before, 96u);

    // The worker's swap: three shapes of up to 96 segments, with the slot found as their shaper.
    sorbel::ShapeMorphAt at;
    at.position = s.node.morph_position();
    at.mode = s.node.rec->SG_SHAPE_MORPH_MODE;
    s.fx->get_module()->publish_for_jobs (*s.fx);
    at.shaper = s.fx->get_module()->shaper_of (&s.node, at.strength);
    ASSERT_NE (at.shaper, nullptr);
    auto swap = sorbel::ShapeSwap::make (&s.node, wavy_list ({ 5, 96, 40 }), at);
    ASSERT_NE (swap.curve_rooms[0], nullptr);
    own.node.shapes = wavy_list ({ 5, 96, 40 });
    own.node.Update_Morph(); // in place, as a command does
    own.node.morph_dirty = true;
    own.node.Update_SG_LFO_SHAPE_MORPHED (nullptr, false);

    std::array<float, 64> out {}, expected {};
    long allocations = 0, frees = 0, ownAllocations = 0;
    {
        sorbel_test::AllocationCounter counter;
        swap.swap_into_node();
        allocations += counter.count();
        frees += counter.frees();
    }
    EXPECT_GE (s.fx->get_module()->get_distortion()->curve_room(), 96u);
    for (const float position : { 0.0f, 0.3f, 0.5f, 0.75f, 1.0f, 0.6f, 0.1f })
    {
        {
            sorbel_test::AllocationCounter counter;
            move_morph (s.node, position);
            s.play_into (3, out);
            allocations += counter.count();
            frees += counter.frees();
        }
        {
            sorbel_test::AllocationCounter counter;
            move_morph (own.node, position);
            own.play_into (3, expected);
            ownAllocations += counter.count();
        }
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (out[(size_t) i], expected[(size_t) i]) << position << " " << i;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_GT (ownAllocations, 0) << "the slot without room grows its curves on the audio thread";

    // A prepare gives a slot room for its node's shapes at once.
    DistortionSlot prepared (true);
    prepared.node.shapes = wavy_list ({ 7, 120 });
    prepared.node.Update_Morph();
    prepared.fx->prepareToPlay (48000.0, 64, 0, &tables());
    EXPECT_GE (prepared.fx->get_module()->get_distortion()->curve_room(), 120u);
}
