// The audio thread's cost of each heavy command, as a host at 64-sample blocks (48 kHz) meets it:
// one command placed in the interface ring, then enough blocks for everything it starts to end (a
// randomize's whole sequence, a preset's fade). Counters: the longest block while the command is
// carried out ("worst_us", the audio thread's CPU time), the longest block of the same render
// without the command ("quiet_us"), their difference ("extra_us", what the command costs the
// worst block; a command that changes the patch also changes what the blocks after it render)
// and the longest block that executes the command ("command_us", the first after it is placed).
// The longest blocks mostly measure the machine (a block without a command takes as long on a
// busy one); the command's own cost is read from the smallest over the iterations of the block
// that executes it ("command_min_us") against the smallest of the block just before it was placed
// ("before_min_us"): "command_over_us" is their difference.
// For those two to meet the same render, every iteration starts from the same place: the state
// the warm-up left is restored and the chord struck again, a second before the command. A command
// that left a silent patch would otherwise meet resting effects in the next iterations, whose
// blocks return before taking any command, so both blocks would read a few hundred nanoseconds.
// The command's record, and a kick reference's samples, are made before that second too, as the
// interface makes them on its own thread: written on this thread just before the block, ten
// seconds of samples per side would leave the block's own data out of the caches.
// A command that has the next pass set every node up and evaluate it again (a load's values, new
// random values: "restarted", the share of iterations whose command block ran that pass) pays
// for that pass in its block, as any restart does: "restart_min_us" is the smallest block of the
// same render with that pass forced and no command, a quiet second before the command's, and
// "command_over_restart_us" what the command's block costs beyond it.
// The host values after a load and plain random values applied also report the work of their
// command block's node pass: processors set up ("command_visits") and evaluated
// ("command_evaluations"), beside those of the restart block ("restart_visits",
// "restart_evaluations"); the rows "commandWithTheRestart" run them with every values pass
// followed by the restart of every processor, as before the narrower pass. Under callgrind
// (--collect-atstart=no) the command blocks of a row are counted together and dumped as
// "command-<id>-<road>" for those two, "command-<id>-<e>" for every other row.
// The budget of one block is 1333 us.
#include "CallgrindBlock.h"
#include "CommandEpisode.h"
#include "ImportFiles.h"
#include "engine/chain/ImportJob.h"
#include "engine/chain/KnobConsumers.h"
#include "engine/chain/PresetJob.h"
#include "engine/chain/RandomValuesJob.h"
#include "engine/chain/RandomizeJob.h"
#include "plugin/PluginProcessor.h"
#include "platform/UserFolders.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace
{
constexpr int kBlock = 64;
constexpr double kRate = 48000.0;
constexpr int kEpisodeBlocks = (int) (1.0 * kRate / kBlock); // one second: the longest sequence ends

double thread_seconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

using sorbel_bench::first_node;
using sorbel_bench::init_preset;

struct Render
{
    explicit Render (NIRDAudioProcessor& processor) : p (processor) {}

    NIRDAudioProcessor& p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int b = 0;

    // Blocks of a chord held from the first block on; the longest block's CPU time in seconds
    // over `blocks` (the first block's in `first`).
    double run (int blocks, double* first = nullptr)
    {
        double worst = 0.0;
        for (int k = 0; k < blocks; ++k, ++b)
        {
            double t = 0.0;
            sorbel_bench::held_chord_block (p, buffer, midi, b, [&] {
                const double t0 = thread_seconds();
                p.processBlock (buffer, midi);
                t = thread_seconds() - t0;
            });
            worst = std::max (worst, t);
            if (k == 0 && first != nullptr)
                *first = t;
        }
        return worst;
    }
};

// A shape as the editor sends one: four curved segments in a store of its own.
NIRD_SHAPE_Store* editor_shape (float level)
{
    auto* s = new NIRD_SHAPE_Store();
    s->push_segment ({ 0.0f, level, 0.3f, 0.6f, 0.25f, 1.0f - level });
    s->push_segment ({ 0.25f, 1.0f - level, 0.5f, 0.5f, 0.5f, level });
    s->push_segment ({ 0.5f, level, 0.2f, 0.8f, 0.75f, 0.9f });
    s->push_segment ({ 0.75f, 0.9f, 0.5f, 0.5f, 1.0f, level });
    return s;
}

// The fields and payloads the editor gives the records of the commands beyond the heavy jobs':
// a preset saved, a preference written, a role's source node made, the editor opened, shapes
// inserted or their list replaced (the node's identity and e are the caller's).
void editor_fields (COMMAND_POST& r, const juce::String& savedPreset)
{
    switch (r.id)
    {
        case sorbel::cmd::save_preset:
            r.text = sorbel::makeCommandText (savedPreset.toRawUTF8());
            break;
        case sorbel::cmd::set_preference:
            r.f = 1;
            r.text = sorbel::makeCommandText ("");
            break;
        case sorbel::cmd::role_source:
            r.f = 1; // made; e is the role
            break;
        case sorbel::cmd::open_shape_editor:
            r.y = 1.0f;
            break;
        case sorbel::cmd::insert_shape_at_current:
        case sorbel::cmd::append_shape:
            r.payload = editor_shape (0.2f);
            break;
        case sorbel::cmd::replace_shape_list:
        {
            // The editor's short shapes, or (e > 0) shapes of e curved segments each, as a long
            // drawn or imported shape holds (the command itself takes no e).
            auto* list = new SG_SHAPE_LIST();
            for (float level : { 0.1f, 0.5f, 0.9f })
            {
                if (r.e <= 0)
                {
                    list->emplace_back (editor_shape (level));
                    continue;
                }
                auto s = std::make_unique<NIRD_SHAPE_Store>();
                for (int k = 0; k < r.e; ++k)
                {
                    const float x1 = (float) k / (float) r.e, x2 = (float) (k + 1) / (float) r.e;
                    const float y = (k % 3) == 0 ? level : 0.5f * (level + (float) (k % 7) / 7.0f);
                    s->push_segment ({ x1, y, 0.3f, 0.7f, x2, 1.0f - y });
                }
                list->emplace_back (std::move (s));
            }
            r.payload = list;
            break;
        }
        default:
            break;
    }
}

// The processor prepared for the blocks above and its first node; null skips the run.
SG* prepare (benchmark::State& state, NIRDAudioProcessor& p)
{
    p.prepareToPlay (kRate, kBlock);
    SG* node = first_node (p);
    if (node == nullptr)
        state.SkipWithError ("no node");
    return node;
}

// Under callgrind with SORBEL_COUNT_RESTART_BLOCKS set: the blocks after the command's, each
// counted alone; one that ran a restart pass ("restart-"), another set-up pass (a pulse, the
// knobs a load's values reach: "setup-") or took a job's result ("applied-"), and the one after
// each ("after-"), are dumped on their own as "<kind><id>-<e>-i<iteration>-b<block>", every other
// block's count dropped; the blocks that wait for what the command started to end are counted so
// too (under valgrind the worker's result can come after the second).
// The command's block is then dumped alone too ("command-[restart-]<id>-<e>-i<iteration>"), and
// SORBEL_COMMAND_ITERATIONS, where set, is the rows' number of iterations.
double count_restart_blocks (Render& render, const CallgrindBlock& callgrind, int iteration, int id, int e, int blocks,
                             bool& after_restart, int& block)
{
    double worst = 0.0;
    const std::string tag = std::to_string (id) + "-" + std::to_string (e) + "-i" + std::to_string (iteration);
    for (int k = 0; k < blocks; ++k)
    {
        const auto passes = render.p.chain->restartPasses();
        const auto visits = render.p.chain->setUpVisits();
        const bool busy = render.p.command_jobs_busy() || render.p.jobs_hold_chain();
        callgrind.begin();
        worst = std::max (worst, render.run (1));
        callgrind.end();
        const bool restart = render.p.chain->restartPasses() != passes;
        const bool set_up = render.p.chain->setUpVisits() != visits;
        const bool applied = busy && ! render.p.command_jobs_busy() && ! render.p.jobs_hold_chain();
        const char* kind = restart ? "restart-" : set_up ? "setup-" : applied ? "applied-" : after_restart ? "after-" : nullptr;
        if (kind != nullptr)
            callgrind.dump (kind + tag + "-b" + std::to_string (++block));
        else
            ++block;
        after_restart = restart || set_up || applied;
    }
    callgrind.zero();
    return worst;
}

void commandOnTheAudioThread (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    SG* node = prepare (state, p);
    if (node == nullptr)
        return;
    const int id = (int) state.range (0);
    const int e = (int) state.range (1);
    const auto table = sorbel_bench::wavetable(), midiFile = sorbel_bench::midi();
    const auto preset = init_preset();
    const auto saved = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-bench-saved.txt").getFullPathName();

    Render render { p };
    render.run (kEpisodeBlocks); // warm
    juce::MemoryBlock start;
    p.getStateInformation (start);
    double worst = 0.0, quiet = 0.0, command = 0.0;
    double command_min = 1e9, before_min = 1e9, restart_min = 1e9;
    int restarted = 0;
    const bool values_command = id == sorbel::cmd::host_values_after_load || id == sorbel::cmd::random_parameters_applied;
    uint64_t command_visits = 0, command_evaluations = 0, restart_visits = 0, restart_evaluations = 0;
    double processors_built = 0.0, processors_on_heap = 0.0;
    const CallgrindBlock callgrind;
    bool counted = false;
    const bool blocks_alone = std::getenv ("SORBEL_COUNT_RESTART_BLOCKS") != nullptr;
    int iteration = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        p.setStateInformation (start.getData(), (int) start.getSize());
        render.b = 0; // the chord struck again
        state.ResumeTiming();
        auto* r = new COMMAND_POST();
        r->id = id;
        r->e = e;
        r->a = node->rec->ID_RK; r->b = node->rec->ID_LV; r->c = node->rec->ID_FX; r->d = node->rec->ID_SG;
        if (id == sorbel::cmd::load_oscillator_shapes)
            r->text = sorbel::makeCommandText (table.getFullPathName().toRawUTF8());
        else if (id == sorbel::cmd::import_groove)
            r->text = sorbel::makeCommandText (midiFile.getFullPathName().toRawUTF8());
        else if (id == sorbel::cmd::load_preset || id == sorbel::cmd::load_preset_lock_0)
            r->text = sorbel::makeCommandText (preset.toRawUTF8());
        else if (id == sorbel::cmd::kick_reference)
        {
            // e samples per side of a quiet ramp, as the editor sends a kick file.
            auto* samples = static_cast<float*> (std::malloc (2 * (size_t) e * sizeof (float)));
            for (int i = 0; i < 2 * e; ++i)
                samples[i] = 1e-6f * (float) (i % 1000);
            r->payload = samples;
            r->text = sorbel::makeCommandText ("/kicks/bench-kick.wav");
        }
        else
            editor_fields (*r, saved);
        quiet = std::max (quiet, render.run (kEpisodeBlocks));
        // The same render's block with every node set up and evaluated again (as after a load),
        // no command; then a quiet second, so the command's block meets as cold a chain.
        p.chain->request_node_refresh();
        const uint64_t restart_v0 = p.chain->setUpVisits(), restart_e0 = SG_Processor::evaluations();
        restart_min = std::min (restart_min, render.run (1));
        restart_visits = p.chain->setUpVisits() - restart_v0;
        restart_evaluations = SG_Processor::evaluations() - restart_e0;
        render.run (kEpisodeBlocks);
        before_min = std::min (before_min, render.run (1));
        const auto passes = p.chain->restartPasses();
        p.rings.toEngine.push (r);
        double first = 0.0;
        const uint64_t command_v0 = p.chain->setUpVisits(), command_e0 = SG_Processor::evaluations();
        if (counted && ! blocks_alone)
            callgrind.resume();
        else
            callgrind.begin();
        counted = true;
        worst = std::max (worst, render.run (1, &first));
        callgrind.end();
        const bool command_restarted = p.chain->restartPasses() != passes;
        if (id == sorbel::cmd::role_source)
        {
            // The rebuild's processors, and those its room did not hold (all of them without one).
            const auto* slots = p.chain->nodeProcessors();
            const size_t built = (slots != nullptr ? slots->size() : 0) + p.chain->modulationProcessors().size();
            const auto* room = p.chain->processorRooms().live();
            processors_built = (double) built;
            processors_on_heap = std::max (processors_on_heap, room != nullptr ? (double) room->missed() : (double) built);
        }
        if (callgrind.on && blocks_alone)
            callgrind.dump ((command_restarted ? "command-restart-" : "command-") + std::to_string (id) + "-"
                            + std::to_string (e) + "-i" + std::to_string (iteration));
        command_visits = p.chain->setUpVisits() - command_v0;
        command_evaluations = SG_Processor::evaluations() - command_e0;
        if (p.chain->restartPasses() != passes)
            ++restarted;
        const bool counting = callgrind.on && blocks_alone;
        bool after_restart = command_restarted;
        int block = 0;
        if (counting)
            worst = std::max (worst, count_restart_blocks (render, callgrind, iteration, id, e, kEpisodeBlocks - 1,
                                                           after_restart, block));
        else
            worst = std::max (worst, render.run (kEpisodeBlocks - 1));
        command = std::max (command, first);
        command_min = std::min (command_min, first);
        // A preset switch still on its way when the state is restored would be applied after it
        // (the next episode would meet that preset's silence): what the command started ends
        // first, on a busy machine too (at most ten seconds more).
        for (int k = 0; k < 10 * kEpisodeBlocks && (p.jobs_hold_chain() || p.command_jobs_busy() || p.preset_load_pending); ++k)
        {
            if (counting)
                count_restart_blocks (render, callgrind, iteration, id, e, 1, after_restart, block);
            else
                render.run (1);
        }
        // (Under callgrind the worker's result may come only in these blocks: one after it too.)
        if (counting && after_restart)
            count_restart_blocks (render, callgrind, iteration, id, e, 1, after_restart, block);
        ++iteration;
    }
    state.counters["worst_us"] = 1e6 * worst;
    state.counters["quiet_us"] = 1e6 * quiet;
    state.counters["extra_us"] = 1e6 * std::max (0.0, worst - quiet);
    state.counters["command_us"] = 1e6 * command;
    state.counters["command_min_us"] = 1e6 * command_min;
    state.counters["before_min_us"] = 1e6 * before_min;
    state.counters["command_over_us"] = 1e6 * (command_min - before_min);
    state.counters["restart_min_us"] = 1e6 * restart_min;
    state.counters["restarted"] = (double) restarted / (double) std::max<int64_t> (1, state.iterations());
    if (id == sorbel::cmd::role_source)
    {
        state.counters["processors_built"] = processors_built;
        state.counters["processors_on_heap"] = processors_on_heap; // the most of any iteration
    }
    // What a command whose block sets every node up again costs beyond that pass.
    if (restarted > 0)
        state.counters["command_over_restart_us"] = 1e6 * (command_min - restart_min);
    if (values_command)
    {
        state.counters["command_visits"] = (double) command_visits;
        state.counters["command_evaluations"] = (double) command_evaluations;
        state.counters["restart_visits"] = (double) restart_visits;
        state.counters["restart_evaluations"] = (double) restart_evaluations;
    }
    if (blocks_alone)
        return; // dumped block by block
    if (values_command)
        callgrind.dump ("command-" + std::to_string (id) + (KnobConsumers::values_pass_reaches() ? "-reached" : "-restarted"));
    else
        callgrind.dump ("command-" + std::to_string (id) + "-" + std::to_string (e));
}

