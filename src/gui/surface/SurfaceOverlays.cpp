// The overlays of the live pass that belong to no single element: the theme highlight, the knob
// stepper arcs, the MIDI-learn banner and panel (option boxes, mask, hovered outline, wait icon,
// badges, armed target) and the link of a point-name knob to the knob it points at.
#include "gui/kit/SharedLook.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceFamilyRules.h"
#include "gui/surface/SurfaceLabels.h"
#include "gui/surface/SurfacePainter.h"
#include "gui/surface/SurfaceTables.h"

#include <cmath>

namespace sorbel::gui
{
namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;

// Accepts null, so the result of surface.element() can go straight in; callers may dereference the
// element only once this or isKnobOrGrid has said yes.
bool isKnob (const FFX_Element* e) { return e != nullptr && e->type >= 17 && e->type <= 19; }
bool isKnobOrGrid (const FFX_Element* e) { return isKnob (e) || (e != nullptr && e->type == 23); }

// Elements keep position and size as fractions, so the same call serves the surface and, in
// draw_learn_panel, a mask of the picture's size: W and H are whatever is being drawn on.
juce::Rectangle<float> pixelsOf (const FFX_Element& e, float W, float H) { return { e.x * W, e.y * H, e.w * W, e.h * H }; }

// The circle a knob's learn marks fill: 0.746 of its width, centred.
juce::Rectangle<float> knobCircle (const FFX_Element& e, float W, float H)
{
    // The diameter comes from the width alone, so the mark stays a circle when the element's box
    // is not square in pixels. A box 100 wide and 120 high gets a circle of 74.6 at its centre.
    const auto r = pixelsOf (e, W, H);
    const float d = 0.746f * r.getWidth();
    return juce::Rectangle<float> (d, d).withCentre (r.getCentre());
}

// Fills (and optionally outlines) a knob's circle or a grid's rounded rectangle.
void markElement (juce::Graphics& g, const FFX_Element& e, float W, float H, juce::Colour fill, juce::Colour outline, float knobLine,
                  float gridLine)
{
    // Whatever is not a knob is drawn as a grid, so callers filter with isKnobOrGrid first. The
    // outline goes on after the fill, or the fill would tint its inner edge.
    if (isKnob (&e))
    {
        const auto c = knobCircle (e, W, H);
        g.setColour (fill);
        g.fillEllipse (c);
        g.setColour (outline);
        g.drawEllipse (c, knobLine);
    }
    else
    {
        const auto r = pixelsOf (e, W, H);
        g.setColour (fill);
        g.fillRoundedRectangle (r, 0.01f * H);
        g.setColour (outline);
        g.drawRoundedRectangle (r, 0.01f * H, gridLine);
    }
}

// A pie segment over one half of a knob: the right half, or the left one.
juce::Path halfArc (juce::Point<float> centre, float side, bool left, float inner)
{
    // JUCE measures these angles clockwise from the top, so 0 to pi sweeps the right half and 0 to
    // -pi the left. The side is the full diameter, and inner is the hole's share of it: 0 gives a
    // solid half disc, 1 leaves no band at all.
    juce::Path p;
    p.addPieSegment (juce::Rectangle<float> (side, side).withCentre (centre), 0.0f, left ? -kPi : kPi, juce::jlimit (0.0f, 1.0f, inner));
    return p;
}
}

