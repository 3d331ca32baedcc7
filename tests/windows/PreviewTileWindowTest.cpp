// The tool panel's shape tiles in a real window: the engine rebuilds them (505, then one 506 per
// shape), the selected tile's frame, and a tile the engine flashes, probed at computed pixels.
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "messages/CommandRecordSupport.h"
#include "windows/ShapeEditorWindowFixture.h"

using namespace sorbel_window;

class PreviewTileWindow : public OpenShapeEditor
{
protected:
    // Asks the engine for every tile again and waits for the answer.
    void rebuildTiles()
    {
        const auto& r = *node->rec;
        const auto since = s.log.taken.size();
        s.editor().___POST (true, sorbel::cmd::refresh_all_shape_tiles, false, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, 0.0f, 0.0f, 0.0f,
                            0, 0, 0, nullptr, nullptr);
        ASSERT_NE (s.await (true, sorbel_test::RecordLog::id (sorbel::cmd::shape_tile), 400, since), nullptr);
        pump (40);
    }
    // The window reaches its full size over a few of its ticks; the tiles follow it.
    void awaitFullSizeTiles()
    {
        auto& tools = window->tools;
        for (int i = 0; i < 100 && (tools.Tiles[0] == nullptr || tools.Tiles[0]->getWidth() <= 20); ++i)
            pump (20);
    }
    // The selected tile's ground: the node's tile colour (or near-black) lightened 7 %.
    juce::Colour selectedGround() const
    {
        const auto c = window->SG_Current->rec->SG_COLOR[1];
        return juce::Colour (c != 0 ? c : 0xff0d0d0d).interpolatedWith (juce::Colours::white, 0.07f);
    }
};

TEST_F (PreviewTileWindow, TheEngineRebuildsTheTilesAndTheSelectedOneWearsTheBlueFrame)
{
    auto& tools = window->tools;
    // An empty column first: the engine's shapes must reach it anyway.
    tools.Array->clear_items();
    for (auto& t : tools.Tiles)
        t.reset();
    rebuildTiles();
    awaitFullSizeTiles();
    ASSERT_EQ (tools.Array->get_Current_Size(), (int) node->shapes.size());
    auto& tile = *tools.Tiles[0];
    ASSERT_GT (tile.getWidth(), 20);
    EXPECT_EQ (tile.Tile_Shape->segment_count(), 2);
    EXPECT_FLOAT_EQ (tile.Tile_Shape->segments()[0].y1, 0.1f);

    tile.stopTimer();
    tile.Flash = tile.Flash_Green = tile.Flash_Violet = 0.0f;
    // A size of its own, so that the frame (0.07 of the height) covers whole pixels whatever the
    // window's size.
    tile.setSize (120, 80);
    const auto image = snapshot (tile, "preview_tile_selected");
    const int w = tile.getWidth(), h = tile.getHeight();
    const float H = (float) (h - 5);
    // The frame's left edge (0.07 of the height thick, centred on x 4) in the accent blue.
    expectNear (image.getPixelAt (4, h / 2), juce::Colour (0xff52a8f1), 6, "selected frame");
    // Above the curve's rise near the start: the selected ground.
    const int gx = 4 + juce::roundToInt (0.03f * (float) (w - 8)), gy = juce::roundToInt (2.5f + 0.3f * H);
    expectNear (image.getPixelAt (gx, gy), selectedGround(), 4, "selected ground");
    // The curve's peak at x 0.5, value 0.8: filled below, ground above.
    const int px = 4 + (w - 8) / 2;
    EXPECT_GT (image.getPixelAt (px, juce::roundToInt (2.5f + 0.4f * H)).getBrightness(),
               image.getPixelAt (px, juce::roundToInt (2.5f + 0.1f * H)).getBrightness() + 0.1f);
    tools.Array->refresh_comp_sizes();
    tile.startTimer (NIRD_SHAPE_PREVIEW_CONTAINER::kTimerMs);
}

TEST_F (PreviewTileWindow, AFlashFromTheEngineWhitensTheTile)
{
    auto& tools = window->tools;
    awaitFullSizeTiles();
    ASSERT_NE (tools.Tiles[0], nullptr);
    ASSERT_GT (tools.Tiles[0]->getWidth(), 20);
    auto* flash = makeRecord (sorbel::cmd::flash_shape_tile, 0);
    flash->f = 0;
    s.postToInterface (flash);
    pump (3);
    auto& tile = *tools.Tiles[0];
    ASSERT_GT (tile.Flash, 0.7f);
    ASSERT_LE (tile.Flash, 0.8f);
    tile.stopTimer();
    const float f = tile.Flash;
    tile.setSize (120, 80);
    const auto image = snapshot (tile, "preview_tile_flashed");
    const int w = tile.getWidth(), h = tile.getHeight();
    const float H = (float) (h - 5);
    const int gx = 4 + juce::roundToInt (0.03f * (float) (w - 8)), gy = juce::roundToInt (2.5f + 0.3f * H);
    expectNear (image.getPixelAt (gx, gy), selectedGround().interpolatedWith (juce::Colours::white, (float) juce::roundToInt (f * 255.0f) / 255.0f),
                4, "flashed ground");
    tools.Array->refresh_comp_sizes();
    tile.startTimer (NIRD_SHAPE_PREVIEW_CONTAINER::kTimerMs);
}
