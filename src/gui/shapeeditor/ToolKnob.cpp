// The tool panel's knob and role badge: gestures, the end-stop refresh and the drawing.
#include "gui/shapeeditor/ToolKnob.h"
#include "gui/kit/Modifiers.h"
#include "gui/kit/UiClock.h"
#include "shapes/SGRecord.h"

#include <cmath>

namespace
{
// Turns mouse gestures into edits of the attached value record and draws that record as a knob.
// Each gesture ends in a write to the record's Value followed by a posted message, so the parent
// reads the new value from the record. One timer serves two ends: it closes a wheel gesture that
// has gone quiet and repeats the report while a drag rests on an end stop. The badge owns a knob
// and its record, feeds them through the take_ methods and passes the knob's messages on under its
// own ids. Without a record, the edits and the knob's drawing do nothing.
constexpr float kScaleStart = 4.08407f;
constexpr float kScaleSpan = 4.3982306f;

// Angles run clockwise from twelve o'clock, as Path's pie segments expect. 0 lies at 234 degrees,
// 0.5 at a full turn (straight up) and 1 at 486, which is 126, leaving a gap of 108 degrees at the
// bottom.
float arcAngle (float v) { return kScaleStart + v * kScaleSpan; }
}

NIRD_SG_KNOB::NIRD_SG_KNOB()
{
    setOpaque (false);
    Previous_Tick = sorbel::gui::nowMs();
}

// The record is not freed here; whoever attached it must do that, as the badge does in its
// destructor.
NIRD_SG_KNOB::~NIRD_SG_KNOB() { stopTimer(); }

void NIRD_SG_KNOB::tell (int id)
{
    if (auto* p = getParentComponent())
        p->postCommandMessage (id);
}

// The record must come from new and have no other owner that deletes it. The null left behind is
// what the gesture methods and paint() test for.
void NIRD_SG_KNOB::delete_SG_GUI_Current()
{
    delete SG_GUI_Current;
    SG_GUI_Current = nullptr;
}

void NIRD_SG_KNOB::mouseEnter (const juce::MouseEvent&) { repaint(); }

void NIRD_SG_KNOB::mouseExit (const juce::MouseEvent&)
{
    repaint();
    // Leaving the knob ends a wheel gesture at once. Clearing the activity and stopping the timer
    // keeps the timer from posting a second 2.
    if (Wheel_Activity > 0.0f)
    {
        Wheel_Activity = 0.0f;
        stopTimer();
        tell (2);
    }
}

void NIRD_SG_KNOB::mouseDown (const juce::MouseEvent& e)
{
    if (Unbounded_Drag)
    {
        // The event's source is const, so a copy is used; it stands for the same pointer. The
        // position is kept for mouseUp() to restore.
        auto source = e.source;
        source.enableUnboundedMouseMovement (true, false);
        Saved_Pointer = e.source.getScreenPosition().roundToInt();
    }
    press();
}

void NIRD_SG_KNOB::press()
{
    if (SG_GUI_Current == nullptr)
        return;
    Drag_Start_Value = SG_GUI_Current->Value;
    startTimer (5);
    // Resets the clock, so the first tick does not count the idle time before the press.
    Previous_Tick = sorbel::gui::nowMs();
    Is_Dragging = true;
    tell (1);
}

void NIRD_SG_KNOB::mouseDrag (const juce::MouseEvent& e)
{
    drag_to (juce::roundToInt (e.position.y - e.mouseDownPosition.y));
}

// `dy` is the whole distance from the press, not a step, and moving up raises the value. From 0.5,
// dy = -50 gives 0.84. At dy = -100 the value stops at 1 and the start becomes 0.32, so coming
// back to -90 gives 0.932; the old start of 0.5 would still be held at 1.
void NIRD_SG_KNOB::drag_to (int dy)
{
    if (SG_GUI_Current == nullptr)
        return;
    const float d = (float) dy * kPerPixel;
    const float value = juce::jlimit (0.0f, 1.0f, Drag_Start_Value - d);
    // A drag past an end stop re-anchors there, so turning back answers at once.
    if (value == 1.0f)
        Drag_Start_Value = 1.0f + d;
    else if (value == 0.0f)
        Drag_Start_Value = d;
    Held_Value = value;
    SG_GUI_Current->Value = value;
    tell (0);
    repaint();
}

