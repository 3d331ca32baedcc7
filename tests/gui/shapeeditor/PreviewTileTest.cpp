// The preview tile: its column cache (sizes, exact jumps, two starts in one column), the math
// transform it shows only for tagged nodes, flash timing, the delete cross through the tool panel,
// and a browser tile's rating file.
#include "ToolPanelFixture.h"
#include "gui/shapeeditor/LevelColours.h"
#include "gui/shapeeditor/PreviewTile.h"
#include "gui/shapeeditor/TileRateLabel.h"
#include "shapes/FastBezier.h"
#include "support/ManualUiClock.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
NIRD_SHAPE_Store shapeOf (std::initializer_list<NIRD_SHAPE_SEGMENT_Store> segments)
{
    NIRD_SHAPE_Store s;
    for (const auto& seg : segments)
        s.push_segment (seg);
    return s;
}

std::vector<float> columns (const NIRD_SHAPE_Store& s, int n)
{
    static fast_Bezier curves;
    std::vector<float> out ((size_t) n, -7.0f);
    NIRD_SHAPE_PREVIEW_CONTAINER::fill_columns (s, n, &curves, out.data());
    return out;
}

// A tile of shape `index` of `node`, laid out at w x h.
std::unique_ptr<NIRD_SHAPE_PREVIEW_CONTAINER> tileOf (SG* node, int index, int w = 120, int h = 80)
{
    auto t = std::make_unique<NIRD_SHAPE_PREVIEW_CONTAINER> (node, 0, 1, 2, 3, index, nullptr);
    t->stopTimer();
    t->setSize (w, h);
    t->update_SG_Current (node, true);
    return t;
}
}

TEST (PreviewTileCache, ColumnsFollowTheWidthWithinOneAnd1024)
{
    struct Case
    {
        int width, columns;
    };
    for (const auto c : { Case { 0, 1 }, Case { 8, 1 }, Case { 9, 1 }, Case { 10, 2 }, Case { 1032, 1024 }, Case { 2000, 1024 } })
        EXPECT_EQ (NIRD_SHAPE_PREVIEW_CONTAINER::columns_for_width (c.width), c.columns) << c.width;

    std::unique_ptr<SG> node (sorbel_test::toolNode (1));
    auto tile = tileOf (node.get(), 0, 2000, 80);
    EXPECT_EQ (tile->Pixel_Count, 1024);
    tile->setSize (8, 80);
    EXPECT_EQ (tile->Pixel_Count, 1);
}

TEST (PreviewTileCache, JumpsStayExactAndTwoStartsInOneColumnTakeTheNext)
{
    // A step: 0.2 up to x 0.5, then a vertical jump to 0.9.
    const auto step = shapeOf ({ { 0.0f, 0.2f, 0.5f, 0.5f, 0.5f, 0.2f }, { 0.5f, 0.9f, 0.5f, 0.5f, 1.0f, 0.9f } });
    const auto c = columns (step, 100);
    EXPECT_NEAR (c[49], 0.2f, 1e-4f);
    EXPECT_FLOAT_EQ (c[50], 0.9f);
    EXPECT_FLOAT_EQ (c[99], 0.9f);

    // Starts at 0.500 and 0.504 fall into column 50 of 100: the second takes column 51.
    const auto pair = shapeOf ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.3f },
                                 { 0.5f, 0.3f, 0.5f, 0.5f, 0.504f, 0.7f },
                                 { 0.504f, 0.7f, 0.5f, 0.5f, 1.0f, 0.1f } });
    const auto d = columns (pair, 100);
    EXPECT_FLOAT_EQ (d[50], 0.3f);
    EXPECT_FLOAT_EQ (d[51], 0.7f);
    EXPECT_FLOAT_EQ (d[99], 0.1f);

    // One column holds every start; no shape is a flat zero; past the last segment is one 0.5.
    EXPECT_EQ (columns (pair, 1), (std::vector<float> { 0.1f }));
    EXPECT_EQ (columns (NIRD_SHAPE_Store(), 4), (std::vector<float> (4, 0.0f)));
    const auto half = shapeOf ({ { 0.0f, 0.4f, 0.5f, 0.5f, 0.5f, 0.4f } });
    const auto h = columns (half, 10);
    EXPECT_FLOAT_EQ (h[5], 0.5f);
    EXPECT_FLOAT_EQ (h[9], 0.4f);
}

