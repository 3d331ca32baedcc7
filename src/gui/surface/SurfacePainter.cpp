// The surface's layers, their composition and the overlays above them.
#include "gui/surface/SurfacePainter.h"

#include "engine/chain/UserLockTable.h"
#include "gui/kit/SharedLook.h"
#include "gui/surface/GlowSprite.h"
#include "gui/surface/SurfaceFamilyRules.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceLabels.h"
#include "gui/surface/SurfaceTables.h"
#include "gui/surface/SurfaceTexts.h"
#include "platform/Preferences.h"
#include "resources/BuiltinPictures.h"

#include <cmath>
#include <cstring>

namespace sorbel::gui
{
namespace
{
// The layer images the five layer flags of the surface redraw, in flag order.
constexpr int kFlaggedLayers[NIRD_OPENGL_FINAL_FX::kLayerFlags] = { 0, 1, 2, 5, 6 };

bool isCurveDisplay (int type) { return type == 9 || type == 10; }
bool isKnob (int type) { return type >= 17 && type <= 19; }

// Element positions and sizes are fractions of the surface: on a surface 1000 wide and 500 high, x
// 0.25 and w 0.1 give a left edge of 250 and a width of 100 pixels.
juce::Rectangle<float> pixelBounds (const FFX_Element& e, int width, int height)
{
    return { e.x * (float) width, e.y * (float) height, e.w * (float) width, e.h * (float) height };
}

// Copies an image's pixels into another of the same size and format.
void copyPixels (const juce::Image& from, juce::Image& to)
{
    const juce::Image::BitmapData src (from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (to, juce::Image::BitmapData::writeOnly);
    // Only the used part of a row is copied, and the rows go one by one through their own line
    // pointers, because the two images may pad their rows differently. The row length and height
    // come from the source alone, so a smaller target, or one with fewer bytes per pixel, would be
    // written past its end.
    const size_t bytes = (size_t) src.width * (size_t) src.pixelStride;
    for (int y = 0; y < src.height; ++y)
        std::memcpy (dst.getLinePointer (y), src.getLinePointer (y), bytes);
}

// The label is a fixed field that may be filled to its last byte without a terminator, so strnlen
// bounds the read.
juce::String labelTag (const FFX_Element& e) { return juce::String::fromUTF8 (e.label, (int) strnlen (e.label, sizeof (e.label))); }

juce::String fieldText (const char (&field)[FFX_Element::kTextBytes])
{
    return juce::String::fromUTF8 (field, (int) strnlen (field, FFX_Element::kTextBytes));
}

// The caption an element shows, or empty when it shows none (a "-" tag, nothing before the first
// ":", or a fully transparent colour 7).
juce::String shownCaption (const FFX_Element& e)
{
    // Only the low byte of the alpha component counts, so both 0 and 256 read as fully
    // transparent.
    if (e.label[0] == '-' || ((int) e.colours[7][3] & 0xff) == 0)
        return {};
    return captionText (e.label);
}

// The long name in a label tag string: the text after ":NAME_" up to the next ":".
juce::String longName (const juce::String& tag)
{
    // "CUT:NAME_CUTOFF:X" gives "CUTOFF". Without the ":NAME_" marker the result is empty, and
    // without a later ":" the rest of the string is taken.
    return tag.fromFirstOccurrenceOf (":NAME_", false, false).upToFirstOccurrenceOf (":", false, false);
}

void drawCaption (juce::Graphics& g, const FFX_Element& e, const juce::String& caption, int width, int height)
{
    // The box is laid out from the characters before the colon in the raw tag, while the text
    // drawn into it is the caption passed in.
    const auto box = textBox (e, captionPlacement (e), charactersBeforeColon (labelTag (e)), width, height);
    drawTextInBox (g, caption, box, e.label_box[3], 2);
}

// Whether the strength element's caption takes the warm colour: the warp mode in its fourth step
// with the chord or the spread on, and the strength not at its top.
bool strengthHighlighted (const NIRD_OPENGL_FINAL_FX& s, int i)
{
    const auto& sp = s.specials;
    const auto* strength = s.element (i);
    const auto* warp = s.element (sp.warp_mode);
    const auto* chord = s.element (sp.chord);
    const auto* spread = s.element (sp.spread);
    // Any of the four elements may be missing from the current list; the caption then keeps its
    // normal colour.
    if (strength == nullptr || warp == nullptr || chord == nullptr || spread == nullptr)
        return false;
    const float v = warp->current_in;
    return strength->current_in < 1.0f && v > 0.0f && v < 1.0f && stepIndex (v, 15) == 3
           && (chord->current_in > 0.5f || spread->current_in > 0.5f) && s.is_element_active (i);
}
}

// The images have to fit the size before render uses them. The top line, the overlays and the help
// strip go straight onto the target, so they leave no trace in the cached layers and cost no layer
// redraw when they change.
void SurfacePainter::paint (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface)
{
    const int width = surface.getWidth(), height = surface.getHeight();
    if (width <= 0 || height <= 0)
        return;
    if (width != made_width || height != made_height)
        make_images (surface, width, height);

    render (g, surface);

    g.setColour (juce::Colour (kTopLine));
    g.fillRect (0, 0, width, 1);

    const auto veil = [&] {
        const float v = surface.veil_level;
        if (v > 0.0f)
            g.fillAll (juce::Colours::black.withAlpha (opacityByte (v)));
    };
    // The veil is laid down twice on purpose of order: once under the drop messages and help
    // strip, once over them. At an opacity of one half the surface keeps a quarter of its
    // brightness and the messages keep half.
    veil();
    draw_drop_overlays (g, surface, width, height);
    draw_help_strip (g, surface, width, height);
    veil();
}

void SurfacePainter::make_images (NIRD_OPENGL_FINAL_FX& surface, int width, int height)
{
    // Everything that depends on the size is replaced or emptied here together. A cached image
    // left at the old size would later be copied row by row into one of the new size.
    made_width = width;
    made_height = height;
    for (int i = 0; i < kLayers; ++i)
        images[(size_t) i] = juce::Image (juce::Image::ARGB, width, height, true);
    // The composite is opaque: drawn onto the surface it is copied, not blended.
    images[kLayers] = juce::Image (juce::Image::RGB, width, height, true);
    // A blank layer is skipped when the layers are composed, so a fresh image costs nothing until
    // something is drawn into it. The list of drawn elements is emptied too, as the new images
    // hold no drawing to clear.
    blank.fill (true);
    on_layer.fill (false);
    scaled_picture = {};
    lower_layers = {};
    // The new images are empty, so every element and every layer flag is marked. This happens
    // before render in the same paint, which therefore fills them at once.
    if (surface.element_count() > 0)
    {
        for (int i = 0; i < surface.element_count(); ++i)
            surface.element_dirty[(size_t) i] = true;
        surface.layer_dirty.fill (true);
        surface.repaint();
    }
    const bool halfGlow = surface.preferences[14];
    glow = makeGlowSprite (halfGlow ? height / 2 : height);
    hatch = {};
}

// Works in stages: collect which layers need drawing, clear what hidden elements left behind,
// redraw the requested layers, compose them, then draw the live parts over the composite. Without
// elements nothing is drawn here, and the dirty flags stay raised for a later paint.
void SurfacePainter::render (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface)
{
    const int n = surface.element_count();
    if (n == 0)
        return;

    // The family layers clear only their own elements' areas: a new list first wipes them whole.
    if (drawn_generation != surface.list_generation)
    {
        // Indices now mean other elements, so the record of what was drawn is dropped with the
        // pixels. The wipe requests no layer by itself: unless dirty flags are raised along with
        // the new list, the composite keeps its old content.
        drawn_generation = surface.list_generation;
        on_layer.fill (false);
        for (int layer = 1; layer <= 4; ++layer)
            images[(size_t) layer].clear (images[(size_t) layer].getBounds());
    }

    // Each flag is read and lowered before any drawing, so one raised during the drawing survives
    // until the next paint. Flags and layers differ in number: flag 3 asks for layer 5 and flag 4
    // for layer 6, while layers 3 and 4 have no flag and are requested through their elements.
    std::array<bool, kLayers> requested {};
    for (int f = 0; f < NIRD_OPENGL_FINAL_FX::kLayerFlags; ++f)
    {
        requested[(size_t) kFlaggedLayers[f]] = surface.layer_dirty[(size_t) f];
        surface.layer_dirty[(size_t) f] = false;
    }
    // Flag 1 or 2 redraws every curve, dirty or not.
    const bool allCurves = requested[1] || requested[2];
    requested[2] = allCurves;
    // Curve displays, button grids and knobs are redrawn element by element.
    for (int i = 0; i < n && ! (requested[2] && requested[3] && requested[4]); ++i)
    {
        const auto* e = surface.element (i);
        if (e == nullptr || ! surface.element_dirty[(size_t) i] || ! surface.is_element_shown (i))
            continue;
        if (isCurveDisplay (e->type))
            requested[2] = true;
        else if (isKnob (e->type))
            requested[4] = true;
        else if (e->type == 23)
            requested[3] = true;
    }

    // An element hidden since it drew would leave its drawing behind: its area is cleared once,
    // and the shown elements of its layer that overlap it are drawn again.
    const auto layerOf = [] (int type) { return isCurveDisplay (type) ? 2 : type == 23 ? 3 : isKnob (type) ? 4 : -1; };
    // The area has to cover all that the element drew, or a rim of it would stay behind. Knobs
    // therefore use their own clear area instead of the plain element rectangle.
    const auto areaOf = [&] (const FFX_Element& e) {
        if (isKnob (e.type))
            return knobClearArea (knobGeometry (e, made_width, made_height), made_height);
        return outerPixels ({ e.x * (float) made_width, e.y * (float) made_height, e.w * (float) made_width, e.h * (float) made_height });
    };
    for (int i = 0; i < n && i < NIRD_OPENGL_FINAL_FX::kElements; ++i)
    {
        const auto* e = surface.element (i);
        if (e == nullptr || ! on_layer[(size_t) i] || surface.is_element_shown (i))
            continue;
        // Dropping the mark makes the clearing happen once; it is set again when the element is
        // next drawn while shown.
        on_layer[(size_t) i] = false;
        const int layer = layerOf (e->type);
        if (layer < 0)
            continue;
        const auto area = areaOf (*e);
        images[(size_t) layer].clear (area.getIntersection (images[(size_t) layer].getBounds()));
        // A curve display draws into two layers, its background into layer 1 and its curve into
        // layer 2, so both have to be cleared. The value of allCurves was settled earlier and does
        // not change, so this does not force the other curves to be redrawn.
        if (layer == 2)
        {
            images[1].clear (area.getIntersection (images[1].getBounds()));
            requested[1] = true; // the backgrounds are redrawn whole
        }
        requested[(size_t) layer] = true;
        // Clearing also cut into neighbours that overlap the area. If a hidden knob covered pixels
        // 100 to 200 and a shown one starts at 180, the strip from 180 to 200 is gone, and the
        // shown one has to be marked dirty to get it back.
        for (int j = 0; j < n; ++j)
            if (const auto* o = surface.element (j); o != nullptr && j != i && layerOf (o->type) == layer && surface.is_element_shown (j)
                                                        && areaOf (*o).intersects (area))
                surface.element_dirty[(size_t) j] = true;
    }

    // With no layer requested the composite is already right and is drawn again as it stands.
    bool any = false;
    for (bool r : requested)
        any = any || r;
    if (any)
    {
        for (int layer = 0; layer < kLayers; ++layer)
        {
            if (! requested[(size_t) layer] || ! images[(size_t) layer].isValid())
                continue;
            if (layer == 0)
                draw_background_and_captions (surface);
            else if (layer == 1)
                draw_curve_backgrounds (surface);
            else if (layer == 2)
                draw_curves (surface, allCurves);
            else if (layer == 3)
                draw_button_grids (surface);
            else if (layer == 4)
                draw_knobs (surface);
            else if (layer == 5)
                draw_value_texts (surface);
            else if (layer == 6)
                draw_lock_marks (surface);
        }
        // The flags are lowered only after the drawing, since the family methods receive the
        // surface and not a list of dirty elements. Hidden elements of a redrawn family lose their
        // flag as well, so showing one later needs a new mark to request its layer.
        for (int i = 0; i < n; ++i)
            if (const auto* e = surface.element (i))
                if ((requested[2] && isCurveDisplay (e->type)) || (requested[3] && e->type == 23) || (requested[4] && isKnob (e->type)))
                {
                    surface.element_dirty[(size_t) i] = false;
                    if (i < NIRD_OPENGL_FINAL_FX::kElements && surface.is_element_shown (i))
                        on_layer[(size_t) i] = true;
                }

        auto& composite = images[kLayers];
        if (composite.isValid())
        {
            // Layers 0 to 4 change far less often than the value texts and the lock marks, so
            // their flattened image is kept and only layers 5 and 6 are laid over a copy of it.
            const bool lower = requested[0] || requested[1] || requested[2] || requested[3] || requested[4];
            // A changed value text requests layer 5 alone: the kept image is copied and two layers
            // are laid over it, instead of blending all seven. The kept image needs the
            // composite's size and RGB format, because copyPixels checks neither.
            if (lower || ! lower_layers.isValid())
            {
                if (! lower_layers.isValid())
                    lower_layers = juce::Image (juce::Image::RGB, composite.getWidth(), composite.getHeight(), false);
                // The new image is created uncleared, and an older one still holds the previous
                // layers, so the whole area is filled before the layers are blended in. This
                // colour shows wherever layers 0 to 4 are transparent.
                lower_layers.clear (lower_layers.getBounds(), juce::Colour (kComposite));
                juce::Graphics c (lower_layers);
                for (int layer = 0; layer < 5; ++layer)
                    if (images[(size_t) layer].isValid() && ! blank[(size_t) layer])
                        c.drawImageAt (images[(size_t) layer], 0, 0);
            }
            copyPixels (lower_layers, composite);
            juce::Graphics c (composite);
            for (int layer = 5; layer < kLayers; ++layer)
                if (images[(size_t) layer].isValid() && ! blank[(size_t) layer])
                    c.drawImageAt (images[(size_t) layer], 0, 0);
        }
    }

    // Images are drawn with the opacity of the current colour, so an opaque colour has to be set
    // first.
    g.setColour (juce::Colours::white);
    if (images[kLayers].isValid())
        g.drawImageAt (images[kLayers], 0, 0);

    // These go directly onto the target at every paint, above all cached layers, so what they show
    // can change without a layer being requested.
    draw_live_knobs (g, surface);
    draw_live_curves (g, surface);
    draw_live_overlays (g, surface);
}

void SurfacePainter::draw_background_and_captions (NIRD_OPENGL_FINAL_FX& surface)
{
    auto& layer = images[0];
    const int W = layer.getWidth(), H = layer.getHeight();
    if (! background.isValid())
    {
        // Tried again on every redraw of the layer while it cannot be read.
        const auto data = resources::builtinPicture (picture_name.toRawUTF8());
        if (! data.empty())
            background = juce::ImageFileFormat::loadFrom (data.data(), data.size());
    }
    // A valid user picture wins over the built-in one.
    const juce::Image& picture = surface.user_background.isValid() ? surface.user_background : background;
    // Lowered before the early return below, because the plain grey fill has to be composed too.
    // In that case no captions are drawn.
    blank[0] = false;
    if (! picture.isValid())
    {
        layer.clear (layer.getBounds(), juce::Colours::darkgrey);
        return;
    }

    // The picture scaled to the width is kept for the size, so a redraw of the captions does not
    // resample it again.
    if (scaled_from != picture || ! scaled_picture.isValid())
    {
        scaled_picture = juce::Image (juce::Image::ARGB, W, H, true);
        juce::Graphics sg (scaled_picture);
        sg.setColour (juce::Colours::white);
        // The scale follows the width alone. A 2000 by 1000 picture on a 1000 by 600 surface is
        // drawn 1000 by 500, and the lowest 100 rows stay transparent; a taller picture is cut off
        // at the bottom.
        const float scale = picture.getWidth() >= 1 ? (float) W / (float) picture.getWidth() : 1.0f;
        sg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        sg.drawImageTransformed (picture, juce::AffineTransform::scale (scale));
        scaled_from = picture;
    }
    // The copy overwrites the whole layer, old captions included, so the layer needs no clearing
    // first.
    copyPixels (scaled_picture, layer);
    juce::Graphics g (layer);

    const bool contrast = surface.preferences[18];
    for (int i = 0; i < surface.element_count(); ++i)
    {
        const auto* e = surface.element (i);
        if (e == nullptr || e->type < 9 || e->type > 23 || ! surface.is_element_shown (i))
            continue;
        const auto caption = shownCaption (*e);
        if (caption.isEmpty())
            continue;
        auto colour = captionColour (elementColour (*e, 7), contrast);
        // The highlight replaces the caption colour completely, whatever the contrast preference
        // gave.
        if (i == surface.specials.strength && strengthHighlighted (surface, i))
            colour = juce::Colour (0xccfab476);
        g.setColour (colour);
        drawCaption (g, *e, caption, W, H);
    }
}

// Returns -1 when the list has no such element, which matches no index at the caller; the list is
// then searched again on each call.
int SurfacePainter::sixteenth_offset_element (const NIRD_OPENGL_FINAL_FX& surface)
{
    const auto is16th = [&] (int i) {
        const auto* e = surface.element (i);
        return e != nullptr && labelTag (*e).upToFirstOccurrenceOf (":", false, false).equalsIgnoreCase ("16TH OFFSET");
    };
    // The element found once is kept while it still is that element (a new list may move it).
    if (sixteenth_offset >= 0 && is16th (sixteenth_offset))
        return sixteenth_offset;
    sixteenth_offset = -1;
    for (int i = 0; i < surface.element_count(); ++i)
        if (is16th (i))
            return sixteenth_offset = i;
    return -1;
}

// The first character of the label decides when a value text shows: "-" hides it, "+" ties it to
// the pointer, "*" shows it while the element is active, and any other label shows it only while
// its flash level is above zero.
void SurfacePainter::draw_value_texts (NIRD_OPENGL_FINAL_FX& surface)
{
    auto& layer = images[5];
    layer.clear (layer.getBounds());
    blank[5] = false;
    juce::Graphics g (layer);
    const int W = layer.getWidth(), H = layer.getHeight();

    for (int i = 0; i < surface.element_count(); ++i)
    {
        auto* e = surface.element (i);
        if (e == nullptr || ! surface.is_element_shown (i))
            continue;
        const int type = e->type;
        if (! (type == 10 || isKnob (type) || type == 23) || e->label[0] == '-')
            continue;

        bool show = false;
        const bool hover = e->label[0] == '+';
        if (hover)
        {
            // A press gives the full level, and no hovered knob gives zero. While the pointer is
            // on a different knob neither branch applies, so this element keeps the level it had.
            float o = e->flash_level;
            if (pointer.pressed && i == surface.pressed_element)
            {
                o = 1.0f;
                show = true;
            }
            else if (! pointer.knob_hover)
                o = 0.0f;
            else if (i == pointer.knob_hover_element)
            {
                // The text stays hidden up to a hover level of 0.3 and fades in from there: level
                // 0.8 gives 0.5 times 0.7, or 0.35, and the full level 1 gives 0.49.
                o = juce::jlimit (0.0f, 1.0f, pointer.knob_hover_level - 0.3f) * 0.7f;
                show = o > 0.0f;
            }
            e->flash_level = o;
            if (i == pointer.selection_overlay && surface.morph_source_changed)
            {
                // The change is consumed here, so it forces the text for this one redraw of the
                // layer.
                surface.morph_source_changed = false;
                show = true;
            }
            // Comes last so that a pending press or a wheel turn overrides any hover level worked
            // out above.
            if ((pointer.pending_press && i == pointer.pending_element) || (pointer.wheel_marker && i == pointer.wheel_element))
            {
                e->flash_level = 1.0f;
                show = true;
            }
        }
        else if (e->label[0] == '*')
            show = surface.is_element_active (i);

        // The caption of a button that is on is drawn again in half-transparent black, above the
        // lower layers. It applies only to captions centred on the element: a box centre of
        // (0.505, 0.505) is about 0.007 away and passes, (0.51, 0.505) is about 0.011 away and
        // does not.
        if (type == 23 && e->current_in > 0.5f && surface.is_element_active (i)
            && std::hypot (e->label_box[0] - 0.5f, e->label_box[1] - 0.5f) <= 0.01f)
        {
            const auto caption = shownCaption (*e);
            if (caption.isNotEmpty())
            {
                g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
                drawCaption (g, *e, caption, W, H);
            }
        }

        if (e->flash_level > 0.0f || show)
            draw_value_text (g, surface, i, e->flash_level, hover);
    }
}

// Chooses the text, then its colour, then its place. A level o of zero or less means the resting
// text at its own opacity; a level above zero means the second text, faded by o.
void SurfacePainter::draw_value_text (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface, int i, float o, bool hover)
{
    const auto& e = *surface.element (i);
    const int W = images[5].getWidth(), H = images[5].getHeight();

    juce::String text;
    if (e.type == 10)
    {
        // Type 10 shows its zoom instead of a stored text, and only when active and zoomed in: 2.5
        // reads "x 2.50".
        const float zoom = surface.shape_zoom[(size_t) i];
        if (! surface.is_element_active (i) || ! (zoom > 1.0f))
            return;
        text = "x " + juce::String (zoom, 2);
    }
    else
    {
        text = fieldText (o <= 0.0f ? e.value_text : e.value_text_2);
        if (i == sixteenth_offset_element (surface) && text.equalsIgnoreCase ("NO SHIFT"))
            return;
    }
    if (text.isEmpty())
        return;

    const auto& source = e.colours[e.type == 10 ? 7 : 8];
    const float A = (float) ((int) source[3] & 0xff);
    // The fade multiplies the colour's own opacity: an alpha of 204 is 0.8, which at o = 0.5
    // becomes 0.4.
    const juce::uint8 alpha = o <= 0.0f ? (juce::uint8) A : opacityByte (A / 255.0f * juce::jlimit (0.0f, 1.0f, o));
    auto colour = elementColour (e, e.type == 10 ? 7 : 8).withAlpha (alpha);
    // This replaces the faded colour as well, so the text keeps a fixed opacity whatever o is.
    if (i == surface.specials.scale && text.equalsIgnoreCase ("Octave"))
        colour = juce::Colours::white.withAlpha ((juce::uint8) 0xcc);

    // Texts of "+" labels appear large in the unison element's area, not at the element itself. If
    // the list has no such element they fall through to the normal place below.
    const auto* readout = surface.element (surface.specials.unison);
    if (hover && readout != nullptr)
    {
        auto box = pixelBounds (*readout, W, H);
        float radius = 0.0f;
        const bool chorus = e.props.ISCHO > 0;
        if (chorus)
        {
            // Shrinks the readout to its lower left part. A 200 by 100 box at the origin becomes
            // 36 by 23 at (2.2, 72), and the radius, taken from the new height, is 4.6.
            box = { box.getX() + 0.011f * box.getWidth(), box.getY() + 0.72f * box.getHeight(), 0.18f * box.getWidth(),
                    0.23f * box.getHeight() };
            radius = 0.2f * box.getHeight();
        }
        const float oc = juce::jlimit (0.0f, 1.0f, o);
        const float m = 0.05f * box.getHeight();
        g.setColour (juce::Colours::black.withAlpha (opacityByte (0.5f * oc)));
        g.fillRoundedRectangle (box.expanded (m), radius);
        if (chorus)
        {
            g.setColour (juce::Colours::white.withAlpha (opacityByte (0.25f * oc)));
            g.drawRoundedRectangle (box.expanded (m), radius, 1.0f);
        }
        auto name = longName (fieldText (e.label));
        if (name.isEmpty())
            name = captionText (e.label);
        g.setColour (juce::Colours::white.withAlpha (opacityByte (oc)));
        const auto area = box.toNearestInt();
        g.setFont (substitutedFont ("Arial", "Regular", 0.12f * box.getHeight()));
        g.drawFittedText (name, area, juce::Justification::centredTop, 2);
        g.setFont (substitutedFont ("Impact", "Regular", 0.777f * box.getHeight()));
        g.drawFittedText (text, area, juce::Justification::centred, 2);
        return;
    }

    g.setColour (colour);
    const auto box = textBox (e, valuePlacement (e), charactersBeforeColon (text), W, H);
    drawTextInBox (g, text, box, e.unit_box[3], 2);
}

void SurfacePainter::draw_lock_marks (NIRD_OPENGL_FINAL_FX& surface)
{
    auto& layer = images[6];
    // Cleared even when no mode is on, so that old marks do not return later; the blank flag then
    // keeps the empty layer out of the composition.
    layer.clear (layer.getBounds());
    const auto& modes = surface.lock_mode_flags;
    blank[6] = ! (modes[0] || modes[1] || modes[2] || modes[3]);
    if (blank[6])
        return;
    // The table is fetched only while the user lock mode is on. Until then it stays marked stale,
    // and the first redraw in that mode reads it.
    if (modes[3] && surface.lock_table_stale)
    {
        _TOVEK_get_all_lock_user (surface.user_locks.data());
        surface.lock_table_stale = false;
    }

    // Bit k of a mask stands for node kind k. For kind 3, 0x59 and 0x6a have bit 3 set and 0x74
    // does not, so modes 0 and 1 mark it and mode 2 does not.
    static constexpr int kKindMasks[3] = { 0x59, 0x6a, 0x74 }; // kinds {0,3,4,6}, {1,3,5,6}, {2,4,5,6}
    const auto randomizerColour = juce::Colours::red.interpolatedWith (juce::Colours::white, 0.22f);
    const auto userColour = juce::Colours::orange.interpolatedWith (juce::Colours::white, 0.12f);
    juce::Graphics g (layer);
    const int W = layer.getWidth(), H = layer.getHeight();

    for (int i = 0; i < surface.element_count(); ++i)
    {
        auto* e = surface.element (i);
        if (e == nullptr || ! surface.is_element_shown (i))
            continue;
        if (! (isCurveDisplay (e->type) || isKnob (e->type) || e->type == 23))
            continue;
        const int kind = e->node_kind;
        bool marked = false;
        float level = 0.0f;
        juce::Colour colour;
        // The last matching mode sets the level, and the user lock below overrides all three. The
        // range check on the kind also keeps the shift from getting a negative count.
        for (int m = 0; m < 3; ++m)
            if (modes[(size_t) m] && kind >= 0 && kind <= 6 && (kKindMasks[m] >> kind & 1) != 0)
            {
                marked = true;
                level = lock_highlight[(size_t) m];
                colour = randomizerColour;
            }
        if (modes[3] && surface.user_locks[(size_t) i] && FFX_PROPS_ALLOW_EDIT (e))
        {
            marked = true;
            level = lock_highlight[3];
            colour = userColour;
        }
        if (! marked)
            continue;

        const auto r = pixelBounds (*e, W, H);
        if (isKnob (e->type))
        {
            // The circle depends on the width alone: an element 100 pixels wide gets a diameter of
            // 74.6, centred in its rectangle.
            const float d = 0.746f * r.getWidth();
            const auto circle = juce::Rectangle<float> (d, d).withCentre (r.getCentre());
            g.setColour (colour.withAlpha (opacityByte (0.46f * level)));
            g.fillEllipse (circle);
            g.setColour (juce::Colours::white.withAlpha (opacityByte (0.65f * level)));
            g.drawEllipse (circle, 2.0f);
        }
        else
        {
            const float radius = 0.01f * (float) H;
            g.setColour (colour.withAlpha (opacityByte (0.46f * level)));
            g.fillRoundedRectangle (r, radius);
            g.setColour (juce::Colours::white.withAlpha (opacityByte (0.65f * level)));
            g.drawRoundedRectangle (r, radius, 3.0f);
        }
    }
}

// The four messages are independent: each one that applies whitens all that is already drawn and
// puts its text on top, so later ones cover earlier ones.
void SurfacePainter::draw_drop_overlays (juce::Graphics& g, const NIRD_OPENGL_FINAL_FX& surface, int width, int height)
{
    const auto whiteVeil = [&] (float fade) { g.fillAll (juce::Colours::white.withAlpha (opacityByte (fade))); };
    const auto impact = [&] (float share) { return substitutedFont ("Impact", "Regular", share * (float) height); };
    const juce::Rectangle<int> lowerBand (0, height / 2, width, height / 6);

    if (drop.update_version >= 101 && drop.update_fade > 0.0f)
    {
        whiteVeil (drop.update_fade);
        g.setColour (juce::Colours::black);
        g.setFont (impact (0.13f));
        g.drawText (updateDropMessage (drop.update_version), juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height),
                    juce::Justification::centred, true);
    }
    if (drop.pack && drop.pack_fade > 0.0f)
    {
        whiteVeil (drop.pack_fade);
        g.setColour (juce::Colours::black);
        g.setFont (impact (0.13f));
        g.drawFittedText (juce::translate ("Drop to Install Preset Pack:\n") + drop.pack_text, lowerBand, juce::Justification::centred, 2);
    }
    if (drop.preset && drop.preset_fade > 0.0f)
    {
        whiteVeil (drop.preset_fade);
        g.setColour (juce::Colours::black);
        g.setFont (impact (0.13f));
        g.drawFittedText (juce::translate ("Drop to Load Preset :\n") + drop.preset_text, { 0, height / 3, width, height / 6 },
                          juce::Justification::centredTop, 2);
        g.setFont (impact (0.08f));
        g.drawFittedText (juce::translate ("Preset will be also imported into manager"), { 0, height / 2, width, height / 3 },
                          juce::Justification::centredBottom, 2);
    }
    if (drop.groove && drop.groove_fade > 0.0f)
    {
        whiteVeil (drop.groove_fade);
        // A File must not be built from a relative path, so such a path gives an empty File
        // instead. That one does not exist, and the white veil then stays without a message.
        const juce::File file = juce::File::isAbsolutePath (drop.groove_path) ? juce::File (drop.groove_path) : juce::File();
        if (file.existsAsFile())
        {
            g.setColour (juce::Colours::black);
            g.setFont (impact (0.13f));
            g.drawFittedText (grooveDropMessage (file.getFileNameWithoutExtension(), surface.groove_base, surface.keep_retime_rate),
                              lowerBand, juce::Justification::centred, 2);
        }
    }
}

void SurfacePainter::draw_help_strip (juce::Graphics& g, const NIRD_OPENGL_FINAL_FX& surface, int width, int height)
{
    const float a = surface.help_fade;
    if (! (a > 0.0f))
        return;
    // On a surface 600 high the strip covers the lowest 50 pixels. It is darkened even when the
    // text turns out empty.
    const juce::Rectangle<int> strip (0, height - height / 12, width, height / 12);
    g.setColour (juce::Colours::black.withAlpha (opacityByte (0.88f * a)));
    g.fillRect (strip);
    const int index = surface.shown_help;
    // The preference text is fetched only for the export folder entry; every other entry passes an
    // empty string.
    const auto text = helpText (index, surface.preset_packs, index == kExportFolderPreference ? _get_TOVEK_Preference_text (index) : juce::String());
    if (text.isEmpty())
        return;
    g.setColour (juce::Colours::white.withAlpha (opacityByte (a)));
    g.setFont (substitutedFont ("Tahoma", "Regular", 0.037f * (float) height));
    g.drawFittedText (text, strip, juce::Justification::centred, 4);
}
}
