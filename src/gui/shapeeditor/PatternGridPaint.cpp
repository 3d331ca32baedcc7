// The pattern-grid screen's frame up to the overlays: the cached honeycomb layers and the grid
// transform, the level transitions (zoom and slide), the normal view with its style regions, trace
// marks, link lines to the side panel's rows, the hover hexagon and its icons, the core lock, the
// intro and the slots-full flash.
#include "gui/shapeeditor/PatternGridScreen.h"
#include "gui/shapeeditor/PatternGridDrawing.h"

#include "gui/kit/SharedLook.h"
#include "gui/kit/UiClock.h"

#include <cmath>

namespace pg = sorbel::patterngrid;
namespace drawing = sorbel::patterngrid::drawing;

namespace sorbel::patterngrid::drawing
{
// Draws a frame of the pattern grid mostly from prepared pictures instead of from paths. The paint
// call builds the paths and then the layers when they are missing, takes one view of the shape for
// paint_grid, and adds the overlays when no zoom or slide is running. render_layers rasterises the
// paths through grid_transform into alpha masks and tints them; paint_grid blends the results from
// back to front, with transition_kind choosing the stages and transition_progress placing them.
// The small helpers fit a path into a target rectangle, so icon paths may use coordinates of their
// own.
juce::AffineTransform fitInto (const juce::Rectangle<float>& bounds, const juce::Rectangle<float>& target)
{
    // A NaN size passes isEmpty, because its comparison with zero is false, so isFinite is asked
    // as well. The identity returned here leaves a path at its own coordinates.
    if (bounds.isEmpty() || target.isEmpty() || ! target.isFinite())
        return {};
    return juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (bounds, target);
}

// The fit is applied while filling, so the shared icon path is neither copied nor changed.
void fillFitted (juce::Graphics& g, const juce::Path& p, const juce::Rectangle<float>& target)
{
    g.fillPath (p, drawing::fitInto (p.getBounds(), target));
}

// The transform moves the points before the line is widened, so the thickness is in component
// pixels and does not grow with the fit.
void strokeFitted (juce::Graphics& g, const juce::Path& p, const juce::Rectangle<float>& target, float thickness)
{
    // A thickness of zero is an ordinary input: the plus icon's outline has none until its flight
    // begins.
    if (thickness > 0.0f)
        g.strokePath (p, juce::PathStrokeType (thickness), drawing::fitInto (p.getBounds(), target));
}

juce::Rectangle<float> squareAt (juce::Point<float> centre, float side)
{
    // A negative side becomes an empty square around the same centre instead of an inverted one.
    side = juce::jmax (0.0f, side);
    return { centre.x - side / 2.0f, centre.y - side / 2.0f, side, side };
}

juce::Font font (const char* style, float size)
{
    // The lower limit keeps the height above zero when the component, and with it the requested
    // size, has shrunk to nothing.
    return sorbel::gui::substitutedFont ("Tahoma", style, juce::jlimit (0.1f, 10000.0f, size));
}

juce::Colour level (int j, float alpha) { return pg::levelColour (j, alpha); }
}