// Later blocks cover earlier ones, so the order here is the stacking order. Each block but the
// last has its own level that must be above zero; the point-name links choose their knobs
// themselves and run whether or not MIDI learn is showing.
void SurfacePainter::draw_live_overlays (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface)
{
    const float W = (float) surface.getWidth(), H = (float) surface.getHeight();

    // Theme highlight.
    const auto& th = surface.theme;
    if (th.edit_glow > 0.0f)
    {
        const float E = th.edit_glow;
        const auto colour = juce::Colour (th.argb);
        const auto& g1 = th.first;
        const auto& g2 = th.third;
        // The second shape is optional and goes under the first. In both arrays slots 1 to 4 are
        // x, y, width and height as fractions, slot 5 sets the rounding and slot 6 scales the
        // glow's opacity.
        if (th.second)
        {
            const juce::Rectangle<float> R2 (g2[1] * W, g2[2] * H, g2[3] * W, g2[4] * H);
            g.setColour (colour.withAlpha (opacityByte (E * g2[6])));
            // Above 0.09 the shape becomes a circle whose diameter is the mean of both sides: 40
            // by 60 gives 50. At or below it the corner radius follows the shape's own height, up
            // to about a quarter of it (2.8 * 0.09 = 0.252).
            if (g2[5] > 0.09f)
            {
                const float d = 0.5f * (R2.getWidth() + R2.getHeight());
                g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (R2.getCentre()));
            }
            else
                g.fillRoundedRectangle (R2, 2.8f * g2[5] * R2.getHeight());
        }
        // Grown by two pixels on every side. Its corner radius scales with the surface height,
        // unlike the second shape's, which scales with that shape's height.
        const juce::Rectangle<float> R1 (g1[1] * W, g1[2] * H, g1[3] * W, g1[4] * H);
        g.setColour (colour.withAlpha (opacityByte (E * g1[6])));
        g.fillRoundedRectangle (R1.expanded (2.0f), g1[5] * H);
    }

    // Stepper arcs.
    const auto& st = surface.stepper;
    const float edge = 0.0061f * 0.17f * H;
    // The size test also guards the division that gives the hole's share. The side passed is half
    // of second_size, and a first_size as large as second_size closes the band to nothing.
    if (st.flash > 0.0f && st.second_size > 0.0f)
    {
        const auto arc = halfArc (st.flash_centre, st.second_size / 2.0f, st.flash_left, st.first_size / st.second_size);
        g.setColour (juce::Colours::lightgreen.withAlpha (opacityByte (st.flash)));
        g.fillPath (arc);
        g.setColour (juce::Colours::white.withAlpha (opacityByte (st.flash)));
        g.strokePath (arc, juce::PathStrokeType (edge));
    }
    // The arc shrinks as hover rises: its diameter is 0.37 of the height at hover 0.1 and 0.28 at
    // hover 1. The height test keeps the hole's division valid; width 50 and height 100 give a
    // hole of 0.43.
    if (st.hover > 0.0f && st.height > 0.0f)
    {
        const auto arc = halfArc (st.hover_centre, (0.38f - 0.1f * st.hover) * st.height, st.hover_left, 0.86f * st.width / st.height);
        g.setColour (juce::Colours::white.interpolatedWith (juce::Colours::orange, 0.5f).withAlpha (opacityByte (0.55f * st.hover)));
        g.fillPath (arc);
        g.setColour (juce::Colours::white.withAlpha (opacityByte (0.55f * st.hover)));
        g.strokePath (arc, juce::PathStrokeType (edge));
    }

    // The MIDI-learn banner.
    const float L = surface.learn_flash, P = surface.learn_fade;
    if (L > 0.0f)
    {
        // Opacity is zero at both ends of the flash and highest in the middle: with P at 1, L at
        // 0.5 gives 0.5 * 3.4 * 0.5 = 0.85. P counts twice, so at P 0.5 the same moment gives
        // 0.425 * 0.5, about 0.21.
        const float a = juce::jlimit (0.0f, 1.0f, juce::jlimit (0.0f, 1.0f, (1.0f - L) * 3.4f) * L * P) * P;
        g.setColour (juce::Colours::white.withAlpha (opacityByte (a)));
        g.setFont (substitutedFont ("Tahoma", "Bold", 0.25f * H));
        // The box is as high as the surface, so its y is the text's offset from the middle: 0.051
        // H below it at L 1, 0.119 H above it as L nears 0. The second line shifts in nearly the
        // same way, so the two travel together.
        g.drawFittedText (juce::translate ("MIDI LEARN"), { 0, (int) (H * (L * L - 0.7f) * 0.17f), (int) W, (int) H },
                          juce::Justification::centred, 2);
        g.setFont (substitutedFont ("Tahoma", "Regular", 0.088f * H));
        g.drawFittedText (juce::translate ("SHIFT = DE-ASSIGN"), { 0, (int) (H * (L * L + 0.37f) * 0.16f), (int) W, (int) H },
                          juce::Justification::centred, 2);
    }
    if (P > 0.0f)
        draw_learn_panel (g, surface);

    draw_point_name_links (g, surface);
}

