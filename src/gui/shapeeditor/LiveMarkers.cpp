// What the curve surface draws over its cached picture at every paint, because it moves with the
// audio or with the pointer: the start marker, the node's live marker (LFO phase, follower
// crosshair, unison voices with their notes), the block decorations, the level bar, the repeat
// ghosts, the plot glow, the readout lines and the pencil cell.
#include "gui/shapeeditor/NIRD_SG_EDITOR_CURVE_GL.h"
#include "messages/EditorStateRecord.h"
#include "shapes/SG.h"

#include <cmath>

namespace
{
// Turns the latest audio-side values and the editor's hover fades into the overlay drawn on top of
// the curve. take_live_values copies a record into the Live_ members and Unison_Voices, and
// paint_live_markers later reads them together with the view, block and glow members. Painting
// runs in numbered steps from the start marker to the pencil cell, so a later step covers an
// earlier one where they overlap. Positions given as fractions of the shape pass through small
// mapping lambdas that apply the margins and the visible part of the shape. Alpha values built
// from fades are clamped to 0..1 before use.
juce::Colour alphaOf (juce::Colour c, float a) { return c.withAlpha (juce::jlimit (0.0f, 1.0f, a)); }

juce::Path closedPolygon (std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    bool first = true;
    for (auto q : points)
    {
        // The first point has to open the sub-path; the others extend it, and closing it
        // afterwards joins the last point back to the first.
        if (first)
            p.startNewSubPath (q);
        else
            p.lineTo (q);
        first = false;
    }
    p.closeSubPath();
    return p;
}

// The path scaled uniformly into the box and centred on it.
juce::AffineTransform fitInto (const juce::Path& p, juce::Rectangle<float> box)
{
    // A path or box without width or height gives the identity transform, which also keeps the
    // divisions below away from zero.
    const auto b = p.getBounds();
    if (b.isEmpty() || box.isEmpty())
        return {};
    // The smaller of the two ratios wins, so the path keeps its proportions: a 100 x 50 path in a
    // 50 x 50 box scales by 0.5 and leaves space above and below.
    const float s = juce::jmin (box.getWidth() / b.getWidth(), box.getHeight() / b.getHeight());
    // The order matters: the centre moves to the origin first, so that scaling does not shift it,
    // and then goes to the centre of the box.
    return juce::AffineTransform::translation (-b.getCentreX(), -b.getCentreY()).scaled (s).translated (box.getCentreX(), box.getCentreY());
}
}

// Stores what the next paint needs, and which slots are read depends on Node_Kind. Kinds other
// than 0, 1 and 2 keep their earlier live values and take just Live_Shown.
void NIRD_SG_EDITOR_CURVE_GL::take_live_values (const SG_EDITOR_SGC_GUI_RECORD& record)
{
    const auto& v = record.state.node_values;
    if (Node_Kind == 1 || Node_Kind == 2)
    {
        Live_Phase = v[0];
        Live_Level = v[1];
    }
    else if (Node_Kind == 0)
    {
        Live_X = v[0];
        Live_Y = v[1];
        // For this kind the second value serves both as the crosshair's height and as the level
        // bar's height.
        Live_Level = v[1];
        // The list is rebuilt from the record on each call, so voices that have gone do not
        // linger.
        Unison_Voices.clear();
        for (const auto& s : record.steps)
            Unison_Voices.push_back ({ s.a, s.b, s.c, s.d });
        // A start of 0 with a speed of 1 leaves the position as it is, so the remapping is
        // skipped.
        if (Edit_Shape != nullptr && (Edit_Shape->ST != 0.0f || Edit_Shape->SP != 1.0f))
        {
            // Start and speed are applied, then the whole part is dropped to wrap into the shape.
            // With ST 0.25, SP 2 and Live_X 0.5, p is 3.25 and the marker lands at 0.25; the added
            // 2 is a whole number and does not change the fraction.
            const float p = Edit_Shape->ST + 2.0f + Edit_Shape->SP * Live_X;
            Live_X = juce::jlimit (0.0f, 1.0f, p - std::floor (p));
        }
    }
    Live_Shown = record.state.live_edit;
}

