// The tool buttons' press rules and faces, and the close cross.
#include "gui/shapeeditor/ToolButton.h"
#include "gui/kit/Modifiers.h"
#include "resources/BuiltinPictures.h"

namespace
{
// Turns hovers and presses on the tool buttons into command messages for the parent, and draws
// each button from its kind and state. A press looks up its message from the state before the
// press, posts it and then moves State; a release puts the momentary kinds back to 0. The handlers
// reach the drawing through State and Hover, so a change made to the public fields from outside
// shows at the next repaint. paint() lays down shape, text and strip icon in that order, then
// paint_glyph() adds the figures drawn in code. The close cross works alone and posts its message
// on the press.
constexpr int kIcons[NIRD_SG_EDITOR_BUTTON::kKinds] = { 3, 1, 2, -1, -1, 11, 7, 5, 4, 6, -1, -1, -1, -1, -1, 19, 18,
                                                       12, 13, -1, -1, 8, 9, 10, 11, 14, 15, 16, 17, 20, 21, -1, -1, -1 };
// The plain message of kinds 11 to 30 (kinds 17 and 19 have variants).
constexpr int kMessages[20] = { 5051, 5052, 5053, 5054, 5031, 5034, 5032, 5035, 5041, 5060,
                                5055, 5056, 5037, 5036, 5038, 5039, 5042, 5059, 5044, 5050 };

juce::Colour orangeYellow (float proportion) { return juce::Colours::orange.interpolatedWith (juce::Colours::yellow, proportion); }

// Returns the untranslated label, which paint() passes to translate(). Null means no fixed label:
// kinds 7 and 9 then show Value, kind 10 shows its morph_text(), and the rest have no text.
const char* faceText (int kind)
{
    switch (kind)
    {
        case 0: return "Points";
        case 5: return "Select";
        case 27: return "Load";
        case 28: return "Save";
        case 29: return "Undo";
        case 30: return "Redo";
        default: return nullptr;
    }
}

// An empty resource gives an invalid image, which paint() skips, so the button still works without
// its icon. ImageCache finds the picture by the address of its data, which spares a repeated paint
// the decoding while the cached copy lives.
juce::Image iconStrip()
{
    const auto png = sorbel::resources::builtinPicture ("alltools");
    return png.empty() ? juce::Image() : juce::ImageCache::getFromMemory (png.data(), (int) png.size());
}
}

// Kind and Icon are const, so a button keeps its face for life; another kind needs another button.
NIRD_SG_EDITOR_BUTTON::NIRD_SG_EDITOR_BUTTON (int kind) : Kind (kind), Icon (icon_of (kind)) {}

int NIRD_SG_EDITOR_BUTTON::icon_of (int kind) noexcept { return kind >= 0 && kind < kKinds ? kIcons[kind] : -1; }

// `state` is the state before the press. Kinds 0 to 5 map straight to 5005 to 5010. Kind 10
// announces the state it is about to enter as 5062 plus that state: from 0 it posts 5063, from 1
// it posts 5064, and from 2 it wraps to 0 and posts 5062. For kind 19 shift wins over alt.
int NIRD_SG_EDITOR_BUTTON::press_message (int kind, int state, bool right, bool shift, bool alt) noexcept
{
    if (kind >= 0 && kind <= 5)
        return 5005 + kind;
    switch (kind)
    {
        case 6: return state == 0 ? 5012 : 5013;
        case 7: return right ? 5015 : 5014;
        case 8: return state == 0 ? 5018 : 5019;
        case 9: return right ? 5017 : 5016;
        case 10: return state == 0 ? 5063 : state == 1 ? 5064 : 5062;
        case 17: return right ? 5033 : 5032;
        case 19: return shift ? 5040 : alt ? 5061 : 5041;
        // Kind 11 reads entry 0 (5051) and kind 30 entry 19 (5050). The range test keeps the index
        // inside the table; 0 tells press() to post nothing.
        default: return kind >= 11 && kind <= 30 ? kMessages[kind - 11] : 0;
    }
}

// Shrinks each channel's distance to 255 to about 37 percent: 0 becomes 160 and 255 stays 255. The
// alpha is carried over unchanged, so the tint must bring its own opacity to be visible.
juce::uint32 NIRD_SG_EDITOR_BUTTON::lightened (juce::uint32 tint) noexcept
{
    const auto lift = [] (juce::uint32 c) { return (juce::uint32) (int) (255.0f - (float) (255 - (int) c) * 0.37037036f); };
    return (tint & 0xff000000u) | (lift ((tint >> 16) & 0xff) << 16) | (lift ((tint >> 8) & 0xff) << 8) | lift (tint & 0xff);
}

