// The top bar's drawing: background, section name, star, lock and MIDI learn buttons, meter
// labels, undo and redo, the pictures, and the veil over everything.
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "gui/kit/SharedLook.h"
#include "gui/topbar/TopBarPictures.h"

#include <cmath>

namespace
{
int rnd (float v) { return (int) std::nearbyint (v); }

const juce::Colour kBackground (0xff0a0c0e);

juce::Font tahoma (float height, bool bold = false)
{
    // The height comes from the size of the bar, so it is kept above 0 for a very flat bar.
    return sorbel::gui::substitutedFont ("Tahoma", bold ? "Bold" : "Regular", juce::jlimit (0.1f, 10000.0f, height));
}

// The padlock on a button rectangle: body and shackle, inset d.
void padlock (juce::Graphics& g, juce::Rectangle<float> b, float d, juce::Colour colour)
{
    // An inset larger than half the button would give a negative size; it becomes 0 instead.
    const float iw = juce::jmax (b.getWidth() - 2.0f * d, 0.0f), ih = juce::jmax (b.getHeight() - 2.0f * d, 0.0f);
    // With a button 50 high and d = 10, ih is 30, s is 3.9 and the body is 22.2 high, starting
    // 18.58 below the top of the button.
    const float s = 0.13f * ih, bh = juce::jmax (ih - 2.0f * s, 0.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (b.getX() + d, b.getY() + d + 2.2f * s, iw, bh, 0.13f * d);
    const float r = 0.37f * bh;
    // The ring is centred on the top edge of the body, so its lower half disappears into the body
    // in the same colour and only the shackle shows above.
    const juce::Point<float> c (b.getX() + d + iw / 2.0f, b.getY() + d + 2.2f * s);
    g.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, 0.19f * d);
}

// One half of the undo/redo pair: a turning arrow in `colour`.
void turningArrow (juce::Graphics& g, juce::Rectangle<float> pair, bool redo, juce::Colour colour, float H)
{
    const float px = pair.getX(), py = pair.getY(), pw = pair.getWidth(), ph = pair.getHeight();
    // Each half of the pair has its own inset box. For a pair 100 by 50, d is 8.5 and the box is
    // 33 by 33, starting at 8.5 for undo and at 58.5 for redo.
    const float d = 0.17f * ph, iw = juce::jmax (pw / 2.0f - 2.0f * d, 0.0f), ih = juce::jmax (ph - 2.0f * d, 0.0f);
    const float ix = redo ? px + pw / 2.0f + d : px + d, yt = py + d + 0.315f * ih;
    const float stroke = 0.08f * ih;
    g.setColour (colour);
    // The loop is narrower than its box. Undo starts at the left edge of the box, and redo is
    // moved right by the missing 0.223 so that it ends at the right edge; the two halves mirror
    // each other.
    g.drawRoundedRectangle (redo ? ix + 0.223f * iw : ix, yt, 0.777f * iw, 0.37f * ih, 0.17f * ih, stroke);
    // A thick slanted line in the background colour cuts the outer end of the loop open. It must
    // come after the loop and before the arrow head, which it would otherwise paint over, and its
    // colour has to match the fill in paint().
    g.setColour (kBackground);
    if (redo)
        g.drawLine (ix + iw + 0.05f * ih, 0.0f, ix + iw - 0.25f * ih, H, 0.37f * ih);
    else
        g.drawLine (ix - 0.05f * ih, 0.0f, ix + 0.25f * ih, H, 0.37f * ih);
    g.setColour (colour);
    const float a = 0.127f * ih;
    if (redo)
    {
        // `t` is the tip, on the top edge of the loop. The two strokes start a little past each
        // other by `o`, so that they overlap at the tip and leave no notch.
        const float t = ix + iw - 0.19f * ih, o = 0.04f * ih;
        g.drawLine (t, yt + o, t - a, yt - a, stroke);
        g.drawLine (t, yt - o, t - a, yt + a, stroke);
    }
    else
    {
        // The mirrored head: its strokes run to the right from the tip, so the arrow points left.
        const float t = ix + 0.19f * ih, o = 0.0284f * ih;
        g.drawLine (t, yt + o, t + a, yt - a, stroke);
        g.drawLine (t, yt - o, t + a, yt + a, stroke);
    }
}

juce::Colour halfColour (bool available, float hover, float flash)
{
    // An unavailable half stays dark and ignores the hover value, but a flash still mixes white
    // into it.
    auto c = available ? juce::Colours::grey.interpolatedWith (juce::Colours::lightgrey, hover)
                       : juce::Colours::darkgrey.darker (1.4f);
    if (flash > 0.0f)
        c = c.interpolatedWith (juce::Colours::white, flash);
    return c;
}

void drawPicture (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> target, bool cover, float opacity)
{
    // Divides by the size of the image, so the image must be valid; paint() checks that before it
    // calls.
    const float sx = (float) target.getWidth() / (float) image.getWidth();
    const float sy = (float) target.getHeight() / (float) image.getHeight();
    // The larger scale fills the target and may reach beyond it, the smaller one fits inside. A
    // 200 by 100 image in a 100 by 100 target is drawn 200 by 100 with cover and 100 by 50
    // without. Nothing is clipped here.
    const float scale = cover ? juce::jmax (sx, sy) : juce::jmin (sx, sy);
    const float w = (float) image.getWidth() * scale, h = (float) image.getHeight() * scale;
    const auto centre = target.toFloat().getCentre();
    g.setOpacity (juce::jlimit (0.0f, 1.0f, opacity));
    g.drawImageTransformed (image, juce::AffineTransform::scale (scale).translated (centre.x - w / 2.0f, centre.y - h / 2.0f));
}
}