// Gives the nearest note name with its octave, and the distance from that note in cents. With term
// 0 and base 450, m is about 69.39, so n is 69 and the result is the name at index 9, octave 4 and
// 39 cents.
std::pair<juce::String, juce::String> NIRD_SG_EDITOR_CURVE_GL::unison_label (double term, float base)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative
    // frequencies, before the logarithm.
    const double f = std::exp (term / 94548.4622) * (double) base;
    if (! (f > 0.0))
        return { "NA", "0.0" };
    const double m = 12.0 * std::log2 (f / 440.0) + 69.0;
    const int n = (int) std::round (m);
    double c = std::round (100.0 * (m - (double) n));
    if (c < -50.0)
        c += 100.0;
    else if (c > 50.0)
        c -= 100.0;
    // Rounding can yield a negative zero; this replaces it with a plain zero so that no minus sign
    // reaches the text.
    if (std::abs (c) < 0.5)
        c = 0.0;
    // The remainder of a negative number is negative or zero in C++, so 12 is added before the
    // second remainder: n = -1 gives 11, a valid index.
    const int name = ((n % 12) + 12) % 12;
    const juce::String octave = n >= 12 ? juce::String (n / 12 - 1) : "-" + juce::String (1 - n / 12);
    return { juce::String (SG::note_names[name]) + octave, juce::String (c) };
}

// The sign of the start value picks the hue. The opacity is 0.37 outside block mode; inside it,
// hovering raises it from 0.61 to 1.
juce::Colour NIRD_SG_EDITOR_CURVE_GL::start_marker_colour (float st, bool blockMode, bool hovered) noexcept
{
    const juce::Colour c (st >= 0.0f ? 0xffffa500u : 0xff5f9ea0u);
    return c.withAlpha (blockMode ? (hovered ? 1.0f : 0.61f) : 0.37f);
}

