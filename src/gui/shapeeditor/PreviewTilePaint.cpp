// How a preview tile draws itself: background and frame in the node's colours (or its math
// transform's), the three flashes, the cached curve rotated by the shape's start, the pattern-grid
// badge, a set's count and rating stars, the speed band and the math badge.
#include "gui/kit/SharedLook.h"
#include "gui/shapeeditor/LevelColours.h"
#include "gui/shapeeditor/MathMenu.h"
#include "gui/shapeeditor/PatternGridColours.h"
#include "gui/shapeeditor/PreviewTile.h"
#include "gui/shapeeditor/TileRateLabel.h"
#include "gui/shapeeditor/ToolButton.h"
#include "shapes/SG.h"

#include <cmath>

namespace
{
// Paints one tile in layers, from the background up to the badges, using state that the tile's
// timer and its owners set beforehand. paint() first brings the column cache in line with the
// width, then works out four colours that the flashes may still change before the curve uses them.
// The grid badge lies under the curve, while the set badge and the speed or math band come last so
// that nothing covers them. The helpers above paint() look up a math transform's text and colour
// and fit a unit path into a square.
struct MathBadge
{
    // The table is searched from the front, so if an id stood in it twice the first row would win.
    int id;
    const char* text;
    juce::uint32 colour;
};

// The operations that have a colour and a short text of their own.
constexpr MathBadge kBasic[] = {
    { 271, "GAIN", 0xff52d6a4 }, { 270, "MULT", 0xffe5c454 }, { 272, "ADD", 0xffff9850 },   { 273, "SUB", 0xffe46755 },
    { 3, "MIN", 0xff78ba58 },    { 7, "MAX", 0xffb8ce55 },    { 9, "RING", 0xffe85d91 },    { 278, "SAT", 0xffe8a178 },
    { 19, "FOLD", 0xffc57add },  { 21, "HCLIP", 0xffaa8ee8 }, { 127, "CRUSH", 0xff63c9d8 }, { 155, "HOLD", 0xff5e9ddf },
    { 4, "PHASE", 0xff8794ec },  { 5, "SPEED", 0xff48aeac },  { 26, "SHP B", 0xffd58fc0 }, { 208, "LPF", 0xff91bda8 },
    { 25, "CHEBY", 0xffbba66b }, { 42, "CONV", 0xff9cb3cc },
};

// Indexed by a menu entry's category. The length 17 is repeated as the bound in
// getMathTransformColour(), so both must change together.
constexpr juce::uint32 kCategoryColours[17] = {
    0xff888888, 0xffaa873b, 0xffa65346, 0xff96618f, 0xff596ba8, 0xff728b45, 0xff398c9e, 0xffa06e38, 0xff9f5673,
    0xff8055a6, 0xff448d72, 0xff9c9441, 0xff457aaf, 0xff788b69, 0xff438d89, 0xff797395, 0xffad705a,
};

// Linear search through the menu. It returns null for an id the menu doesn't list, and both
// callers have a fallback for that.
const SORBEL_MATH_MENU_ENTRY* mathEntry (int id)
{
    for (const auto& e : sorbel::shapeeditor::mathEntries())
        if (e.id == id)
            return &e;
    return nullptr;
}

// The badge text: the operation's own short text, else the first five letters of its name.
juce::String mathShortText (int id)
{
    // The range test comes first, so an id outside the operations gives "?" without searching
    // either table.
    if (id < 0 || id >= sorbel::shapeeditor::kMathOperations)
        return "?";
    for (const auto& b : kBasic)
        if (b.id == id)
            return b.text;
    const auto* e = mathEntry (id);
    if (e == nullptr)
        return "?";
    // Separators go before the cut, so they don't use up letters: a name like "Soft Clip" would
    // become "SOFTC".
    return juce::String (e->name).removeCharacters (" /-").toUpperCase().substring (0, 5);
}

// A float alpha as the painting rules take it.
juce::uint8 alphaOf (float a) { return a <= 0.0f ? 0 : a >= 1.0f ? 255 : (juce::uint8) juce::roundToInt (a * 255.0f); }

// Scales red, green and blue but keeps alpha. The products are cut to a byte, so k must stay
// within 0 to 1: a channel of 211 with k = 2/3 gives 140.
juce::Colour scaledBytes (juce::Colour c, float k)
{
    return juce::Colour ((juce::uint8) (c.getRed() * k), (juce::uint8) (c.getGreen() * k), (juce::uint8) (c.getBlue() * k), c.getAlpha());
}

// The height is clamped because callers derive it from component sizes, and a label without height
// would otherwise ask for a font of size 0.
juce::Font tahoma (float height) { return sorbel::gui::substitutedFont ("Tahoma", "Regular", juce::jlimit (0.1f, 10000.0f, height)); }

// Centres the path on (cx, cy) in a square of the given side, keeping its proportions. It works on
// a copy, so the tile's shared hexagon and star stay unscaled. The outline is stroked after
// scaling, which makes `stroke` a width in pixels; with `fill` it is ignored.
void fitInto (juce::Graphics& g, const juce::Path& path, float cx, float cy, float side, juce::Colour c, float stroke, bool fill)
{
    const auto t = path.getTransformToScaleToFit (cx - side / 2.0f, cy - side / 2.0f, side, side, true);
    juce::Path p (path);
    p.applyTransform (t);
    g.setColour (c);
    if (fill)
        g.fillPath (p);
    else
        g.strokePath (p, juce::PathStrokeType (stroke));
}
}

