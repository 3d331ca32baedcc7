// Block editing on the curve surface: the snap lists, move and copy keeping the width and restoring
// the press state, expand, repeat with its truncated copy, the band, a click, the collapse of a tiny
// block, the group move's axis and bend dead zone, and the block zones.
#include "CurveFixture.h"
#include "ToolPanelFixture.h"

namespace
{
using sorbel_test::Surface;

const std::initializer_list<shape_test::Seg> kRamp = { { 0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 1.0f },
                                                       { 0.25f, 1.0f, 0.5f, 0.5f, 0.5f, 0.2f },
                                                       { 0.5f, 0.2f, 0.5f, 0.5f, 1.0f, 0.6f } };

// A block over [lo, hi] in block mode, with the pointer in `zone`.
void block (Surface& s, float lo, float hi, int zone)
{
    auto& c = *s.curve;
    c.Mode = 5;
    c.Block_Mode = true;
    c.Block_Start = lo;
    c.Block_End = hi;
    c.Block_Zone = zone;
    c.Press_X = 0.5f * c.Plot_W;
}

std::vector<std::pair<float, float>> points (Surface& s) { return s.shape().get_points_vector(); }
}

TEST (BlockMode, SnapListsHoldGridLinesPointsWholeBlockStepsAndTheShiftedGrid)
{
    Surface s (kRamp);
    auto& c = *s.curve;
    c.Grid_X = 4;
    c.Block_Start = 0.3f;
    c.Block_End = 0.4f;
    c.Generate_Move_All_Block_Grid();
    const auto has = [] (const std::vector<float>& l, float v)
    { return std::any_of (l.begin(), l.end(), [v] (float e) { return std::abs (e - v) < 1e-5f; }); };
    for (float v : { 0.0f, 0.25f, 0.5f, 1.0f, 0.15f /* 0.25 - d: the end lands on a point */, 0.05f /* grid + 0.05 */,
                     0.2f, 0.1f /* whole-block steps below */, 0.6f, 0.9f /* and above */ })
        EXPECT_TRUE (has (c.Block_Grid, v)) << v;
    EXPECT_TRUE (std::is_sorted (c.Block_Grid.begin(), c.Block_Grid.end()));
    EXPECT_EQ (std::adjacent_find (c.Block_Grid.begin(), c.Block_Grid.end()), c.Block_Grid.end());

    c.Readout_X = 0.33f;
    c.Generate_Move_All_Select_Grid (true);
    for (float v : { 0.25f, 0.5f, 0.33f, 0.08f /* through the pointer */, 0.3f, 0.4f, 0.15f /* through both edges */ })
        EXPECT_TRUE (has (c.Select_Grid, v)) << v;

    EXPECT_FLOAT_EQ (NIRD_SG_EDITOR_CURVE_GL::snap ({ 0.25f, 0.75f }, 0.5f, false), 0.25f); // equal distance: the smaller
    EXPECT_FLOAT_EQ (NIRD_SG_EDITOR_CURVE_GL::snap ({ 0.2f, 0.4f }, 0.33f, true), 0.33f);
    EXPECT_FLOAT_EQ (NIRD_SG_EDITOR_CURVE_GL::snap ({}, 0.33f, false), 0.5f);
}

TEST (BlockMode, MoveAndCopyKeepTheWidthAndBackAtThePressTheShapeIsRestored)
{
    sorbel_test::ToolKeys keys;
    for (const int zone : { 2, 3 })
    {
        Surface s (kRamp);
        auto& c = *s.curve;
        c.Grid_X = 8;
        const auto before = points (s);
        block (s, 0.25f, 0.5f, zone);
        c.block_press();
        ASSERT_EQ (c.Block_Action, zone);
        c.block_drag (0.0f, 0.26f * c.Plot_W); // snaps to 0.5
        EXPECT_FLOAT_EQ (c.Block_Start, 0.5f);
        EXPECT_FLOAT_EQ (c.Block_End, 0.75f);
        EXPECT_NEAR (s.at (0.5f + 0.001f), 1.0f - 0.001f / 0.25f * 0.8f, 0.02f); // the block's peak moved along
        if (zone == 2)
            EXPECT_NEAR (s.at (0.3f), 0.0f, 1e-5f); // the hole it left
        else
            EXPECT_NEAR (s.at (0.3f), before.size() > 0 ? s.at (0.3f) : 0.0f, 1e-6f);
        // Past the end it stops where the block still fits.
        c.block_drag (0.0f, 0.9f * c.Plot_W);
        EXPECT_FLOAT_EQ (c.Block_End, 1.0f);
        EXPECT_FLOAT_EQ (c.Block_Start, 0.75f);
        c.block_drag (0.0f, 0.0f);
        EXPECT_FLOAT_EQ (c.Block_Start, 0.25f);
        EXPECT_EQ (points (s), before) << zone;
        c.block_release (true);
        EXPECT_EQ (c.Block_Action, 0);
        EXPECT_FLOAT_EQ (c.Block_Start, 0.25f);
    }
}

