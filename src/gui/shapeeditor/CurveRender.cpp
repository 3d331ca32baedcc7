// The curve surface's body: nine single-channel layer masks (grid and beat bands, block frame,
// block highlights, rubber band, area under the curve, the curve, points, handles, point rings)
// redrawn only when marked dirty, and their composite, which every paint draws.
#include "gui/shapeeditor/NIRD_SG_EDITOR_CURVE_GL.h"
#include "gui/shapeeditor/PatternGridScreen.h"
#include "shapes/SG.h"

#include <cmath>
#include <cstring>

using namespace sorbel::shapeeditor;

namespace
{
juce::Colour withAlphaOf (juce::Colour c, float a) { return c.withAlpha (juce::jlimit (0.0f, 1.0f, a)); }

// The geometry of one render, from the component's size and the view.
struct Geometry
{
    // x0, y0 and yB bound the plot within the component. a0 and S are the left edge and width of
    // the entire shape at the current zoom, which may reach far outside the plot. k is the unit
    // for line widths and scales with the plot's width.
    float W, H, PW, PH, x0, y0, yB, a0, S, k;
    // Whole-pixel versions of those spans: C0 and N for the plot, A0 and M for the entire shape.
    float C0, N, A0, M;
    float viewStart, viewLen, viewScale;

    // Takes an x as it would be without zoom and returns where the view puts it. With x0 = 20, PW
    // = 360 and a view starting at 0.25 with length 0.5, the quarter point 110 lands on the left
    // edge, 20.
    float V (float p) const noexcept { return ((p - x0) / PW - viewStart) / viewLen * PW + x0; }
    float Xc (float u) const noexcept { return C0 + (u - viewStart) * viewScale * (N + 1.0f); }
    // Values grow upwards while pixels grow downwards: 1 is the plot's top, 0 its bottom.
    float Yc (float v) const noexcept { return (1.0f - v) * PH + y0; }
    // Both edges of a rectangle wholly off one side collapse onto the same border, leaving it
    // without width.
    float clampW (float v) const noexcept { return v < 0.0f ? 0.0f : juce::jmin (W, v); }
};
}

// Runs from OR_render when Paths_Pending is set. The icons' coordinates are arbitrary, since
// painting fits them to a box; just their proportions count.
void NIRD_SG_EDITOR_CURVE_GL::build_fixed_paths()
{
    Clock_Icon_Path.clear();
    Clock_Icon_Path.startNewSubPath (40.0f, 80.0f);
    for (auto p : { juce::Point<float> (74.641f, 60.0f), { 74.641f, 20.0f }, { 40.0f, 0.0f }, { 5.359f, 20.0f }, { 5.359f, 60.0f } })
        Clock_Icon_Path.lineTo (p);
    Clock_Icon_Path.closeSubPath();
    // Copied between closing the outline and adding the hands: earlier the hexagon would be
    // incomplete, later it would carry the clock's hands.
    Hex_Icon_Path = Clock_Icon_Path;
    Clock_Icon_Path.startNewSubPath (40.0f, 13.2f);
    Clock_Icon_Path.lineTo (40.0f, 40.0f);
    Clock_Icon_Path.lineTo (63.2f, 40.0f);
    // Goes back to the centre before closing, so the closing line retraces the upright hand.
    // Closing from (63.2, 40) would draw a diagonal across the clock.
    Clock_Icon_Path.lineTo (40.0f, 40.0f);
    Clock_Icon_Path.closeSubPath();

    Plus_Icon_Path.clear();
    const float plus[][2] = { { 40, 0 }, { 80, 0 }, { 80, 40 }, { 120, 40 }, { 120, 80 }, { 80, 80 },
                              { 80, 120 }, { 40, 120 }, { 40, 80 }, { 0, 80 }, { 0, 40 }, { 40, 40 } };
    Plus_Icon_Path.startNewSubPath (plus[0][0], plus[0][1]);
    for (size_t i = 1; i < std::size (plus); ++i)
        Plus_Icon_Path.lineTo (plus[i][0], plus[i][1]);
    Plus_Icon_Path.closeSubPath();

    // Three nested hexagons around the logo's dot, which the pattern-grid help draws with the logo.
    Hex_Rings_Path.clear();
    for (float r : { 70.0f, 49.0f, 28.0f })
    {
        // The seventh point repeats the first at a full turn, so the sixth side is drawn before
        // the path is closed.
        for (int i = 0; i <= 6; ++i)
        {
            const float a = juce::MathConstants<float>::pi / 3.0f * (float) i;
            // Angle 0 points straight up, because y grows downwards: for r = 70 the first corner
            // is (0, -70).
            const juce::Point<float> p (r * std::sin (a), -r * std::cos (a));
            if (i == 0)
                Hex_Rings_Path.startNewSubPath (p);
            else
                Hex_Rings_Path.lineTo (p);
        }
        Hex_Rings_Path.closeSubPath();
    }
    const auto b = Hex_Rings_Path.getBounds();
    // Scales the longer side to 156 units. The outer hexagon is 140 high and about 121 wide, so
    // the factor is 156 / 140, about 1.11.
    const float scale = 156.0f / juce::jmax (b.getWidth(), b.getHeight());
    // The rings are centred on the origin first, so that scaling does not shift them, and then
    // moved to the dot's place in the logo's coordinates.
    Hex_Rings_Path.applyTransform (juce::AffineTransform::translation (-b.getCentreX(), -b.getCentreY())
                                       .scaled (scale)
                                       .translated (458.0f, 478.0f));
    Logo_Path = _GET_PATH_LOGO_MOTIFLOOM (true);
}

