// The shape browser's component messages: the selector, the page arrows and the close cross, what
// its tiles report (press, drop onto the node column, double click) and what the node column
// reports (select, delete, reorder), turned into records for the engine.
#include "gui/shapeeditor/ShapeBrowser.h"
#include "gui/shapeeditor/ComponentArray.h"
#include "gui/kit/Prompts.h"
#include "gui/topbar/NIRD_SG_SELECTOR.h"
#include "messages/CommandIds.h"
#include "shapes/SG.h"

using namespace sorbel::shapeeditor;

namespace
{
// Checked before a shape is appended, so a node that holds 9 can take one more and a node that
// holds 10 takes none. It equals kNodeSlots, the size of Node_Tiles; raise both together.
constexpr int kMaxNodeShapes = 10;
// What a tile or the column reports; the list a tile belongs to is in the thousands.
constexpr int kClose = 5000, kSort = 5115, kPageLeft = 5116, kPageRight = 5117, kCloseBrowser = 5306;
// A tile message is one of these bases plus the tile's index in its list, so 40007 is a press on
// set tile 7. The bases must stay multiples of 10000, because tile_command splits the id by
// division.
constexpr int kUpperPress = 10000, kUpperDrop = 20000, kUpperAdd = 30000, kSetPress = 40000, kSetDrop = 50000, kSetAdd = 60000;
}

// The four SG_Ident values address the node. `h` carries a shape index or a count, depending on
// the record. A payload is a fresh allocation that leaves with the record, so callers must neither
// keep nor free it.
void NIRD_SG_EDITOR_LOAD::post_node (int id, int h, void* payload)
{
    ___POST (true, id, false, SG_Ident[0], SG_Ident[1], SG_Ident[2], SG_Ident[3], 0.0f, 0.0f, 0.0f, h, 0, 0, payload, nullptr);
}

// The index counts within whichever list the upper section shows, so it must be resolved before
// Show_Factory changes. An index outside that list gives nullptr, which callers check.
NIRD_SHAPE_PREVIEW_CONTAINER* NIRD_SG_EDITOR_LOAD::upper_tile (int i) const noexcept
{
    const auto& list = Show_Factory ? Factory_Tiles : Set_Shape_Tiles;
    return i >= 0 && i < (int) list.size() ? list[(size_t) i].get() : nullptr;
}

NIRD_SHAPE_PREVIEW_CONTAINER* NIRD_SG_EDITOR_LOAD::set_tile (int i) const noexcept
{
    return i >= 0 && i < (int) Set_Tiles.size() ? Set_Tiles[(size_t) i].get() : nullptr;
}

void NIRD_SG_EDITOR_LOAD::clear_highlights (bool sets)
{
    // Both upper lists are cleared, the hidden one too, so an old highlight does not come back
    // when the section switches between factory and set shapes.
    for (auto* list : { &Factory_Tiles, &Set_Shape_Tiles })
        for (auto& t : *list)
            t->Highlighted = false;
    if (sets)
        for (auto& t : Set_Tiles)
            t->Highlighted = false;
    repaint();
}

void NIRD_SG_EDITOR_LOAD::start_drag (NIRD_SHAPE_PREVIEW_CONTAINER& tile)
{
    startDragging ("TOVEK CURVE", &tile, juce::ScaledImage(), false, nullptr, nullptr);
}

// Highlights the set tile without clearing the others and leaves Selected_Set alone; the caller
// does both. An index without a tile changes nothing. A set without a Morph_Node leaves the upper
// section empty, as Show_Factory still goes false.
void NIRD_SG_EDITOR_LOAD::Select_PREVIEW_CONTAINER (int index)
{
    auto* tile = set_tile (index);
    if (tile == nullptr)
        return;
    tile->Highlighted = true;
    Set_Shape_Tiles.clear();
    if (tile->Morph_Node != nullptr)
        load_selected_set (*tile->Morph_Node);
    Show_Factory = false;
    resized();
}

// Appends to Set_Shape_Tiles, so callers clear the list first. The tiles get the kUpperPress base,
// like any tile of the upper section, and take their shapes from a local copy of the set.
void NIRD_SG_EDITOR_LOAD::load_selected_set (const SG& set)
{
    const SG copy (&set);
    for (int k = 0; k < (int) copy.shapes.size(); ++k)
    {
        auto tile = make_tile (k, kUpperPress);
        tile->Update_Shape_from_engine (copy.shapes[(size_t) k].get());
        Set_Shape_Tiles.push_back (std::move (tile));
    }
}

void NIRD_SG_EDITOR_LOAD::choose_sort (int choice)
{
    if (choice == Sort_Choice)
        return;
    Sort_Choice = choice;
    // A refused write (a folder named like the file, a read-only folder) keeps the old file.
    const auto file = sortChoiceFile();
    if (! file.isDirectory())
        writeSortChoice (file, choice);
    // Sorting follows whether or not the choice could be written, so the new order holds for the
    // open browser even when it is not stored.
    SORT_MORPH_SHAPES();
    repaint();
}

void NIRD_SG_EDITOR_LOAD::handleCommandMessage (int id)
{
    switch (id)
    {
        case kClose:
            if (auto* parent = getParentComponent())
                parent->postCommandMessage (kCloseBrowser);
            return;
        case kSort:
            choose_sort (Sort_Selector->entry_index);
            return;
        case kPageLeft:
        case kPageRight:
            // Pages count from 0 and Last_Page is the last valid index. With Last_Page 2, the
            // right arrow works on pages 0 and 1 and does nothing on page 2.
            if (Last_Page > 0 && (id == kPageLeft ? Page > 0 : Page < Last_Page))
            {
                Page += id == kPageLeft ? -1 : 1;
                resized();
                repaint();
            }
            return;
        case NIRD_SHAPE_PREVIEW_CONTAINER::kDelete:
        case NIRD_ARRAY::kOrderChanged:
        case NIRD_ARRAY::kPress:
            array_command (id);
            return;
        default:
            break;
    }
    // Accepts 10000 to 69999, the six bases with their full index range; other ids are dropped.
    if (id >= kUpperPress && id < kSetAdd + 10000)
        tile_command (id);
}

