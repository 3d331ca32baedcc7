// The pattern-grid screen's vector paths, built once: the honeycomb in three layers (outline, inner
// fill, the accent of every other style band), the eight style-region masks, the icons in their own
// design units (drawing fits each into its box) and the word mark.
#include "gui/shapeeditor/PatternGridScreen.h"

#include <initializer_list>

namespace pg = sorbel::patterngrid;

namespace
{
using Points = std::initializer_list<juce::Point<float>>;

// Opens a sub-path of its own, so one Path can gather many figures, and closes it back to its
// first point.
void addClosed (juce::Path& p, Points points)
{
    bool first = true;
    for (const auto& q : points)
    {
        if (first)
            p.startNewSubPath (q);
        else
            p.lineTo (q);
        first = false;
    }
    p.closeSubPath();
}

void addHexagon (juce::Path& p, juce::Point<float> centre, float radius)
{
    // Angle 0 puts the first corner straight up, and the radius reaches to the corners, not to the
    // flat sides.
    p.addPolygon (centre, 6, radius, 0.0f);
}

// A circle of four cubic quarters whose handles stand 14 units off each quarter point.
void addPawToe (juce::Path& p, float cx, float cy)
{
    // 14 / 26 is about 0.54, near the 0.552 that makes a cubic quarter look round; a change of r
    // needs h changed with it.
    constexpr float r = 26.0f, h = 14.0f;
    p.startNewSubPath (cx, cy - r);
    p.cubicTo (cx + h, cy - r, cx + r, cy - h, cx + r, cy);
    p.cubicTo (cx + r, cy + h, cx + h, cy + r, cx, cy + r);
    p.cubicTo (cx - h, cy + r, cx - r, cy + h, cx - r, cy);
    p.cubicTo (cx - r, cy - h, cx - h, cy - r, cx, cy - r);
    p.closeSubPath();
}

juce::Path cellHexagon()
{
    juce::Path p;
    // The corners stand 40 units from the centre (40, 40), one of them straight up: 40 + 40 * sin
    // 60 degrees = 74.641.
    addClosed (p, { { 40, 80 }, { 74.641f, 60 }, { 74.641f, 20 }, { 40, 0 }, { 5.35898f, 20 }, { 5.35899f, 60 } });
    return p;
}
}

juce::Path _GET_PATH_LOGO_MOTIFLOOM (bool withDot)
{
    juce::Path p;
    // Four glyphs of straight edges and quadratic bows, side by side in 543..624 x 435..522.
    addClosed (p, { { 543, 522 }, { 543, 435 }, { 551.5f, 460 }, { 560, 435 }, { 560, 522 }, { 555, 522 },
                    { 555, 462 }, { 551.5f, 475 }, { 548, 462 }, { 548, 522 } });

    p.startNewSubPath (573.2f, 435);
    p.quadraticTo (581.7f, 435, 581.7f, 478.5f);
    p.quadraticTo (581.7f, 522, 573.2f, 522);
    p.quadraticTo (564.7f, 522, 564.7f, 478.5f);
    p.quadraticTo (564.7f, 435, 573.2f, 435);
    p.closeSubPath();
    // The counter runs the other way round, so the non-zero rule leaves it open.
    p.startNewSubPath (573.2f, 442);
    // Set in by 7 units at top and bottom and by 5 at the sides, which is the stroke width of this
    // glyph.
    p.quadraticTo (569.7f, 442, 569.7f, 478.5f);
    p.quadraticTo (569.7f, 515, 573.2f, 515);
    p.quadraticTo (576.7f, 515, 576.7f, 478.5f);
    p.quadraticTo (576.7f, 442, 573.2f, 442);
    p.closeSubPath();

    addClosed (p, { { 586.3f, 435 }, { 603.3f, 435 }, { 603.3f, 442 }, { 597.3f, 442 }, { 597.3f, 522 }, { 592.3f, 522 },
                    { 592.3f, 442 }, { 586.3f, 442 } });

    p.startNewSubPath (607, 522);
    p.lineTo (607, 450);
    p.quadraticTo (607, 435, 622, 435);
    p.lineTo (624, 435);
    p.lineTo (624, 442);
    p.lineTo (622, 442);
    p.quadraticTo (612, 442, 612, 452);
    p.lineTo (612, 474);
    p.lineTo (621, 474);
    p.lineTo (621, 481);
    p.lineTo (612, 481);
    p.lineTo (612, 522);
    p.closeSubPath();

    // The dot is centred on (458, 478), left of the glyphs and level with their middle. It widens
    // the path's bounds, so fitting the path to a box then places the glyphs differently.
    if (withDot)
        p.addEllipse (447.08f, 467.08f, 21.84f, 21.84f);
    return p;
}