void NIRD_SG_KNOB::mouseUp (const juce::MouseEvent& e)
{
    if (Unbounded_Drag)
    {
        auto source = e.source;
        source.enableUnboundedMouseMovement (false, false);
        // Ending unbounded movement can itself place the pointer, so the saved position is set
        // afterwards.
        source.setScreenPosition (Saved_Pointer.toFloat());
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    release();
}

// Posts 2 even without a record. Clearing Wheel_Activity folds a wheel gesture still running into
// this one end message.
void NIRD_SG_KNOB::release()
{
    Is_Dragging = false;
    Wheel_Activity = 0.0f;
    tell (2);
    stopTimer();
    repaint();
}

void NIRD_SG_KNOB::mouseDoubleClick (const juce::MouseEvent&) { double_click(); }

// Posts 0 alone; the clicks themselves bring the 1 and 2.
void NIRD_SG_KNOB::double_click()
{
    if (SG_GUI_Current == nullptr)
        return;
    SG_GUI_Current->Value = SG_GUI_Current->Default;
    tell (0);
    repaint();
}

void NIRD_SG_KNOB::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& w)
{
    wheel (w.deltaY, w.isReversed, sorbel::gui::currentModifiers().isShiftDown());
}

// Shift makes the step ten times finer: a delta of 0.2 moves the value by 0.1, or by 0.01 with
// shift. No 1 is posted, but the timer posts the closing 2 once Wheel_Activity runs out.
void NIRD_SG_KNOB::wheel (float deltaY, bool reversed, bool shift)
{
    if (! Wheel_Enabled || SG_GUI_Current == nullptr)
        return;
    float step = deltaY * (shift ? 0.05f : 0.5f);
    if (reversed)
        step = -step;
    SG_GUI_Current->Value = juce::jlimit (0.0f, 1.0f, SG_GUI_Current->Value + step);
    Wheel_Activity = 1.0f;
    startTimer (10);
    tell (0);
    repaint();
}

// Accepts only a disc around the centre with a radius of about 0.29 of the height, 29 pixels at H
// = 100. The corners let the mouse through to what lies behind, and leaving the disc counts as a
// mouse exit.
bool NIRD_SG_KNOB::hitTest (int x, int y)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    return juce::Point<float> ((float) x, (float) y).getDistanceFrom ({ W / 2.0f, H / 2.0f }) < 150.0f * H / 512.0f;
}

void NIRD_SG_KNOB::timerCallback()
{
    const auto now = sorbel::gui::nowMs();
    const float elapsed = (float) (now - Previous_Tick);
    Previous_Tick = now;
    if (Wheel_Activity > 0.0f)
    {
        // Elapsed time is in milliseconds, and 4.3 a second uses up a full activity of 1 in about
        // 233 of them.
        Wheel_Activity -= elapsed * 0.001f * 4.3f;
        if (Wheel_Activity < 0.0f)
        {
            Wheel_Activity = 0.0f;
            stopTimer();
            tell (2);
        }
    }
    // Held against an end stop, the knob keeps reporting (with a trace of noise, so the value
    // differs from the last one and is taken again).
    if (Is_Dragging && SG_GUI_Current != nullptr && (Held_Value == 0.0f || Held_Value == 1.0f))
    {
        if (end_stop_noise == nullptr)
            end_stop_noise = std::make_unique<std::mt19937> (std::random_device {}());
        const float r = std::uniform_real_distribution<float> (0.0f, 1.0f) (*end_stop_noise);
        // The noise is at most 0.000005 either way and is clipped to the range: held at 1, a draw
        // of 0.2 gives 0.999997, while 0.8 stays at 1. Held_Value itself is left exact, so the
        // end-stop test above keeps matching on later ticks.
        SG_GUI_Current->Value = juce::jlimit (0.0f, 1.0f, Held_Value + (r - 0.5f) * 0.00001f);
        tell (0);
    }
}

