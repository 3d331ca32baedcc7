// Button grids in layer 3: the lit box of a plain switch, the selected sub-button of a grid with
// its entry's long text, and the groove element's lock mark. Frames and cell captions belong to
// the background picture and the captions of layer 0.
#include "engine/texts/UnitLabel.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceFamilyRules.h"
#include "gui/surface/SurfaceLabels.h"
#include "gui/surface/SurfacePainter.h"
#include "gui/surface/SurfaceTables.h"

#include <cmath>

namespace sorbel::gui
{
namespace
{
// A box shrunk by `share` of its own width and height on each side (never below nothing).
juce::Rectangle<float> shrunk (juce::Rectangle<float> r, float share)
{
    // Each axis loses its own share: at 0.041 a cell of 100 by 40 gives up 4.1 pixels left and
    // right but 1.64 above and below.
    return r.reduced (std::min (share * r.getWidth(), 0.5f * r.getWidth()), std::min (share * r.getHeight(), 0.5f * r.getHeight()));
}
}

// Works on a layer that keeps its pixels between calls: only dirty elements are redrawn, and each
// must clear its own area first, or translucent fills would build up.
void SurfacePainter::draw_button_grids (NIRD_OPENGL_FINAL_FX& surface)
{
    auto& layer = images[3];
    blank[3] = false;
    juce::Graphics g (layer);
    const int W = layer.getWidth(), H = layer.getHeight();
    const float Wf = (float) W, Hf = (float) H;

    for (int i = 0; i < surface.element_count(); ++i)
    {
        const auto* e = surface.element (i);
        if (e == nullptr || e->type != 23 || ! surface.element_dirty[(size_t) i] || ! surface.is_element_shown (i))
            continue;
        // Cleared only after the shown test, so a hidden element stays dirty and is drawn by a
        // later call once it is shown.
        surface.element_dirty[(size_t) i] = false;

        const float range = e->params[20] > 0.5f ? 10.0f : 1.0f;
        // With params[16] = 0.34 this is floor (3.06) + 1 = 4 columns, or floor (30.6) + 1 = 31 in
        // the wide range. Columns and rows start at one, the extra buttons at zero.
        const int columns = (int) std::floor (9.0f * e->params[16] * range) + 1;
        const int rows = (int) std::floor (9.0f * e->params[17] * range) + 1;
        const int extra = (int) std::floor (9.0f * e->params[15] * range);
        const int n = columns * rows + extra;

        const juce::Rectangle<float> R (e->x * Wf, e->y * Hf, e->w * Wf, e->h * Hf);
        if (! surface.is_element_active (i))
        {
            // An inactive element is only erased, and its box does not come back until it is
            // marked dirty again.
            layer.clear (outerPixels (R).getIntersection (layer.getBounds()));
            continue;
        }
        if (e->params[0] >= 0.5f)
            continue;
        layer.clear (outerPixels (R).getIntersection (layer.getBounds()));
        const float v = e->current_in;

        if (n < 2)
        {
            const float radius = e->params[6] * R.getHeight();
            juce::Rectangle<float> lit = R;
            bool drawn = false;
            // The value is also the opacity, so a switch halfway through a change shows a half-lit
            // box.
            if (v > 0.01f)
            {
                lit = R.reduced (std::min (0.041f * R.getWidth(), 0.5f * R.getWidth()), std::min (0.041f * R.getHeight(), 0.5f * R.getHeight()));
                g.setColour (elementColour (*e, 1).withAlpha (opacityByte (v)));
                g.fillRoundedRectangle (lit, radius);
                drawn = true;
            }
            // The lock mark does not depend on the switch: it sits inside the lit box when there
            // is one, otherwise inside the whole element.
            if (i == surface.specials.groove && surface.groove_lock_on_load)
            {
                const auto from = drawn ? lit : R;
                g.setColour (juce::Colours::red.withAlpha ((juce::uint8) 0x40));
                g.fillRoundedRectangle (from.reduced (std::min (0.1f * from.getHeight(), 0.5f * std::min (from.getWidth(), from.getHeight()))), radius);
            }
            continue;
        }

        const int s = selectedSubButton (v, n);
        const auto buttons = get_Button_Sub_Element (*e, columns, rows, extra, e->params[18], e->params[19]);
        // The selection is counted from n but looked up in the returned list, so a shorter list
        // leaves the element blank instead of reading past its end.
        if (buttons == nullptr || buttons->size() < 2 || s >= (int) buttons->size())
            continue;
        const auto& b = *(*buttons)[(size_t) s];
        const juce::Rectangle<float> cell (b.x * Wf, b.y * Hf, b.w * Wf, b.h * Hf);
        g.setColour (elementColour (*e, 1));
        g.fillRoundedRectangle (shrunk (cell, 0.041f), e->params[6] * cell.getHeight());

        if (gridShowsEntryText (e->unit))
        {
            const int m = (int) buttons->size();
            // Turns the index into a position from 0 to 1: button 2 of 5 gives 2 / 4 = 0.5. The
            // last one is set to exactly 1, and the size test above keeps m - 1 from being zero.
            const float t = s == m - 1 ? 1.0f : (float) s / (float) (m - 1);
            juce::String text;
            UNIT_get_LABEL (true, text, e->unit, t);
            g.setColour (juce::Colours::black);
            g.setFont (elementFont (e->params[23], 0.95f * cell.getHeight() * e->params[22] + 1.0f));
            g.drawFittedText (text, cell.toNearestInt(), juce::Justification::centred, 2);
        }
    }
}
}