TEST (PreviewTile, TheMathTransformShowsOnlyOnTaggedNodes)
{
    std::unique_ptr<SG> node (sorbel_test::toolNode (3));
    for (auto& s : node->shapes)
    {
        s->SMM = 271;
        s->SMP = 64;
    }
    auto plain = tileOf (node.get(), 1);
    EXPECT_EQ (plain->Math_Id, 0);
    EXPECT_EQ (plain->Math_Param, 2048);
    plain->Update_Shape_from_engine (node->shapes[2].get());
    EXPECT_EQ (plain->Math_Id, 0);

    std::snprintf (node->rec->SG_FINAL_LABEL, sizeof (node->rec->SG_FINAL_LABEL), "X:%s:Y", kMathNodeTag);
    auto tagged = tileOf (node.get(), 1);
    EXPECT_EQ (tagged->Math_Id, 271);
    EXPECT_EQ (tagged->Math_Param, 64);

    struct Case
    {
        int id;
        juce::uint32 colour;
    };
    // Own colours, a category's colour (Add Centered is arithmetic), and grey past the table.
    for (const auto c : { Case { 271, 0xff52d6a4 }, Case { 42, 0xff9cb3cc }, Case { 1, 0xffaa873b }, Case { 0, 0xff888888 },
                          Case { 314, 0xff888888 }, Case { -3, 0xff888888 } })
        EXPECT_EQ (NIRD_SHAPE_PREVIEW_CONTAINER::getMathTransformColour (c.id), c.colour) << c.id;
}

TEST (PreviewTile, FlashesFallAtTheirRates)
{
    std::unique_ptr<SG> node (sorbel_test::toolNode (1));
    auto tile = tileOf (node.get(), 0);
    // dt is 0.004 per millisecond.
    tile->Flash = 1.16f;
    tile->advance (0.004f * 100.0f);
    EXPECT_NEAR (tile->Flash, 1.012f, 1e-3f); // still blinking after 0.1 s
    tile->advance (0.004f * 20.0f);
    EXPECT_LT (tile->Flash, 1.0f);
    tile->advance (0.004f * 670.0f);
    EXPECT_EQ (tile->Flash, 0.0f);

    tile->Flash = 0.8f;
    tile->advance (0.004f * 530.0f);
    EXPECT_GT (tile->Flash, 0.0f);
    tile->advance (0.004f * 20.0f);
    EXPECT_EQ (tile->Flash, 0.0f);

    tile->Flash_Green = 1.0f;
    tile->Flash_Violet = 1.0f;
    tile->advance (0.004f * 1000.0f);
    EXPECT_NEAR (tile->Flash_Green, 0.6f, 1e-4f);
    EXPECT_NEAR (tile->Flash_Violet, 0.32f, 1e-4f);
}

TEST (PreviewTile, TheCrossAsksTheToolPanelToDeleteUnlessItIsTheLastShape)
{
    for (const int shapes : { 1, 3 })
    {
        sorbel_test::ToolWindow w (shapes);
        auto& tile = *w.panel.Tiles[0];
        tile.handleCommandMessage (NIRD_SHAPE_PREVIEW_CONTAINER::kHover);
        EXPECT_TRUE (tile.Close_Button->isVisible());
        tile.handleCommandMessage (NIRD_SHAPE_PREVIEW_CONTAINER::kCross);
        EXPECT_TRUE (tile.Delete_Pending);
        const auto r = w.records();
        if (shapes == 1)
            EXPECT_TRUE (r.empty());
        else
        {
            ASSERT_EQ (r.size(), 1u);
            EXPECT_EQ (r[0].id, 1068);
            EXPECT_EQ (r[0].e, 0);
        }
    }
}

