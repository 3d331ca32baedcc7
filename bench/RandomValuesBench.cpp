// The blocks right after plain random values (what command 1053 does), drawn from a seeded
// generator so a draw can be played again: 64-sample blocks at 48 kHz, a chord held from the
// first block on; the draw is placed with the job worker and the first block applies it; after
// it the blocks come at the pace a host plays them (one per 1.33 ms),
// so the pages a new voice layout will write can be committed ahead of it as they would be.
// Counters: the longest of the first 8 blocks after the draw ("first_us", its position in
// "first_block"), the same block's oscillator-engine slot ("first_osc_us") and its page faults
// ("first_faults"), the audio thread's page faults over those 8 blocks ("faults_8") and in the
// blocks after the first ("faults_after_0": those a layout change meets), the pages handed to the
// committer ("committed_pages"), and the longest block from 0.1 s to 0.5 s after it ("later_us",
// the new patch's own sound). The audio thread's CPU time of one run. Second argument: 0 with the
// pages committed ahead, 1 without (every page faults in on the audio thread, as before).
//
// Under callgrind (--collect-atstart=no), SORBEL_CALLGRIND_BLOCKS=4,5,100 profiles those blocks
// (counted from the draw, or from the randomize's swap), one profile each, to set a layout's first
// block against a steady one. valgrind runs one thread at a time, so the randomize then waits for
// its jobs before each block and plays for as long as it takes.
#include "CallgrindBlock.h"
#include "CommandEpisode.h"
#include "PluginChord.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/RandomizeJob.h"
#include "engine/slot/Engine_FX.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "platform/PageCommitter.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
constexpr int kBlock = 64;
constexpr double kRate = 48000.0;

using Stage = Engine_FX_Chain::Stage;

