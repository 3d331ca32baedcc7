// The room of a node's shape list: an edit that waits for the worker to make it ends with the
// replies, their order and the shapes of one run at once, and once the room is in, a run of edits
// within ten shapes allocates and frees nothing.
#include "CommandTestSupport.h"
#include "gui/PluginEditor.h"
#include "support/StoreText.h"
#include "wrappers/support/AllocationCounter.h"

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

using sorbel_test::CommandFixture;
using sorbel_test::line_shape;

namespace
{
using ShapeListRoom = CommandFixture;
namespace cmd = sorbel::cmd;

// A shape of `segments` curved segments from `level`, tagged.
NIRD_SHAPE_Store* curved (int segments, float level, int tag)
{
    auto* s = new NIRD_SHAPE_Store();
    for (int k = 0; k < segments; ++k)
    {
        const float x1 = (float) k / (float) segments, x2 = (float) (k + 1) / (float) segments;
        s->push_segment ({ x1, (k % 2) == 0 ? level : 1.0f - level, 0.3f, 0.7f, x2, (k % 2) == 0 ? 1.0f - level : level });
    }
    s->SMM = tag;
    return s;
}

using sorbel_test::write_store;

std::string node_digest (const SG& n)
{
    std::ostringstream out;
    for (const auto* list : { &n.shapes, &n.morph_a, &n.morph_b })
    {
        out << '{';
        for (const auto& s : *list)
            write_store (out, *s);
        out << '}';
    }
    out << n.rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] << " kept: ";
    if (n.extra_shapes != nullptr)
        for (const auto& s : *n.extra_shapes)
            write_store (out, *s);
    return out.str();
}

std::string replies_digest (const sorbel_test::Replies& r)
{
    std::ostringstream out;
    for (const auto* p : r.records)
        out << p->id << ':' << p->a << ',' << p->b << ',' << p->c << ',' << p->d << ',' << p->e << ',' << p->f << ','
            << p->x << ',' << p->y << ' ';
    return out.str();
}

using Make = std::function<COMMAND_POST* (CommandFixture&)>;
struct Sequence
{
    const char* what;
    int shapes;
    std::vector<Make> records;
};

Make on (int id, int e = 0, int f = 0, float x = 0.0f, float y = 0.0f)
{
    return [=] (CommandFixture& t) {
        auto* r = CommandFixture::record (id, t.node, e, f);
        r->x = x;
        r->y = y;
        return r;
    };
}
Make carrying (int id, int e, int segments, int tag)
{
    return [=] (CommandFixture& t) { return CommandFixture::record (id, t.node, e, 0, 0, curved (segments, 0.2f, tag)); };
}
Make reorder_rotated()
{
    return [] (CommandFixture& t) {
        const int n = (int) t.node->shapes.size();
        auto* order = static_cast<int*> (std::malloc ((size_t) n * sizeof (int)));
        for (int i = 0; i < n; ++i)
            order[i] = (i + 1) % n;
        return CommandFixture::record (cmd::reorder_shapes, t.node, n, 0, 0, order);
    };
}
// replace_shape with a shape of `segments` segments, re-chopped on `steps` steps.
Make rechopped (int e, int segments, int steps, int tag)
{
    return [=] (CommandFixture& t) { return CommandFixture::record (cmd::replace_shape, t.node, e, steps, 0, curved (segments, 0.3f, tag)); };
}
// A list of shapes of these lengths, as the surface's shape menu sends one (named by level and
// index alone).
Make list_of (std::vector<int> lengths)
{
    return [=] (CommandFixture& t) {
        auto* list = new SG_SHAPE_LIST();
        for (size_t k = 0; k < lengths.size(); ++k)
            list->emplace_back (curved (lengths[k], 0.1f + 0.2f * (float) k, 300 + (int) k));
        auto* r = CommandFixture::record (cmd::replace_shape_list, t.node, 0, 0, 0, list);
        r->a = r->c = 0;
        return r;
    };
}
// The other node's shapes, in the interface's copy of it, for every shape of the node.
Make other_nodes_shapes()
{
    return [] (CommandFixture& t) {
        auto* r = CommandFixture::record (cmd::copy_node_shapes, t.node);
        r->payload = new SG (t.other);
        return r;
    };
}
Make swap_with_other()
{
    return [] (CommandFixture& t) { return CommandFixture::record (cmd::swap_shape_lists, t.node, t.other->rec->ID_LV, t.other->rec->ID_SG); };
}