// Brings the cached images up to date and then draws the result: size, paths, plot bounds, dirty
// masks, composite. Later steps rely on earlier ones, so the order has to stay. When nothing is
// dirty, a paint costs one image copy and the live markers.
void NIRD_SG_EDITOR_CURVE_GL::OR_render (juce::Graphics& g)
{
    const int iw = getWidth(), ih = getHeight();
    // Masks and composite must share the component's size, as draw_composite walks them pixel by
    // pixel. A new size therefore replaces them all.
    if (Layer_Size_W != iw || Layer_Size_H != ih)
    {
        Layer_Size_W = iw;
        Layer_Size_H = ih;
        for (int i = 0; i < kCompositeLayer; ++i)
            Layer_Image[(size_t) i] = juce::Image (juce::Image::SingleChannel, iw, ih, true, juce::SoftwareImageType());
        // The composite is opaque: without an alpha channel every paint copies it instead of blending.
        Layer_Image[kCompositeLayer] = juce::Image (juce::Image::RGB, iw, ih, true, juce::SoftwareImageType());
        // The new images are blank, so earlier drawing counts for nothing and the entire set has
        // to be redrawn.
        Layer_Dirty.fill (true);
    }
    if (Paths_Pending)
    {
        Paths_Pending = false;
        build_fixed_paths();
    }
    // Leaves before any dirty mark is cleared, so pending redraws are still due when a shape
    // becomes available.
    if (Node_Kind > 3 || drawn_shape() == nullptr)
        return;

    set_view ({ View_Start, View_End }, false);
    const float W = (float) iw;
    const float PW = Zoom_X * W;
    // Centres the plot: W = 400 and Zoom_X = 0.9 give 20 to 380. These have to be set before
    // draw_layer, which clamps the block highlight to Plot_Left and Plot_Right.
    Plot_Left = W / 2.0f - PW / 2.0f;
    Plot_Right = Plot_Left + PW;
    Plot_Span = PW;
    Plot_Span_Inv = 1.0f / PW;

    bool any = false;
    for (int i = 0; i < kCompositeLayer; ++i)
        any = any || Layer_Dirty[(size_t) i];
    if (any)
    {
        // The composite holds all layers already blended, so one changed mask means rebuilding it
        // from the ground up.
        Layer_Dirty[kCompositeLayer] = true;
        for (int i = 0; i < kCompositeLayer; ++i)
        {
            auto& image = Layer_Image[(size_t) i];
            // A layer with Layer_Alpha 0 is not drawn but keeps its dirty mark, so it is brought
            // up to date once its alpha rises.
            if (Layer_Alpha[(size_t) i] > 0.0f && image.isValid() && Layer_Dirty[(size_t) i])
            {
                // Drawing adds to what a mask holds; without clearing, old outlines would remain
                // and translucent fills would build up.
                image.clear (image.getBounds());
                juce::Graphics lg (image);
                Layer_Dirty[(size_t) i] = false;
                // A single-channel image stores coverage alone, so in draw_layer just the alpha of
                // a colour has effect. The visible colour is chosen in draw_composite, which lets
                // a mask be recoloured without being redrawn.
                lg.setColour (juce::Colours::white);
                draw_layer (i, lg);
                ++Layer_Draws[(size_t) i];
            }
        }
    }
    if (Layer_Image[kCompositeLayer].isValid() && Layer_Dirty[kCompositeLayer])
    {
        Layer_Dirty[kCompositeLayer] = false;
        draw_composite();
        ++Layer_Draws[kCompositeLayer];
    }
    if (! Layer_Dirty[kCompositeLayer])
        g.drawImageAt (Layer_Image[kCompositeLayer], 0, 0);
    // The markers go directly onto the screen above the composite and are not part of the cached
    // image.
    paint_live_markers (g);
}