// The same with every values pass followed by the restart of every processor.
void commandWithTheRestart (benchmark::State& state)
{
    KnobConsumers::set_values_pass_reached (false);
    commandOnTheAudioThread (state);
    KnobConsumers::set_values_pass_reached (true);
}
}

namespace
{
int command_iterations()
{
    const char* v = std::getenv ("SORBEL_COMMAND_ITERATIONS");
    return v != nullptr && std::atoi (v) > 0 ? std::atoi (v) : 12;
}
}

// (id, e): 1115 randomize now; 1116 a mutate section (0: unison, 3: Dyna); 1122 new seed and
// randomize; 1123 fresh seeds and randomize; 1043 oscillator shapes from a wavetable of 256
// frames; 1015 a groove MIDI file; 1028 a wave-shape set; 1010 a preset through the fade; 1011 a
// preset at once; 1053 plain random values; 1023 an envelope shape set; 1009 the host values after a
// load and 1016 plain random values applied (both reset the MIDI map from the mapping file); 1111
// a kick reference of 0.3 s and of the longest 10 s at 192 kHz, per side; 1005 a preference
// written (the fast animation off), 1099 the factory presets installed again beside the old ones
// and 1017 a preset saved (the patch copied in the block; the file, the saved randomize list and
// the presets folder's scan on the worker), all through the job worker. The commands the exchange
// runs in the block itself whose block can pass 0.1 ms: 1100 the surface's display records sent;
// 1103 a role's source node made (role 1, slide up); 1002 the shape editor opened; 1066 a shape
// inserted at the current one; 1014 a node's shape list replaced (the editor's short shapes, and
// three of 2000 segments, tidied on the job worker while the command waits).
BENCHMARK (commandOnTheAudioThread)
    ->Args ({ 1115, 0 })->Args ({ 1116, 0 })->Args ({ 1116, 3 })->Args ({ 1122, 0 })->Args ({ 1123, 0 })
    ->Args ({ 1043, 0 })->Args ({ 1015, 4 })->Args ({ 1028, 7 })->Args ({ 1010, 3 })->Args ({ 1011, 0 })
    ->Args ({ 1053, 0 })->Args ({ 1023, 0 })->Args ({ 1009, 0 })->Args ({ 1016, 0 })
    ->Args ({ 1111, 14400 })->Args ({ 1111, 1920000 })
    ->Args ({ 1017, 1 })->Args ({ 1099, 0 })->Args ({ 1100, 0 })->Args ({ 1005, 13 })->Args ({ 1103, 1 })
    ->Args ({ 1002, 0 })->Args ({ 1066, 0 })->Args ({ 1014, 0 })->Args ({ 1014, 2000 })
    ->Iterations (command_iterations())->Unit (benchmark::kMillisecond);