namespace
{
// A mask turned into a premultiplied picture of one colour, so that each frame blends it as it
// stands instead of making a clip region of every pixel's alpha.
juce::Image tinted (const juce::Image& mask, juce::Colour colour)
{
    // The picture starts fully transparent, which is what lets the loop skip pixels of zero alpha.
    // A software image gives direct access to its own memory, so the skipped pixels keep that
    // cleared value.
    juce::Image out (juce::Image::ARGB, mask.getWidth(), mask.getHeight(), true, juce::SoftwareImageType());
    const juce::Image::BitmapData from (mask, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (out, juce::Image::BitmapData::writeOnly);
    const auto r = colour.getRed(), g = colour.getGreen(), b = colour.getBlue();
    for (int y = 0; y < mask.getHeight(); ++y)
    {
        const auto* a = from.getLinePointer (y);
        auto* line = reinterpret_cast<juce::PixelARGB*> (to.getLinePointer (y));
        for (int x = 0; x < mask.getWidth(); ++x)
        {
            // The step between mask pixels comes from the bitmap data, not from an assumed one
            // byte per pixel.
            const auto alpha = a[x * from.pixelStride];
            if (alpha == 0)
                continue;
            // Strength comes from the mask alone; the alpha of the colour passed in is not used.
            // Premultiplying scales the channels by it, so a full red of 255 at alpha 128 is
            // stored as about half.
            line[x].setARGB (alpha, r, g, b);
            line[x].premultiply();
        }
    }
    return out;
}
}

// Keeps one shaded picture, that of the last style asked for, instead of a full-size colour
// picture per style. The reference is to that single member, so a call with another style replaces
// what it shows.
const juce::Image& NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::region_shade (int k)
{
    k = juce::jlimit (0, pg::kStyles - 1, k);
    if (region_shade_index != k || ! region_shade_image.isValid())
    {
        region_shade_image = tinted (region_layers[(size_t) k], juce::Colours::black);
        region_shade_index = k;
    }
    return region_shade_image;
}

// Rebuilds every cached picture together with grid_transform, so that all of them share one size
// and one mapping. The masks must come first, because the tinted pictures are made from them.
// Without a usable cached size it leaves everything as it was, and paint then finds no valid mask
// and stops.
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::render_layers()
{
    const int W = cached_width, H = cached_height;
    if (W < 1 || H < 1)
        return;
    const float w = (float) W, h = (float) H;
    // All margins derive from the height. At 1000 by 500 the target starts at 35, 12.95 and
    // measures 930 by 474.1; the outline is centred in it with its proportions kept.
    grid_transform = drawing::fitInto (honeycomb_outline.getBounds(), { 0.07f * h, 0.0259f * h, w - 0.14f * h, h - 0.0518f * h });
    grid_inverse = grid_transform.inverted();
    // For this uniform fit the root of the determinant is the scale factor. Strokes are not scaled
    // by the transform, so this makes the outline one unit of the path's own coordinates wide.
    const float unit = std::sqrt (std::abs (grid_transform.getDeterminant()));
    const juce::PathStrokeType outline (unit, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    // Only alpha is stored, and overlapping parts add up as in source-over blending: where the
    // stroke at 156 meets the fill at 43 the mask holds about 156 + 43 * 99 / 255 = 173.
    grid_mask = juce::Image (juce::Image::SingleChannel, W, H, true, juce::SoftwareImageType());
    {
        juce::Graphics g (grid_mask);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x9c));
        g.strokePath (honeycomb_outline, outline, grid_transform);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2b));
        g.fillPath (honeycomb_fill, grid_transform);
    }
    // The picture for level 0 has a stronger fill and an accent on top. Where the accent at 112
    // covers the fill at 64, the alpha reaches about 64 + 112 * 191 / 255 = 148.
    level0_mask = juce::Image (juce::Image::SingleChannel, W, H, true, juce::SoftwareImageType());
    {
        juce::Graphics g (level0_mask);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x9c));
        g.strokePath (honeycomb_outline, outline, grid_transform);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
        g.fillPath (honeycomb_fill, grid_transform);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x70));
        g.fillPath (level0_accent, grid_transform);
    }
    // The regions are only ever drawn as masks in one colour, so one channel holds all they carry.
    for (size_t k = 0; k < region_layers.size(); ++k)
    {
        region_layers[k] = juce::Image (juce::Image::SingleChannel, W, H, true, juce::SoftwareImageType());
        juce::Graphics g (region_layers[k]);
        g.setColour (juce::Colours::black);
        g.fillPath (style_regions[k], grid_transform);
    }
    for (int j = 0; j < 3; ++j)
        grid_tinted[(size_t) j] = tinted (grid_mask, drawing::level (j, 1.0f));
    level0_tinted = tinted (level0_mask, drawing::level (0, 1.0f));
    // The index alone could still match the hovered style after a rebuild, so the picture is
    // dropped to make region_shade tint the new mask.
    region_shade_image = {};

    // The trace marks are one hexagon and one disc per cell, all of one size: drawn once here, they
    // are blended per cell instead of filling 2000 paths in every frame.
    const float R = pg::kCellRadius * grid_transform.mat00;
    const float side = 1.6f * R;
    // Two spare pixels leave room for the antialiased edge. With R at 10 the side is 16, the
    // sprite 18 pixels wide and its half 9, which leaves one pixel free on each side.
    const int size = juce::jmax (1, (int) std::ceil (side) + 2);
    trace_sprite_half = (float) size / 2.0f;
    const auto box = drawing::squareAt ({ trace_sprite_half, trace_sprite_half }, side);
    juce::Image hexagon (juce::Image::SingleChannel, size, size, true, juce::SoftwareImageType());
    {
        juce::Graphics g (hexagon);
        g.setColour (juce::Colours::white);
        drawing::fillFitted (g, cell_hexagon, box);
    }
    // The disc has the same sprite size and centre as the hexagon, so both can be drawn at one
    // corner position.
    juce::Image disc (juce::Image::SingleChannel, size, size, true, juce::SoftwareImageType());
    {
        juce::Graphics g (disc);
        g.setColour (juce::Colours::white);
        // Taking 28 percent off each side leaves 44 percent of the width: a box of 16 gives a disc
        // about 7 pixels across.
        g.fillEllipse (box.reduced (0.28f * box.getWidth()));
    }
    trace_hexagon = tinted (hexagon, juce::Colours::white);
    trace_grey = tinted (hexagon, juce::Colour (0xff808080));
    trace_disc = tinted (disc, juce::Colour (0xffc71585));
    // Counts completed rebuilds; the early return for a missing size does not reach it.
    ++layer_renders;
}