void NIRD_GUI_PRESET::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    if (W < 1.0f || H < 1.0f)
        return;
    const int Hr = rnd (H);

    g.fillAll (kBackground);

    g.setColour (juce::Colours::grey);
    g.setFont (tahoma (0.34f * H));
    // At a width of 1000 the name is set against the right edge of x 105 to 175, just before the
    // star.
    g.drawFittedText (preset_bar.get_preset_section(), rnd (0.105f * W), 0, rnd (0.07f * W), Hr,
                      juce::Justification::centredRight, 2);

    {
        // A copy, because applyTransform changes the path it is called on and star_path must keep
        // its own size for the next paint. The path has its drawn size at a bar height of 55.
        juce::Path p (star_path);
        p.applyTransform (juce::AffineTransform::scale (H / 55.0f).translated (0.186f * W, 0.5f * H));
        // The outline is stroked after the scaling, so its width stays 1.27 at any bar height.
        const juce::PathStrokeType outline (1.27f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        if (favourite)
        {
            const auto c = juce::Colours::yellow.interpolatedWith (juce::Colours::orange, 0.5f);
            g.setColour (c);
            g.fillPath (p);
            // A filled star shows hovering by gaining an outline; an empty one has its outline
            // already and only makes it lighter.
            if (star_hover)
                g.strokePath (p, outline);
        }
        else
        {
            g.setColour (juce::Colours::darkgrey.darker (3.0f));
            g.fillPath (p);
            g.setColour (star_hover ? juce::Colours::lightgrey : juce::Colours::grey);
            g.strokePath (p, outline);
        }
    }

    {
        const auto b = lock_button;
        const int x = (int) b.getX(), w = (int) b.getWidth();
        g.setColour (juce::Colours::black);
        // Only the column behind the lock is painted here, over the full height of the bar. The
        // padlock itself follows further down.
        g.fillRect (x, 0, w, getHeight());
        g.setColour (juce::Colours::darkgrey);
        g.drawLine (b.getX(), 0.0f, b.getX(), H, 0.8f);
        // Puts the line in the middle of the last whole pixel column: a button from 100.3 with
        // width 40 ends at 140.3, and the line stands at 139.5.
        const float right = std::floor (b.getX() + b.getWidth()) - 0.5f;
        g.drawLine (right, 0.0f, right, H, 0.8f);
        // Half the line width above the bottom edge, so that the whole 0.8 stays inside the bar.
        g.drawLine (b.getX(), H - 0.4f, b.getX() + b.getWidth() - 1.0f, H - 0.4f, 0.8f);
    }

    {
        const auto b = learn_button;
        const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
        // One pixel narrower than the button, which leaves room for the dividing line on the
        // right.
        const juce::Rectangle<float> back (x, y, w - 1.0f, h);
        g.setColour (juce::Colours::black.interpolatedWith (juce::Colour (0xe00000ff), learn_on_fade));
        g.fillRect (back);
        if (highlight_flash > 0.0f)
        {
            g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, highlight_flash)));
            g.fillRect (back);
        }
        g.setColour (juce::Colours::darkgrey);
        g.drawLine (x + w - 0.5f, y, x + w - 0.5f, y + h, 0.55f);

        // Hovering alone goes a quarter of the way to light blue and learning goes all the way.
        // The larger of the two counts, so hovering never dims a button that is learning.
        auto c = juce::Colours::darkgrey.interpolatedWith (juce::Colours::lightblue,
                                                           juce::jmax (0.25f * learn_hover_fade, learn_on_fade));
        // Any learned control replaces the colour made above, whatever the two fades say.
        if (midi_map_size > 0)
            c = juce::Colours::lightgrey.interpolatedWith (juce::Colours::lightblue, 0.25f);
        const float d = 0.208f * h;
        const float iw = juce::jmax (w - 2.0f * d, 0.0f), ih = juce::jmax (h - 2.0f * d, 0.0f);
        const juce::Rectangle<float> inner (x + d, y + d, iw, ih);
        const auto centre = inner.getCentre();
        g.setColour (c);
        const float radius = juce::jmin (iw, ih) / 2.0f;
        g.drawEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius, 0.1f * ih);
        for (int pin = 0; pin < 5; ++pin)
        {
            // The five pins stand at 0, 45, 90, 135 and 180 degrees. As y grows downwards, they
            // run from the right through the bottom to the left of the ring.
            const float angle = juce::degreesToRadians (45.0f * (float) pin);
            const juce::Point<float> at (centre.x + 0.325f * ih * std::cos (angle), centre.y + 0.325f * ih * std::sin (angle));
            float r = 0.07f * ih;
            auto pc = c;
            if (pin == activity_pin && activity_flash > 0.0f)
            {
                // The pin last hit is larger for as long as the flash lasts, while its colour
                // returns to that of the others as the value falls.
                r = 0.088f * ih;
                pc = c.interpolatedWith (juce::Colour (0xff929292), activity_flash);
            }
            g.setColour (pc);
            g.fillEllipse (at.x - r, at.y - r, 2.0f * r, 2.0f * r);
        }
        // The loop has left the colour of the last pin set, so the symbol's own colour is chosen
        // again for the notch at the top.
        g.setColour (c);
        g.fillRect (centre.x - 0.11f * ih, inner.getY() + 0.0356f * ih, 0.22f * ih, 0.127f * ih);
        // Drawn after the symbol so that it lies on top. The large inset makes this padlock
        // smaller than the one on the lock button.
        if (keep_midi_map)
            padlock (g, b.translated (0.0f, -0.027f * H), 0.39f * H, juce::Colours::lightblue);
        g.setColour (mpe[0] || mpe[1] ? juce::Colour (0xffaa0000) : juce::Colours::darkgrey);
        g.setFont (tahoma (0.35f * ih, true));
        g.drawFittedText ("CHO.MPE", rnd (x), rnd (y - 0.024f * ih), rnd (w - 1.0f), rnd (h), juce::Justification::centredTop, 2);
    }

    {
        auto target = lock_indicator == 4 ? juce::Colours::orange : juce::Colours::red;
        // The fade decides how much of the target colour shows: at 0 the padlock is dark grey
        // whatever lock_indicator says.
        auto c = juce::Colours::darkgrey.interpolatedWith (target, lock_active_fade);
        if (lock_hover_fade > 0.0f)
            c = c.brighter (lock_hover_fade);
        padlock (g, lock_button, 0.27f * H, c);
        const float h = lock_button.getHeight();
        if (lock_indicator == 4)
        {
            g.setColour (juce::Colours::white);
            g.setFont (tahoma (0.25f * H));
            g.drawFittedText ("USER", lock_button.reduced (0.0777f * h).toNearestInt(), juce::Justification::bottomLeft, 2);
        }
        else if (lock_indicator >= 1 && lock_indicator <= 3)
        {
            // States 1 to 3 show their number and state 4 shows "USER"; in state 0 the padlock
            // stands alone.
            g.setColour (juce::Colour (0xc9ffffff));
            g.setFont (tahoma (0.35f * H));
            g.drawFittedText (juce::String (lock_indicator), lock_button.reduced (0.2f * h).toNearestInt(),
                              juce::Justification::topLeft, 2);
        }
    }

    {
        // Everything is counted back from 0.55 of the width. At 1000 by 50, x0 is 550 - 25 - 50 =
        // 475 and lw is 25 - 5 = 20, so the labels end at 495.
        const int x0 = rnd (0.55f * W) - rnd (0.5f * H) - Hr, lw = rnd (0.5f * H) - rnd (0.1f * H);
        g.setFont (tahoma (0.204f * H));
        auto label = [&] (const char* text, juce::Colour c, float top, float height) {
            g.setColour (c);
            g.drawText (text, juce::Rectangle<float> ((float) x0, top, (float) lw, height), juce::Justification::centredRight, true);
        };
        // In mode 0 both labels share the height, one half each. In modes 1 and 2 the single label
        // takes the full height and is a little stronger.
        if (meter_mode == 0)
        {
            label ("In", juce::Colour (0x5effffff), 0.0f, 0.5f * (float) Hr);
            label ("Out", juce::Colour (0x5effffff), 0.5f * (float) Hr, 0.5f * (float) Hr);
        }
        else if (meter_mode == 1)
            label ("In", juce::Colour (0x80ffffff), 0.0f, (float) Hr);
        else if (meter_mode == 2)
            label ("Out", juce::Colour (0x80ffffff), 0.0f, (float) Hr);
    }

    {
        // Rounded in the same way as in the mouse code, so that the drawn halves and the halves
        // that react agree.
        const auto pair = undo_pair.toNearestInt().toFloat();
        turningArrow (g, pair, false, halfColour (undo_available, undo_hover_fade, undo_flash), H);
        turningArrow (g, pair, true, halfColour (redo_available, redo_hover_fade, redo_flash), H);
        g.setColour (juce::Colours::darkgrey.darker (0.4f));
        const float bottom = pair.getBottom();
        // The middle line falls on the first pixel of the redo half: a pair at 700 that is 41 wide
        // gives 720.5, which becomes 720.
        for (float lx : { pair.getX(), pair.getX() + pair.getWidth() / 2.0f, pair.getRight() - 1.0f })
            g.fillRect (juce::Rectangle<float> (std::floor (lx), 0.0f, 1.0f, bottom));
    }

    const auto logo = sorbel::gui::topbar_pictures::logo();
    const auto link = sorbel::gui::topbar_pictures::link_icon();
    // Without both pictures neither is drawn. The return skips only the pictures, since they come
    // last; anything drawn after them would be lost as well.
    if (! logo.isValid() || ! link.isValid())
        return;
    float logoOpacity = (logo_hover ? 0xe2 : 0x9c) / 255.0f;
    // While blinking, the logo ignores hovering and its opacity moves between 0.4 and 1.0 as
    // blink_alpha goes from 0 to 1.
    if (blink_active)
        logoOpacity = juce::jlimit (0.0f, 1.0f, 0.4f + 0.6f * blink_alpha);
    drawPicture (g, logo, { rnd (-0.017f * W), rnd (0.17f * H), rnd (0.14f * W), rnd (0.66f * H) }, false, logoOpacity);
    drawPicture (g, link, { rnd (0.086f * W) + rnd (-0.044f * W), rnd (0.14f * H), rnd (0.017f * W), rnd (0.72f * H) }, true,
                 (link_hover ? 0xe2 : 0x5e) / 255.0f);
}

void NIRD_GUI_PRESET::paintOverChildren (juce::Graphics& g)
{
    // Written as a negation so that a level that is not a number also draws nothing.
    if (! (veil_level > 0.0f) || getWidth() < 1 || getHeight() < 1)
        return;
    const float a = juce::jlimit (0.0f, 1.0f, veil_level);
    // A level of 0.25 gives 63.75 and so 64; from 1 upwards the veil is fully opaque and hides the
    // bar and its children.
    const auto alpha = a >= 1.0f ? (juce::uint8) 255 : (juce::uint8) juce::roundToInt (a * 255.0f);
    g.fillAll (juce::Colours::black.withAlpha (alpha));
}