BENCHMARK (commandWithTheRestart)->Args ({ 1009, 0 })->Args ({ 1016, 0 })->Iterations (command_iterations())->Unit (benchmark::kMillisecond);

namespace
{
// The audio thread's part of a randomize alone: the swap of a prepared patch (category in the
// argument), the preparation untimed.
void randomizeApply (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    auto& c = *p.chain;
    c.random_sequence.seed_category = (int) state.range (0);
    uint64_t seed = 1000;
    for (auto _ : state)
    {
        state.PauseTiming();
        c.random_sequence.seeds[(size_t) state.range (0)] = ++seed;
        sorbel::RandomizeRequest request;
        c.randomize_request (request, false, true, -1);
        auto result = c.prepare_randomize (request);
        state.ResumeTiming();
        c.apply_randomize (*result);
        state.PauseTiming();
        result.reset();
        COMMAND_POST* r = nullptr;
        p.COMMAND_RING_Main_POST_Routine_ENGINE (false);
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
        state.ResumeTiming();
    }
}

// The values pass every preset load and randomize ends with.
void valuesAfterLoad (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    for (auto _ : state)
    {
        p.chain->HOST_PARAM_update_all_values_after_preset_Load (false, state.range (0) != 0);
        state.PauseTiming();
        p.COMMAND_RING_Main_POST_Routine_ENGINE (false);
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
        state.ResumeTiming();
    }
}
}