void NIRD_SG_EDITOR_LOAD::tile_command (int id)
{
    // Integer division drops the index: 20003 / 10000 is 2, so the base is 20000 and the tile
    // index 3.
    const int base = id / 10000 * 10000;
    const int i = id - base;
    switch (base)
    {
        case kUpperPress:
        case kUpperDrop:
        {
            auto* tile = upper_tile (i);
            if (tile == nullptr)
                return;
            clear_highlights (false);
            tile->Highlighted = true;
            tile->repaint();
            // A press only begins the drag and leaves the node as it is. The drop arrives as a
            // message of its own and replaces the shape that is current at that moment, not the
            // one current at the press.
            if (base == kUpperPress)
                start_drag (*tile);
            else
                post_node (sorbel::cmd::replace_shape, current_shape_index(), new NIRD_SHAPE_Store (tile->Tile_Shape.get()));
            return;
        }
        case kUpperAdd:
        {
            auto* tile = upper_tile (i);
            if (tile == nullptr || SG_Current == nullptr || (int) SG_Current->shapes.size() >= kMaxNodeShapes)
                return;
            post_node (sorbel::cmd::append_shape, 0, new NIRD_SHAPE_Store (tile->Tile_Shape.get()));
            // With a set on show, its shape tiles are rebuilt from the set's Morph_Node after the
            // append. If the selected set no longer has a tile, the section falls back to the
            // factory shapes.
            if (Selected_Set >= 0 && ! Show_Factory)
            {
                Set_Shape_Tiles.clear();
                if (auto* set = set_tile (Selected_Set))
                {
                    set->Highlighted = true;
                    if (set->Morph_Node != nullptr)
                        load_selected_set (*set->Morph_Node);
                    repaint();
                    Show_Factory = false;
                }
                else
                    Show_Factory = true;
                resized();
            }
            return;
        }
        case kSetPress:
        case kSetDrop:
        case kSetAdd:
        {
            auto* tile = set_tile (i);
            if (tile == nullptr)
                return;
            // Trash mode acts on presses alone and returns before a drag can begin. After a
            // successful move everything is loaded again, so `tile` must not be used past that
            // call. If the file has already gone, no message appears.
            if (base == kSetPress && Trash_Mode)
            {
                tile->Highlighted = true;
                tile->repaint();
                if (trashMorphSet (tile->Preview_Path))
                    Load_All_Shapes();
                else if (juce::File::isAbsolutePath (tile->Preview_Path) && juce::File (tile->Preview_Path).existsAsFile())
                    sorbel::gui::Prompts::current().showMessage (
                        juce::translate ("Shapes not deleted"),
                        juce::translate ("The shape set could not be moved to the trash; its files are unchanged."));
                return;
            }
            // Highlights go first because Select_PREVIEW_CONTAINER only adds one. Selected_Set is
            // stored afterwards, so that a later append can rebuild this set's tiles.
            clear_highlights (true);
            Select_PREVIEW_CONTAINER (i);
            Selected_Set = i;
            if (base == kSetPress)
            {
                start_drag (*tile);
                return;
            }
            // Drop and double click both send a copy of the whole set, while the tile keeps its
            // own Morph_Node. The double click then also asks the parent to close the browser.
            if (tile->Morph_Node != nullptr)
                post_node (sorbel::cmd::copy_node_shapes, 0, new SG (tile->Morph_Node.get()));
            if (base == kSetAdd)
                if (auto* parent = getParentComponent())
                    parent->postCommandMessage (kCloseBrowser);
            return;
        }
        default:
            return;
    }
}

// The column's ids carry no index. What was deleted, moved or clicked is read from Shape_Array and
// the Delete_Pending flags of Node_Tiles.
void NIRD_SG_EDITOR_LOAD::array_command (int id)
{
    auto& a = *Shape_Array;
    const int items = (int) a.Items.size();
    if (id == NIRD_SHAPE_PREVIEW_CONTAINER::kDelete)
    {
        // The last shape of a node cannot go from here.
        if (items < 2)
            return;
        // Every flag found is cleared, but one record goes out, for the highest flagged slot: with
        // slots 2 and 5 flagged, shape 5 is deleted.
        int flagged = -1;
        for (int k = 0; k < items && k < kNodeSlots; ++k)
            if (auto& t = Node_Tiles[(size_t) k]; t != nullptr && t->Delete_Pending)
            {
                t->Delete_Pending = false;
                flagged = k;
            }
        if (flagged >= 0)
            post_node (sorbel::cmd::delete_shape, flagged, nullptr);
    }
    else if (id == NIRD_ARRAY::kOrderChanged)
    {
        const int n = a.Unit_Order_Count;
        if (n < 2)
            return;
        // The record's deletion frees a plain payload with std::free.
        auto* order = static_cast<int*> (std::malloc (sizeof (int) * (size_t) n));
        if (order == nullptr)
            return;
        // The order is copied because the column keeps its own array. The count travels in `h`,
        // since the payload is a bare int array without a length.
        std::copy (a.Unit_Order.begin(), a.Unit_Order.begin() + n, order);
        post_node (sorbel::cmd::reorder_shapes, n, order);
    }
    else if (const int s = a.Clicked_Index; s >= 0 && s < items)
        post_node (sorbel::cmd::pattern_select_shape, s, nullptr);
}
