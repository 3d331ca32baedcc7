// Node evaluation cost: 18 modulation nodes plus 350 slot-parameter nodes per 64-sample sub-block
// at 48 kHz, reported as a share of the sub-block's real-time budget (64 / 48000 s); and what the
// node pass's own savings are worth to the whole plug-in playing the built-in patch.
#include "../tests/shapes/support/NodeChainHarness.h"
#include "PluginChord.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/NodeRunList.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using node_test::NodeChainHarness;

constexpr double kBudgetSeconds = 64.0 / 48000.0;

// The 18 modulation nodes: six tempo-synced LFOs on curved shapes, three envelopes and nine
// transfer nodes that combine them through their roles and Proc operators. `modulated` of the
// 350 slot knobs follow one of them through their parent link; the others stay still.
void build (NodeChainHarness& h, int modulated)
{
    std::vector<SG*> mods;
    for (int i = 0; i < 6; ++i)
    {
        SG* lfo = h.add_node (1, i, SG_KIND_LFO);
        node_test::set_shape (lfo, { { 0.0f, 0.0f, 0.2f, 0.8f, 0.4f, 1.0f }, { 0.4f, 1.0f, 0.7f, 0.3f, 1.0f, 0.0f } });
        node_test::set_role (lfo, SG_ROLE_SYNC, 2.0f / 9.0f);
        node_test::set_role (lfo, SG_ROLE_RATE, 0.3f + 0.1f * static_cast<float> (i));
        lfo->rec->SG_GENERATES_NIRD_TRIGS = (i == 0);
        mods.push_back (lfo);
    }
    for (int i = 0; i < 3; ++i)
        mods.push_back (h.add_node (1, 6 + i, SG_KIND_ENV));
    const int ops[] = { SG_PROC_CROSSFADE, SG_PROC_MULT, SG_PROC_ADD, SG_PROC_LFO_BI, SG_PROC_DRYWET,
                        SG_PROC_THRU, SG_PROC_MULTBI, SG_PROC_INVERT, SG_PROC_QUANT_TRIG };
    for (int i = 0; i < 9; ++i)
    {
        SG* n = h.add_node (1, 9 + i, SG_KIND_FLW);
        node_test::set_shape (n, { { 0.0f, 0.1f, 0.3f, 0.6f, 1.0f, 0.9f } });
        NodeChainHarness::link (n, SG_ROLE_IN, mods[static_cast<size_t> (i % 6)]);
        NodeChainHarness::link (n, SG_ROLE_OTHER, mods[static_cast<size_t> (6 + i % 3)]);
        NodeChainHarness::link (n, SG_ROLE_MIXER, mods[static_cast<size_t> ((i + 1) % 6)]);
        node_test::set_role (n, SG_ROLE_PROC, static_cast<float> (ops[i]) / 47.0f);
        node_test::set_role (n, SG_ROLE_UP, 0.1f);
        mods.push_back (n);
    }
    for (int k = 0; k < 350; ++k)
    {
        SG* knob = h.add_param (k / 30, k % 30);
        SG_set_position (*knob->rec, 0.5f);
        if (k < modulated)
            NodeChainHarness::link_parent (knob, mods[static_cast<size_t> (k) % mods.size()]);
        h.root (knob);
    }
    h.wire();
    h.note_on();
    h.blocks (8);
}

// Wires the harness's nodes, plays them from a note past their first blocks, then times 64-sample
// sub-blocks.
void time_sub_blocks (benchmark::State& state, NodeChainHarness& h)
{
    h.wire();
    h.note_on();
    h.blocks (8);
    for (auto _ : state)
    {
        h.block (64);
        benchmark::DoNotOptimize (h.chain.front()->out[0]);
    }
    state.counters["processors"] = static_cast<double> (h.run_list.size());
}

void BM_NodeSubBlock (benchmark::State& state)
{
    NodeChainHarness h;
    build (h, static_cast<int> (state.range (0)));
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        h.block (64);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize (h.chain.front()->out[0]);
    }
    state.counters["budget_pct"] = 100.0 * seconds / static_cast<double> (state.iterations()) / kBudgetSeconds;
    state.counters["processors"] = static_cast<double> (h.run_list.size());
}
}

// Argument: how many of the 350 slot knobs are modulated (0, a third, all).
BENCHMARK (BM_NodeSubBlock)->Arg (0)->Arg (117)->Arg (350)->Unit (benchmark::kMicrosecond);

namespace
{
// Six tempo-synced LFOs alone, each read by a knob through its parent link, as the built-in
// patch's LFOs move on every sub-block of a held note: the phases stepped, the positions and the
// values made. Argument: 0 for shapes of one straight segment (read as a line), 1 for curves.
void BM_NodeLfoSubBlock (benchmark::State& state)
{
    NodeChainHarness h;
    for (int i = 0; i < 6; ++i)
    {
        SG* lfo = h.add_node (1, i, SG_KIND_LFO);
        if (state.range (0) == 0)
            node_test::set_shape (lfo, { { 0.0f, 0.1f, 0.5f, 0.5f, 1.0f, 0.9f } });
        else
            node_test::set_shape (lfo, { { 0.0f, 0.0f, 0.2f, 0.8f, 0.4f, 1.0f }, { 0.4f, 1.0f, 0.7f, 0.3f, 1.0f, 0.0f } });
        node_test::set_role (lfo, SG_ROLE_SYNC, 2.0f / 9.0f);
        node_test::set_role (lfo, SG_ROLE_RATE, 0.3f + 0.1f * static_cast<float> (i));
        SG* knob = h.add_param (0, i);
        SG_set_position (*knob->rec, 0.5f);
        NodeChainHarness::link_parent (knob, lfo);
        h.root (knob);
    }
    time_sub_blocks (state, h);
}
}

