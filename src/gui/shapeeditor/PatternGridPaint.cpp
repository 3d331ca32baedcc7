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
juce::AffineTransform fitInto (const juce::Rectangle<float>& bounds, const juce::Rectangle<float>& target)
{
    if (bounds.isEmpty() || target.isEmpty() || ! target.isFinite())
        return {};
    return juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (bounds, target);
}

void fillFitted (juce::Graphics& g, const juce::Path& p, const juce::Rectangle<float>& target)
{
    g.fillPath (p, drawing::fitInto (p.getBounds(), target));
}

void strokeFitted (juce::Graphics& g, const juce::Path& p, const juce::Rectangle<float>& target, float thickness)
{
    if (thickness > 0.0f)
        g.strokePath (p, juce::PathStrokeType (thickness), drawing::fitInto (p.getBounds(), target));
}

juce::Rectangle<float> squareAt (juce::Point<float> centre, float side)
{
    side = juce::jmax (0.0f, side);
    return { centre.x - side / 2.0f, centre.y - side / 2.0f, side, side };
}

juce::Font font (const char* style, float size)
{
    return sorbel::gui::substitutedFont ("Tahoma", style, juce::jlimit (0.1f, 10000.0f, size));
}

juce::Colour level (int j, float alpha) { return pg::ZEPH_get_level_colour (j, alpha); }
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::render_layers()
{
    const int W = cached_width, H = cached_height;
    if (W < 1 || H < 1)
        return;
    const float w = (float) W, h = (float) H;
    grid_transform = drawing::fitInto (honeycomb_outline.getBounds(), { 0.07f * h, 0.0259f * h, w - 0.14f * h, h - 0.0518f * h });
    grid_inverse = grid_transform.inverted();
    const float unit = std::sqrt (std::abs (grid_transform.getDeterminant()));
    const juce::PathStrokeType outline (unit, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    grid_mask = juce::Image (juce::Image::SingleChannel, W, H, true, juce::SoftwareImageType());
    {
        juce::Graphics g (grid_mask);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x9c));
        g.strokePath (honeycomb_outline, outline, grid_transform);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2b));
        g.fillPath (honeycomb_fill, grid_transform);
    }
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
    for (size_t k = 0; k < region_layers.size(); ++k)
    {
        region_layers[k] = juce::Image (juce::Image::ARGB, W, H, true, juce::SoftwareImageType());
        juce::Graphics g (region_layers[k]);
        g.setColour (juce::Colours::black);
        g.fillPath (style_regions[k], grid_transform);
    }
    ++layer_renders;
}