// Makes no test of its own in spite of the name: resized() guards the call with paths_needed.
// Paths are cleared or assigned before they are filled, so another call rebuilds them without
// doubling any figure.
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::Create_Pathes_if_needed()
{
    honeycomb_outline.clear();
    honeycomb_fill.clear();
    level0_accent.clear();
    for (auto& region : style_regions)
        region.clear();

    for (int i = 0; i < pg::kRows; ++i)
    {
        for (int j = 0; j < pg::kColumns; ++j)
        {
            // Cells are numbered row by row: row 2, column 5 is 43 * 2 + 5 = 91.
            const int cell = pg::kColumns * i + j;
            const auto c = pg::cellCentre (cell);
            // Cell 0 gets a small circle in the outline and neither fill nor accent, in keeping
            // with the timer, which treats a hover cell of 0 as no hover.
            if (cell == 0)
            {
                honeycomb_outline.addEllipse (c.x - 2.2f, c.y - 2.2f, 4.4f, 4.4f);
                continue;
            }
            addHexagon (honeycomb_outline, c, pg::kCellRadius);
            addHexagon (honeycomb_fill, c, 3.65f);
            // Rows 3 to 5, 9 to 11, 15 to 17 and 21 to 23 have an odd band number. Row 24 gives 24
            // / 3 = 8, which is even, so the second test adds it to the last band.
            if ((i / 3) % 2 == 1 || i > 20)
                addHexagon (level0_accent, c, 3.65f);
        }
    }

    // Region k covers every band but k, its edges stepped along the neighbouring rows' hexagons.
    for (int k = 0; k < pg::kStyles; ++k)
    {
        auto& p = style_regions[(size_t) k];
        // Style 2 has rows 6 to 8; style 7 has four rows, 21 to 24, since 25 rows do not divide by
        // three.
        const int top = 3 * k, bottom = k == pg::kStyles - 1 ? pg::kRows - 1 : 3 * k + 2;
        // The part above the band: hexagons of the row just above shape the edge and the rectangle
        // covers the rest. Band 0 has nothing above it, as the last band has nothing below.
        if (k >= 1)
        {
            for (int j = 0; j < pg::kColumns; ++j)
                addHexagon (p, pg::cellCentre (pg::kColumns * (top - 1) + j).translated (0.0f, -2.5f), 6.8f);
            const float x = pg::rowOffset (top - 2) - 50.0f;
            // Rectangle and hexagons run the same way round, so where they overlap the non-zero
            // rule joins them instead of cutting holes.
            p.addRectangle (x, -5.0f, pg::rowOffset (top - 2) + 5000.0f, pg::kRowStep * (float) (top - 1) + 10.0f);
        }
        if (k <= pg::kStyles - 2)
        {
            for (int j = 0; j < pg::kColumns; ++j)
                addHexagon (p, pg::cellCentre (pg::kColumns * (bottom + 1) + j).translated (0.0f, 2.5f), 6.8f);
            const float t = pg::kRowStep * (float) (bottom + 1) + 5.0f;
            p.addRectangle (pg::rowOffset (bottom + 2) - 50.0f, t, pg::rowOffset (bottom + 2) + 5000.0f, 200.0f - t);
        }
    }

    cell_hexagon = cellHexagon();
    recall_icon = cellHexagon();
    // Two hands from the centre, one up and one to the right. The line runs out and back over
    // itself and encloses no area, so the hands show only when the icon is stroked.
    addClosed (recall_icon, { { 40, 13.2f }, { 40, 40 }, { 63.2f, 40 }, { 40, 40 } });

    preview_icon.clear();
    preview_icon.addEllipse (7.5f, 47.5f, 5.0f, 5.0f);
    // Dot and both arcs share the centre (10, 50). The angles run clockwise from the top, about 45
    // to 135 degrees, so the arcs open to the right; the last argument is the inner radius as a
    // share of the outer.
    preview_icon.addPieSegment (1.5f, 41.5f, 17.0f, 17.0f, 0.79379636f, 2.3477964f, 0.55f);
    preview_icon.addPieSegment (-4.0f, 36.0f, 28.0f, 28.0f, 0.79379636f, 2.3477964f, 0.77f);

    plus_icon.clear();
    addClosed (plus_icon, { { 40, 0 }, { 80, 0 }, { 80, 40 }, { 120, 40 }, { 120, 80 }, { 80, 80 }, { 80, 120 }, { 40, 120 },
                            { 40, 80 }, { 0, 80 }, { 0, 40 }, { 40, 40 } });
    select_arrow.clear();
    // This triangle uses three corners of cellHexagon() and points down; up_chevron uses the other
    // three and points up.
    addClosed (select_arrow, { { 40, 80 }, { 74.641f, 20 }, { 5.35898f, 20 } });
    up_chevron.clear();
    addClosed (up_chevron, { { 74.641f, 60 }, { 40, 0 }, { 5.35899f, 60 } });

    trace_icon.clear();
    addPawToe (trace_icon, 226, 306);
    addPawToe (trace_icon, 166, 334);
    addPawToe (trace_icon, 286, 334);
    trace_icon.startNewSubPath (226, 344);
    trace_icon.cubicTo (254, 344, 276, 366, 276, 394);
    trace_icon.cubicTo (276, 422, 256, 464, 224, 464);
    trace_icon.cubicTo (192, 464, 176, 422, 176, 394);
    trace_icon.cubicTo (176, 366, 198, 344, 226, 344);
    trace_icon.closeSubPath();

    help_dice.clear();
    help_dice.startNewSubPath (672, 122);
    help_dice.cubicTo (672, 104, 688, 88, 706, 88);
    help_dice.lineTo (882, 88);
    help_dice.cubicTo (900, 88, 916, 104, 916, 122);
    help_dice.lineTo (916, 298);
    help_dice.cubicTo (916, 316, 900, 332, 882, 332);
    help_dice.lineTo (706, 332);
    help_dice.cubicTo (688, 332, 672, 316, 672, 298);
    help_dice.closeSubPath();
    // The assignment copies the path, so a later change to help_dice would not reach dice_icon.
    // The outline is a rounded square without pips.
    dice_icon = help_dice;

    const float ringRadius[3] = { 70.0f, 49.0f, 28.0f };
    for (size_t i = 0; i < 3; ++i)
    {
        logo_rings[i].clear();
        // The rings and the dot below are centred on the origin, so one scale or rotation about
        // (0, 0) keeps them concentric.
        addHexagon (logo_rings[i], {}, ringRadius[i]);
    }
    intro_dot.clear();
    intro_dot.addEllipse (-12.0f, -12.0f, 24.0f, 24.0f);

    mouse_body.clear();
    // The body, both buttons and the wheel share one coordinate frame: the wheel spans 440 to 480
    // and the buttons stop at 432 and 488, a gap of 8 on each side. Fitting the pieces separately
    // would lose that placement; they need a common transform.
    mouse_body.startNewSubPath (312, 528);
    mouse_body.cubicTo (312, 744, 600, 744, 600, 528);
    mouse_body.lineTo (600, 360);
    mouse_body.cubicTo (600, 192, 312, 192, 312, 360);
    mouse_body.closeSubPath();
    mouse_left.clear();
    mouse_left.startNewSubPath (328, 392);
    mouse_left.quadraticTo (320, 256, 456, 248);
    mouse_left.lineTo (456, 328);
    mouse_left.cubicTo (432, 328, 432, 344, 432, 392);
    mouse_left.closeSubPath();
    mouse_right.clear();
    mouse_right.startNewSubPath (584, 392);
    mouse_right.quadraticTo (592, 256, 464, 248);
    mouse_right.lineTo (464, 328);
    mouse_right.cubicTo (488, 328, 488, 344, 488, 392);
    mouse_right.closeSubPath();
    mouse_wheel.clear();
    mouse_wheel.startNewSubPath (440, 352);
    mouse_wheel.cubicTo (440, 328, 480, 328, 480, 352);
    mouse_wheel.lineTo (480, 448);
    mouse_wheel.cubicTo (480, 472, 440, 472, 440, 448);
    mouse_wheel.closeSubPath();

    move_icon.clear();
    addClosed (move_icon, { { 460, 508 }, { 484, 532 }, { 468, 532 }, { 468, 556 }, { 492, 556 }, { 492, 540 }, { 516, 564 }, { 492, 588 },
                            { 492, 572 }, { 468, 572 }, { 468, 596 }, { 484, 596 }, { 460, 620 }, { 436, 596 }, { 452, 596 }, { 452, 572 },
                            { 428, 572 }, { 428, 588 }, { 404, 564 }, { 428, 540 }, { 428, 556 }, { 452, 556 }, { 452, 532 }, { 436, 532 } });
    arrow_icon.clear();
    // Two level bars of 184 by 40 with a gap of 32 between them; there is no arrow head in this
    // path.
    arrow_icon.addRectangle (640, 392, 184, 40);
    arrow_icon.addRectangle (640, 464, 184, 40);
}