TEST (PreviewTile, StarsWriteAndClearTheRatingFile)
{
    const juce::File folder = juce::File (sorbel_test::useTemporaryHome()).getChildFile ("tile-ratings");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto shapeFile = folder.getChildFile ("Lead_0.xml");
    const auto ratingFile = folder.getChildFile ("Lead_0.txt");
    std::unique_ptr<SG> node (sorbel_test::toolNode (1));
    auto tile = tileOf (node.get(), 0, 120, 80);
    tile->Browser_Mode = true;

    struct Read
    {
        const char* text;
        int rating;
    };
    // Letters, a huge number and a sign read safely; a folder reads as no rating.
    for (const auto c : { Read { "3", 3 }, Read { "2 \n", 2 }, Read { "abc", 0 }, Read { "99999999999999999999", 5 }, Read { "-4", 0 } })
    {
        ratingFile.replaceWithText (c.text);
        tile->set_preview_Path (shapeFile.getFullPathName());
        EXPECT_EQ (tile->Rating, c.rating) << c.text;
    }
    ratingFile.deleteFile();
    ratingFile.createDirectory();
    tile->set_preview_Path (shapeFile.getFullPathName());
    EXPECT_EQ (tile->Rating, 0);
    ratingFile.deleteRecursively();

    // Star k is centred at (k * round(w / 6), 0.88 of that).
    const auto press = [&] (int k)
    {
        const juce::Point<float> at ((float) k * 20.0f, 0.88f * 20.0f);
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        tile->mouseDown (juce::MouseEvent (source, at, {}, 1.0f, 0, 0, 0, 0, tile.get(), tile.get(), juce::Time(), at, juce::Time(), 1, false));
    };
    press (3);
    EXPECT_EQ (tile->Rating, 3);
    EXPECT_EQ (ratingFile.loadFileAsString(), "3");
    // A write that cannot be made (the temporary's place held by a folder with something in it)
    // keeps the old rating on the disk.
    const auto blocker = folder.getChildFile (".Lead_0.txt.tmp");
    blocker.getChildFile ("held").create();
    press (4);
    EXPECT_EQ (tile->Rating, 4);
    EXPECT_EQ (ratingFile.loadFileAsString(), "3");
    blocker.deleteRecursively();
    press (5);
    EXPECT_EQ (ratingFile.loadFileAsString(), "5");
    press (5);
    EXPECT_EQ (tile->Rating, 0);
    EXPECT_FALSE (ratingFile.exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0); // no temporary left behind
}

namespace
{
juce::Image painted (NIRD_SHAPE_PREVIEW_CONTAINER& tile)
{
    juce::Image image (juce::Image::ARGB, tile.getWidth(), tile.getHeight(), true);
    juce::Graphics g (image);
    tile.paint (g);
    return image;
}

void expectColour (juce::Colour got, juce::Colour expected, int tolerance, const char* what)
{
    EXPECT_NEAR (got.getRed(), expected.getRed(), tolerance) << what;
    EXPECT_NEAR (got.getGreen(), expected.getGreen(), tolerance) << what;
    EXPECT_NEAR (got.getBlue(), expected.getBlue(), tolerance) << what;
}
}

TEST (PreviewTilePaint, TheCurveStartsAtTheShapesStartPhase)
{
    // A step: 0 over the first half, 1 over the second. At 120 px the tile has 112 columns.
    std::unique_ptr<SG> node (sorbel_test::toolNode (2));
    auto tile = tileOf (node.get(), 1);
    auto step = shapeOf ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f }, { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
    const int row = 17; // a fifth down the curve's height: filled only where the step is high
    struct Case
    {
        float start;
        int column;
        bool filled;
    };
    for (const auto c : { Case { 0.0f, 14, false }, Case { 0.0f, 42, false }, Case { 0.0f, 98, true }, Case { 0.25f, 14, false },
                          Case { 0.25f, 42, true }, Case { 0.25f, 70, true }, Case { 0.25f, 98, false } })
    {
        step.ST = c.start;
        tile->Update_Shape_from_engine (&step);
        const auto px = painted (*tile).getPixelAt (c.column + 4, row);
        EXPECT_EQ (px.getBrightness() > 0.2f, c.filled) << c.start << " column " << c.column;
    }
}

