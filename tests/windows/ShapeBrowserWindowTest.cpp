// The shape browser in a real window: opened from the shape editor over its panels, its picture
// probed at computed pixels (ground, section header), and a factory tile dragged with the pointer
// onto the node's column, which the engine is asked to take as the node's current shape.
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
// Runs the loop until `done` holds; the real-time guard only keeps a lost input from hanging.
template <typename Done>
void pumpUntil (Done&& done)
{
    const auto guard = juce::Time::getMillisecondCounter() + 5000;
    while (! done() && juce::Time::getMillisecondCounter() < guard)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
}

void moveTo (juce::Component& c, juce::Point<int> at)
{
    const auto p = c.localPointToGlobal (at);
    runWhilePumping ({ "xdotool", "mousemove", "--sync", juce::String (p.x), juce::String (p.y) });
    pump (30);
}
}

class ShapeBrowserWindow : public OpenShapeEditor
{
protected:
    NIRD_SG_EDITOR_LOAD& openBrowser()
    {
        const auto since = s.log.sent.size();
        window->postCommandMessage (5042);
        pump (200);
        EXPECT_NE (s.await (false, RecordLog::id (cmd::send_node_copy), 400, since), nullptr);
        pump (200);
        return window->browser;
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
    ASSERT_FALSE (b.Shape_Array->Items.empty());
    auto& tile = *b.Factory_Tiles[3];
    auto& target = *b.Node_Tiles[0];
    const auto from = tile.getLocalBounds().getCentre();
    const auto to = b.getLocalPoint (&target, target.getLocalBounds().getCentre());

    const auto since = s.log.sent.size();
    // The drag starts when the browser has taken the tile's press, and the column chooses its
    // tile while the pointer passes over it: each step waits for the window to have got there.
    // The window manager may still be settling the window when the first press goes out; a press
    // that found no tile is let go and made again.
    for (int attempt = 0; attempt < 3 && ! b.isDragAndDropActive(); ++attempt)
    {
        if (attempt > 0)
        {
            release();
            pump (200);
        }
        press (b, b.getLocalPoint (&tile, from));
        pumpUntil ([&b] { return b.isDragAndDropActive(); });
    }
    ASSERT_TRUE (b.isDragAndDropActive());
    moveTo (b, (b.getLocalPoint (&tile, from) + to) / 2);
    moveTo (b, to);
    pumpUntil ([&b] { return b.Shape_Array->Clicked_Index == 0; });
    // A motion the drag did not see (the server may fold two quick moves into one) is made again
    // by a one-pixel step off the target and back.
    for (int again = 0; again < 3 && b.Shape_Array->Clicked_Index != 0; ++again)
    {
        moveTo (b, to + juce::Point<int> (1, 1));
        moveTo (b, to);
        pumpUntil ([&b] { return b.Shape_Array->Clicked_Index == 0; });
    }
    EXPECT_EQ (b.Shape_Array->Clicked_Index, 0) << "the column chose the tile under the pointer";
    release();
    const auto* replaced = s.await (false, RecordLog::id (cmd::replace_shape), 400, since);
    juce::String sent;
    for (size_t k = since; k < s.log.sent.size(); ++k)
        sent << s.log.sent[k].id << " ";
    ASSERT_NE (replaced, nullptr) << "records sent: " << sent;
    EXPECT_EQ (replaced->e, 0);
    EXPECT_TRUE (replaced->payload);
    EXPECT_TRUE (tile.Highlighted);
    pump (300);
    snapshot (*window, "shape_browser_after_drop");

    // The engine's node now holds factory shape 3.
    NIRD_SHAPE_Store factory;
    _fill_factory_shape (&factory, 3, false, false);
    EXPECT_EQ (node->shapes[0]->segment_count(), factory.segment_count());
}