long thread_minor_faults()
{
    rusage u {};
    getrusage (RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// The blocks SORBEL_CALLGRIND_BLOCKS names, each profiled on its own (nothing without callgrind).
struct ProfiledBlocks
{
    std::string list;
    ProfiledBlocks()
    {
        if (const char* v = std::getenv ("SORBEL_CALLGRIND_BLOCKS"))
            list = std::string (",") + v + ",";
    }
    bool on() const noexcept { return ! list.empty(); }

    template <typename Block>
    auto run (int k, Block&& block)
    {
        const bool named = on() && k >= 0 && list.find ("," + std::to_string (k) + ",") != std::string::npos;
        if (named)
            callgrind.resume();
        const auto result = block();
        if (named)
        {
            callgrind.end();
            callgrind.dump ("block " + std::to_string (k));
        }
        return result;
    }
    const CallgrindBlock callgrind;
};

// The CPU time of the oscillator engine's slot (the first slot with the engine) in a block.
struct OscSlot : Engine_FX_Chain::Tracer
{
    int osc_slot = -1;
    double since = 0.0, osc = 0.0;
    bool in_osc = false;

    void on_stage (Stage stage, int index) noexcept override
    {
        const double now = thread_cpu_seconds();
        if (in_osc)
            osc += now - since;
        in_osc = stage == Stage::slot && index == osc_slot;
        since = now;
    }
};

// A processor playing the held chord block by block (optionally striking it again), warmed up
// over 750 blocks, with its oscillator engine found, each block's CPU time, its oscillator slot's
// and its page faults, and the pages the oscillator's committer was asked for since the warm-up.
struct Player
{
    NIRDAudioProcessor p;
    OscSlot tracer;
    Vorlo_FX_RingMod* engine = nullptr;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int b = 0;
    long faults = 0;
    bool strike = false;

    Player()
    {
        p.prepareToPlay (kRate, kBlock);
        for (size_t i = 0; i < p.chain->numSlots() && tracer.osc_slot < 0; ++i)
            if (const Engine_FX* slot = p.chain->slot (i); slot != nullptr && slot->get_ringmod() != nullptr)
            {
                tracer.osc_slot = (int) i;
                engine = slot->get_ringmod();
            }
        p.chain->tracer = &tracer;
        for (int k = 0; k < 750; ++k)
            block();
        warm_pages = committed_pages();
    }
    ~Player() { p.chain->tracer = nullptr; }

    double block()
    {
        tracer.osc = 0.0;
        tracer.in_osc = false;
        double t = 0.0;
        sorbel_bench::held_chord_block (p, buffer, midi, b++, [&] {
            if (strike)
                for (int n : { 48, 55, 60 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 3);
            strike = false;
            const long f0 = thread_minor_faults();
            const double t0 = thread_cpu_seconds();
            p.processBlock (buffer, midi);
            t = thread_cpu_seconds() - t0;
            faults = thread_minor_faults() - f0;
        });
        return t;
    }

    uint64_t committed_pages() const
    {
        return (engine != nullptr && engine->string_pages != nullptr ? engine->string_pages->requested_pages() : 0) - warm_pages;
    }
    uint64_t warm_pages = 0;
};

void firstBlocksAfterRandomValues (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int seed = (int) state.range (0);
    sorbel::PageCommitter::set_enabled (state.range (1) == 0);
    double first = 0.0, firstOsc = 0.0, later = 0.0;
    int firstBlock = -1;
    long firstFaults = 0, faults8 = 0, faultsAfter0 = 0;
    uint64_t committed = 0;
    ProfiledBlocks profiled;
    for (auto _ : state)
    {
        Player player;
        auto& p = player.p;
        // The draw as the command places it; its worker is done before the block that applies it.
        p.place_random_values (true, seed);
        while (p.jobs != nullptr && p.jobs->busy (sorbel::job::random_values))
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        auto due = std::chrono::steady_clock::now();
        for (int k = 0; k < 375; ++k)
        {
            const double t = profiled.run (k, [&] { return player.block(); });
            const long faults = player.faults;
            if (k < 8)
            {
                faults8 += faults;
                faultsAfter0 += k > 0 ? faults : 0;
                if (t > first)
                {
                    first = t;
                    firstBlock = k;
                    firstOsc = player.tracer.osc;
                    firstFaults = faults;
                }
                due += std::chrono::microseconds (1333);
                std::this_thread::sleep_until (due);
            }
            else if (k >= 75)
                later = std::max (later, t);
        }
        committed += player.committed_pages();
    }
    sorbel::PageCommitter::set_enabled (true);
    state.counters["first_us"] = 1e6 * first;
    state.counters["first_block"] = firstBlock;
    state.counters["first_osc_us"] = 1e6 * firstOsc;
    state.counters["first_faults"] = (double) firstFaults;
    state.counters["faults_8"] = (double) faults8;
    state.counters["faults_after_0"] = (double) faultsAfter0;
    state.counters["committed_pages"] = (double) committed;
    state.counters["later_us"] = 1e6 * later;
}
}

// Arguments: the seed of the draw; 0 pages committed ahead, 1 not.
BENCHMARK (firstBlocksAfterRandomValues)
    ->ArgsProduct ({ benchmark::CreateDenseRange (1, 10, 1), { 0, 1 } })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

namespace
{
// The random-mode sequence's randomize (what command 1115 does, with the seed kept) of category
// `range(0)` at seed `range(1)`, the chord held and struck again once the patch is in (the
// randomize's clearing silences it), the blocks at a host's pace throughout: its worst block from
// the swap on ("worst_us", at "worst_block" blocks after the swap, "worst_faults" its page
// faults, "worst_osc_us" its oscillator slot), the audio thread's faults over the 8 blocks from
// the swap ("faults_8"), the pages the oscillator's committer was asked for ("committed_pages"),
// and whether the new patch bows ("bow") with how many voices a note ("voices"). Third
// argument: 0 with the pages committed ahead, 1 without.
void firstBlocksAfterRandomize (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int category = (int) state.range (0);
    sorbel::PageCommitter::set_enabled (state.range (2) == 0);
    double worst = 0.0, worstOsc = 0.0;
    int worstBlock = -1;
    long worstFaults = 0, faults8 = 0;
    uint64_t committed = 0;
    bool bow = false;
    int voices = 0;
    ProfiledBlocks profiled;
    for (auto _ : state)
    {
        Player player;
        auto& p = player.p;
        p.chain->random_sequence.seed_category = category;
        p.chain->random_sequence.seeds[(size_t) category] = (uint64_t) state.range (1);
        p.chain->request_randomize (false, true);
        auto due = std::chrono::steady_clock::now();
        int swapped = -1;
        for (int k = 0; k < (profiled.on() ? 20000 : 750) && (swapped < 0 || k < swapped + 375); ++k)
        {
            const bool before = swapped < 0;
            // The chord struck again on the patch the randomize left (its silence cleared the
            // notes with the slots).
            player.strike = swapped >= 0 && k == swapped + 1;
            if (profiled.on())
                while (p.jobs != nullptr && (p.jobs->busy (sorbel::job::randomize) || p.jobs->busy (sorbel::job::slot_clear)))
                    std::this_thread::sleep_for (std::chrono::microseconds (100));
            const double t = profiled.run (swapped >= 0 ? k - swapped : -1, [&] { return player.block(); });
            if (before && p.chain->random_sequence.random_silence_after > 0) // the new patch is in
                swapped = k;
            if (swapped >= 0 && k < swapped + 8)
                faults8 += player.faults;
            if (swapped >= 0 && t > worst)
            {
                worst = t;
                worstBlock = k - swapped;
                worstOsc = player.tracer.osc;
                worstFaults = player.faults;
            }
            due += std::chrono::microseconds (1333);
            std::this_thread::sleep_until (due);
        }
        committed += player.committed_pages();
        bow = player.engine != nullptr && player.engine->bow_switch;
        voices = player.engine != nullptr && player.engine->voices != nullptr ? player.engine->voices->unison : 0;
    }
    sorbel::PageCommitter::set_enabled (true);
    state.counters["bow"] = bow ? 1 : 0;
    state.counters["voices"] = voices;
    state.counters["worst_us"] = 1e6 * worst;
    state.counters["worst_block"] = worstBlock;
    state.counters["worst_osc_us"] = 1e6 * worstOsc;
    state.counters["worst_faults"] = (double) worstFaults;
    state.counters["faults_8"] = (double) faults8;
    state.counters["committed_pages"] = (double) committed;
}
}

// Arguments: the category, the seed; 0 pages committed ahead, 1 not.
BENCHMARK (firstBlocksAfterRandomize)
    ->ArgsProduct ({ { 0, 3, 5, 7 }, { 11, 12345, 777, 4242 }, { 0, 1 } })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