const char* NIRD_SG_EDITOR_BUTTON::morph_text (int state) noexcept
{
    return state == 1 ? "SMOOTH" : state == 2 ? "LINEAR" : "OFF";
}

// The message is posted, not called: the parent handles it later from the message loop, when the
// button's State has already moved on.
void NIRD_SG_EDITOR_BUTTON::tell (int id)
{
    if (auto* p = getParentComponent())
        p->postCommandMessage (id);
}

// Kinds 11 to 24 and kinds 25 and 26 announce their group first; 5026 follows for any kind, and
// mouseExit() posts it again after 5025.
void NIRD_SG_EDITOR_BUTTON::mouseEnter (const juce::MouseEvent&)
{
    if (Kind >= 11 && Kind <= 24)
        tell (5023);
    else if (Kind == 25 || Kind == 26)
        tell (5024);
    tell (5026);
    Hover = true;
    repaint();
}

void NIRD_SG_EDITOR_BUTTON::mouseExit (const juce::MouseEvent&)
{
    tell (5025);
    tell (5026);
    Hover = false;
    repaint();
}

void NIRD_SG_EDITOR_BUTTON::mouseDown (const juce::MouseEvent& e)
{
    press (e.mods.isRightButtonDown(), sorbel::gui::currentModifiers());
}

// Kinds 31 and up are inert: neither message nor state change.
void NIRD_SG_EDITOR_BUTTON::press (bool right, juce::ModifierKeys mods)
{
    if (Kind >= 31)
        return;
    // This has to come before State moves, because kinds 6, 8 and 10 choose their message by the
    // old state.
    if (const int id = press_message (Kind, State, right, mods.isShiftDown(), mods.isAltDown()); id != 0)
        tell (id);
    // Kinds 6 and 8 toggle and kind 10 cycles through 0, 1, 2. The others go to 1; of those, kinds
    // 0 to 5 stay there after the release until State is set from outside.
    if (Kind == 6 || Kind == 8)
        State = State == 0 ? 1 : 0;
    else if (Kind == 10)
        State = (State + 1) % 3;
    else
        State = 1;
    repaint();
}

void NIRD_SG_EDITOR_BUTTON::mouseUp (const juce::MouseEvent&) { release(); }

// Only momentary kinds spring back. The toggles, the cycling kind 10 and kinds 0 to 5 keep the
// state that the press gave them.
void NIRD_SG_EDITOR_BUTTON::release()
{
    if (Kind == 7 || Kind == 9 || (Kind >= 11 && Kind <= 30))
    {
        State = 0;
        repaint();
    }
}