// An operation's own colour wins over its category's. Grey is the answer for an id out of range,
// one missing from the menu and a category outside the table.
juce::uint32 NIRD_SHAPE_PREVIEW_CONTAINER::getMathTransformColour (int id) noexcept
{
    if (id < 0 || id >= sorbel::shapeeditor::kMathOperations)
        return 0xff888888;
    for (const auto& b : kBasic)
        if (b.id == id)
            return b.colour;
    const auto* e = mathEntry (id);
    return e != nullptr && e->category >= 0 && e->category < 17 ? kCategoryColours[e->category] : 0xff888888;
}

// Expects Tile_Shape, Close_Button and Rate_Label to exist, as they are used here without a null
// test.
void NIRD_SHAPE_PREVIEW_CONTAINER::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 1 || h < 1)
        return;
    // The cache is rebuilt here only when the width asks for another number of columns.
    // Pixel_Count is set before the rebuild, so the repaint that the rebuild triggers finds the
    // counts equal and doesn't rebuild again.
    if (const int n = columns_for_width (w); n != Pixel_Count)
    {
        Pixel_Count = n;
        Update_Shape_to_pixel();
    }

    // Colours by selection.
    const bool selected = is_selected();
    const juce::Colour lightgrey = juce::Colours::lightgrey;
    juce::Colour background = juce::Colours::black, fill = lightgrey, line = lightgrey.withAlpha ((juce::uint8) 0xc6), accent = lightgrey;
    if (selected)
    {
        // Without a node or record every colour reads as 0, and the level colour is asked for with
        // -1, so a selected tile still gets usable colours. In the record, 0 means that no colour
        // was set.
        const auto* rec = SG_Current != nullptr ? SG_Current->rec.get() : nullptr;
        const juce::Colour level (_get_Level_Color (rec != nullptr ? rec->SG_COLOR_DEFAULT : -1));
        const auto colour = [rec] (int k) { return rec != nullptr ? rec->SG_COLOR[k] : 0u; };
        background = juce::Colour (colour (1) != 0 ? colour (1) : 0xff0d0d0d);
        fill = colour (3) != 0 ? juce::Colour (colour (3)) : level;
        line = colour (4) != 0 ? juce::Colour (colour (4)) : level;
        accent = juce::Colour (Grid_Mode ? 0xffffd200 : 0xff52a8f1);
    }
    // Replaces even the selected background, 44 percent of the way to black. Tile 0 and the add
    // tile (-1) keep theirs.
    if (Math_Id >= 1 && Tile_Index >= 1)
        background = juce::Colour (getMathTransformColour (Math_Id)).interpolatedWith (juce::Colours::black, 0.44f);
    if (Browser_Mode)
    {
        if (Highlighted)
        {
            background = background.interpolatedWith (juce::Colours::lightgreen, 0.3f);
            accent = juce::Colours::white.interpolatedWith (juce::Colours::lightgreen, 0.3f);
        }
        // Tested after the highlight, so a tile that is both highlighted and hovered gets the
        // plain white frame.
        if (Hover)
            accent = juce::Colours::white;
    }
    else if (selected)
        background = background.interpolatedWith (juce::Colours::white, 0.07f);
    juce::Colour frame = Tile_Index == -1 ? juce::Colour (0xfff962a2) : accent;
    if (! selected)
        frame = frame.withAlpha ((juce::uint8) 0xba);

    // The drawing area is inset by 2.5 pixels above and below and 4 at each side. H is also the
    // height of the curve's value range, and the floor of 1 keeps a very small tile from getting a
    // negative size.
    const float H = (float) juce::jmax (h - 5, 1);
    const juce::Rectangle<float> R (4.0f, 2.5f, (float) juce::jmax (w - 8, 1), H);
    g.setColour (background);
    g.fillRoundedRectangle (R, 2.0f);

    // Flashes.
    float bottom = 0.7f, top = 0.46f;
    const juce::Colour halfBlack = juce::Colours::black.withAlpha ((juce::uint8) 0x80);
    const float f = Flash;
    if (f > 0.0f)
    {
        // Below 1 the white simply fades with f. From 2 down to 1 it flickers: 87.9646 is 28 pi,
        // so the sine runs through 14 full cycles, with the alpha between 0 and 0.8.
        const float a = f < 1.0f ? f : 0.8f * juce::jmin (1.0f, 0.5f + 0.5f * std::sin (87.9646f * juce::jmin (2.0f - f, 1.0f)));
        g.setColour (juce::Colours::white.withAlpha (alphaOf (a)));
        g.fillRect (R);
        // The curve darkens against the white flash: f = 1 scales the fill by 2/3. The two alphas
        // rise towards 1 and pass it once f exceeds 1, which the clamp before the gradient takes
        // care of.
        fill = scaledBytes (fill, 1.0f / (0.5f * f + 1.0f));
        bottom = 0.7f + 0.3f * f;
        top = 0.46f + 0.54f * f;
        line = line.interpolatedWith (halfBlack, f);
    }
    // Works on the colours by reference, so when both tints run, the violet one starts from the
    // line colour the green one left.
    const auto tinted = [&] (float level, juce::Colour tint)
    {
        g.setColour (tint.withAlpha (alphaOf (0.8f * level)));
        g.fillRect (R);
        fill = scaledBytes (fill, 1.0f / (0.5f * juce::jmax (0.0f, f) + 1.0f));
        bottom += juce::jmax (0.0f, f) * (1.0f - bottom);
        top += juce::jmax (0.0f, f) * (1.0f - top);
        line = line.interpolatedWith (halfBlack, level);
    };
    if (Flash_Green > 0.0f)
        tinted (Flash_Green, juce::Colours::lightgreen);
    if (Flash_Violet > 0.0f)
        tinted (Flash_Violet, juce::Colours::mediumvioletred);

    paint_grid_badge (g, selected, w, h);

    // The curve from the column cache, starting at the shape's start phase.
    if (! selected)
    {
        bottom *= 0.88f;
        top *= 0.88f;
    }
    // Needed for the gradient's alphas: a flash of f = 2 brings bottom to 1.3 and top to 1.54, or
    // 1.14 and 1.36 after the dimming.
    bottom = juce::jlimit (0.0f, 1.0f, bottom);
    top = juce::jlimit (0.0f, 1.0f, top);
    const int n = Pixel_Count;
    if (n > 0)
    {
        g.setGradientFill (juce::ColourGradient (fill.withAlpha (top), 0.0f, 0.0f, fill.withAlpha (bottom), 0.0f, (float) h, false));
        // Keeps the product with n small enough for the conversion to int; a start that is not a
        // number counts as 0.
        const float st = std::isfinite (Tile_Shape->ST) ? juce::jlimit (-1000.0f, 1000.0f, Tile_Shape->ST) : 0.0f;
        // Adding 2 * n keeps the index positive for a negative start. With n = 100, a start of
        // 0.25 gives 225, so column 0 shows cache entry 25; -0.25 gives 175 and entry 75.
        const int shift = ((int) ((float) n * st) % n) + 2 * n;
        const float base = H + 2.5f;
        // A value that is not a number lies on the bottom edge.
        const auto yAt = [&] (int c)
        {
            const float v = Pixel_Y[(size_t) ((c + shift) % n)];
            return std::isfinite (v) ? (1.0f - v) * H + 2.5f : base;
        };
        // One bar per column from the curve down to the bottom, filled as one stepped outline.
        juce::Path bars;
        bars.startNewSubPath (4.0f, base);
        for (int c = 0; c < n; ++c)
        {
            // y grows downwards, so a value below 0 would lie under the base. Its bar is flattened
            // to nothing there, while the line drawn later follows the value unclamped.
            const float y = juce::jmin (yAt (c), base);
            bars.lineTo ((float) c + 4.0f, y);
            bars.lineTo ((float) c + 5.0f, y);
        }
        bars.lineTo ((float) n + 4.0f, base);
        bars.closeSubPath();
        g.fillPath (bars);
        juce::Path curve;
        curve.startNewSubPath (3.0f, yAt (0));
        for (int c = 1; c < n; ++c)
            curve.lineTo ((float) c + 4.0f, yAt (c));
        if (n > 1)
        {
            g.setColour (line);
            g.strokePath (curve, juce::PathStrokeType (1.5f));
        }
    }

    // Frame.
    g.setColour (frame);
    if (Browser_Mode)
        for (int k = 0; k < (Hover ? 2 : 1); ++k)
            g.drawRoundedRectangle (R, 2.0f, 2.0f);
    else
    {
        // The selected frame grows with the tile: H = 40 gives a line of 2.8 pixels.
        const float t = selected ? 0.07f * H : 0.7f;
        juce::Path p;
        p.addRectangle (R);
        g.strokePath (p, juce::PathStrokeType (t));
    }
    // A visible close button puts a faint grey veil over everything painted so far; the badges
    // below are added on top of it.
    if (Close_Button->isVisible())
    {
        g.setColour (lightgrey.withAlpha ((juce::uint8) 0x57));
        g.drawRoundedRectangle (R, 2.0f, 1.27f);
        g.setColour (lightgrey.withAlpha ((juce::uint8) 0x14));
        g.fillRoundedRectangle (R, 2.0f);
    }
    if (Browser_Mode && Morph_Node != nullptr)
        paint_set_badge (g, w, h);
    paint_speed_band (g, w, h);
}

