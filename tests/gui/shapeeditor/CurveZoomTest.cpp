// The curve surface's navigation and point editing driven through its mouse handlers in the
// window: the zoom button, the bar's thumb and scrub, the wheel's pan, a double click on the bar
// that returns to the main surface, the band's dead zone and a handle reset by a double click.
#include "ShapeEditorFixture.h"

#include <gtest/gtest.h>

namespace
{
struct Pointer
{
    juce::Component& c;

    juce::MouseEvent event (juce::Point<float> p, juce::Point<float> down, int mods, int clicks = 1, bool dragged = false) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys (mods), 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &c, &c, now, down, now, clicks, dragged);
    }
    void press (juce::Point<float> p) const { c.mouseDown (event (p, p, juce::ModifierKeys::leftButtonModifier)); }
    void drag (juce::Point<float> from, juce::Point<float> to) const
    {
        c.mouseDrag (event (to, from, juce::ModifierKeys::leftButtonModifier, 1, true));
    }
    void release (juce::Point<float> from, juce::Point<float> to) const
    {
        c.mouseUp (event (to, from, juce::ModifierKeys::leftButtonModifier, 1, from != to));
    }
    void move (juce::Point<float> p) const { c.mouseMove (event (p, p, 0)); }
    void doubleClick (juce::Point<float> p) const { c.mouseDoubleClick (event (p, p, juce::ModifierKeys::leftButtonModifier, 2)); }
    void wheel (juce::Point<float> p, float dx, float dy) const
    {
        juce::MouseWheelDetails w {};
        w.deltaX = dx;
        w.deltaY = dy;
        c.mouseWheelMove (event (p, p, 0), w);
    }
};

// Component position of shape point (x, value) in the surface's current view.
juce::Point<float> screenOf (const NIRD_SG_EDITOR_CURVE_GL& c, float x, float value)
{
    const float W = (float) c.getWidth(), H = (float) c.getHeight();
    const float u = (x - c.View_Start) / c.View_Len;
    return { ((u - 0.5f) * c.Zoom_X + 0.5f) * W, ((1.0f - value - 0.5f) * c.Zoom_Y + 0.5f) * H };
}
}

