// The pattern-grid side panel's drawing: the rows down to the one being chosen, the hint below it
// and the shade that previews going back.
#include "gui/shapeeditor/PatternGridPanel.h"


namespace pgrid = sorbel::patterngrid;

namespace
{
const char* const kRowTitles[NIRD_SG_EDITOR_MOTIFLOOM::kRows] = { "LFO STYLE", "PATTERN", "ADVANCED" };

// Half-way between orange and yellow: the style names and the hints.
juce::Colour amber() { return juce::Colours::orange.interpolatedWith (juce::Colours::yellow, 0.5f); }

// c at alpha a, moved toward white at the same alpha by t.
juce::Colour towardWhite (juce::Colour c, float a, float t)
{
    // Both ends of the blend carry alpha a, so t moves only the colour and the result keeps the
    // requested opacity.
    return c.withAlpha (a).interpolatedWith (juce::Colours::white.withAlpha (a), t);
}

// The transform comes from the path's own bounds, so an icon may use whatever units it was
// designed in; it is centred in the box with its proportions kept.
void fillFitted (juce::Graphics& g, const juce::Path& p, juce::Rectangle<float> box)
{
    g.fillPath (p, p.getTransformToScaleToFit (box, true));
}
}

// Tells how far row i counts as chosen, from 0 to 1. Rows before the level start at 1, then the
// running transition overrides one row: kinds 2 to 4 fade rows 0 to 2 in, kinds 5 to 7 fade rows 2
// to 0 out. With level 2, kind 3 and progress 0.4 the rows give 1, 0.4 and 0.
float NIRD_SG_EDITOR_MOTIFLOOM::chosen_amount (int i, int level) const noexcept
{
    float s = i < level ? 1.0f : 0.0f;
    const float p = transition_progress;
    switch (running_kind)
    {
        case 2: if (i == 0) s = p; break;
        case 3: if (i == 1) s = p; break;
        case 4: if (i == 2) s = p; break;
        case 5: if (i == 2) s = 1.0f - p; break;
        case 6: if (i == 1) s = 1.0f - p; break;
        case 7: if (i == 0) s = 1.0f - p; break;
        default: break;
    }
    return s;
}

void NIRD_SG_EDITOR_MOTIFLOOM::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const auto* shape = grid_shape();
    if (shape == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    // readState clamps the row to 0..2, which is what lets s.row index row_area below.
    const auto s = pgrid::readState (*shape);
    for (int i = 0; i < kRows; ++i)
    {
        if (i <= s.row)
            paint_row (g, i, s);
        else
            paint_hint (g, s); // once per empty row: at level 0 the hint shows twice as strong
    }
    // hover_fade holds four values per row, in this order: the back button, the die, the row as a
    // whole and the hexagon. When row 0 is current nothing lies above it and the loop does
    // nothing.
    for (int i = 0; i < s.row; ++i)
        if (const float f = hover_fade[(size_t) (4 * i)]; f > 0.0f)
        {
            // Hovering an up arrow darkens the row that going back removes.
            g.setColour (juce::Colours::black.withAlpha (0.7f * f));
            g.fillRect (row_area[(size_t) s.row]);
        }
}