const std::vector<Sequence> sequences = {
    { "the shape menu's edits", 3,
      { carrying (cmd::insert_shape, 0, 7, 100), on (cmd::reverse_shapes), on (cmd::scale_shapes, 0, 0, 0.3f, 0.6f),
        carrying (cmd::start_with_shape, 0, 5, 101), carrying (cmd::insert_shape, -1, 600, 102), swap_with_other() } },
    { "lists replaced", 2,
      { list_of ({ 3, 7, 2 }), on (cmd::reverse_shapes), list_of ({ 40, 13 }), list_of ({ 5 }), carrying (cmd::insert_shape, 0, 9, 107),
        list_of ({ 200, 3, 77, 1 }), on (cmd::copy_second_half_to_first), carrying (cmd::insert_shape, 1, 31, 108),
        on (cmd::copy_first_half_to_second) } },
    { "the editor's edits", 2,
      { on (cmd::insert_new_shape, 0, 0, 1.5f), on (cmd::straight_shape, 1, 0, 0.2f, 0.7f), carrying (cmd::append_shape, 0, 9, 103),
        carrying (cmd::insert_shape_at_current, 1, 4, 104), carrying (cmd::take_shape_curve, 2, 6, 105),
        carrying (cmd::replace_shape, 0, 700, 106), rechopped (1, 3, 40, 109), rechopped (0, 9, 300, 110), reorder_rotated(), on (cmd::insert_new_shape, 1), on (cmd::delete_shape, 2),
        other_nodes_shapes(), on (cmd::insert_new_shape, 0), on (cmd::delete_shape, 1, 1), other_nodes_shapes() } },
};

// The same edits, each as one exchange, run with the job worker (an edit that outgrows the room
// its node has waits for the worker, and the records after it wait with it) and without one (the
// edits run at once, as they did before there was a room to wait for): the replies, their order,
// the shapes, the morph pairs and the current shape come out the same.
TEST_F (ShapeListRoom, AnEditThatWaitsForRoomEndsAsOneRunAtOnce)
{
    for (const auto& sequence : sequences)
    {
        SCOPED_TRACE (sequence.what);
        std::string with[2];
        for (const bool worker : { true, false })
        {
            std::unique_ptr<sorbel::JobWorker> parked;
            give_shapes (node, sequence.shapes);
            give_shapes (other, 2);
            if (! worker)
                parked = std::move (p.jobs);
            // The fresh shapes' stores are short of room: with the worker, the first edit waits.
            EXPECT_FALSE (sorbel::ShapeRoomNeed::of (*node, 0, node->shapes.size()).met());
            std::ostringstream out;
            for (const auto& make : sequence.records)
            {
                // The records after it wait with it: an edit of the other node follows each one.
                auto* after = record (cmd::reverse_shapes, other);
                const auto replies = exchange ({ make (*this), after });
                out << replies_digest (replies) << '\n';
            }
            out << node_digest (*node) << node_digest (*other);
            if (parked != nullptr)
                p.jobs = std::move (parked);
            with[worker ? 0 : 1] = out.str();
        }
        EXPECT_EQ (with[0], with[1]);
    }
}

