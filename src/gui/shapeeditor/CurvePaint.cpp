// The curve surface's layout and the overlays painted over its cached body: the two washes, the
// hover help, the block-mode caption, the rate caption, the zoom bar and magnifier, the pattern-grid
// buttons and the main component's cover.
#include "gui/shapeeditor/NIRD_SG_EDITOR_CURVE_GL.h"
#include "gui/kit/SharedLook.h"
#include "shapes/SG.h"

using namespace sorbel::shapeeditor;

namespace
{
// The height is held within 0.1 to 10000 because callers derive it from the component's height. On
// a surface 2 pixels high, 0.026 * 2 = 0.052 becomes 0.1.
juce::Font font (const char* name, const char* style, float height)
{
    return sorbel::gui::substitutedFont (name, style, juce::jlimit (0.1f, 10000.0f, height));
}

// Replaces the colour's own alpha instead of multiplying it, so a translucent input loses its
// former alpha. Fade products outside 0 to 1 are clamped.
juce::Colour alpha (juce::Colour c, float a) { return c.withAlpha (juce::jlimit (0.0f, 1.0f, a)); }

// Light green with every channel moved 61.5 % of the way to white.
juce::Colour lightGreenLightened()
{
    const auto c = juce::Colours::lightgreen;
    // Shrinks the distance to 255 and truncates the result: light green's red 144 becomes 255 -
    // 0.3846 * 111 = 212, its green 238 becomes 248.
    const auto lift = [] (juce::uint8 v) { return (juce::uint8) (255.0f - 0.3846154f * (255.0f - (float) v)); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}

// The transform is applied to the path before it is stroked, so thickness is in component pixels
// and does not grow with the scale that fits the icon into the box.
void strokeFitted (juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> box, float thickness)
{
    // With an empty box or a path without extent there is no scale to fit by, so nothing is drawn.
    if (box.isEmpty() || path.getBounds().isEmpty())
        return;
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                  path.getTransformToScaleToFit (box, true));
}

// The transform comes from placer, not from the path being filled. An icon can so be placed
// exactly as a related one with the same outline would be, whatever their own bounds are.
void fillFitted (juce::Graphics& g, const juce::Path& path, const juce::Path& placer, juce::Rectangle<float> box)
{
    if (box.isEmpty() || placer.getBounds().isEmpty())
        return;
    g.fillPath (path, placer.getTransformToScaleToFit (box, true));
}

}

void NIRD_SG_EDITOR_CURVE_GL::resized() { apply_layout(); }

// The result depends on Node_Kind, Is_Unison_Pitch_Pan and Zoom_Progress as well as on the size,
// so the stored values match a change in those only after this has run again.
void NIRD_SG_EDITOR_CURVE_GL::apply_layout()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // A component without area keeps its previous layout, so Zoom_X and Plot_W, which drawing
    // multiplies and divides by, are not replaced by values for an empty surface.
    if (! (W > 0.0f) || ! (H > 0.0f))
        return;
    const auto l = curveLayout (W, H, Node_Kind == 1 || Is_Unison_Pitch_Pan, Zoom_Progress);
    Plot_W = l.plot_w;
    Plot_H = l.plot_h;
    Zoom_X = l.zoom_x;
    Zoom_Y = l.zoom_y;
    Scrub_Gain = l.scrub_gain;
    Create_Rect = l.create;
    Recall_Rect = l.recall;
    Zoom_Button_Rect = l.zoom_button;
    Zoom_Bar_Rect = l.zoom_bar;
}

void NIRD_SG_EDITOR_CURVE_GL::paint (juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    // OR_render returns without drawing when there is no shape to show or Node_Kind is above 3.
    // This ground is then what the overlays lie on.
    g.fillAll (juce::Colour (0xff090909));
    OR_render (g);
    paint_overlays (g);
}

