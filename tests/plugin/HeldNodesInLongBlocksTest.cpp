// A host block longer than one sub-block is played as several, each handed the note trigger list
// at its own place in the block. The processors the run list stopped calling (settled transfer
// nodes and the parents they read) stay stopped across those sub-blocks: none of them reads the
// list before it stops. Played from one warmed-up instance both ways in two processes, stopping
// them and evaluating every listed processor, the sound and every node record stay the same to
// the bit, through host automation and notes that start inside a block.
#include "support/ForkedChordRun.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/NodeRunList.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace held_nodes_long_blocks_test
{
using Host = sorbel_test::ChordHost;
using Played = sorbel_test::BlockTrace;

constexpr int kWarmUpSamples = 48000; // 1 s: past the first set-up passes, the start's pulses and the attack
// The script's times in samples. It begins with a values pass (a restart and four re-sync pulses
// 17 ms apart, after which the run list stops calling what rests until the chain's periodic
// set-up pass); its quiet spell runs from past the pulses to the first event, which comes while
// processors are still held, as the second values pass's events do.
constexpr int kQuietFrom = 4800, kQuietTo = 12000;
constexpr int kScriptSamples = 48000;

int blocks_of (int samples, const Host& h) { return samples / h.buffer.getNumSamples(); }

// The host's blocks made `samples` long.
void use_blocks (Host& h, int samples)
{
    h.p.prepareToPlay (Host::kRate, samples);
    h.buffer.setSize (2, samples);
}

// One block, the head (where the host has one) moved on by its length.
void play_block (Host& h)
{
    h.play();
    if (h.head != nullptr)
        h.head->samples += h.buffer.getNumSamples() - Host::kBlock;
}

// Every sample of the block and a digest of every node record.
void add_block (Played& run, const Host& h)
{
    for (int ch = 0; ch < 2; ++ch)
        run.out.insert (run.out.end(), h.buffer.getReadPointer (ch), h.buffer.getReadPointer (ch) + h.buffer.getNumSamples());
    for (const SG_RECORD* r : h.records())
        run.records.push_back (sorbel_test::digest (r, sizeof (SG_RECORD)));
}

// A host moving every seventh parameter.
void automation (Host& h)
{
    int i = 0;
    for (auto* param : h.p.getParameters())
        if (i++ % 7 == 0)
            param->setValue (std::fmod (param->getValue() + 0.37f, 1.0f));
}

// A note that starts `offset` samples into the next block (past its first sub-blocks).
std::function<void (Host&)> note_at (int offset)
{
    return [offset] (Host& h) { h.next.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90), offset); };
}
void note_off (Host& h) { h.next.addEvent (juce::MidiMessage::noteOff (1, 67), 5); }

struct Step
{
    int at; // samples into the script
    std::function<void (Host&)> act;
};

// The host values after a load, between two blocks.
void values_pass (Host& h) { h.p.chain->HOST_PARAM_update_all_values_after_preset_Load (false, true); }

std::vector<Step> script()
{
    return { { 0, values_pass },       { kQuietTo, automation },      { 13400, note_at (150) },
             { 19200, note_off },      { 24000, values_pass },        { 24000 + kQuietTo, note_at (70) },
             { 37400, automation } };
}

// counts: the run list's restores over the quiet spell, the most processors it held stopped
// then, and the evaluations over the script.
Played play_script (Host& h)
{
    Played run;
    const NodeRunList& list = h.p.chain->runList();
    const uint64_t evaluations = SG_Processor::evaluations();
    const int quiet_from = blocks_of (kQuietFrom, h), quiet_to = blocks_of (kQuietTo, h);
    uint64_t restores = 0, quiet_restores = 0, most_dropped = 0;
    const std::vector<Step> steps = script();
    size_t next = 0;
    for (int k = 0; k < blocks_of (kScriptSamples, h); ++k)
    {
        while (next < steps.size() && blocks_of (steps[next].at, h) == k)
            steps[next++].act (h);
        play_block (h);
        add_block (run, h);
        if (k == quiet_from)
            restores = list.restores();
        if (k > quiet_from && k < quiet_to)
        {
            quiet_restores = list.restores() - restores;
            most_dropped = std::max<uint64_t> (most_dropped, list.dropped());
        }
    }
    run.counts = { quiet_restores, most_dropped, SG_Processor::evaluations() - evaluations };
    return run;
}

TEST (HeldNodesInLongBlocks, StoppedProcessorsStayStoppedThroughABlocksSubBlocksAndSoundAsEvaluatingThem)
{
    struct Case
    {
        const char* name;
        int samples;
        bool playing;
    };
    const Case cases[] = {
        { "512-sample blocks", 512, false },
        { "200-sample blocks (a short last sub-block)", 200, false },
        { "512-sample blocks, a host playing", 512, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        sorbel_test::PlayingHead head;
        Host h (false, c.playing ? &head : nullptr);
        use_blocks (h, c.samples);
        for (int k = 0; k < kWarmUpSamples / c.samples; ++k)
            play_block (h);
        Played like;
        const auto blocks = (size_t) blocks_of (kScriptSamples, h);
        like.out.resize (blocks * 2 * (size_t) c.samples);
        like.records.resize (h.records().size() * blocks);
        like.counts.resize (3);
        const Played evaluating = sorbel_test::in_forked_child ([&]
        {
            SG_Processor::set_settled_skip (false);
            return play_script (h);
        }, like);
        const Played stopping = play_script (h);
        sorbel_test::expect_same (stopping, evaluating, h);
        // Processors were held stopped in the quiet blocks, and no sub-block's place in its block
        // called them again.
        EXPECT_GT (stopping.counts[1], 0u);
        EXPECT_EQ (stopping.counts[0], 0u);
        EXPECT_EQ (evaluating.counts[1], 0u);
        EXPECT_LT (stopping.counts[2], evaluating.counts[2]);
    }
}
}
