// Press, drag and release on the control surface: the randomizer controls, the mutate and learn
// panels, the about screen, then the elements by type (curve displays, knobs, button grids) in
// list order. Every value change goes through the edit path.
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceSteps.h"
#include "gui/surface/SurfaceTables.h"
#include "messages/CommandIds.h"
#include "shapes/ShapeShort.h"

#include <cmath>

using namespace sorbel;
using namespace sorbel::gui;

namespace
{
// Turns pointer gestures into posted commands, value changes and menu requests. A press goes
// through the areas of the surface in a fixed order until one of them uses it up, and it leaves
// its result in shared state: pressed and pressed_element for a drag, pending_press for a knob not
// yet moved, momentary_release for a button to let go, press_menu for a menu to open. Dragging and
// releasing do no hit test on the elements; they act on that state alone. Requests that hold
// element indices also store list_generation, because an index means something only against the
// list it came from.
bool containsIgnoringCase (const FFX_Element& e, const juce::String& text)
{
    return juce::String::fromUTF8 (e.label).containsIgnoreCase (text);
}

// The first n of 1 .. 8 for which the label holds `tag` followed by n, else -1.
int morphNumber (const FFX_Element& e, const char* tag)
{
    // The search runs upward and matches plain text, so the lowest number wins and a second digit
    // is not seen: a label holding the tag followed by 12 gives 1.
    for (int n = 1; n <= 8; ++n)
        if (containsIgnoringCase (e, tag + juce::String (n)))
            return n;
    return -1;
}

// Caps the four keys a user can hold; mouse buttons do not count, so callers test the right button
// separately.
bool anyKeyModifier (const juce::ModifierKeys& m)
{
    return m.isShiftDown() || m.isCtrlDown() || m.isAltDown() || m.isCommandDown();
}

// Whatever way a handler ends, the painter sees the press state it left.
struct MarksOnExit
{
    // Held by reference, so the destructor copies the state as it stands at the return, not as it
    // was when the handler began. Declare the object first in a handler, so that early returns are
    // covered too.
    NIRD_OPENGL_FINAL_FX& surface;
    ~MarksOnExit() { surface.show_pointer_marks(); }
};
}

// The painter works from its own copies of these values, so a change to pressed or pending_press
// reaches it only through this call.
void NIRD_OPENGL_FINAL_FX::show_pointer_marks()
{
    painter.pointer.pressed = pressed;
    painter.pointer.pending_press = pending_press.on;
    painter.pointer.pending_element = pending_press.element;
}

// press() returns from many places; calling the menu from here serves all of them, and by then the
// painter already has the new press state.
void NIRD_OPENGL_FINAL_FX::mouseDown (const juce::MouseEvent& ev)
{
    press (ev);
    // A context menu opens once the press is done with the element pass.
    show_press_menu();
}

