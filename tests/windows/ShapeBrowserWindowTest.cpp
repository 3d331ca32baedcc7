// The shape browser in a real window: opened from the shape editor over its panels, its picture
// probed at computed pixels (ground, section header), a factory tile dragged with the pointer onto
// the node's column, which the engine is asked to take as the node's current shape, and the
// engine's tile records reaching that column. Every step waits for the state the step before
// should have made, never for a time.
#include "gui/shapeeditor/ComponentArray.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/shapeeditor/ShapeFiles.h"
#include "messages/CommandIds.h"
#include "shapes/FactoryShapes.h"
#include "shapes/SG.h"
#include "windows/ShapeEditorWindowFixture.h"

#include <gtest/gtest.h>

using namespace sorbel_window;
using sorbel_test::RecordLog;
namespace cmd = sorbel::cmd;

namespace
{
// Runs the interface's clock a millisecond at a time until `done` holds (at most `virtualMs`).
template <typename Done>
bool pumpUntil (Done&& done, juce::uint32 virtualMs = 2000)
{
    for (juce::uint32 t = 0; t < virtualMs && ! done(); ++t)
        pump (1);
    return done();
}
}

class ShapeBrowserWindow : public OpenShapeEditor
{
protected:
    // Opens the browser and waits until it stands on the node copy the engine sent for it: that
    // copy rebuilds the node column, so nothing may be aimed at the column before it came.
    NIRD_SG_EDITOR_LOAD& openBrowser()
    {
        // On a loaded machine the editor can come up at the framework's smallest size, where the
        // node column's tiles are a few pixels wide: the steps below want the usual size.
        s.editor().setSize (1408, 900);
        const auto sent = s.log.sent.size(), taken = s.log.taken.size();
        window->postCommandMessage (5042);
        EXPECT_NE (s.await (false, RecordLog::id (cmd::send_node_copy), 400, sent), nullptr);
        EXPECT_NE (s.await (true, RecordLog::id (cmd::shape_editor_node_refresh), 400, taken), nullptr);
        auto& b = window->browser;
        EXPECT_TRUE (pumpUntil ([&] { return b.isShowing() && columnReady (b); })) << "the node column was laid out";
        return b;
    }

    bool columnReady (const NIRD_SG_EDITOR_LOAD& b) const
    {
        const auto& items = b.Shape_Array->Items;
        return ! items.empty() && items.size() == window->SG_Current->shapes.size() && b.Node_Tiles[0] != nullptr
               && b.Node_Tiles[0]->getWidth() > 20;
    }

    // Puts the pointer on a browser tile, a little left of its centre, and waits until the tile
    // knows it is under it. (A press at the centre afterwards is then a real move.)
    void hover (NIRD_SG_EDITOR_LOAD& b, NIRD_SHAPE_PREVIEW_CONTAINER& tile)
    {
        pointTo (b, b.getLocalPoint (&tile, tile.getLocalBounds().getCentre() - juce::Point<int> (4, 0)));
        ASSERT_TRUE (awaitState ([&tile] { return tile.Hover; })) << "the pointer is over the tile";
    }
};

TEST_F (ShapeBrowserWindow, OpensOverTheEditorWithGroundAndHeader)
{
    // Two sets saved for LFO nodes, written by the node's own writer.
    const auto folder = sorbel::shapeeditor::saveFolder (SG_KIND_LFO);
    folder.deleteRecursively();
    folder.createDirectory();
    for (int k = 0; k < 3; ++k)
    {
        auto path = folder.getChildFile ("Wave_" + juce::String (k) + ".xml").getFullPathName();
        node->Save_Shape_to_Path (path, 0);
    }
    auto single = folder.getChildFile ("Single_0.xml").getFullPathName();
    node->Save_Shape_to_Path (single, 0);
    folder.getChildFile ("Single_0.txt").replaceWithText ("4");

    auto& b = openBrowser();
    ASSERT_EQ (b.Set_Count, 2);
    ASSERT_TRUE (b.isVisible());
    EXPECT_FALSE (window->tools.isVisible());
    EXPECT_EQ (b.Factory_Count, 12);
    ASSERT_EQ (b.Shape_Array->Items.size(), node->shapes.size());

    const auto image = snapshot (*window, "shape_browser_open");
    const int W = b.getWidth(), H = b.getHeight();
    const int T = juce::roundToInt (0.03f * (float) H);
    // The header box left of its text.
    const int headerY = juce::roundToInt ((b.Top_Row_Y + 0.005f) * (float) H) + T / 2;
    expectNear (image.getPixelAt (juce::roundToInt (0.005f * (float) W) + 2, headerY), juce::Colour (0xffb5b5b5), 3, "header box");
    // The lower header, with the page text beside it.
    const int lowerY = juce::roundToInt ((b.Lower_Row_Y + 0.005f) * (float) H) + T / 2;
    expectNear (image.getPixelAt (juce::roundToInt (0.005f * (float) W) + 2, lowerY), juce::Colour (0xffb5b5b5), 3, "lower header box");
    // The ground between the factory row and the lower header, left of everything.
    const auto& tile = *b.Factory_Tiles[0];
    ASSERT_TRUE (tile.isVisible());
    const int lower = juce::roundToInt ((b.Lower_Row_Y + 0.005f) * (float) H);
    expectNear (image.getPixelAt (tile.getWidth() / 2, (tile.getBottom() + lower) / 2), juce::Colour (0xff282828), 2, "ground");
    // The factory tile draws its curve inside its frame: not all ground.
    int lit = 0;
    for (int x = tile.getX() + 6; x < tile.getRight() - 6; ++x)
        lit += image.getPixelAt (x, tile.getY() + tile.getHeight() / 2).getBrightness() > 0.3f ? 1 : 0;
    EXPECT_GT (lit, 0) << "factory curve";
}