// Draws one mask, already cleared by OR_render and set to opaque white. The geometry is worked out
// anew from the current size and view, so a change in either shows up only in layers marked dirty.
void NIRD_SG_EDITOR_CURVE_GL::draw_layer (int layer, juce::Graphics& g)
{
    const auto* shape = drawn_shape();
    Geometry q;
    q.W = (float) getWidth();
    q.H = (float) getHeight();
    q.PW = Zoom_X * q.W;
    q.PH = Zoom_Y * q.H;
    q.x0 = q.W / 2.0f - q.PW / 2.0f;
    q.y0 = q.H / 2.0f - q.PH / 2.0f;
    q.yB = q.y0 + q.PH;
    q.viewStart = View_Start;
    q.viewLen = View_Len;
    q.viewScale = View_Scale;
    // For x0 = 20, PW = 360 and a view from 0.25 to 0.75, a0 is -160 and S is 720: the entire
    // shape runs from -160 to 560 and the plot shows its middle half.
    q.a0 = q.V (q.x0);
    q.S = q.PW / View_Len;
    q.k = 0.0007f * q.PW;
    // Rounds inwards to whole pixels: x0 = 20.4 and PW = 359 give C0 = 21 and N = 379 - 21 = 358.
    q.C0 = std::ceil (q.x0);
    q.N = std::floor (q.x0 + q.PW) - q.C0;
    q.A0 = std::ceil (q.a0);
    q.M = std::floor (q.a0 + q.S) - q.A0;

    // Gates the dots, handles and rings of layers 6 to 8 alike, so they appear and vanish
    // together.
    const bool pointsOn = Active && (Shown_Shape == 0 || Grid_Snap);
    // A plot narrower than 8 whole pixels shows no curve, and a missing shape is caught here
    // before the layers below dereference it.
    const bool curveOn = shape != nullptr && q.N >= 8.0f;
    const auto line = [&g] (float x1, float y1, float x2, float y2, float thickness)
    { g.drawLine (x1, y1, x2, y2, thickness); };

    switch (layer)
    {
        case 0:
        {
            const float r = SG_Current != nullptr ? SG_Current->rec->SGC_GUI_CURRENT_IN[5] : 1.0f;
            // Takes unzoomed positions and shades the part that is on the surface. A band starting
            // beyond the right edge is skipped; one ending left of it gets width 0.
            const auto span = [&] (float p, float p2)
            {
                if (q.V (p) < q.W)
                {
                    const float l = q.clampW (q.V (p)), rr = q.clampW (q.V (p2));
                    g.fillRect (juce::Rectangle<float> (l, q.y0, rr - l, q.PH));
                }
            };
            g.setColour (juce::Colour (0x3bffffff));
            switch (beatBands (r))
            {
                case BeatBands::quarters:
                    span (q.x0, q.x0 + q.PW / 4.0f);
                    span (q.x0 + q.PW / 2.0f, q.x0 + 3.0f * q.PW / 4.0f);
                    break;
                case BeatBands::thirds:
                    span (q.x0, q.x0 + q.PW / 3.0f);
                    span (q.x0 + 2.0f * q.PW / 3.0f, q.x0 + q.PW);
                    break;
                case BeatBands::halves: span (q.x0, q.x0 + q.PW / 2.0f); break;
                case BeatBands::none: break;
            }
            g.setColour (juce::Colours::white);
            // Grid_X cells need Grid_X + 1 lines, including both borders. The test for a positive
            // count also keeps the division below from meeting 0.
            for (int j = 0; Grid_X > 0 && j <= Grid_X; ++j)
            {
                const float x = q.V (q.x0 + (float) j * q.PW / (float) Grid_X);
                line (x, q.y0, x, q.yB, q.k * gridLineFactor (j, Grid_X));
            }
            const float l = q.clampW (q.V (q.x0)), rr = q.clampW (q.V (q.x0 + q.PW));
            // In modes 1 to 4 without grid snap the rows have no lines, just the plot's top and
            // bottom edges.
            if (Active && ! Grid_Snap && Mode >= 1 && Mode <= 4)
            {
                line (l, q.y0, rr, q.y0, q.k);
                line (l, q.yB, rr, q.yB, q.k);
            }
            else
            {
                for (int j = 0; Grid_Y > 0 && j <= Grid_Y; ++j)
                {
                    const float y = q.y0 + (float) j * q.PH / (float) Grid_Y;
                    line (l, y, rr, y, q.k);
                }
            }
            break;
        }
        case 1:
            if (Active && Block_Mode)
            {
                // When zoomed in, the shape's edges can lie far outside, so the frame is limited
                // to 3 pixels beyond the surface. The rectangle is widened by 3k on all sides and
                // drawRect draws its 6k line inwards, which centres the line on the edge.
                const float e1 = juce::jmax (-3.0f, q.a0), e2 = juce::jmin (q.W + 3.0f, q.a0 + q.S);
                g.drawRect (juce::Rectangle<float> (e1 - 3.0f * q.k, q.y0 - 3.0f * q.k,
                                                    juce::jmax (0.0f, e2 - e1 + 6.0f * q.k), juce::jmax (0.0f, q.PH + 6.0f * q.k)),
                            6.0f * q.k);
            }
            break;
        case 2:
        {
            // Marks where the block was when pressed. Move_Ghost_Fade just switches this rectangle
            // on; its strength in the mask is fixed.
            if (Block_Press_End - Block_Press_Start != 0.0f && Move_Ghost_Fade > 0.0f)
            {
                const float l = juce::jlimit (Plot_Left, Plot_Right, q.V (q.x0 + Block_Press_Start * q.PW));
                const float rr = juce::jlimit (Plot_Left, Plot_Right, q.V (q.x0 + Block_Press_End * q.PW));
                g.setColour (juce::Colour (0x33ffffff));
                g.fillRect (juce::Rectangle<float> (juce::jmin (l, rr), q.y0, std::abs (rr - l), q.PH));
            }
            if (Block_Mode && Block_Start != Block_End)
            {
                // The block's ends may come in either order, so they are sorted before a width is
                // taken from them.
                const float bl = juce::jmin (Block_Start, Block_End), br = juce::jmax (Block_Start, Block_End);
                const float l = q.V (q.x0 + bl * q.PW), rr = q.V (q.x0 + br * q.PW);
                const juce::Rectangle<float> box (l, q.y0, rr - l, q.PH);
                // The fill reaches at most 0.22 and gives way as Free_Drag_Fade rises, while the
                // outline below stays.
                g.setColour (withAlphaOf (juce::Colours::white, (1.0f - Free_Drag_Fade) * Block_Blend * 0.22f));
                g.fillRect (box);
                if ((br - bl) * q.PW != 0.0f)
                {
                    g.setColour (withAlphaOf (juce::Colours::white, (1.0f - Hover_Selected_Fade) * 0.9f + Hover_Selected_Fade * 0.5f));
                    g.drawRect (box, 3.7f * q.k);
                }
            }
            break;
        }
        case 3:
            if (Active && Band_Fade * Free_Drag_Fade > 0.0f)
            {
                // Maps 0 to 1 onto the plot with small pixel offsets: for W and Plot_W of 400 and
                // Zoom_X = 0.9 it gives 21.5 to 380.5. The caller has already applied the view.
                const auto Ox = [&] (float u)
                { return (u * (Zoom_X - 1.0f / Plot_W) + (1.0f - Zoom_X) / 2.0f + 1.5f / Plot_W) * q.W; };
                // Unlike Yc this is not flipped: the band's y is measured downwards from the
                // plot's top.
                const auto Oy = [&] (float t)
                { return (t * (Zoom_Y - 0.5f / Plot_H) + (1.0f - Zoom_Y) / 2.0f - 0.25f / Plot_H) * q.H; };
                const float x1 = Ox ((Band_X1 - View_Start) * View_Scale), y1 = Oy (Band_Y1);
                const float x2 = Ox ((Band_X2 - View_Start) * View_Scale), y2 = Oy (Band_Y2);
                if (x2 > x1 && y2 > y1)
                {
                    g.setColour (juce::Colour (0x38ffffff));
                    g.fillRect (juce::Rectangle<float> (x1, y1, x2 - x1, y2 - y1));
                }
            }
            break;
        case 4:
            if (q.M > 7.0f)
            {
                const int M = (int) q.M;
                // Fills the area with columns one pixel wide across the entire zoomed shape. Those
                // off the surface are skipped before the curve is evaluated, so a deep zoom adds
                // loop steps but no evaluations.
                for (int i = 0; i <= M + 1; ++i)
                {
                    const float x = q.A0 + (float) i;
                    if (x < 0.0f || x >= q.W)
                        continue;
                    // Dividing by M + 1 makes the last column fall exactly on u = 1.
                    const float u = (float) i / (float) (M + 1);
                    // Without a shape the area is filled to half height.
                    const float v = shape != nullptr ? NIRD_SHAPE::get_value_at_X_Position (&shape->segments, u, Bezier) : 0.5f;
                    const float y = q.Yc (v);
                    if (y < q.yB)
                        g.fillRect (juce::Rectangle<float> (x, y, 1.0f, q.yB - y));
                }
            }
            break;
        case 5:
            if (curveOn)
            {
                // The curve is at least 1.7 pixels thick; 2.8k takes over once the plot is wider
                // than about 867 pixels.
                const juce::PathStrokeType stroke (juce::jmax (1.7f, 2.8f * q.k), juce::PathStrokeType::mitered,
                                                   juce::PathStrokeType::butt);
                for (const auto& s : shape->segments)
                {
                    // Skips segments that are a single point. A vertical jump has no width but
                    // does have height, so it is still drawn.
                    if (s.width == 0.0f && s.height == 0.0f)
                        continue;
                    juce::Path p;
                    // c1 and c2 are fractions of the segment's width and height: x1 = 0.2, width =
                    // 0.4 and c1 = 0.5 put the control point at 0.4. It is used for both controls
                    // of the cubic, so the curve bends towards this one point.
                    const juce::Point<float> c (q.Xc (s.x1 + s.c1 * s.width), q.Yc (s.y1 + s.c2 * s.height));
                    p.startNewSubPath (q.Xc (s.x1), q.Yc (s.y1));
                    p.cubicTo (c, c, { q.Xc (s.x2), q.Yc (s.y2) });
                    g.strokePath (p, stroke);
                }
            }
            break;
        case 6:
            if (pointsOn && curveOn)
            {
                g.setColour (withAlphaOf (juce::Colours::white, 1.0f));
                const float D = 0.0217f * q.PH;
                const auto dot = [&g, D] (float x, float y) { g.fillEllipse (x - D / 2.0f, y - D / 2.0f, D, D); };
                for (const auto& s : shape->segments)
                    dot (q.Xc (s.x1), q.Yc (s.y1));
                // The loop above marks where segments start, so the end of the last one needs its
                // own dot.
                if (! shape->segments.empty())
                {
                    const auto& last = shape->segments.back();
                    dot (q.Xc (last.x2), q.Yc (last.y2));
                    const auto& first = shape->segments.front();
                    // With LI set and the whole shape in view, the first point gets a second dot
                    // one diameter further left.
                    if (shape->LI && View_Start == 0.0f && View_End == 1.0f)
                        dot (q.C0 + first.x1 * (q.N + 1.0f) - D, q.Yc (first.y1));
                }
            }
            break;
        case 7:
            if (pointsOn && curveOn)
            {
                // Zooming spreads a segment out, so its steepness is weighed against the zoom: 0.3
                // passes the 0.5 limit when the target range is half the shape, as 0.3 * 2 = 0.6.
                // The target is used, not the view of the moment, and the lower bound avoids
                // dividing by 0.
                const float f = Zoomed ? 1.0f / juce::jmax (0.0001f, Zoom_Target_End - Zoom_Target_Start) : 1.0f;
                for (const auto& s : shape->segments)
                {
                    if (! (s.steepness * f > 0.5f) || (s.width == 0.0f && s.height == 0.0f))
                        continue;
                    const juce::Point<float> P (q.Xc (s.x1 + s.c1 * s.width), q.Yc (s.y1 + s.c2 * s.height));
                    const float a = s.handle_highlight;
                    const auto circle = [&g, P] (float d, float thickness)
                    { g.drawEllipse (P.x - d / 2.0f, P.y - d / 2.0f, d, d, thickness); };
                    if (Mode == 2 || Mode == 3)
                    {
                        // The highlight blends between two sizes: at PH = 400 the diameter goes
                        // from 18.4 to 25.6 pixels.
                        const float d = (1.0f - a) * 0.046f * q.PH + a * 0.064f * q.PH;
                        g.setOpacity (0.28f);
                        g.fillEllipse (P.x - d / 2.0f, P.y - d / 2.0f, d, d);
                        // The opacity stays set on the graphics context, so it is restored before
                        // the outline and the next handles.
                        g.setOpacity (1.0f);
                        circle (d, 2.5f * q.k);
                    }
                    else if (Shown_Shape == 0)
                    {
                        circle ((1.0f - a) * 0.017f * q.PH + a * 0.046f * q.PH, 2.5f * q.k);
                        line (P.x, P.y, q.Xc (s.x1), q.Yc (s.y1), 0.41f);
                        line (P.x, P.y, q.Xc (s.x2), q.Yc (s.y2), 0.41f);
                    }
                    else
                    {
                        circle (0.017f * q.PH, 2.5f * q.k);
                    }
                }
            }
            break;
        case 8:
            if (pointsOn && curveOn)
            {
                const float R = (1.0f - Hover_Selected_Fade) * 0.034f * q.PH + Hover_Selected_Fade * 0.048f * q.PH;
                const float inset = 0.3f * R;
                const auto ring = [&] (float x, float y, float p)
                {
                    // The ring opens with the highlight, from 0.4R at p = 0 to the full R at p =
                    // 1. At PH = 400 without Hover_Selected_Fade that is 5.44 to 13.6 pixels.
                    const float d = juce::jmax (0.0f, R - 2.0f * (1.0f - p) * inset);
                    g.drawEllipse (x - d / 2.0f, y - d / 2.0f, d, d, 3.4f * q.k);
                };
                const int n = (int) shape->segments.size();
                for (int i = 0; i < n; ++i)
                {
                    const auto& s = shape->segments[(size_t) i];
                    const float p = juce::jmax (s.start_highlight, s.start_glow);
                    // A hovered or dragged point gets its small ring at once, even while its
                    // highlight is still 0.
                    if (p > 0.0f || i == Hover_Point || i == Drag_Point)
                        ring (q.Xc (s.x1), q.Yc (s.y1), p);
                    const float e = juce::jmax (s.end_highlight, s.end_glow);
                    if (i == n - 1 && (e > 0.0f || Hover_End == i || Drag_End == i))
                        ring (q.Xc (s.x2), q.Yc (s.y2), e);
                }
            }
            break;
        default: break;
    }
}