BENCHMARK (BM_NodeLfoSubBlock)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

namespace
{
// A note-synced LFO retimed by another LFO's stream, read per sample (the warp runs slower, so
// the positions are that stream's values scaled and wrapped), read by a knob, as one of the
// built-in patch's LFOs moves on every sub-block of a held note: the phases set from the note,
// the positions made from the other stream and the values read from a curved shape.
void BM_NodeLfoRetimeSubBlock (benchmark::State& state)
{
    NodeChainHarness h;
    SG* warp = h.add_node (1, 1, SG_KIND_LFO);
    node_test::set_shape (warp, { { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
    node_test::set_role (warp, SG_ROLE_SYNC, 2.0f / 9.0f);
    node_test::set_role (warp, SG_ROLE_RATE, 0.1f);
    SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
    node_test::set_shape (lfo, { { 0.0f, 0.0f, 0.2f, 0.8f, 0.4f, 1.0f }, { 0.4f, 1.0f, 0.7f, 0.3f, 1.0f, 0.0f } });
    node_test::set_role (lfo, SG_ROLE_SYNC, 3.0f / 9.0f);
    node_test::set_role (lfo, SG_ROLE_RATE, 0.8f);
    node_test::set_role (lfo, SG_ROLE_PROC, static_cast<float> (SG_PROC_RETIME) / 47.0f);
    NodeChainHarness::link (lfo, SG_ROLE_OTHER, warp);
    SG* knob = h.add_param (0, 0);
    SG_set_position (*knob->rec, 0.5f);
    NodeChainHarness::link_parent (knob, lfo);
    h.root (knob);
    time_sub_blocks (state, h);
}
}

BENCHMARK (BM_NodeLfoRetimeSubBlock)->Unit (benchmark::kMicrosecond);

namespace
{
// The built-in patch played with one of the node pass's own savings off and on in turns of a few
// host blocks inside one run, so a busy machine weighs on both alike: the thread time of the
// whole plug-in with it on over that with it off. Arguments: the notes (1 or the 8-note chord)
// and the saving (0: none, both turns alike; 1: the kept steps; 2: the settled nodes' stop; 3:
// the held streams; 4: the count of knob-position writes the run list trusts).
void BM_BuiltinPatchNodeSavings (benchmark::State& state)
{
    PluginChordSetup setup;
    setup.builtin = true;
    if (state.range (0) == 1)
        setup.notes = { 60 };
    PluginChordPlayer player (setup);
    const auto set = [saving = state.range (1)] (bool on)
    {
        if (saving == 1)
            SG_Processor::set_kept_steps (on);
        else if (saving == 2)
            SG_Processor::set_settled_skip (on);
        else if (saving == 3)
            SG_Processor::set_held_streams (on);
        else if (saving == 4)
            NodeRunList::set_counts_writes (on);
    };
    constexpr int kBlocks = 4;
    double on_seconds = 0.0, off_seconds = 0.0;
    for (auto _ : state)
    {
        set (false);
        off_seconds += player.render (kBlocks);
        set (true);
        on_seconds += player.render (kBlocks);
    }
    set (true);
    state.counters["on_over_off"] = on_seconds / off_seconds;
}
}

BENCHMARK (BM_BuiltinPatchNodeSavings)->ArgsProduct ({ { 1, 8 }, { 0, 1, 2, 3, 4 } })->Unit (benchmark::kMillisecond);

namespace
{
// The built-in patch in the second after the host values of a load come in (a restart of the node
// pass and its four re-sync pulses, after which every processor is evaluated until the chain's
// next periodic set-up pass, and the run list stops calling those that rest where they are, for
// as long as they do, through every sub-block of the host's 512-sample blocks): one values pass,
// then the blocks of 640 ms timed, in percent of one core. Argument: the notes (1 or the 8-note
// chord).
void BM_BuiltinPatchAfterValuesPass (benchmark::State& state)
{
    PluginChordSetup setup;
    setup.builtin = true;
    if (state.range (0) == 1)
        setup.notes = { 60 };
    PluginChordPlayer player (setup);
    constexpr int kBlocks = 60;
    double cpu = 0.0;
    for (auto _ : state)
    {
        player.p.chain->HOST_PARAM_update_all_values_after_preset_Load (false, true);
        cpu += player.render (kBlocks);
    }
    state.counters["core_pct"] = 100.0 * cpu / ((double) state.iterations() * PluginChordPlayer::audio_seconds (kBlocks));
}
}

BENCHMARK (BM_BuiltinPatchAfterValuesPass)->Arg (1)->Arg (8)->Unit (benchmark::kMillisecond);