TEST_F (ShapeBrowserWindow, DraggingAFactoryTileOntoTheColumnReplacesTheCurrentShape)
{
    auto& b = openBrowser();
    ASSERT_TRUE (columnReady (b));
    auto& tile = *b.Factory_Tiles[3];
    NIRD_SHAPE_Store factory;
    _fill_factory_shape (&factory, 3, false, false);
    ASSERT_NE (window->SG_Current->shapes[0]->segment_count(), factory.segment_count()) << "the node shows another shape first";

    // Each step waits for the state the last one should have made: the tile under the pointer,
    // the drag started by the browser on the tile's press, the column's tile chosen under the
    // pointer, the record sent on the release.
    hover (b, tile);
    const auto sent = s.log.sent.size(), taken = s.log.taken.size();
    press (b, b.getLocalPoint (&tile, tile.getLocalBounds().getCentre()));
    ASSERT_TRUE (awaitState ([&b] { return b.isDragAndDropActive(); })) << "the press started the drag";
    auto* array = b.Shape_Array.get();
    movePointer (b, b.getLocalPoint (b.Node_Tiles[0].get(), b.Node_Tiles[0]->getLocalBounds().getCentre()));
    EXPECT_TRUE (awaitState ([array] { return array->Clicked_Index == 0; })) << "the column chose the tile under the pointer";
    EXPECT_EQ (b.Shape_Array.get(), array) << "the column stayed the same through the drag";
    release();
    const auto* replaced = s.await (false, RecordLog::id (cmd::replace_shape), 400, sent);
    juce::String ids;
    for (size_t k = sent; k < s.log.sent.size(); ++k)
        ids << s.log.sent[k].id << " ";
    ASSERT_NE (replaced, nullptr) << "records sent: " << ids;
    EXPECT_EQ (replaced->e, 0);
    EXPECT_TRUE (replaced->payload);
    EXPECT_TRUE (tile.Highlighted);

    // The engine's node holds factory shape 3, and its copy comes back to the browser's column.
    EXPECT_EQ (node->shapes[0]->segment_count(), factory.segment_count());
    ASSERT_NE (s.await (true, RecordLog::id (cmd::shape_editor_node), 400, taken), nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return columnReady (b) && b.Node_Tiles[0]->Tile_Shape->segment_count() == factory.segment_count(); }));
    // The picture once the dropped tile's image has faded out.
    EXPECT_TRUE (awaitState ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }));
    snapshot (*window, "shape_browser_after_drop");

    // The engine's tile records reach the browser's column while it is open: a tile emptied here
    // is given its shape again by the engine.
    NIRD_SHAPE_Store empty;
    b.Node_Tiles[0]->Update_Shape_from_engine (&empty);
    const auto& r = *node->rec;
    const auto before = s.log.taken.size();
    s.editor().___POST (true, cmd::refresh_all_shape_tiles, false, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr,
                        nullptr);
    ASSERT_NE (s.await (true, RecordLog::id (cmd::shape_tile), 400, before), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return b.Node_Tiles[0] != nullptr && b.Node_Tiles[0]->Tile_Shape->segment_count() == factory.segment_count(); }))
        << "506 gave the browser's tile its shape";
    EXPECT_EQ (b.Shape_Array->get_Current_Size(), (int) node->shapes.size());

    // With the pointer gone from the column (its tile's cross with it), the current shape's tile
    // wears the blue frame: 0.07 of its curve height, centred four pixels in from its left edge.
    auto& shown = *b.Node_Tiles[0];
    pointTo (b, { b.getWidth() / 2, b.getHeight() - 20 });
    ASSERT_TRUE (awaitState ([&shown] { return ! shown.Close_Button->isVisible(); }));
    const auto image = snapshot (*window, "shape_browser_tiles_from_engine");
    const auto edge = window->getLocalPoint (&shown, juce::Point<int> (3, shown.getHeight() / 2));
    expectNear (image.getPixelAt (edge.x, edge.y), juce::Colour (0xff52a8f1), 6, "selected frame in the browser's column");
}