void NIRD_SG_KNOB::paint (juce::Graphics& g)
{
    const int Wi = getWidth(), Hi = getHeight();
    if (Wi <= 0 || Hi <= 0 || SG_GUI_Current == nullptr)
        return;
    const float W = (float) Wi, H = (float) Hi;
    const auto& rec = *SG_GUI_Current;
    const float half = (float) juce::jmin (Wi / 2, Hi / 2);
    // Sizes come from the shorter side. At 100 by 100, half is 50 and r about 32.9, so the track
    // reaches about 35.6 from the centre and the value arc, slightly smaller, stays inside its
    // border.
    const float r = (half - 2.0f) * 0.73f * 0.94f;
    const juce::Point<float> c (W / 2.0f, H / 2.0f);
    const float v = rec.Output;

    const auto segment = [&] (float side, float from, float to, float inner)
    {
        juce::Path p;
        p.addPieSegment (juce::Rectangle<float> (side, side).withCentre (c), from, to, inner);
        return p;
    };
    const float fullEnd = arcAngle (1.0f);
    juce::Path valueArc;
    bool glow = false;
    if (rec.Polarity == 0 || rec.Polarity == 1)
    {
        const auto track = segment (2.16f * r, kScaleStart, fullEnd, 0.6f);
        g.setColour (juce::Colour (0xff212121));
        g.fillPath (track);
        const juce::Colour arc (Arc_Colour_Custom ? Arc_Colour : kArcColour);
        // Near the middle a bipolar arc would shrink to nothing, so a pale mark of 0.08 radians to
        // each side of the top stands in for it.
        if (rec.Polarity == 1 && std::abs (v - 0.5f) < 0.002f)
        {
            g.setColour (juce::Colour (0xffcacaca));
            g.fillPath (segment (2.14f * r, 6.2031856f, 6.3631854f, 0.64f));
        }
        else
        {
            // A bipolar arc grows from the top: an Output of 0.75 ends 63 degrees to the right,
            // and one below 0.5 runs to the left.
            valueArc = segment (2.14f * r, rec.Polarity == 1 ? juce::MathConstants<float>::twoPi : kScaleStart, arcAngle (v), 0.64f);
            g.setColour (arc);
            g.fillPath (valueArc);
            glow = true;
        }
        auto outline = track;
        outline.closeSubPath();
        g.setColour (juce::Colours::black);
        g.strokePath (outline, juce::PathStrokeType (H * 0.0061f * 3.18f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // The body is drawn after the arcs because it covers their inner part. At H = 100 its radius
    // is 27.4, so the ring shows from there outwards.
    const float a = 0.226f * H;
    g.setColour (juce::Colours::black);
    g.fillEllipse (a, a, juce::jmax (0.0f, W - 2 * a), juce::jmax (0.0f, H - 2 * a));
    const float b = a + 0.02f * H;
    g.setColour (juce::Colour (0xff555555));
    g.drawEllipse (b, b, juce::jmax (0.0f, W - 2 * b), juce::jmax (0.0f, H - 2 * b), 1.0f);
    if (Highlight)
    {
        const float cc = 0.22f * W;
        g.setColour (juce::Colour (0x364169e1));
        g.fillEllipse (cc, cc, juce::jmax (0.0f, W - 2 * cc), juce::jmax (0.0f, H - 2 * cc));
    }

    // The pointer follows Value while the arc follows Output, so the two can differ. cos and sin
    // count from three o'clock, hence the quarter turn: 0.5 gives a direction of (0, -1), straight
    // up.
    const float theta = arcAngle (rec.Value) - juce::MathConstants<float>::halfPi;
    const juce::Point<float> dir (std::cos (theta), std::sin (theta));
    const auto p1 = c + dir * (0.15f * (half - 2.0f)), p2 = c + dir * (0.46f * (half - 2.0f));
    const float t = 0.05f * H;
    g.setColour (juce::Colour (0xffe7e7e7));
    g.drawLine ({ p1, p2 }, t);
    g.fillEllipse (juce::Rectangle<float> (t, t).withCentre (p1));
    g.fillEllipse (juce::Rectangle<float> (t, t).withCentre (p2));

    if (glow)
    {
        g.setColour (juce::Colour (0x0852a8f1));
        g.fillPath (valueArc);
    }
}

// The role follows from the value id: 5219 is role 0 and 5236 is role 17. The knob's record is
// created here and freed by the destructor while the knob member still exists.
NIRD_KNOB_SHOW::NIRD_KNOB_SHOW (int valueId, int toggleId, int doneId)
    : Badge_Id_Value (valueId), Badge_Id_Toggle (toggleId), Badge_Id_Done (doneId), Badge_Role (valueId - 5219)
{
    addAndMakeVisible (Badge_Knob);
    Badge_Knob.SG_GUI_Current = new SG_GUI_KNOB_RECORD();
    Badge_Knob.repaint();
}

NIRD_KNOB_SHOW::~NIRD_KNOB_SHOW() { Badge_Knob.delete_SG_GUI_Current(); }

juce::String NIRD_KNOB_SHOW::role_name (int role)
{
    return role >= 0 && role < SG_ROLE_COUNT ? juce::String (SG_ROLE_NAMES[role]) : juce::String();
}

// Posts no message, so a value coming from the owner is not echoed back. Held_Value must follow
// too: the timer writes it to the record during a press that has not moved yet, and a stale 0 or 1
// would pull the value to that end.
void NIRD_KNOB_SHOW::take_value (float v)
{
    if (v == Badge_Value)
        return;
    Badge_Value = Badge_Knob.Held_Value = v;
    if (Badge_Knob.SG_GUI_Current != nullptr)
        Badge_Knob.SG_GUI_Current->Value = v;
    Badge_Knob.repaint();
    repaint();
}

void NIRD_KNOB_SHOW::take_output (float v)
{
    if (v == Badge_Output_Value)
        return;
    Badge_Output_Value = v;
    if (Badge_Knob.SG_GUI_Current != nullptr)
        Badge_Knob.SG_GUI_Current->Output = v;
    Badge_Knob.repaint();
    repaint();
}

void NIRD_KNOB_SHOW::take_follow (float v)
{
    if (v == Badge_Follow_Value)
        return;
    Badge_Follow_Value = v;
    if (Badge_Knob.SG_GUI_Current != nullptr)
        Badge_Knob.SG_GUI_Current->Follow = v;
    Badge_Knob.repaint();
    repaint();
}

void NIRD_KNOB_SHOW::mouseEnter (const juce::MouseEvent&)
{
    Is_Hovered = true;
    if (auto* p = getParentComponent())
        p->postCommandMessage (5027);
}

void NIRD_KNOB_SHOW::mouseExit (const juce::MouseEvent&) { Is_Hovered = false; }

void NIRD_KNOB_SHOW::resized()
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return;
    // At H = 100 the knob is 82 high and spans 28 to 110. The overhang cuts nothing off, since the
    // drawn ring ends near 99.
    const int s = juce::roundToInt (0.82f * (float) H);
    Badge_Knob.setBounds (juce::Rectangle<int> (s, s).withCentre ({ W / 2, H / 2 }).translated (0, juce::roundToInt (0.19f * (float) H)));
}

void NIRD_KNOB_SHOW::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return;
    g.setColour (juce::Colour (0x66ffffff));
    g.setFont (juce::Font ("Tahoma", "Regular", (float) juce::roundToInt (0.25f * (float) W)));
    // Role 4 has its name set lower: at H = 100 its row spans 11 to 41 instead of 0 to 30.
    const int y0 = Badge_Role == 4 ? juce::roundToInt (0.11f * (float) H) : 0;
    g.drawText (juce::translate (role_name (Badge_Role)), 0, y0, W, juce::roundToInt (0.3f * (float) H), juce::Justification::centred, true);
}

void NIRD_KNOB_SHOW::handleCommandMessage (int id)
{
    auto* p = getParentComponent();
    if (id == 0)
    {
        // Keeps Badge_Value level with the edit, so that take_value() compares the owner's next
        // value with what the knob now holds. The knob's 1 is not passed on.
        if (Badge_Knob.SG_GUI_Current != nullptr)
            Badge_Value = Badge_Knob.SG_GUI_Current->Value;
        if (p != nullptr)
            p->postCommandMessage (Badge_Id_Value);
    }
    else if (id == 2 && p != nullptr)
        p->postCommandMessage (Badge_Id_Done);
}