namespace
{
// A cached layer over the component at `opacity`: as it stands when the size is the one it was
// made for, stretched otherwise (a height change keeps the layers, see the layout).
void drawLayer (juce::Graphics& g, const juce::Image& image, int W, int H, float opacity, int y = 0)
{
    // Written as a negated comparison so that a NaN opacity is turned away too.
    if (! image.isValid() || ! (opacity > 0.0f))
        return;
    g.setOpacity (juce::jmin (1.0f, opacity));
    if (image.getWidth() == W && image.getHeight() == H)
        g.drawImageAt (image, 0, y);
    else
        g.drawImage (image, 0, y, W, H, 0, 0, image.getWidth(), image.getHeight());
    // The context is shared with whatever is drawn next and no state was saved here, so the
    // opacity has to be put back by hand.
    g.setOpacity (1.0f);
}

void drawLayerThrough (juce::Graphics& g, const juce::Image& image, int W, int H, float opacity, const juce::AffineTransform& t)
{
    if (! image.isValid() || ! (opacity > 0.0f))
        return;
    // The stretch comes first because t is expressed in component coordinates: the layer has to
    // cover the component before the zoom moves it.
    const auto stretch = juce::AffineTransform::scale ((float) W / (float) image.getWidth(), (float) H / (float) image.getHeight());
    // A zoom runs for half a second through a grid that moves every frame: nearest-pixel sampling
    // keeps those frames within the tick instead of filtering a full-screen layer twice.
    juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (juce::jmin (1.0f, opacity));
    g.drawImageTransformed (image, stretch.followedBy (t));
}
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::paint (juce::Graphics& g)
{
    if (! isEnabled() || ! isVisible())
        return;
    // last_tick is reset together with the start, so the time the timer stood still is not counted
    // as elapsed.
    if (! isTimerRunning())
    {
        startTimer (5);
        last_tick = sorbel::gui::nowMs();
    }
    // The paths must exist before the layers are rendered from them. Clearing the flag before the
    // call keeps a request raised during it for the next paint.
    if (paths_needed)
    {
        paths_needed = false;
        Create_Pathes_if_needed();
    }
    // One invalid picture is enough to rebuild them all, so dropping any of these masks asks for a
    // full render on the next paint.
    bool missing = ! grid_mask.isValid() || ! level0_mask.isValid();
    for (const auto& layer : region_layers)
        missing = missing || ! layer.isValid();
    if (missing)
        render_layers();

    // One view is read per frame and passed on, so the grid and its overlays show the same state.
    const auto v = view();
    if (! grid_mask.isValid() || current_shape() == nullptr || ! v.grid)
        return;
    paint_grid (g, v);
    // Overlays belong to the resting view and the two core lock transitions. During zooms and
    // slides the grid is moving, and they are left out.
    const int t = transition_kind;
    if (t == 0 || t == 4 || t == 5)
        paint_overlays (g, v);
}

// Paints from back to front: background, core lock, zoom overlay, then the intro or the slots-full
// flash. Kinds 2 and 3 zoom in, 6 and 7 zoom out, 4 closes the core lock and 5 opens it, 8 slides
// up and 9 slides down; 0 is the resting view.
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::paint_grid (juce::Graphics& g, const ShapeView& v)
{
    const int W = getWidth(), H = getHeight();
    const float w = (float) W, h = (float) H;
    const int t = transition_kind, k = v.row;
    const float p = juce::jlimit (0.0f, 1.0f, transition_progress);
    const float R = pg::kCellRadius * grid_transform.mat00;

    // Transition values: the fade of the old grid and the zoom into (or out of) the transition cell.
    float f = 1.0f;
    // The root makes the fade quick at first: a quarter of the way into a zoom in, f is already
    // 0.5. Zooming out runs the same curve backwards.
    if (t == 2 || t == 3)
        f = std::sqrt (p);
    else if (t == 6 || t == 7)
        f = std::sqrt (1.0f - p);
    // Outside the zooms f is 1, so the resting view can multiply its alphas by f without losing
    // strength.
    if (f <= 0.0f || ! (t == 2 || t == 3 || t == 6 || t == 7))
        f = 1.0f;
    float z = 0.0f;
    if (t == 2 || t == 3)
        z = std::sqrt (p);
    else if (t == 6 || t == 7)
        z = 1.0f - p;
    const float cx = transition_centre[0], cy = transition_centre[1];
    // The scale runs from 1 at rest to 29 at full depth; a depth of 0.25 gives 8.
    const float q = 28.0f * z + 1.0f;
    // Scales around the transition cell while its centre drifts to the middle of the component.
    // With w = 1000, cx = 200 and z = 0.25 the centre lands at 200 + 0.25 * 300 = 275; at z = 1 it
    // is exactly in the middle.
    const juce::AffineTransform Z (q, 0.0f, (1.0f - q) * cx + z * (w / 2.0f - cx), 0.0f, q, (1.0f - q) * cy + z * (h / 2.0f - cy));

    // Background.
    if (t == 4 || t == 5)
    {
        drawLayer (g, grid_tinted[(size_t) k], W, H, 1.0f);
    }
    else if (t == 8 || t == 9)
    {
        // Two copies of the layer travel 1.27 heights apart. For a height of 400 that is 508
        // pixels: at p = 0.25 kind 8 draws them at -254 and 254, and at p = 1 at -508 and 0.
        // Offset and distance are truncated alike, so the second copy ends exactly at 0.
        const float d = 1.27f * h;
        const int o = (int) (std::sqrt (p) * d);
        const auto& layer = grid_tinted[(size_t) k];
        if (t == 8)
        {
            drawLayer (g, layer, W, H, 1.0f, -o);
            drawLayer (g, layer, W, H, 1.0f, (int) d - o);
        }
        else
        {
            drawLayer (g, layer, W, H, 1.0f, o);
            drawLayer (g, layer, W, H, 1.0f, o - (int) d);
        }
    }
    else if ((t == 2 || t == 3 || t == 6 || t == 7) && f < 1.0f)
    {
        // This is the inner grid of the zoom, which appears on the way in and fades on the way
        // out. zoom_transform places it first, and Z then enlarges it together with the outer grid
        // drawn further down.
        const int j = t == 7 ? 1 : t == 6 ? 2 : k;
        drawLayerThrough (g, grid_tinted[(size_t) j], W, H, f, zoom_transform.followedBy (Z));
    }
    else if (t == 0)
    {
        // The normal view.
        drawLayer (g, v.level > 0 ? grid_tinted[(size_t) k] : level0_tinted, W, H, 1.0f);
        // A hover cell outside the valid range counts as 0, which here means that nothing is
        // hovered.
        const int hovered = hover_cell >= 0 && hover_cell <= pg::kLastCell ? hover_cell : 0;
        // When the pointer has left, the last hovered cell stands in, so that its style region and
        // name can fade out instead of vanishing.
        const int h0 = hovered != 0 ? hovered : pg::validCell (last_hover_cell);
        const bool styleShown = v.level == 0 && h0 > 0 && hover_fade > 0.0f;
        if (styleShown)
        {
            if (hovered > 0)
                last_hover_cell = hovered;
            drawLayer (g, region_shade (pg::styleOf (h0)), W, H, 0.5f * hover_fade);
        }

        if (trace_fade > 0.0f && trace_hexagon.isValid())
        {
            for (int i = 1; i <= pg::kLastCell; ++i)
            {
                // The hover hexagon is drawn over this cell later, so its mark is left out.
                if (i == hovered)
                    continue;
                const float s = seen[k][i];
                if (s <= 0.007f)
                    continue;
                const auto centre = cell_point (i);
                // Whole pixel positions let the sprite be copied without resampling.
                const int x = juce::roundToInt (centre.x - trace_sprite_half), y = juce::roundToInt (centre.y - trace_sprite_half);
                if (s >= 0.37f)
                {
                    // From 0.37 on the mark starts at half opacity and rises with the root: a
                    // value of 0.62 gives 0.5 * 0.5 + 0.5 = 0.75. Weaker values get the grey
                    // hexagon, whose opacity does not depend on them.
                    const float a = std::sqrt (juce::jlimit (0.0f, 1.0f, s - 0.37f)) * 0.5f * f + 0.5f;
                    g.setOpacity (juce::jlimit (0.0f, 1.0f, a * trace_fade));
                    g.drawImageAt (trace_hexagon, x, y);
                    g.drawImageAt (trace_disc, x, y);
                }
                else
                {
                    g.setOpacity (juce::jlimit (0.0f, 1.0f, trace_fade * f));
                    g.drawImageAt (trace_grey, x, y);
                }
            }
            g.setOpacity (1.0f);
        }

        // The name comes after the trace marks so that it stays readable above them, while the
        // region shade lies beneath.
        if (styleShown)
        {
            g.setColour (juce::Colours::white.withAlpha (hover_fade));
            g.setFont (drawing::font ("Bold", 0.1f * h));
            g.drawText (juce::translate (pg::styleName (pg::styleOf (h0))), juce::Rectangle<float> (0.0f, 0.01f * h, w, 0.17f * h),
                        juce::Justification::centred, true);
        }

        // With nothing hovered this is cell 0: the hexagon rests there, while the link lines are
        // left out.
        const auto c = cell_point (hovered);
        const float r = 0.9f * R;
        // An anchor of -1 stands for no position, the value row_centre_y gives for a panel without
        // a size.
        if (hovered > 0 && anchors[0] != -1.0f && link_alpha > 0.0f && r > 0.0f)
        {
            // The dash pattern is always 2r long, one dash and one gap of r, and the phase shifts
            // it from the right edge towards the cell. With r = 10 a phase of 0.25 gives 0, 5, 10,
            // 5. From 0.5 on the dash wraps round the pattern's end: 0.75 gives 5, 10, 5, 0.
            // Phases 0 and 1 look the same, so the motion repeats without a jump.
            auto link = [&] (float anchor, float phase, float thickness, juce::Colour fill) {
                juce::Path line;
                line.startNewSubPath (w, anchor);
                line.lineTo (c);
                float dashes[4];
                if (2.0f * phase < 1.0f)
                {
                    dashes[0] = 0.0f, dashes[1] = r * 2.0f * phase, dashes[2] = r, dashes[3] = r * (1.0f - 2.0f * phase);
                }
                else
                {
                    dashes[0] = r * (2.0f * phase - 1.0f), dashes[1] = r, dashes[2] = r * (2.0f - 2.0f * phase), dashes[3] = 0.0f;
                }
                // The dashed stroke is already an outline with the full thickness, so it is
                // filled, and a thin black edge is then drawn round each dash.
                juce::Path dashed;
                juce::PathStrokeType (thickness).createDashedStroke (dashed, line, dashes, 4);
                g.setColour (fill);
                g.fillPath (dashed);
                g.setColour (juce::Colours::black.withAlpha (link_alpha));
                g.strokePath (dashed, juce::PathStrokeType (2.0f));
            };
            // One line for each row up to the current one; the earlier rows are drawn at 55
            // percent of its strength.
            for (int i = 0; i <= k; ++i)
                if (anchors[1 + i] != -1.0f)
                    link (anchors[1 + i], link_dash_phase, 0.73f * r, drawing::level (i, i == k ? link_alpha : 0.55f * link_alpha));
            link (anchors[0], 1.0f - hover_dash_phase, 0.73f * r * 2.17f, juce::Colours::white.withAlpha (0.777f * link_alpha));
        }

        // The hover hexagon.
        const auto hexBox = drawing::squareAt (c, 2.0f * r);
        // The black layer hides the grid beneath, so the translucent level colour over it looks
        // the same on any cell.
        g.setColour (juce::Colours::black.withAlpha (f));
        drawing::fillFitted (g, cell_hexagon, hexBox);
        g.setColour (drawing::level (k, 0.777f * f));
        drawing::fillFitted (g, cell_hexagon, hexBox);
        if (v.count <= 10 && add_modifier_fade > 0.0f)
        {
            g.setColour (juce::Colours::black.withAlpha (0.5f * add_modifier_fade));
            drawing::fillFitted (g, cell_hexagon, hexBox);
        }
        g.setColour (juce::Colour (0xffd3d3d3).withAlpha (f));
        drawing::strokeFitted (g, cell_hexagon, hexBox, 0.2f * r);

        if (v.level != 3)
        {
            const auto iconBox = drawing::squareAt (c, R);
            // Up to a count of nine the preview icon gives way to the plus as the modifier fades
            // in: at 0.4 its alpha is 0.95 * 0.6 = 0.57. Above nine it keeps its full strength.
            if (v.count > 9 || add_modifier_fade < 1.0f)
            {
                const float a = 0.95f * f * (v.count <= 9 ? 1.0f - add_modifier_fade : 1.0f);
                g.setColour (juce::Colours::white.withAlpha (a));
                drawing::fillFitted (g, preview_icon, iconBox);
            }
            const float b = 1.0f - add_flight;
            if (v.count <= 10 && add_modifier_fade > 0.0f)
            {
                // During the flight the plus swells and fades out. With R = 10 and add_flight at
                // 0.5, e is 38.85 and the box about 88 pixels wide.
                const float e = add_flight * add_flight * 20.0f * R * 0.777f;
                const auto box = drawing::squareAt (c, R + 2.0f * e);
                g.setColour (juce::Colours::white.withAlpha (std::sqrt (add_modifier_fade * 0.55f * b * b) * f));
                drawing::fillFitted (g, plus_icon, box);
                g.setColour (juce::Colours::black.withAlpha (f * b));
                drawing::strokeFitted (g, plus_icon, box, 0.07f * e);
            }
            if (add_flight > 0.0f)
            {
                // A second plus comes in from the right, shrinking to side R as it reaches its
                // cell. Halfway, on a component 1000 wide, it is still 1000 * 0.25 = 250 pixels
                // away.
                const float e = std::sqrt (juce::jmax (0.0f, b)) * R * 1.6f;
                const auto from = cell_point (add_flight_cell);
                const juce::Rectangle<float> box (from.x - (R / 2.0f + e) + w * b * b, from.y - (R / 2.0f + e), R + 2.0f * e, R + 2.0f * e);
                g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xf7));
                drawing::fillFitted (g, plus_icon, box);
            }
            if (back_marker)
            {
                g.setColour (drawing::level (k, 0.7f));
                drawing::fillFitted (g, cell_hexagon, drawing::squareAt (cell_point (pg::cellOf (v.patterns[(size_t) k])), 1.554f * R));
            }
        }
    }

    // Core lock.
    if (t == 4 || t == 5 || v.level == 3)
    {
        const float lock = t == 4 ? std::sqrt (p) : t == 5 ? std::sqrt (1.0f - p) : 1.0f;
        // The ring closes in from four times its size as the screen darkens. At p = 0.25 kind 4
        // has lock and o at 0.5, so grow is 1.375 and the black alpha 0.52 * 0.875 = 0.455.
        const float o = 1.0f - lock, grow = 3.0f * o * o * o + 1.0f;
        g.setColour (juce::Colours::black.withAlpha (0.52f * (1.0f - o * o * o)));
        g.fillRect (getLocalBounds());
        const auto c = cell_point (pg::cellOf (v.patterns[2]));
        g.setColour (juce::Colours::white.withAlpha (lock));
        g.fillEllipse (drawing::squareAt (c, R));
        const float ring = 1.02f * R * grow;
        g.setColour (juce::Colours::white.withAlpha (0.88f * lock));
        g.drawEllipse (drawing::squareAt (c, 2.0f * ring), 0.3f * R);
    }

    // Zoom overlay.
    if ((t == 2 || t == 3 || t == 6 || t == 7) && z > 0.0f)
    {
        // One pair for each of the kinds 2, 3, 6 and 7: the tint of the outer grid, then the level
        // colour of the cell being zoomed.
        static constexpr int from[4][2] = { { 0, 1 }, { 1, 2 }, { 2, 2 }, { 0, 0 } };
        const auto& jj = from[t == 2 ? 0 : t == 3 ? 1 : t == 6 ? 2 : 3];
        const float inv = 1.0f - z;
        const auto B = drawing::level (jj[1], (1.0f - std::sqrt (std::sqrt (z))) * 0.5f * inv);
        const auto C = juce::Colours::white.withAlpha (inv).interpolatedWith (B.withAlpha (inv), z);
        // The cube clears the outer grid early: halfway into the depth only an eighth of its
        // opacity is left, so the inner grid can be seen.
        drawLayerThrough (g, grid_tinted[(size_t) jj[0]], W, H, inv * inv * inv, Z);
        const float rr = 0.9f * transition_centre[2], delta = 0.7f * rr * z;
        juce::Path hex (cell_hexagon);
        // The hexagon is transformed before stroking, so its line width has to be multiplied by q
        // below to grow with the zoom.
        hex.applyTransform (drawing::fitInto (hex.getBounds(), drawing::squareAt ({ cx, cy }, 2.0f * rr + 2.0f * delta)).followedBy (Z));
        g.setColour (B);
        g.fillPath (hex);
        g.setColour (C);
        if (0.2f * rr * q > 0.0f)
            g.strokePath (hex, juce::PathStrokeType (0.2f * rr * q));
    }

    // Intro.
    if (intro > 0.0f)
    {
        const float I = intro;
        if (I > 1.0f)
        {
            g.setColour (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, I - 1.0f)));
            g.fillRect (getLocalBounds());
        }
        // The logo's alpha is 0 at an intro value of 2, 0.5 at 1.8 and full from 1.6 down to 1;
        // below that it follows the value to 0.
        const float a = I > 1.6f ? (0.4f - (I - 1.6f)) / 0.4f : juce::jlimit (0.0f, 1.0f, I);
        const float s1 = 0.7f - 0.017f * I;
        const float lw = 0.37f * w * s1, lh = 0.7f * h * s1;
        // The logo box ends at 0.6 of the width, exactly where the word mark's box begins, so both
        // can change size without parting.
        const juce::Rectangle<float> logoBox (0.6f * w - lw, 0.5f * h - lh / 2.0f, lw, lh);
        // The fit of the first ring serves the other rings and the dot too, which keeps their
        // positions relative to each other.
        const auto ringT = drawing::fitInto (logo_rings[0].getBounds(), logoBox);
        const juce::PathStrokeType ringStroke (0.0511f * h * s1);
        for (int i = 0; i < 3; ++i)
        {
            // The offset staggers the rings: at a = 0.5 their alphas are 0.68, 0.38 and 0.08.
            g.setColour (drawing::level (i, juce::jlimit (0.0f, 1.0f, 1.36f * a - 0.3f * (float) i)));
            g.strokePath (logo_rings[(size_t) i], ringStroke, ringT);
        }
        g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, I - 0.3f) * a));
        g.fillPath (intro_dot, ringT);

        const float s2 = 0.64f - 0.017f * I * I;
        const float ww = 0.37f * w * s2, wh = 0.386f * h * s2;
        const auto wordT = drawing::fitInto (word_mark.getBounds(), { 0.6f * w, 0.5f * h - wh / 2.0f, ww, wh });
        g.setColour (juce::Colours::white.withAlpha (a));
        const float thickness = 0.007f * h * s1 * a;
        if (thickness > 0.0f)
            g.strokePath (word_mark, juce::PathStrokeType (thickness), wordT);
        g.fillPath (word_mark, wordT);
    }
    else if (slots_full_fade > 0.0f)
    {
        // Squaring makes the flash die away quickly: at half the fade the text has an alpha of
        // 0.25 and the wash about 0.09. It waits while the intro is showing.
        const float v2 = slots_full_fade * slots_full_fade;
        g.setColour (juce::Colour (0xffc71585).withAlpha (0.37f * v2));
        g.fillRect (getLocalBounds());
        g.setColour (juce::Colours::white.withAlpha (v2));
        g.setFont (drawing::font ("Bold", 0.127f * h));
        g.drawText (juce::translate ("ALL SLOTS UTILIZED"), juce::Rectangle<float> (0.0f, 0.0f, w, 0.17f * h),
                    juce::Justification::centred, true);
    }
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::ZEPH_Draw_Mouse_in_rect (juce::Graphics& g, juce::Rectangle<float> area, int button,
                                                              float alpha) const
{
    if (area.isEmpty())
        return;
    // Every part uses the fit of the body, so the buttons and the wheel keep their places inside
    // it.
    const auto T = drawing::fitInto (mouse_body.getBounds(), area);
    const float h = area.getHeight();
    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.fillPath (mouse_body, T);
    g.setColour (juce::Colours::black.withAlpha (alpha));
    g.strokePath (mouse_body, juce::PathStrokeType (0.0385f * h), T);
    const auto dark = juce::Colour (0xff1f1f1f);
    g.setColour (dark.withAlpha (alpha));
    const juce::PathStrokeType thin (0.0119f * h);
    for (const auto* part : { &mouse_left, &mouse_right, &mouse_wheel })
        g.strokePath (*part, thin, T);
    // Button 1 is the left one, 2 the wheel and 3 the right one; any other number draws the mouse
    // with nothing highlighted.
    const juce::Path* filled = button == 1 ? &mouse_left : button == 2 ? &mouse_wheel : button == 3 ? &mouse_right : nullptr;
    if (filled != nullptr)
    {
        g.setColour (dark.withAlpha (0.85f * alpha));
        g.fillPath (*filled, T);
    }
}
