// The surface's painter: it keeps the seven cached layer images, the composite image and the glow
// sprite at the surface's size, redraws the layers the surface marked dirty, composes them, and
// draws what is no element: the top line, the fade-in veil, the drop messages and the help strip.
// It only reads the surface's model, except for the dirty flags it consumes and the hover
// flashes of value texts it writes back.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class NIRD_OPENGL_FINAL_FX;
struct FFX_Element;

namespace sorbel::gui
{
class SurfacePainter
{
public:
    static constexpr int kLayers = 7;          // images 0 .. 6; image 7 is the composite
    static constexpr int kImages = kLayers + 1;
    static constexpr juce::uint32 kTopLine = 0xff555555;
    static constexpr juce::uint32 kComposite = 0xff090909;

    // What a file hovering over the window shows; the editor's drag handlers set it, the surface's
    // timer eases the fades.
    struct DropOverlays
    {
        int update_version = -1; // 101 .. 199 while an update archive hovers
        float update_fade = 0.0f;
        bool pack = false;
        juce::String pack_text;
        float pack_fade = 0.0f;
        bool preset = false;
        juce::String preset_text;
        float preset_fade = 0.0f;
        bool groove = false;
        juce::String groove_path;
        float groove_fade = 0.0f;
    };

    // The pointer's marks on knobs that decide how a hover label's value text shows.
    struct PointerMarks
    {
        bool pressed = false;         // the surface's pressed element is being pressed
        bool pending_press = false;
        int pending_element = -1;
        bool knob_hover = false;
        int knob_hover_element = -1;
        float knob_hover_level = 0.0f;
        bool wheel_marker = false;
        int wheel_element = -1;
        int selection_overlay = -1;   // the curve display of the selection overlay
    };

    DropOverlays drop;
    PointerMarks pointer;
    std::array<float, 4> lock_highlight {}; // the randomizer's highlight level per lock mode

    // One repaint of the surface (its layers, composite, top line, veil, drops and help strip).
    void paint (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface);

    // The built-in picture the background shows (read again on the next redraw of layer 0).
    void set_picture_name (const juce::String& name)
    {
        picture_name = name;
        background = {};
    }

    // Forgets the size the layers were made for, so the next paint makes them again.
    void forget_size() { made_width = made_height = -1; }

    const juce::Image& image (int i) const { return images[(size_t) i]; }
    const juce::Image& glow_sprite() const { return glow; }

    // What the surface draws after the layers and overlays: the randomizer section, the mutate
    // panel, and instead of everything else the about screen.
    void paint_randomizer (juce::Graphics& g, const NIRD_OPENGL_FINAL_FX& surface);
    void paint_mutate_panel (juce::Graphics& g, const NIRD_OPENGL_FINAL_FX& surface);
    void paint_about (juce::Graphics& g, const NIRD_OPENGL_FINAL_FX& surface);

private:
    void make_images (NIRD_OPENGL_FINAL_FX& surface, int width, int height);
    void render (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface);
    void draw_background_and_captions (NIRD_OPENGL_FINAL_FX& surface);
    void draw_value_texts (NIRD_OPENGL_FINAL_FX& surface);
    void draw_value_text (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface, int i, float o, bool hover);
    void draw_lock_marks (NIRD_OPENGL_FINAL_FX& surface);
    void draw_drop_overlays (juce::Graphics& g, const NIRD_OPENGL_FINAL_FX& surface, int width, int height);
    void draw_help_strip (juce::Graphics& g, const NIRD_OPENGL_FINAL_FX& surface, int width, int height);
    int sixteenth_offset_element (const NIRD_OPENGL_FINAL_FX& surface);

    // The element families (each in a file of its own).
    void draw_knobs (NIRD_OPENGL_FINAL_FX& surface);                                // layer 4
    void draw_knob (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface, int i, bool live);
    void draw_live_knobs (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface);
    void draw_curve_backgrounds (NIRD_OPENGL_FINAL_FX& surface);                    // layer 1
    void draw_curves (NIRD_OPENGL_FINAL_FX& surface, bool all);                     // layer 2
    void draw_voice_map (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface, int i);
    void draw_live_curves (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface);
    void draw_button_grids (NIRD_OPENGL_FINAL_FX& surface);                         // layer 3
    void draw_live_overlays (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface);
    void draw_learn_panel (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface);
    void draw_point_name_links (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface);
    int selection_overlay_element (const NIRD_OPENGL_FINAL_FX& surface);

    std::array<juce::Image, kImages> images;
    juce::Image lower_layers;             // layers 0 .. 4 flattened on the composite's colour
    std::array<bool, kLayers> blank {};   // nothing drawn into the layer since it was made
    juce::Image scaled_picture;           // the background picture at the layers' size
    juce::Image scaled_from;              // the picture it was scaled from
    int made_width = -1, made_height = -1;
    int drawn_generation = -1;            // the element list the family layers show
    std::array<bool, 256> on_layer {};    // the element has a drawing in its family layer
    juce::Image glow;
    juce::String picture_name = "PLUGIN_IMAGE_PNG";
    juce::Image background;            // the built-in picture, loaded on first use
    int sixteenth_offset = -1;         // the "16TH OFFSET" element, once found
    juce::Image hatch;                 // the selection overlay's hatching, made on first use
    int selection_generation = -1;     // the list the selection overlay element was found in
    juce::Image learn_mask;            // opaque except over knobs and button grids
    juce::Image learn_mask_scaled;     // the mask at the surface's size
    juce::uint64 learn_mask_key = 0;   // the list and shown flags the mask was made for
    juce::Image about_picture, box_picture;
};
}