// A run of edits within ten shapes after the room is in: none waits, and none allocates or frees
// on the calling thread (the block's), while the shapes take lines, copies and replacements of up
// to 512 segments.
TEST_F (ShapeListRoom, OnceTheRoomIsInEditsWithinTenShapesAllocateNothing)
{
    give_shapes (node, 2);
    give_room (node);
    EXPECT_TRUE (sorbel::ShapeRoomNeed::of (*node, sorbel::commands::kRoomSegments, 10).met());
    const std::vector<Make> edits = {
        on (cmd::insert_new_shape, 0), on (cmd::insert_new_shape, 1, 0, 1.25f), on (cmd::insert_new_shape, 2),
        on (cmd::insert_new_shape, 0), on (cmd::insert_new_shape, 3, 0, 1.75f), on (cmd::insert_new_shape, 4),
        on (cmd::insert_new_shape, 5), on (cmd::insert_new_shape, 6), // ten shapes
        on (cmd::reverse_shapes), on (cmd::scale_shapes, 0, 0, 0.5f, 0.25f), on (cmd::straight_shape, 3, 0, 0.1f, 0.9f),
        carrying (cmd::take_shape_curve, 4, 512, 200), on (cmd::delete_shape, 9), on (cmd::delete_shape, 0),
        reorder_rotated(), on (cmd::insert_new_shape, 2),
    };
    for (size_t k = 0; k < edits.size(); ++k)
    {
        SCOPED_TRACE (k);
        ASSERT_TRUE (p.rings.toEngine.push (edits[k] (*this)));
        long allocations = 0, frees = 0;
        {
            const sorbel_test::AllocationCounter counter;
            p.COMMAND_RING_Main_POST_Routine_ENGINE (false);
            allocations = counter.count();
            frees = counter.frees();
        }
        EXPECT_FALSE (p.jobs_hold_chain()); // it ran: nothing waits for the worker
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
        // The replies taken and freed outside the count by the interface's end (the node copies
        // lent to it go back).
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            NIRDAudioProcessorEditor::COMMAND_POST_delete (&r);
    }
    EXPECT_EQ (node->shapes.size(), 9u);
}

namespace
{
// The patch saved as a preset file of the test's own.
juce::File saved_patch (NIRDAudioProcessor& p)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-list-room-load.txt");
    EXPECT_TRUE (p.chain->Save_TOVEK_Preset (file.getFullPathName(), true, nullptr, false));
    return file;
}

COMMAND_POST* load_at_once (const juce::File& file)
{
    auto* r = CommandFixture::record (cmd::load_preset_lock_1, nullptr);
    r->a = r->b = r->c = r->d = -1;
    r->text = sorbel::makeCommandText (file.getFullPathName().toRawUTF8());
    return r;
}
}