TEST (CurveSurfaceZoom, ButtonThumbScrubWheelAndTheBarsDoubleClick)
{
    sorbel_test::ManualUiClock clock (600000);
    Editor ed;
    auto& c = ed.curve();
    c.Last_Tick_Ms = sorbel_test::ManualUiClock::now;
    ASSERT_GT (c.getWidth(), 100);
    const Pointer ptr { c };

    // The zoom button switches the zoom on and the press goes on as an ordinary one (a band).
    const auto button = c.Zoom_Button_Rect.getCentre();
    ptr.press (button);
    EXPECT_TRUE (c.Zoomed);
    EXPECT_FLOAT_EQ (c.Zoom_Target_Start, 0.45f);
    EXPECT_FLOAT_EQ (c.Zoom_Target_End, 0.55f);
    EXPECT_TRUE (c.Band_Active);
    ptr.release (button, button);
    tickFor (c, 300);
    ASSERT_FLOAT_EQ (c.Zoom_Progress, 1.0f);
    EXPECT_NEAR (c.View_Start, 0.45f, 1e-5f);
    EXPECT_NEAR (c.Zoom_Bar_Rect.getX(), 0.0f, 1e-3f) << "the bar has grown across";

    // The thumb drag moves the window and keeps its width.
    const auto& bar = c.Zoom_Bar_Rect;
    const juce::Point<float> thumb (bar.getX() + 0.5f * bar.getWidth(), bar.getY() + 0.67f * bar.getHeight());
    ptr.press (thumb);
    ASSERT_TRUE (c.Zoom_Thumb_Drag);
    ptr.drag (thumb, thumb + juce::Point<float> (40.0f, 0.0f));
    EXPECT_GT (c.View_Start, 0.45f);
    EXPECT_NEAR (c.View_End - c.View_Start, 0.1f, 1e-4f);
    EXPECT_FLOAT_EQ (c.Zoom_Target_Start, c.View_Start);
    ptr.release (thumb, thumb + juce::Point<float> (40.0f, 0.0f));
    EXPECT_FALSE (c.Zoom_Thumb_Drag);

    // The scrub outside the thumb: dragging up by an eighth of the plot doubles the window and
    // keeps the grabbed x under the pointer.
    const juce::Point<float> outside (bar.getX() + 0.1f * bar.getWidth(), bar.getY() + 0.67f * bar.getHeight());
    ptr.move (outside); // entering the bar
    ptr.move (outside);
    ASSERT_TRUE (c.Hover_Bar_Outside);
    const float width = c.View_End - c.View_Start;
    ptr.press (outside);
    ASSERT_TRUE (c.Zoom_Scrub);
    const float grabbed = c.Scrub_X0;
    const auto up = outside - juce::Point<float> (0.0f, std::round (c.Plot_H / 8.0f));
    ptr.drag (outside, up);
    EXPECT_NEAR (c.Zoom_Target_End - c.Zoom_Target_Start, 2.0f * width, 0.01f);
    EXPECT_NEAR (c.shape_x_at (outside.x), grabbed, 0.002f);
    ptr.release (outside, up);
    EXPECT_FALSE (c.Zoom_Scrub);
    EXPECT_FLOAT_EQ (c.Zoom_Settle, 1.0f);
    tickFor (c, 300);

    // A sideways wheel pans while zoomed and never toggles the zoom.
    const float start = c.View_Start, accu = c.Wheel_Accu;
    ptr.wheel (screenOf (c, 0.5f, 0.5f), -0.5f, 0.0f);
    EXPECT_GT (c.View_Start, start);
    EXPECT_NEAR (c.View_End - c.View_Start, 2.0f * width, 0.01f);
    EXPECT_TRUE (c.Zoomed);
    EXPECT_FLOAT_EQ (c.Wheel_Accu, accu);

    // Opened zoomed by the engine with the wheel-open preference: a double click on the bar ends
    // the zoom and returns to the main surface (the window asks the main component to close).
    ed.main_posts();
    c.Wheel_Open = true;
    c.Opened_Zoomed = true;
    ptr.doubleClick (thumb);
    EXPECT_FALSE (c.Zoomed);
    EXPECT_FALSE (c.Opened_Zoomed);
    pump();
    EXPECT_EQ (ed.main_posts(), (std::vector<int> { cmd::close_shape_editor }));
}

TEST (CurveSurfaceEditing, BandDeadZoneAndHandleResetByTheHandlers)
{
    Editor ed;
    auto& c = ed.curve();
    const Pointer ptr { c };

    // A press on empty space starts a band only past 7 pixels of sideways movement.
    const auto from = screenOf (c, 0.3f, 0.98f);
    ptr.press (from);
    ptr.drag (from, from + juce::Point<float> (7.0f, -120.0f));
    EXPECT_FALSE (c.Band_Visible);
    const auto to = screenOf (c, 0.7f, 0.6f);
    ptr.drag (from, to);
    EXPECT_TRUE (c.Band_Visible);
    EXPECT_TRUE (c.Edit_Shape->segments[1].start_selected) << "the peak at 0.5, 0.8";
    EXPECT_FALSE (c.Edit_Shape->segments[0].start_selected);
    ptr.release (from, to);
    EXPECT_FALSE (c.Band_Visible);
    EXPECT_TRUE (c.Edit_Shape->segments[1].start_selected) << "a band keeps its selection";

    // A double click on a handle puts it back in the middle.
    auto& rise = c.Edit_Shape->segments[0];
    rise.c1 = 0.2f;
    rise.c2 = 0.8f;
    rise.update_derived();
    c.mark_view_dirty();
    const auto handle = screenOf (c, rise.x1 + rise.c1 * rise.width, rise.y1 + rise.c2 * rise.height);
    ed.sent();
    ptr.doubleClick (handle);
    EXPECT_FLOAT_EQ (c.Edit_Shape->segments[0].c1, 0.5f);
    EXPECT_FLOAT_EQ (c.Edit_Shape->segments[0].c2, 0.5f);
    const auto sent = ed.sent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].id, cmd::take_shape_curve);
}
