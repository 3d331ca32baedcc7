// The pattern-grid screen's mouse: hover over the buttons and the cells (the preview request the
// timer sends), clicks on the seven buttons and on the grid by level, button and modifier, and the
// wheel that steps the hive.
#include "gui/shapeeditor/PatternGridScreen.h"

#include "gui/kit/Modifiers.h"
#include "gui/kit/SystemActions.h"
#include "messages/CommandIds.h"
#include "shapes/SG.h"

#include <cmath>

namespace pg = sorbel::patterngrid;
namespace cmd = sorbel::cmd;

namespace
{
// Half-open test: the left and top edges belong to the box, the right and bottom ones do not. An
// empty rectangle therefore contains no point.
bool inPlain (const juce::Rectangle<float>& r, juce::Point<float> p)
{
    return p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom();
}

// The round buttons answer a little above and below their square.
bool inGrown (const juce::Rectangle<float>& r, juce::Point<float> p, float n)
{
    return p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() - n && p.y < r.getBottom() + n;
}

// The DONE text stands above its area: the hit box is moved up and grown on every side.
bool inDone (const juce::Rectangle<float>& d, juce::Point<float> p)
{
    // The margin is about 13% of the area's height. For an area 100 high, E is 13.43 and the box
    // runs from 92.43 above the area's top to 34.43 below it.
    const float E = 0.79f * 0.17f * d.getHeight();
    return inPlain ({ d.getX() - E, d.getY() - 0.79f * d.getHeight() - E, d.getWidth() + 2.0f * E, d.getHeight() + 2.0f * E }, p);
}

bool anyModifier (const juce::ModifierKeys& m)
{
    return m.isShiftDown() || m.isCtrlDown() || m.isAltDown() || m.isCommandDown();
}

// The event's whole-pixel position, as the cell search takes it.
juce::Point<float> pixel (const juce::MouseEvent& e) { return { (float) e.x, (float) e.y }; }
}

// Takes the point back to grid space before the lattice search. The result is -1 for a point on no
// cell, and also while the cached width is below 11.
int NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::cell_under (juce::Point<float> p) const
{
    if (cached_width < 11)
        return -1;
    const auto g = p.transformedBy (grid_inverse);
    return pg::cellAt (g.x, g.y);
}

