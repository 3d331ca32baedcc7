// The node copies an instance lends the interface: a fixed number out at once, each back in its
// place when given back (through the shape editor's record end too, for a record it did not take),
// and a lent copy made ready again by the give-back whatever the interface did to it.
#include "gui/PluginEditor.h"
#include "messages/CommandIds.h"
#include "messages/CommandPayloads.h"
#include "messages/RecordPool.h"
#include "plugin/PluginProcessor.h"
#include "plugin/commands/CommandDispatch.h"
#include "plugin/patterngrid/NodeCopyLoans.h"
#include "shapes/SG.h"
#include "support/WaitWhile.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

TEST (NodeCopyLoans, LendsItsNodesUntilAllAreOutAndEachComesBackToBeLentAgain)
{
    sorbel::NodeCopyLoans loans;
    SG source;
    std::vector<SG*> out;
    for (uint32_t k = 0; k < sorbel::NodeCopyLoans::kNodes; ++k)
    {
        SG* copy = loans.lend_copy (source);
        ASSERT_NE (copy, nullptr) << k;
        EXPECT_TRUE (loans.lends (copy));
        out.push_back (copy);
    }
    EXPECT_EQ (std::set<SG*> (out.begin(), out.end()).size(), out.size());
    EXPECT_EQ (loans.lend_copy (source), nullptr); // every node is out
    EXPECT_EQ (loans.out(), (int64_t) sorbel::NodeCopyLoans::kNodes);

    SG* back = out[5];
    loans.give_back (back);
    EXPECT_FALSE (loans.lends (back));
    EXPECT_EQ (loans.out(), (int64_t) sorbel::NodeCopyLoans::kNodes - 1);
    EXPECT_EQ (loans.lend_copy (source), back);

    // A node it did not lend is freed, and nothing of its own changes.
    loans.give_back (new SG());
    EXPECT_EQ (loans.out(), (int64_t) sorbel::NodeCopyLoans::kNodes);
    for (SG* copy : out)
        loans.give_back (copy);
    EXPECT_EQ (loans.out(), 0);
}

TEST (NodeCopyLoans, AGivenBackCopyIsLentAgainWithoutAllocatingWhateverTheInterfaceDidToIt)
{
    sorbel::NodeCopyLoans loans;
    SG one;
    one.shapes[0]->eS[3] = 42;
    SG* copy = loans.lend_copy (one);
    ASSERT_NE (copy, nullptr);
    // The interface's edits: more shapes (up to the ten a node may hold), a morph of them, a
    // snapshot list and a child.
    for (int k = 0; k < 9; ++k)
    {
        auto s = std::make_unique<NIRD_SHAPE_Store>();
        for (int i = 0; i < 300; ++i)
            s->push_segment ({ (float) i / 300.0f, 0.2f, 0.5f, 0.5f, (float) (i + 1) / 300.0f, 0.8f });
        copy->shapes.push_back (std::move (s));
    }
    copy->Update_Morph();
    copy->extra_shapes = std::make_unique<SG_SHAPE_LIST>();
    copy->add_child (1, 0, 2, 0, 0.0f, false);
    copy->morphed.reset();
    loans.give_back (copy);

    long allocations = 0, frees = 0;
    SG* again = nullptr;
    {
        const sorbel_test::AllocationCounter counter;
        again = loans.lend_copy (one);
        allocations = counter.count();
        frees = counter.frees();
    }
    ASSERT_EQ (again, copy);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    ASSERT_EQ (again->shapes.size(), 1u);
    EXPECT_EQ (again->shapes[0]->eS[3], 42);
    EXPECT_TRUE (again->morph_a.empty());
    EXPECT_EQ (again->extra_shapes, nullptr);
    EXPECT_TRUE (again->childs.empty());
    ASSERT_NE (again->morphed, nullptr);
    loans.give_back (again);
}

// A record the interface frees without taking its copy (trimmed from an overlong drain, or left
// when the editor goes) gives the copy back to the instance that lent it, through the editor's
// record end as through the shared one.
TEST (NodeCopyLoans, TheEditorsRecordEndGivesBackACopyItDidNotTake)
{
    NIRDAudioProcessor p;
    SG* node = p.COMMAND_find_node (0, 0, 0, 0);
    ASSERT_NE (node, nullptr);
    for (const int id : { sorbel::cmd::pattern_grid_node, sorbel::cmd::shape_editor_node, sorbel::cmd::shape_editor_node_refresh })
    {
        SCOPED_TRACE (id);
        const auto before = p.zeph_node_copies.out();
        auto* r = new COMMAND_POST();
        r->id = id;
        r->payload = p.zeph_node_copies.lend_copy (*node);
        ASSERT_NE (r->payload, nullptr);
        r->payload2 = static_cast<sorbel::NodeCopyLender*> (&p.zeph_node_copies);
        EXPECT_EQ (p.zeph_node_copies.out(), before + 1);
        NIRDAudioProcessorEditor::COMMAND_POST_delete (&r);
        EXPECT_EQ (r, nullptr);
        EXPECT_EQ (p.zeph_node_copies.out(), before);
    }
}