// Called only while learn_fade is above zero. The mask has to be brought up to date before the
// veil is drawn, and outline, icon, badges and target come after the veil so that it does not tint
// them.
void SurfacePainter::draw_learn_panel (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface)
{
    const float W = (float) surface.getWidth(), H = (float) surface.getHeight();
    const float P = surface.learn_fade;
    const int n = surface.element_count();

    // Option boxes: the lower one first, then the upper one over it.
    const float bh = 0.06f * H, radius = 0.18f * bh;
    const juce::Rectangle<float> upper (0.17f * W, 0.77f * H, 0.13f * W, bh), lower (0.17f * W, 0.845f * H, 0.13f * W, bh);
    for (const auto& [box, on] : { std::pair { lower, surface.learn_lower_option }, std::pair { upper, surface.learn_upper_option } })
    {
        g.setColour (juce::Colours::black.withAlpha (opacityByte (P)));
        g.fillRoundedRectangle (box, radius);
        if (on)
        {
            g.setColour (juce::Colours::red.withAlpha (opacityByte (0.5f * P)));
            g.fillRoundedRectangle (box, radius);
        }
    }
    g.setColour (juce::Colours::white.withAlpha (opacityByte (P)));
    g.drawRoundedRectangle (lower, radius, 0.07f * bh);
    g.drawRoundedRectangle (upper, radius, 0.07f * bh);
    g.setFont (substitutedFont ("Tahoma", "Bold", 0.37f * bh));
    g.drawFittedText ("VAVUVURARER MPE Z (beta)\nCONTROLS VOICES GAIN", lower.toNearestInt(), juce::Justification::centred, 2);
    g.drawFittedText ("VAVUVURARER MPE Y (beta)\nCONTROLS VOICES MORPH", upper.toNearestInt(), juce::Justification::centred, 2);

    // The mask, made again whenever the list or what it shows changed (a mask of an old list
    // would veil the wrong places).
    const juce::Image& picture = surface.user_background.isValid() ? surface.user_background : background;
    // The key stands for everything the mask is built from. The width is shifted by 20 bits to
    // keep it apart from the height. Positions, sizes and grid counts are not hashed themselves: a
    // change in them reaches the key only through list_generation.
    juce::uint64 key = (juce::uint64) (juce::uint32) surface.list_generation * 0x100000001b3ull ^ (juce::uint64) picture.getWidth() << 20
                       ^ (juce::uint64) picture.getHeight();
    for (int i = 0; i < n; ++i)
    {
        const auto* e = surface.element (i);
        // The same test decides below which elements get a hole, so the two must change together.
        // Adding 1 to the index makes a counted element 0 differ from one that does not count, and
        // multiplying at each step makes the order matter.
        const bool counts = isKnobOrGrid (e) && surface.is_element_shown (i) && (e->type != 23 || e->params[0] < 0.5f);
        key = (key ^ (counts ? 1u + (juce::uint64) i : 0u)) * 0x100000001b3ull;
    }
    const int iW = surface.getWidth(), iH = surface.getHeight();
    if (! learn_mask.isValid() || key != learn_mask_key)
    {
        // Dropped along with the old mask, because the size check further down would not notice a
        // new mask at an unchanged surface size. With no picture both images stay empty and no
        // veil is drawn.
        learn_mask_scaled = {};
        learn_mask_key = key;
        const int iw = picture.isValid() ? picture.getWidth() : 0, ih = picture.isValid() ? picture.getHeight() : 0;
        learn_mask = iw > 0 && ih > 0 ? juce::Image (juce::Image::SingleChannel, iw, ih, true) : juce::Image();
        if (learn_mask.isValid())
        {
            {
                // The image starts at zero and the elements are painted white. The block ends the
                // Graphics before the pixels are read, so the drawing is complete when the
                // inversion starts.
                juce::Graphics mg (learn_mask);
                mg.setColour (juce::Colours::white);
                const float fw = (float) iw, fh = (float) ih;
                for (int i = 0; i < n; ++i)
                {
                    const auto* e = surface.element (i);
                    if (! isKnobOrGrid (e) || ! surface.is_element_shown (i))
                        continue;
                    if (isKnob (e))
                    {
                        // The hole's radius is about 0.307 of the knob's width, so it is smaller
                        // than the learn mark's circle: for a knob 100 wide, 61 across against
                        // 74.6.
                        const float rad = 0.262f * 1.17f * e->w * fw;
                        mg.fillEllipse (juce::Rectangle<float> (2 * rad, 2 * rad).withCentre ({ (e->x + 0.5f * e->w) * fw, (e->y + 0.5f * e->h) * fh }));
                        continue;
                    }
                    if (e->params[0] >= 0.5f)
                        continue;
                    // The counts are stored as 0 to 1 values and params[20] picks the scale. At
                    // 0.5 a column value gives floor(4.5) + 1 = 5, or floor(45) + 1 = 46 with the
                    // larger range. Columns and rows are at least 1 at value 0, while extra can be
                    // 0.
                    const float range = e->params[20] > 0.5f ? 10.0f : 1.0f;
                    const int columns = (int) std::floor (9.0f * e->params[16] * range) + 1;
                    const int rows = (int) std::floor (9.0f * e->params[17] * range) + 1;
                    const int extra = (int) std::floor (9.0f * e->params[15] * range);
                    const auto shrunkBox = [&] (const FFX_Element& b) {
                        const auto r = pixelsOf (b, fw, fh);
                        return r.reduced (std::min (0.041f * r.getWidth(), 0.5f * r.getWidth()), std::min (0.041f * r.getHeight(), 0.5f * r.getHeight()));
                    };
                    // A grid of one cell opens as a whole. Otherwise each button gets its own
                    // hole, with the gaps between them left veiled; when no buttons come back, the
                    // grid gets no hole. Corner radii use the height before shrinking.
                    if (columns * rows < 2)
                        mg.fillRoundedRectangle (shrunkBox (*e), e->params[6] * e->h * fh);
                    else if (const auto buttons = get_Button_Sub_Element (*e, columns, rows, extra, e->params[18], e->params[19]))
                        for (const auto& b : *buttons)
                            mg.fillRoundedRectangle (shrunkBox (*b), e->params[6] * b->h * fh);
                }
            }
            juce::Image::BitmapData bits (learn_mask, juce::Image::BitmapData::readWrite);
            for (int y = 0; y < bits.height; ++y)
            {
                auto* line = bits.getLinePointer (y);
                // Inverting turns the elements into holes (255 becomes 0) and the rest into veil.
                // Soft edges keep their smoothness, 200 becoming 55. Stepping by pixelStride
                // avoids assuming that pixels lie one byte apart.
                for (int x = 0; x < bits.width; ++x)
                    line[x * bits.pixelStride] = (juce::uint8) (255 - line[x * bits.pixelStride]);
            }
        }
    }

    // Once armed, the veil pulses with the wait angle and leaves the fade out; otherwise it holds
    // at 0.37 of the fade. At an angle of 0 the armed level is 0 and the veil is skipped for that
    // frame.
    const float level = surface.learn_armed ? std::min (std::abs (std::sin (surface.learn_wait_angle)), 1.0f) : 0.37f * P;
    // Scaling the picture-sized mask every frame would cost more than the rest of the panel: a
    // copy at the surface's size is kept with it.
    if (learn_mask.isValid() && (learn_mask_scaled.getWidth() != iW || learn_mask_scaled.getHeight() != iH))
    {
        learn_mask_scaled = juce::Image (juce::Image::SingleChannel, iW, iH, true);
        juce::Graphics sg (learn_mask_scaled);
        sg.setColour (juce::Colours::white);
        // Stretches without keeping the picture's proportions, which keeps the holes over the
        // elements, as those are fractions of width and height too. The last argument paints the
        // mask as coverage in the current colour.
        sg.drawImage (learn_mask, { 0.0f, 0.0f, W, H }, juce::RectanglePlacement::fillDestination, true);
    }
    if (level > 0.0f && learn_mask_scaled.isValid())
    {
        g.setColour (juce::Colours::blue.withAlpha (opacityByte (0.55f * level)).withSaturation (0.61f));
        // The true makes the mask an alpha brush: blue lands where the mask is 255 and nothing
        // lands in the holes. The copy already has the surface's size, so no scaling happens here.
        g.drawImageAt (learn_mask_scaled, 0, 0, true);
    }

    // The hovered element's outline.
    if (const auto* e = surface.element (surface.hovered_element); isKnobOrGrid (e) && surface.is_element_shown (surface.hovered_element))
    {
        g.setColour (juce::Colours::lightblue);
        if (isKnob (e))
            g.drawEllipse (knobCircle (*e, W, H), 0.005f * H);
        else
            g.drawRoundedRectangle (pixelsOf (*e, W, H), 0.01f * H, 0.005f * H);
    }

    // The learn-wait icon: a face waiting, on the lower half of a ring.
    if (surface.learn_wait_angle > 0.0f)
    {
        // The same sine as the armed veil's level, so icon and veil brighten and dim together.
        g.setColour (juce::Colours::white.withAlpha (opacityByte (std::min (std::abs (std::sin (surface.learn_wait_angle)), 1.0f))));
        const float D = 0.584f * 0.88f * H;
        const juce::Point<float> c (W / 2, H / 2);
        g.drawEllipse (juce::Rectangle<float> (D, D).withCentre (c), 0.1f * D);
        // Five dots at steps of 45 degrees. With y pointing down they run from the right (k = 0)
        // through the bottom (k = 2) to the left (k = 4), inside the ring.
        for (int k = 0; k <= 4; ++k)
        {
            const float theta = (float) k * 0.25f * kPi;
            const float d = 0.14f * D;
            g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (c + juce::Point<float> (std::cos (theta), std::sin (theta)) * (0.325f * D)));
        }
        const float rw = 0.197f * D, rh = 0.0777f * D;
        g.fillRect (c.x - rw / 2, c.y - D / 2 + 0.88f * rh, rw, rh);
    }

    // Badges of the assignments.
    for (const auto& entry : surface.midi_map)
    {
        // The first element with the entry's host index takes the badge, and later ones with the
        // same index get none. Two entries for one element draw over each other, which makes its
        // fill denser.
        int found = -1;
        for (int i = 0; i < n && found < 0; ++i)
            if (const auto* e = surface.element (i); e != nullptr && e->host_index == entry.host_index)
                found = i;
        const auto* e = surface.element (found);
        if (! isKnobOrGrid (e) || ! surface.is_element_shown (found))
            continue;
        // Line widths have a floor of one pixel so that they hold on small surfaces: at a height
        // of 400 the knob line is 1.4, while the grid line would be 0.74 and becomes 1.
        markElement (g, *e, W, H, juce::Colours::blue.withAlpha (opacityByte (0.7f * P)), juce::Colours::white.withAlpha (opacityByte (P)),
                     std::max (0.7f * 0.005f * H, 1.0f), std::max (0.37f * 0.005f * H, 1.0f));
        g.setColour (juce::Colours::white.withAlpha (opacityByte (P)));
        g.setFont (substitutedFont ("Tahoma", "Regular", 0.028f * H));
        // The box is widened by a fifth of the surface on each side, so a label longer than its
        // element still fits and stays centred on it.
        g.drawText (badgeText (entry.control, entry.channel), pixelsOf (*e, W, H).expanded (0.2f * W, 0.2f * H), juce::Justification::centred, false);
    }

    // The armed target.
    const int target = surface.learn_element;
    // Index 0 and negative values never count as a target. Drawn after the badges, so the pulse
    // shows over a badge the element already has.
    if (surface.learn_armed && target >= 1 && target < n)
        if (const auto* e = surface.element (target); isKnobOrGrid (e) && surface.is_element_shown (target))
        {
            // The fill swings between 0.37 and 0.87 and never vanishes, while the outline fades
            // right out at each zero of the sine.
            const float s = std::min (std::abs (std::sin (surface.learn_wait_angle)), 1.0f);
            const float line = std::max (0.005f * H, 1.0f);
            markElement (g, *e, W, H, juce::Colours::lightblue.withAlpha (opacityByte (juce::jlimit (0.0f, 1.0f, 0.5f * s + 0.37f))),
                         juce::Colours::white.withAlpha (opacityByte (s)), line, line);
        }
}

