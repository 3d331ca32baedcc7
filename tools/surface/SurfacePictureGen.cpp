// Draws the pictures of the control surface and writes them, PNG-compressed, into a C++ source:
// the background under every control ("PLUGIN_IMAGE_PNG": dark ground, a panel per section with its
// caption, knob wells, frames under button grids and curve displays) from the panels of
// structure.txt and the controls of the built-in structure document, and the randomize button's
// image ("mainrandomizer_png").
//   sorbel_surface_picture_gen <structure.txt> <BuiltinPictureData.cpp>          writes the source
//   sorbel_surface_picture_gen --check <structure.txt> <BuiltinPictureData.cpp>  fails when stale
//   sorbel_surface_picture_gen --png <structure.txt> <folder>                    writes the PNGs
// The controls come from the compiled built-in document, so a changed structure.txt is turned into
// the document first (tools/structure) and the pictures after it.
#include "../common/GeneratedFile.h"
#include "../common/SurfaceLayout.h"
#include "engine/chain/DetachedChain.h"
#include "gui/kit/SharedLook.h"
#include "messages/CommandPost.h"
#include "messages/FFX_Element.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
using sorbel::tools::kSurfaceWidth;

struct Control
{
    int type;
    juce::Rectangle<float> bounds; // pixels of the picture
    int cols, rows;
};

// The window ratio and the controls of the built-in document, as the surface receives them.
std::vector<Control> built_in_controls (float& ratio)
{
    sorbel::chain::DetachedChain d (48000.0);
    if (! d.load_built_in())
        throw std::runtime_error ("the built-in structure document does not decode");
    ratio = d.chain.editor_link.lock_proportion;
    // The surface draws the picture scaled by its width, so a control at y lies y x W / ratio down
    // the picture, whose own height is that rounded.
    const float W = kSurfaceWidth, H = W / ratio;
    d.chain.OPENGL_Send_FFX_Data();
    std::vector<COMMAND_POST*> records;
    d.chain.COMMAND_get_ENGINE_POST_To_GUI (&records);
    std::vector<Control> out;
    for (auto* r : records)
    {
        if (r->id == 515 && r->payload != nullptr)
            for (const auto* e : *static_cast<std::vector<FFX_Element*>*> (r->payload))
                if (e != nullptr)
                    out.push_back ({ e->type, { e->x * W, e->y * H, e->w * W, e->h * H }, e->grid_x, e->grid_y });
        COMMAND_POST_delete (r);
    }
    return out;
}

juce::Font font (float height, bool bold)
{
    return sorbel::gui::substitutedFont ("Arial", bold ? "Bold" : "Regular", height);
}

bool is_knob (int type) { return type >= 17 && type <= 19; }

// A panel: a soft shadow, a faintly lit face, a hairline rim, and its caption (an amber bar and
// spaced capitals) over a rule; a panel without caption gets the band its on-switch lies in.
void draw_panel (juce::Graphics& g, const sorbel::tools::SurfacePanel& p)
{
    const juce::Rectangle<float> r (p.x, p.y, p.w, p.h);
    const float radius = 9.0f;
    g.setColour (juce::Colour (0x70000000));
    g.fillRoundedRectangle (r.translated (0, 3).expanded (1.5f), radius + 1);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1c2027), r.getX(), r.getY(), juce::Colour (0xff15181d), r.getX(),
                                             r.getBottom(), false));
    g.fillRoundedRectangle (r, radius);
    g.setColour (juce::Colour (0xff2c323b));
    g.drawRoundedRectangle (r.reduced (0.5f), radius, 1.2f);
    g.setColour (juce::Colour (0x10ffffff));
    g.drawHorizontalLine ((int) r.getY() + 1, r.getX() + radius, r.getRight() - radius);

    const float band = 30.0f;
    if (p.caption.isEmpty())
    {
        // The on-switch's band: a darker strip with the panel's top corners.
        juce::Path strip;
        strip.addRoundedRectangle (r.getX() + 1, r.getY() + 1, r.getWidth() - 2, 26.0f, radius - 1, radius - 1, true, true, false, false);
        g.setColour (juce::Colour (0xff111419));
        g.fillPath (strip);
    }
    else
    {
        g.setColour (juce::Colour (0xffd39c52));
        g.fillRoundedRectangle (r.getX() + 12, r.getY() + 10, 3, 13, 1.5f);
        auto f = font (15.0f, true);
        f.setExtraKerningFactor (0.14f);
        g.setFont (f);
        g.setColour (juce::Colour (0xffc9cfd8));
        g.drawText (p.caption, juce::Rectangle<float> (r.getX() + 22, r.getY() + 6, r.getWidth() - 34, 20),
                    juce::Justification::centredLeft, false);
    }
    g.setColour (juce::Colour (0xff252a32));
    g.drawHorizontalLine ((int) (r.getY() + band) - (p.caption.isEmpty() ? 3 : 0), r.getX() + 10, r.getRight() - 10);
}

