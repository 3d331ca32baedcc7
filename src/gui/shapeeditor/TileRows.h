// The engine's preview-tile records (flash, green and violet flash, clear, give a tile its shape)
// carried out on the shape editor after the other records of a tick: on the browser's node row
// while the browser is open, else on the tool panel's column.
#pragma once

#include "gui/shapeeditor/ComponentArray.h"
#include "gui/shapeeditor/PreviewTile.h"

#include <array>
#include <memory>
#include <vector>

struct COMMAND_POST;
class fast_Bezier;
class SG;
class NIRD_SG_EDITOR_COMMON;

// A column of tiles the records act on: its array and its ten tile slots (owned elsewhere).
struct NIRD_TILE_ROW
{
    static constexpr int kSlots = 10;
    NIRD_ARRAY* Array = nullptr;
    std::array<std::unique_ptr<NIRD_SHAPE_PREVIEW_CONTAINER>, kSlots>* Tiles = nullptr;
};

namespace sorbel::shapeeditor
{
// How the row is reached: the tool panel flashes brighter, takes green and violet flashes and
// passes its rate-label switch to the tiles it builds.
struct TileRowTarget
{
    NIRD_TILE_ROW row;
    SG* node = nullptr;
    fast_Bezier* curves = nullptr;
    bool tool_panel = false;
    bool tile_view = false;
};

// Whether `id` is one of the tile records.
constexpr bool isTileRecord (int id) noexcept { return id >= 502 && id <= 506; }

// Carries out one tile record on `target`: the record is completed (valid cleared) and a 506's
// shape freed whatever happens to it. Other ids are left alone; false then.
bool executeTileRecord (COMMAND_POST& r, const TileRowTarget& target);

// The window's target for the tile records: the browser's node row while it is open, else the
// tool panel's column.
TileRowTarget tileTargetOf (NIRD_SG_EDITOR_COMMON& window);

// Every valid tile record of `records`, in order, on the window's target.
void executeTileRecords (std::vector<COMMAND_POST*>& records, NIRD_SG_EDITOR_COMMON& window);
}