// Must run after the cached curve picture is drawn, as it adds to that picture. It writes to
// Last_Phase_X and to the two icon paths, so painting is not free of side effects.
void NIRD_SG_EDITOR_CURVE_GL::paint_live_markers (juce::Graphics& g)
{
    const auto* shape = drawn_shape();
    if (Node_Kind > 3 || shape == nullptr)
        return;
    // The icon outlines are built at the first paint and kept. Their coordinates are in a private
    // scale, since fitInto resizes them when drawn; both paths are filled under this one test.
    if (Block_Arrows_Path.isEmpty())
    {
        Block_Arrows_Path = closedPolygon ({ { 564, 323 }, { 676, 371 }, { 564, 419 } });
        Block_Arrows_Path.addPath (closedPolygon ({ { 300, 323 }, { 192, 376 }, { 300, 419 } }));
        Copy_Plus_Path = closedPolygon ({ { 324, 357 }, { 324, 380 }, { 386, 380 }, { 386, 444 }, { 410, 444 }, { 410, 380 },
                                          { 472, 380 }, { 472, 357 }, { 410, 357 }, { 410, 293 }, { 386, 293 }, { 386, 357 } });
    }
    const float W = (float) getWidth(), H = (float) getHeight();
    const float PW = Zoom_X * W, PH = Zoom_Y * H;
    // The plot is centred, so the left and right margins are equal, and so are the top and bottom
    // ones.
    const float x0 = W / 2.0f - PW / 2.0f, y0 = H / 2.0f - PH / 2.0f, yB = y0 + PH;
    // Unit for stroke widths and small gaps, tied to the plot width: a plot 1000 pixels wide gives
    // 0.7.
    const float k = 0.0007f * PW;
    // Moves an x laid out for the whole shape to where the current view shows it. With View_Start
    // 0.25 and View_Len 0.5, the point at 0.5 of the plot stays in the middle, while the one at
    // 0.25 moves to the left edge. Results can fall outside the plot, so callers test or clamp
    // them. View_Len must not be zero.
    const auto V = [&] (float p) { return ((p - x0) / PW - View_Start) / View_Len * PW + x0; };
    const auto Ox = [&] (float u) { return (u * (Zoom_X - 1.0f / Plot_W) + (1.0f - Zoom_X) / 2.0f + 1.5f / Plot_W) * W; };
    // Here t runs downward from the top, which is why callers pass one minus the value.
    const auto Oy = [&] (float t) { return (t * (Zoom_Y - 0.5f / Plot_H) + (1.0f - Zoom_Y) / 2.0f - 0.25f / Plot_H) * H; };
    const auto clampW = [W] (float v) { return v < 0.0f ? 0.0f : juce::jmin (W, v); };
    // Screen x of the shape's start and the on-screen width of the whole shape; when zoomed in,
    // these reach beyond the component.
    const float a0 = V (x0), S = PW / View_Len;
    const juce::Colour accent (Surface_Colour_Accent);

    // 1. The start marker.
    const float st = shape->ST;
    // In block mode the marker is drawn even for a start of zero.
    if (st != 0.0f || Block_Mode)
    {
        // A negative start counts back from the end of the shape: -0.25 is drawn at 0.75.
        const float X = V (x0 + (st >= 0.0f ? st : st + 1.0f) * PW);
        if (X >= 0.0f && X < W)
        {
            const auto colour = start_marker_colour (st, Block_Mode, Block_Zone == 11);
            if (Block_Mode && Active)
            {
                // The margin height sizes the flag above the plot. With a margin of 50 the flag
                // spans y from about 10 to 40 and is 25 wide, and the line runs from the plot's
                // bottom edge up to the flag's lower end.
                const float m = H - yB;
                g.setColour (colour);
                g.drawLine (X, H - y0, X, 0.798f * m, 2.5f * k);
                juce::Path flag;
                flag.addTriangle (X - 1.6f * k, k + 0.8f * m, X - 1.6f * k, k + 0.2f * m, X - 1.6f * k + 0.5f * m, k + 0.5f * m);
                g.fillPath (flag);
            }
            else
            {
                g.setColour (Active ? colour : colour.withAlpha (1.0f));
                g.drawLine (X, y0, X, yB, Active ? 2.5f * k : 2.5f);
            }
        }
    }

    // 2. The live marker.
    if (Node_Kind == 1 && Live_Shown)
    {
        const float X = V (Ox (juce::jlimit (0.0f, 1.0f, Live_Phase)));
        // The line is drawn when its position differs from the one at the previous paint; a phase
        // that stands still, or lies outside the view, draws nothing.
        if (X >= 0.0f && X < W && X != Last_Phase_X)
        {
            if (Active)
            {
                // The cast selects the overload that takes alpha as a byte from 0 to 255 instead
                // of a float from 0 to 1.
                g.setColour (accent.withAlpha ((juce::uint8) 0xc6));
                g.drawLine (X, y0, X, yB, 1.4f * k);
            }
            else
            {
                g.setColour (juce::Colours::white);
                g.drawLine (X, y0, X, yB, 1.0f);
                g.setColour (juce::Colour (0xffffd200));
                const int rx0 = juce::roundToInt (x0), rx1 = juce::roundToInt (x0 + PW), ry0 = juce::roundToInt (y0), ry1 = juce::roundToInt (yB);
                // The frame starts one pixel outside the rounded plot edges, and sizes are held at
                // zero or above for a collapsed plot.
                g.drawRect (juce::Rectangle<int> (rx0 - 1, ry0 - 1, juce::jmax (0, rx1 - rx0 + 2), juce::jmax (0, ry1 - ry0 + 2)), 2);
            }
        }
        Last_Phase_X = X;
    }
    else if (Node_Kind == 0 && ! Is_Dyna && ! Is_Unison)
    {
        const float X = V (Ox (Live_X)), Y = Oy (1.0f - Live_Y);
        g.setColour (juce::Colour (0xc6ffffff));
        if (X >= 0.0f && X < W)
            g.drawLine (X, y0, X, yB, 1.4f * k);
        // The horizontal line spans the visible part of the shape, with both ends clamped to the
        // component.
        g.drawLine (clampW (a0), Y, clampW (a0 + S), Y, 1.4f * k);
    }
    else if (Node_Kind == 0 && Is_Unison && ! Is_Dyna && Unison_Voices.size() >= 2)
    {
        g.setFont (juce::Font ("Tahoma", "Regular", juce::jlimit (0.1f, 10000.0f, 0.023f * H)));
        const juce::Colour colour = st >= 0.0f ? juce::Colour (0xccffa500) : juce::Colour (0xcc566cf2);
        const float d = 0.037f * PH;
        for (const auto& v : Unison_Voices)
        {
            const float X = x0 + v.x * PW, Y = y0 + v.t * PH;
            g.setColour (colour);
            g.drawLine (X, Y - d, X, Y + d, 1.7f);
            g.drawLine (X - d, Y, X + d, Y, 1.7f);
            const auto [note, cents] = unison_label (v.pitch_term, v.base_frequency);
            // The text box is centred on the cross vertically and starts just right of it, so the
            // note sits above the horizontal arm and the cents below it.
            const juce::Rectangle<float> box (X + 0.25f * d, Y - 0.85f * d, 1.7f * d, 1.7f * d);
            g.drawText (note, box, juce::Justification::topLeft, true);
            g.drawText (cents, box, juce::Justification::bottomLeft, true);
        }
    }

    // 3. Block decorations.
    if (Block_Mode && Active)
    {
        if (Readout_Line)
        {
            // View_Start and View_Scale already place this value in the view, so V must not be
            // applied on top.
            const float x = Ox (juce::jlimit (0.0f, 1.0f, (Readout_X - View_Start) * View_Scale));
            if (x >= 0.0f && x < W)
            {
                g.setColour (accent.withAlpha ((juce::uint8) 0x80));
                g.drawLine (x, y0, x, yB, 1.4f * k);
            }
        }
        if (Block_Start != Block_End)
        {
            // The ends may be stored in either order, hence the minimum and maximum. Clamping to
            // the plot keeps an edge that is scrolled out of view at the border.
            const float L = juce::jlimit (Plot_Left, Plot_Right, V (x0 + juce::jmin (Block_Start, Block_End) * PW));
            const float R = juce::jlimit (Plot_Left, Plot_Right, V (x0 + juce::jmax (Block_Start, Block_End) * PW));
            // Bar width and height, gap and slide distance follow the plot height: 300 pixels give
            // 3, 15, 2 and 20. The floor of one pixel keeps them visible in tiny plots.
            const float bw = juce::jmax (1.0f, PH / 100.0f), bh = juce::jmax (1.0f, PH / 20.0f);
            const float gp = juce::jmax (1.0f, PH / 150.0f), sl = juce::jmax (1.0f, PH / 15.0f);
            // The glows fade in and out on the tick as the pointer moves between the zones.
            const float leftEdge = Left_Edge_Glow, rightEdge = Right_Edge_Glow;
            const float repL = Repeat_Left_Glow, expL = Expand_Left_Glow;
            const float repR = Repeat_Right_Glow, expR = Expand_Right_Glow;
            const auto white = [&g] (float a) { g.setColour (alphaOf (juce::Colours::white, a)); };
            // Hovering the edge alone gives 0.3 and the zone's own glow adds up to 0.7. The bars
            // are left out when the block starts at zero.
            if (const float gl = juce::jlimit (0.0f, 1.0f, 0.3f * leftEdge + 0.7f * repL); Block_Start > 0.0f && L > 0.0f && gl > 0.0f)
            {
                white (gl);
                // The bars slide outward as the glow rises. With a plot height of 300, the first
                // bar starts at L + 13 for glow 0 and at L - 7 for glow 1.
                for (int i = 0; i < 3; ++i)
                    g.fillRect (juce::Rectangle<float> (L - bw - 2 * gp + (1 - repL * repL) * sl - (float) i * (bw + gp), y0 + bh / 3, bw, bh));
            }
            if (const float gl = juce::jlimit (0.0f, 1.0f, 0.3f * leftEdge + 0.7f * expL); L > 0.0f && gl > 0.0f)
            {
                white (gl);
                const float x = L + (1 - expL * expL) * sl - bw - 2 * gp, y = yB - bh - bh / 3;
                g.fillRect (juce::Rectangle<float> (x, y, bw, bh));
                g.fillRect (juce::Rectangle<float> (x - bh / 2, y, bh / 2, bw));
            }
            if (leftEdge > 0.0f)
            {
                white (leftEdge);
                g.drawLine (L, y0, L, yB, 5.0f * k);
            }
            if (const float gl = juce::jlimit (0.0f, 1.0f, 0.3f * rightEdge + 0.7f * repR); Block_End < 1.0f && R < W && gl > 0.0f)
            {
                white (gl);
                // Mirrors the left side: for the same height of 300 the first bar moves from R -
                // 18 to R + 2, out of the block.
                for (int i = 0; i < 3; ++i)
                    g.fillRect (juce::Rectangle<float> (R - 1 - bw - 7 * gp + repR * repR * sl + (float) i * (bw + gp), y0 + bh / 3, bw, bh));
            }
            if (const float gl = juce::jlimit (0.0f, 1.0f, 0.3f * rightEdge + 0.7f * expR); R < W && gl > 0.0f)
            {
                white (gl);
                const float x = R - 1 + expR * expR * sl - bw - 7 * gp, y = yB - bh - bh / 3;
                g.fillRect (juce::Rectangle<float> (x, y, bw, bh));
                g.fillRect (juce::Rectangle<float> (x + bw, y, bh / 2, bw));
            }
            if (rightEdge > 0.0f)
            {
                white (rightEdge);
                g.drawLine (R, y0, R, yB, 5.0f * k);
            }
            // The move and copy icons, except for a block that is the whole shape.
            if (! (Block_Start == 0.0f && Block_End == 1.0f))
            {
                // L and R are clamped, so the icons are centred on the visible part of the block.
                const float cx = (L + R) / 2.0f, ph = Hover_Selected_Fade;
                const float copyGlow = Copy_Glow, moveGlow = Move_Glow;
                const auto arrows = [&] (float glow, float cy, float alpha)
                {
                    const juce::Rectangle<float> box (cx - (H / 7 + 0.08f * H * glow) / 2, cy - (H / 17 + 0.08f * H * glow) / 2,
                                                      H / 7 + 0.08f * H * glow, H / 17 + 0.08f * H * glow);
                    white (alpha);
                    g.fillPath (Block_Arrows_Path, fitInto (Block_Arrows_Path, box));
                };
                const float cyCopy = y0 + 0.085f * PH;
                // Equals (1 - ph) * (copyGlow + 0.2) before clamping: the icon rests at 0.2,
                // brightens on hover and vanishes as ph reaches 1.
                if (const float a3 = juce::jlimit (0.0f, 1.0f, (1 - ph) * copyGlow + 0.2f - 0.2f * ph); a3 > 0.0f)
                {
                    const float side = PH / 17 + 4 * a3 * k;
                    white (a3);
                    // The transform is applied to the points before stroking, so the line width
                    // stays in pixels whatever the icon's scale.
                    g.strokePath (Copy_Plus_Path, juce::PathStrokeType (7.77f * k, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                                  fitInto (Copy_Plus_Path, juce::Rectangle<float> (side, side).withCentre ({ cx, cyCopy })));
                }
                if (const float b3 = (1 - ph) * copyGlow; b3 > 0.0f)
                    arrows (copyGlow, cyCopy, b3);
                const float cyMove = y0 + 0.915f * PH;
                if (const float a2 = juce::jlimit (0.0f, 1.0f, (1 - ph) * moveGlow + 0.2f - 0.2f * ph); a2 > 0.0f)
                {
                    const float u = PH / 11, v = a2 * k;
                    white (a2);
                    g.fillRect (juce::Rectangle<float> (cx - 0.3535f * u - 2 * v, cyMove - 0.5f * u - 2 * v,
                                                        juce::jmax (0.0f, 0.707f * u + 4 * v), juce::jmax (0.0f, u + 4 * v)));
                }
                if (const float b2 = (1 - ph) * moveGlow; b2 > 0.0f)
                    arrows (moveGlow, cyMove, b2);
            }
        }
    }

    // 4. The level bar in the margin right of the plot.
    if (Live_Shown && Live_Level > 0.0f && (Node_Kind != 0 || (! Is_Dyna && ! Is_Unison)))
    {
        // A level of 0.25 in a plot 200 high puts the top 150 below y0, leaving a bar of 50.
        const float ph = juce::jmax (PH, 0.0f), top = (1.0f - Live_Level) * ph + y0, bottom = y0 + ph;
        if (bottom > top)
        {
            g.setColour (alphaOf (juce::Colour (Surface_Colour_Shade), 0.2f + 0.18f * Outside_Fade));
            g.fillRoundedRectangle (juce::Rectangle<float> (x0 + PW + 7.7f * k, top, juce::jmax (0.0f, W - (x0 + PW) - 14.0f * k), bottom - top), 2.5f * k);
        }
    }

    // 5. Repeat ghosts.
    if (Active)
        for (const auto& ghost : Repeat_Ghosts)
            if (ghost.alpha > 0.0f)
            {
                g.setColour (alphaOf (juce::Colours::white, ghost.alpha * (1.0f - Free_Drag_Fade) * 0.72f));
                const float l = V (x0 + ghost.start * PW), r = V (x0 + ghost.end * PW);
                g.fillRect (juce::Rectangle<float> (l, y0, r - l, PH));
            }

    // 6. The plot glow.
    if (Panel_Highlight_Fade > 0.0f)
    {
        g.setColour (alphaOf (juce::Colours::white, 0.07f * Panel_Highlight_Fade));
        g.fillRect (juce::Rectangle<float> (x0, y0, PW, PH));
    }

    // 7. Readout lines.
    if (Block_Mode && Active && Readout_Fade + Readout_Strong_Fade > 0.0f)
    {
        const float x = Ox (juce::jlimit (0.0f, 1.0f, (Readout_X - View_Start) * View_Scale));
        if (x >= 0.0f && x < W)
        {
            const float y = Oy (1.0f - Readout_Value);
            juce::Path line;
            // The line reaches two component heights either way from the origin, so once moved to
            // y it still crosses the full height. One outline serves both the tilted and the
            // upright copy.
            line.startNewSubPath (0.0f, -2.0f * H);
            line.lineTo (0.0f, 2.0f * H);
            juce::Path outline;
            juce::PathStrokeType (2.0f * k).createStrokedPath (outline, line);
            if (Readout_Strong_Fade > 0.0f)
            {
                g.setColour (alphaOf (accent, Readout_Strong_Fade));
                // A tilt of zero turns the upright line by 90 degrees and makes it horizontal.
                // With Tilt_X 2 and a width twice the height the slope is 0.5, so the line rises
                // to the right by about 26.6 degrees.
                const float angle = juce::MathConstants<float>::halfPi - std::atan (0.5f * Tilt_X * H / W);
                g.fillPath (outline, juce::AffineTransform::rotation (angle).translated (x, y));
            }
            if (Readout_Fade > 0.0f)
            {
                g.setColour (alphaOf (accent, Readout_Fade));
                g.fillPath (outline, juce::AffineTransform::translation (x, y));
            }
        }
    }

    // 8. The pencil cell.
    if (Mode >= 1 && Mode <= 4)
    {
        const float a = Pencil_Cell_X1, b = Pencil_Cell_X2;
        const float L = V (x0 + a * PW), R = V (x0 + b * PW);
        // Two zero ends mean that there is no cell; empty or reversed ranges and cells wholly
        // outside the component are skipped too.
        if (! (a == 0.0f && b == 0.0f) && a < b && L < W && R > 0.0f)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (Pencil_Stroke ? 0x2b : 0x09)));
            g.fillRect (juce::Rectangle<float> (L, y0, R - L, PH));
        }
    }
}