// The order of the blocks is the priority: each one that returns uses the press up, and what comes
// later never sees it. Only the element pass at the end can let one press act on several targets.
void NIRD_OPENGL_FINAL_FX::press (const juce::MouseEvent& ev)
{
    const MarksOnExit marks { *this };
    const juce::Point<float> p = ev.getPosition().toFloat();
    auto* parent = getParentComponent();

    // While the about screen is even partly visible the randomizer zones are dead, and the press
    // goes on to the panels and the about block.
    if (about_openness <= 0.0f)
    {
        // In random mode zone 0 does not answer; the press falls through to the zones after it,
        // the panels and the elements.
        if (zones[0].contains (p) && ! random_mode)
        {
            press_menu = PressMenu::start;
            return;
        }
        for (int z = 1; z < 7; ++z)
            if (zones[(size_t) z].contains (p))
            {
                press_randomize (z);
                return;
            }
    }

    if (mutate_panel_open)
    {
        // A hit leaves the panel open, so sections can be mutated several times in a row. The box
        // number and a flag for the right button travel with the command.
        for (int k = 0; k < 4; ++k)
            if (mutate_boxes[(size_t) k].contains (p))
            {
                mutate_flash[(size_t) k] = 1.0f;
                ___POST (true, cmd::randomize_section, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, k,
                         ev.mods.isRightButtonDown() ? 1 : 0, 0, nullptr, nullptr);
                return;
            }
        // A press beside the boxes only closes the panel; returning here keeps it from also moving
        // a knob underneath.
        mutate_panel_open = false;
        return;
    }

    // Unlike the mutate panel, a miss does not end the press: the elements must still get it,
    // since that is how one is armed for learning.
    if (midi_learn_mode)
    {
        const float W = (float) getWidth(), H = (float) getHeight();
        // The two boxes lie one above the other without touching. On a 1000 by 600 surface both
        // span x 170 to 300, the upper one y 462 to 498 and the lower one 507 to 543.
        for (int k = 0; k < 2; ++k)
            if (juce::Rectangle<float> (0.17f * W, (k == 0 ? 0.77f : 0.845f) * H, 0.13f * W, 0.06f * H).contains (p))
            {
                bool& option = k == 0 ? learn_upper_option : learn_lower_option;
                option = ! option;
                // Both flags are sent whichever one flipped, so the receiver gets the full state
                // each time.
                ___POST (true, cmd::mpe_flags, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, learn_upper_option ? 1 : 0,
                         learn_lower_option ? 1 : 0, 0, nullptr, nullptr);
                repaint();
                return;
            }
    }

    // Tests the openness, not about_open, so presses are still caught here after about_open has
    // gone false for as long as the openness stays above zero.
    if (about_openness > 0.0f)
    {
        if (link_hover)
        {
            // The hub opens the maker's page: one address for every place that links to it.
            if (parent != nullptr)
                parent->postCommandMessage (ui::open_support_page);
            resized();
            repaint();
        }
        else
            about_open = false;
        return;
    }

    if (menu_open)
    {
        menu_open = false;
        return;
    }

    // The per-element arrays are indexed with i as well, so the pass is held to kElements even if
    // the list is longer.
    const int count = std::min (element_count(), kElements);
    const float W = (float) getWidth(), H = (float) getHeight();
    const bool userLock = lock_mode_flags[3];
    const bool left = ev.mods.isLeftButtonDown(), right = ev.mods.isRightButtonDown();
    for (int i = 0; i < count; ++i)
    {
        auto* e = element (i);
        // A hidden or locked element is passed over rather than blocking, so whatever comes later
        // in the list at the same spot can still take the press.
        if (e == nullptr || ! is_element_shown (i) || ! FFX_PROPS_ALLOW_EDIT (e))
            continue;
        // Element boxes are fractions of the surface; they become pixels here, which is why a
        // resize needs no change to the elements.
        const juce::Rectangle<float> r { e->x * W, e->y * H, e->w * W, e->h * H };
        const bool inside = r.contains (p);
        const int type = e->type;
        const bool hostValid = host_params != nullptr && e->host_index >= 0 && e->host_index < (int) host_params->size();

        // Type 11 answers only in user lock mode. The other two also open something on a press,
        // but not while learning.
        if (type == 9 || type == 10 || type == 11)
        {
            if (userLock)
            {
                // Overlapping displays all toggle: the pass goes on.
                if (left && inside)
                    toggle_user_lock (i);
                continue;
            }
            if (type != 11 && ! midi_learn_mode && inside)
            {
                press_curve (ev, i);
                return;
            }
        }
        else if (type == 17)
        {
            // A knob is hit within a circle, not its box: the radius is 0.3 of the element's width
            // on both axes. A knob 100 pixels wide answers up to 30 pixels from its centre, and
            // presses in the corners go on to other elements.
            if (r.getCentre().getDistanceFrom (p) >= 0.3f * e->w * W)
                continue;
            // This also runs in user lock mode. Whether the gesture is a lock click or a drag is
            // known only later, so mouseUp flips the lock entry if the pointer stayed still.
            if (! midi_learn_mode)
            {
                press_knob (ev, i);
                return;
            }
            if (hostValid)
            {
                learn_click (ev, i);
                return;
            }
        }
        else if (type == 23 && inside)
        {
            if (midi_learn_mode)
            {
                // A left press on a grid without a host parameter has nothing to arm and is
                // swallowed; a right press still gets the menu.
                if (! (left && ! hostValid))
                    learn_click (ev, i);
                return;
            }
            // This grid is handled before the user lock, so it keeps working in that mode.
            if (i == specials.groove)
            {
                if (anyKeyModifier (ev.mods) || right)
                {
                    groove_lock_on_load = ! groove_lock_on_load;
                    mark_dirty (i);
                    ___POST (true, cmd::groove_lock, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, groove_lock_on_load ? 1 : 0, 0,
                             0, nullptr, nullptr);
                }
                else
                {
                    press_menu = PressMenu::groove;
                    press_menu_element = i;
                }
                return;
            }
            // Holding a key bypasses the lock and operates the grid as usual. Without one the pass
            // goes on after the toggle, so overlapping grids toggle together.
            if (userLock && ! anyKeyModifier (ev.mods))
            {
                if (left)
                    toggle_user_lock (i);
                else if (right)
                    lock_menu_request = true;
                continue;
            }
            // A false result means the point lay between the cells or no cells were built, and the
            // pass continues with the next element.
            if (press_sub_button (p, i))
                return;
        }
    }
}

