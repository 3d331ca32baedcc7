// Hover, double-click and wheel on the control surface: the flags the timer fades and the painter
// draws, the help text of the element under the pointer, knob steps by kind and the wheel's knob
// turns and curve zoom.
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceSteps.h"
#include "gui/surface/SurfaceTables.h"
#include "messages/CommandIds.h"

#include <cmath>

using namespace sorbel;
using namespace sorbel::gui;

namespace
{
// Decides where a knob's double-click goes and whether arrows show at its sides. phase and other
// have no arrows.
enum class StepKind
{
    note,
    phase,
    quarter,
    eighth,
    morph_source,
    twenty_fourth,
    rate,
    other
};

// The tests are in order of precedence: an element with both ISNOTE and PITCH24 set steps by
// notes.
StepKind stepKindOf (const FFX_Element& e)
{
    const auto& p = e.props;
    if (p.ISNOTE == 1)
        return StepKind::note;
    if (p.ISPHASEGLOBAL == 1)
        return StepKind::phase;
    if (p.ISLFE == 1)
        return StepKind::quarter;
    if (p.PITCH24 == 1)
        return StepKind::eighth;
    if (p.HASMORPHSRC == 1)
        return StepKind::morph_source;
    if (p.PITCH1212 == 1)
        return StepKind::twenty_fourth;
    if (p.ISRATE == 1)
        return StepKind::rate;
    return StepKind::other;
}

// A knob's hit circle in pixels, kept apart from the drawing geometry.
struct KnobPlace
{
    float cx, cy, radius;
};

// The radius of 0.3 element widths is slightly larger than the drawn 0.29344, so the pointer
// catches a knob just outside its edge.
KnobPlace knobPlace (const FFX_Element& e, float W, float H)
{
    return { (e.x + e.w * 0.5f) * W, (e.y + e.h * 0.5f) * H, 0.3f * e.w * W };
}
}

// The curve display a morph-source knob steps through: the last one, other than the pressed
// element, tagged with the knob's source number.
static int morphDestinationOf (const NIRD_OPENGL_FINAL_FX& s, const FFX_Element& knob)
{
    const juce::String label = juce::String::fromUTF8 (knob.label);
    int number = -1;
    // The lowest number whose tag is in the label wins and ends the loop.
    for (int n = 1; n <= 8 && number < 0; ++n)
        if (label.containsIgnoreCase ("MORPHMENUSRC" + juce::String (n)))
            number = n;
    int found = -1;
    // A knob with no source tag leaves number at -1, so the loop body never runs and the result is
    // -1. Callers must therefore test the element they look up with it.
    for (int k = 0; number > 0 && k < s.element_count(); ++k)
        if (const auto* d = s.element (k); d != nullptr && k != s.pressed_element && (d->type == 9 || d->type == 10)
                                           && juce::String::fromUTF8 (d->label).containsIgnoreCase ("MORPHMENUDST" + juce::String (number)))
            found = k;
    return found;
}