void NIRD_SG_EDITOR_BUTTON::paint (juce::Graphics& g)
{
    const int Wi = getWidth(), Hi = getHeight();
    if (Wi == 0 || Hi == 0)
        return;
    const float W = (float) Wi, H = (float) Hi;
    // The margin comes from the height alone. A 100 by 40 button gets m = 2 and an inner area of
    // 96 by 36; the clamps keep a very narrow button from getting a negative width.
    const float m = 0.05f * H;
    const float iw = juce::jmax (W - 2 * m, 0.0f), ih = juce::jmax (H - 2 * m, 0.0f);
    const juce::Rectangle<float> inner (m, m, iw, ih);
    g.setFont (juce::Font ("Tahoma", "Regular", juce::jlimit (0.1f, 10000.0f, 0.34f * H)));

    // Any state but 0 counts as pressed, so kind 10 looks the same in states 1 and 2 apart from
    // its text. The outline then takes the fill colour and hover no longer shows.
    const bool pressed = State != 0;
    const juce::Colour pressedColour (Kind == 5 ? lightened (Tint) : kPressed);
    const juce::Colour fill = pressed ? pressedColour : juce::Colour (kFace);
    const juce::Colour outline = pressed ? pressedColour : juce::Colour (Hover ? 0xffffffffu : 0x70ffffffu);
    // The circle's diameter is the inner height, centred, so a wide button leaves its sides empty.
    if (Kind >= 11 && Kind <= 26)
    {
        const auto circle = juce::Rectangle<float> (ih, ih).withCentre (inner.getCentre());
        g.setColour (fill);
        g.fillEllipse (circle);
        g.setColour (outline);
        g.drawEllipse (circle, 1.0f);
        g.drawEllipse (circle.withSizeKeepingCentre (0.85f * ih, 0.85f * ih), 1.0f);
    }
    else if (Kind == 10)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (inner, 0.48f * H);
        g.setColour (outline);
        g.drawRoundedRectangle (inner, 0.48f * H, 1.0f);
    }
    else
    {
        g.setColour (fill);
        g.fillRect (inner);
        g.setColour (outline);
        g.drawRect (inner, 1.0f);
    }
    const juce::Colour face = pressed ? juce::Colours::black : juce::Colours::white;

    // The text.
    g.setColour (face);
    if (Kind == 10)
    {
        const juce::Rectangle<float> box (m + 0.6f * ih, m, juce::jmax (iw - ih, 0.0f), ih);
        g.drawText (juce::translate (morph_text (State)), box.toNearestInt(), juce::Justification::centred, true);
    }
    else if (const char* text = faceText (Kind); text != nullptr || Kind == 7 || Kind == 9)
    {
        const bool wide = Kind == 29 || Kind == 30;
        // The label is set to the right to clear the icon. At 100 by 40 it spans about 28 to 88;
        // kinds 29 and 30 start and end 0.14 of the inner height further out, about 23 to 93,
        // which gives their text more room.
        const juce::Rectangle<float> box (m + (wide ? 0.59f : 0.73f) * ih, m, juce::jmax (iw - ih, 0.0f) + (wide ? 0.28f * ih : 0.0f), ih);
        const juce::String shown = text != nullptr ? juce::translate (text) : juce::String (Value);
        if (Kind == 5)
            g.drawFittedText (shown, box.toNearestInt(), juce::Justification::centredRight, 2);
        else
            g.drawText (shown, box.toNearestInt(), juce::Justification::centredRight, true);
    }

    // The icon cell: white glyphs in the normal state, black ones pressed.
    if (Icon >= 0)
    {
        const float k = Kind == 29 || Kind == 30 ? -0.044f : 0.08f;
        // The cell is a square of 0.68 of the inner height with 0.16 above and below, so it sits
        // centred vertically. Kinds 29 and 30 use a negative k to move it left, away from their
        // wider text.
        const juce::Rectangle<int> dest (juce::roundToInt (m + k * ih + 0.16f * ih), juce::roundToInt (m + 0.16f * ih),
                                         juce::roundToInt (juce::jmax (0.68f * ih, 0.0f)), juce::roundToInt (juce::jmax (0.68f * ih, 0.0f)));
        const auto strip = iconStrip();
        if (strip.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
            // Cells are 64 pixels square in two rows, the pressed one on top: kind 5 with icon 11
            // reads from x = 704, at y = 0 pressed and y = 64 otherwise. Images take the opacity
            // of the current colour, which the opaque face colour set for the text keeps at full.
            g.drawImage (strip, dest.getX(), dest.getY(), dest.getWidth(), dest.getHeight(), Icon * 64, pressed ? 0 : 64, 64, 64);
        }
        if (Kind == 5)
        {
            g.setColour (face);
            g.drawRect (dest, 1);
        }
    }
    paint_glyph (g, pressed, pressedColour);
}

