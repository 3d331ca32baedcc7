// Shape-editor updates and the engine-side shape snapshot: fresh copies of a node or of its shapes
// posted to the interface, the current shape chosen by number, reordering, and the one-level
// snapshot of a node's shapes.
#include "plugin/PluginProcessor.h"
#include "plugin/commands/CommandDispatch.h"
#include "plugin/commands/EditorShapes.h"
#include "shapes/SG.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sorbel
{
float shape_position (int n, int count) noexcept
{
    if (count <= 0)
        return 0.0f;
    if (n == count - 1)
        return 1.0f;
    if (n == 0)
        return 0.0f;
    return (float) n * (1.0f / (float) (count - 1));
}
}

namespace
{
// Whether order[0 .. n) names each of 0 .. n - 1 once.
bool is_permutation (const int* order, int n)
{
    std::array<bool, sorbel::commands::kOrderRoom> room {};
    std::vector<bool> longer;
    if (n > sorbel::commands::kOrderRoom)
        longer.assign ((size_t) n, false);
    for (int j = 0; j < n; ++j)
    {
        const int k = order[j];
        if (k < 0 || k >= n)
            return false;
        if (n > sorbel::commands::kOrderRoom)
        {
            if (longer[(size_t) k])
                return false;
            longer[(size_t) k] = true;
        }
        else
        {
            if (room[(size_t) k])
                return false;
            room[(size_t) k] = true;
        }
    }
    return true;
}
}

