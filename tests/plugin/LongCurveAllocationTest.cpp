// Curves longer than the 512 segments of the stores the commands keep room in (a long drawn or
// imported shape): a node's list replaced by such curves, then the shape editor's and the shape
// menu's commands on that node, each in a block with the blocks that apply what it placed,
// counted as the command census counts them.
#include "gui/PluginEditor.h"
#include "messages/CommandPayloads.h"
#include "plugin/commands/ShapeListRoom.h"
#include "plugin/PluginProcessor.h"
#include "plugin/commands/CommandTestSupport.h"
#include "plugin/commands/CountedHost.h"
#include "support/StoreText.h"
#include "shapes/SG.h"
#include "support/WaitWhile.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <cstring>
#include <iostream>
#include <sstream>

namespace long_curve
{
namespace cmd = sorbel::cmd;

// A curve of `segments` curved segments over 0..1.
NIRD_SHAPE_Store* long_shape (int segments, float level)
{
    auto* s = new NIRD_SHAPE_Store();
    for (int k = 0; k < segments; ++k)
    {
        const float x1 = (float) k / (float) segments, x2 = (float) (k + 1) / (float) segments;
        const float y = (k % 3) == 0 ? level : 0.5f * (level + (float) (k % 7) / 7.0f);
        s->push_segment ({ x1, y, 0.3f, 0.7f, x2, 1.0f - y });
    }
    return s;
}

using sorbel_test::write_store;

void write_node (std::ostream& out, const SG& n)
{
    for (const auto* list : { &n.shapes, &n.morph_a, &n.morph_b })
    {
        out << '{';
        for (const auto& s : *list)
            write_store (out, *s);
        out << '}';
    }
}

// A reply as the interface reads it: its id and values, and the shapes it carries.
void write_reply (std::ostream& out, const COMMAND_POST& r)
{
    out << r.id << ':' << r.a << ',' << r.b << ',' << r.c << ',' << r.d << ',' << r.e << ',' << r.f << ',' << r.g << ','
        << r.h << ',' << r.x << ',' << r.y << ',' << r.z << ',' << r.w;
    if (r.payload != nullptr)
    {
        // Only the kinds that carry shapes are written out; any other payload is marked as there.
        const auto kind = sorbel::payloadKindForId (r.id);
        if (kind == sorbel::PayloadKind::shapeStore)
            write_store (out, *static_cast<const NIRD_SHAPE_Store*> (r.payload));
        else if (kind == sorbel::PayloadKind::shapeList)
            for (const auto& s : *static_cast<const SG_SHAPE_LIST*> (r.payload))
                write_store (out, *s);
        else if (kind == sorbel::PayloadKind::nodeCopy)
            write_node (out, *static_cast<const SG*> (r.payload));
        else
            out << " payload";
    }
    out << '\n';
}

struct Host : sorbel_test::CountedHost
{
    std::ostream* replies = nullptr; // where the replies are written, when set

    Host()
    {
        on_post = [this] (const COMMAND_POST& r) {
            if (replies != nullptr)
                write_reply (*replies, r);
        };
    }

    COMMAND_POST* record (int id, int e = 0, int f = 0, int g = 0) const
    {
        auto* r = new COMMAND_POST();
        r->sender_flag = true;
        r->id = id;
        r->a = node->rec->ID_RK; r->b = node->rec->ID_LV; r->c = node->rec->ID_FX; r->d = node->rec->ID_SG;
        r->e = e; r->f = f; r->g = g;
        return r;
    }

    // The record, its block and the blocks until what it placed is applied (and four more).
    std::pair<long, long> run (COMMAND_POST* r) { return run_counted (r); }

    COMMAND_POST* long_list (int segments) const
    {
        auto* r = record (cmd::replace_shape_list);
        auto* list = new SG_SHAPE_LIST();
        for (float level : { 0.1f, 0.5f, 0.9f })
            list->emplace_back (long_shape (segments, level));
        r->payload = list;
        return r;
    }
};

struct Case
{
    const char* name;
    std::function<COMMAND_POST* (Host&)> make;
    bool editor = true; // the shape editor open on the node first
};

// The long curve's length: beyond the 512 segments of the stores the commands keep room in.
constexpr int kSegments = 700;

}