void NIRD_SG_EDITOR_BUTTON::paint_glyph (juce::Graphics& g, bool pressed, juce::Colour pressedColour)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const juce::Point<float> c (0.5f * W, 0.5f * H);
    const auto dot = [&g] (juce::Point<float> p, float r) { g.fillEllipse (p.x - r, p.y - r, 2 * r, 2 * r); };
    switch (Kind)
    {
        case 3:
        case 4:
        {
            // The peak p sits above one end, so kind 3 rises upright and slopes down, while kind 4
            // slopes up and drops.
            const float a = 0.28f * W, b = 0.72f * W, p = Kind == 3 ? a : b;
            g.setColour (juce::Colour (pressed ? 0xff555555 : 0xffd3d3d3));
            g.drawLine (a, 0.7f * H, p, 0.3f * H, 0.046f * H);
            g.drawLine (p, 0.3f * H, b, 0.7f * H, 0.046f * H);
            const float r = 0.0704f * W;
            g.setColour (pressed ? pressedColour : juce::Colour (kFace));
            // The slope passes through the centre; this disc in the background colour hides it
            // there, so the ring drawn next looks hollow.
            dot (c, r);
            g.setColour (pressed ? juce::Colour (0xff555555) : orangeYellow (0.5f));
            g.drawEllipse (c.x - r, c.y - r, 2 * r, 2 * r, 0.0322f * H);
            return;
        }
        case 10:
            for (const float y : { 0.36f, 0.66f })
            {
                const auto box = juce::Rectangle<float> (0.24f * H, 0.24f * H).withCentre ({ 0.22f * W, y * H });
                if (pressed)
                {
                    g.setColour (juce::Colour (0xff808080));
                    g.fillEllipse (box);
                }
                else
                {
                    g.setColour (juce::Colour (0x4cffffff));
                    g.drawEllipse (box, 0.03f * H);
                }
            }
            return;
        case 11: case 12: case 13: case 14:
        {
            g.setColour (pressed ? juce::Colour (0xc7000000) : juce::Colour (Stamp_Lit ? 0xe0ffd200 : 0xe0ffffff));
            g.fillRoundedRectangle (juce::Rectangle<float> (0.5f * H, 0.5f * H).withCentre (c), 0.095f * H);
            // The pips take the button's fill colour and so look like holes in the plate. They add
            // up as on a die: one for kind 11, two for 12, four for 13, and for 14 the four
            // corners plus the two middle ones make six.
            g.setColour (pressed ? pressedColour : juce::Colour (kFace));
            const float dx = 0.1f * H, dy = 0.1175f * H, r = 0.043f * H;
            if (Kind == 11)
                dot (c, r);
            if (Kind == 12)
            {
                dot (c + juce::Point<float> (-dx, -dy), r);
                dot (c + juce::Point<float> (dx, dy), r);
            }
            if (Kind >= 13)
                for (const float sx : { -1.0f, 1.0f })
                    for (const float sy : { -1.0f, 1.0f })
                        dot (c + juce::Point<float> (sx * dx, sy * dy), r);
            if (Kind == 14)
            {
                dot (c + juce::Point<float> (-dx, 0.0f), r);
                dot (c + juce::Point<float> (dx, 0.0f), r);
            }
            return;
        }
        case 19:
        {
            const float u = 0.31f * H;
            // Offsets from the centre in units of u, with y growing downwards. At H = 40, u is
            // 12.4, so the first point lies 8.68 left of the centre and 6.2 above it.
            const float ab[5][2] = { { -0.7f, -0.5f }, { -0.35f, 0.1f }, { 0.0f, -0.3f }, { 0.35f, 0.2f }, { 0.7f, 0.3f } };
            const juce::Colour main = pressed ? juce::Colour (0x94000000) : orangeYellow (0.58f);
            const juce::Colour guide = pressed ? juce::Colour (0x94000000) : juce::Colour (0x94ffffff);
            juce::Point<float> prev;
            for (int i = 0; i < 5; ++i)
            {
                const juce::Point<float> p (c.x + ab[i][0] * u, c.y + ab[i][1] * u);
                g.setColour (guide);
                g.drawLine (p.x, c.y - 0.8f * u, p.x, c.y + 0.8f * u, 1.2f);
                g.setColour (main);
                // The first point has no predecessor to join. Each guide is drawn before the
                // segment and dot that end on it, so these stay on top.
                if (i > 0)
                    g.drawLine ({ prev, p }, 1.2f);
                dot (p, 0.043f * H);
                prev = p;
            }
            return;
        }
        case 20:
            // Pressed, this kind shows just its filled circle.
            if (pressed)
                return;
            g.setColour (orangeYellow (0.5f));
            for (const float y0 : { 0.4f * H, 0.6f * H })
            {
                const juce::Point<float> p[3] = { { c.x - 0.217f * H, y0 - 0.085f * H }, { c.x, y0 + 0.051f * H }, { c.x + 0.217f * H, y0 + 0.051f * H } };
                g.drawLine ({ p[0], p[1] }, 1.2f);
                g.drawLine ({ p[1], p[2] }, 1.2f);
                for (const auto& q : p)
                    dot (q, 0.043f * H);
            }
            return;
        default:
            return;
    }
}

void NIRD_SG_EDITOR_CLOSE::mouseEnter (const juce::MouseEvent&)
{
    Hover = true;
    if (auto* p = getParentComponent())
        p->postCommandMessage (5030);
    repaint();
}

void NIRD_SG_EDITOR_CLOSE::mouseExit (const juce::MouseEvent&)
{
    Hover = false;
    repaint();
}

// Acts on the press, without waiting for the release.
void NIRD_SG_EDITOR_CLOSE::mouseDown (const juce::MouseEvent&)
{
    if (auto* p = getParentComponent())
        p->postCommandMessage (5000);
}

void NIRD_SG_EDITOR_CLOSE::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    if (W <= 0 || H <= 0)
        return;
    const float m = 0.05f * H, iw = juce::jmax (W - 2 * m, 0.0f), ih = juce::jmax (H - 2 * m, 0.0f);
    g.setColour (juce::Colour (Hover ? 0xffffffffu : 0xff808080u));
    g.drawLine (m, m, m + iw, m + ih, 0.125f * ih);
    g.drawLine (m + iw, m, m, m + ih, 0.125f * ih);
}