// Zone and panel flags and the pointer position are updated on each move, even while a press is
// pending. After that the about screen takes the pointer if it shows at all; otherwise the first
// shown element under it, in index order, wins and ends the search.
void NIRD_OPENGL_FINAL_FX::mouseMove (const juce::MouseEvent& ev)
{
    const auto at = ev.getPosition();
    const auto p = at.toFloat();
    for (size_t z = 0; z < zones.size(); ++z)
        zone_hovered[z] = zones[z].contains (p);
    if (mutate_panel_open)
        for (size_t k = 0; k < mutate_boxes.size(); ++k)
            mutate_hovered[k] = mutate_boxes[k].contains (p);
    last_pointer = at;
    // Cleared up front and set again below if they still hold, so the paths that return early need
    // no cleanup of their own.
    stepper_hovered = false;
    curve_hover = false;
    if (pending_press.on)
        return;

    const float W = (float) getWidth(), H = (float) getHeight();
    if (about_openness > 0.0f)
    {
        // The link is the top right corner: for a width of 1165, the strip above y = 25 and right
        // of x = 1048.5.
        const bool onLink = p.y < 0.05f * W / 2.33f && p.x > 0.9f * W;
        // The cursor and the repaint are touched when the pointer crosses the link's border, not
        // on each move.
        if (onLink != link_hover)
        {
            link_hover = onLink;
            setMouseCursor (onLink ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
            repaint();
        }
        return;
    }
    if (element_count() == 0)
        return;

    auto& marks = painter.pointer;
    // Read before the marks are reset, because the knob branch compares against it to tell
    // entering a knob from moving within one.
    const int previousKnob = marks.knob_hover_element;
    hovered_element = -1;
    marks.knob_hover = false;
    marks.knob_hover_element = -1;
    for (int i = 0; i < std::min (element_count(), kElements); ++i)
    {
        const auto* e = element (i);
        if (e == nullptr || ! is_element_shown (i))
            continue;
        const juce::Rectangle<float> r { e->x * W, e->y * H, e->w * W, e->h * H };
        if ((e->type == 9 || e->type == 10) && r.contains (p))
        {
            take_help (i);
            curve_button = false;
            // Moving to another curve starts its fade from 0; moving within the same one leaves
            // the fade running.
            if (hovered_curve != i)
            {
                curve_hover_fade = 0.0f;
                hovered_curve = i;
            }
            curve_hover = true;
            // The button is a square at the left edge, centred vertically, with a minimum size so
            // that low displays keep a usable one. On a surface 1000 pixels high, a 300 pixel
            // display would give 15 but gets 23.
            const float n = std::max (0.05f * r.getHeight(), 0.023f * H);
            const juce::Rectangle<float> button { r.getX() + 0.2f * n, r.getCentreY() - 0.5f * n, n, n };
            if (button.contains (p))
            {
                curve_button = true;
                mark_dirty (i);
            }
            knob_hover_restart = false;
            return;
        }
        if (e->type == 17)
        {
            const auto place = knobPlace (*e, W, H);
            if (juce::Point<float> (place.cx, place.cy).getDistanceFrom (p) >= place.radius)
                continue;
            // Sent once on entering the knob; repeating it at each move would flood the message
            // queue.
            if (i != previousKnob)
                ___POST (true, cmd::send_master_label, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, i, 0, 0, nullptr, nullptr);
            marks.knob_hover = true;
            marks.knob_hover_element = i;
            // The glow restarts from 0 when the pointer comes from a place with no curve, knob or
            // button under it. Going straight from one knob to the next keeps the level.
            if (knob_hover_restart)
                marks.knob_hover_level = 0.0f;
            knob_hover_restart = false;
            hover_knob_steppers (i, p.x - place.cx, place.radius, place.cx, place.cy);
            hovered_element = i;
            repaint();
            take_help (i);
            return;
        }
        if (e->type == 23 && r.contains (p))
        {
            hovered_element = i;
            knob_hover_restart = false;
            repaint();
            take_help (i);
            return;
        }
    }
    // Reached when nothing was hit: the next knob's glow is to start from 0.
    knob_hover_restart = true;
    // help_element goes back to -1 here, so the parent is told once that the help is gone and not
    // at each move over empty space.
    if (help_element >= 0)
    {
        help_text.clear();
        help_element = -1;
        if (auto* parent = getParentComponent())
            parent->postCommandMessage (ui::show_element_help);
    }
}

void NIRD_OPENGL_FINAL_FX::take_help (int i)
{
    // A pointer resting on one element causes no further parsing or messages.
    if (i == help_element)
        return;
    help_element = i;
    const juce::String label = juce::String::fromUTF8 (element (i)->label);
    if (! label.contains ("::"))
        return;
    // Taking the last separator lets a label hold earlier ones: "a::b::Cutoff" gives "Cutoff".
    help_text = label.fromLastOccurrenceOf ("::", false, false);
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (ui::show_element_help);
}

// Shows an arrow on the pointer's side of the knob when a double-click there could move the value.
// mouseMove has already cleared stepper_hovered, so returning without setting it hides the arrows.
// The caller must pass the index of an existing element.
void NIRD_OPENGL_FINAL_FX::hover_knob_steppers (int i, float dx, float radius, float cx, float cy)
{
    // The middle band belongs to the reset to default; for a radius of 50 it reaches 16.1 pixels
    // to each side. mouseDoubleClick uses the same 0.322, and the two must stay equal for the
    // arrows to match what a click does.
    if (std::fabs (dx) <= 0.322f * radius)
        return;
    const bool left = dx < 0.0f;
    const auto& e = *element (i);
    const float v = e.current_in;
    bool shows = false;
    switch (stepKindOf (e))
    {
        case StepKind::note:
        case StepKind::quarter:
        case StepKind::eighth:
        case StepKind::twenty_fourth:
            // No arrow points past an end: at 0 the left one is missing, at 1 the right one.
            shows = left ? v > 0.0f : v < 1.0f;
            break;
        case StepKind::morph_source:
        {
            // Without a curve or shapes both sides show an arrow, since a double-click then sets
            // the knob to 0. A single shape leaves nothing to step to, so neither shows. With two
            // or more, the ends hide their outward arrow.
            const auto* d = element (morphDestinationOf (*this, e));
            if (d == nullptr || d->shape_count < 1)
                shows = true;
            else if (d->shape_count >= 2)
                shows = left ? v != 0.0f : v != 1.0f;
            break;
        }
        case StepKind::rate:
            shows = rateArrowShows (ratePosition (v), ! left);
            break;
        case StepKind::phase:
        case StepKind::other:
            break;
    }
    if (shows)
    {
        stepper_hovered = true;
        stepper.hover_left = left;
        stepper.hover_centre = { cx, cy };
        stepper.width = 5.0f * radius;
        stepper.height = 5.5f * radius;
    }
}

void NIRD_OPENGL_FINAL_FX::mouseExit (const juce::MouseEvent&)
{
    painter.pointer.knob_hover = false;
    painter.pointer.knob_hover_element = -1;
    link_hover = false;
    // During a pending press the panel's flags are kept, as mouseMove would not be the only reader
    // of the pressed box.
    if (! pending_press.on && mutate_panel_open)
        mutate_hovered.fill (false);
}

// Resets or steps the knob under the pointer. A hit near the middle sets the default, a hit to
// either side moves one step that way, and the kind of knob decides the step. Shown, editable
// elements of type 17 are considered; clicks elsewhere end without effect.
void NIRD_OPENGL_FINAL_FX::mouseDoubleClick (const juce::MouseEvent& ev)
{
    if (lock_mode_flags[3])
        return;
    const auto p = ev.getPosition().toFloat();
    const float W = (float) getWidth(), H = (float) getHeight();
    int i = -1;
    KnobPlace place {};
    // The loop stops at the first hit, so place still describes that knob afterwards and serves
    // the side test and the flash.
    for (int k = 0; k < std::min (element_count(), kElements) && i < 0; ++k)
    {
        auto* e = element (k);
        if (e == nullptr || ! is_element_shown (k) || e->type != 17 || ! FFX_PROPS_ALLOW_EDIT (e))
            continue;
        place = knobPlace (*e, W, H);
        if (juce::Point<float> (place.cx, place.cy).getDistanceFrom (p) < place.radius)
            i = k;
    }
    if (i < 0)
        return;
    auto& e = *element (i);
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (ui::surface_edited);

    const float v = e.current_in, d = e.default_value;
    const float dx = p.x - place.cx;
    const bool centre = std::fabs (dx) <= 0.322f * place.radius, right = dx > 0.0f;
    auto set = [&] (float value) { _____Set_Parameter_from_GUI (false, true, i, 3, value); };
    bool stepped = false;
    // A negative result means there is no step in that direction: nothing is written and stepped
    // stays false, which also suppresses the flash. 0 is a valid target.
    auto step = [&] (float value) {
        if (value < 0.0f)
            return;
        set (value);
        stepped = true;
    };
    const auto kind = stepKindOf (e);
    // Phase knobs ignore which side was hit: exactly 0 goes to 0.5, anything else to the default.
    // The return skips the flash and the closing steps below.
    if (kind == StepKind::phase)
    {
        set (v == 0.0f ? 0.5f : d);
        return;
    }
    if (kind != StepKind::other && centre)
        set (d);
    else
        switch (kind)
        {
            case StepKind::note:
                step (noteStep (v, right));
                if (stepped)
                    switch_on_masters_of (i, true);
                break;
            // The second argument is the number of positions: n positions across 0 to 1 lie 1 / (n
            // - 1) apart, so 5, 9 and 25 give quarters, eighths and twenty-fourths.
            case StepKind::quarter: step (gridStep (v, 5, right)); break;
            case StepKind::eighth: step (gridStep (v, 9, right)); break;
            case StepKind::twenty_fourth: step (gridStep (v, 25, right)); break;
            case StepKind::morph_source:
            {
                const int dest = morphDestinationOf (*this, e);
                const auto* de = element (dest);
                // Uses set, not step, so going to 0 for want of shapes does not flash an arrow.
                if (de == nullptr || de->shape_count < 1)
                    set (0.0f);
                else
                    step (gridStep (v, de->shape_count, right));
                break;
            }
            case StepKind::rate:
            {
                const int n = ratePosition (v), to = rateLadder (n, right);
                // An unchanged position means the ladder has no further rung on that side.
                // Positions are twenty-fourths, so 6 is written as 0.25.
                if (to != n)
                    step ((float) to / 24.0f);
                break;
            }
            case StepKind::phase:
            case StepKind::other:
            {
                const auto* start = element (specials.selection_start);
                if (i == specials.selection_length && start != nullptr)
                {
                    // The longest selection that still fits after the start: a start of 0.3 gives
                    // 0.7. If the length is already there, the double-click returns it to the
                    // default.
                    const float target = juce::jlimit (0.0f, 1.0f, 1.0f - start->current_in);
                    set (v == target ? d : target);
                }
                else if (e.props.DBCLRAND == 1)
                    set (std::min (0.9999999f, juce::Random::getSystemRandom().nextFloat()));
                else
                    set (d);
                break;
            }
        }
    // The flash confirms a step on the side that was clicked; resets and random values do not
    // trigger it.
    if (stepped)
    {
        stepper.flash = 1.0f;
        stepper.flash_left = ! right;
        stepper.flash_centre = { place.cx, place.cy };
        stepper.first_size = 1.6f * place.radius;
        stepper.second_size = 0.8f * e.w * W;
    }

    wheel_memory = juce::jlimit (0.0f, 1.0f, d);
    pressed = false;
    show_pointer_marks();
    ___POST (true, cmd::resend_labels, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
}

// Over a zoomable curve the wheel gathers turns until they open the shape editor on the part under
// the pointer; over a knob it changes the value. Preferences 22 and 7 enable the two uses. The
// loop does not stop at the first hit: only opening the editor ends it early.
void NIRD_OPENGL_FINAL_FX::mouseWheelMove (const juce::MouseEvent& ev, const juce::MouseWheelDetails& wheel)
{
    if (! isVisible() || element_count() == 0)
        return;
    const auto p = ev.getPosition().toFloat();
    const float W = (float) getWidth(), H = (float) getHeight();
    for (int i = 0; i < std::min (element_count(), kElements); ++i)
    {
        auto* e = element (i);
        if (e == nullptr || ! is_element_shown (i) || ! FFX_PROPS_ALLOW_EDIT (e))
            continue;
        const juce::Rectangle<float> r { e->x * W, e->y * H, e->w * W, e->h * H };
        if ((e->type == 9 || e->type == 10 || e->type == 11) && preferences[22] && r.contains (p)
            && FFX_PROPS_IS_ZOOMABLE (e))
        {
            // Undoes the system's reversed scrolling, then applies the direction from preference
            // 16, so that a positive amount means zooming in.
            float amount = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
            if (! preferences[16])
                amount = -amount;
            zoom_accumulator += amount;
            const float at = r.getWidth() > 0.0f ? juce::jlimit (0.0f, 1.0f, (p.x - r.getX()) / r.getWidth()) : 0.0f;
            // A window of 0.05 to each side of the pointer, as fractions of the display's width
            // and cut at its edges: 0.5 gives 0.45 to 0.55, 0.02 gives 0 to 0.07.
            const float lo = juce::jlimit (0.0f, 1.0f, at - 0.05f), hi = juce::jlimit (0.0f, 1.0f, at + 0.05f);
            if (zoom_accumulator < 0.0f)
            {
                zoom_accumulator = 0.0f;
                repaint();
            }
            else if (zoom_accumulator <= 1.0f)
            {
                // The preview follows as long as the sum does not fall below its peak. Turning
                // back clears it all: after 0.3 and 0.5, a turn of -0.1 leaves 0.4, under the
                // peak, and the gesture starts over.
                if (! (zoom_peak > zoom_accumulator))
                {
                    zoom_peak = zoom_accumulator;
                    zoom_preview = { r.getX() + lo * r.getWidth(), r.getY(), (hi - lo) * r.getWidth(), r.getHeight() };
                    zoom_feedback = 1.0f;
                }
                else
                    zoom_accumulator = zoom_peak = zoom_feedback = 0.0f;
                repaint();
            }
            else
            {
                zoom_accumulator = 0.0f;
                // Even with the pointer at an edge the clipped window is 0.05 wide, which passes
                // this test.
                if (lo <= hi - 0.01f)
                {
                    ___POST (true, cmd::open_shape_editor, false, 0, e->level, 0, e->node_index, lo, hi, 1.0f, 0, 0, 0,
                             nullptr, nullptr);
                    if (auto* parent = getParentComponent())
                    {
                        parent->postCommandMessage (ui::veil_flash);
                        parent->postCommandMessage (ui::surface_edited);
                    }
                    zoom_accumulator = zoom_peak = 0.0f;
                    // The editor is opening, so the later elements must not react to the same
                    // wheel event.
                    return;
                }
            }
        }
        else if (e->type == 17 && preferences[7])
        {
            const auto place = knobPlace (*e, W, H);
            if (juce::Point<float> (place.cx, place.cy).getDistanceFrom (p) >= place.radius)
                continue;
            // The factors come to about 0.383 per unit of deltaY, or a tenth of that with shift: a
            // deltaY of 0.25 moves the knob by about 0.096.
            float step = wheel.deltaY * (ev.mods.isShiftDown() ? 0.05f : 0.5f) * 2.3f * 0.333f;
            if (wheel.isReversed)
                step = -step;
            wheel_glow = 4.0f;
            painter.pointer.wheel_marker = true;
            painter.pointer.wheel_element = i;
            const float code = e->params[48];
            const int n = stepPositions (code);
            // Stepped knobs with more than two positions take this path; other knobs add the turn
            // straight to their current value.
            if (code > 0.0f && code < 1.0f && n > 2)
            {
                // The unrounded position is carried from event to event. With five positions 0.25
                // apart, a turn of 0.096 is under half a gap, so starting from the snapped value
                // each time could round every small turn away. Another knob starts from its own
                // current value.
                const float base = wheel_memory_element == i ? wheel_memory : juce::jlimit (0.0f, 1.0f, e->current_in);
                wheel_memory_element = i;
                wheel_memory = base + step;
                // Mode 0 opens no host gesture and posts no undo step for a wheel turn.
                _____Set_Parameter_from_GUI (false, true, i, 0, wheelStepValue (wheel_memory, n));
            }
            else
                _____Set_Parameter_from_GUI (false, true, i, 0, juce::jlimit (0.0f, 1.0f, e->current_in + step));
        }
    }
}