void NIRD_SG_EDITOR_MOTIFLOOM::paint_row (juce::Graphics& g, int i, const pgrid::GridState& st) const
{
    const auto R = row_area[(size_t) i];
    // r is the height of row 0 whichever row is drawn, so frame, title and outline keep one scale
    // down the panel.
    const float W = (float) getWidth(), r = row_area[0].getHeight();
    // The vertical inset leaves half the row height: a row 100 high gives a = 50, the unit for the
    // hexagon and its text.
    const auto A = R.reduced (0.61f * R.getHeight(), 0.25f * R.getHeight());
    const float a = A.getHeight();
    const auto hexSquare = juce::Rectangle<float> (a, a).withCentre (A.getCentre());
    const auto c = pgrid::levelColour (i, 1.0f);
    const auto dim = juce::Colour ((juce::uint8) (c.getRed() / 6), (juce::uint8) (c.getGreen() / 6),
                                   (juce::uint8) (c.getBlue() / 6), c.getAlpha());
    const auto pale = c.interpolatedWith (juce::Colours::white, 0.3f);
    const int L = st.level;
    // At the top level st.row is still 2 although nothing is left to choose, so the level has to
    // be tested too.
    const bool current = i == st.row && L != pgrid::kTopLevel;
    const float s = chosen_amount (i, L);

    // Frame: a dim panel whose outline shows only at its left and right ends.
    g.setColour (dim);
    g.fillRect (R.reduced (0.037f * r, 0.0148f * r));
    g.setColour (c);
    g.drawRect (R.reduced (0.0595f * r, 0.0629f * r), 1.0f);
    g.setColour (dim);
    // Inset less than the outline vertically and more sideways, this fill wipes the middle of the
    // top and bottom lines and leaves the ends standing.
    g.fillRect (R.reduced (0.1f * W, 0.0444f * r));

    g.setColour (towardWhite (c, 0xbf / 255.0f, 0.777f));
    g.setFont (juce::Font ("Tahoma", 1.07f * 0.17f * r, juce::Font::bold));
    g.drawText (juce::translate (kRowTitles[i]), juce::Rectangle<float> (R.getX() + 0.12f * W, R.getY() + 0.0051f * r, R.getWidth() - 0.24f * W,
                                                       0.16f * R.getHeight()),
                juce::Justification::topLeft, true);

    const auto hexBox = hexSquare.expanded (0.085f * a);
    if (s > 0.0f)
    {
        g.setColour (c.withAlpha (0.25f * s));
        fillFitted (g, hexagon, hexBox);
    }
    const float f = current ? hover_fade[(size_t) (4 * i + 3)] : 0.0f;
    if (f > 0.0f)
    {
        g.setColour (c.withAlpha (0.5f * f));
        // As the hover grows from 0 to 1 the lit hexagon grows from a to 1.17 a, where it meets
        // the outline.
        fillFitted (g, hexagon, hexSquare.expanded (0.085f * a * f));
    }
    // Both amounts can be above 0 while a row fades out, and 0.61 + 0.39 + 0.39 would pass 1,
    // hence the cap.
    g.setColour (c.withAlpha (juce::jmin (1.0f, 0.61f + 0.39f * s + 0.39f * f)));
    // The transform is applied to the points before the stroke is made, so the thickness is in
    // panel units and does not scale with the hexagon.
    g.strokePath (hexagon, juce::PathStrokeType (0.0289f * r, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                  hexagon.getTransformToScaleToFit (hexBox, true));

    // A remembered cell of 0 counts as none. Any other is written at 0.7 strength, rising to full
    // as the row becomes chosen.
    const bool remembered = current && remembered_cell != 0;
    const float q = remembered ? 0.7f + 0.3f * s : 1.0f;
    g.setColour (towardWhite (c, q, 0.5f));
    g.setFont (juce::Font ("Tahoma", 0.34f * a, juce::Font::plain));
    g.drawText (cell_text (i), juce::Rectangle<float> (hexSquare.getX() - a / 2.0f, hexSquare.getY(), 2.0f * a, a),
                juce::Justification::centred, true);

    const auto strip = R.reduced (0.0f, 0.0425f * R.getHeight());
    g.setFont (juce::Font ("Tahoma", 0.25f * a, juce::Font::plain));
    if (shift_fade > 0.0f)
    {
        g.setColour (towardWhite (c, 0.5f * q * shift_fade, 0.5f));
        g.drawText (hive_text (i), strip, juce::Justification::centredBottom, true);
    }
    else if (i == 0)
    {
        // A remembered cell shows its own style before it is chosen: cell 300 gives 300 / 129 =
        // style 2, MEDIUM SMOOTH.
        const int n = remembered ? remembered_cell : pgrid::cellOf (st.patterns[0]);
        g.setColour (amber());
        g.drawText (juce::translate (pgrid::styleName (pgrid::styleOf (n))), strip, juce::Justification::centredBottom, true);
    }

    if (s < 1.0f)
    {
        const float side = juce::jmax (0.0f, 0.28f * R.getWidth() - 0.272f * a);
        g.setColour (c.withAlpha (0.7f * (1.0f - s)));
        fillFitted (g, wave_icon, juce::Rectangle<float> (side, side).withCentre ({ 0.2044f * R.getWidth(), R.getCentreY() }));
    }

    if (L >= 1)
    {
        const float back = hover_fade[(size_t) (4 * i)], row = hover_fade[(size_t) (4 * i + 2)];
        if (const float v = 0.85f * back + 0.15f * row; v > 0.0f)
        {
            const auto& B = back_button[(size_t) i];
            const auto Q = B.reduced (0.28f * B.getHeight());
            g.setColour (pale.withAlpha (v));
            // Level 2 draws arrows on rows 0 and 1 and a cross on row 2. At level 3 row 2 is still
            // st.row but takes an arrow, so this test must come before the one for the cross.
            if (i < st.row || (i == 2 && L == pgrid::kTopLevel))
            {
                // An arrow pointing up that settles as the hover grows.
                const auto fit = triangle.getTransformToScaleToFit (Q, true)
                                     .rotated (juce::MathConstants<float>::pi, Q.getCentreX(), Q.getCentreY())
                                     .translated (0.0f, (1.0f - back) * 0.17f * Q.getHeight());
                g.fillPath (triangle, fit);
            }
            else if (i == st.row)
            {
                const float t = 0.127f * Q.getHeight();
                g.drawLine ({ Q.getTopLeft(), Q.getBottomRight() }, t);
                g.drawLine ({ Q.getBottomLeft(), Q.getTopRight() }, t);
            }
        }
    }

    // Only the row still to be chosen has a die; at level 3 no row matches and none is drawn.
    if (i == L)
    {
        if (const float v = 0.5f * hover_fade[(size_t) (4 * i + 1)] + 0.35f * hover_fade[(size_t) (4 * i + 2)]; v > 0.0f)
        {
            const auto& B = die_button[(size_t) i];
            const auto D = B.reduced (0.26f * B.getHeight());
            const float h = D.getHeight();
            g.setColour (pale.withAlpha (v));
            g.fillRoundedRectangle (D, 0.127f * h);
            g.setColour (dim.withAlpha ((juce::uint8) 0xb2));
            const float d = 0.23f * h, rad = 0.09f * h;
            for (const auto off : { juce::Point<float> (0.0f, 0.0f), juce::Point<float> (-d, -d), juce::Point<float> (d, -d),
                                    juce::Point<float> (-d, d), juce::Point<float> (d, d) })
                g.fillEllipse (juce::Rectangle<float> (2.0f * rad, 2.0f * rad).withCentre (D.getCentre() + off));
        }
    }

    // Drawn last so that it covers everything in the row. Kind 4 is absent because no further row
    // opens after row 2. At progress 0.25 the black is still at 0.75.
    if ((running_kind == 2 && i == 1) || (running_kind == 3 && i == 2))
    {
        // The row that just opened comes out of black.
        g.setColour (juce::Colours::black.withAlpha (1.0f - transition_progress));
        g.fillRect (R);
    }
}

void NIRD_SG_EDITOR_MOTIFLOOM::paint_hint (juce::Graphics& g, const pgrid::GridState& st) const
{
    const char* text = nullptr;
    if (st.level == 0)
        text = "RIGHT-CLICK\n\nTO\n\nADJUST RATE";
    else if (st.level == 1)
    {
        // Styles whose patterns are all alike in busyness have nothing to say here.
        const int style = pgrid::styleOf (pgrid::cellOf (st.patterns[0]));
        // For example pattern 200 is cell 200 and style 1, so text stays null and nothing is
        // drawn.
        if (style != 1 && style != 3)
            text = "RELAXED on TOP\n-\nBUSY on BOTTOM";
    }
    if (text == nullptr)
        return;
    const float W = (float) getWidth();
    const int inset = juce::roundToInt (0.1f * W);
    // Measured from the current row, not from the empty row that asked, so repeated calls land on
    // the same place.
    const int top = juce::roundToInt (row_area[(size_t) st.row].getBottom());
    const auto area = juce::Rectangle<int> (0, top, getWidth(), getHeight() - top).reduced (inset);
    g.setColour (amber().withAlpha ((juce::uint8) 0x80));
    g.setFont (juce::Font ("Tahoma", 0.127f * 0.8f * W, juce::Font::plain));
    // Five lines are allowed because the level 0 text takes five, blank ones included.
    g.drawFittedText (juce::translate (text), area, juce::Justification::centred, 5);
}