namespace node_copy_loans
{
// Shape k: a curve of `segments` segments whose levels and header tell it apart.
std::unique_ptr<NIRD_SHAPE_Store> shape (int k, int segments)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    for (int i = 0; i < segments; ++i)
    {
        const float x0 = (float) i / (float) segments, x1 = (float) (i + 1) / (float) segments;
        s->push_segment ({ x0, 0.1f * (float) (k % 10), 0.3f, 0.7f, x1, 0.05f * (float) ((k + i) % 20) });
    }
    s->SMM = 10 + k;
    s->SP = 1.0f + 0.25f * (float) k;
    s->eS[3] = 7 * k;
    return s;
}

// A node of `shapes` shapes of `segments` segments each (0: 1 + 3k for shape k), with a child, a
// moved morph result and a history, as a node the commands edited.
std::unique_ptr<SG> source_of (int shapes, int segments)
{
    auto node = std::make_unique<SG>();
    node->shapes.clear();
    for (int k = 0; k < shapes; ++k)
        node->shapes.push_back (shape (k, segments > 0 ? segments : 1 + 3 * k));
    node->Update_Morph();
    node->rec->SG_GUI_POS_CURRENT_IN = 0.37f;
    node->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = 0.6f;
    node->morphed_position = 0.25f;
    node->morphed_count = shapes;
    node->morph_dirty = shapes % 2 == 1;
    node->warp_revision = 9;
    node->add_child (0, 0, 1, SG_ROLE_RATE, 0.5f, false);
    return node;
}

void expect_same_list (const SG_SHAPE_LIST& a, const SG_SHAPE_LIST& b, const char* what)
{
    ASSERT_EQ (a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << what << " " << i);
        ASSERT_EQ (a[i]->segment_count(), b[i]->segment_count());
        EXPECT_EQ (0, std::memcmp (a[i]->segments().data(), b[i]->segments().data(), a[i]->segments().size() * sizeof (NIRD_SHAPE_SEGMENT_Store)));
        EXPECT_EQ (a[i]->SP, b[i]->SP);
        EXPECT_EQ (a[i]->SMM, b[i]->SMM);
        EXPECT_EQ (0, std::memcmp (a[i]->eS, b[i]->eS, sizeof (a[i]->eS)));
    }
}
}

// Shape lists as the commands leave a node and beyond the holder's room: one shape, three, the
// ten a node grows to (of differing lengths), eleven (a store more than a node keeps), shapes
// of the record pool's length and longer than a kept store. Each lent copy is the copy the
// node's copy constructor makes.
TEST (NodeCopyLoans, ALentCopyIsTheCopyConstructorsWhateverTheNodeHolds)
{
    using namespace node_copy_loans;
    struct Case
    {
        const char* name;
        int shapes, segments;
    };
    const Case cases[] = { { "one shape", 1, 3 }, { "three shapes", 3, 5 }, { "ten shapes of differing lengths", 10, 0 },
                           { "eleven shapes", 11, 4 }, { "shapes of the record pool's length", 2, 512 },
                           { "shapes longer than a kept store", 3, 700 } };
    sorbel::NodeCopyLoans loans;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = source_of (c.shapes, c.segments);
        const SG reference (source.get());
        SG* made = loans.lend_copy (*source);
        ASSERT_NE (made, nullptr);
        EXPECT_EQ (0, std::memcmp (made->rec.get(), reference.rec.get(), sizeof (SG_RECORD)));
        expect_same_list (made->shapes, reference.shapes, "shape");
        expect_same_list (made->morph_a, reference.morph_a, "pair a");
        expect_same_list (made->morph_b, reference.morph_b, "pair b");
        EXPECT_EQ (made->morphed_position, reference.morphed_position);
        EXPECT_EQ (made->morphed_count, reference.morphed_count);
        EXPECT_EQ (made->morph_dirty, reference.morph_dirty);
        EXPECT_EQ (made->warp_revision, reference.warp_revision);
        EXPECT_TRUE (made->childs.empty());
        EXPECT_NE (made->warp_source_id, source->warp_source_id);
        for (const auto& s : made->shapes)
            for (const auto& t : source->shapes)
                EXPECT_NE (s.get(), t.get()); // deep copies
        loans.give_back (made); // the next row reuses the node, holding this row's shapes
    }
}