void NIRD_SHAPE_PREVIEW_CONTAINER::paint_grid_badge (juce::Graphics& g, bool selected, int w, int h)
{
    auto& shape = *Tile_Shape;
    const float fw = (float) w, fh = (float) h;
    if (shape.eS[20] == 1)
    {
        // A grid shape follows the node's own values.
        if (SG_Current != nullptr && Tile_Index >= 0 && Tile_Index < (int) SG_Current->shapes.size())
            std::copy (std::begin (SG_Current->shapes[(size_t) Tile_Index]->eS), std::end (SG_Current->shapes[(size_t) Tile_Index]->eS), shape.eS);
        const int levels = shape.eS[21];
        // Level 0 draws one ring and 3 or more draw four marks; a negative level draws none. At a
        // height of 100 the hexagons have sides of 60.5, 41.8 and 23.1, and the fourth mark is a
        // dot 9.7 wide.
        for (int i = 0; i <= juce::jmin (levels, 3); ++i)
        {
            const float s = (0.55f - 0.17f * (float) i) * fh * 1.1f;
            const auto colour = ZEPH_get_colour (i, selected ? 1.0f : 0.5f);
            if (i <= 2)
                fitInto (g, Hex_Path, fw / 2.0f, fh / 2.0f, s, colour, 0.055f * fh, false);
            else
            {
                g.setColour (colour);
                g.fillEllipse (fw / 2.0f - 1.1f * s, fh / 2.0f - 1.1f * s, 2.2f * s, 2.2f * s);
            }
        }
        return;
    }
    if (shape.eS[20] == 0 && shape.eS[0] == 0 && shape.eS[1] == 0 && shape.eS[2] == 0 && shape.eS[3] == 0)
        return;
    const int c = juce::jlimit (0, 2, shape.eS[21]);
    // At level 0 a multiple of 1075 in eS[0], 0 included, also means no badge. A shape with only
    // eS[1] set therefore shows none until its level is above 0.
    if (c == 0 && shape.eS[0] % 1075 == 0)
        return;
    if (Browser_Mode)
    {
        const float s = 0.197f * fw;
        fitInto (g, Hex_Path, 0.5f * fw, 0.7f * fh, s, ZEPH_get_level_colour (c, 1.0f).withMultipliedAlpha (0.55f), 0.0f, true);
        fitInto (g, Hex_Path, 0.5f * fw, 0.7f * fh, s, ZEPH_get_level_colour (c, 1.0f), 0.028f * fh, false);
    }
    else
    {
        // Outside the browser the hexagon sits in the upper left corner, measured from the width
        // alone: at 100 wide its square has side 15.4 and centre (19.6, 16.8).
        const float s = 0.154f * fw;
        const auto colour = ZEPH_get_level_colour (c, Highlighted ? 1.0f : 0.1f).withMultipliedAlpha (0.37f);
        fitInto (g, Hex_Path, 1.27f * s, 1.09f * s, s, colour, 0.0f, true);
        fitInto (g, Hex_Path, 1.27f * s, 1.09f * s, s, colour, 0.028f * fh, false);
    }
}

