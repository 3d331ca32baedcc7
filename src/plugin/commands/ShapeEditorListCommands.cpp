// Shape-list commands: the shape editor's edits written back into the node the engine evaluates
// (take a curve, replace, straight line, replace all, insert, append, delete, restore the
// snapshot, reorder). A node holds at most ten shapes through them.
#include "plugin/commands/CommandDispatch.h"

#include "plugin/PluginProcessor.h"
#include "plugin/commands/EditorShapes.h"
#include "plugin/commands/ShapeListRoom.h"
#include "shapes/SG.h"

#include <algorithm>
#include <cmath>

namespace sorbel::commands
{
namespace
{
// Grid steps a re-chop may ask for: the editor's grids are far smaller, and a larger count would
// only build a huge shape.
constexpr int kMaxChopSteps = 4096;

float unit (float v) noexcept { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }

void post_node (NIRDAudioProcessor& p, int id, const SG& node, int e)
{
    const auto& n = *node.rec;
    p.___POST (false, id, false, n.ID_RK, n.ID_LV, n.ID_FX, n.ID_SG, 0.0f, 0.0f, 0.0f, e, 0, 0, nullptr, nullptr);
}

float& morph_input (SG& node) noexcept { return node.rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH]; }

NIRD_SHAPE_Store* shape_payload (COMMAND_POST& r) { return static_cast<NIRD_SHAPE_Store*> (r.payload); }

size_t payload_segments (COMMAND_POST& r)
{
    auto* s = shape_payload (r);
    return s != nullptr ? s->segments().size() : 0;
}

// The straight line from y1 to y2 written in `s`, as a fresh store holding it would copy into it
// (its lookup position kept, as a copy keeps it).
void write_line (NIRD_SHAPE_Store& s, float y1, float y2)
{
    const auto cached = s.cached_segment;
    s.reset_in_place();
    s.push_segment ({ 0.0f, unit (y1), 0.5f, 0.5f, 1.0f, unit (y2) });
    s.cached_segment = cached;
}

// After a shape was appended at the end: it moves to place e + 1 (the others keep their order; an
// e + 1 outside the list leaves it last), becomes current, and the editor hears of it.
void place_appended_shape (NIRDAudioProcessor& p, SG& node, int e)
{
    const int count = (int) node.shapes.size();
    const long long place = (long long) e + 1;
    int order[kMaxNodeShapes];
    for (int i = 0, next = 0; i < count; ++i)
        order[i] = (place >= 0 && place < count) ? (i == place ? count - 1 : next++) : i;
    p.GUI_Update_reorder_shapes (&node, order, count);
    const int t = (int) std::min<long long> (place, count - 1);
    morph_input (node) = sorbel::shape_position (std::max (t, 0), count);
    p.GUI_Update_editor_set_shape_from_int (&node, NIRDAudioProcessor::COMMAND_current_shape_index (&node));
}

// take_shape_curve: shape e takes the payload's curve and header, keeping its own pattern values.
End take_curve (NIRDAudioProcessor& p, SG* node, COMMAND_POST& r)
{
    if (node == nullptr)
        return End::done;
    if (wait_for_list_room (p, *node, payload_segments (r)))
        return End::again;
    auto* payload = shape_payload (r);
    if (r.e >= 0 && r.e < (int) node->shapes.size() && accept_payload_shape (payload))
        node->shapes[(size_t) r.e]->copy_from_store_keep_ELS (payload);
    if (r.f == 1)
        p.COMMAND_morph_refresh (node);
    p.GUI_Update_LFO_SHAPE (node, r.e);
    return End::done; // the record frees the payload
}

// replace_shape and straight_shape: shape e replaced by the payload (re-chopped on f steps) or by a
// straight line.
End replace_shape (NIRDAudioProcessor& p, SG* node, COMMAND_POST& r, bool straight)
{
    if (node == nullptr || r.e < 0 || r.e >= (int) node->shapes.size())
        return End::done;
    NIRD_SHAPE_Store* source = nullptr;
    bool chopped_here = false;
    if (! straight)
    {
        source = shape_payload (r);
        if (! accept_payload_shape (source))
            return End::done;
        // A re-chop makes the shape's curve anew: on the worker while the record waits (here
        // without one, and then the command runs at once, so the shape is never chopped twice).
        const int steps = std::min (r.f, kMaxChopSteps);
        if (steps > 0 && ! chopped_on_worker (p, *source))
        {
            if (place_shape_chop (p, *source, steps))
                return End::again;
            source->chop_on_grid_keep_vertical (steps, p.bezier.get());
            chopped_here = true;
        }
    }
    if (! chopped_here && wait_for_list_room (p, *node, straight ? 1 : source->segments().size()))
        return End::again;
    auto& shape = *node->shapes[(size_t) r.e];
    if (straight)
        write_line (shape, r.x, r.y);
    else
        shape.copy_from_store (source);
    p.shapes_edited = true;
    post_node (p, cmd::flash_shape_tile, *node, r.e);
    p.COMMAND_morph_refresh (node);
    p.GUI_Update_ALL_Editor (node);
    post_simple (p, cmd::shape_segments_flash);
    return End::done;
}

// copy_node_shapes: every shape replaced by copies of the payload node's shapes, the old ones kept
// as the node's snapshot.
End replace_all (NIRDAudioProcessor& p, SG* node, COMMAND_POST& r)
{
    // The payload node is the interface's own copy: its shapes are taken into the node's stores,
    // which keep their room (or, where they cannot, move in whole, the node's old ones leaving in
    // the payload), and the record frees the payload off the audio thread.
    auto* source = static_cast<SG*> (r.payload);
    if (node == nullptr || source == nullptr || source->shapes.size() > (size_t) kMaxNodeShapes)
        return End::done;
    for (const auto& s : source->shapes)
        if (s != nullptr && ! accept_payload_shape (s.get()))
            return End::done; // a damaged shape replaces nothing
    // The node's list given room for the payload's shapes and its own kept for undo (the erase
    // below only moves the entries, and does so again when the record comes back).
    source->shapes.erase (std::remove (source->shapes.begin(), source->shapes.end(), nullptr), source->shapes.end());
    size_t longest = 0;
    for (const auto& s : source->shapes)
        longest = std::max (longest, s->segments().size());
    if (wait_for_list_room (p, *node, longest, (int) source->shapes.size(), true))
        return End::again;
    p.UNDO_STORE_ALL_SHAPE (node);
    take_shapes_keeping_room (*node, source->shapes);
    p.shapes_edited = true;
    p.COMMAND_morph_refresh (node);
    p.GUI_Update_ALL_Editor (node);
    post_simple (p, cmd::shape_segments_flash);
    for (int i = 0; i < (int) node->shapes.size(); ++i)
        post_node (p, cmd::flash_shape_tile, *node, i);
    return End::done; // the record frees the payload node
}

// insert_new_shape: a new shape after position e: a flat line at x - 1 when x >= 1, else a copy of
// shape e (or of the current shape).
End insert_new (NIRDAudioProcessor& p, SG* node, COMMAND_POST& r)
{
    if (node == nullptr)
        return End::done;
    const int n = (int) node->shapes.size();
    if (n > kMaxNodeShapes - 1)
        return End::done;
    const int from = r.e >= 0 && r.e < n ? r.e : NIRDAudioProcessor::COMMAND_current_shape_index (node);
    if (r.x < 1.0f && from >= n)
        return End::done; // no shape to copy
    if (wait_for_list_room (p, *node, 0, n + 1))
        return End::again;
    // Made in a store the node keeps among its pair spares, as a fresh store takes the line or copy.
    auto shape = take_spare_store (*node);
    if (r.x >= 1.0f)
        write_line (*shape, r.x - 1.0f, r.x - 1.0f);
    else
        shape->copy_from_store (node->shapes[(size_t) from].get());
    node->shapes.push_back (std::move (shape));
    p.shapes_edited = true;
    p.COMMAND_morph_refresh (node);
    p.GUI_Update_ALL_Editor (node);
    place_appended_shape (p, *node, r.e);
    post_node (p, cmd::flash_shape_tile, *node, r.e + 1);
    return End::done;
}

// insert_shape_at_current: the payload takes the current shape's place and the old current shape is
// appended, then moved to place e + 1.
End insert_payload (NIRDAudioProcessor& p, SG* node, COMMAND_POST& r)
{
    auto* payload = shape_payload (r);
    if (node == nullptr || node->shapes.empty() || (int) node->shapes.size() > kMaxNodeShapes - 1
        || ! accept_payload_shape (payload))
        return End::done;
    if (wait_for_list_room (p, *node, payload_segments (r), (int) node->shapes.size() + 1))
        return End::again;
    const int c = NIRDAudioProcessor::COMMAND_current_shape_index (node);
    // The current shape itself moves to the end (a copy would hold the same).
    auto old = std::move (node->shapes[(size_t) c]);
    node->shapes[(size_t) c].reset (payload);
    node->shapes.push_back (std::move (old));
    p.shapes_edited = true;
    p.COMMAND_morph_refresh (node);
    p.GUI_Update_ALL_Editor (node);
    place_appended_shape (p, *node, r.e);
    p.COMMAND_morph_refresh (node);
    p.GUI_Update_ALL_Editor (node);
    post_node (p, cmd::flash_shape_tile, *node, r.e + 1);
    return End::payload_taken;
}

// append_shape: the payload appended and made current (the node takes the interface's store).
End append_copy (NIRDAudioProcessor& p, SG* node, COMMAND_POST& r)
{
    auto* payload = shape_payload (r);
    if (node == nullptr || (int) node->shapes.size() > kMaxNodeShapes - 1 || ! accept_payload_shape (payload))
        return End::done;
    if (wait_for_list_room (p, *node, payload_segments (r), (int) node->shapes.size() + 1))
        return End::again;
    payload->cached_segment = 0; // as a fresh copy starts its lookups
    node->shapes.emplace_back (payload);
    r.payload = nullptr;
    p.shapes_edited = true;
    morph_input (*node) = 1.0f;
    p.COMMAND_morph_refresh (node);
    p.GUI_Update_ALL_Editor (node);
    post_node (p, cmd::flash_shape_tile, *node, NIRDAudioProcessor::COMMAND_current_shape_index (node));
    return End::payload_taken;
}

// delete_shape: shape e deleted; the current shape stays the same shape where it can.
End delete_shape (NIRDAudioProcessor& p, SG* node, const COMMAND_POST& r)
{
    if (node == nullptr)
        return End::done;
    if (wait_for_list_room (p, *node, 0, -1, r.f == 1))
        return End::again;
    if (r.f == 1)
        p.UNDO_STORE_ALL_SHAPE (node);
    const int n = (int) node->shapes.size();
    if (n < 2 || r.e < 0 || r.e >= n)
        return End::done;
    const int c = NIRDAudioProcessor::COMMAND_current_shape_index (node);
    const int kept = std::clamp (r.e < c && c > 0 ? c - 1 : c, 0, n - 2);
    retire_shape (p, node->shapes[(size_t) r.e].release());
    node->shapes.erase (node->shapes.begin() + r.e);
    p.shapes_edited = true;
    morph_input (*node) = sorbel::shape_position (std::min (kept, n - 2), n - 1);
    p.COMMAND_morph_refresh (node);
    for (auto& s : node->shapes)
        s->eS[17] = s->eS[18] = 0; // a pattern transition no longer applies
    p.GUI_Update_ALL_Editor (node);
    p.GUI_Update_editor_set_shape_from_int (node, kept);
    return End::done;
}

// restore_shape_snapshot: the shape snapshot comes back.
End restore_snapshot (NIRDAudioProcessor& p, SG* node)
{
    if (node == nullptr || node->extra_shapes == nullptr)
        return End::done;
    // The snapshot's list leaves with the node's shapes in it, freed off the audio thread.
    node->shapes.swap (*node->extra_shapes);
    retire_shapes (p, node->extra_shapes.release());
    node->rec->SG_SHAPE_MORPH_MODE = 0;
    p.shapes_edited = true;
    p.COMMAND_morph_refresh (node);
    post_simple (p, cmd::multi_shape_undo);
    p.GUI_Update_ALL_Editor (node);
    p.GUI_Update_editor_set_shape_from_int (node, NIRDAudioProcessor::COMMAND_current_shape_index (node));
    return End::done;
}

// reorder_shapes: the shapes reordered by the payload's e indices (new place j holds old shape
// order[j]).
End reorder (NIRDAudioProcessor& p, SG* node, const COMMAND_POST& r)
{
    // The payload holds exactly e ints; it is read only when e matches the list it reorders.
    if (node == nullptr || r.payload == nullptr || r.e != (int) node->shapes.size())
        return End::done;
    if (wait_for_list_room (p, *node))
        return End::again;
    p.GUI_Update_reorder_shapes (node, static_cast<const int*> (r.payload), r.e);
    p.COMMAND_morph_refresh (node);
    return End::done; // the record frees the payload
}
}

End shape_list_command (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    switch (r.id)
    {
        case cmd::take_shape_curve: return take_curve (p, node, r);
        case cmd::replace_shape: return replace_shape (p, node, r, false);
        case cmd::straight_shape: return replace_shape (p, node, r, true);
        case cmd::copy_node_shapes: return replace_all (p, node, r);
        case cmd::insert_new_shape: return insert_new (p, node, r);
        case cmd::insert_shape_at_current: return insert_payload (p, node, r);
        case cmd::append_shape: return append_copy (p, node, r);
        case cmd::delete_shape: return delete_shape (p, node, r);
        case cmd::restore_shape_snapshot: return restore_snapshot (p, node);
        case cmd::reorder_shapes: return reorder (p, node, r);
        default: return End::done;
    }
}
}