// Within what the commands let a node hold (ten shapes of the record pool's 512 segments) a lent
// copy takes no store and grows none, and makes its morph pairs again in the pair stores the node
// kept: it allocates nothing.
TEST (NodeCopyLoans, ACopyOfWhatTheCommandsLetANodeHoldAllocatesNothing)
{
    using namespace node_copy_loans;
    for (const int shapes : { 1, 2, 10 })
    {
        SCOPED_TRACE (shapes);
        sorbel::NodeCopyLoans loans;
        const auto source = source_of (shapes, sorbel::RecordPool::kShapeSegments);
        long allocations = 0;
        SG* made = nullptr;
        {
            const sorbel_test::AllocationCounter counter;
            made = loans.lend_copy (*source);
            allocations = counter.count();
        }
        ASSERT_NE (made, nullptr);
        EXPECT_EQ (allocations, 0);
        loans.give_back (made);
    }
}

// The commands' node copy: lent while the holder has a node free (its holder named for the
// record), made on the heap once every node is out (no holder named), the same copy either way.
TEST (NodeCopyLoans, TheCommandsCopyIsLentWhileANodeIsFreeAndMadeOnTheHeapWhenNoneIs)
{
    using namespace node_copy_loans;
    NIRDAudioProcessor p;
    const auto source = source_of (3, 6);
    const SG reference (source.get());
    std::vector<SG*> lent;
    for (uint32_t k = 0; k <= sorbel::NodeCopyLoans::kNodes; ++k)
    {
        SCOPED_TRACE (k);
        void* lender = &p; // any value: the call sets it
        SG* copy = sorbel::commands::node_copy_for_interface (p, *source, lender);
        ASSERT_NE (copy, nullptr);
        const bool free = k < sorbel::NodeCopyLoans::kNodes;
        EXPECT_EQ (lender, free ? (void*) static_cast<sorbel::NodeCopyLender*> (&p.zeph_node_copies) : nullptr);
        EXPECT_EQ (p.zeph_node_copies.lends (copy), free);
        EXPECT_EQ (0, std::memcmp (copy->rec.get(), reference.rec.get(), sizeof (SG_RECORD)));
        expect_same_list (copy->shapes, reference.shapes, "shape");
        expect_same_list (copy->morph_a, reference.morph_a, "pair a");
        if (free)
            lent.push_back (copy);
        else
            delete copy;
    }
    for (SG* copy : lent)
        p.zeph_node_copies.give_back (copy);
    EXPECT_EQ (p.zeph_node_copies.out(), 0);
}

namespace node_copy_loans
{
// Posts, from the processor's own outbox, `count` node copies as the commands make them (lent
// while the holder has a node free, from the heap once none is), counting what this thread
// allocates and frees.
void post_copies (NIRDAudioProcessor& p, const SG& node, int count, long& allocations, long& frees)
{
    const sorbel_test::AllocationCounter counter;
    for (int k = 0; k < count; ++k)
    {
        void* lender = nullptr;
        SG* copy = sorbel::commands::node_copy_for_interface (p, node, lender);
        const auto& c = *copy->rec;
        p.___POST_4VALUE (false, k % 2 == 0 ? sorbel::cmd::shape_editor_node_refresh : sorbel::cmd::pattern_grid_node, false,
                          c.ID_RK, c.ID_LV, c.ID_FX, c.ID_SG, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, copy, nullptr, lender);
    }
    allocations += counter.count();
    frees += counter.frees();
}
}

