// Where the longest block of a command's episode goes (64-sample blocks at 48 kHz, a chord held):
// the block road before the chain ("pre_us": the host values, the command pass, the knob refresh),
// the node processors ("nodes_us"), the slots ("slots_us", the longest of them in "slot_us" and
// its position in "slot"), and what follows the chain ("post_us"); "block" is the worst block's
// position after the command was placed. The audio thread's CPU time, the largest over the
// iterations of the episode's worst block; "quiet_us" (at "quiet_block") the same for as many
// blocks before the command; "knob_us" the longest block whose set-up pass followed a knob set
// alone, with its "knob_nodes_us", "knob_pre_us", "knob_evaluations" and "knob_visits" (0 when
// the command sets no knob, or asks for the whole pass). "evaluations" counts the node evaluations of that
// block and "episode_evaluations" those of the whole episode (one iteration's), "visits" and
// "episode_visits" the processors the set-up passes prepared: work, not time. The third argument
// is the pass after a knob set (0: every node again, 1: every knob deciding by its own state,
// 2: only the knobs that read a node whose value was stored). For plain random values (1053) a
// second argument above 0 is the seed of the draw, placed as the command places it: the same
// values on every iteration and build (the command itself draws unseeded).
#include "CommandEpisode.h"
#include "ImportFiles.h"
#include "PluginChord.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "plugin/PluginProcessor.h"
#include "platform/UserFolders.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <utility>
#include <ctime>

namespace
{
constexpr int kBlock = 64;
constexpr double kRate = 48000.0;
constexpr int kEpisodeBlocks = (int) (1.0 * kRate / kBlock);
constexpr int kSlots = 64;


using Stage = Engine_FX_Chain::Stage;

// Splits one block's time by the chain's steps.
struct Anatomy : Engine_FX_Chain::Tracer
{
    double block_start = 0.0, last = 0.0;
    bool started = false;
    Stage stage = Stage::end;
    int slot = 0;
    double pre = 0.0, nodes = 0.0, slots = 0.0, other = 0.0, post = 0.0;
    std::array<double, kSlots> per_slot {};

    void begin() noexcept
    {
        *this = Anatomy {};
        block_start = last = thread_cpu_seconds();
    }

    void on_stage (Stage next, int index) noexcept override
    {
        const double now = thread_cpu_seconds();
        const double spent = now - last;
        if (! started)
            pre += spent;
        else if (stage == Stage::nodes)
            nodes += spent;
        else if (stage == Stage::slot || stage == Stage::key_state)
        {
            slots += spent;
            if (slot >= 0 && slot < kSlots)
                per_slot[(size_t) slot] += spent;
        }
        else
            other += spent;
        started = true;
        stage = next;
        slot = next == Stage::slot ? index : next == Stage::key_state ? 0 : slot;
        last = now;
    }

    void finish() noexcept
    {
        const double now = thread_cpu_seconds();
        if (started && stage != Stage::end)
            other += now - last;
        else
            post += now - last;
        last = now;
    }

