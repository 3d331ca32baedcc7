// A role's source node made or removed (cmd::role_source) rebuilds the chain in its command pass;
// with a job worker the node processors that rebuild replaces are handed to the worker and freed
// there. Beside an instance without a worker (which frees them in the block),
// block for block from the same start, with the shape editor open on the node or closed: the
// command's block frees at least one block of memory fewer per replaced processor, and the chain's
// nodes, its masters, the role list's use and 200 blocks of sound after are the same.
#include "gui/PluginEditor.h"
#include "platform/EngineClock.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"
#include "shapes/SGProcessorRoom.h"
#include "support/WaitWhile.h"
#include "wrappers/support/AllocationCounter.h"
#include "support/InPlaceJobs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace role_source_hand_over
{
namespace cmd = sorbel::cmd;
constexpr int kBlock = 64;

// The twin without a worker makes its processors on the heap, one block each, as before there
// was room for them: what it frees in the command's block is what the handed build frees on the
// worker. Set from the twin's making on, and around each of its blocks.
struct HeapOnly
{
    const bool on;
    explicit HeapOnly (bool heap) : on (heap) { SG_ProcessorRoom::set_heap_only (on); }
    struct During
    {
        explicit During (bool on) { SG_ProcessorRoom::set_heap_only (on); }
        ~During() { SG_ProcessorRoom::set_heap_only (false); }
    };
};

struct Instance
{
    sorbel::ManualClock clock;
    HeapOnly heap;
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int b = 0;
    std::vector<float> sound;

    long allocations = 0; // this thread's in the last block

    explicit Instance (bool worker) : Instance (worker, ! worker) {}
    Instance (bool worker, bool heap_only) : heap (heap_only)
    {
        const HeapOnly::During during (heap.on);
        p.setClock (clock);
        p.editor_open = true;
        if (! worker)
            sorbel_test::do_jobs_in_place (p);
        p.prepareToPlay (48000.0, kBlock);
        midi.ensureSize (1024);
    }

    // One block; the frees this thread makes in it.
    long block()
    {
        if (b % 200 == 0)
            for (int n : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 3);
        ++b;
        clock.advance (b % 3 == 0 ? 2 : 1);
        buffer.clear();
        long frees = 0;
        {
            const HeapOnly::During during (heap.on);
            const sorbel_test::AllocationCounter counter;
            p.processBlock (buffer, midi);
            frees = counter.frees();
            allocations = counter.count();
        }
        midi.clear();
        for (int c = 0; c < 2; ++c)
            sound.insert (sound.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + kBlock);
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            NIRDAudioProcessorEditor::COMMAND_POST_delete (&r);
        return frees;
    }

    void play (int blocks)
    {
        for (int k = 0; k < blocks; ++k)
            block();
    }

    bool worker_owes() const { return p.jobs != nullptr && (p.command_jobs_busy() || p.jobs_hold_chain()); }
    // The same, and what it was handed to free is freed (a replaced build's room emptied).
    bool worker_owes_frees() const { return worker_owes() || (p.jobs != nullptr && p.jobs->retired_waiting() > 0); }

    // The node the dispatcher finds by the identity of `n`, as a record names it.
    COMMAND_POST* record (const SG& n, int id, int e, int f) const
    {
        auto* r = new COMMAND_POST();
        r->sender_flag = true;
        r->id = id;
        r->a = n.rec->ID_RK; r->b = n.rec->ID_LV; r->c = n.rec->ID_FX; r->d = n.rec->ID_SG;
        r->e = e;
        r->f = f;
        return r;
    }

    // The processors the next rebuild replaces: the slots' and the modulation chain's.
    size_t build_processors() const
    {
        const auto* slots = p.chain->nodeProcessors();
        return (slots != nullptr ? slots->size() : 0) + p.chain->modulationProcessors().size();
    }
};

// Whether the runner's allocation counter sees this thread's frees (memcheck puts its own operator
// new and delete in place of the runner's).
bool frees_counted()
{
    static int* volatile held = nullptr; // volatile: the pair below is not optimised away
    const sorbel_test::AllocationCounter counter;
    held = new int (1);
    delete held;
    return counter.frees() > 0;
}

// The place in the chain of the first node of rack and effect 0 that a processor runs (so its
// roles are wired) and that the dispatcher finds by its identity.
size_t edited_place (NIRDAudioProcessor& p)
{
    const auto& nodes = p.chain->modulationChain();
    for (const SG_Processor* q : p.chain->modulationProcessors())
        if (q != nullptr && q->node != nullptr)
        {
            const auto& r = *q->node->rec;
            if (r.ID_RK == 0 && r.ID_FX == 0 && r.ID_LV >= 0 && p.COMMAND_find_node (0, r.ID_LV, 0, r.ID_SG) == q->node)
                for (size_t i = 0; i < nodes.size(); ++i)
                    if (nodes[i] == q->node)
                        return i;
        }
    return nodes.size();
}

void expect_same_chains (Instance& handed, Instance& inPlace)
{
    const auto& na = handed.p.chain->modulationChain();
    const auto& nb = inPlace.p.chain->modulationChain();
    ASSERT_EQ (na.size(), nb.size());
    for (size_t i = 0; i < na.size(); ++i)
        EXPECT_EQ (std::memcmp (na[i]->rec.get(), nb[i]->rec.get(), sizeof (SG_RECORD)), 0) << i << ' ' << na[i]->rec->SG_NAME;
    const auto& ma = handed.p.chain->masterList();
    const auto& mb = inPlace.p.chain->masterList();
    ASSERT_EQ (ma.size(), mb.size());
    for (size_t i = 0; i < ma.size(); ++i)
        EXPECT_EQ (std::memcmp (ma[i]->rec.get(), mb[i]->rec.get(), sizeof (SG_RECORD)), 0) << "master " << i;
    ASSERT_EQ (handed.p.chain->modulationProcessors().size(), inPlace.p.chain->modulationProcessors().size());
    ASSERT_NE (handed.p.chain->nodeProcessors(), nullptr);
    ASSERT_NE (inPlace.p.chain->nodeProcessors(), nullptr);
    EXPECT_EQ (handed.p.chain->nodeProcessors()->size(), inPlace.p.chain->nodeProcessors()->size());
    // The role list names a processor of the build in the same places.
    ASSERT_EQ (handed.p.node_processors.size(), inPlace.p.node_processors.size());
    for (size_t k = 0; k < handed.p.node_processors.size(); ++k)
    {
        const auto placeholder = [] (const Instance& s, const SG_Processor* q) {
            for (const auto& own : s.p.role_placeholders)
                if (own.get() == q)
                    return true;
            return q == nullptr;
        };
        EXPECT_EQ (placeholder (handed, handed.p.node_processors[k]), placeholder (inPlace, inPlace.p.node_processors[k])) << k;
    }
}

// The builds' processors, list for list: each the processor of the node in the same place (or a
// substitute in both), with the same values and stream to the bit.
void expect_same_processors (const Instance& a, const Instance& b)
{
    const auto place = [] (const Instance& s, const SG* n) -> long {
        if (n == nullptr)
            return -1;
        const auto& nodes = s.p.chain->modulationChain();
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i] == n)
                return (long) i;
        return 100000 + n->rec->ID_FX * 1000 + n->rec->ID_SG; // a slot's knob
    };
    const auto same = [&] (const std::vector<SG_Processor*>& la, const std::vector<SG_Processor*>& lb) {
        ASSERT_EQ (la.size(), lb.size());
        for (size_t k = 0; k < la.size(); ++k)
        {
            ASSERT_EQ (la[k] == nullptr, lb[k] == nullptr) << k;
            if (la[k] == nullptr)
                continue;
            const SG_Processor& x = *la[k];
            const SG_Processor& y = *lb[k];
            EXPECT_EQ (place (a, x.node), place (b, y.node)) << k;
            const float xs[] = { x.current_in, x.current_out, x.follow_out, x.value_at (0) };
            const float ys[] = { y.current_in, y.current_out, y.follow_out, y.value_at (0) };
            EXPECT_EQ (std::memcmp (xs, ys, sizeof xs), 0) << k;
            EXPECT_EQ (x.stride, y.stride) << k;
            EXPECT_EQ (std::memcmp (x.out, y.out, sizeof x.out), 0) << k;
        }
    };
    same (*a.p.chain->nodeProcessors(), *b.p.chain->nodeProcessors());
    same (a.p.chain->modulationProcessors(), b.p.chain->modulationProcessors());
}