// A knob's well: the knob itself (needle and value ring) is drawn over it at radius r = 0.29344 of
// the element width, sweeping 270 degrees from the lower left.
void draw_knob_well (juce::Graphics& g, const juce::Rectangle<float>& e)
{
    const auto c = e.getCentre();
    const float r = 0.29344f * e.getWidth();
    const auto disc = [&c] (float radius) { return juce::Rectangle<float> (2 * radius, 2 * radius).withCentre (c); };

    g.setColour (juce::Colour (0x60000000));
    g.fillEllipse (disc (1.2f * r).translated (0, 1.5f));
    g.setColour (juce::Colour (0xff090a0d));
    g.fillEllipse (disc (1.14f * r));
    g.setColour (juce::Colour (0xff2b3139));
    g.drawEllipse (disc (1.14f * r), 1.0f);

    // The track the value ring runs on.
    const float sweep = juce::MathConstants<float>::pi * 0.75f;
    juce::Path track;
    track.addCentredArc (c.x, c.y, 0.97f * r, 0.97f * r, 0, -sweep, sweep, true);
    g.setColour (juce::Colour (0xff2a3038));
    g.strokePath (track, juce::PathStrokeType (juce::jmax (1.5f, 0.09f * r), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The cap, lit from above.
    const auto cap = disc (0.78f * r);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3c434d), cap.getX(), cap.getY(), juce::Colour (0xff1d2127), cap.getX(),
                                             cap.getBottom(), false));
    g.fillEllipse (cap);
    g.setColour (juce::Colour (0xff4a515c));
    g.drawEllipse (cap.reduced (0.5f), 1.0f);

    // Scale dots, the two ends brighter.
    for (int k = 0; k <= 10; ++k)
    {
        const float a = -sweep + 2 * sweep * (float) k / 10.0f;
        const juce::Point<float> p (c.x + 1.32f * r * std::sin (a), c.y - 1.32f * r * std::cos (a));
        const float d = k == 0 || k == 10 ? 2.6f : 1.8f;
        g.setColour (juce::Colour (k == 0 || k == 10 ? 0xff6a727e : 0xff434a55));
        g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (p));
    }
}

// A recessed frame under a button grid, with the cell rules of a grid of several cells.
void draw_grid_frame (juce::Graphics& g, const juce::Rectangle<float>& e, int cols, int rows)
{
    const float radius = juce::jmin (4.0f, 0.25f * e.getHeight());
    g.setColour (juce::Colour (0x50000000));
    g.fillRoundedRectangle (e.expanded (1.5f).translated (0, 1), radius + 1);
    g.setColour (juce::Colour (0xff0d1014));
    g.fillRoundedRectangle (e, radius);
    g.setColour (juce::Colour (0xff1e232a));
    for (int c = 1; c < cols; ++c)
        g.drawVerticalLine ((int) std::round (e.getX() + e.getWidth() * (float) c / (float) cols), e.getY() + 2, e.getBottom() - 2);
    for (int k = 1; k < rows; ++k)
        g.drawHorizontalLine ((int) std::round (e.getY() + e.getHeight() * (float) k / (float) rows), e.getX() + 2, e.getRight() - 2);
    g.setColour (juce::Colour (0xff303741));
    g.drawRoundedRectangle (e.reduced (0.5f), radius, 1.0f);
}

// The inset glass of a curve display with a faint quarter grid.
void draw_curve_frame (juce::Graphics& g, const juce::Rectangle<float>& e)
{
    g.setColour (juce::Colour (0xff0a0c0f));
    g.fillRoundedRectangle (e, 6.0f);
    g.setColour (juce::Colour (0xff14181d));
    for (int k = 1; k < 8; ++k)
        g.drawVerticalLine ((int) std::round (e.getX() + e.getWidth() * (float) k / 8.0f), e.getY() + 3, e.getBottom() - 3);
    for (int k = 1; k < 4; ++k)
        g.drawHorizontalLine ((int) std::round (e.getY() + e.getHeight() * (float) k / 4.0f), e.getX() + 3, e.getRight() - 3);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x60000000), e.getX(), e.getY(), juce::Colour (0x00000000), e.getX(),
                                             e.getY() + 14, false));
    g.fillRoundedRectangle (e.withHeight (14), 6.0f);
    g.setColour (juce::Colour (0xff2d333c));
    g.drawRoundedRectangle (e.reduced (0.5f), 6.0f, 1.0f);
}