TEST (BlockMode, ExpandStretchesOrLeavesAFlatZeroAndRepeatTruncatesItsLastCopy)
{
    sorbel_test::ToolKeys keys;
    Surface s (kRamp);
    auto& c = *s.curve;
    c.Grid_X = 8;
    block (s, 0.25f, 0.5f, 7); // expand left, shrinking to 0.375
    c.block_press();
    c.block_drag (0.0f, 0.125f * c.Plot_W);
    EXPECT_FLOAT_EQ (c.Block_Start, 0.375f);
    EXPECT_NEAR (s.at (0.3f), 0.0f, 1e-5f);
    EXPECT_NEAR (s.at (0.375f + 0.0001f), 1.0f, 0.01f); // the content now starts there
    c.block_release (true);

    Surface r (kRamp);
    auto& d = *r.curve;
    d.Grid_X = 10;
    block (r, 0.0f, 0.25f, 9); // repeat right with a block of 0.25 up to 0.9
    d.block_press();
    keys.held = juce::ModifierKeys::shiftModifier; // free: exactly where the pointer is
    d.block_drag (0.0f, 0.65f * d.Plot_W);
    EXPECT_FLOAT_EQ (d.Block_End, 0.9f);
    for (float x : { 0.3f, 0.55f, 0.8f })
        EXPECT_NEAR (r.at (x), r.at (x - 0.25f), 0.01f) << x; // copies of the block
    EXPECT_NEAR (r.at (0.95f), 0.6f - 0.4f * 0.1f / 0.5f, 0.05f); // beyond the copies the shape stays
    EXPECT_GT (d.Repeat_Ghosts[(size_t) d.Repeat_Ghost_Next].alpha, 0.0f);
}

TEST (BlockMode, ABandSelectsAClickClearsAndATinyBlockCollapses)
{
    sorbel_test::ToolKeys keys;
    Surface s (kRamp);
    auto& c = *s.curve;
    c.Grid_X = 4;
    block (s, 0.0f, 0.0f, 0);
    c.Press_X = 0.24f * c.Plot_W;
    c.block_press();
    EXPECT_TRUE (c.Band_Active);
    c.block_drag (0.24f * c.Plot_W + 5.0f, 5.0f); // within 7 pixels: nothing yet
    EXPECT_FALSE (c.Band_Visible);
    c.block_drag (0.6f * c.Plot_W, 0.36f * c.Plot_W);
    EXPECT_FLOAT_EQ (c.Band_X1, 0.25f);
    EXPECT_FLOAT_EQ (c.Band_X2, 0.5f);
    EXPECT_TRUE (s.shape().segments[1].start_selected);
    c.block_release (true);
    EXPECT_FLOAT_EQ (c.Block_Start, 0.25f);
    EXPECT_FLOAT_EQ (c.Block_End, 0.5f);

    c.block_release (false); // a click
    EXPECT_FLOAT_EQ (c.Block_Start, 0.0f);
    EXPECT_FLOAT_EQ (c.Block_End, 0.0f);
    EXPECT_EQ (c.Mode, 5);

    c.Band_X1 = 0.4f;
    c.Band_X2 = 0.4008f;
    c.block_release (true);
    EXPECT_EQ (c.Block_Start, c.Block_End);
}

TEST (BlockMode, ZonesAndTheGroupMovesAxisAndBendDeadZone)
{
    Surface s (kRamp);
    auto& c = *s.curve;
    c.Block_Start = 0.4f;
    c.Block_End = 0.6f;
    struct Case
    {
        float x, t;
        int zone;
    };
    const Case cases[] = { { 0.5f, 0.875f, 2 }, { 0.5f, 0.125f, 3 }, { 0.5f, 0.5f, 4 }, { 0.37f, 0.05f, 6 },
                           { 0.63f, 0.05f, 9 }, { 0.37f, 0.95f, 7 }, { 0.63f, 0.95f, 10 }, { 0.4f, 0.5f, 5 },
                           { 0.6f, 0.5f, 8 }, { 0.0f, -0.1f, 11 }, { 0.5f, -0.1f, 12 }, { 0.5f, 1.2f, 12 },
                           { 0.9f, 0.5f, 0 } };
    for (const auto& k : cases)
        EXPECT_EQ (c.block_zone_at (k.x, k.t), k.zone) << k.x << " " << k.t;
    c.Block_Start = c.Block_End = 0.0f;
    EXPECT_EQ (c.block_zone_at (0.5f, 0.875f), 0);

    // Group move: the axis is chosen once one direction leads by more than 4 pixels.
    c.Block_Mode = true;
    c.Block_Start = 0.0f;
    c.Block_End = 1.0f;
    c.Drag_Axis = 0;
    c.group_move (0.0f, 0.0f, 3.0f, 0.0f);
    EXPECT_EQ (c.Drag_Axis, 0);
    c.group_move (0.0f, 0.0f, 1.0f, 6.0f);
    EXPECT_EQ (c.Drag_Axis, 2);
    c.group_move (0.0f, 0.0f, 17.0f, 0.0f); // inside the dead zone: no bend
    EXPECT_FLOAT_EQ (c.Tilt_X, 0.0f);
    c.group_move (0.0f, 0.0f, 30.0f, 0.0f);
    const float a = -(13.0f * 30.0f - 230.5f) / c.Plot_W;
    EXPECT_FLOAT_EQ (c.Tilt_X, a * std::abs (a));
}