// Whether every processor of the instance's build lives in `room` (null: on the heap).
bool build_lives_in (const Instance& s, const SG_ProcessorRoom* room)
{
    for (const auto* list : { s.p.chain->nodeProcessors(), &s.p.chain->modulationProcessors() })
        for (const SG_Processor* q : *list)
            if (q != nullptr && SG_ProcessorRoom::owner_of (q) != room)
                return false;
    return true;
}
}

TEST (RoleSourceHandOver, TheReplacedBuildIsFreedOnTheWorkerAndTheChainAndSoundAreThoseOfTheRebuildInPlace)
{
    using namespace role_source_hand_over;
    struct Step
    {
        const char* what;
        int made; // role_source's f: 1 made, 0 removed
        bool close_editor_first;
    };
    // From the editor open on the node: the source made, removed, made again, and removed once
    // the editor is closed.
    const Step steps[] = { { "made", 1, false }, { "removed", 0, false }, { "made again", 1, false },
                           { "removed, editor closed", 0, true } };

    Instance handed (true), inPlace (false);
    const size_t place = edited_place (handed.p);
    ASSERT_LT (place, handed.p.chain->modulationChain().size());
    ASSERT_EQ (place, edited_place (inPlace.p));
    handed.play (20);
    inPlace.play (20);
    for (auto* s : { &handed, &inPlace })
    {
        auto* open = s->record (*s->p.chain->modulationChain()[place], cmd::open_shape_editor, 0, 0);
        open->y = 1.0f;
        ASSERT_TRUE (s->p.rings.toEngine.push (open));
        s->play (8);
    }
    const size_t nodes = handed.p.chain->modulationChain().size();
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        if (step.close_editor_first)
            for (auto* s : { &handed, &inPlace })
            {
                auto* close = s->record (*s->p.chain->modulationChain()[place], cmd::close_shape_editor, 0, 0);
                close->a = close->b = close->c = close->d = -1;
                ASSERT_TRUE (s->p.rings.toEngine.push (close));
                s->play (4);
                sorbel_test::waitWhile ([s] { return s->worker_owes(); }, [s] { s->play (1); });
            }
        // Both meet the command after the same number of blocks.
        while (handed.b < inPlace.b)
            handed.play (1);
        while (inPlace.b < handed.b)
            inPlace.play (1);
        const size_t replaced = handed.build_processors();
        ASSERT_EQ (replaced, inPlace.build_processors());
        ASSERT_GT (replaced, 100u);
        for (auto* s : { &handed, &inPlace })
            ASSERT_TRUE (s->p.rings.toEngine.push (s->record (*s->p.chain->modulationChain()[place], cmd::role_source, SG_ROLE_UP, step.made)));
        const long handedFrees = handed.block();
        const long inPlaceFrees = inPlace.block();
        // Each processor the rebuild replaced is at least one free the worker makes instead.
        if (frees_counted())
        {
            EXPECT_LE (handedFrees + (long) replaced, inPlaceFrees);
        }
        sorbel_test::waitWhile ([&] { return handed.worker_owes(); }, [&] { handed.play (1); });
        while (inPlace.b < handed.b)
            inPlace.play (1);
        EXPECT_EQ (handed.p.chain->modulationChain().size(), step.made == 1 ? nodes + 1 : nodes);
        expect_same_chains (handed, inPlace);
        handed.sound.clear();
        inPlace.sound.clear();
        handed.play (200);
        inPlace.play (200);
        EXPECT_TRUE (handed.sound == inPlace.sound);
    }
    // Everything handed over is freed on the worker.
    EXPECT_TRUE (sorbel_test::waitWhile ([&] { return handed.p.jobs->retired_waiting() > 0; }, [] {}));
    EXPECT_EQ (handed.p.jobs->retired_on_caller_count(), 0u);
}

