// The MIDI-shot tracking and the chain together: the nodes set the shot mode, and every sub-block
// hands the node processors the shot positions of its own samples.
#include "engine/chain/support/ChainFixture.h"
#include "plugin/PluginProcessor.h"

using Stage = Engine_FX_Chain::Stage;

namespace
{
// The shot position of each sub-block's first sample, as the chain holds it when its nodes run.
struct FirstPositions : Engine_FX_Chain::Tracer
{
    const Engine_FX_Chain* chain = nullptr;
    std::vector<int64_t> firsts;
    void on_stage (Stage stage, int) noexcept override
    {
        if (stage == Stage::nodes)
        {
            const int64_t* values = chain->midi_shots.midishot_values;
            firsts.push_back (values != nullptr ? values[0] : -99);
        }
    }
};
}

TEST (MidiShotChain, EachSubBlockSeesTheShotPositionsOfItsSamples)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    FirstPositions rec;
    rec.chain = p.chain.get();
    p.chain->tracer = &rec;
    p.chain->midi_shots.midishot_mode = 1;

    juce::AudioBuffer<float> buffer (2, 300);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi); // the mode takes effect (a new mode resets the shot)
    rec.firsts.clear();

    // A note at sample 10: the block renders 0..9, then 10..299 in sub-blocks from the note.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    p.processBlock (buffer, midi);
    EXPECT_EQ (rec.firsts, (std::vector<int64_t> { -1, 0, 64, 128, 192, 256 }));

    // Held on: the shot runs on through the next block.
    rec.firsts.clear();
    midi.clear();
    p.processBlock (buffer, midi);
    EXPECT_EQ (rec.firsts, (std::vector<int64_t> { 290, 354, 418, 482, 546 }));
    EXPECT_EQ (p.midishot.shot_values[0], 290);
    p.chain->tracer = nullptr;
}

TEST (MidiShotChain, ATriggerSyncedLfoSetsTheShotModeByTheTransportFlag)
{
    sorbel_test::BuiltInChain b;
    auto& c = b.chain;
    c.disable_all_effect_for_CPU (false);
    sorbel_test::SubBlock block;
    block.run (c);
    // The LFOs that ran become trigger-synced (sync type 3) (none of them the LFE, whose report is "free").
    int synced = 0;
    for (auto* proc : c.modulationProcessors())
        if (proc->node != nullptr && proc->evaluated() && proc->node->rec->SG_MODE == SG_KIND_LFO)
        {
            auto& r = *proc->node->rec;
            r.is_lfe = 0;
            proc->inputs[SG_ROLE_SYNC] = nullptr; // the sync type comes from the node's own knob
            r.SGC_GUI_CURRENT_IN[SG_ROLE_SYNC] = r.SGC_GUI_CURRENT_OUT[SG_ROLE_SYNC] = 3.0f / 9.0f;
            r.SGC_GUI_FOLLOW_OUT[SG_ROLE_SYNC] = 3.0f / 9.0f;
            ++synced;
        }
    ASSERT_GT (synced, 0);
    c.prepareToPlay (48000.0, 0); // rewires the inputs at the next pass

    // The node processors' one-shot flag is the processor's follow-transport flag.
    // (The built-in structure already has a trigger-synced node, so the first pass set mode 2.)
    for (const bool follow : { true, false, true })
    {
        block.follow = follow;
        c.editor_link.change_notice = c.editor_link.knob_force = false;
        block.run (c);
        EXPECT_EQ (c.midi_shots.midishot_mode, follow ? 1 : 2);
        EXPECT_TRUE (c.editor_link.change_notice);
        EXPECT_TRUE (c.editor_link.knob_force);
    }
}