// Runs after OR_render and draws straight to the screen, so the fades handled here need no layer
// mask redrawn. The order matters: washes lie under the captions and controls, and the cover at
// the end darkens them all.
void NIRD_SG_EDITOR_CURVE_GL::paint_overlays (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto full = getLocalBounds();
    if (Green_Flash > 0.0f)
    {
        g.setColour (alpha (juce::Colours::lightgreen.interpolatedWith (juce::Colours::white, 0.7f), 0.88f * Green_Flash));
        g.fillRect (full);
    }
    if (Recall_Flash > 0.0f)
    {
        g.setColour (alpha (juce::Colours::mediumvioletred, 0.34f * Recall_Flash));
        g.fillRect (full);
    }

    // The help sits outside the Active test below, so an inactive surface can show it too. A
    // negative Painted_Button means there is nothing to explain.
    if (Help_Alpha > 0.0f && Painted_Button >= 0)
    {
        const bool whole = View_Start == 0.0f && View_End == 1.0f;
        const auto caption = hoverHelpCaption (Painted_Button, Mode, Shift_Seen, Hover_Recall, Grid_X, whole);
        if (caption.isNotEmpty())
        {
            auto colour = alpha (juce::Colours::white.interpolatedWith (juce::Colours::orange, 0.17f), Help_Alpha);
            const float f = hoverHelpHeight (Help_Alpha, Painted_Button, Block_Start, Block_End);
            if (Painted_Button == 51)
            {
                colour = alpha (juce::Colours::lightgoldenrodyellow, Help_Alpha);
                // The inset vanishes as the help fades in, so the magnifier grows and rises into
                // place. At H = 400 and Help_Alpha 0.5, m is 2.8: the box starts 7.56 pixels lower
                // and is 5.6 pixels smaller each way.
                const float m = 0.014f * H * (1.0f - Help_Alpha);
                g.setColour (colour);
                strokeFitted (g, Magnifier_Path, { 0.43f * W + 0.223f * m, 0.15f * H + 2.7f * m, 0.2f * W - 2.0f * m, 0.2f * H - 2.0f * m },
                              0.028f * H);
            }
            else if (Painted_Button == 35)
            {
                colour = alpha (lightGreenLightened(), Help_Alpha);
                const float m = 0.00777f * H * (1.0f - Help_Alpha), k = 0.01321f * H * (1.0f - Help_Alpha);
                const juce::Rectangle<float> box (0.48f * W + m - 0.777f * k, 0.25f * H + m + 1.7f * k, 0.1f * W - 2.0f * m,
                                                  0.0777f * H - 2.0f * m);
                if (! box.isEmpty() && ! Logo_Path.getBounds().isEmpty())
                {
                    // One transform, taken from the logo alone, serves both paths. Fitting the
                    // rings by their own bounds would tear them from the spot in the logo's
                    // coordinates where build_fixed_paths put them.
                    const auto t = Logo_Path.getTransformToScaleToFit (box, true);
                    g.setColour (colour);
                    g.fillPath (Logo_Path, t);
                    g.strokePath (Logo_Path, juce::PathStrokeType (0.0034f * H), t);
                    g.strokePath (Hex_Rings_Path, juce::PathStrokeType (0.01f * H), t);
                }
            }
            g.setColour (colour);
            g.setFont (font ("Impact", "Regular", f * H));
            // The 20 pixel margins use up 40 pixels each way, so the size is held at 0 on a
            // smaller surface. The text is kept to one line.
            g.drawFittedText (juce::translate (caption), juce::Rectangle<int> (20, 20, juce::jmax ((int) W - 40, 0), juce::jmax ((int) H - 40, 0)),
                              juce::Justification::centred, 1);
        }
    }

    if (Active)
    {
        if (Block_Frame_Alpha > 0.0f)
        {
            g.setColour (alpha (juce::Colour (Surface_Colour_Fill_2), 0.5f * Block_Frame_Alpha));
            // The caption grows while it fades in: at H = 400 from 9 to 11 pixels.
            g.setFont (font ("Verdana", "Regular", (0.045f + 0.01f * Block_Frame_Alpha) * H * 0.5f));
            // The numbers passed to Justification are sums of JUCE's flags: left 1, right 2,
            // horizontally centred 4, top 8, bottom 16, vertically centred 32. So 12 is top
            // centre, 17 bottom left and 33 centre left.
            g.drawText (juce::translate ("SELECT MODE"), juce::Rectangle<int> (0, 1, (int) W, getHeight() / 5), juce::Justification (12));
        }
        if (Is_Unison_Pitch_Pan)
        {
            const int m = getHeight() / 17;
            const juce::Rectangle<int> r (m, 2, juce::jmax ((int) W - 2 * m, 0), getHeight() > 4 ? getHeight() - 4 : 0);
            // The cast selects the overload that takes alpha as 0 to 255; the float overload
            // expects 0 to 1.
            g.setColour (juce::Colours::orange.withAlpha ((juce::uint8) 0xB2));
            g.setFont (font ("Verdana", "Regular", 0.026f * H));
            g.drawText ("LEFT", r, juce::Justification (17));
            g.drawText ("RIGHT", r, juce::Justification (18));
        }
        if (Shown_Rate != 1.0f)
        {
            g.setColour (juce::Colours::orange.interpolatedWith (juce::Colours::yellow, 0.5f).withAlpha ((juce::uint8) 0xBF));
            g.setFont (font ("Impact", "Regular", 0.055f * 0.7f * H));
            g.drawText (rateCaption (Shown_Rate), juce::Rectangle<int> (5, 1, (int) W, getHeight() / 5),
                        juce::Justification (9));
        }

        const float bh = Zoom_Bar_Rect.getHeight();
        const auto barColour = juce::Colours::orange.interpolatedWith (juce::Colours::yellow, 0.5f);
        g.setColour (alpha (barColour, 0.7f + 0.3f * juce::jmax (Zoom_Progress, Bar_Hover_Fade)));
        g.fillRoundedRectangle (Zoom_Bar_Rect, 0.17f * bh);
        if (Zoom_Progress > 0.0f)
        {
            if (Zoom_Progress > 0.5f)
            {
                g.setFont (font ("Tahoma", "Bold", 0.91f * bh));
                g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (Hover_Bar_Outside ? 0xBA : 0x8C)));
                const auto text = Hover_Bar_Outside ? (Zoom_Scrub ? "UP=ZOOM IN" : "ADJUST ZOOM") : "MOUSEWHEEL ZOOM";
                g.drawText (juce::translate (text), Zoom_Bar_Rect.translated (0.17f * bh, 0.0f).toNearestInt(), juce::Justification (33));
            }
            // Squaring Zoom_Progress holds the thumb back while the bar opens: at 0.5 without
            // hover or drag its alpha is 0.3 * 0.25 = 0.075.
            g.setColour (alpha (juce::Colours::black, juce::jlimit (0.0f, 1.0f, 0.3f + 0.4f * Thumb_Hover_Fade + 0.3f * Thumb_Drag_Fade)
                                                          * Zoom_Progress * Zoom_Progress));
            // The thumb is inset 1.6 pixels at both ends. On a bar 200 wide, a view from 0.25 to
            // 0.75 starts at 51.6 and is 96.8 wide; a very short view gives width 0, not a
            // negative one.
            g.fillRoundedRectangle ({ Zoom_Bar_Rect.getX() + juce::jlimit (0.0f, 1.0f, View_Start) * Zoom_Bar_Rect.getWidth() + 1.6f,
                                      Zoom_Bar_Rect.getY() + 0.45f * bh,
                                      juce::jmax (juce::jlimit (0.0f, 1.0f, View_End - View_Start) * Zoom_Bar_Rect.getWidth() - 3.2f, 0.0f),
                                      0.44f * bh },
                                    0.07f * bh);
            if (Hover_Bar_Outside)
            {
                // Turns a position on the whole bar into one within the view, clamped so that the
                // marker stops at the plot's edge.
                const float p = juce::jlimit (0.0f, 1.0f, (Bar_Hover_X - View_Start) * View_Scale);
                // The plot is centred and takes up Zoom_X of the width: with W = 400, Zoom_X = 0.9
                // and p = 1 the line stands at 380.
                const float px = ((p - 0.5f) * Zoom_X + 0.5f) * W;
                g.setColour (alpha (barColour, 0.7f + 0.3f * juce::jmax (Zoom_Progress, Bar_Hover_Fade)));
                g.drawLine (px, 0.0f, px, H - 3.0f, 2.0f);
                const float s = 0.055f * H, m = 0.17f * s;
                strokeFitted (g, Magnifier_Path, { px + m, Zoom_Bar_Rect.getY() - s + m, s - 2.0f * m, s - 2.0f * m }, 0.127f * bh);
            }
        }
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xB2).interpolatedWith (juce::Colours::black.withAlpha ((juce::uint8) 0xE0),
                                                                                            Zoom_Button_Fade));
        const float m = 0.197f * bh;
        strokeFitted (g, Magnifier_Path, Zoom_Button_Rect.reduced (m).translated (-0.25f * m, 0.0f), 0.127f * bh);

        // The pattern-grid create and recall buttons.
        const float ch = Create_Rect.getHeight();
        // Hovering recall stretches the fill four fifths of the way to that button, while its
        // right edge stays put. With Create_Rect at 300 and Recall_Rect at 250, bx ends at 260.
        const float bx = (1.0f - 0.8f * Recall_Hover_Fade) * Create_Rect.getX() + 0.8f * Recall_Hover_Fade * Recall_Rect.getX();
        juce::Colour fill = lightGreenLightened();
        if (Grid_State >= 0 && Recall_Hover_Fade > 0.0f)
            fill = alpha (juce::Colours::lightgoldenrodyellow, 0.5f + 0.5f * Create_Hover_Fade)
                       .interpolatedWith (juce::Colour (Grid_State_Colour), Recall_Hover_Fade);
        g.setColour (fill);
        g.fillRoundedRectangle ({ bx, Create_Rect.getY(), juce::jmax (0.0f, Create_Rect.getRight() - bx), ch }, 0.17f * ch);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x75).interpolatedWith (juce::Colours::black.withAlpha ((juce::uint8) 0xC6),
                                                                                            Create_Hover_Fade));
        // The hexagon is placed by the clock's bounds; both share one outline, so the two icons
        // are scaled alike.
        fillFitted (g, Hex_Icon_Path, Clock_Icon_Path, Create_Rect.reduced (0.127f * ch));
        // A missing SG_Current counts as no shapes, which leaves the plus sign below available.
        const int shapes = SG_Current != nullptr ? (int) SG_Current->shapes.size() : 0;
        if (shapes < 10 && Shift_Fade > 0.0f && Create_Hover_Fade > 0.0f)
        {
            g.setColour (alpha (lightGreenLightened(), 0.5f + 0.5f * Shift_Fade * Create_Hover_Fade));
            fillFitted (g, Plus_Icon_Path, Plus_Icon_Path, Create_Rect.reduced (0.28f * ch));
        }
        if (Create_Hover_Fade > 0.0f && Grid_State >= 0)
        {
            g.setColour (alpha (juce::Colours::grey, 0.3f + 0.5f * Create_Hover_Fade)
                             .interpolatedWith (juce::Colours::black.withAlpha ((juce::uint8) 0xB2), Recall_Hover_Fade));
            // The clock starts half a button height to the right and slides into Recall_Rect as
            // Create_Hover_Fade reaches 1.
            strokeFitted (g, Clock_Icon_Path, Recall_Rect.reduced (0.17f * ch).translated (0.5f * ch * (1.0f - Create_Hover_Fade), 0.0f),
                          0.08f * ch);
        }
    }
    // Taking the larger value keeps two simultaneous covers from adding up to a darker one.
    const float cover = juce::jmax (Cover_Dim, veil_level);
    if (cover > 0.0f)
    {
        g.setColour (alpha (juce::Colours::black, cover));
        g.fillRect (full);
    }
}