// The flash is set before the switch, so a zone lights up even when its action needs random mode
// and is skipped. Zones 5 and 6 work in either mode.
void NIRD_OPENGL_FINAL_FX::press_randomize (int zone)
{
    zone_flash[(size_t) zone] = 1.0f;
    switch (zone)
    {
        case 1:
        case 3:
            // Both zones send the same command and differ in one argument: 1 from zone 1, 0 from
            // zone 3.
            if (random_mode)
                ___POST (true, cmd::randomize_now, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, zone == 1 ? 1 : 0, 0,
                         nullptr, nullptr);
            break;
        case 2:
            if (random_mode)
                press_menu = PressMenu::randomizer;
            break;
        case 4:
            if (random_mode)
                stop_randomizer();
            break;
        case 5:
            copy_seed_code();
            break;
        case 6:
            paste_seed_code();
            break;
        default:
            break;
    }
    repaint();
}

// The left button posts host_index, so callers let a left press in only when that index lies
// within the host list. The other branch only opens a menu and needs no valid index.
void NIRD_OPENGL_FINAL_FX::learn_click (const juce::MouseEvent& ev, int i)
{
    const auto& e = *element (i);
    auto post = [&] (int f, int g) {
        ___POST (true, cmd::midi_learn_arm, false, 0, e.level, 0, e.node_index, 0.0f, 0.0f, 0.0f, e.host_index, f, g,
                 nullptr, nullptr);
    };
    if (! ev.mods.isLeftButtonDown())
    {
        press_menu = PressMenu::midi_assign;
        press_menu_element = i;
    }
    else
    {
        // Shift de-assigns; a second click on the armed element disarms it; else it is armed.
        const bool deassign = ev.mods.isShiftDown(), disarm = ! deassign && learn_armed && learn_element == i;
        // deassign and disarm are worked out from the old state and must stay ahead of this line.
        // With element 12 armed, a click on 12 posts 0, 0; a click on 15 moves the arming straight
        // over and posts 0, 1.
        learn_armed = ! deassign && ! disarm;
        // 0 is also a real index, so learn_element counts only while learn_armed is true.
        learn_element = learn_armed ? i : 0;
        learn_wait_angle = 0.0f;
        post (deassign ? 1 : 0, learn_armed ? 1 : 0);
    }
    repaint();
}

