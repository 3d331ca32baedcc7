// Chains for the chain tests: the built-in instrument as the processor builds it, and a recorder of
// the steps one sub-block runs through.
#pragma once

#include "engine/chain/DetachedChain.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/slot/Engine_FX.h"
#include "resources/StructureDocument.h"
#include "shapes/FastBezier.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

// Stage names in test failures.
inline void PrintTo (Engine_FX_Chain::Stage stage, std::ostream* os)
{
    static const char* const names[] = { "midi_window", "learn", "map", "nodes", "key_state", "slot",
                                         "shared_value", "random_mode", "level_guard", "fade_in", "end" };
    *os << names[(int) stage];
}

namespace sorbel_test
{
// The built-in structure document read, repaired and rebuilt, with its host-parameter list (which
// a processor would own) freed here.
struct BuiltInChain : sorbel::chain::DetachedChain
{
    explicit BuiltInChain (double rate = 48000.0) : DetachedChain (rate)
    {
        EXPECT_TRUE (load_built_in());
        chain.prepareToPlay (rate, 0);
    }

    NIRD_HOST_PARAM& param (int index) { return *(*chain.host_param_list())[(size_t) index]; }

    // The modulation node behind host parameter `index`.
    SG* node_of (int index)
    {
        const auto& master = *chain.masterList()[(size_t) param (index).master_index]->rec;
        return chain.get_SG (master.ID_RK, master.ID_LV, master.ID_FX, master.ID_SG);
    }

    // Maps (channel, controller) to host parameter `index` through its node, as the interface's
    // direct mapping does, and rebuilds the map.
    void map (int index, int channel, int controller)
    {
        SG* n = node_of (index);
        ASSERT_NE (n, nullptr);
        n->rec->SG_MIDIMAP_CH = channel;
        n->rec->SG_MIDIMAP_CC = controller;
        chain.MIDIMAP_CURRENT_VECTOR_RESET();
    }
};

// Records the steps of each sub-block in the order the chain announces them.
struct StageRecorder : Engine_FX_Chain::Tracer
{
    std::vector<std::pair<Engine_FX_Chain::Stage, int>> stages;
    void on_stage (Engine_FX_Chain::Stage stage, int index) noexcept override { stages.emplace_back (stage, index); }
};

// One sub-block of the chain with everything the processor would pass, on its own buffers.
struct SubBlock
{
    juce::AudioPlayHead::CurrentPositionInfo position;
    std::vector<float> left, right, dry_left, dry_right;
    NIRD_DSP_STATS stats;
    bool follow = false;
    float transport = 0.0f;
    float velocity = 0.5f, note = 0.5f; // what the nodes are told of the last note-on

    explicit SubBlock (bool playing = true) : left (64), right (64), dry_left (64), dry_right (64)
    {
        position.resetToDefault();
        position.bpm = 120.0;
        position.timeSigNumerator = position.timeSigDenominator = 4;
        position.isPlaying = playing;
    }

    double run (Engine_FX_Chain& chain, juce::MidiBuffer& midi, int start = 0, int n = 64, bool nodesOnly = false)
    {
        ChainCall call;
        call.nodes_only = nodesOnly;
        call.position = &position;
        call.left = left.data();
        call.right = right.data();
        call.side_b_left = dry_left.data();
        call.side_b_right = dry_right.data();
        call.stats = &stats;
        call.follow_transport = &follow;
        call.transport_value = &transport;
        call.midi = &midi;
        call.start = start;
        call.n = n;
        call.velocity = velocity;
        call.note = note;
        return chain.process_Stereo (call);
    }

    double run (Engine_FX_Chain& chain)
    {
        juce::MidiBuffer none;
        return run (chain, none);
    }

    void fill (float v)
    {
        std::fill (left.begin(), left.end(), v);
        std::fill (right.begin(), right.end(), v);
    }
};
}
