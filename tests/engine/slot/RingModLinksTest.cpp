// The oscillator engine's slot (type 7, effect 0) and the nodes linked to its "U SH" and "WS"
// parameters: the voices' detune display is made from the "U SH" node's shape and handed to that
// node, whatever the "WS" node holds.
#include "engine/slot/Engine_FX.h"
#include "engine/slot/SlotModule.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"
#include "shapes/SGRecord.h"
#include "shapes/ShapeStore.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr int kUnisonShapeParam = 33, kShaperParam = 48;

// A node of one shape, linked to a parameter through a processor of its own.
struct LinkedNode
{
    SG node;
    std::unique_ptr<SG_Processor> processor;

    explicit LinkedNode (std::initializer_list<NIRD_SHAPE_SEGMENT_Store> segments)
    {
        auto shape = std::make_unique<NIRD_SHAPE_Store>();
        for (const auto& s : segments)
            shape->push_segment (s);
        node.shapes.clear();
        node.shapes.push_back (std::move (shape));
        // The morph result, which the slot reads where there is one.
        node.Update_Morph();
        bool ignored = false;
        node.Update_SG_LFO_SHAPE_MORPHED (&ignored, true);
        processor = std::make_unique<SG_Processor> (&node, nullptr);
    }
};

struct UnisonSlot
{
    std::unique_ptr<Engine_FX> fx;
    std::vector<SG_Processor*> processors;
    LinkedNode unison, shaper;

    UnisonSlot (std::initializer_list<NIRD_SHAPE_SEGMENT_Store> unison_shape,
                std::initializer_list<NIRD_SHAPE_SEGMENT_Store> shaper_shape)
        : unison (unison_shape), shaper (shaper_shape)
    {
        juce::XmlElement e ("FX0");
        e.setAttribute ("D", 7);
        e.setAttribute ("C", 0);
        fx = std::make_unique<Engine_FX> (&e, 48000.0, 0, true, nullptr);
        fx->prepareToPlay (48000.0, 64, 0, nullptr);
        fx->SG_Process_Construct_LEVEL_FX (&processors, nullptr);
        fx->sg_processors[kUnisonShapeParam]->parent_link = unison.processor.get();
        fx->sg_processors[kShaperParam]->parent_link = shaper.processor.get();
    }
    ~UnisonSlot()
    {
        for (auto* p : processors)
            delete p;
    }

    // One sub-block, with a display asked for or (not asked) with the editor open.
    void play (bool asked = true)
    {
        fx->get_module()->get_ringmod()->refresh_request.store (asked ? 1 : 0);
        float l[64] = {}, r[64] = {};
        juce::MidiBuffer midi;
        int triggers[67] = {};
        fx->process_Stereo (l, r, nullptr, nullptr, nullptr, nullptr, triggers, nullptr, nullptr, nullptr, false, nullptr,
                            midi, 0, 0, 64, ! asked, false);
    }
};

std::vector<uint32_t> display_bits (const SG& node)
{
    std::vector<uint32_t> bits;
    if (node.edit_shape != nullptr)
        for (const auto& s : node.edit_shape->segments())
            for (float v : { s.x1, s.y1, s.x2, s.y2 })
                bits.push_back (std::bit_cast<uint32_t> (v));
    return bits;
}

const NIRD_SHAPE_SEGMENT_Store kRise { 0.0f, 0.1f, 0.5f, 0.5f, 1.0f, 0.9f };
const NIRD_SHAPE_SEGMENT_Store kFall { 0.0f, 0.8f, 0.5f, 0.5f, 1.0f, 0.3f };
const NIRD_SHAPE_SEGMENT_Store kFlat { 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f };
}

TEST (RingModLinks, TheDetuneDisplayIsTheUnisonShapeNodesAndGoesToIt)
{
    // Two "U SH" shapes, each under two "WS" shapes.
    UnisonSlot rise_flat ({ kRise }, { kFlat }), rise_fall ({ kRise }, { kFall }), fall_flat ({ kFall }, { kFlat });
    for (UnisonSlot* s : { &rise_flat, &rise_fall, &fall_flat })
        s->play();

    const auto shown = display_bits (rise_flat.unison.node);
    ASSERT_FALSE (shown.empty()) << "the \"U SH\" node was handed no display";
    EXPECT_TRUE (rise_flat.unison.node.rec->display_changed);
    // The display follows the "U SH" shape and not the "WS" one.
    EXPECT_EQ (display_bits (rise_fall.unison.node), shown);
    EXPECT_NE (display_bits (fall_flat.unison.node), shown);
    // The detune display is not the "WS" node's.
    EXPECT_NE (display_bits (rise_flat.shaper.node), shown);
}

TEST (RingModLinks, WithTheEditorOpenADisplayIsMadeSixtyTimesASecondAtEveryRate)
{
    // Rates in turn on one slot: the sub-blocks of 64 samples that wrap a tick of a sixtieth of
    // a second (rounded to whole samples) are the ones that hand the "U SH" node a display.
    UnisonSlot slot ({ kRise }, { kFlat });
    int64_t counter = 0;
    for (const double rate : { 48000.0, 22050.0, 96000.0, 44100.0, 3000.0 })
    {
        slot.fx->set_Samplerate (rate, 0);
        const int64_t period = static_cast<int64_t> (rate / 60.0 + 0.5);
        int shown = 0;
        for (int block = 0; block < 120; ++block)
        {
            slot.unison.node.edit_shape.reset();
            slot.play (false);
            counter += 64;
            const bool wraps = counter >= period;
            if (wraps)
                counter %= period;
            shown += wraps ? 1 : 0;
            ASSERT_EQ (slot.unison.node.edit_shape != nullptr, wraps) << rate << " Hz, sub-block " << block;
        }
        EXPECT_GT (shown, 0) << rate << " Hz";
    }
}
