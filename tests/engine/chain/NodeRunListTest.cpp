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
        const float before = knob.node->rec->SG_GUI_POS_CURRENT_IN;
        ASSERT_EQ (bits (knob.out[0]), bits (before)) << "knob " << at;
        // Away and back, then to another position and back again, a quiet block between.
        const float moved = before < 0.5f ? before + 0.25f : before - 0.25f;
        for (const float v : { moved, before, moved, moved, before })
        {
            SG_set_position (*knob.node->rec, v);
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

TEST (NodeRunList, CountingPositionWritesCallsWhatComparingEveryPositionCalls)
{
    // Two players of one script, one trusting the count of position writes, one comparing every
    // watched position in each sub-block: host automation, knob edits through the chain, writes
    // of the same value and of a knob's old value, every output sample and node state equal.
    struct Way
    {
        bool counts;
        Host h;
    };
    Way ways[2] = { { true, {} }, { false, {} } };
    for (auto& w : ways)
    {
        NodeRunList::set_counts_writes (w.counts);
        w.h.play (600);
    }
    NodeRunList::set_counts_writes (true);
    const auto knobs = ways[0].h.watched_knobs();
    ASSERT_EQ (knobs.size(), ways[1].h.watched_knobs().size());
    ASSERT_GT (knobs.size(), 100u);
    // Continuous parameters only: a choice can start a load or a randomize, whose worker
    // finishes when it finishes (the two players would part on its timing, not on the watch).
    const auto continuous = [] (Host& h) {
        std::vector<juce::RangedAudioParameter*> list;
        for (auto* q : *h.p.chain->host_param_list())
            if (q != nullptr && ! q->is_choice && q->parameter() != nullptr)
                list.push_back (q->parameter());
        return list;
    };
    const auto params = continuous (ways[0].h);
    ASSERT_EQ (params.size(), continuous (ways[1].h).size());
    ASSERT_GT (params.size(), 10u);
    juce::Random script (1234);
    for (int block = 0; block < 1500; ++block)
    {
        const int action = script.nextInt (8);
        const int param = script.nextInt ((int) params.size());
        const float value = script.nextFloat();
        const size_t at = (size_t) script.nextInt ((int) knobs.size());
        for (auto& w : ways)
        {
            auto& chain = *w.h.p.chain;
            SG& knob = *w.h.watched_knobs()[at]->node;
            auto& r = *knob.rec;
            if (action == 0)
                continuous (w.h)[(size_t) param]->setValue (value);
            else if (action == 1)
                chain.FX_SG_KNOB_SetValue (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, value, 0, false);
            else if (action == 2)
                SG_set_position (r, value);
            else if (action == 3)
                SG_set_position (r, r.SG_GUI_POS_CURRENT_IN); // counted, nothing moved
            NodeRunList::set_counts_writes (w.counts);
            w.h.play (1);
            NodeRunList::set_counts_writes (true);
        }
        const auto& a = ways[0].h;
        const auto& b = ways[1].h;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.buffer.getNumSamples(); ++i)
                ASSERT_EQ (bits (a.buffer.getSample (ch, i)), bits (b.buffer.getSample (ch, i)))
                    << "block " << block << ", channel " << ch << ", sample " << i;
        const auto& pa = *a.p.chain->nodeProcessors();
        const auto& pb = *b.p.chain->nodeProcessors();
        ASSERT_EQ (pa.size(), pb.size());
        for (size_t k = 0; k < pa.size(); ++k)
        {
            if (pa[k] == nullptr || pb[k] == nullptr || pa[k]->node == nullptr || pb[k]->node == nullptr)
            {
                ASSERT_EQ (pa[k] == nullptr || pa[k]->node == nullptr, pb[k] == nullptr || pb[k]->node == nullptr);
                continue;
            }
            const auto& ra = *pa[k]->node->rec;
            const auto& rb = *pb[k]->node->rec;
            ASSERT_EQ (bits (pa[k]->out[0]), bits (pb[k]->out[0])) << "block " << block << ", processor " << k;
            ASSERT_EQ (bits (pa[k]->current_in), bits (pb[k]->current_in)) << "block " << block << ", processor " << k;
            ASSERT_EQ (bits (ra.SG_GUI_POS_CURRENT_IN), bits (rb.SG_GUI_POS_CURRENT_IN)) << "block " << block << ", processor " << k;
            ASSERT_EQ (bits (ra.SG_GUI_POS_CURRENT_OUT), bits (rb.SG_GUI_POS_CURRENT_OUT)) << "block " << block << ", processor " << k;
            ASSERT_EQ (bits (ra.SG_GUI_POS_FOLLOW_OUT), bits (rb.SG_GUI_POS_FOLLOW_OUT)) << "block " << block << ", processor " << k;
        }
    }
}

