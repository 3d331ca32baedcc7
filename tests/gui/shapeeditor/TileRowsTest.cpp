// The engine's tile records by target and tile index: the tool panel's column or the browser's
// node row while the browser is open, flashes, clearing, the shapes given to tiles (also by a
// column not laid out yet) and the shape freed in every case.
#include "ToolPanelFixture.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/shapeeditor/TileRows.h"
#include "messages/CommandIds.h"
#include "shapes/FastBezier.h"
#include "support/ManualUiClock.h"

#include <gtest/gtest.h>

namespace
{
namespace cmd = sorbel::cmd;
using sorbel::shapeeditor::TileRowTarget;

std::unique_ptr<COMMAND_POST> tileRecord (int id, int e, int f = 0, bool withShape = false, float y = 0.5f)
{
    auto r = std::make_unique<COMMAND_POST>();
    r->id = id;
    r->e = e;
    r->f = f;
    if (withShape)
    {
        auto* s = new NIRD_SHAPE_Store();
        s->push_segment (NIRD_SHAPE_SEGMENT_Store { 0.0f, y, 0.5f, 0.5f, 1.0f, y });
        s->SP = 3.0f;
        r->payload = s;
    }
    return r;
}

// Runs one record and frees it as the editor does afterwards; the payload must already be gone.
void run (int id, int e, const TileRowTarget& t, int f = 0, bool withShape = false, float y = 0.5f)
{
    auto r = tileRecord (id, e, f, withShape, y);
    EXPECT_TRUE (sorbel::shapeeditor::executeTileRecord (*r, t));
    EXPECT_FALSE (r->valid);
    EXPECT_EQ (r->payload, nullptr) << id;
    auto* raw = r.release();
    COMMAND_POST_delete (raw);
}

// A browser's node row: an array and its ten slots, as the browser would hold them.
struct BrowserRow : juce::Component
{
    BrowserRow() { addAndMakeVisible (array); }
    NIRD_ARRAY array;
    std::array<std::unique_ptr<NIRD_SHAPE_PREVIEW_CONTAINER>, NIRD_TILE_ROW::kSlots> tiles;
    NIRD_TILE_ROW row { &array, &tiles };
};
}

TEST (TileRows, RecordsByTargetAndIndex)
{
    sorbel_test::ManualUiClock clock (5000);
    sorbel_test::ToolWindow w (3);
    auto& tools = w.panel;
    const TileRowTarget panel { { tools.Array.get(), &tools.Tiles }, tools.SG_Current, nullptr, true, false };
    BrowserRow b;
    const TileRowTarget browser { b.row, w.node.get(), nullptr, false, false };

    struct Case
    {
        int id, e, f;
        bool toPanel;
        float flash, green, violet;
    };
    for (const auto c : {
             Case { 502, 1, 1, true, 1.16f, 0, 0 },  Case { 502, 1, 0, true, 0.8f, 0, 0 },  Case { 502, 1, 1, false, 0.8f, 0, 0 },
             Case { 503, 1, 0, true, 0.0f, 1, 0 },   Case { 504, 1, 0, true, 0.0f, 0, 1 },  Case { 503, 1, 0, false, 0.0f, 0, 0 },
             Case { 504, 1, 0, false, 0.0f, 0, 0 },  Case { 502, 10, 1, true, 0, 0, 0 },    Case { 502, -1, 1, true, 0, 0, 0 },
         })
    {
        // Both columns hold three tiles with no flash.
        run (cmd::clear_shape_tiles, 0, browser);
        for (int k = 0; k < 3; ++k)
            run (cmd::shape_tile, k, browser, 0, true);
        for (auto* t : { tools.Tiles[1].get(), b.tiles[1].get() })
            t->Flash = t->Flash_Green = t->Flash_Violet = 0.0f;

        run (c.id, c.e, c.toPanel ? panel : browser, c.f);
        const auto& tile = c.toPanel ? *tools.Tiles[1] : *b.tiles[1];
        EXPECT_FLOAT_EQ (tile.Flash, c.flash) << c.id << " e " << c.e;
        EXPECT_FLOAT_EQ (tile.Flash_Green, c.green) << c.id;
        EXPECT_FLOAT_EQ (tile.Flash_Violet, c.violet) << c.id;
        const auto& other = c.toPanel ? *b.tiles[1] : *tools.Tiles[1];
        EXPECT_EQ (other.Flash + other.Flash_Green + other.Flash_Violet, 0.0f) << c.id;
    }

    // 505 empties the column and deletes its tiles; 506 builds the missing ones again with their shapes.
    run (cmd::clear_shape_tiles, 0, panel);
    EXPECT_EQ (tools.Array->get_Current_Size(), 0);
    for (const auto& t : tools.Tiles)
        EXPECT_EQ (t, nullptr);
    run (cmd::shape_tile, 0, panel, 0, true, 0.25f);
    run (cmd::shape_tile, 12, panel, 0, true); // outside the slots: nothing, freed all the same
    ASSERT_NE (tools.Tiles[0], nullptr);
    EXPECT_EQ (tools.Array->get_Current_Size(), 1);
    EXPECT_FLOAT_EQ (tools.Tiles[0]->Tile_Shape->segments()[0].y1, 0.25f);
    EXPECT_FLOAT_EQ (tools.Tiles[0]->Speed, 3.0f);
    EXPECT_EQ (tools.Tiles[0]->getParentComponent(), tools.Array.get());
    // A tile with no place in the column yet (index past the count) is built but takes no shape.
    run (cmd::shape_tile, 4, panel, 0, true, 0.75f);
    ASSERT_NE (tools.Tiles[4], nullptr);
    EXPECT_EQ (tools.Tiles[4]->Tile_Shape->segment_count(), 0);
}

