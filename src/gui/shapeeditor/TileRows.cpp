// The engine's tile records on a column of tiles: flashes, clearing and the shapes the engine sends.
#include "gui/shapeeditor/TileRows.h"
#include "gui/kit/UiClock.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/shapeeditor/TileRateLabel.h"
#include "messages/CommandIds.h"
#include "messages/CommandPayloads.h"
#include "shapes/SG.h"

namespace sorbel::shapeeditor
{
namespace
{
// Puts the shape of a record on the tile at index, which must be a valid slot, and creates the
// tile on first use.
void giveShape (COMMAND_POST& r, const TileRowTarget& target, int index)
{
    auto& slots = *target.row.Tiles;
    auto& array = *target.row.Array;
    auto& slot = slots[(size_t) index];
    if (slot == nullptr)
    {
        // A column without a node gets tiles with all four numbers at 0.
        int ident[4] = { 0, 0, 0, 0 };
        if (target.node != nullptr)
        {
            const auto& rec = *target.node->rec;
            ident[0] = rec.ID_RK, ident[1] = rec.ID_LV, ident[2] = rec.ID_FX, ident[3] = rec.ID_SG;
        }
        slot = std::make_unique<NIRD_SHAPE_PREVIEW_CONTAINER> (target.node, ident[0], ident[1], ident[2], ident[3], index, target.curves);
        // The slot owns the tile; the column gets a plain pointer, which is why clearing must
        // empty the column first.
        array.COMP_ADD (slot.get(), index);
        array.refresh_comp_sizes();
    }
    // A tile the column has no place for (a full column, or one not yet laid out is no reason)
    // takes no shape; the count of items decides, not their summed height.
    if (index < array.get_Current_Size() && r.payload != nullptr)
    {
        auto& tile = *slot;
        // The payload is released by executeTileRecord after this call, so the pointer is good
        // only until then.
        tile.Update_Shape_from_engine (static_cast<const NIRD_SHAPE_Store*> (r.payload));
        // Tiles of the browser row keep whatever view they have.
        if (target.tool_panel)
        {
            // An open rate edit keeps its label.
            if (target.tile_view)
                tile.Tile_View = true;
            else if (! tile.rate_being_edited())
                tile.Tile_View = false;
        }
        tile.resized();
        tile.repaint();
    }
}
}

// Returns false for a record of another kind, which is left untouched, and true for a tile record,
// even if it found no tile to act on.
bool executeTileRecord (COMMAND_POST& r, const TileRowTarget& target)
{
    if (! isTileRecord (r.id))
        return false;
    // Marked as done before anything else, so executeTileRecords will not run it a second time.
    r.valid = false;
    const bool reachable = target.row.Array != nullptr && target.row.Tiles != nullptr;
    const bool inRange = r.e >= 0 && r.e < NIRD_TILE_ROW::kSlots;
    // Clearing concerns all tiles and needs no index, so it passes even when r.e is out of range;
    // for the others r.e must name a slot.
    if (reachable && (inRange || r.id == cmd::clear_shape_tiles))
    {
        auto& slots = *target.row.Tiles;
        NIRD_SHAPE_PREVIEW_CONTAINER* tile = inRange ? slots[(size_t) r.e].get() : nullptr;
        const auto now = sorbel::gui::nowMs();
        switch (r.id)
        {
            case cmd::flash_shape_tile:
                if (tile != nullptr)
                {
                    // The stronger flash needs both the tool panel and a record with f at 1.
                    tile->Flash = target.tool_panel && r.f == 1 ? 1.16f : 0.8f;
                    tile->Last_Tick = now;
                    tile->repaint();
                }
                break;
            case cmd::flash_tile_second:
            case cmd::flash_tile_third:
                // These two flashes exist on the tool panel only. They set the plain flash to 0,
                // so it does not run along with the coloured one.
                if (tile != nullptr && target.tool_panel)
                {
                    (r.id == cmd::flash_tile_second ? tile->Flash_Green : tile->Flash_Violet) = 1.0f;
                    tile->Flash = 0.0f;
                    tile->Last_Tick = now;
                    tile->repaint();
                }
                break;
            case cmd::clear_shape_tiles:
                // The column lets go of its pointers before the tiles they point to are destroyed.
                target.row.Array->clear_items();
                for (auto& t : slots)
                    t.reset();
                break;
            case cmd::shape_tile:
                giveShape (r, target, r.e);
                break;
            default:
                break;
        }
    }
    // The shape is freed here whatever became of it (it may be lent by the engine's pool).
    if (r.id == cmd::shape_tile)
        releaseRecordContents (r);
    return true;
}

// While the load view is showing and its row exists, records go to that row with the window's own
// node and curves. Otherwise they go to the tool panel, which brings its own node, curves and view
// setting.
TileRowTarget tileTargetOf (NIRD_SG_EDITOR_COMMON& window)
{
    TileRowTarget t;
    t.node = window.SG_Current;
    t.curves = window.Bezier;
    if (window.is_showing_load && window.Browser_Node_Row != nullptr)
    {
        t.row = *window.Browser_Node_Row;
        return t;
    }
    auto& tools = window.tools;
    t.row.Array = tools.Array.get();
    t.row.Tiles = &tools.Tiles;
    t.node = tools.SG_Current;
    t.curves = tools.Bezier;
    t.tool_panel = true;
    t.tile_view = tools.Tile_View;
    return t;
}

void executeTileRecords (std::vector<COMMAND_POST*>& records, NIRD_SG_EDITOR_COMMON& window)
{
    // Records run in their given order, and the target is worked out anew for each one, so a
    // change of view or node between two records takes effect at once.
    for (auto* r : records)
        if (r != nullptr && r->valid && isTileRecord (r->id))
            executeTileRecord (*r, tileTargetOf (window));
}
}
