// The about screen: drawn instead of the surface while it is open or fading. A pale veil, the
// about picture sliding in from the left, the title band from the right, the version with the
// plug-in format, the web address and the product box. Both pictures are drawn here in code.
#include "gui/kit/SharedLook.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceFamilyRules.h"
#include "gui/surface/SurfaceLabels.h"
#include "gui/surface/SurfacePainter.h"
#include "resources/BuiltinPictures.h"

#include <cmath>

namespace sorbel::gui
{
namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;
const char* const kWebAddress = "WWW.SORBEL-INSTRUMENTS.EXAMPLE";

// A picture from the built-in table, or null when it is not there.
juce::Image builtin (const char* name)
{
    // Returns an invalid image both for a name without data and for bytes JUCE cannot decode, so
    // one isValid test in paint_about covers both cases and leads to the drawn picture.
    const auto data = resources::builtinPicture (name);
    return data.empty() ? juce::Image() : juce::ImageFileFormat::loadFrom (data.data(), data.size());
}

// Waves of sorbet colours on white: scoops of sound.
juce::Image drawAboutPicture()
{
    const int w = 1200, h = 520;
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    const juce::Colour colours[] = { juce::Colour (0xffff8fa3), juce::Colour (0xffffc36b), juce::Colour (0xff9be38f), juce::Colour (0xff8fd3ff),
                                     juce::Colour (0xffc7a3ff) };
    // Later waves lie over earlier ones. The base line moves down from 120 to 400 while the swing
    // shrinks from 46 to 26, so the curves stay between 74 and 426, inside the 520 pixel height.
    for (int k = 0; k < 5; ++k)
    {
        juce::Path wave;
        const float base = 120.0f + 70.0f * (float) k, amp = 46.0f - 5.0f * (float) k;
        wave.startNewSubPath (0.0f, (float) h);
        // The step must divide w: 1200 / 6 = 200, so the last point lands exactly on the right
        // edge and the shape closes with an upright side.
        for (int x = 0; x <= w; x += 6)
        {
            const float u = (float) x / (float) w;
            // The last factor runs from 0.6 at both ends to 1.0 in the middle, which flattens the
            // wave towards the edges. The wave count grows with k, from 1.3 to 2.9 across the
            // picture.
            wave.lineTo ((float) x, base + amp * std::sin (2.0f * kPi * (1.3f + 0.4f * (float) k) * u + (float) k) * (0.6f + 0.4f * std::sin (kPi * u)));
        }
        wave.lineTo ((float) w, (float) h);
        wave.closeSubPath();
        g.setGradientFill (juce::ColourGradient (colours[k].withAlpha (0.75f), 0.0f, base - amp, colours[k].withAlpha (0.15f), 0.0f, (float) h, false));
        g.fillPath (wave);
    }
    // Fade the right edge so the picture sits softly on the veil.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x00fcfcfc), 0.8f * (float) w, 0.0f, juce::Colour (0xfffcfcfc), (float) w, 0.0f, false));
    // The fade runs over x = 960 to 1200 and ends in the same 0xfcfcfc that paint_about uses for
    // its veil. Change the two colours together, or the picture's right edge shows.
    g.fillRect (0.8f * (float) w, 0.0f, 0.2f * (float) w, (float) h);
    return image;
}

// The product box: a carton seen from above right with the name on its face.
juce::Image drawProductBox()
{
    const int side = 512;
    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    const juce::Point<float> a (70, 140), b (360, 110), c (360, 480), d (70, 450); // front face
    const juce::Point<float> e (450, 60), f (450, 410);                             // right edge behind
    juce::Path front, top, right;
    front.addQuadrilateral (a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y);
    // Shares the corners a, b and e with the other faces, so the carton has no gaps; the fourth
    // corner is the hidden one at the back left.
    top.addQuadrilateral (a.x, a.y, b.x, b.y, e.x, e.y, 170.0f, 90.0f);
    right.addQuadrilateral (b.x, b.y, e.x, e.y, f.x, f.y, c.x, c.y);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffff8fa3), a, juce::Colour (0xff8f6bff), c, false));
    g.fillPath (front);
    g.setColour (juce::Colour (0xffffd0da));
    g.fillPath (top);
    g.setColour (juce::Colour (0xff6a4fc2));
    g.fillPath (right);
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    for (int k = 0; k < 3; ++k)
    {
        juce::Path wave;
        for (int x = 0; x <= 250; x += 5)
        {
            const float u = (float) x / 250.0f;
            const juce::Point<float> p (90.0f + (float) x, 330.0f + 28.0f * (float) k - 3.0f * u * 10.0f + 14.0f * std::sin (2.0f * kPi * 2.0f * u + (float) k));
            if (x == 0)
                wave.startNewSubPath (p);
            else
                wave.lineTo (p);
        }
        g.strokePath (wave, juce::PathStrokeType (4.0f));
    }
    g.setFont (substitutedFont ("Helvetica", "Bold", 62.0f));
    // Gives y' = y - 0.1 * x + 20, close to the slope of the face: 12 pixels down at x = 80, 15 up
    // at x = 350. It is set after the waves because they carry their own slope and would be tilted
    // twice.
    g.addTransform (juce::AffineTransform::shear (0.0f, -0.1f).translated (0.0f, 20.0f));
    g.drawText ("SORBEL", juce::Rectangle<float> (80.0f, 180.0f, 270.0f, 80.0f), juce::Justification::centred, false);
    return image;
}
}

