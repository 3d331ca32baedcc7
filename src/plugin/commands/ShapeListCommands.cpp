// Edits of a node's shape list from the control surface's shape menu: replace the list, insert,
// remove, start over, reverse, rescale, copy one half onto the other and swap two nodes' lists.
#include "plugin/commands/CommandDispatch.h"
#include "plugin/PluginProcessor.h"
#include "plugin/commands/ShapeListRoom.h"
#include "shapes/SG.h"
#include "shapes/ShapeListEdits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace sorbel::commands
{
bool accept_payload_shape (NIRD_SHAPE_Store* store)
{
    if (store == nullptr)
        return false;
    const int n = store->segment_count();
    if (n < 1 || n > kMaxPayloadSegments)
        return false;
    for (const auto& s : store->segments())
        for (float v : { s.x1, s.y1, s.c1, s.c2, s.x2, s.y2 })
            if (! std::isfinite (v))
                return false;
    if (! std::isfinite (store->ST) || ! std::isfinite (store->SP))
        return false;
    for (auto& s : store->segments_for_edit())
        for (float* v : { &s.x1, &s.y1, &s.c1, &s.c2, &s.x2, &s.y2 })
            *v = std::clamp (*v, 0.0f, 1.0f);
    return true;
}

namespace
{
NIRD_SHAPE_Store* shape_payload (COMMAND_POST& r) { return static_cast<NIRD_SHAPE_Store*> (r.payload); }

size_t payload_segments (COMMAND_POST& r)
{
    auto* s = shape_payload (r);
    return s != nullptr ? s->segments().size() : 0;
}

// The store a record carries goes to the worker to be freed: no node took it.
End drop_shape_payload (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    retire_shape (p, shape_payload (r));
    return End::payload_taken;
}

size_t longest_shape (const SG& node)
{
    size_t most = 0;
    for (const auto& s : node.shapes)
        most = std::max (most, s->segments().size());
    return most;
}

// Shape i leaves the node; the store is freed on the worker.
void erase_shape (NIRDAudioProcessor& p, SG& node, int i)
{
    retire_shape (p, node.shapes[(size_t) i].release());
    node.shapes.erase (node.shapes.begin() + i);
}
}

End replace_list (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    // The list leaves with the worker whatever happens: the new shapes when the node does not
    // take them, the node's old ones when it does.
    auto* list = static_cast<SG_SHAPE_LIST*> (r.payload);
    SG* node = p.COMMAND_find_node (0, r.b, 0, r.d);
    bool usable = node != nullptr && list != nullptr && (int) list->size() <= kMaxNodeShapes;
    for (size_t i = 0; usable && i < list->size(); ++i)
        usable = accept_payload_shape ((*list)[i].get());
    if (usable)
    {
        // Long shapes take a while to chop and tidy: the worker tidies the list while the record
        // waits, then the node's list is given room for it; without a worker, tidied here.
        const bool tidied = list_tidied (p, *list);
        if (! tidied && place_list_tidy (p, *list))
            return End::again;
        size_t longest = 0;
        for (const auto& s : *list)
            longest = std::max (longest, s->segments().size());
        if (wait_for_list_room (p, *node, longest, (int) list->size()))
            return End::again;
        node->shapes.swap (*list);
        if (! tidied)
            p.ZEPH_CHOP_OPTIMIZE (node, false, false, false);
        p.COMMAND_morph_refresh (node);
    }
    retire_shapes (p, list);
    return End::payload_taken;
}

End insert_shape (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr)
        return drop_shape_payload (p, r);
    if (wait_for_list_room (p, *node, payload_segments (r), (int) node->shapes.size() + 1))
        return End::again;

    p.shapes_edited = true;
    const int n = (int) node->shapes.size();
    const int t = std::min (r.e < 0 ? 1 : std::min (r.e, n - 1) + 1, n); // the new shape's place
    const float pos = t >= n ? 1.0f : (float) t * (1.0f / (float) n);
    if (n > kMaxNodeShapes - 1 || ! accept_payload_shape (shape_payload (r)))
        return drop_shape_payload (p, r);

    node->shapes.emplace_back (shape_payload (r));
    p.COMMAND_morph_refresh (node);

    int order[kMaxNodeShapes];
    for (int i = 0, old = 0; i <= n; ++i)
        order[i] = i == t ? n : old++;

    // The morph input names the appended shape, so the reorder carries it with the shape to its
    // place: the node ends on the new shape, at `pos`.
    node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 1.0f;
    p.GUI_Update_reorder_shapes (node, order, n + 1);
    node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = std::clamp (pos, 0.0f, 1.0f);
    p.COMMAND_morph_refresh (node);
    return End::payload_taken;
}

