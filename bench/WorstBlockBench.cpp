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
//
// Every iteration starts from the built-in patch (its state restored) with the chord struck again
// and the randomizer's seeds set to the same values, so each episode meets the same patch and a
// randomize draws the same one (1016's values are drawn unseeded: its patch differs each time).
//
// The worst block of each iteration mostly measures the machine: a block without a command takes
// as long on a busy one. What the command itself costs is read where the episode has one: its
// restart block (the first block whose set-up pass set up every processor again; without one in any
// episode, the block the command was placed in) and the blocks after it. "r<k>_us" is the smallest
// over the iterations of the block k after that one (k = 0..3; "rm1_us" the block before; "s0_us"
// and "s1_us" the first two after it in which a slot ran), "r<k>_nodes_us", "r<k>_pre_us",
// "r<k>_slots_us" and "r<k>_evaluations" its parts in that same iteration, "r<k>_faults" the page
// faults it met; "restarts" the episodes
// whose restart came within them (the others are not read). "quiet_min_us" is the median over the
// quiet blocks of each one's smallest over the iterations (a light block's floor: no two
// iterations meet the chain's periodic passes at the same quiet block); "over_quiet_us" what the
// worst of the r<k> costs beyond it. Under callgrind, each of those blocks of the first two
// iterations is dumped on its own ("restart+k", "slots+k"; "command+k" for the first blocks of an
// episode without a restart), with the last quiet block ("quiet") and the rest of the quiet window
// ("quiet x<n>": counts over n blocks); each block then waits for the job worker, so the episode
// is the one a worker on a core of its own makes:
//   valgrind --tool=callgrind --separate-threads=yes --collect-atstart=no [--cache-sim=yes]
//       build/bench/sorbel_bench --benchmark_filter='worstBlockOfACommand/1011/0/2/'
// (one command line)
// Each dump's totals line (the main thread's files, "-01") is one block's instructions and misses.
// The blocks that follow those after the restart are counted together in one more dump,
// "after x<n>" (the blocks restart+4 .. restart+3+n, a slot's first blocks among them included):
// what the sub-blocks between a load's re-sync pulses cost.
#include "CallgrindBlock.h"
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

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr int kBlock = 64;
constexpr double kRate = 48000.0;
constexpr int kEpisodeBlocks = (int) (1.0 * kRate / kBlock);
constexpr int kSlots = 64;
// The blocks read on their own: the one before the restart block, it and three after it, and the
// first two blocks after it in which a slot ran (the slots' first block with what the command set).
constexpr int kRelBefore = 1, kRelAfter = 3, kRelSlots = 2;
constexpr int kRel = kRelBefore + 1 + kRelAfter + kRelSlots;
constexpr int kDumpedIterations = 2;
constexpr int kAfterBlocks = 40; // the blocks counted together after restart+kRelAfter

using Stage = Engine_FX_Chain::Stage;

// Splits one block's time by the chain's steps.
struct Anatomy : Engine_FX_Chain::Tracer
{
    double block_start = 0.0, last = 0.0;
    bool started = false;
    bool slot_seen = false; // a slot ran in the block
    Stage stage = Stage::end;
    int slot = 0;
    double pre = 0.0, nodes = 0.0, slots = 0.0, other = 0.0, post = 0.0;
    std::array<double, kSlots> per_slot {};
    long faults = 0; // page faults the block met (a first touch of a page since it was mapped)

    static long thread_faults() noexcept
    {
        rusage u {};
        getrusage (RUSAGE_THREAD, &u);
        return u.ru_minflt + u.ru_majflt;
    }

    void begin() noexcept
    {
        *this = Anatomy {};
        faults = -thread_faults();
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
        slot_seen = slot_seen || next == Stage::slot;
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
        faults += thread_faults();
    }

    double total() const noexcept { return last - block_start; }
};

using sorbel_bench::first_node;
using sorbel_bench::init_preset;