// Paints back to front, with positions from aboutGeometry and opacities from the clamped openness.
// The two pictures are made on the first call and kept in members, so later frames of the fade
// neither decode nor draw them again.
void SurfacePainter::paint_about (juce::Graphics& g, const NIRD_OPENGL_FINAL_FX& surface)
{
    const float W = (float) surface.getWidth(), H = (float) surface.getHeight();
    const float a = juce::jlimit (0.0f, 1.0f, surface.about_openness);
    const auto geo = aboutGeometry (W, H, a, surface.about_open);
    if (! about_picture.isValid())
    {
        about_picture = builtin ("PLUGIN_ABOUT_png");
        if (! about_picture.isValid())
            about_picture = drawAboutPicture();
    }
    if (! box_picture.isValid())
    {
        box_picture = builtin ("PLUGIN_3DBOX_jpg");
        if (! box_picture.isValid())
            box_picture = drawProductBox();
    }

    // The squared openness makes the veil lag behind the text: at a = 0.5 it has a quarter of its
    // strength while the title has half.
    g.fillAll (juce::Colour (0xfffcfcfc).withAlpha (opacityByte (a * a)));

    if (about_picture.getWidth() > 0 && about_picture.getHeight() > 0)
    {
        // The smaller of the two ratios keeps the proportions and holds the picture within 1.3
        // times the window's width and 1.3 times the height left after the title's offset and
        // size.
        const float k = std::min (1.3f * W / (float) about_picture.getWidth(),
                                  1.3f * (H - 0.05f * geo.s - geo.b) / (float) about_picture.getHeight());
        g.setOpacity (juce::jlimit (0.0f, 1.0f, geo.picture_opacity));
        g.drawImageTransformed (about_picture, juce::AffineTransform::scale (k).translated (geo.picture_x, geo.picture_y));
        g.setOpacity (1.0f);
    }

    g.setColour (juce::Colours::black.withAlpha (opacityByte (0.96f * a)));
    // The band is as wide as the window and starts at band_x, which the title's rectangle also
    // adds, so the two slide as one.
    g.fillRect (geo.band_x, 0.05f * geo.s - geo.m, W, 1.2f * geo.b);

    g.setColour (juce::Colours::white.withAlpha (opacityByte (a)));
    // The lower limit keeps the font height above zero when the window is so small that geo.b
    // shrinks to nothing.
    g.setFont (substitutedFont ("Helvetica", "Bold", juce::jlimit (0.1f, 10000.0f, geo.b)));
    g.drawFittedText ("SORBEL", juce::Rectangle<float> (0.025f * geo.s + geo.band_x, 0.05f * geo.s + geo.m, W, geo.b).toNearestInt(),
                      juce::Justification::centredLeft, 4);

    g.setColour (juce::Colours::black.withAlpha (opacityByte (0.73f * a)));
    g.setFont (substitutedFont ("Helvetica", "Normal", juce::jlimit (0.1f, 10000.0f, 0.37f * geo.b)));
    g.drawFittedText ("Version 1.1.7 - " + formatName (surface.format_code), juce::Rectangle<float> (3 * geo.m, geo.m, W, geo.b).toNearestInt(),
                      juce::Justification::topLeft, 4);

    const auto ink = juce::Colours::black.withAlpha (opacityByte (0.777f * a));
    // Hovering blends the ink from black to blue. The blue takes the ink's alpha, so the address
    // keeps fading with the screen whatever the hover state.
    g.setColour (ink.interpolatedWith (juce::Colour (0xff0000ff).withAlpha (ink.getAlpha()), juce::jlimit (0.0f, 1.0f, surface.link_hover_fade)));
    g.setFont (substitutedFont ("Helvetica", "Normal", juce::jlimit (0.1f, 10000.0f, 0.25f * geo.b)));
    // Shifting a rectangle of full width left by geo.m puts its right edge at W - geo.m, which is
    // where the right-aligned text ends.
    g.drawFittedText (kWebAddress, juce::Rectangle<float> (-geo.m, -1.0f, W, 0.05f * geo.s).toNearestInt(), juce::Justification::centredRight, 4);

    if (box_picture.isValid() && geo.box_side > 0.0f)
    {
        g.setOpacity (juce::jlimit (0.0f, 1.0f, a * a));
        g.drawImage (box_picture, { geo.box_x, geo.box_y, geo.box_side, geo.box_side }, juce::RectanglePlacement::stretchToFit);
        g.setOpacity (1.0f);
    }

    // The path is checked for being absolute before a juce::File is made from it, because that
    // constructor expects a full path. The disk is asked last, after the cheap tests have passed.
    if (drop.groove && drop.groove_fade > 0.0f && juce::File::isAbsolutePath (drop.groove_path) && juce::File (drop.groove_path).existsAsFile())
    {
        g.fillAll (juce::Colour (0xff9d9f96).withAlpha (opacityByte (drop.groove_fade)));
        // Each entry closes the bracket opened in the caption: groove_base 3 gives "Drop to Import
        // Groove (1/8T)". The order must match the values of groove_base, where the groove menu
        // uses 5 for the closest 1/16.
        static const char* const bases[6] = { "", "1/4)", "1/8)", "1/8T)", "1/16)", "CLOSEST 1/16)" };
        const int base = surface.groove_base;
        g.setColour (juce::Colours::white);
        g.setFont (substitutedFont ("Impact", "Regular", 0.14f * H));
        g.drawFittedText (juce::translate ("Drop to Import Groove (") + (base >= 1 && base <= 5 ? bases[base] : ""), surface.getLocalBounds(),
                          juce::Justification::centredBottom, 2);
    }
}
}