// The caller makes sure that Morph_Node is set.
void NIRD_SHAPE_PREVIEW_CONTAINER::paint_set_badge (juce::Graphics& g, int w, int h)
{
    const float fw = (float) w, fh = (float) h;
    const float d = (float) juce::roundToInt (0.35f * fh);
    const float t = 0.061f * d;
    const int count = (int) Morph_Node->shapes.size();
    if (count >= 2)
    {
        const juce::Rectangle<float> disc ((float) juce::roundToInt (0.1f * fh), (float) juce::roundToInt (0.55f * fh), d, d);
        g.setColour (juce::Colours::lightgrey);
        g.fillEllipse (disc);
        g.setColour (juce::Colours::black);
        g.fillEllipse (disc);
        g.setColour (juce::Colours::white);
        g.drawEllipse (disc, t);
        g.setFont (tahoma (0.7f * d));
        g.drawText (juce::String (count), disc, juce::Justification::centred, false);
    }
    // Five stars stand at multiples of a sixth of the width: for 90 they are centred at 15, 30,
    // 45, 60 and 75. A rating of 3 fills the first three, and -1 leaves all five as outlines.
    const float b = (float) juce::roundToInt (fw / 6.0f);
    const float a = 0.5f * d;
    for (int k = 1; k <= 5; ++k)
    {
        const float cx = (float) k * b, cy = 0.88f * b;
        if (Rating >= k)
            fitInto (g, Star_Path, cx, cy, a, juce::Colour (0xffffd200), 0.0f, true);
        else
            fitInto (g, Star_Path, cx, cy, a, juce::Colours::lightgrey.withAlpha ((juce::uint8) 0x33), t, false);
    }
    if (Trash_Mode && Hover)
    {
        g.setColour (juce::Colour (0xffff8b8b));
        // Integer arithmetic around the tile's centre: a height of 60 gives q = 21 and s = 42, so
        // the cross reaches 21 pixels each way.
        const int q = 7 * h / 20, s = 7 * h / 10, x0 = w / 2 - q, y0 = h / 2 - q;
        const float th = 0.08f * fw;
        g.drawLine ((float) x0, (float) y0, (float) (x0 + s), (float) (y0 + s), th);
        g.drawLine ((float) (x0 + s), (float) y0, (float) x0, (float) (y0 + s), th);
    }
}