// However a record carrying a lent copy ends (dropped by a full outbox on the audio thread, freed
// unread by the interface, disposed of by the engine's exchange for want of room in the ring, or
// taken and then replaced by the interface's next copy) the copy goes back to the holder: three
// times its 16 nodes are lent, none is ever made on the heap, and at the end all 16 are back.
// Where the engine frees the record (the drop) nothing is freed on that thread.
TEST (NodeCopyLoans, ACopyComesBackHoweverItsRecordEnds)
{
    using namespace node_copy_loans;
    enum class End { droppedByAFullOutbox, deletedUnread, disposedForAFullRing, replacedByTheInterface };
    const struct Row
    {
        const char* name;
        End end;
        int perRound; // copies posted between two exchanges
    } rows[] = {
        { "dropped by a full outbox", End::droppedByAFullOutbox, 48 },
        { "deleted by the interface unread", End::deletedUnread, 16 },
        { "disposed of by the exchange, the ring full", End::disposedForAFullRing, 16 },
        { "replaced by the interface's next copy", End::replacedByTheInterface, 1 },
    };
    constexpr int kCopies = 3 * (int) sorbel::NodeCopyLoans::kNodes;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        NIRDAudioProcessor p;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        if (row.end == End::replacedByTheInterface)
            editor.reset (p.createEditorIfNeeded());
        p.editor_open = true;
        SG* node = p.COMMAND_find_node (0, 0, 0, 0);
        ASSERT_NE (node, nullptr);
        const auto loans = p.zeph_node_copies.loans();
        ASSERT_EQ (p.zeph_node_copies.out(), 0);
        const auto dropsBefore = p.record_pool.dropped();
        long allocations = 0, frees = 0;

        if (row.end == End::droppedByAFullOutbox)
        {
            // The outbox holds all it may between two gatherings.
            while (p.pending->size() < p.pending->capacity())
                p.___POST (false, sorbel::cmd::curve_flash, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
            post_copies (p, *node, row.perRound, allocations, frees);
            EXPECT_EQ (p.record_pool.dropped(), dropsBefore + (uint64_t) row.perRound);
            p.release_pending();
        }
        else
            for (int posted = 0; posted < kCopies; posted += row.perRound)
            {
                if (row.end == End::disposedForAFullRing)
                    while (p.rings.toInterface.freeSpace() > 0)
                    {
                        auto* r = new COMMAND_POST();
                        r->id = sorbel::cmd::curve_flash;
                        ASSERT_TRUE (p.rings.toInterface.push (r));
                    }
                post_copies (p, *node, row.perRound, allocations, frees);
                p.COMMAND_RING_Main_POST_Routine_ENGINE (false);
                if (row.end == End::replacedByTheInterface)
                    dynamic_cast<NIRDAudioProcessorEditor&> (*editor).COMMAND_RING_Main_POST_Routine_GUI();
                else
                {
                    COMMAND_POST* r = nullptr;
                    while (p.rings.toInterface.pop (r))
                        NIRDAudioProcessorEditor::COMMAND_POST_delete (&r);
                }
                // The records the exchange could not push are freed on the job worker.
                EXPECT_TRUE (sorbel_test::waitWhile ([&] { return p.jobs->retired_waiting() > 0; }, [] {}));
                EXPECT_EQ (p.zeph_node_copies.out(), row.end == End::replacedByTheInterface ? 1 : 0);
            }
        // Every copy was lent (none made on the heap: nothing allocated), and each came back.
        EXPECT_EQ (p.zeph_node_copies.loans(), loans + kCopies);
        EXPECT_EQ (allocations, 0);
        if (row.end == End::droppedByAFullOutbox)
        {
            EXPECT_EQ (frees, 0);
        }
        if (editor != nullptr)
            p.editorBeingDeleted (editor.get());
        editor.reset();
        EXPECT_EQ (p.zeph_node_copies.out(), 0);
        // All 16 lend again.
        std::vector<SG*> again;
        for (uint32_t k = 0; k < sorbel::NodeCopyLoans::kNodes; ++k)
            again.push_back (p.zeph_node_copies.lend_copy (*node));
        EXPECT_EQ (std::count (again.begin(), again.end(), nullptr), 0);
        for (SG* copy : again)
            p.zeph_node_copies.give_back (copy);
    }
}

// A copy someone changed after all before its record was freed unread: back, but not lent again
// until a give-back (where freeing is allowed) has made it ready; the record's free frees nothing.
TEST (NodeCopyLoans, AChangedCopyFreedWithItsRecordWaitsForTheNextGiveBack)
{
    using namespace node_copy_loans;
    sorbel::NodeCopyLoans loans;
    const auto source = source_of (2, 5);
    std::vector<SG*> out;
    for (uint32_t k = 0; k < sorbel::NodeCopyLoans::kNodes; ++k)
        out.push_back (loans.lend_copy (*source));
    SG* changed = out[3];
    changed->add_child (1, 0, 2, 0, 0.0f, false);
    long frees = 0;
    for (SG* copy : out)
    {
        auto* r = new COMMAND_POST();
        r->id = sorbel::cmd::shape_editor_node;
        r->payload = copy;
        r->payload2 = static_cast<sorbel::NodeCopyLender*> (&loans);
        {
            const sorbel_test::AllocationCounter counter;
            sorbel::releaseRecordContents (*r);
            frees += counter.frees();
        }
        EXPECT_EQ (r->payload, nullptr);
        EXPECT_EQ (r->payload2, nullptr);
        delete r;
    }
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (loans.out(), 0);
    std::set<SG*> lent;
    for (uint32_t k = 0; k < sorbel::NodeCopyLoans::kNodes; ++k)
        if (SG* copy = loans.lend_copy (*source))
            lent.insert (copy);
    EXPECT_EQ (lent.size(), (size_t) sorbel::NodeCopyLoans::kNodes - 1);
    EXPECT_EQ (lent.count (changed), 0u);
    // The next give-back makes it ready: lent again, without its child.
    loans.give_back (*lent.begin());
    lent.erase (lent.begin());
    SG* a = loans.lend_copy (*source);
    SG* b = loans.lend_copy (*source);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_TRUE (a == changed || b == changed);
    EXPECT_TRUE (changed->childs.empty());
    for (SG* copy : { a, b })
        loans.give_back (copy);
    for (SG* copy : lent)
        loans.give_back (copy);
    EXPECT_EQ (loans.out(), 0);
}