namespace
{
// A cached layer stretched over the component, its alpha filled with the current colour.
void drawLayer (juce::Graphics& g, const juce::Image& image, int W, int H, float y = 0.0f)
{
    if (image.isValid())
        g.drawImage (image, 0, juce::roundToInt (y), W, H, 0, 0, image.getWidth(), image.getHeight(), true);
}

void drawLayerThrough (juce::Graphics& g, const juce::Image& image, int W, int H, const juce::AffineTransform& t)
{
    if (! image.isValid())
        return;
    const auto stretch = juce::AffineTransform::scale ((float) W / (float) image.getWidth(), (float) H / (float) image.getHeight());
    g.drawImageTransformed (image, stretch.followedBy (t), true);
}
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::paint (juce::Graphics& g)
{
    if (! isEnabled() || ! isVisible())
        return;
    if (! isTimerRunning())
    {
        startTimer (5);
        last_tick = sorbel::gui::nowMs();
    }
    if (paths_needed)
    {
        paths_needed = false;
        Create_Pathes_if_needed();
    }
    bool missing = ! grid_mask.isValid() || ! level0_mask.isValid();
    for (const auto& layer : region_layers)
        missing = missing || ! layer.isValid();
    if (missing)
        render_layers();

    const auto v = view();
    if (! grid_mask.isValid() || current_shape() == nullptr || ! v.grid)
        return;
    paint_grid (g, v);
    const int t = transition_kind;
    if (t == 0 || t == 4 || t == 5)
        paint_overlays (g, v);
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::paint_grid (juce::Graphics& g, const ShapeView& v)
{
    const int W = getWidth(), H = getHeight();
    const float w = (float) W, h = (float) H;
    const int t = transition_kind, k = v.row;
    const float p = juce::jlimit (0.0f, 1.0f, transition_progress);
    const float R = pg::kCellRadius * grid_transform.mat00;

    // Transition values: the fade of the old grid and the zoom into (or out of) the transition cell.
    float f = 1.0f;
    if (t == 2 || t == 3)
        f = std::sqrt (p);
    else if (t == 6 || t == 7)
        f = std::sqrt (1.0f - p);
    if (f <= 0.0f || ! (t == 2 || t == 3 || t == 6 || t == 7))
        f = 1.0f;
    float z = 0.0f;
    if (t == 2 || t == 3)
        z = std::sqrt (p);
    else if (t == 6 || t == 7)
        z = 1.0f - p;
    const float cx = transition_centre[0], cy = transition_centre[1];
    const float q = 28.0f * z + 1.0f;
    const juce::AffineTransform Z (q, 0.0f, (1.0f - q) * cx + z * (w / 2.0f - cx), 0.0f, q, (1.0f - q) * cy + z * (h / 2.0f - cy));

    // Background.
    if (t == 4 || t == 5)
    {
        g.setColour (drawing::level (k, 1.0f));
        drawLayer (g, grid_mask, W, H);
    }
    else if (t == 8 || t == 9)
    {
        const float d = 1.27f * h;
        const int o = (int) (std::sqrt (p) * d);
        g.setColour (drawing::level (k, 1.0f));
        if (t == 8)
        {
            drawLayer (g, grid_mask, W, H, (float) -o);
            drawLayer (g, grid_mask, W, H, (float) ((int) d - o));
        }
        else
        {
            drawLayer (g, grid_mask, W, H, (float) o);
            drawLayer (g, grid_mask, W, H, (float) (o - (int) d));
        }
    }
    else if ((t == 2 || t == 3 || t == 6 || t == 7) && f < 1.0f)
    {
        const int j = t == 7 ? 1 : t == 6 ? 2 : k;
        g.setColour (drawing::level (j, f));
        drawLayerThrough (g, grid_mask, W, H, zoom_transform.followedBy (Z));
    }
    else if (t == 0)
    {
        // The normal view.
        g.setColour (drawing::level (k, 1.0f));
        drawLayer (g, v.level > 0 ? grid_mask : level0_mask, W, H);
        const int hovered = hover_cell >= 0 && hover_cell <= pg::kLastCell ? hover_cell : 0;
        const int h0 = hovered != 0 ? hovered : pg::validCell (last_hover_cell);
        const bool styleShown = v.level == 0 && h0 > 0 && hover_fade > 0.0f;
        if (styleShown)
        {
            if (hovered > 0)
                last_hover_cell = hovered;
            g.setColour (juce::Colours::black.withAlpha (0.5f * hover_fade));
            drawLayer (g, region_layers[(size_t) pg::styleOf (h0)], W, H);
        }

        if (trace_fade > 0.0f)
        {
            const auto white = juce::Colours::white;
            for (int i = 1; i <= pg::kLastCell; ++i)
            {
                if (i == hovered)
                    continue;
                const float s = seen[k][i];
                if (s <= 0.007f)
                    continue;
                const auto box = drawing::squareAt (cell_point (i), 1.6f * R);
                if (s >= 0.37f)
                {
                    const float a = std::sqrt (juce::jlimit (0.0f, 1.0f, s - 0.37f)) * 0.5f * f + 0.5f;
                    g.setColour (white.withAlpha (a * trace_fade));
                    drawing::fillFitted (g, cell_hexagon, box);
                    g.setColour (juce::Colour (0xffc71585).withAlpha (a * trace_fade));
                    g.fillEllipse (box.reduced (0.28f * box.getWidth()));
                }
                else
                {
                    g.setColour (juce::Colour (0xff808080).withAlpha (trace_fade * f));
                    drawing::fillFitted (g, cell_hexagon, box);
                }
            }
        }

        if (styleShown)
        {
            g.setColour (juce::Colours::white.withAlpha (hover_fade));
            g.setFont (drawing::font ("Bold", 0.1f * h));
            g.drawText (juce::translate (pg::styleName (pg::styleOf (h0))), juce::Rectangle<float> (0.0f, 0.01f * h, w, 0.17f * h),
                        juce::Justification::centred, true);
        }

        const auto c = cell_point (hovered);
        const float r = 0.9f * R;
        if (hovered > 0 && anchors[0] != -1.0f && link_alpha > 0.0f && r > 0.0f)
        {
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
                juce::Path dashed;
                juce::PathStrokeType (thickness).createDashedStroke (dashed, line, dashes, 4);
                g.setColour (fill);
                g.fillPath (dashed);
                g.setColour (juce::Colours::black.withAlpha (link_alpha));
                g.strokePath (dashed, juce::PathStrokeType (2.0f));
            };
            for (int i = 0; i <= k; ++i)
                if (anchors[1 + i] != -1.0f)
                    link (anchors[1 + i], link_dash_phase, 0.73f * r, drawing::level (i, i == k ? link_alpha : 0.55f * link_alpha));
            link (anchors[0], 1.0f - hover_dash_phase, 0.73f * r * 2.17f, juce::Colours::white.withAlpha (0.777f * link_alpha));
        }

        // The hover hexagon.
        const auto hexBox = drawing::squareAt (c, 2.0f * r);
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
            if (v.count > 9 || add_modifier_fade < 1.0f)
            {
                const float a = 0.95f * f * (v.count <= 9 ? 1.0f - add_modifier_fade : 1.0f);
                g.setColour (juce::Colours::white.withAlpha (a));
                drawing::fillFitted (g, preview_icon, iconBox);
            }
            const float b = 1.0f - add_flight;
            if (v.count <= 10 && add_modifier_fade > 0.0f)
            {
                const float e = add_flight * add_flight * 20.0f * R * 0.777f;
                const auto box = drawing::squareAt (c, R + 2.0f * e);
                g.setColour (juce::Colours::white.withAlpha (std::sqrt (add_modifier_fade * 0.55f * b * b) * f));
                drawing::fillFitted (g, plus_icon, box);
                g.setColour (juce::Colours::black.withAlpha (f * b));
                drawing::strokeFitted (g, plus_icon, box, 0.07f * e);
            }
            if (add_flight > 0.0f)
            {
                const float e = std::sqrt (juce::jmax (0.0f, b)) * R * 1.6f;
                const auto from = cell_point (add_flight_cell);
                const juce::Rectangle<float> box (from.x - (R / 2.0f + e) + w * b * b, from.y - (R / 2.0f + e), R + 2.0f * e, R + 2.0f * e);
                g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xf7));
                drawing::fillFitted (g, plus_icon, box);
            }
            if (back_marker)
            {
                g.setColour (drawing::level (k, 0.7f));
                drawing::fillFitted (g, cell_hexagon, drawing::squareAt (cell_point (pg::cellOfPattern (v.patterns[k])), 1.554f * R));
            }
        }
    }

    // Core lock.
    if (t == 4 || t == 5 || v.level == 3)
    {
        const float lock = t == 4 ? std::sqrt (p) : t == 5 ? std::sqrt (1.0f - p) : 1.0f;
        const float o = 1.0f - lock, grow = 3.0f * o * o * o + 1.0f;
        g.setColour (juce::Colours::black.withAlpha (0.52f * (1.0f - o * o * o)));
        g.fillRect (getLocalBounds());
        const auto c = cell_point (pg::cellOfPattern (v.patterns[2]));
        g.setColour (juce::Colours::white.withAlpha (lock));
        g.fillEllipse (drawing::squareAt (c, R));
        const float ring = 1.02f * R * grow;
        g.setColour (juce::Colours::white.withAlpha (0.88f * lock));
        g.drawEllipse (drawing::squareAt (c, 2.0f * ring), 0.3f * R);
    }

    // Zoom overlay.
    if ((t == 2 || t == 3 || t == 6 || t == 7) && z > 0.0f)
    {
        static constexpr int from[4][2] = { { 0, 1 }, { 1, 2 }, { 2, 2 }, { 0, 0 } };
        const auto& jj = from[t == 2 ? 0 : t == 3 ? 1 : t == 6 ? 2 : 3];
        const float inv = 1.0f - z;
        const auto A = drawing::level (jj[0], inv * inv * inv);
        const auto B = drawing::level (jj[1], (1.0f - std::sqrt (std::sqrt (z))) * 0.5f * inv);
        const auto C = juce::Colours::white.withAlpha (inv).interpolatedWith (B.withAlpha (inv), z);
        g.setColour (A);
        drawLayerThrough (g, grid_mask, W, H, Z);
        const float rr = 0.9f * transition_centre[2], delta = 0.7f * rr * z;
        juce::Path hex (cell_hexagon);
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
        g.setColour (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, I - 1.0f)));
        g.fillRect (getLocalBounds());
        const float a = I > 1.6f ? (0.4f - (I - 1.6f)) / 0.4f : juce::jlimit (0.0f, 1.0f, I);
        const float s1 = 0.7f - 0.017f * I;
        const float lw = 0.37f * w * s1, lh = 0.7f * h * s1;
        const juce::Rectangle<float> logoBox (0.6f * w - lw, 0.5f * h - lh / 2.0f, lw, lh);
        const auto ringT = drawing::fitInto (logo_rings[0].getBounds(), logoBox);
        const juce::PathStrokeType ringStroke (0.0511f * h * s1);
        for (int i = 0; i < 3; ++i)
        {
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
    const juce::Path* filled = button == 1 ? &mouse_left : button == 2 ? &mouse_wheel : button == 3 ? &mouse_right : nullptr;
    if (filled != nullptr)
    {
        g.setColour (dark.withAlpha (0.85f * alpha));
        g.fillPath (*filled, T);
    }
}