void NIRDAudioProcessor::GUI_Update_ALL_Editor (SG* node)
{
    if (node == nullptr || chain == nullptr)
        return;
    void* lender = nullptr;
    auto* copy = sorbel::commands::node_copy_for_interface (*this, *node, lender);
    if (shapes_edited)
    {
        shapes_edited = false;
        ___POST (false, sorbel::cmd::shape_editor_undo_clear, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
    }
    const auto& r = *copy->rec;
    ___POST_4VALUE (false, sorbel::cmd::shape_editor_node, false, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG,
                    chain->editor_link.screen_div, chain->editor_link.screen_div_flw,
                    0.0f, 0.0f, 0, 0, 0, 0, copy, nullptr, lender);
}

void NIRDAudioProcessor::GUI_Update_editor_set_shape_from_int (SG* node, int n)
{
    if (node == nullptr)
        return;
    auto& r = *node->rec;
    const int count = (int) node->shapes.size();
    if (count <= n)
        n = count - 1;
    const float pos = sorbel::shape_position (std::max (n, 0), count);

    r.SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = pos;
    ___POST (false, sorbel::cmd::morph_position_linked, false, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, pos, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);

    if (r.SG_MODE > SG_KIND_LFO)
        return;

    if (r.CONNECTED_TO_PARENT_SG != -1 && chain != nullptr)
        chain->FX_SG_KNOB_SetValue (r.ID_RK, r.CONNECTED_TO_PARENT_LV, 0, r.CONNECTED_TO_PARENT_SG, pos, false, false);

    if (shape_editor_open && chain != nullptr && shape_editor_rack == r.ID_RK && shape_editor_level == r.ID_LV
        && shape_editor_node == r.ID_SG)
    {
        r.SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = pos;
        r.SGC_GUI_CURRENT_OUT[SG_ROLE_MORPH] = pos;
        r.SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = pos;
        node->Update_Morph();
        node->morph_dirty = true;
        chain->Update_Morph_TRANSFORMED();
        idle_output_seconds = 0.0;
        idle_all_seconds = 0.0;
        for (SG* other : chain->modulationChain())
            if (other != nullptr)
            {
                other->rec->values_changed = true;
                other->rec->morph_changed = true;
            }
        chain->SG_EDITOR_SGC_Global_Update_to_GUI (shape_editor_rack, shape_editor_level, shape_editor_node, true);
    }
}

void NIRDAudioProcessor::GUI_Update_reorder_shapes (SG* node, const int* order, int count)
{
    if (node == nullptr)
        return;

    // Which shape was current before the move (its own rounding, not the dispatcher's).
    const float m = node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH];
    int current = 0;
    if (m >= 1.0f)
        current = count - 1;
    else if (m > 0.0f)
        current = std::clamp ((int) std::floor (m * (float) (count - 1) + 0.5f), 0, std::max (count - 1, 0));

    if (count <= 0 || order == nullptr)
    {
        for (auto& shape : node->shapes)
            sorbel::commands::retire_shape (*this, shape.release());
        node->shapes.clear();
        count = 0;
    }
    else
    {
        // An order that is not a permutation of the node's shapes would lose or duplicate a
        // shape; such a request leaves the list as it is. The lists the commands make are
        // permuted in room of their own; a longer one (from a loaded patch) through the heap.
        const int n = (int) node->shapes.size();
        const bool permutation = count == n && is_permutation (order, n);
        if (permutation && n <= sorbel::commands::kOrderRoom)
        {
            std::array<std::unique_ptr<NIRD_SHAPE_Store>, sorbel::commands::kOrderRoom> held;
            for (int j = 0; j < n; ++j)
                held[(size_t) j] = std::move (node->shapes[(size_t) j]);
            for (int j = 0; j < n; ++j)
                node->shapes[(size_t) j] = std::move (held[(size_t) order[j]]);
        }
        else if (permutation)
        {
            SG_SHAPE_LIST old;
            old.swap (node->shapes);
            for (int j = 0; j < count; ++j)
                node->shapes.push_back (std::move (old[(size_t) order[j]]));
        }
    }

    int e = 0;
    for (int j = 0; j < count; ++j)
        if (order[j] == current)
            e = j;
    node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = count <= 0 ? 0.0f : sorbel::shape_position (std::min (e, count - 1), count);

    if (shape_editor_open)
    {
        ___POST (false, sorbel::cmd::clear_shape_tiles, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
        for (int k = 0; k < (int) node->shapes.size(); ++k)
            GUI_Update_LFO_SHAPE (node, k);
        GUI_Update_editor_set_shape_from_int (node, e);
    }
    shapes_edited = true;
}

void NIRDAudioProcessor::GUI_Update_LFO_SHAPE (SG* node, int k)
{
    if (node == nullptr || k < 0 || k >= (int) node->shapes.size())
        return;
    const auto& r = *node->rec;
    for (int id : { sorbel::cmd::shape_tile, sorbel::cmd::shape_editor_shape })
    {
        // Lent by the record pool (the interface copies what it keeps); with the pool out of
        // shapes, or a shape longer than its stores, a heap copy rather than a stale tile.
        NIRD_SHAPE_Store* copy = copy_shape (*node->shapes[(size_t) k]);
        if (copy == nullptr)
        {
            copy = new NIRD_SHAPE_Store();
            copy->copy_from_store (node->shapes[(size_t) k].get());
        }
        ___POST (false, id, false, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, 0.0f, 0.0f, 0.0f, k, 0, 0, copy, nullptr);
    }
}

void NIRDAudioProcessor::UNDO_STORE_ALL_SHAPE (SG* node)
{
    if (node != nullptr)
    {
        UNDO_CLEAR (node, true);
        // The copies are made in the list and stores of an undo copy given up (or in spare
        // stores), each as a fresh copy: once warm, keeping the undo allocates nothing.
        auto list = std::move (zeph_undo_spare);
        if (list == nullptr)
            list = std::make_unique<SG_SHAPE_LIST>();
        size_t count = 0;
        for (const auto& shape : node->shapes)
            if (shape != nullptr)
                ++count;
        while (list->size() > count)
        {
            ZEPH_let_go (std::move (list->back()));
            list->pop_back();
        }
        list->reserve (count);
        size_t k = 0;
        for (const auto& shape : node->shapes)
        {
            if (shape == nullptr)
                continue;
            if (k == list->size())
                list->push_back (ZEPH_take_store());
            else if ((*list)[k] == nullptr)
                (*list)[k] = ZEPH_take_store();
            else
                (*list)[k]->reset_in_place();
            (*list)[k]->copy_from_store (shape.get());
            ++k;
        }
        node->extra_shapes = std::move (list);
    }
    ___POST (false, sorbel::cmd::multi_shape_undo, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 1, 0, 0, nullptr, nullptr);
}

void NIRDAudioProcessor::UNDO_CLEAR (SG* node, bool refresh)
{
    if (node == nullptr)
        return;
    // The list given up is kept for the next undo copy (one is enough; the stores of another go
    // to the spare stores, its list to the job worker to be freed).
    if (auto list = std::move (node->extra_shapes))
    {
        if (zeph_undo_spare == nullptr)
            zeph_undo_spare = std::move (list);
        else
        {
            for (auto& s : *list)
                ZEPH_let_go (std::move (s));
            list->clear();
            if (jobs != nullptr)
                jobs->retire_object (list.release(), [] (void* l) { delete static_cast<SG_SHAPE_LIST*> (l); });
        }
    }
    if (refresh)
        COMMAND_morph_refresh (node);
}

void NIRDAudioProcessor::SEND_MIDISHOT_NOTE_TO_SORBEL() { midishot.send (chain.get()); }