BENCHMARK (randomizeApply)->Arg (0)->Arg (3)->Arg (7)->Iterations (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (valuesAfterLoad)->Arg (0)->Arg (1)->Iterations (20)->Unit (benchmark::kMicrosecond);

namespace
{
// The values pass as the audio thread meets it in command 1009: between two blocks, after a quiet
// second of the held chord (its lines cold), the slots' clear and the MIDI map's reset left to the
// job worker. Counter: the smallest over the iterations ("pass_us"); the blocks that follow
// (the full set-up pass, the rest while the worker clears) are not timed.
void valuesPassBetweenBlocks (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    if (prepare (state, p) == nullptr)
        return;
    Render render { p };
    render.run (kEpisodeBlocks);
    double pass = 1.0;
    for (auto _ : state)
    {
        render.run (kEpisodeBlocks);
        p.chain->load_work_in_place = false;
        const double t0 = thread_seconds();
        p.chain->HOST_PARAM_update_all_values_after_preset_Load (false, false);
        pass = std::min (pass, thread_seconds() - t0);
        p.chain->load_work_in_place = true;
        for (int k = 0; k < 10 * kEpisodeBlocks && (p.jobs_hold_chain() || p.command_jobs_busy()); ++k)
            render.run (1);
    }
    state.counters["pass_us"] = 1e6 * pass;
}
}

BENCHMARK (valuesPassBetweenBlocks)->Iterations (12)->Unit (benchmark::kMillisecond);

namespace
{
// The buffer clear after a load, slot chain by slot chain: the longest one (counter).
void slotChainClear (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    double longest = 0.0;
    int longest_slot = -1;
    for (auto _ : state)
        for (size_t i = 0; i < p.chain->slotChains().size(); ++i)
            if (auto* c = p.chain->slotChains()[i])
            {
                const double t0 = thread_seconds();
                c->Clear_Buffer_After_Load_Preset();
                const double t = thread_seconds() - t0;
                if (t > longest)
                {
                    longest = t;
                    longest_slot = (int) i;
                }
            }
    state.counters["slots"] = (double) p.chain->slotChains().size();
    state.counters["longest_us"] = 1e6 * longest;
    state.counters["longest_slot"] = longest_slot;
}
}

BENCHMARK (slotChainClear)->Iterations (20)->Unit (benchmark::kMicrosecond);

namespace
{
// The audio thread's part of an import, the preparation untimed: the swap of the prepared shapes
// ("apply_us") and the block after it ("block_us"), where a node whose morph result did not come
// with the swap builds its own. Argument: 0 oscillator shapes with the morph result made on the
// worker, 1 the same shapes without it, 2 a groove. The smallest of each over the iterations is
// reported, which keeps a busy machine's noise out of the comparison.
void importApply (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    SG* node = prepare (state, p);
    if (node == nullptr)
        return;
    Render render { p };
    render.run (50);
    auto& c = *p.chain;
    const int kind = (int) state.range (0);
    sorbel::ImportRequest request;
    request.node = node;
    request.structure_revision = c.structure_revision;
    request.mode = 4;
    request.rate = c.groove_rate();
    request.set_path ((kind == 2 ? sorbel_bench::midi() : sorbel_bench::wavetable()).getFullPathName().toRawUTF8());
    double apply = 1.0, block = 1.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (kind == 0)
            request.morph = { node->morph_position(), 2 };
        auto result = kind == 2 ? c.prepare_groove (request) : c.prepare_oscillator_shapes (request);
        state.ResumeTiming();
        if (result == nullptr)
        {
            state.SkipWithError ("no import");
            return;
        }
        const double t0 = thread_seconds();
        c.apply_import (*result);
        apply = std::min (apply, thread_seconds() - t0);
        block = std::min (block, render.run (1));
        state.PauseTiming();
        result.reset();
        state.ResumeTiming();
    }
    state.counters["apply_us"] = 1e6 * apply;
    state.counters["block_us"] = 1e6 * block;
}

// Plain random values for every host parameter: the draw made and set at once ("command_us") and
// the block after it ("block_us", which takes the new values into the nodes and renders the new
// patch); the same through the worker's steps, the preparation untimed: the audio thread's
// request, which names the strings a bow would start ("request_us"), and its apply ("apply_us");
// the smallest of each over the iterations.
void randomParameters (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    Render render { p };
    render.run (50);
    double command = 1.0, block = 1.0, request = 1.0, apply = 1.0;
    sorbel::RandomValuesRequest placed;
    for (auto _ : state)
    {
        const double t0 = thread_seconds();
        p.chain->set_PRESET_direct_parameter_random();
        command = std::min (command, thread_seconds() - t0);
        block = std::min (block, render.run (1));
        const double t1 = thread_seconds();
        p.chain->random_values_request (placed, true);
        request = std::min (request, thread_seconds() - t1);
        auto result = p.chain->prepare_random_values (placed);
        const double t2 = thread_seconds();
        p.chain->apply_random_values (*result);
        apply = std::min (apply, thread_seconds() - t2);
        render.run (1);
    }
    state.counters["command_us"] = 1e6 * command;
    state.counters["request_us"] = 1e6 * request;
    state.counters["apply_us"] = 1e6 * apply;
    state.counters["block_us"] = 1e6 * block;
}
}