// Clears the seven flags and then sets at most one, because the first matching area wins. On a
// button it stops before the cell search, so the hovered cell and a waiting preview stay as they
// were.
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::mouseMove (const juce::MouseEvent& e)
{
    const auto v = view();
    if (! v.grid)
        return;
    help_hover = tutorial_hover = trace_hover = randomize_hover = recall_hover = up_hover = done_hover = false;
    const auto p = pixel (e);
    const float n = 0.28f * help_area.getHeight();
    if (inGrown (help_area, p, n))
        help_hover = true;
    else if (inPlain (up_area, p))
        up_hover = true;
    else if (inGrown (trace_area, p, n))
        trace_hover = true;
    else if (inPlain (tutorial_area, p))
        tutorial_hover = true;
    else if (inDone (done_area, p))
        done_hover = true;
    else if (inGrown (randomize_area, p, n))
        randomize_hover = true;
    else if (inGrown (recall_area, p, n))
        recall_hover = true;
    if (help_hover || up_hover || trace_hover || tutorial_hover || done_hover || randomize_hover || recall_hover)
        return;

    const int c = cell_under (p);
    const int k = v.row;
    const int base = pg::hiveBase (v.patterns[(size_t) k]);
    if (v.level == 3)
    {
        if (c >= 0)
        {
            // Cell 0 and an unchanged cell leave the mark alone and skip the repaint. No preview
            // is requested at level 3.
            if (c <= 0 || c == hover_cell)
                return;
            hover_cell = juce::jmin (c, pg::kLastCell);
        }
        else
        {
            // Row 2's whole pattern number: drawing takes anything past the last cell as cell 0.
            hover_cell = v.patterns[2];
        }
        repaint();
        return;
    }
    // There is one set of request fields, so a newer request overwrites one still waiting and just
    // the latest hover is kept.
    auto request = [&] (int pattern, int flag) {
        std::copy (ident, ident + 4, preview_ident);
        preview_level = k;
        preview_pattern = pattern;
        preview_flag = flag;
        preview_pending = true;
    };
    if (c >= 0)
    {
        // Without this test each pixel moved inside one cell would request the same preview again.
        if (c == hover_cell)
            return;
        hover_cell = juce::jlimit (0, pg::kLastCell, c);
        // The cell number counts from the hive's first pattern: base 1075 and cell 4 ask for
        // pattern 1079.
        request (base + hover_cell, 1);
        link_alpha = 1.0f;
    }
    else
    {
        // Off the cells the mark goes back to the cell of the row's chosen pattern. The request
        // then carries flag 0 and the hive's base, and the comparison below lets it go out once,
        // not on every move.
        const int own = pg::cellOf (v.patterns[(size_t) k]);
        if (own == hover_cell)
            return;
        hover_cell = own;
        request (base, 0);
    }
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::mouseEnter (const juce::MouseEvent& e)
{
    mouseMove (e);
    mouse_inside = true;
    // Keys may have changed while the pointer was elsewhere, so the modifier state is read afresh
    // here.
    modifierKeysChanged (sorbel::gui::currentModifiers());
    // The strength formula in paint_overlays reaches 0 near angle 7.24, so from 7.3 on the banner
    // has faded out and can start again without a visible jump.
    if (banner_angle >= 7.3f)
        banner_angle = kBannerStart;
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::mouseExit (const juce::MouseEvent& e)
{
    // Running the hover test once more with the exit position drops the flag of a button the
    // pointer has left.
    mouseMove (e);
    mouse_inside = false;
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::modifierKeysChanged (const juce::ModifierKeys& m)
{
    modifier_held = anyModifier (m);
}

// The first matching area takes the click, and a click on none of them goes to grid_click. The
// view is read once, so all decisions here rest on the state before anything is posted.
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::mouseDown (const juce::MouseEvent& e)
{
    const auto v = view();
    if (! v.grid)
        return;
    const auto p = pixel (e);
    const float n = 0.28f * help_area.getHeight();
    const int k = v.row;
    if (inPlain (up_area, p))
    {
        // Level 1 sends 1, levels 2 and 3 send 2. At level 0 the click is swallowed without a
        // command.
        if (v.level > 0)
            post (cmd::pattern_back_level, v.level == 1 ? 1 : 2, 0, 0);
    }
    else if (inGrown (help_area, p, n))
    {
        help_on = ! help_on;
        // The two markers have opposite senses: this one is set while help is off, TRACE.txt while
        // trace is on.
        set_marker ("HELP.txt", ! help_on, "help off");
        banner_angle = kBannerStart;
    }
    else if (inGrown (trace_area, p, n))
    {
        trace_on = ! trace_on;
        set_marker ("TRACE.txt", trace_on, "trace on");
    }
    else if (inPlain (tutorial_area, p))
    {
        sorbel::gui::system_actions::open_url (kTutorialAddress);
        resized();
    }
    else if (inDone (done_area, p))
    {
        // The 1 stands under the same condition that makes paint_done write CANCEL, so the two
        // conditions must change together.
        post (cmd::pattern_grid_mode, 0, modifier_held || v.level == 0 ? 1 : 0, 0);
        // The comparison swaps the buttons: with stay_in_editor set a left click sends 5000 to the
        // parent, with it clear a click without the left button does.
        if (e.mods.isLeftButtonDown() == stay_in_editor)
            if (auto* parent = getParentComponent())
                parent->postCommandMessage (5000);
    }
    else if (inGrown (randomize_area, p, n))
    {
        if (randomize_enabled)
        {
            // The seen marks are kept by cell, and a hive step puts other patterns on the same
            // cells, so the row's marks are dropped first.
            clear_seen (k);
            post (cmd::pattern_hive_step, k, e.mods.isRightButtonDown() ? -1 : 1, 0);
        }
    }
    else if (inGrown (recall_area, p, n))
    {
        ZEPH_Recall (true);
    }
    else
    {
        grid_click (e, v);
    }
    repaint();
}

// Handles, in this order, the rate change at level 0, clicks off the cells, plain clicks at levels
// 1 and 2, and finally the choice that leads a level deeper. Each earlier case returns, so the
// order decides which one applies.
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::grid_click (const juce::MouseEvent& e, const ShapeView& v)
{
    const int k = v.row;
    const int c = cell_under (pixel (e));
    // A c of -1 counts as 0 here, but Q is not used until after the exit for c < 0.
    const int Q = pg::hiveBase (v.patterns[(size_t) k]) + juce::jmax (0, c);
    // This stands before the exit for c < 0, so the rate can be changed from anywhere on the
    // screen that is not a button.
    if (e.mods.isRightButtonDown() && v.level <= 0)
    {
        // Adapting the rate previews the hovered style (or the chosen one) at the new rate.
        std::copy (ident, ident + 4, preview_ident);
        preview_level = 0;
        preview_pattern = c < 0 ? v.patterns[0] : pg::hiveBase (v.patterns[0]) + c;
        preview_flag = 1;
        preview_pending = true;
        post (cmd::pattern_rate_cycle, 0, 0, 0);
        return;
    }
    if (c < 0)
        return;
    add_flight_cell = c;
    // Cell 0 is never marked as seen.
    if (c >= 1)
        seen[k][c] = 1.0f;
    add_indicator = ! anyModifier (e.mods) && v.level > 0;
    if (add_indicator)
        add_modifier_fade = 1.0f;
    // A plain click at levels 1 and 2 adds; at level 3 it sends row 2's choice again, as below.
    if (add_indicator && v.level <= 2)
    {
        // From 11 on the click is refused for either button, so a right click cannot go deeper
        // then.
        if (v.count > 10)
        {
            slots_full_fade = 1.0f;
            if (auto* parent = getParentComponent())
                parent->postCommandMessage (5049);
        }
        else if (e.mods.isLeftButtonDown())
        {
            post (cmd::pattern_keep, k, Q, v.index);
            add_flight = 1.0f;
            if (learning_enabled)
                ZEPH_Add_DEEP_LEARN (current_shape(), Q, tempo_value, rate_step);
        }
        else if (e.mods.isRightButtonDown())
        {
            if (k < 2)
            {
                // A different choice in this row changes what the next row offers, so that row's
                // marks go. Choosing the same pattern again keeps them.
                if (v.patterns[(size_t) k] != Q)
                    clear_seen (k + 1);
                post (cmd::pattern_level_deeper, k, Q, 0);
            }
            else
            {
                post (cmd::pattern_back_level, 2, 0, 0);
            }
        }
        return;
    }
    // Reached by clicks at level 0, clicks with a modifier and clicks at level 3. The bound on k
    // keeps k + 1 within rows 1 and 2.
    if (k <= 1 && v.patterns[(size_t) k] != Q)
        clear_seen (k + 1);
    post (cmd::pattern_level_deeper, k, Q, 0);
    // A choice in the last row finishes the grid: the choice is posted first, then the same
    // command DONE sends when it is not cancelling.
    if (k == 2)
    {
        if (learning_enabled)
            ZEPH_Add_DEEP_LEARN (current_shape(), Q, tempo_value, rate_step);
        post (cmd::pattern_grid_mode, 0, 0, 0);
    }
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    const auto v = view();
    if (! v.grid || transition_kind != 0 || v.level == 3)
        return;
    // Undoes the system's reversed scrolling, so the hive steps by the wheel's physical direction.
    const float dy = w.isReversed ? -w.deltaY : w.deltaY;
    // A NaN added to the accumulator would stay there and make both comparisons below false from
    // then on.
    if (! std::isfinite (dy))
        return;
    const int step = e.mods.isShiftDown() ? 1 : 1413;
    // The sum rests at 0.5 and must leave 0..1 to cause a step: three turns of 0.2 reach 1.1 and
    // post one. Resetting to 0.5 gives both directions the same distance, and one event posts at
    // most one step, however large its delta.
    wheel_accumulator += dy;
    if (wheel_accumulator > 1.0f)
    {
        wheel_accumulator = 0.5f;
        post (cmd::pattern_hive_step, v.row, -step, 0);
    }
    else if (wheel_accumulator < 0.0f)
    {
        wheel_accumulator = 0.5f;
        post (cmd::pattern_hive_step, v.row, step, 0);
    }
}
