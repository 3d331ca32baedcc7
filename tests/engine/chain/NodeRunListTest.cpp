// The run list's quiet sub-blocks: a sub-block in which no resting knob moved calls the evaluated
// processors alone, after one pass over the watched positions; a knob moved between two blocks
// shows its new position in the next, wherever it sits among the watched ones, and again when it
// returns to a position it held before (the watch follows what each knob's stream now mirrors).
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/NodeRunList.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace
{
struct Host
{
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, 64 };
    int played = 0;

    Host()
    {
        p.setNonRealtime (true);
        p.prepareToPlay (48000.0, 64);
    }

    void play (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (played++ == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    }

    // The slot knobs at rest without a parent: the ones the run list watches.
    std::vector<SG_Processor*> watched_knobs() const
    {
        std::vector<SG_Processor*> knobs;
        for (SG_Processor* q : *p.chain->nodeProcessors())
            if (q != nullptr && q->node != nullptr && ! q->needs_processing && ! q->node->rec->force_processing
                && q->node->rec->ID_LV < 0 && q->node->rec->CONNECTED_TO_PARENT_SG == -1)
                knobs.push_back (q);
        return knobs;
    }
};

uint32_t bits (float v)
{
    return std::bit_cast<uint32_t> (v);
}
}

TEST (NodeRunList, AKnobMovedBetweenQuietBlocksShowsItsPositionInTheNextWhereverItIsWatched)
{
    // Past the first sub-blocks after the load, in which every processor is evaluated.
    Host h;
    h.play (600);
    ASSERT_TRUE (h.p.chain->runList().built());
    const auto knobs = h.watched_knobs();
    ASSERT_GT (knobs.size(), 100u);
    // Between two set-up passes (each makes the list and its watch afresh).
    const uint64_t set_up = h.p.chain->setUpVisits();
    for (const size_t at : { (size_t) 0, (size_t) 1, knobs.size() / 2, knobs.size() - 2, knobs.size() - 1 })
    {
        SG_Processor& knob = *knobs[at];
        float& position = knob.node->rec->SG_GUI_POS_CURRENT_IN;
        const float before = position;
        ASSERT_EQ (bits (knob.out[0]), bits (before)) << "knob " << at;
        // Away and back, then to another position and back again, a quiet block between.
        const float moved = before < 0.5f ? before + 0.25f : before - 0.25f;
        for (const float v : { moved, before, moved, moved, before })
        {
            position = v;
            h.play (1);
            EXPECT_EQ (bits (knob.out[0]), bits (v)) << "knob " << at;
            EXPECT_EQ (bits (knob.current_in), bits (v)) << "knob " << at;
            EXPECT_EQ (knob.stride, 0) << "knob " << at;
            h.play (1);
            EXPECT_EQ (bits (knob.out[0]), bits (v)) << "knob " << at << ", a quiet block after";
        }
        EXPECT_TRUE (h.p.chain->runList().matches_rebuilt (*h.p.chain->nodeProcessors())) << "knob " << at;
    }
    EXPECT_EQ (h.p.chain->setUpVisits(), set_up);
}