// A node given room for its list's edits keeps it through a preset load that gives it new shapes:
// the first edit after the load runs in the pass it comes in (no room to wait for, nothing held
// behind it), with the replies and shapes of the same edit made where no worker makes room. (A
// node that never had room waits once after a load, as before it.)
TEST_F (ShapeListRoom, ANodeGivenRoomKeepsItThroughAPresetLoad)
{
    const std::vector<std::pair<const char*, Make>> edits = {
        { "reverse", on (cmd::reverse_shapes) },
        { "scale", on (cmd::scale_shapes, 0, 0, 0.2f, 0.7f) },
        { "insert", carrying (cmd::insert_shape, 0, 7, 100) },
        { "remove", on (cmd::remove_shape, 1) },
        { "a new shape in the editor", on (cmd::insert_new_shape, 0) },
        { "a line in the editor", on (cmd::straight_shape, 1, 0, 0.2f, 0.7f) },
    };
    give_shapes (node, 3);
    const auto file = saved_patch (p);
    // Other shapes for the node, which the load replaces with the saved ones.
    const auto other_shapes = [this] {
        give_shapes (node, 5);
        for (auto& s : node->shapes)
            s->SMM += 50;
    };
    {
        SCOPED_TRACE ("a node that never had room");
        other_shapes();
        exchange ({ load_at_once (file) });
        ASSERT_EQ (tags (node), (std::vector<int> { 1, 2, 3 }));
        EXPECT_FALSE (sorbel::ShapeRoomNeed::of (*node, 0, node->shapes.size()).met());
    }
    for (const auto& [what, make] : edits)
    {
        SCOPED_TRACE (what);
        other_shapes();
        give_room (node);
        exchange ({ load_at_once (file) });
        ASSERT_EQ (tags (node), (std::vector<int> { 1, 2, 3 }));
        EXPECT_TRUE (sorbel::ShapeRoomNeed::of (*node, 0, node->shapes.size()).met());

        // One pass: the edit runs in it.
        ASSERT_TRUE (p.rings.toEngine.push (make (*this)));
        ASSERT_TRUE (p.rings.toEngine.push (record (cmd::send_node_copy, node))); // nothing waits behind it
        p.COMMAND_RING_Main_POST_Routine_ENGINE (false);
        EXPECT_FALSE (p.jobs->pending (sorbel::job::shape_list_room));
        EXPECT_FALSE (p.jobs_hold_chain());
        sorbel_test::Replies first;
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            first.records.push_back (r);
        EXPECT_TRUE (exchange ({}).records.empty()); // every reply came in the edit's pass
        const std::string replies = replies_digest (first);
        const std::string shapes = node_digest (*node);
        ASSERT_FALSE (first.records.empty());
        EXPECT_EQ (first.records.back()->id, cmd::shape_editor_node_refresh);

        // The same edit after the same load where no worker makes room.
        other_shapes();
        exchange ({ load_at_once (file) });
        auto parked = std::move (p.jobs);
        p.chain->jobs = nullptr;
        const auto inPlace = exchange ({ make (*this), record (cmd::send_node_copy, node) });
        p.jobs = std::move (parked);
        p.chain->jobs = p.jobs.get();
        EXPECT_EQ (replies, replies_digest (inPlace));
        EXPECT_EQ (shapes, node_digest (*node));
    }
    file.deleteFile();
}

// A node given another node's shapes through the interface's copy (copy_node_shapes) takes them
// into the stores it was given room in, with fewer, as many or more shapes than it held: its next
// list edit finds the room and runs in the same pass, where with the copy's list moved in whole it
// waits for the worker once more; either way the replies, the shapes, the pairs and the copies
// kept for undo come out the same.
TEST_F (ShapeListRoom, ANodeGivenACopysShapesKeepsItsRoomAndEndsAsWithTheCopysListMovedIn)
{
    struct Sizes
    {
        int own, others;
    };
    for (const Sizes c : { Sizes { 4, 2 }, Sizes { 3, 3 }, Sizes { 2, 5 } })
    {
        SCOPED_TRACE (std::to_string (c.own) + " <- " + std::to_string (c.others));
        std::string with[2];
        for (const bool keep : { true, false })
        {
            sorbel::commands::set_copies_keep_room (keep);
            give_shapes (node, c.own);
            give_room (node);
            other->shapes.clear();
            for (int k = 0; k < c.others; ++k)
                other->shapes.emplace_back (curved (20 + 7 * k, 0.15f * (float) (k + 1), 400 + k));
            other->Update_Morph();
            std::ostringstream out;
            out << replies_digest (exchange ({ CommandFixture::record (cmd::copy_node_shapes, node, 0, 0, 0, new SG (other)) })) << '\n';
            // The next edit, in one pass: placed with the worker only when the room went.
            EXPECT_TRUE (p.rings.toEngine.push (record (cmd::insert_new_shape, node, 0)));
            p.COMMAND_RING_Main_POST_Routine_ENGINE (false);
            EXPECT_EQ (p.jobs->pending (sorbel::job::shape_list_room), ! keep);
            out << replies_digest (exchange ({})) << '\n';
            out << replies_digest (exchange ({ record (cmd::reverse_shapes, node) })) << '\n';
            out << node_digest (*node);
            with[keep ? 0 : 1] = out.str();
        }
        sorbel::commands::set_copies_keep_room (true);
        EXPECT_EQ (with[0], with[1]);
    }
}
} // namespace
