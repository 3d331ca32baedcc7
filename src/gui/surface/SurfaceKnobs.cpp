// Knobs: needle, ring of the modulated value with its press glow, the veil of an inactive knob and
// the waveform previews of the two oscillator shape knobs; in layer 4, or every paint while the
// engine streams the knob's modulated value.
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceFamilyRules.h"
#include "gui/surface/SurfaceLabels.h"
#include "gui/surface/SurfacePainter.h"

#include <cmath>

namespace sorbel::gui
{
namespace
{
// Draws knobs along two paths that share one drawing routine. The layer pass redraws the dirty
// knobs into image 4, while the live pass draws those flagged in pending_third straight into the
// context of the current paint. The layer pass wipes the place of a flagged knob and stops there,
// so the two never show one knob twice. Waveform previews belong to the layer pass alone.
bool isKnob (const FFX_Element* e) { return e != nullptr && e->type >= 17 && e->type <= 19; }

// Clears pixels of a layer image to transparent (the software context draws straight into the
// image, so a graphics context open on it sees the change).
void clearArea (juce::Image& layer, juce::Rectangle<int> r) { layer.clear (r.getIntersection (layer.getBounds())); }

// A whole-pixel box cleared to transparent and the preview curve drawn into it.
void drawPreview (juce::Graphics& g, juce::Image& layer, juce::Rectangle<int> box, const float* curve, juce::Colour colour)
{
    // Clearing comes before the null test, so a missing curve also removes the old preview.
    clearArea (layer, box);
    if (curve == nullptr)
        return;
    const float bw = (float) box.getWidth();
    const float d = 0.07f * bw;
    // The inset is capped at half of each side, so a flat box cannot turn inside out: 100 by 10
    // pixels gives 7 at the sides but 5 above and below.
    const auto inner = box.toFloat().reduced (std::min (d, 0.5f * bw), std::min (d, 0.5f * (float) box.getHeight()));
    g.setColour (colour);
    const auto point = [&] (int j) {
        // A sample of -1 lies at the top edge, 0 in the middle and 1 at the bottom.
        return juce::Point<float> (inner.getX() + (float) j / 32.0f * inner.getWidth(),
                                   inner.getY() + inner.getHeight() * (0.5f * curve[j] + 0.5f));
    };
    // Reads samples 0 to 31, so a curve needs at least 32 of them; the line ends at 31/32 of the
    // width.
    for (int j = 0; j < 31; ++j)
        g.drawLine ({ point (j), point (j + 1) }, 0.05f * bw);
}
}

void SurfacePainter::draw_knobs (NIRD_OPENGL_FINAL_FX& surface)
{
    auto& layer = images[4];
    blank[4] = false;
    juce::Graphics g (layer);
    for (int i = 0; i < surface.element_count(); ++i)
        if (isKnob (surface.element (i)) && surface.element_dirty[(size_t) i] && surface.is_element_shown (i))
            draw_knob (g, surface, i, false);
}

void SurfacePainter::draw_live_knobs (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface)
{
    for (int i = 0; i < surface.element_count(); ++i)
        if (isKnob (surface.element (i)) && surface.pending_third[(size_t) i] && surface.is_element_shown (i))
            draw_knob (g, surface, i, true);
}

void SurfacePainter::draw_knob (juce::Graphics& g, NIRD_OPENGL_FINAL_FX& surface, int i, bool live)
{
    const auto& e = *surface.element (i);
    const int W = surface.getWidth(), H = surface.getHeight();
    const auto k = knobGeometry (e, W, H);
    const auto& sp = surface.specials;

    bool neutral = false;
    if (! live)
    {
        // Wiped before the return below: a streamed knob must leave a hole here, or its still
        // picture would show under the live one.
        clearArea (images[4], knobClearArea (k, H));
        for (const auto& pair : surface.point_names)
            neutral = neutral || (pair[0] == i && e.current_in == 0.5f);
        if (surface.pending_third[(size_t) i])
            return;
    }

    g.setColour (elementColour (e, 4));
    g.fillPath (knobNeedle (e, k));

    const bool active = surface.is_element_active (i);
    if (active && ! neutral)
    {
        float ringGlow = 0.0f;
        if (i == surface.pressed_element || i == surface.last_pressed_element)
        {
            const float p = surface.press_highlight;
            // The highlight counts squared: highlight 0.5, pulse 0.8 and glow 1 give 0.25 * 0.8 +
            // 0.04 = 0.24.
            ringGlow = juce::jlimit (0.0f, 1.0f, p * p * surface.press_pulse + surface.press_glow * 0.04f);
        }
        const auto span = knobRingSpan (e, ringGlow);
        juce::Path ring;
        ring.addPieSegment (k.box, span.getStart(), span.getEnd(), k.ring_inner);
        g.setColour (elementColour (e, 6));
        g.fillPath (ring);
        if (ringGlow > 0.0f)
            g.strokePath (ring, juce::PathStrokeType (k.ring_inner * ringGlow, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
    else
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb5));
        g.fillEllipse (k.box);
    }
    // The previews are cleared and drawn in layer 4, which a live paint must leave alone.
    if (live)
        return;

    const float W_ = (float) W, H_ = (float) H;
    const bool oscShape = i == sp.osc_shape, modShape = i == sp.mod_fx_shape;
    if (! oscShape && ! modShape)
        return;
    const juce::Rectangle<float> box ((oscShape ? e.x + 0.001f : e.x - 0.08f) * W_, (e.y - 0.105f) * H_, 0.5f * e.w * W_,
                                      0.5f * e.h * H_);
    const auto pixels = box.toNearestInt();
    if (! active)
    {
        clearArea (images[4], pixels);
        return;
    }
    // Gives 0 to 38, one of 39 waveforms in a row.
    int index = stepIndex (e.current_in, 38);
    juce::Colour colour (0xffa8a0a8);
    if (oscShape)
    {
        const auto* unit = surface.element (sp.unit_source);
        // The oscillator knob picks its row from the unit grid, 0 to 7, or row 0 without one. Row
        // 2 with step 5 gives 5 + 78 = 83.
        const int row = sp.unit_source > 0 && unit != nullptr && unit->type == 23 ? stepIndex (unit->current_in, 7) : 0;
        index += 39 * row;
        surface.selected_preview = index;
        colour = juce::Colours::lightgreen.interpolatedWith (juce::Colours::white, 0.5f).withAlpha ((juce::uint8) 255);
    }
    // An index outside the table becomes a null curve, which leaves the box empty.
    const float* curve = index >= 0 && index < NIRD_OPENGL_FINAL_FX::kOscillatorPreviews ? surface.oscillator_previews[(size_t) index].get()
                                                                                         : nullptr;
    drawPreview (g, images[4], pixels, curve, colour);
}
}
