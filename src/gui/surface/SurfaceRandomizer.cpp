// The randomizer section drawn over the surface: the randomize button with its two dice while the
// randomizer is off; the flash ring, arrows, stop cross, seed box and copy and paste buttons while
// it runs; and the mutate panel's four boxes.
#include "gui/kit/SharedLook.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceLabels.h"
#include "gui/surface/SurfacePainter.h"

#include <cmath>
#include <cstdio>

namespace sorbel::gui
{
namespace
{
// The position in this table is the category number, so the order must match the one
// `random_category` and `seeds` use. The texts are also translation keys: a reworded entry no
// longer finds its translation and shows in English.
const char* const kCategoryNames[9] = { "Bass Low", "Bass Electro", "Bass FX", "Lead", "Pluck", "Pad", "Key", "Sfx / Riser", "Arpeggio" };

juce::Colour white (float a) { return juce::Colours::white.withAlpha (opacityByte (a)); }
juce::Colour black (float a) { return juce::Colours::black.withAlpha (opacityByte (a)); }

// A die: a rounded square with five pips cut out of it.
juce::Path die (float x, float y, float d)
{
    // All parts scale with d. For d = 100 the corners have radius 12 and each pip is 15 wide, the
    // first one spanning 17.5 to 32.5 on both axes.
    juce::Path p;
    p.addRoundedRectangle (x, y, d, d, 0.12f * d);
    const float pip = 0.15f * d;
    for (const auto& [u, v] : { std::pair { 0.25f, 0.25f }, { 0.75f, 0.25f }, { 0.5f, 0.5f }, { 0.25f, 0.75f }, { 0.75f, 0.75f } })
        p.addEllipse (x + u * d - pip / 2, y + v * d - pip / 2, pip, pip);
    // With the even-odd rule a point inside both the square and a pip counts as outside, so the
    // background shows through the pips. This holds only while the pips stay within the square and
    // clear of one another.
    p.setUsingNonZeroWinding (false);
    return p;
}

// A chevron through three points, as a stroked line.
void chevron (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, float thickness)
{
    // The path stays open, so b is the tip and no line joins c back to a.
    juce::Path p;
    p.startNewSubPath (a);
    p.lineTo (b);
    p.lineTo (c);
    g.strokePath (p, juce::PathStrokeType (thickness));
}
}

void SurfacePainter::paint_randomizer (juce::Graphics& g, const NIRD_OPENGL_FINAL_FX& surface)
{
    // The zone numbers are shared with the hover and flash arrays: 0 the randomize button, 1 and 3
    // the arrows, 2 the seed box, 4 the stop cross, 5 copy, 6 paste.
    const auto& z = surface.zones;
    const float Hb = z[0].getHeight();
    const float a = juce::jlimit (0.0f, 1.0f, surface.randomizer_fade);
    const auto& hover = surface.zone_hover_fade;
    const auto& flash = surface.zone_flash;

    // The running view stays until the fade has reached zero, so it can dim out through `a` before
    // the plain button returns. The negated test also sends a NaN fade here.
    if (! (surface.randomizer_fade > 0.0f))
    {
        // One translucent colour serves the fill, the text and the dice. Text and dice stand out
        // because they are blended a second time over the fill. Opacity runs from 0.055 at rest to
        // 0.235 under full hover.
        const auto colour = white (juce::jlimit (0.0f, 1.0f, 0.055f + 0.18f * hover[0]));
        g.setColour (colour);
        g.fillRect (z[0]);
        g.setFont (substitutedFont ("Tahoma", "Bold", 0.26f * Hb));
        g.drawFittedText (juce::translate ("RANDOMIZE\n& MUTATE"), z[0].toNearestInt(), juce::Justification::centred, 2);
        const float s = 0.14f * Hb, d = Hb - 2.0f * s;
        // With Hb = 50 the inset is 7 and the die 36 wide. A zone without height gives d = 0 and
        // no dice.
        if (d > 0.0f)
        {
            g.fillPath (die (z[0].getX() + s, z[0].getY() + s, d));
            g.fillPath (die (z[0].getRight() - s - d, z[0].getY() + s, d));
        }
        return;
    }

    // The ring flash when the randomizer starts or the button is clicked.
    const float f = surface.randomize_flash;
    if (f > 0.0f)
    {
        // The flash value f is the envelope and the sine makes it flicker: as f goes from 1 to 0
        // the phase covers about 46.65 radians, a little over seven blinks. At f = 1 the sine is
        // 0, so the flash starts at opacity 0.5.
        const float q = juce::jlimit (0.0f, 1.0f, f * (0.5f + 0.5f * std::sin ((1.0f - f) * 15.0f * 3.11f)));
        g.setColour (white (q));
        g.fillRect (z[0]);
        // The ring widens as the flash dies: its diameter is 1.2 times the zone's width at f = 1
        // and 1.8 times at f = 0.
        const float w = z[0].getWidth(), d = w * (1.0f + 2.0f * (0.1f + 0.3f * (1.0f - f)));
        g.drawEllipse (juce::Rectangle<float> (d, d).withCentre (z[0].getCentre()), 0.1f * w);
    }

    const float c = 0.1f * Hb, m = 0.18f * Hb;
    // The stroke follows the arrow's inner height: Hb = 50 and a zone 40 high give m = 9 and t =
    // 1.76. The lower limit of 0 covers zones smaller than their margins.
    const float t = 0.08f * std::max (0.0f, z[1].getHeight() - 2.0f * m);
    const auto arrow = [&] (int k, bool left) {
        const auto r = z[(size_t) k];
        if (flash[(size_t) k] > 0.0f)
        {
            g.setColour (white (0.5f * flash[(size_t) k]));
            g.fillRoundedRectangle (r, c);
        }
        if (hover[(size_t) k] > 0.0f)
        {
            g.setColour (white (0.1f * hover[(size_t) k]));
            g.fillRoundedRectangle (r, c);
        }
        const float w = std::max (0.0f, r.getWidth() - 2 * m), h = std::max (0.0f, r.getHeight() - 2 * m);
        // A fully faded-in arrow rests at opacity 0.15, reaches 0.45 under full hover and 0.5 when
        // it also flashes.
        g.setColour (white (0.5f * std::max (0.0f, std::min (1.0f, 0.3f * a + 0.6f * hover[(size_t) k] + 0.1f * flash[(size_t) k]))));
        const float x = r.getX() + m, y = r.getY() + m;
        if (left)
            chevron (g, { x + w, y }, { x, y + h / 2 }, { x + w, y + h }, t);
        else
            chevron (g, { x, y }, { x + w, y + h / 2 }, { x, y + h }, t);
    };
    arrow (1, true);
    arrow (3, false);

    // Shared by the cross, copy and paste: 0.1 at rest, 0.5 under full hover, 0.8 with a full
    // flash as well.
    const auto buttonAlpha = [&] (int k) { return juce::jlimit (0.0f, 1.0f, 0.1f * a + 0.4f * hover[(size_t) k] + 0.3f * flash[(size_t) k]); };
    g.setColour (white (buttonAlpha (4)));
    g.drawLine ({ z[4].getTopLeft(), z[4].getBottomRight() }, t);
    g.drawLine ({ z[4].getTopRight(), z[4].getBottomLeft() }, t);

    const auto seed = z[2];
    const float p = 0.028f * Hb;
    g.setColour (white (0.5f * a));
    // The box is p wider than its zone on each side and p shorter at top and bottom; the dividing
    // line below uses the same widened span.
    g.fillRoundedRectangle (seed.getX() - p, seed.getY() + p, std::max (0.0f, seed.getWidth() + 2 * p), std::max (0.0f, seed.getHeight() - 2 * p), c);
    g.setColour (black (0.3f * a));
    g.drawLine (seed.getX() - p, seed.getCentreY(), seed.getRight() + p, seed.getCentreY(), 0.8f * t);
    // The font is sized for two lines in the box, and the lower limit keeps its height positive
    // when the box is tiny. It stays set for the letters P and C further down.
    const auto font = substitutedFont ("Tahoma", "Bold", juce::jlimit (0.1f, 10000.0f, 0.4f * (seed.getHeight() - 4 * p)));
    g.setColour (black (0.5f * a));
    g.setFont (font);
    const int category = surface.random_category;
    // `take_random_seeds` stores the category unchecked, so this test guards both array reads.
    // Outside 0 to 8 the box stays empty.
    if (category >= 0 && category <= 8)
    {
        char code[24];
        // Only the low 40 bits are shown, the same ten hex digits that end `seedCode`. With the
        // sign and the NUL that takes 12 of the 24 bytes.
        std::snprintf (code, sizeof (code), "#%010llX", (unsigned long long) (surface.seeds[(size_t) category] & 0xffffffffffull));
        const auto area = juce::Rectangle<float> (seed.getX(), seed.getY() + 2 * p, seed.getWidth(), std::max (0.0f, seed.getHeight() - 4 * p)).toNearestInt();
        g.drawFittedText (code, area, juce::Justification::centredTop, 2);
        g.drawFittedText (juce::translate (kCategoryNames[category]), area, juce::Justification::centredBottom, 2);
    }

    const float paste = juce::jlimit (0.0f, 1.0f, surface.paste_fade);
    // `paste_fade` scales both the disc and its letter, so at 0 the paste button vanishes while
    // copy remains.
    g.setColour (white (buttonAlpha (6) * paste));
    g.fillEllipse (z[6]);
    g.setColour (black (0.5f * a * paste));
    g.drawText ("P", z[6], juce::Justification::centred, false);
    g.setColour (white (buttonAlpha (5)));
    g.fillEllipse (z[5]);
    g.setColour (black (0.5f * a));
    g.drawText ("C", z[5], juce::Justification::centred, false);
}

void SurfacePainter::paint_mutate_panel (juce::Graphics& g, const NIRD_OPENGL_FINAL_FX& surface)
{
    const float u = surface.mutate_panel_fade;
    if (! (u > 0.0f))
        return;
    const float H = (float) surface.getHeight();
    for (size_t k = 0; k < surface.mutate_boxes.size(); ++k)
    {
        const auto box = surface.mutate_boxes[k];
        // The dark base goes down first, then the highlight over it, then the outline and texts,
        // so a lit box does not cover its own caption.
        g.setColour (black (0.8f * u));
        g.fillRoundedRectangle (box, 0.01f * H);
        // Hover and flash each supply half of the highlight; together they reach at most 0.7 of
        // the panel's fade.
        g.setColour (white (u * 0.7f * std::max (0.0f, std::min (1.0f, 0.5f * surface.mutate_hover_fade[k] + 0.5f * surface.mutate_flash[k]))));
        g.fillRoundedRectangle (box, 0.01f * H);
        g.setColour (white (0.7f * u));
        g.drawRoundedRectangle (box, 0.01f * H, 0.003f * H);
        g.setColour (white (u));
        g.setFont (substitutedFont ("Tahoma", "Bold", juce::jlimit (0.1f, 10000.0f, 0.08f * H)));
        g.drawFittedText (juce::translate ("MUTATE"), box.toNearestInt(), juce::Justification::centred, 2);
        g.setFont (substitutedFont ("Tahoma", "Bold", juce::jlimit (0.1f, 10000.0f, 0.032f * H)));
        // The box is moved, not resized, so the centred text lands 0.08 H below the heading. The
        // warning of the second box sits another 0.08 H lower, in the same small font.
        g.drawFittedText (juce::translate ("L/R Click to Mutate"), box.translated (0.0f, 0.08f * H).toNearestInt(), juce::Justification::centred, 2);
        if (k == 1)
            g.drawFittedText (juce::translate ("Warning: may produce louder random sounds"), box.translated (0.0f, 0.16f * H).toNearestInt(),
                              juce::Justification::centred, 2);
    }
}
}
