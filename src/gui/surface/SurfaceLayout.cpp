// The control surface's layout: the randomize zones, the mutate panel boxes and the two children
// over the unison control.
#include "gui/surface/NIRD_KICK_SYNC.h"
#include "gui/surface/NIRD_MAIN_RANDOMIZER.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"

#include <cmath>

namespace sorbel::gui
{
// Turns the surface's current size into pixel geometry. resized() fills the zones and mutate boxes
// from fixed fractions, then places the kick sync panel and the randomize holder from the unison
// element's own fractions. This helper gives those two children whole-pixel bounds that reach two
// pixels past their area on each side.
juce::Rectangle<int> roundedAndGrown (juce::Rectangle<float> r)
{
    // Edges are rounded rather than the width: x 10.4 with width 5.2 spans 10 to 16 and becomes x
    // 8, width 10.
    const int x = (int) std::lround (r.getX()), y = (int) std::lround (r.getY());
    const int right = (int) std::lround (r.getRight()), bottom = (int) std::lround (r.getBottom());
    return { x - 2, y - 2, std::max (0, right - x + 4), std::max (0, bottom - y + 4) };
}
}

void NIRD_OPENGL_FINAL_FX::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // A zero height would divide by zero below; the previous layout stays.
    if (W <= 0.0f || H <= 0.0f)
        return;
    aspect = W / H;

    auto max0 = [] (float v) { return std::max (v, 0.0f); };
    const float X0 = 0.5842f * W, Y0 = 0.5264f * H, BW = 0.0973f * W, BH = 0.077f * H, m = 0.08f * BH;
    zones[0] = { X0, Y0, BW, BH };
    // Zones 1 to 3 split zone 0 20/60/20, inset by m.
    zones[1] = { X0 + m, Y0 + m, max0 (0.2f * BW - 2 * m), max0 (BH - 2 * m) };
    zones[2] = { X0 + 0.2f * BW + m, Y0 + m, max0 (0.6f * BW - 2 * m), max0 (BH - 2 * m) };
    zones[3] = { X0 + 0.8f * BW + m, Y0 + m, max0 (0.2f * BW - 2 * m), max0 (BH - 2 * m) };
    zones[4] = { X0 - 0.41f * BH, Y0 + 0.08f * BH, 0.25f * BH, 0.25f * BH };
    zones[5] = { X0 - 0.49f * BH, Y0 + 0.41f * BH, 0.41f * BH, 0.41f * BH };
    zones[6] = { X0 - 0.49f * BH, Y0 + 0.8897f * BH, 0.41f * BH, 0.41f * BH };

    const float n = 0.008f * H;
    // Starting half of n down and giving up n of height leaves a gap of n between stacked boxes.
    mutate_boxes[0] = { n, 0.5f * n, max0 (0.309f * W - 2 * n), max0 (0.541f * H - n) };
    mutate_boxes[1] = { n, 0.541f * H + 0.5f * n, max0 (0.309f * W - 2 * n), max0 (0.459f * H - n) };
    mutate_boxes[2] = { 0.686f * W + n, 0.5f * n, max0 (0.314f * W - 2 * n), max0 (0.29f * H - n) };
    mutate_boxes[3] = { 0.3072f * W + n, 0.27f * H + 0.5f * n, max0 (0.377f * W - 2 * n), max0 (0.25f * H - n) };

    if (specials.unison >= 0 && kick_sync_panel != nullptr)
        kick_sync_panel->setVisible (kick_sync_on && ! about_open && ! midi_learn_mode);
    // element() gives null for -1, so without a unison element both children keep their bounds.
    if (auto* e = element (specials.unison))
    {
        const juce::Rectangle<float> r { e->x * W, e->y * H, e->w * W, e->h * H };
        kick_sync_bounds = sorbel::gui::roundedAndGrown (r);
        if (kick_sync_panel != nullptr)
            kick_sync_panel->setBounds (kick_sync_bounds);
        randomize_holder->setBounds (
            sorbel::gui::roundedAndGrown ({ r.getX(), r.getY() + 0.8f * r.getHeight(), r.getWidth(), 0.2f * r.getHeight() }));
    }
}
