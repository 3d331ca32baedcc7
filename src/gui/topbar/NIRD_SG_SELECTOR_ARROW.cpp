// The selector's arrows and dice.
#include "gui/topbar/NIRD_SG_SELECTOR_ARROW.h"

namespace
{
// Each id is posted to the parent as a plain number, so a changed value must change in the
// parent's handler as well.
constexpr int kPrevious = 5116, kNext = 5117, kRandomForward = 5120, kRandomBackward = 5121;
constexpr int kHelpNone = 5149, kDiceHelp = 5179;
}

NIRD_SG_SELECTOR_ARROW::NIRD_SG_SELECTOR_ARROW (int k, bool next) : kind (k), direction (next) {}

// Posting is asynchronous: the parent acts on the id after the mouse handler has returned. Without
// a parent nothing is sent.
void NIRD_SG_SELECTOR_ARROW::tell_parent (int id)
{
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (id);
}

void NIRD_SG_SELECTOR_ARROW::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    if (kind == dice)
        tell_parent (kDiceHelp);
    repaint();
}

// Both kinds clear the help here, even a step arrow, which set none on entry.
void NIRD_SG_SELECTOR_ARROW::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    tell_parent (kHelpNone);
    repaint();
}

// The command goes out on the press, so dragging off before release does not cancel it. mouseUp
// only restores the look.
void NIRD_SG_SELECTOR_ARROW::mouseDown (const juce::MouseEvent& e)
{
    pressed = true;
    if (kind == dice)
        tell_parent (e.mods.isRightButtonDown() ? kRandomBackward : kRandomForward);
    else
        tell_parent (direction ? kNext : kPrevious);
    repaint();
}

void NIRD_SG_SELECTOR_ARROW::mouseUp (const juce::MouseEvent&)
{
    pressed = false;
    repaint();
}

void NIRD_SG_SELECTOR_ARROW::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    if (W <= 0.0f || H <= 0.0f)
        return;
    // Corners are rounded to whole pixels: at a width of 16, 0.2 and 0.8 of it (3.2 and 12.8)
    // become 3 and 13.
    auto pt = [] (float x, float y) { return juce::Point<float> ((float) juce::roundToInt (x), (float) juce::roundToInt (y)); };
    previous_path.clear();
    previous_path.addTriangle (pt (0.8f * W, 0.2f * H), pt (0.8f * W, 0.8f * H), pt (0.2f * W, 0.5f * H));
    next_path.clear();
    next_path.addTriangle (pt (0.2f * W, 0.2f * H), pt (0.2f * W, 0.8f * H), pt (0.8f * W, 0.5f * H));
}

juce::Colour NIRD_SG_SELECTOR_ARROW::dice_colour() const
{
    auto c = juce::Colours::darkgrey;
    if (hover)
        c = juce::Colours::lightgrey;
    if (pressed)
        c = juce::Colours::white;
    // Tints build on each other, so a later one weighs more: with all three set, light green makes
    // up 1/2, red 1/4, violet 1/8 and the base grey 1/8.
    if (shift_tint)
        c = c.interpolatedWith (juce::Colours::violet, 0.5f);
    if (alt_tint)
        c = c.interpolatedWith (juce::Colours::red, 0.5f);
    if (ctrl_tint)
        c = c.interpolatedWith (juce::Colours::lightgreen, 0.5f);
    return c;
}

void NIRD_SG_SELECTOR_ARROW::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    if (W <= 0.0f || H <= 0.0f)
        return;
    if (kind == step)
    {
        const auto& path = direction ? next_path : previous_path;
        auto fill = juce::Colours::grey;
        if (pressed)
            fill = juce::Colours::white;
        if (hover)
            fill = juce::Colours::lightgrey;
        g.setColour (fill);
        g.fillPath (path);
        g.setColour (hover && ! pressed ? juce::Colours::white.withAlpha ((juce::uint8) 0x80) : juce::Colours::grey);
        g.strokePath (path, juce::PathStrokeType (1.0f));
        return;
    }
    // The margin doubles as the corner radius. A height of 20 gives 3, leaving a face 14 high; the
    // limits at 0 keep a very narrow button from getting a negative width.
    const float m = 0.15f * H;
    const juce::Rectangle<float> face (m, m, juce::jmax (W - 2.0f * m, 0.0f), juce::jmax (H - 2.0f * m, 0.0f));
    g.setColour (dice_colour());
    g.fillRoundedRectangle (face, m);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
    // Pip size and offset both follow the height, so the five pips keep their square pattern on a
    // wide button.
    const float d = 0.15f * H, o = 0.17f * H;
    const auto c = face.getCentre();
    for (auto p : { c, c + juce::Point<float> (-o, -o), c + juce::Point<float> (o, -o), c + juce::Point<float> (-o, o),
                    c + juce::Point<float> (o, o) })
        g.fillEllipse (p.x - d / 2.0f, p.y - d / 2.0f, d, d);
}