TEST (PreviewTilePaint, SelectionDecidesGroundFillAndFrame)
{
    // Shapes flat at 1, so every column is filled from the top; shape 0 is the current one.
    std::unique_ptr<SG> node (sorbel_test::toolNode (2));
    node->rec->SG_COLOR_DEFAULT = 3;
    const auto full = shapeOf ({ { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
    const int w = 120, h = 80, row = 40;
    // The fill's opacity at a row: 0.46 at the top to 0.7 at the bottom, times 0.88 when not selected.
    const auto fillAlpha = [h] (int y, bool selected)
    { return (selected ? 1.0f : 0.88f) * (0.46f + 0.24f * ((float) y + 0.5f) / (float) h); };

    auto selected = tileOf (node.get(), 0, w, h);
    selected->Update_Shape_from_engine (&full);
    auto image = painted (*selected);
    const auto ground = juce::Colour (0xff0d0d0d).interpolatedWith (juce::Colours::white, 0.07f);
    expectColour (image.getPixelAt (60, row), ground.overlaidWith (juce::Colour (_get_Level_Color (3)).withAlpha (fillAlpha (row, true))), 4,
                  "selected fill on the lightened ground");
    EXPECT_EQ (image.getPixelAt (3, row).getARGB(), 0xff52a8f1u) << "selected frame";
    selected->Grid_Mode = true;
    EXPECT_EQ (painted (*selected).getPixelAt (3, row).getARGB(), 0xffffd200u) << "frame in grid mode";

    auto other = tileOf (node.get(), 1, w, h);
    other->Update_Shape_from_engine (&full);
    image = painted (*other);
    expectColour (image.getPixelAt (60, row), juce::Colours::black.overlaidWith (juce::Colours::lightgrey.withAlpha (fillAlpha (row, false))), 4,
                  "unselected fill 12 % fainter on black");
    // The thin frame (0.7 px about x 4) only partly covers the column left of the tile's ground.
    const auto edge = image.getPixelAt (3, row);
    EXPECT_GT (edge.getAlpha(), 0x20);
    EXPECT_LT (edge.getAlpha(), 0x80);
    expectColour (edge, juce::Colours::lightgrey, 8, "thin frame");

    // The tile of the current shape with its add button wears the add frame.
    auto add = tileOf (node.get(), -1, w, h);
    EXPECT_EQ (painted (*add).getPixelAt (3, row).getARGB(), 0xfff962a2u);
}

TEST (PreviewTilePaint, AHoveredSetInTrashModeShowsTheCross)
{
    std::unique_ptr<SG> node (sorbel_test::toolNode (1));
    auto tile = tileOf (node.get(), 0);
    tile->Browser_Mode = true;
    const auto flat = shapeOf ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
    tile->add_Container_LFO_SHAPE (new NIRD_SHAPE_Store (&flat));
    tile->Update_Shape_to_pixel();
    tile->Hover = true;
    const auto centre = [&tile] { return painted (*tile).getPixelAt (tile->getWidth() / 2, tile->getHeight() / 2).getARGB(); };
    EXPECT_NE (centre(), 0xffff8b8bu);
    tile->Trash_Mode = true;
    EXPECT_EQ (centre(), 0xffff8b8bu);
    tile->Hover = false;
    EXPECT_NE (centre(), 0xffff8b8bu);
}

TEST (PreviewTilePaint, APatternGridShapeShowsItsNestedHexagons)
{
    // Level 3 of a grid shape: the grey, amber and green outlines and the white centre dot, their
    // left edges where the fitted hexagons put them (side 0.55, 0.38, 0.21 of 1.1 h; 0.866 of
    // that wide). The curve lies on the bottom edge, so nothing covers them.
    std::unique_ptr<SG> node (sorbel_test::toolNode (1));
    auto& shape = *node->shapes[0];
    shape.clear_segments();
    shape.push_segment ({ 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f });
    shape.eS[20] = 1;
    shape.eS[21] = 3;
    auto tile = tileOf (node.get(), 0, 120, 80);
    const auto image = painted (*tile);
    struct Case
    {
        int x;
        juce::uint32 colour;
    };
    for (const auto c : { Case { 39, 0xffaeaeae }, Case { 45, 0xffffc65d }, Case { 52, 0xffb8f4b8 }, Case { 60, 0xffffffff } })
        expectColour (image.getPixelAt (c.x, 40), juce::Colour (c.colour), 6, "grid badge");
    // A shape of the pattern grid's level 0 whose values say nothing draws no badge.
    shape.eS[20] = 0;
    shape.eS[21] = 0;
    tile->update_SG_Current (node.get(), true);
    EXPECT_EQ (painted (*tile).getPixelAt (39, 40), painted (*tile).getPixelAt (100, 40));
}

TEST (PreviewTilePaint, TheMathBadgeTakesItsTransformsColour)
{
    // Curves on the bottom edge; the badge box of a 120 x 80 tile runs from (11, 15), 66 x 21.6.
    std::unique_ptr<SG> node (sorbel_test::toolNode (2));
    std::snprintf (node->rec->SG_FINAL_LABEL, sizeof (node->rec->SG_FINAL_LABEL), "%s", kMathNodeTag);
    for (auto& s : node->shapes)
    {
        s->clear_segments();
        s->push_segment ({ 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f });
        s->SMM = 271;
    }
    const juce::Colour gain (0xff52d6a4);
    auto second = tileOf (node.get(), 1);
    second->Tile_View = true;
    second->resized();
    auto image = painted (*second);
    expectColour (image.getPixelAt (16, 26), gain, 3, "badge");
    expectColour (image.getPixelAt (110, 8), gain.interpolatedWith (juce::Colours::black, 0.44f), 3, "math ground");

    // The first tile keeps the node's ground and shows its badge at half strength.
    auto first = tileOf (node.get(), 0);
    first->Tile_View = true;
    first->resized();
    image = painted (*first);
    const auto ground = juce::Colour (0xff0d0d0d).interpolatedWith (juce::Colours::white, 0.07f);
    expectColour (image.getPixelAt (16, 26), ground.overlaidWith (gain.withAlpha (0.5f)), 4, "half badge");
    expectColour (image.getPixelAt (110, 8), ground, 3, "node ground");

    // Without the rate label shown there is no badge; an untagged node has none either.
    second->Tile_View = false;
    second->resized();
    EXPECT_NE (painted (*second).getPixelAt (16, 26), gain);
    node->rec->SG_FINAL_LABEL[0] = 0;
    second->Tile_View = true;
    second->update_SG_Current (node.get(), true);
    second->resized();
    expectColour (painted (*second).getPixelAt (16, 26), juce::Colours::black, 2, "untagged");
}

TEST (PreviewTile, BrokenShapesPaintWithoutFault)
{
    std::unique_ptr<SG> node (sorbel_test::toolNode (2));
    auto& s = *node->shapes[1];
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    s.push_segment (NIRD_SHAPE_SEGMENT_Store { nan, inf, nan, 0.5f, -inf, nan });
    s.ST = nan;
    s.SP = inf;
    s.SMM = 999999;
    s.eS[20] = 1;
    s.eS[21] = 1 << 30;
    std::snprintf (node->rec->SG_FINAL_LABEL, sizeof (node->rec->SG_FINAL_LABEL), "%s", kMathNodeTag);
    for (const int w : { 1, 9, 120, 1500 })
    {
        auto tile = tileOf (node.get(), 1, w, 80);
        tile->Tile_View = true;
        tile->Flash = 1.16f;
        tile->Flash_Green = tile->Flash_Violet = 1.0f;
        tile->resized();
        juce::Image image (juce::Image::ARGB, w, 80, true);
        juce::Graphics g (image);
        tile->paint (g);
        EXPECT_EQ (tile->Rate_Label->Speed, 1000.0f);
        EXPECT_EQ (NIRD_SHAPE_PREVIEW_CONTAINER::getMathTransformColour (tile->Math_Id), 0xff888888u);
    }
}