// Switches on each master whose bit is set for element i and whose value is 0.5 or less, and
// returns how many that were; an index out of range gives 0. With mask 5, master 0 at 1.0 and
// master 2 at 0.0, only master 2 is switched and the result is 1.
int NIRD_OPENGL_FINAL_FX::switch_on_masters_of (int i, bool announce)
{
    int switched = 0;
    if (i < 0 || i >= kElements)
        return 0;
    // The last master slot is left out of the search.
    for (int b = 0; b < kMasterSlots - 1; ++b)
        if ((slave_masks[(size_t) i] >> b & 1) != 0 && master_values[(size_t) b] <= 0.5f)
        {
            Activate_Master (b);
            if (announce)
                ___POST (true, cmd::force_refresh, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
            ++switched;
        }
    return switched;
}

// If a master was off, the press is spent on switching it on; the editor or the menu needs another
// press.
void NIRD_OPENGL_FINAL_FX::press_curve (const juce::MouseEvent& ev, int i)
{
    if (switch_on_masters_of (i, false) > 0)
        return;
    const auto& e = *element (i);
    // curve_button turns a left press into a menu press, so the editor opens only while it is off.
    if (ev.mods.isLeftButtonDown() && ! curve_button)
    {
        ___POST (true, cmd::open_shape_editor, false, 0, e.level, 0, e.node_index, 0.0f, 1.0f, 0.0f, 0, 0, 0, nullptr,
                 nullptr);
        if (auto* parent = getParentComponent())
        {
            parent->postCommandMessage (ui::veil_flash);
            parent->postCommandMessage (ui::surface_edited);
        }
        return;
    }
    if (! ev.mods.isRightButtonDown() && ! curve_button)
        return;

    // Display and knob are paired by the number in their labels: MORPHMENUDST3 looks for a type 17
    // element with MORPHMENUSRC3. The loop does not stop at a match, so the last such knob in the
    // list wins.
    const int n = morphNumber (e, "MORPHMENUDST");
    if (n < 0)
        return;
    int source = -1;
    for (int k = 0; k < element_count(); ++k)
        if (auto* s = element (k); k != i && s != nullptr && s->type == 17
                                   && containsIgnoringCase (*s, "MORPHMENUSRC" + juce::String (n)))
            source = k;
    // request_morph_menu copies from this shape without a test of its own, so its callers check
    // the pointer first.
    if (source < 0 || element_shapes[(size_t) i] == nullptr)
        return;
    request_morph_menu (i, source, juce::jlimit (0.0f, 1.0f, element (source)->current_in));
}

// The request gets a store of its own, filled from the element's shape, and replaces the one from
// an earlier request. Both indices must be valid and the destination must have a shape.
void NIRD_OPENGL_FINAL_FX::request_morph_menu (int destination, int source, float sourceValue)
{
    const auto& d = *element (destination);
    auto& request = morph_menu_request;
    request.shape = std::make_unique<NIRD_SHAPE_Store>();
    request.shape->copy_from_short (element_shapes[(size_t) destination].get());
    request.on = true;
    request.destination = destination;
    request.shape_count = d.shape_count;
    request.fewer_than_10 = d.shape_count < 10;
    request.more_than_1 = d.shape_count > 1;
    request.source_value = sourceValue;
    request.source = source;
    morph_request_generation = list_generation;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

// Only prepares the gesture: it sends no value. drag_start_value is the anchor that every later
// drag offset is measured against.
void NIRD_OPENGL_FINAL_FX::press_knob (const juce::MouseEvent& ev, int i)
{
    const auto& e = *element (i);
    drag_start_value = e.current_in;
    // With this preference on, the pointer may travel past the screen edges; mouseUp undoes that
    // and uses pointer_restore to put it back.
    if (preferences[10])
    {
        ev.source.enableUnboundedMouseMovement (true);
        pointer_hidden = true;
        pointer_restore = juce::Desktop::getMousePosition();
    }
    // Besides being handed to dragDelta, this flag is what lets a release open the morph menu.
    // Clearing it for stepped knobs below therefore shuts them out of that menu too.
    pulse = ev.mods.isShiftDown() || ev.mods.isRightButtonDown();
    pressed = true;
    pressed_element = i;
    drag_steps = -1;
    pulse_phase = pulse_value = 0.0f;

    const int steps = stepPositions (e.params[48]);
    if (steps >= 3 && steps <= 99)
    {
        drag_steps = steps;
        pulse = false;
    }
    // A choice parameter of the host overrides the step count from the element: four choices give
    // drag_steps 4 whatever params[48] says.
    if (host_params != nullptr && e.host_index >= 0 && e.host_index < (int) host_params->size())
        if (const auto* hp = (*host_params)[(size_t) e.host_index];
            hp != nullptr && hp->is_choice && hp->choice_param != nullptr && hp->choice_param->choices.size() >= 2)
        {
            drag_steps = hp->choice_param->choices.size();
            pulse = false;
        }
    pending_press = { true, i, drag_start_value };
    if (e.label[0] == '+' || e.label[0] == '*')
        repaint();
}

// Cell counts are packed into fractions: floor (9 * x) + 1, so 0 gives one column and 1 gives ten.
// With params[20] on they are multiplied by ten first: 0.04 becomes 0.4, and 3.6 rounds down to 3,
// which makes four columns instead of one.
bool NIRD_OPENGL_FINAL_FX::press_sub_button (juce::Point<float> p, int i)
{
    auto& e = *element (i);
    float cellsExtra = e.params[15], cellsX = e.params[16], cellsY = e.params[17];
    if (e.params[20] > 0.5f)
    {
        cellsExtra *= 10.0f;
        cellsX *= 10.0f;
        cellsY *= 10.0f;
    }
    const int columns = (int) std::floor (9.0f * cellsX) + 1, rows = (int) std::floor (9.0f * cellsY) + 1;
    const int extra = (int) std::floor (9.0f * cellsExtra);
    // A single cell is no grid but an on/off button, and extra cells are ignored then.
    if (columns * rows < 2)
    {
        press_plain_button (i);
        return true;
    }
    auto buttons = get_Button_Sub_Element (e, columns, rows, extra, e.params[18], e.params[19]);
    if (buttons == nullptr || buttons->size() < 2)
        return false;
    const float W = (float) getWidth(), H = (float) getHeight();
    for (size_t k = 0; k < buttons->size(); ++k)
    {
        const auto& b = *(*buttons)[k];
        if (! juce::Rectangle<float> (b.x * W, b.y * H, b.w * W, b.h * H).contains (p))
            continue;
        for (int j = 0; j < std::min (element_count(), kElements); ++j)
            element_dirty[(size_t) j] = true;
        layer_dirty.fill (true);
        repaint();
        if (auto* parent = getParentComponent())
            parent->postCommandMessage (ui::surface_edited);
        // A cell keeps its value after the release, so a release left over from an earlier button
        // is dropped; otherwise mouseUp would send a 0.
        momentary_release = {};
        // The grid that selects the unit also tells its target knob: cell 0 sends 15, the others
        // 105 + k, so the third cell sends 107. A target index of 0 counts as none.
        const int d = specials.unit_destination;
        if (i == specials.unit_source && d >= 1 && d < element_count() && element (d) != nullptr && element (d)->type == 17)
            ___POST (true, cmd::set_display_unit, false, 0, element (d)->level, 0, element (d)->node_index, 0.0f, 0.0f,
                     0.0f, d, k == 0 ? 15 : 105 + (int) k, 0, nullptr, nullptr);
        // The cells are spread evenly over 0 to 1: with 4 columns, 2 rows and no extras, k = 3
        // gives 3/7 and k = 7 gives 1. The check above guarantees at least two cells, which keeps
        // the divisor from being zero.
        _____Set_Parameter_from_GUI (true, true, i, 3, (float) k / (float) (columns * rows + extra - 1));
        ___POST (true, cmd::resend_labels, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
        return true;
    }
    return false;
}

void NIRD_OPENGL_FINAL_FX::press_plain_button (int i)
{
    auto& e = *element (i);
    const juce::String label = juce::String::fromUTF8 (e.label);
    if (label.startsWith ("LEGATO:NAME") || label.startsWith ("VAVUVURARER"))
        ___POST (true, cmd::clear_shot_notes, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (ui::surface_edited);
    full_redraw_delay = 1.0f;
    full_redraw_countdown = 17;
    auto resend = [this] {
        ___POST (true, cmd::resend_labels, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
    };
    // A latching button that is off goes on here, and clearing momentary_release makes it stay on
    // after the release.
    if (e.params[13] > 0.5f && e.current_in < 0.5f)
    {
        momentary_release = {};
        _____Set_Parameter_from_GUI (false, true, i, 3, 1.0f);
        resend();
        if (e.params[24] > 0.5f)
        {
            take_theme (e, 1.0f, true);
            set_layer_dirty (5);
            deferred_layer5 = true;
        }
    }
    else
    {
        // A latching button that is on goes off now; a momentary one goes on now and off at the
        // release.
        const bool latching = e.params[13] > 0.5f;
        // For a momentary button this is what ends it. For a latching one going off, the release
        // merely repeats the 0.
        momentary_release = { true, i };
        _____Set_Parameter_from_GUI (false, true, i, 3, latching ? 0.0f : 1.0f);
        resend();
    }
    repaint();
}

// Works in two stages: until the pointer has moved far enough the press stays pending, then each
// move sets a value computed from the whole distance since the press.
void NIRD_OPENGL_FINAL_FX::mouseDrag (const juce::MouseEvent& ev)
{
    const MarksOnExit marks { *this };
    last_pointer = ev.getPosition();
    stepper_hovered = false;
    if (pending_press.on)
    {
        const int distance = ev.getDistanceFromDragStart();
        // In user lock mode a still click toggles the lock, so up to 17 pixels of wobble count as
        // still; otherwise the first movement starts the drag.
        if (distance <= (lock_mode_flags[3] ? 17 : 0))
        {
            _____Set_Parameter_from_GUI (false, false, pending_press.element, 1, pending_press.value);
            return;
        }
        pending_press.on = false;
        // There is no return after this: the same event goes on to set the first dragged value.
        _____Set_Parameter_from_GUI (false, true, pending_press.element, 1, pending_press.value);
    }
    if (! pressed || pressed_element < 0)
        return;
    const int offset = juce::roundToInt (ev.position.y - ev.mouseDownPosition.y);
    const float delta = dragDelta (offset, pulse, drag_steps);
    // Moving up gives a negative offset and so a higher value. Suppose the anchor is 0.2 and delta
    // 0.5: v is held at 0 and the anchor becomes 0.5, so a delta of 0.45 next gives 0.05 at once;
    // with the old anchor the knob would stay at 0 until delta fell below 0.2.
    const float v = juce::jlimit (0.0f, 1.0f, drag_start_value - delta);
    // At an end of the range the anchor moves, so that turning back moves the knob at once.
    if (v == 0.0f)
        drag_start_value = delta;
    else if (v == 1.0f)
        drag_start_value = 1.0f + delta;
    // The fourth argument names the stage of the gesture: 1 for a pending press, 0 for a move, 2
    // for the release, 3 for buttons and 4 for a return to the default.
    _____Set_Parameter_from_GUI (false, true, pressed_element, 0, v);
    repaint();
}

void NIRD_OPENGL_FINAL_FX::mouseUp (const juce::MouseEvent& ev)
{
    const MarksOnExit marks { *this };
    // The hidden pointer comes back where it was pressed, whatever the release finds.
    if (pointer_hidden)
    {
        ev.source.enableUnboundedMouseMovement (false);
        juce::Desktop::setMousePosition (pointer_restore);
        setMouseCursor (juce::MouseCursor::NormalCursor);
        pointer_hidden = false;
    }
    // In a release event JUCE still reports the button that was just let go, so this tells which
    // one ended the gesture.
    const bool right = ev.mods.isRightButtonDown();
    const bool userLock = lock_mode_flags[3];
    auto* parent = getParentComponent();
    if (userLock && right && ! zones[0].contains (ev.getPosition().toFloat()))
        lock_menu_request = true;

    // Kept because the flag is cleared below, while the end of the drag must still know that no
    // movement took place and then send no closing value.
    const bool wasPending = pending_press.on;
    auto endDrag = [this] {
        // Must come before pressed_element is cleared; the knob painter keeps the glow on the last
        // pressed knob.
        last_pressed_element = pressed_element;
        pressed_element = -1;
        pressed = pulse = false;
        pending_press.on = false;
    };
    if (wasPending)
    {
        if (userLock || ! right)
        {
            // A still click: in user lock mode it flips the knob's lock entry, else nothing.
            if (userLock && ! right)
                toggle_user_lock (pending_press.element);
            if (pressed)
                endDrag();
            return;
        }
        // A still right click acts as the end of a drag (menus and the default reset).
        pressed_element = last_pressed_element = pending_press.element;
        pressed = true;
        pending_press.on = false;
    }

    if (element_count() == 0)
        return;

    if (momentary_release.on)
    {
        // The list may have changed while the button was held, so the element is looked up again;
        // the entry is cleared either way and the 0 is sent at most once.
        if (element (momentary_release.element) != nullptr)
        {
            _____Set_Parameter_from_GUI (false, true, momentary_release.element, 3, 0.0f);
            ___POST (true, cmd::resend_labels, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
            if (parent != nullptr)
                parent->postCommandMessage (ui::surface_edited);
        }
        momentary_release = {};
    }

    if (! pressed)
        return;
    if (pressed_element >= 0)
    {
        if (parent != nullptr)
            parent->postCommandMessage (ui::surface_edited);
        const int i = pressed_element;
        if (auto* e = element (i))
        {
            wheel_memory = juce::jlimit (0.0f, 1.0f, e->current_in);
            // The distance is taken at the release, so a drag that came back to its starting point
            // counts as a click too; its value is then set back to the anchor.
            const int n = pulse && ev.getDistanceFromDragStart() == 0 && containsIgnoringCase (*e, "MORPHMENUSRC")
                              ? morphNumber (*e, "MORPHMENUSRC")
                              : -1;
            int destination = -1;
            for (int k = 0; n > 0 && k < std::min (element_count(), kElements); ++k)
            {
                auto* d = element (k);
                if (k == i || d == nullptr || (d->type != 9 && d->type != 10)
                    || ! containsIgnoringCase (*d, "MORPHMENUDST" + juce::String (n)))
                    continue;
                // A display with this mark ends the search without a menu, while one that merely
                // has no shape is skipped and the search goes on. Here the first match wins.
                if (containsIgnoringCase (*d, ":ISDYNA:"))
                    break;
                if (element_shapes[(size_t) k] == nullptr)
                    continue;
                destination = k;
                break;
            }
            if (destination >= 0)
            {
                request_morph_menu (destination, i, e->current_in);
                // The knob keeps the value it had when the menu was asked for.
                if (! wasPending)
                    _____Set_Parameter_from_GUI (false, true, i, 2, drag_start_value);
                set_FFX_Label_Value (i, nullptr, true);
            }
            else
            {
                if (! wasPending)
                    _____Set_Parameter_from_GUI (false, true, i, 2, e->current_in);
                if (preferences[19] && right)
                {
                    knob_menu_request = { true, i };
                    knob_request_generation = list_generation;
                }
                set_FFX_Label_Value (i, nullptr, true);
            }
            // -2 means not looked up yet; the label is searched once and the answer kept as 0 or
            // 1.
            if (e->props.MOUSEUPDEFAULT == -2)
                e->props.MOUSEUPDEFAULT = std::strstr (e->label, ":MOUSEUPDEFAULT") != nullptr ? 1 : 0;
            // Comes after the closing value above, so the default is what remains.
            if (e->props.MOUSEUPDEFAULT == 1)
                _____Set_Parameter_from_GUI (false, true, i, 4, e->default_value);
        }
    }
    endDrag();
}