// A node's list replaced by three curves of 700 segments (the room for them made on the job
// worker while the record waits, with room for the node copies lent to the interface and the shape
// copies posted to it), then each command on that node with its applies: none allocates or frees
// anything on the audio thread.
TEST (LongCurveAllocation, CommandsOnANodeWithCurvesBeyondTheStoresRoom)
{
    using namespace long_curve;
    const std::vector<Case> cases = {
        { "replace_shape_list", [] (Host& h) { return h.long_list (kSegments); }, false },
        { "replace_shape_list (editor open)", [] (Host& h) { return h.long_list (kSegments); } },
        { "open_shape_editor", [] (Host& h) { auto* r = h.record (cmd::open_shape_editor); r->y = 1.0f; return r; }, false },
        { "send_node_copy", [] (Host& h) { return h.record (cmd::send_node_copy); } },
        { "append_shape", [] (Host& h) { auto* r = h.record (cmd::append_shape); r->payload = long_shape (kSegments, 0.3f); return r; } },
        { "insert_shape", [] (Host& h) { auto* r = h.record (cmd::insert_shape); r->payload = long_shape (kSegments, 0.3f); return r; } },
        { "replace_shape", [] (Host& h) { auto* r = h.record (cmd::replace_shape); r->payload = long_shape (kSegments, 0.6f); return r; } },
        { "delete_shape", [] (Host& h) { return h.record (cmd::delete_shape, 0); } },
        { "reverse_shapes", [] (Host& h) { return h.record (cmd::reverse_shapes); } },
        { "refresh_all_shape_tiles", [] (Host& h) { return h.record (cmd::refresh_all_shape_tiles); } },
        { "shape_morph_mode", [] (Host& h) { return h.record (cmd::shape_morph_mode, 1); } },
        { "close_shape_editor", [] (Host& h) { return h.record (cmd::close_shape_editor); } },
    };
    std::ostringstream table;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host h;
        ASSERT_NE (h.node, nullptr);
        // Uncounted: the long list, then the editor (in the other order for the list's own row).
        const bool listRow = std::string (c.name).rfind ("replace_shape_list", 0) == 0;
        if (c.editor)
        {
            auto* open = h.record (cmd::open_shape_editor);
            open->y = 1.0f;
            h.run (open);
        }
        if (! listRow)
            h.run (h.long_list (kSegments));
        h.play (20);
        // The tidy on the grid keeps the curve longer than the room.
        const auto longer = [&h] { return (size_t) h.node->shapes.front()->segment_count() > sorbel::commands::kRoomSegments; };
        if (! listRow)
        {
            ASSERT_TRUE (longer());
        }
        const auto [allocations, frees] = h.run (c.make (h));
        if (listRow)
        {
            ASSERT_TRUE (longer());
        }
        table << c.name << ": " << allocations << " allocations, " << frees << " frees\n";
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
    }
    std::cout << table.str();
}

// The same commands on a node with long curves with the room for its copies made ahead and
// without (the copies then grow, or come from the heap, in the block): the same replies (ids,
// values, order, the shapes and node copies they carry) and the same node, with the editor opened
// before the long list and after it (when the copies the list's apply posted were still out).
TEST (LongCurveAllocation, RoomMadeAheadLeavesTheRepliesAndShapesAsTheyWere)
{
    using namespace long_curve;
    using Make = std::function<COMMAND_POST* (Host&)>;
    const auto open = [] (Host& h) { auto* r = h.record (cmd::open_shape_editor); r->y = 1.0f; return r; };
    const auto list = [] (Host& h) { return h.long_list (kSegments); };
    const std::vector<Make> edits = {
        [] (Host& h) { return h.record (cmd::send_node_copy); },
        [] (Host& h) { auto* r = h.record (cmd::append_shape); r->payload = long_shape (kSegments + 40, 0.3f); return r; },
        [] (Host& h) { auto* r = h.record (cmd::insert_shape); r->payload = long_shape (kSegments - 60, 0.7f); return r; },
        [] (Host& h) { auto* r = h.record (cmd::replace_shape); r->payload = long_shape (kSegments, 0.6f); return r; },
        [] (Host& h) { return h.record (cmd::reverse_shapes); },
        [] (Host& h) { return h.record (cmd::refresh_all_shape_tiles); },
        [] (Host& h) { return h.record (cmd::shape_morph_mode, 1); },
        [] (Host& h) { return h.record (cmd::delete_shape, 1); },
        [] (Host& h) { return h.record (cmd::close_shape_editor); },
    };
    struct Order
    {
        const char* name;
        std::vector<Make> first;
    };
    for (const Order& order : { Order { "editor, then list", { open, list } }, Order { "list, then editor", { list, open } } })
    {
        SCOPED_TRACE (order.name);
        std::string out[2];
        long allocated[2] = {};
        for (const bool ahead : { true, false })
        {
            sorbel::commands::set_long_room_ahead (ahead);
            Host h;
            ASSERT_NE (h.node, nullptr);
            std::ostringstream log;
            h.replies = &log;
            for (const auto& make : order.first)
                allocated[ahead ? 0 : 1] += h.run (make (h)).first;
            for (const auto& make : edits)
            {
                const auto [a, f] = h.run (make (h));
                allocated[ahead ? 0 : 1] += a + f;
                log << "--\n";
            }
            write_node (log, *h.node);
            out[ahead ? 0 : 1] = log.str();
        }
        sorbel::commands::set_long_room_ahead (true);
        EXPECT_EQ (allocated[0], 0);
        EXPECT_GT (allocated[1], 0); // the twin without the room does take the other path
        EXPECT_GT (out[0].size(), 100000u);
        // The first line that differs, cut short (a reply carries thousands of values).
        std::istringstream with (out[0]), without (out[1]);
        std::string a, b;
        for (int line = 1;; ++line)
        {
            const bool moreWith = (bool) std::getline (with, a);
            const bool moreWithout = (bool) std::getline (without, b);
            if (! moreWith && ! moreWithout)
                break;
            if (moreWith != moreWithout || a != b)
            {
                ADD_FAILURE() << "line " << line << " differs:\n  ahead:   " << (moreWith ? a.substr (0, 300) : "(none)")
                              << "\n  without: " << (moreWithout ? b.substr (0, 300) : "(none)");
                break;
            }
        }
    }
}