// Room for shapes longer than the stores': a copy of a node holding such shapes allocates nothing
// while a node the widening made is free, also with the nodes that were out at the widening back
// on top of the free ones; a node out then takes the room at its next give-back.
TEST (NodeCopyLoans, AWidenedHolderLendsALongNodesCopyWithoutAllocating)
{
    constexpr size_t kLong = 900;
    sorbel::NodeCopyLoans loans;
    SG longNode;
    longNode.shapes.clear();
    for (int k = 0; k < 3; ++k)
    {
        auto s = std::make_unique<NIRD_SHAPE_Store>();
        for (size_t g = 0; g < kLong; ++g)
        {
            const float x1 = (float) g / (float) kLong, x2 = (float) (g + 1) / (float) kLong;
            const float y = (float) ((g * (size_t) (k + 3)) % 11) / 11.0f;
            s->push_segment ({ x1, y, 0.25f, 0.75f, x2, 1.0f - y });
        }
        longNode.shapes.push_back (std::move (s));
    }
    longNode.Update_Morph();
    const auto same_curves = [&longNode] (const SG& copy) {
        if (copy.shapes.size() != longNode.shapes.size())
            return false;
        for (size_t k = 0; k < copy.shapes.size(); ++k)
        {
            const auto& a = copy.shapes[k]->segments();
            const auto& b = longNode.shapes[k]->segments();
            if (a.size() != b.size() || std::memcmp (a.data(), b.data(), a.size() * sizeof (a[0])) != 0)
                return false;
        }
        return true;
    };

    SG shortNode;
    SG* outAtWidening[2] = { loans.lend_copy (shortNode), loans.lend_copy (shortNode) };
    auto room = sorbel::NodeCopyLoans::make_room (kLong);
    {
        const sorbel_test::AllocationCounter counter;
        loans.widen (*room);
        EXPECT_EQ (counter.count(), 0);
        EXPECT_EQ (counter.frees(), 0);
    }
    EXPECT_EQ (loans.room(), kLong);
    for (SG* copy : outAtWidening)
        EXPECT_TRUE (loans.take_back (copy)); // free again, short of room, on top

    std::vector<SG*> held;
    for (uint32_t k = 0; k < sorbel::NodeCopyLoans::kWideNodes; ++k)
    {
        SG* copy = nullptr;
        {
            const sorbel_test::AllocationCounter counter;
            copy = loans.lend_copy (longNode);
            EXPECT_EQ (counter.count(), 0) << k;
            EXPECT_EQ (counter.frees(), 0) << k;
        }
        ASSERT_NE (copy, nullptr);
        EXPECT_TRUE (same_curves (*copy)) << k;
        held.push_back (copy);
    }
    // Every widened node out: the copy is made all the same, in stores that grow.
    SG* grown = loans.lend_copy (longNode);
    ASSERT_NE (grown, nullptr);
    EXPECT_TRUE (same_curves (*grown));
    EXPECT_TRUE (std::find (std::begin (outAtWidening), std::end (outAtWidening), grown) != std::end (outAtWidening));
    // Given back, it is made ready with the room: its next loan allocates nothing.
    loans.give_back (grown);
    {
        const sorbel_test::AllocationCounter counter;
        SG* again = loans.lend_copy (longNode);
        EXPECT_EQ (counter.count(), 0);
        EXPECT_EQ (counter.frees(), 0);
        ASSERT_NE (again, nullptr);
        EXPECT_TRUE (same_curves (*again));
        held.push_back (again);
    }
    for (SG* copy : held)
        loans.give_back (copy);
    EXPECT_EQ (loans.out(), 0);
}