// Starts again from the plain ground and lays the masks over it in index order, so higher layers
// cover lower ones. It reads the masks as they stand, which is why OR_render redraws the dirty
// ones first.
void NIRD_SG_EDITOR_CURVE_GL::draw_composite()
{
    auto& image = Layer_Image[kCompositeLayer];
    const int W = image.getWidth(), H = image.getHeight();
    const float PH = Zoom_Y * (float) getHeight();
    const float y0 = (float) getHeight() / 2.0f - PH / 2.0f;
    const auto fill2 = juce::Colour (Surface_Colour_Fill_2);
    juce::Image::BitmapData out (image, juce::Image::BitmapData::readWrite);
    // The ground 0xff090909: every byte of an opaque pixel is 0x09.
    for (int y = 0; y < H; ++y)
        std::memset (out.getLinePointer (y), 0x09, (size_t) (W * out.pixelStride));

    // Each layer's colour is laid over the composite through its mask, as a fill clipped to the
    // mask would lay it, row by row: a clip to an image mask costs the renderer several times more.
    for (int i = 0; i < kCompositeLayer; ++i)
    {
        const auto& mask = Layer_Image[(size_t) i];
        // The loops below index the mask with the composite's width and height, so a mask of
        // another size would be read outside its rows.
        if (! mask.isValid() || mask.getWidth() != W || mask.getHeight() != H)
            continue;
        juce::Colour colour;
        juce::ColourGradient gradient;
        bool graded = false;
        switch (i)
        {
            case 0: colour = juce::Colour (Grid_Snap ? Surface_Colour_Grid_Snap : Surface_Colour_Grid); break;
            case 1:
                // With the frame faded out the layer is left out altogether, before its mask is
                // read.
                if (! (Block_Frame_Alpha > 0.0f))
                    continue;
                colour = juce::Colour ((juce::uint8) (fill2.getRed() * 0.714285731f), (juce::uint8) (fill2.getGreen() * 0.714285731f),
                                       (juce::uint8) (fill2.getBlue() * 0.714285731f), juce::jlimit (0.0f, 1.0f, Block_Frame_Alpha));
                break;
            case 2: colour = juce::Colour (0xff5d99c3); break;
            case 3:
                if (! (Band_Fade * Free_Drag_Fade > 0.0f))
                    continue;
                colour = withAlphaOf (juce::Colour (0xff4169e1), Band_Fade * Free_Drag_Fade);
                break;
            case 4:
            {
                const auto c = juce::Colour (Surface_Colour_Fill).interpolatedWith (fill2, Block_Blend);
                // The lower end moves from 0.37 to 0.777 with Block_Blend. As 0xc6 is about 0.776,
                // a full blend turns the gradient into an even fill.
                gradient = juce::ColourGradient (c.withAlpha ((juce::uint8) 0xc6), 0.0f, y0,
                                                 withAlphaOf (c, (1.0f - Block_Blend) * 0.37f + Block_Blend * 0.777f), 0.0f, y0 + PH, false);
                graded = true;
                break;
            }
            case 5: colour = juce::Colours::white; break;
            case 6: colour = withAlphaOf (juce::Colours::white, 1.0f - 0.5f * Block_Blend); break;
            case 7: colour = juce::Colour (Mode == 2 || Mode == 3 ? 0xffffd200 : 0xffcc9999); break;
            default: colour = juce::Colours::white; break;
        }
        const juce::Image::BitmapData coverage (mask, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < H; ++y)
        {
            // The gradient runs from the plot's top to its bottom and holds its end colours beyond.
            const auto rowColour = graded ? gradient.getColourAtPosition (PH > 0.0f ? ((float) y + 0.5f - y0) / PH : 0.0f) : colour;
            // The colour varies only from top to bottom, so one value serves the row. getPixelARGB
            // returns it premultiplied, the form the blend calls work with.
            const auto source = rowColour.getPixelARGB();
            if (source.getAlpha() == 0)
                continue;
            const juce::uint8* m = coverage.getLinePointer (y);
            auto* row = out.getLinePointer (y);
            const int stride = coverage.pixelStride;
            for (int x = 0; x < W; ++x)
            {
                // Most of a mask is empty: eight uncovered pixels are passed over at once.
                if (stride == 1 && x + 8 <= W)
                {
                    juce::uint64 eight;
                    // memcpy allows the eight bytes to be read from an address that is not aligned
                    // for a 64-bit value.
                    std::memcpy (&eight, m + x, sizeof (eight));
                    if (eight == 0)
                    {
                        // The loop's own step adds the eighth pixel: from 16 this gives 23, and
                        // the next pass begins at 24.
                        x += 7;
                        continue;
                    }
                }
                const juce::uint32 level = m[x * stride];
                if (level == 0)
                    continue;
                // Relies on the composite being created as an RGB image in OR_render; another
                // format would need another pixel type here.
                auto* p = reinterpret_cast<juce::PixelRGB*> (row + x * out.pixelStride);
                // Full coverage needs no scaling of the source, so the cheaper blend is enough;
                // partial levels pass the coverage as extra alpha.
                if (level == 255)
                    p->blend (source);
                else
                    p->blend (source, level);
            }
        }
    }
}