TEST (TileRows, AColumnNotYetLaidOutStillTakesItsShapes)
{
    BrowserRow b; // never given a size
    std::unique_ptr<SG> node (sorbel_test::toolNode (2));
    const TileRowTarget t { b.row, node.get(), nullptr, false, false };
    run (cmd::shape_tile, 0, t, 0, true, 0.6f);
    run (cmd::shape_tile, 1, t, 0, true, 0.4f);
    ASSERT_EQ (b.array.get_Current_Size(), 2);
    EXPECT_FLOAT_EQ (b.tiles[0]->Tile_Shape->segments()[0].y1, 0.6f);
    EXPECT_FLOAT_EQ (b.tiles[1]->Tile_Shape->segments()[0].y1, 0.4f);
}

TEST (TileRows, TheToolPanelsTilesFollowItsRateSwitchExceptDuringAnEdit)
{
    sorbel_test::ToolWindow w (2);
    auto& tools = w.panel;
    TileRowTarget t { { tools.Array.get(), &tools.Tiles }, tools.SG_Current, nullptr, true, true };
    run (cmd::shape_tile, 0, t, 0, true);
    EXPECT_TRUE (tools.Tiles[0]->Tile_View);
    EXPECT_TRUE (tools.Tiles[0]->Rate_Label->isVisible());
    t.tile_view = false;
    run (cmd::shape_tile, 0, t, 0, true);
    EXPECT_FALSE (tools.Tiles[0]->Tile_View);
}

TEST (TileRows, TheWindowRoutesToTheBrowserRowWhileTheBrowserIsOpen)
{
    fast_Bezier curves;
    std::unique_ptr<SG> node (sorbel_test::toolNode (3));
    NIRD_SG_EDITOR_COMMON window (node.get(), 0, 1, 2, 3, &curves);
    window.setSize (1200, 600);
    window.update_SG_Current (node.get());
    BrowserRow b;
    window.Browser_Node_Row = &b.row;

    const auto flashBoth = [&]
    {
        std::vector<COMMAND_POST*> list { tileRecord (cmd::flash_shape_tile, 0, 1).release(), nullptr,
                                          tileRecord (cmd::shape_tile, 0, 0, true).release() };
        sorbel::shapeeditor::executeTileRecords (list, window);
        for (auto*& r : list)
            if (r != nullptr)
            {
                EXPECT_FALSE (r->valid);
                COMMAND_POST_delete (r);
            }
    };
    window.is_showing_load = false;
    flashBoth();
    ASSERT_NE (window.tools.Tiles[0], nullptr);
    EXPECT_FLOAT_EQ (window.tools.Tiles[0]->Flash, 1.16f);
    EXPECT_EQ (b.tiles[0], nullptr);

    window.is_showing_load = true;
    flashBoth();
    ASSERT_NE (b.tiles[0], nullptr);
    EXPECT_EQ (b.array.get_Current_Size(), 1);
    EXPECT_FLOAT_EQ (b.tiles[0]->Speed, 3.0f);
}