// The same steps on two instances with a worker, one making its processors in the chain's room and
// one on the heap: the room's build is the heap's to the bit (records, masters, role list,
// processors and 200 blocks of sound), every one of its processors lives in the room the chain
// names, and the command's block makes exactly one heap block fewer for each of them. A step whose
// build found no empty room (the last one's processors given back to the wrong place, or a room
// left out) makes them on the heap and fails.
TEST (RoleSourceHandOver, ABuildInTheChainsRoomIsTheHeapBuildToTheBitAndTakesNoBlockForAnyProcessor)
{
    using namespace role_source_hand_over;
    const struct
    {
        const char* what;
        int made;
    } steps[] = { { "made", 1 }, { "removed", 0 }, { "made again", 1 }, { "removed again", 0 } };

    Instance room (true, false), heap (true, true);
    const size_t place = edited_place (room.p);
    ASSERT_LT (place, room.p.chain->modulationChain().size());
    ASSERT_EQ (place, edited_place (heap.p));
    ASSERT_TRUE (build_lives_in (heap, nullptr));
    ASSERT_NE (room.p.chain->processorRooms().live(), nullptr);
    EXPECT_TRUE (build_lives_in (room, room.p.chain->processorRooms().live()));
    for (auto* s : { &room, &heap })
    {
        s->play (20);
        auto* open = s->record (*s->p.chain->modulationChain()[place], cmd::open_shape_editor, 0, 0);
        open->y = 1.0f;
        ASSERT_TRUE (s->p.rings.toEngine.push (open));
        s->play (8);
    }
    const bool counted = frees_counted();
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        for (auto* s : { &room, &heap })
            sorbel_test::waitWhile ([s] { return s->worker_owes_frees(); }, [s] { s->play (1); });
        while (room.b < heap.b)
            room.play (1);
        while (heap.b < room.b)
            heap.play (1);
        const auto* before = room.p.chain->processorRooms().live();
        for (auto* s : { &room, &heap })
            ASSERT_TRUE (s->p.rings.toEngine.push (s->record (*s->p.chain->modulationChain()[place], cmd::role_source, SG_ROLE_UP, step.made)));
        room.block();
        heap.block();

        const size_t built = room.build_processors();
        ASSERT_EQ (built, heap.build_processors());
        ASSERT_GT (built, 100u);
        const SG_ProcessorRoom* live = room.p.chain->processorRooms().live();
        ASSERT_NE (live, nullptr);
        EXPECT_NE (live, before); // the replaced build's room is still in use
        EXPECT_EQ (live->taken(), built);
        EXPECT_EQ (live->missed(), 0u);
        EXPECT_TRUE (build_lives_in (room, live));
        EXPECT_TRUE (build_lives_in (heap, nullptr));
        EXPECT_LE (room.p.chain->processorRooms().held(), SG_ProcessorRoomSet::kRooms);
        if (counted)
        {
            EXPECT_EQ (heap.allocations - room.allocations, (long) built);
        }

        expect_same_chains (room, heap);
        expect_same_processors (room, heap);
        room.sound.clear();
        heap.sound.clear();
        room.play (200);
        heap.play (200);
        EXPECT_TRUE (room.sound == heap.sound);
    }
}