End remove_shape (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr)
        return End::done;
    p.shapes_edited = true;
    const int n = (int) node->shapes.size();
    const int i = r.e < 0 ? 0 : std::min (r.e, n - 1);
    if (i < n && n >= 2)
    {
        erase_shape (p, *node, i);
        p.COMMAND_morph_refresh (node);
    }
    return End::done;
}

End start_with_shape (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr)
        return drop_shape_payload (p, r);
    if (wait_for_list_room (p, *node, payload_segments (r), 1))
        return End::again;
    auto* shape = shape_payload (r);
    if (shape != nullptr && ! accept_payload_shape (shape))
        return drop_shape_payload (p, r); // a damaged shape replaces nothing

    p.shapes_edited = true;
    for (auto& old : node->shapes)
        retire_shape (p, old.release());
    node->shapes.clear();
    if (shape != nullptr)
        node->shapes.emplace_back (shape);
    p.COMMAND_morph_refresh (node);
    return End::payload_taken;
}

End reverse_shapes (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr)
        return End::done;
    if (wait_for_list_room (p, *node))
        return End::again;
    p.shapes_edited = true;
    const int n = (int) node->shapes.size();
    // The order in room of its own for the lists a node holds; a longer one (a loaded patch may
    // hold more shapes) on the heap.
    std::array<int, kOrderRoom> room;
    std::vector<int> longer;
    int* order = room.data();
    if (n > kOrderRoom)
    {
        longer.resize ((size_t) n);
        order = longer.data();
    }
    for (int i = 0; i < n; ++i)
        order[i] = n - 1 - i;
    p.GUI_Update_reorder_shapes (node, order, n);
    p.COMMAND_morph_refresh (node);
    return End::done;
}

End scale_shapes (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr)
        return End::done;
    if (wait_for_list_room (p, *node))
        return End::again;
    p.shapes_edited = true;
    shapelist::scale_levels (node->shapes, r.x, r.y);
    p.COMMAND_morph_refresh (node);
    return End::done;
}

End copy_half (NIRDAudioProcessor& p, COMMAND_POST& r, bool secondOntoFirst)
{
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr)
        return End::done;
    // The halves are copied through the curves' editable forms, which take memory: on the worker
    // while the record waits (here without one), then the node's list is given room.
    const bool made = halves_copied (p, *node);
    if (! made && place_half_copy (p, *node, secondOntoFirst))
        return End::again;
    if (wait_for_list_room (p, *node))
        return End::again;
    if (! made)
        shapelist::copy_half (node->shapes, secondOntoFirst, p.bezier.get());
    p.COMMAND_morph_refresh (node);
    return End::done;
}

End swap_lists (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    SG* first = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    SG* second = p.COMMAND_find_node (0, r.e, 0, r.f);
    if (first == nullptr || second == nullptr)
        return End::done;
    // Each list must fit the other node: both take the longer one's room.
    const size_t longest = std::max (longest_shape (*first), longest_shape (*second));
    if (wait_for_list_room (p, *first, longest, (int) second->shapes.size())
        || wait_for_list_room (p, *second, longest, (int) first->shapes.size()))
        return End::again;
    first->shapes.swap (second->shapes);
    p.COMMAND_morph_refresh (first);
    p.COMMAND_morph_refresh (second);
    return End::done;
}
}