void NIRD_SHAPE_PREVIEW_CONTAINER::paint_speed_band (juce::Graphics& g, int w, int h)
{
    const auto l = Rate_Label->getBounds();
    // The band leaves out 70 percent of the label's height at both ends: a label of 60 by 10 gives
    // a band 46 wide. A label too narrow for that gives an empty band, not a negative one.
    const int e = 70 * l.getHeight() / 100;
    const juce::Rectangle<int> band (l.getX() + e, l.getY(), juce::jmax (l.getWidth() - 2 * e, 0), juce::jmax (l.getHeight(), 0));
    const auto bandFont = tahoma (0.93f * (float) band.getHeight());
    if (Browser_Mode)
    {
        // In the browser the speed shows only while the set is playing.
        if (Speed > 1.0f && Morph_Playing)
        {
            g.setColour (juce::Colours::yellow.withAlpha ((juce::uint8) 0xa3));
            g.fillRect (band);
            g.setColour (juce::Colours::black);
            g.setFont (bandFont);
            g.drawText ("x" + juce::String (Speed, 1), band, juce::Justification::centred, true);
        }
        return;
    }
    if (! Tile_View)
    {
        if (Speed > 1.0f)
        {
            g.setColour (juce::Colours::yellow.withAlpha ((juce::uint8) 0x40));
            g.fillRect (band);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
            g.setFont (bandFont);
            g.drawText ("x " + juce::String ((double) Speed), band, juce::Justification::centred, true);
        }
        return;
    }
    if (Math_Id <= 0)
        return;
    const float fw = (float) w, fh = (float) h;
    // Tile 0 and the add tile show the math badge at half strength.
    const float k = Tile_Index > 0 ? 1.0f : 0.5f;
    const float m = 0.07f * fw;
    // For a tile of 100 by 80 the margin is 7, and the badge is about 55 by 24 with its corner
    // near (9.2, 12.5).
    const float bh = juce::jmax (0.48f * fh - 2.0f * m, 0.0f), bw = 0.64f * juce::jmax (fw - 2.0f * m, 0.0f);
    const juce::Rectangle<float> box (m + 0.04f * bw, m + 0.1f * bw, bw, bh);
    g.setColour (juce::Colour (getMathTransformColour (Math_Id)).withAlpha (k));
    g.fillRoundedRectangle (box, 0.5f * bh);
    const auto white = juce::Colours::white.withAlpha (k);
    g.setColour (white);
    g.drawRoundedRectangle (box, 0.5f * bh, 0.127f * bh);
    g.setFont (sorbel::gui::substitutedFont ("Tahoma", "Regular", juce::jlimit (0.1f, 10000.0f, 0.88f * bh)));
    g.drawText (mathShortText (Math_Id), box, juce::Justification::centred, false);
    // The arrow comes down from the tile's top edge and stops 1.5 line widths above the badge. Its
    // head is sized by the badge's distance from the top, so it fits into that gap.
    const float cx = box.getX() + 0.5f * bw, by = box.getY(), ty = by - 1.5f * 0.127f * bh, th = 0.127f * bh;
    g.drawLine (cx, 0.0f, cx, ty, th);
    g.drawLine (cx, ty, cx - 0.5f * by, ty - 0.5f * by, th);
    g.drawLine (cx, ty, cx + 0.5f * by, ty - 0.5f * by, th);
}