// Every measured block waits for the job worker first (as under callgrind): see
// worstBlockOfACommandPaced.
bool paced_by_worker = false;

// Waits until the job worker has nothing of any kind in hand. A host's clock is only paced by it,
// so no sample depends on how: yields first, for about as long as a light preparation takes, so
// that the block after a short job is not held back by a sleep's granularity (a 1 ms sleep made
// a restart block's time depend on how long the worker kept a shared core busy), then short
// sleeps for a long one.
void wait_for_worker (const NIRDAudioProcessor& p)
{
    if (p.jobs == nullptr)
        return;
    auto busy = [&] {
        for (int kind = 0; kind < sorbel::JobWorker::kKinds; ++kind)
            if (p.jobs->busy (kind))
                return true;
        return false;
    };
    const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds (500);
    while (busy())
    {
        if (std::chrono::steady_clock::now() < spinUntil)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
}

// The placement a host makes: the audio thread on a core of its own, the job worker (and every
// other thread the processor starts) on another. With at least two processors allowed (taskset
// -c A,B), the threads the processor starts while this is in force inherit B's mask; after
// `audio()`, the calling thread runs on A alone. The caller's mask comes back at the end. With
// one processor allowed nothing changes (both share it, as before).
class TwoCorePlacement
{
public:
    explicit TwoCorePlacement (bool wanted)
    {
        if (! wanted || pthread_getaffinity_np (pthread_self(), sizeof (original), &original) != 0)
            return;
        int found = 0;
        for (size_t c = 0; c < CPU_SETSIZE && found < 2; ++c)
            if (CPU_ISSET (c, &original))
                (found++ == 0 ? audio_core : worker_core) = static_cast<int> (c);
        if (found < 2)
            return;
        placed = true;
        pin (worker_core);
    }
    ~TwoCorePlacement()
    {
        if (placed)
            pthread_setaffinity_np (pthread_self(), sizeof (original), &original);
    }
    void audio() const
    {
        if (placed)
            pin (audio_core);
    }
    bool two_cores() const noexcept { return placed; }

private:
    static void pin (int core)
    {
        cpu_set_t one;
        CPU_ZERO (&one);
        CPU_SET (static_cast<size_t> (core), &one);
        pthread_setaffinity_np (pthread_self(), sizeof (one), &one);
    }
    cpu_set_t original {};
    int audio_core = -1, worker_core = -1;
    bool placed = false;
};

void worstBlockOfACommand (benchmark::State& state)
{
    const TwoCorePlacement placement (paced_by_worker);
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    placement.audio();
    // Every iteration begins from the built-in patch: a load or a randomize leaves another, and
    // the next episode would measure that one (the "INIT" preset rests its chains).
    juce::MemoryBlock builtIn;
    p.getStateInformation (builtIn);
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
    // Each quiet block's smallest time over the iterations, and the restart's blocks' (with the
    // parts of the iteration that gave it).
    std::vector<double> quietMin ((size_t) kEpisodeBlocks, 1.0);
    struct Smallest
    {
        Anatomy block;
        uint64_t evaluations = 0;
        bool seen = false;
    };
    std::array<Smallest, kRel> relMin {}, commandMin {};
    int restarts = 0;
    std::vector<Anatomy> episode ((size_t) kEpisodeBlocks);
    std::vector<uint64_t> episodeBlockEvaluations ((size_t) kEpisodeBlocks);
    const CallgrindBlock callgrind;
    int iteration = 0;
    auto quiet = [&] (int blocks)
    {
        const bool dumped = callgrind.on && iteration < kDumpedIterations;
        if (dumped)
            callgrind.zero();
        for (int k = 0; k < blocks; ++k, ++b)
        {
            const bool last = k == blocks - 1;
            if (dumped && last)
                callgrind.dump ("quiet x" + std::to_string (blocks - 1)); // and counts from zero again
            sorbel_bench::held_chord_block (p, buffer, midi, std::max (b, 1), [&] {
                if (dumped)
                    callgrind.resume();
                anatomy.begin();
                p.processBlock (buffer, midi);
                anatomy.finish();
                if (dumped)
                    callgrind.end();
            });
            if (dumped && last)
                callgrind.dump ("quiet");
            quietMin[(size_t) k] = std::min (quietMin[(size_t) k], anatomy.total());
            if (anatomy.total() > quietWorst)
            {
                quietWorst = anatomy.total();
                quietBlock = k;
            }
        }
    };
    // strike: the chord is struck again in the first block, so every iteration's episode meets it
    // held (a load or a randomize may end the notes, and an idle chain would then be measured).
    auto run = [&] (int blocks, bool measured, bool strike = false)
    {
        const uint64_t start = SG_Processor::evaluations(), startVisits = p.chain->setUpVisits();
        const bool dumped = callgrind.on && measured && iteration < kDumpedIterations;
        int restartBlock = -1, slotBlock = -1;
        for (int k = 0; k < blocks; ++k, ++b)
        {
            // Under callgrind the worker runs many times slower beside the audio thread: each block
            // waits for it, as if it had a core of its own, so the episode is the one a fast worker
            // makes (with fewer blocks resting while it works).
            if (dumped || (paced_by_worker && measured))
                wait_for_worker (p);
            const uint64_t before = SG_Processor::evaluations(), visitsBefore = p.chain->setUpVisits();
            const uint64_t knobPassesBefore = p.chain->knobSetPasses(), restartsBefore = p.chain->restartPasses();
            const int after = restartBlock >= 0 ? k - restartBlock - kRelAfter : 0; // 1..kAfterBlocks: counted together
            const bool together = after >= 1 && after <= kAfterBlocks;
            sorbel_bench::held_chord_block (p, buffer, midi, strike && k == 0 ? 0 : std::max (b, 1), [&] {
                if (dumped && together && after > 1)
                    callgrind.resume();
                else if (dumped)
                    callgrind.begin();
                anatomy.begin();
                p.processBlock (buffer, midi);
                anatomy.finish();
                if (dumped)
                    callgrind.end();
            });
            if (measured)
            {
                if (restartBlock < 0 && p.chain->restartPasses() != restartsBefore)
                    restartBlock = k;
                if (restartBlock >= 0 && k > restartBlock && slotBlock < 0 && anatomy.slot_seen)
                    slotBlock = k;
                episode[(size_t) k] = anatomy;
                episodeBlockEvaluations[(size_t) k] = SG_Processor::evaluations() - before;
                std::string name;
                if (restartBlock >= 0 && k - restartBlock <= kRelAfter)
                    name = "restart+" + std::to_string (k - restartBlock);
                if (slotBlock >= 0 && k - slotBlock < kRelSlots)
                    name += (name.empty() ? "" : " ") + std::string ("slots+") + std::to_string (k - slotBlock);
                if (name.empty() && restartBlock < 0 && k <= kRelAfter)
                    name = "command+" + std::to_string (k);
                if (together)
                    name = after == kAfterBlocks ? "after x" + std::to_string (kAfterBlocks) : "";
                if (dumped && ! name.empty())
                    callgrind.dump (name);
            }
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
            // The blocks of an episode whose restart came after its end (a worker slower than the
            // episode) are not read; without a restart in any, the block the command was placed in
            // stands for it.
            restarts += restartBlock >= 0 ? 1 : 0;
            auto& mins = restartBlock >= 0 ? relMin : commandMin;
            const int anchor = std::max (restartBlock, 0);
            for (int r = 0; r < kRel; ++r)
            {
                const int first = kRelBefore + 1 + kRelAfter;
                const int k = r < first ? anchor - kRelBefore + r : slotBlock < 0 ? -1 : slotBlock + r - first;
                if (k < 0 || k >= blocks)
                    continue;
                auto& m = mins[(size_t) r];
                if (! m.seen || episode[(size_t) k].total() < m.block.total())
                    m = { episode[(size_t) k], episodeBlockEvaluations[(size_t) k], true };
            }
        }
    };
    run (kEpisodeBlocks, false, true);
    for (auto _ : state)
    {
        // Under callgrind only the dumped iterations run: the counts are the same in every one.
        if (callgrind.on && iteration >= kDumpedIterations)
            continue;
        p.setStateInformation (builtIn.getData(), (int) builtIn.getSize());
        // The same seeds in every iteration and run: a randomize draws the same patch each time.
        for (size_t k = 0; k < p.chain->random_sequence.seeds.size(); ++k)
            p.chain->random_sequence.seeds[k] = 0x5EED0000ull + 977ull * k;
        run (kEpisodeBlocks / 4, false, true);
        quiet (kEpisodeBlocks);
        if (id == sorbel::cmd::random_parameters && e > 0)
        {
            p.place_random_values (true, e);
            run (kEpisodeBlocks, true);
            ++iteration;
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
        ++iteration;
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
    std::vector<double> quietSorted = quietMin;
    std::sort (quietSorted.begin(), quietSorted.end());
    const double quietFloor = quietSorted[quietSorted.size() / 2];
    state.counters["quiet_min_us"] = 1e6 * quietFloor;
    double relWorst = 0.0;
    for (int r = 0; r < kRel; ++r)
    {
        const int first = kRelBefore + 1 + kRelAfter;
        const std::string name = r < kRelBefore ? "rm" + std::to_string (kRelBefore - r)
                                 : r < first    ? "r" + std::to_string (r - kRelBefore)
                                                : "s" + std::to_string (r - first);
        const Smallest& m = (restarts > 0 ? relMin : commandMin)[(size_t) r];
        const Anatomy& a = m.block;
        state.counters[name + "_us"] = 1e6 * a.total();
        state.counters[name + "_nodes_us"] = 1e6 * a.nodes;
        state.counters[name + "_pre_us"] = 1e6 * a.pre;
        state.counters[name + "_slots_us"] = 1e6 * a.slots;
        state.counters[name + "_evaluations"] = (double) m.evaluations;
        state.counters[name + "_faults"] = (double) a.faults;
        relWorst = std::max (relWorst, a.total());
    }
    state.counters["over_quiet_us"] = 1e6 * (relWorst - quietFloor);
    state.counters["restarts"] = restarts; // episodes whose restart block was read
    state.counters["two_cores"] = placement.two_cores() ? 1 : 0;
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
    ->Iterations (10)->Unit (benchmark::kMillisecond);

namespace
{
// The same episodes with every node that the re-sync pulses set for processing evaluated in every
// sub-block until the next set-up pass (no settled stop, so none dropped from the run list): the
// node pass as it was before those stops, for a before/after in one build.
void worstBlockOfACommandAllEvaluated (benchmark::State& state)
{
    SG_Processor::set_settled_skip (false);
    worstBlockOfACommand (state);
    SG_Processor::set_settled_skip (true);
}
}

BENCHMARK (worstBlockOfACommandAllEvaluated)
    ->Args ({ 1115, 0, 2 })->Args ({ 1011, 0, 2 })->Args ({ 1122, 0, 2 })
    ->Iterations (10)->Unit (benchmark::kMillisecond);

namespace
{
// The same episodes with every block waiting for the job worker, as a host's blocks come with
// time between them in which the worker runs: the randomize or load is in within the episode
// every time, so each iteration reads its restart block ("restarts" 10), whose smallest time over
// the iterations is then a figure a before/after can compare (the unpaced rows read it only in
// the episodes a fast worker made). Run on two processors (taskset -c A,B) the audio thread has A
// and the worker B, as a host places them ("two_cores" 1); on one, they share it.
void worstBlockOfACommandPaced (benchmark::State& state)
{
    paced_by_worker = true;
    worstBlockOfACommand (state);
    paced_by_worker = false;
}
}

BENCHMARK (worstBlockOfACommandPaced)
    ->Args ({ 1115, 0, 2 })->Args ({ 1116, 0, 2 })->Args ({ 1011, 0, 2 })->Args ({ 1122, 0, 2 })
    ->Args ({ 1016, 0, 2 })->Args ({ 1123, 0, 2 })
    ->Iterations (10)->Unit (benchmark::kMillisecond);

namespace
{
// What a restart costs with no command at all: the built-in patch with the chord held, a quiet
// second, then one block whose set-up pass sets up every processor again ("cold_us": what a
// load's or randomize's restart block meets, its lines last touched by the restart before) and a
// second such block straight after it ("warm_us": the same pass on lines the first just
// touched). Smallest over the iterations, with the node pass's part; audio thread's CPU time.
// The difference is what the restart's memory costs, whoever placed it. Under callgrind
// (--collect-atstart=no) the first two iterations' two blocks are dumped as "cold" and "warm".
void restartPassAlone (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    Anatomy anatomy;
    p.chain->tracer = &anatomy;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int b = 0;
    Anatomy cold, warm;
    bool seen = false;
    const CallgrindBlock callgrind;
    int iteration = 0;
    // Under callgrind the first two iterations' restart blocks are dumped ("cold", "warm").
    auto block = [&] (const char* dump = nullptr) {
        const bool dumped = dump != nullptr && callgrind.on && iteration < kDumpedIterations;
        sorbel_bench::held_chord_block (p, buffer, midi, b == 0 ? 0 : b, [&] {
            if (dumped)
                callgrind.begin();
            anatomy.begin();
            p.processBlock (buffer, midi);
            anatomy.finish();
            if (dumped)
            {
                callgrind.end();
                callgrind.dump (dump);
            }
        });
        ++b;
    };
    for (int k = 0; k < kEpisodeBlocks; ++k)
        block();
    for (auto _ : state)
    {
        for (int k = 0; k < kEpisodeBlocks; ++k)
            block();
        wait_for_worker (p);
        const uint64_t restarts = p.chain->restartPasses();
        p.chain->request_node_refresh();
        block ("cold");
        const Anatomy first = anatomy;
        p.chain->request_node_refresh();
        block ("warm");
        ++iteration;
        if (p.chain->restartPasses() != restarts + 2)
        {
            state.SkipWithError ("the blocks made no restart pass");
            break;
        }
        if (! seen || first.total() < cold.total())
            cold = first;
        if (! seen || anatomy.total() < warm.total())
            warm = anatomy;
        seen = true;
    }
    p.chain->tracer = nullptr;
    state.counters["cold_us"] = 1e6 * cold.total();
    state.counters["cold_nodes_us"] = 1e6 * cold.nodes;
    state.counters["warm_us"] = 1e6 * warm.total();
    state.counters["warm_nodes_us"] = 1e6 * warm.nodes;
}
}

BENCHMARK (restartPassAlone)->Iterations (10)->Unit (benchmark::kMillisecond);

namespace
{
// The job worker's clear of every slot after a load or randomize (what the blocks of a load
// without a silence rest for, and what a randomize's silence waits for), on the built-in patch
// with the chord held for a quarter of a second before each clear, as in an episode: its time on
// one thread. The memory it writes is read under callgrind's cache model (D1mw with
// --cache-sim=yes --toggle-collect='NIRDAudioProcessor::clear_slots_in_turn*' on a paced row).
void slotClearAfterAChord (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int b = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int k = 0; k < kEpisodeBlocks / 4; ++k, ++b)
            sorbel_bench::held_chord_block (p, buffer, midi, b, [&] { p.processBlock (buffer, midi); });
        state.ResumeTiming();
        p.chain->clear_slot_buffers();
    }
}
}

BENCHMARK (slotClearAfterAChord)->Unit (benchmark::kMicrosecond)->Iterations (40);