    double total() const noexcept { return last - block_start; }
};

using sorbel_bench::first_node;
using sorbel_bench::init_preset;

void worstBlockOfACommand (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    SG* node = first_node (p);
    if (node == nullptr)
    {
        state.SkipWithError ("no node");
        return;
    }
    const int id = (int) state.range (0);
    const int e = (int) state.range (1);
    constexpr Engine_FX_Chain::KnobSetPass passes[] = { Engine_FX_Chain::KnobSetPass::restart,
                                                        Engine_FX_Chain::KnobSetPass::targeted,
                                                        Engine_FX_Chain::KnobSetPass::consumers };
    p.chain->knob_set_pass = passes[std::clamp ((int) state.range (2), 0, 2)];
    const auto midiFile = sorbel_bench::midi();
    const auto preset = init_preset();
    Anatomy anatomy;
    p.chain->tracer = &anatomy;

    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int b = 0;
    Anatomy worst;
    int worstBlock = -1;
    uint64_t worstEvaluations = 0, episodeEvaluations = 0, worstVisits = 0, episodeVisits = 0;
    // The longest block of as many blocks without a command (the chain's own periodic set-up
    // passes and slot work), measured the same way: what the command's worst block compares with.
    double quietWorst = 0.0;
    Anatomy knob;
    uint64_t knobEvaluations = 0, knobVisits = 0;
    int quietBlock = -1;
    auto quiet = [&] (int blocks)
    {
        for (int k = 0; k < blocks; ++k, ++b)
        {
            sorbel_bench::held_chord_block (p, buffer, midi, b, [&] {
                anatomy.begin();
                p.processBlock (buffer, midi);
                anatomy.finish();
            });
            if (anatomy.total() > quietWorst)
            {
                quietWorst = anatomy.total();
                quietBlock = k;
            }
        }
    };
    auto run = [&] (int blocks, bool measured)
    {
        const uint64_t start = SG_Processor::evaluations(), startVisits = p.chain->setUpVisits();
        for (int k = 0; k < blocks; ++k, ++b)
        {
            const uint64_t before = SG_Processor::evaluations(), visitsBefore = p.chain->setUpVisits();
            const uint64_t knobPassesBefore = p.chain->knobSetPasses();
            sorbel_bench::held_chord_block (p, buffer, midi, b, [&] {
                anatomy.begin();
                p.processBlock (buffer, midi);
                anatomy.finish();
            });
            if (measured && p.chain->knobSetPasses() != knobPassesBefore && anatomy.total() > knob.total())
            {
                knob = anatomy;
                knobEvaluations = SG_Processor::evaluations() - before;
                knobVisits = p.chain->setUpVisits() - visitsBefore;
            }
            if (measured && anatomy.total() > worst.total())
            {
                worst = anatomy;
                worstBlock = k;
                worstEvaluations = SG_Processor::evaluations() - before;
                worstVisits = p.chain->setUpVisits() - visitsBefore;
            }
        }
        if (measured)
        {
            episodeEvaluations = SG_Processor::evaluations() - start;
            episodeVisits = p.chain->setUpVisits() - startVisits;
        }
    };
    run (kEpisodeBlocks, false);
    for (auto _ : state)
    {
        run (kEpisodeBlocks / 4, false);
        quiet (kEpisodeBlocks);
        if (id == sorbel::cmd::random_parameters && e > 0)
        {
            p.place_random_values (true, e);
            run (kEpisodeBlocks, true);
            continue;
        }
        auto* r = new COMMAND_POST();
        r->id = id;
        r->e = e;
        r->a = node->rec->ID_RK; r->b = node->rec->ID_LV; r->c = node->rec->ID_FX; r->d = node->rec->ID_SG;
        if (id == sorbel::cmd::import_groove)
            r->text = sorbel::makeCommandText (midiFile.getFullPathName().toRawUTF8());
        else if (id == sorbel::cmd::load_preset || id == sorbel::cmd::load_preset_lock_0)
            r->text = sorbel::makeCommandText (preset.toRawUTF8());
        p.rings.toEngine.push (r);
        run (kEpisodeBlocks, true);
    }
    p.chain->tracer = nullptr;
    int longest = 0;
    for (int i = 1; i < kSlots; ++i)
        if (worst.per_slot[(size_t) i] > worst.per_slot[(size_t) longest])
            longest = i;
    state.counters["worst_us"] = 1e6 * worst.total();
    state.counters["quiet_us"] = 1e6 * quietWorst;
    state.counters["quiet_block"] = quietBlock;
    state.counters["knob_us"] = 1e6 * knob.total();
    state.counters["knob_nodes_us"] = 1e6 * knob.nodes;
    state.counters["knob_pre_us"] = 1e6 * knob.pre;
    state.counters["knob_evaluations"] = (double) knobEvaluations;
    state.counters["knob_visits"] = (double) knobVisits;
    state.counters["block"] = worstBlock;
    state.counters["pre_us"] = 1e6 * worst.pre;
    state.counters["nodes_us"] = 1e6 * worst.nodes;
    state.counters["slots_us"] = 1e6 * worst.slots;
    state.counters["slot"] = longest;
    state.counters["slot_us"] = 1e6 * worst.per_slot[(size_t) longest];
    state.counters["other_us"] = 1e6 * worst.other;
    state.counters["post_us"] = 1e6 * worst.post;
    state.counters["evaluations"] = (double) worstEvaluations;
    state.counters["episode_evaluations"] = (double) episodeEvaluations;
    state.counters["visits"] = (double) worstVisits;
    state.counters["episode_visits"] = (double) episodeVisits;
}
}

// (id, e) as in commandOnTheAudioThread, each with the three passes after a knob set.
BENCHMARK (worstBlockOfACommand)
    ->Apply ([] (benchmark::internal::Benchmark* b) {
        for (const auto& [id, e] : { std::pair { 1115, 0 }, { 1116, 0 }, { 1015, 4 }, { 1011, 0 }, { 1053, 0 }, { 1053, 3 },
                                     { 1053, 10 }, { 1016, 0 }, { 1122, 0 }, { 1123, 0 } })
            for (int pass : { 0, 1, 2 })
                b->Args ({ id, e, pass });
    })
    ->Iterations (6)->Unit (benchmark::kMillisecond);
