/*
 * Turns positions, sizes and pointer movement into the values the shape editor draws and acts on.
 * The functions keep no state of their own: what must last between calls lives in the caller's
 * ShakeDetector or wheel accumulator. View windows pass through a common minimum-width step, so a
 * zoom never collapses to nothing. Several functions catch empty sizes or values that are not
 * finite before calculating with them.
 */
#include "gui/shapeeditor/ShapeEditorRules.h"
#include "shapes/SG.h"

#include <algorithm>
#include <cmath>

namespace sorbel::shapeeditor
{
// The order is fixed, since identities are compared number by number and sent in this order.
// node.rec must not be null.
void copyIdentity (const SG& node, int32_t (&identity)[4]) noexcept
{
    const auto& r = *node.rec;
    identity[0] = r.ID_RK;
    identity[1] = r.ID_LV;
    identity[2] = r.ID_FX;
    identity[3] = r.ID_SG;
}

// Adding half a step before rounding down picks the nearest shape. With n = 5 and p = 0.3, (0.3 +
// 0.125) * 4 = 1.7 gives shape 1. The early return for n <= 1 also avoids dividing by zero.
int currentShapeIndex (int n, float p) noexcept
{
    if (n <= 1 || ! (p > 0.0f)) // also a position that is not a number
        return 0;
    if (p >= 1.0f)
        return n - 1;
    const int i = (int) std::floor ((p + 0.5f / (float) (n - 1)) * (float) (n - 1));
    return std::clamp (i, 0, n - 1);
}

// 0.4 to 0.405 becomes 0.4 to 0.41, while 0.8 to 0.805 becomes 0.795 to 0.805. Moving the end
// nearer the middle keeps the window inside 0..1.
ViewWindow atLeastMinimumWidth (ViewWindow w) noexcept
{
    if (w.end - w.start < 0.01f)
    {
        if (w.start < 0.5f)
            w.end = w.start + 0.01f;
        else
            w.start = w.end - 0.01f;
    }
    return w;
}

ViewWindow selectionWindow (float s, float t) noexcept
{
    if (! std::isfinite (s) || ! std::isfinite (t))
        return { 0.0f, 1.0f };
    if (s < 0.0f)
    {
        t -= s;
        s = 0.0f;
    }
    if (t > 1.0f)
    {
        s -= t - 1.0f;
        t = 1.0f;
    }
    // A window wider than the whole shape is the whole shape.
    s = std::max (s, 0.0f);
    return atLeastMinimumWidth ({ s, t });
}

ViewWindow wheelZoomWindow (float x) noexcept
{
    ViewWindow w { x - 0.05f, x + 0.05f };
    if (w.start < 0.0f)
        w = { 0.0f, 0.1f };
    if (w.end > 1.0f)
        w = { 0.9f, 1.0f };
    return atLeastMinimumWidth (w);
}

// The panel starts 2 pixels right of the divider and is 2 narrower to match: W = 1000 and split =
// 0.6 give x = 602 and width 398.
WindowLayout windowLayout (int W, int H, float split) noexcept
{
    WindowLayout l;
    const int left = juce::roundToInt (split * (float) W);
    l.divider_x = left;
    l.tool_panel = { left + 2, 0, juce::roundToInt ((1.0f - split) * (float) W) - 2, juce::roundToInt (0.96f * (float) H) };
    l.left_area = { 0, 0, left, H };
    return l;
}

CurveLayout curveLayout (float W, float H, bool buttons, float zoomProgress) noexcept
{
    CurveLayout l;
    if (! (W > 0.0f) || ! (H > 0.0f))
        return l;
    l.plot_w = 0.946f * W;
    // Leaves the same margin in pixels below the plot as beside it: 1000 by 500 gives a plot of
    // 946 by 446.
    l.plot_h = l.plot_w - W + H;
    l.zoom_x = 0.946f;
    l.zoom_y = l.plot_h / H;
    l.scrub_gain = 8.0f / l.plot_h;

    float bw = 0.01979f * W, bh = 0.0404f * H;
    const bool square = 0.0404f * H > 0.01979f * W;
    if (square)
        bh = bw;
    if (buttons)
    {
        l.create = { 0.9781049f * W, 0.0037f * H, bw, bh };
        l.recall = { 0.9501049f * W, 0.0037f * H, 0.028f * W, bh };
    }
    else
    {
        // Hidden buttons lie outside the surface, so no pointer position on it hits them.
        l.create = { -20.0f, -20.0f, 1.0f, 1.0f };
        l.recall = { -20.0f, -20.0f, 1.0f, 1.0f };
    }
    const float by = square ? 0.9963f * H - 0.01979f * W : 0.9559f * H;
    l.zoom_button = { 0.9781049f * W, by + bh / 2.0f - 0.0202f * H, 0.01979f * W, 0.0404f * H };
    // The right edge stays put while the left one moves: progress 0 gives a bar as wide as the
    // zoom button, progress 1 one that starts at x = 0.
    l.zoom_bar = { (0.9781049f - 0.9781049f * zoomProgress) * W, by, (0.9781049f * zoomProgress + 0.01979f) * W, bh };
    return l;
}

BeatBands beatBands (float rate) noexcept
{
    if (! std::isfinite (rate) || rate >= 1.0f)
        return BeatBands::none;
    if (rate <= 0.0f)
        return BeatBands::quarters;
    // Rounds the rate to the nearest 24th: 0.04 gives 1 (thirds) and 0.125 gives 3 (halves). 2 and
    // everything above 3 show no bands.
    const int q = std::min ((int) std::floor ((rate + 1.0f / 48.0f) * 24.0f), 24);
    switch (q)
    {
        case 0: return BeatBands::quarters;
        case 1: return BeatBands::thirds;
        case 3: return BeatBands::halves;
        default: return q < 0 ? BeatBands::quarters : BeatBands::none;
    }
}

float gridLineFactor (int j, int gridX) noexcept
{
    if (gridX < 12 || gridX % 4 != 0)
        return 1.0f;
    const float p = (float) j / (float) gridX;
    for (float quarter : { 0.25f, 0.5f, 0.75f })
        if (std::abs (p - quarter) <= 0.01f)
            return 3.7f;
    return 1.0f;
}

// Clearing toggle_ms means a new press doesn't inherit the waiting time of the previous drag.
void ShakeDetector::start (float x, juce::uint32 now) noexcept
{
    origin_x = last_x = x;
    last_step = 0.0f;
    reversal_ms = now;
    toggle_ms = 0;
}

bool ShakeDetector::step (float x, juce::uint32 now) noexcept
{
    const float s = x - last_x;
    bool toggled = false;
    if (s * last_step < 0.0f)
    {
        const float leg = (float) std::max<juce::uint32> (now - reversal_ms, 1);
        // A leg of 60 pixels in 100 ms runs at 0.6 and toggles; the same distance in 150 ms takes
        // too long. The minimum of 1 ms above prevents a division by zero.
        if (now - toggle_ms > 2000 && leg <= 139.0f && std::abs (x - origin_x) / leg > 0.5f)
        {
            toggled = true;
            toggle_ms = now;
        }
        reversal_ms = now;
        origin_x = x;
    }
    // A step without movement keeps the last direction, so a short rest at the turning point
    // doesn't hide the reversal.
    if (s != 0.0f)
        last_step = s;
    last_x = x;
    return toggled;
}

WheelTurn accumulateWheel (float& accu, float travel) noexcept
{
    if (! std::isfinite (travel))
        return WheelTurn::none;
    // From 0.5, a travel of 1 gives -0.18: the answer is below, and the accumulator wraps to 0.82.
    // A travel of -1 gives 1.18, answers above and wraps to 0.18.
    accu -= 0.68f * travel;
    if (accu >= 0.0f && accu <= 1.0f)
        return WheelTurn::none;
    const auto turn = accu < 0.0f ? WheelTurn::below : WheelTurn::above;
    accu -= std::floor (accu);
    return turn;
}

juce::String hoverHelpCaption (int id, int mode, bool shift, bool overRecall, int gridX, bool wholeView)
{
    const bool stamp = mode == 2 || mode == 3;
    switch (id)
    {
        case 11: return stamp ? "STEP RANDOM KEEP" : "RANDOM RE-ORDER";
        case 12: return stamp ? "STEP RANDOM FEW" : "RANDOM CURVE";
        case 13: return stamp ? "STEP RANDOM MORE" : "RANDOM SEQUENCE";
        case 14: return stamp ? "STEP RANDOM FULL" : "RANDOMIZE";
        case 15: return "SMOOTH";
        case 16: return "NORMALIZE";
        case 17: return "DOUBLE";
        case 18: return "MIRROR";
        case 19: return shift ? "CHOP ON GRID" : "SIMPLIFY";
        case 20: return shift ? "CHOP ALL ON GRID" : "OPTIMIZE MORPHS";
        case 21: return shift ? "ROLL ON GRID LEFT" : "ROLL POINTS LEFT";
        case 22: return shift ? "ROLL ON GRID RIGHT" : "ROLL POINTS RIGHT";
        case 23: return "FLIP VERTICAL";
        case 24: return "FLIP HORIZONTAL";
        case 25: return "COPY";
        case 26: return "PASTE";
        case 27: return "LOAD MORPH";
        case 28: return "SAVE MORPH";
        case 35:
            return overRecall ? (shift ? "RECALL ADD MOTIFLOOM" : "RECALL NEW MOTIFLOOM")
                          : (shift ? "ADD MOTIFLOOM" : "START NEW MOTIFLOOM");
        case 36: return juce::String (gridX);
        case 51: return wholeView ? "ZOOM - MOUSEWHEEL" : "UNZOOM - MOUSEWHEEL";
        default: return {};
    }
}

float hoverHelpHeight (float helpAlpha, int id, float blockStart, float blockEnd) noexcept
{
    // helpAlpha 10 gives 0.5. The limits apply before the block factor, so over a block 0.25 wide
    // the result is 0.125, and it may fall below 0.1.
    float f = juce::jlimit (0.1f, 1.0f, 0.2f + 0.03f * helpAlpha);
    // Over a block the caption shrinks with it; the pattern-grid caption keeps its size.
    if (id != 35 && blockEnd - blockStart > 0.001f)
        f *= blockEnd - blockStart;
    return f;
}

juce::String rateCaption (float rate) { return juce::translate ("RATE: x") + juce::String (rate, 2); }
}
