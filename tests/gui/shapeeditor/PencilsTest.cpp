// The pencils: one step per grid cell, fast strokes drawing every cell they cross, equal flats
// merged by the line and step pencils, and the centred decay stamp wrapping into the first cell.
#include "CurveFixture.h"

namespace
{
using sorbel_test::Surface;

const std::initializer_list<shape_test::Seg> kFlat = { { 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f } };

// A stroke of the pencil of `mode` from shape (x0, v0) to (x1, v1) in one drag step.
void stroke (Surface& s, int mode, float x0, float v0, float x1, float v1)
{
    auto& c = *s.curve;
    c.Mode = mode;
    c.Pencil_Armed = true;
    c.pencil_press (x0 * c.Plot_W, (1.0f - v0) * c.Plot_H);
    c.PENCIL_Draw ((int) (x0 * c.Plot_W), (int) ((1.0f - v0) * c.Plot_H));
    c.PENCIL_Draw ((int) (x1 * c.Plot_W), (int) ((1.0f - v1) * c.Plot_H));
}
}

TEST (Pencils, AFastStepStrokeDrawsEveryCellItCrossesAndMergesEqualFlats)
{
    Surface s (kFlat);
    auto& c = *s.curve;
    c.Plot_W = c.Plot_H = 800.0f;
    c.Grid_X = 8;
    stroke (s, 4, 0.05f, 1.0f, 0.95f, 1.0f); // one fast move across at the top
    EXPECT_EQ (s.shape().segments.size(), 1u); // eight equal steps merged into one flat
    EXPECT_NEAR (s.at (0.5f), 1.0f, 0.01f);

    Surface r (kFlat);
    auto& d = *r.curve;
    d.Plot_W = d.Plot_H = 800.0f;
    d.Grid_X = 8;
    stroke (r, 4, 0.05f, 0.0f, 0.95f, 0.8f); // a rising fast move: every cell gets its own level
    float previous = -1.0f;
    for (int i = 0; i < 8; ++i)
    {
        const float v = r.at (((float) i + 0.5f) / 8.0f);
        EXPECT_GT (v, previous) << i;
        previous = v;
    }
    EXPECT_TRUE (sorbel_test::onGrid (r.shape(), 8));
    EXPECT_FLOAT_EQ (d.Pencil_Cell_X1, 7.0f / 8.0f);
}

TEST (Pencils, TheCentredDecayStampWrapsTheLastHalfCellIntoTheFirst)
{
    Surface s (kFlat);
    auto& c = *s.curve;
    c.Plot_W = c.Plot_H = 800.0f;
    c.Grid_X = 4;
    s.stamp.shift_to_peak = true;
    c.Mode = 2;
    c.Pencil_Armed = true;
    const float x = 0.9f * c.Plot_W; // in the last half of the last cell
    c.pencil_press (x, 0.0f);
    c.PENCIL_Draw ((int) x, 0);
    EXPECT_FLOAT_EQ (c.Pencil_Cell_X1, 0.0f);
    EXPECT_FLOAT_EQ (c.Pencil_Cell_X2, 0.25f);

    // Without the centring it is the last cell; decay strokes keep their steps apart.
    Surface r (kFlat);
    auto& d = *r.curve;
    d.Plot_W = d.Plot_H = 800.0f;
    d.Grid_X = 4;
    stroke (r, 2, 0.9f, 1.0f, 0.9f, 1.0f);
    EXPECT_FLOAT_EQ (d.Pencil_Cell_X1, 0.75f);
    EXPECT_GT (r.shape().segments.size(), 1u);
    EXPECT_EQ (d.History.undo.size(), 1u); // the press took one snapshot
}

TEST (Pencils, TheLinePencilDrawsOneCellPerStepAtThePointer)
{
    Surface s (kFlat);
    auto& c = *s.curve;
    c.Plot_W = c.Plot_H = 800.0f;
    c.Grid_X = 4;
    stroke (s, 1, 0.3f, 0.9f, 0.32f, 0.9f); // a slow move inside cell 1
    EXPECT_FLOAT_EQ (c.Pencil_Cell_X1, 0.25f);
    EXPECT_NEAR (s.at (0.1f), 0.5f, 1e-4f);
    EXPECT_NEAR (s.at (0.9f), 0.5f, 1e-4f);
    EXPECT_NE (s.shape().get_points_vector(), (std::vector<std::pair<float, float>> { { 0.0f, 0.5f }, { 1.0f, 0.5f } }));
}