// Each pair in point_names holds the pointing knob first and the knob it points at second. For a
// hovered or held knob this finds its partner, rings both, joins them with a line and shows on the
// target the span between the two values worked out below.
void SurfacePainter::draw_point_name_links (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface)
{
    const float W = (float) surface.getWidth(), H = (float) surface.getHeight();
    const int n = surface.element_count();
    for (int i = 0; i < n; ++i)
    {
        const auto* knob = surface.element (i);
        if (! isKnob (knob))
            continue;
        const bool hovered = pointer.knob_hover && i == pointer.knob_hover_element;
        const bool held = pointer.pressed && i == surface.pressed_element;
        if (! hovered && ! held)
            continue;

        int p = -1, q = -1;
        // The knob is first looked up as a target, and the first pair with an existing pointing
        // knob wins. If that one sits at exactly 0.5 it has no effect, and the link is skipped
        // altogether.
        for (const auto& pair : surface.point_names)
            if (pair[1] == i && surface.element (pair[0]) != nullptr)
            {
                p = pair[0];
                q = i;
                break;
            }
        if (p >= 0 && surface.element (p)->current_in == 0.5f)
            continue;
        // Only a knob that is nobody's target is looked up as the pointing one. The 0.5 test is
        // behind us here, so at 0.5 the rings and line still appear, with an arc of no width.
        if (p < 0)
            for (const auto& pair : surface.point_names)
                if (pair[0] == i && surface.element (pair[1]) != nullptr)
                {
                    p = i;
                    q = pair[1];
                    break;
                }
        if (p < 0)
            continue;

        const auto& P = *surface.element (p);
        const auto& Q = *surface.element (q);
        // d is how far the pointing knob is from its middle, 0 to 1. With vQ 0.4 and vP 0.75, d is
        // 0.5, so a = 0.2 + 0.5 = 0.7 and b = 0.2. With vP 0.25 the two swap, so the span is the
        // same and only the order tells the direction.
        const float vP = P.current_in, vQ = Q.current_in, d = 2.0f * std::abs (vP - 0.5f);
        float a = vQ, b = vQ;
        if (vP > 0.5f)
        {
            a = vQ * (1.0f - d) + d;
            b = vQ * (1.0f - d);
        }
        else if (vP < 0.5f)
        {
            a = vQ * (1.0f - d);
            b = vQ * (1.0f - d) + d;
        }
        a = juce::jlimit (0.0f, 1.0f, a);
        b = juce::jlimit (0.0f, 1.0f, b);

        const auto pr = pixelsOf (P, W, H), qr = pixelsOf (Q, W, H);
        const auto grey = juce::Colours::lightgrey;
        const auto darker = juce::Colour ((juce::uint8) (grey.getRed() / 1.017f), (juce::uint8) (grey.getGreen() / 1.017f), (juce::uint8) (grey.getBlue() / 1.017f));
        // Rings and line reach full opacity once the hover level passes about 0.27, since 3.7 *
        // 0.27 is just under 1.
        g.setColour (darker.withAlpha (opacityByte (juce::jlimit (0.0f, 1.0f, 3.7f * pointer.knob_hover_level))));
        // The line thickness is 0.055 of the mean of both knobs' widths and heights: 5.5 when all
        // four are 100. The target's ring is 1.7 times as thick, which sets it apart from the
        // pointing knob's.
        const float t = 0.055f * 0.25f * (pr.getWidth() + qr.getWidth() + pr.getHeight() + qr.getHeight());
        const float dp = 0.8f * pr.getWidth(), dq = std::min (qr.getWidth(), qr.getHeight());
        g.drawEllipse (juce::Rectangle<float> (dp, dp).withCentre (pr.getCentre()), t);
        g.drawEllipse (juce::Rectangle<float> (dq, dq).withCentre (qr.getCentre()), 1.7f * t);
        const auto from = pr.getCentre(), to = qr.getCentre();
        const float length = from.getDistanceFrom (to);
        // Knobs with the same centre have no direction, and dividing by the length would fail.
        if (length > 0.0f)
        {
            const auto dir = (to - from) / length;
            // The line runs from ring to ring, not centre to centre. With both knobs 100 wide and
            // high, t 5.5 and centres 300 apart, it goes from about 42 to 248. Knobs so close that
            // end does not pass start get no line.
            const float start = 0.4f * pr.getWidth() + t / 2.7f, end = length - (dq / 2.0f + t / 2.7f);
            if (end > start)
                g.drawLine ({ from + dir * start, from + dir * end }, 2.0f * t);
        }

        const float half = 0.262f * 1.27f * qr.getWidth();
        const float h = (hovered ? knob->h : surface.element (surface.pressed_element)->h);
        juce::Path arc;
        // A value of 0 to 1 maps to -135 to +135 degrees from the top, so 0.2 to 0.7 sweeps from
        // -81 to +54. min and max keep the sweep running forwards whichever of a and b is larger.
        arc.addPieSegment (juce::Rectangle<float> (2 * half, 2 * half).withCentre (qr.getCentre()), std::min (a, b) * 1.5f * kPi - 0.75f * kPi,
                           std::max (a, b) * 1.5f * kPi - 0.75f * kPi, 0.8f * std::min (1.0f - 0.22f * h, 0.932f));
        // As the sweep no longer tells the direction, the colour does: green when the pointing
        // knob is at 0.5 or above, pink below it. The half opacity is fixed and does not follow
        // the hover level.
        g.setColour ((a >= b ? juce::Colours::lightgreen : juce::Colours::pink).withAlpha ((juce::uint8) 0x80));
        g.fillPath (arc);
    }
}
}