juce::Image surface_picture (const juce::String& source)
{
    float ratio = 0;
    const auto controls = built_in_controls (ratio);
    const auto layout = sorbel::tools::read_surface_layout (source);
    const int W = (int) kSurfaceWidth, H = (int) std::round (kSurfaceWidth / ratio);

    juce::Image image (juce::Image::RGB, W, H, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0f1115), 0, 0, juce::Colour (0xff0a0b0e), 0, (float) H, false));
    g.fillAll();
    for (const auto& p : layout.panels)
        draw_panel (g, p);

    // The maker's plate in the free corner of the last panel.
    if (! layout.panels.empty())
    {
        const auto& last = layout.panels.back();
        const juce::Rectangle<float> plate (last.x + last.w - 330, last.y + last.h - 92, 300, 64);
        auto f = font (52.0f, true);
        f.setExtraKerningFactor (0.32f);
        g.setFont (f);
        g.setColour (juce::Colour (0xff07080a));
        g.drawText ("SORBEL", plate.translated (0, -1.5f), juce::Justification::centredRight, false);
        g.setColour (juce::Colour (0xff252b33));
        g.drawText ("SORBEL", plate, juce::Justification::centredRight, false);
    }

    for (const auto& c : controls)
    {
        if (is_knob (c.type))
            draw_knob_well (g, c.bounds);
        else if (c.type == 23)
            draw_grid_frame (g, c.bounds, c.cols, c.rows);
        else if (c.type == 9 || c.type == 10)
            draw_curve_frame (g, c.bounds);
    }
    return image;
}

// The randomize button: a die and the word, light on transparent, so the button's overlay colours
// tint exactly its shape.
juce::Image randomize_button()
{
    juce::Image image (juce::Image::ARGB, 200, 40, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const juce::Rectangle<float> r (1.5f, 1.5f, 197, 37);
    g.setColour (juce::Colour (0x30ffffff));
    g.fillRoundedRectangle (r, 8);
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.drawRoundedRectangle (r, 8, 2.0f);

    const juce::Rectangle<float> die (12, 8, 24, 24);
    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (die, 5, 2.0f);
    for (const auto& pip : { juce::Point<float> (18, 14), juce::Point<float> (30, 14), juce::Point<float> (24, 20),
                             juce::Point<float> (18, 26), juce::Point<float> (30, 26) })
        g.fillEllipse (juce::Rectangle<float> (4.2f, 4.2f).withCentre (pip));

    auto f = font (18.0f, true);
    f.setExtraKerningFactor (0.1f);
    g.setFont (f);
    g.drawText ("RANDOMIZE", juce::Rectangle<float> (44, 0, 148, 40), juce::Justification::centred, false);
    return image;
}

juce::MemoryBlock png_of (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

void write_array (juce::String& out, const char* name, const juce::MemoryBlock& data)
{
    out << "const unsigned char " << name << "[] = {";
    const auto* bytes = static_cast<const uint8_t*> (data.getData());
    for (size_t i = 0; i < data.getSize(); ++i)
        out << (i % 24 == 0 ? "\n    " : "") << (int) bytes[i] << ",";
    out << "\n};\n";
}

juce::String source_text (const juce::MemoryBlock& surface, const juce::MemoryBlock& button)
{
    juce::String out;
    out << "// The surface's pictures as PNG files, written by tools/surface/SurfacePictureGen from\n"
           "// tools/structure/structure.txt and the built-in structure document; do not edit by hand.\n"
           "#include \"resources/BuiltinPictures.h\"\n\nnamespace\n{\n";
    write_array (out, "kSurface", surface);
    write_array (out, "kRandomizeButton", button);
    out << "\nconst sorbel::resources::BuiltinPicture kPictures[] = {\n"
           "    { \"PLUGIN_IMAGE_PNG\", kSurface, sizeof (kSurface) },\n"
           "    { \"mainrandomizer_png\", kRandomizeButton, sizeof (kRandomizeButton) },\n"
           "};\n}\n\nnamespace sorbel::resources\n{\n"
           "std::span<const BuiltinPicture> builtinPictures() noexcept { return kPictures; }\n}\n";
    return out;
}
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::String mode = argc == 4 ? juce::String (argv[1]) : juce::String();
    if (argc != 3 && mode != "--check" && mode != "--png")
    {
        std::cerr << "usage: sorbel_surface_picture_gen [--check | --png] structure.txt (BuiltinPictureData.cpp | folder)\n";
        return 2;
    }
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const juce::File source (cwd.getChildFile (argv[argc - 2]));
    const juce::File target (cwd.getChildFile (argv[argc - 1]));
    try
    {
        const auto surface = png_of (surface_picture (source.loadFileAsString()));
        const auto button = png_of (randomize_button());
        if (mode == "--png")
            return target.getChildFile ("surface.png").replaceWithData (surface.getData(), surface.getSize())
                           && target.getChildFile ("randomize.png").replaceWithData (button.getData(), button.getSize())
                       ? 0
                       : 1;
        return sorbel::tools::write_or_check (target, source_text (surface, button), mode == "--check", source);
    }
    catch (const std::exception& e)
    {
        std::cerr << "surface picture error: " << e.what() << "\n";
        return 1;
    }
}
