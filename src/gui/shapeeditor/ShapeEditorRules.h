// Small rules of the shape editor that need no component: which shape a morph position shows, the
// window's and the curve surface's layout, the view window's limits, the beat bands behind the
// curve, the shake that releases a grabbed point, the wheel's zoom accumulator and the hover help's
// captions. Kept apart so that the tests can check them as tables.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

class SG;

namespace sorbel::shapeeditor
{
// The node's identity as its panels keep it and the engine's node commands carry it: rack, level,
// effect slot and node index.
void copyIdentity (const SG& node, int32_t (&identity)[4]) noexcept;

// The shape a morph position p selects among n shapes (the nearest one).
int currentShapeIndex (int n, float p) noexcept;

// A view window of at least 0.01: when narrower, the end nearer the middle moves.
struct ViewWindow
{
    float start = 0.0f, end = 1.0f;
};
ViewWindow atLeastMinimumWidth (ViewWindow w) noexcept;
// The window an engine selection (s, t) asks for, moved inside 0..1 and at least 0.01 wide.
ViewWindow selectionWindow (float s, float t) noexcept;
// A 0.1 wide window around shape x, shifted back inside 0..1 (the wheel's zoom in).
ViewWindow wheelZoomWindow (float x) noexcept;

// The window's layout for width W, height H and split (the left area's share).
struct WindowLayout
{
    int divider_x = 0;
    juce::Rectangle<int> tool_panel;
    juce::Rectangle<int> left_area;
};
WindowLayout windowLayout (int W, int H, float split) noexcept;

// The curve surface's layout for its size; `buttons`: the pattern-grid buttons are shown.
struct CurveLayout
{
    float plot_w = 300.0f, plot_h = 300.0f, zoom_x = 0.946f, zoom_y = 0.8514f, scrub_gain = 8.0f / 300.0f;
    juce::Rectangle<float> create, recall, zoom_button, zoom_bar;
};
CurveLayout curveLayout (float W, float H, bool buttons, float zoomProgress) noexcept;

// Which beat bands the plot shows for a "Rate" input value.
enum class BeatBands
{
    none,
    quarters,
    thirds,
    halves
};
BeatBands beatBands (float rate) noexcept;

// A grid line's thickness factor: 3.7 at the quarters of a grid of 12 or more that is a multiple
// of 4, else 1.
float gridLineFactor (int j, int gridX) noexcept;

// Releases and re-engages the grab lock of a dragged point when the pointer is shaken sideways:
// a reversal after a leg of at most 139 ms that ran faster than 0.5 plot pixels per millisecond,
// no sooner than 2000 ms after the last toggle.
struct ShakeDetector
{
    float origin_x = 0.0f, last_x = 0.0f, last_step = 0.0f;
    juce::uint32 reversal_ms = 0, toggle_ms = 0;

    // A press at plot x and time now.
    void start (float x, juce::uint32 now) noexcept;
    // One drag step; true when the lock toggles.
    bool step (float x, juce::uint32 now) noexcept;
};

// The wheel's accumulator: it starts at 0.5 and each unit of travel moves it by 0.68; leaving
// 0..1 wraps it and asks for a zoom toggle.
enum class WheelTurn
{
    none,
    below,
    above
};
WheelTurn accumulateWheel (float& accu, float travel) noexcept;

// The caption of the surface's hover help for an item id (empty for ids without one): the tool
// panel's function buttons 11 .. 28, the pattern-grid buttons 35 (over the recall part or not,
// shift held or not), a new grid count 36 and the zoom button 51 (zooming in from the whole view).
// `mode`: the surface's edit mode (the dice name their stamp variants in the decay and attack pencils).
juce::String hoverHelpCaption (int id, int mode, bool shift, bool overRecall, int gridX, bool wholeView);
// The caption's height as a share of the surface's height.
float hoverHelpHeight (float helpAlpha, int id, float blockStart, float blockEnd) noexcept;
// "RATE: x" and the rate with two decimals.
juce::String rateCaption (float rate);
}