BENCHMARK (importApply)->Arg (0)->Arg (1)->Arg (2)->Iterations (30)->Unit (benchmark::kMicrosecond);
BENCHMARK (randomParameters)->Iterations (30)->Unit (benchmark::kMicrosecond);

namespace
{
// The audio thread's part of the shape swaps of a randomize (category 7), a groove import and a
// preset load, the preparation untimed: the apply ("apply_us") and the block after it
// ("block_us"), where a node whose morph result did not come with its swap builds its own. Second
// argument 1: the morph results made on the worker are kept; 0: they are dropped before the apply
// (each node builds its own, as it did before they were made ahead). Smallest over the iterations.
template <typename Swaps>
void drop_made_ahead (Swaps&& swaps)
{
    for (auto* s : swaps)
    {
        s->morphed.reset();
        s->curve.reset();
    }
}

void swapApply (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    Render render { p };
    render.run (50);
    auto& c = *p.chain;
    const int kind = (int) state.range (0);
    const bool ahead = state.range (1) != 0;
    const auto preset = init_preset();
    uint64_t seed = 77;
    double apply = 1.0, block = 1.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<sorbel::JobResult> result;
        std::vector<sorbel::ShapeSwap*> swaps;
        if (kind == 0)
        {
            c.random_sequence.seed_category = 7;
            c.random_sequence.seeds[7] = ++seed;
            sorbel::RandomizeRequest request;
            c.randomize_request (request, false, true, -1);
            auto r = c.prepare_randomize (request);
            for (auto& sw : r->swaps)
                swaps.push_back (&sw);
            result = std::move (r);
        }
        else if (kind == 1)
        {
            sorbel::ImportRequest request;
            request.structure_revision = c.structure_revision;
            request.mode = 4;
            request.rate = c.groove_rate();
            request.set_path (sorbel_bench::midi().getFullPathName().toRawUTF8());
            auto r = c.prepare_groove (request);
            if (r != nullptr)
                for (auto& sw : r->swaps)
                    swaps.push_back (&sw);
            result = std::move (r);
        }
        else
        {
            sorbel::PresetRequest request;
            c.preset_request (request, 3);
            request.set_path (preset.toRawUTF8());
            auto r = c.prepare_preset_load (request);
            for (auto& n : r->plan.nodes)
                if (n.shapes_loaded)
                    swaps.push_back (&n.swap);
            result = std::move (r);
        }
        if (result == nullptr)
        {
            state.SkipWithError ("nothing prepared");
            return;
        }
        if (! ahead)
            drop_made_ahead (swaps);
        state.ResumeTiming();
        const double t0 = thread_seconds();
        if (kind == 0)
            c.apply_randomize (*static_cast<sorbel::RandomizeResult*> (result.get()));
        else if (kind == 1)
            c.apply_import (*static_cast<sorbel::ImportResult*> (result.get()));
        else
            c.apply_preset_load (*static_cast<sorbel::PresetResult*> (result.get()));
        apply = std::min (apply, thread_seconds() - t0);
        block = std::min (block, render.run (1));
        state.PauseTiming();
        result.reset();
        p.COMMAND_RING_Main_POST_Routine_ENGINE (false);
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
        state.counters["swaps"] = (double) swaps.size();
        state.ResumeTiming();
    }
    state.counters["apply_us"] = 1e6 * apply;
    state.counters["block_us"] = 1e6 * block;
}
}

BENCHMARK (swapApply)->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } })->Iterations (20)->Unit (benchmark::kMicrosecond);