TEST (NodeRunList, EachWriterOfAKnobPositionIsFollowedAsTheFullCompareFollowsIt)
{
    // Each way a knob position is written, from sub-blocks in which every watched position was
    // found holding, played twice: trusting the count of position writes and comparing every
    // watched position. In each sub-block after the write every knob's stream is the same both
    // ways, and the writer moved some node's position (a writer that does not count its write
    // leaves a resting knob behind where the count is trusted).
    using Write = void (*) (Host&, size_t knob, float value);
    struct Case
    {
        const char* writer;
        Write write;
        int blocks; // sub-blocks compared after the write
    };
    const Case cases[] = {
        { "the setter", [] (Host& h, size_t k, float v) { SG_set_position (*h.watched_knobs()[k]->node->rec, v); }, 3 },
        { "a knob edit",
          [] (Host& h, size_t k, float v) {
              const auto& r = *h.watched_knobs()[k]->node->rec;
              h.p.chain->FX_SG_KNOB_SetValue (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, v, 0, false);
          },
          3 },
        { "host automation",
          [] (Host& h, size_t, float v) {
              for (auto* q : h.p.getParameters())
                  q->setValue (v);
          },
          3 },
    };
    for (const auto& c : cases)
    {
        struct Way
        {
            bool counts;
            Host h;
        };
        Way ways[2] = { { true, {} }, { false, {} } };
        const auto play = [&] (Way& w, int blocks) {
            NodeRunList::set_counts_writes (w.counts);
            w.h.play (blocks);
            NodeRunList::set_counts_writes (true);
        };
        for (auto& w : ways)
            play (w, 600);
        for (const float v : { 0.25f, 0.75f, 0.125f })
        {
            size_t moved = 0;
            std::vector<std::vector<uint32_t>> before (2);
            for (int way = 0; way < 2; ++way)
            {
                play (ways[way], 2); // the watch found holding
                const auto knobs = ways[way].h.watched_knobs();
                ASSERT_GT (knobs.size(), 100u) << c.writer;
                for (const auto* q : *ways[way].h.p.chain->nodeProcessors())
                    before[(size_t) way].push_back (q != nullptr && q->node != nullptr ? bits (q->node->rec->SG_GUI_POS_CURRENT_IN) : 0u);
                c.write (ways[way].h, knobs.size() / 2, v);
            }
            for (int b = 0; b < c.blocks; ++b)
            {
                for (auto& w : ways)
                    play (w, 1);
                const auto& pa = *ways[0].h.p.chain->nodeProcessors();
                const auto& pb = *ways[1].h.p.chain->nodeProcessors();
                ASSERT_EQ (pa.size(), pb.size()) << c.writer;
                size_t parted = 0;
                for (size_t k = 0; k < pa.size(); ++k)
                    parted += pa[k] != nullptr && pb[k] != nullptr && bits (pa[k]->out[0]) != bits (pb[k]->out[0]);
                EXPECT_EQ (parted, 0u) << c.writer << ", value " << v << ", block " << b;
            }
            const auto& now = *ways[0].h.p.chain->nodeProcessors();
            for (size_t k = 0; k < now.size() && k < before[0].size(); ++k)
                moved += now[k] != nullptr && now[k]->node != nullptr && bits (now[k]->node->rec->SG_GUI_POS_CURRENT_IN) != before[0][k];
            EXPECT_GT (moved, 0u) << c.writer << ", value " << v;
        }
    }
}
