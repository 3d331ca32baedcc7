// The control surface's element updates from the engine (values, grids, shapes, trails and value
// texts) and the component messages it handles itself.
#include "gui/surface/NIRD_KICK_SYNC.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceTables.h"
#include "messages/CommandIds.h"
#include "plugin/KnobRefresh.h"
#include "shapes/ShapeShort.h"

#include <cstring>

using namespace sorbel;
using namespace sorbel::gui;

namespace
{
// The label is a fixed-size array, so strnlen keeps the read inside it even when no terminator is
// found. Case is ignored.
bool labelHas (const FFX_Element& e, const char* tag)
{
    return juce::String::fromUTF8 (e.label, (int) strnlen (e.label, sizeof (e.label))).containsIgnoreCase (tag);
}
}

// Takes one engine update for one element. The order matters: special roles and section flags come
// first, then shape and values are stored, and the master slots, switch targets and selector
// targets come last because they work from the stored values.
void NIRD_OPENGL_FINAL_FX::set_FFX_UPDATE_OPENGL (int index, int gridColumns, int gridRows, int shapeCount,
                                                   float value, float value2, float value3, bool pendingThird,
                                                   const NIRD_SHAPE_Store* shape, const KnobTrailReport* trail)
{
    const int count = element_count();
    // The index has to fit both the fixed per-element tables (kElements) and the current list
    // (count), since both are indexed below.
    if (index < 0 || index >= kElements || index >= count || element (index) == nullptr)
        return;
    auto& e = *element (index);
    auto& sp = specials;
    const auto slot = (size_t) index;
    const float stored = e.current_in;

    // Source and destination are registered further down in this method, so the update that first
    // registers a pair posts nothing; posting starts with a later update of the source. A
    // destination of 0 counts as none here.
    if (index == sp.unit_source && sp.unit_destination > 0 && sp.unit_destination < count)
        if (auto* d = element (sp.unit_destination); d != nullptr && d->type == 17)
            ___POST (true, cmd::set_display_unit, false, 0, d->level, 0, d->node_index, 0.0f, 0.0f, 0.0f,
                     sp.unit_destination, unitCodeOfSource (stored), 0, nullptr, nullptr);

    auto postKickSync = [&] {
        ___POST (true, kick_sync_on ? cmd::kick_sync_on : cmd::kick_sync_off, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f,
                 0, 0, 0, nullptr, nullptr);
        resized();
    };
    // The label search ends once an element is found: with kick_edit set, the first test fails and
    // the text is no longer read.
    if (sp.kick_edit < 0 && e.type == 23 && labelHas (e, ":KICKEDIT("))
    {
        sp.kick_edit = index;
        kick_sync_on = stored > 0.5f;
        postKickSync();
    }
    else if (index == sp.kick_edit)
    {
        kick_sync_on = value > 0.5f;
        postKickSync();
    }

    if (sp.start_delay < 0 && e.type == 17 && labelHas (e, ":NAME_START SHIFT:"))
        sp.start_delay = index;
    // A separate test, not an else, so the update that finds the start-delay element also hands
    // its value to the panel.
    if (index == sp.start_delay)
    {
        kick_sync_start = value;
        if (kick_sync_panel != nullptr)
            kick_sync_panel->set_start_value (value);
    }

    if (const int s = element_master_slot[slot]; s >= 0)
    {
        // The three special cases below must follow this call, so that they have the last word on
        // their section_flags entries. The main oscillator's section, for one, is on whatever
        // value2 says.
        set_section_flags (s, value2 >= 0.5f);
        if (index == sp.main_osc)
            section_flags[0] = true;
        if (index == sp.select_mod_fx)
            section_flags[2] = stored > 0.01f;
        if (index == sp.reverb_level)
            section_flags[4] = stored > 0.0f;
    }

    const auto& p = e.props;
    switch (e.type)
    {
        case 9:
        case 10:
            mark_dirty (index);
            break;
        case 17:
        case 18:
        case 19:
            if (e.type == 17)
            {
                // These roles go to the first element that carries the property and are not
                // reassigned here. The comparisons after them run in the same call, so the finding
                // update already stores its value.
                if (sp.selection_start < 0 && p.FREEZEIN1 == 1)
                    sp.selection_start = index;
                if (sp.selection_length < 0 && p.FREEZEIN2 == 1)
                    sp.selection_length = index;
                if (sp.morph_source < 0 && p.HASMORPHSRC == 1)
                    sp.morph_source = index;
                if (index == sp.selection_start || index == sp.selection_length)
                {
                    (index == sp.selection_start ? selection_start : selection_length) = value;
                    set_layer_dirty (1);
                    set_layer_dirty (2);
                    repaint();
                }
                if (index == sp.morph_source)
                {
                    set_layer_dirty (5);
                    morph_source_changed = true;
                    repaint();
                }
            }
            // pending_third_value takes follow_out as it was before this update, because value3 is
            // stored further down. While a third value is already pending, the saved value is
            // refreshed but the element is not marked again.
            if (pendingThird)
            {
                const bool already = pending_third[slot];
                pending_third[slot] = true;
                pending_third_value[slot] = e.follow_out;
                if (! already)
                    mark_dirty (index);
            }
            else
                mark_dirty (index);
            break;
        case 23:
            if (sp.selection_switch_1 < 0 && p.FREEZEINON == 1)
                sp.selection_switch_1 = index;
            if (sp.selection_switch_2 < 0 && p.ISFILTER == 1)
                sp.selection_switch_2 = index;
            if (index == sp.selection_switch_1 || index == sp.selection_switch_2)
            {
                // Entry 0 belongs to the FREEZEINON switch and entry 1 to the ISFILTER switch;
                // above 0.5 counts as on.
                selection_switches[index == sp.selection_switch_1 ? 0 : 1] = value > 0.5f;
                set_layer_dirty (1);
                set_layer_dirty (2);
                repaint();
            }
            mark_dirty (index);
            break;
        default:
            break;
    }

    if (shape != nullptr && e.shape != nullptr)
    {
        // -1 stands for no earlier shape. Both this value and `rate` have to be read before the
        // move below, which frees the old shape and leaves `compact` empty.
        const float before = element_shapes[slot] != nullptr ? element_shapes[slot]->SP : -1.0f;
        auto compact = std::make_unique<NIRD_SHAPE_Short>();
        shape->copy_to_short_remove_zero_points (compact.get());
        const float rate = compact->SP;
        element_shapes[slot] = std::move (compact);
        // The zoom follows a change of SP, not the first shape: going from 2 to 4 sets shape_zoom
        // to 4, while a first shape with 4 leaves it as it was.
        if (before != -1.0f && rate != before)
        {
            shape_zoom[slot] = juce::jlimit (0.0f, 1000.0f, rate);
            if (e.type == 9 || e.type == 10)
                mark_dirty (index);
        }
    }
    else if (shape == nullptr && (e.type == 9 || e.type == 10))
        mark_dirty (index);

    // While an element is pressed, the engine must not pull its value away from the hand. A choice
    // parameter takes all three values, a float parameter keeps its current_in and takes the other
    // two, and an element without a host parameter keeps everything.
    if (index == pressed_element)
    {
        const NIRD_HOST_PARAM* hp = nullptr;
        if (host_params != nullptr && e.host_index >= 0 && e.host_index < (int) host_params->size())
            hp = (*host_params)[(size_t) e.host_index];
        if (hp != nullptr && hp->is_choice && hp->choice_param != nullptr)
        {
            e.current_in = value;
            e.current_out = value2;
            e.follow_out = value3;
        }
        else if (hp != nullptr && hp->float_param != nullptr)
        {
            e.current_out = value2;
            e.follow_out = value3;
        }
    }
    else
    {
        if (e.type == 23)
        {
            if (e.follow_out != value2)
                full_redraw();
            update_HIDE_SHOW_FFX();
        }
        e.current_in = value;
        e.current_out = value2;
        e.follow_out = value3;
    }

    // One bad dimension discards both: 16 by 300 becomes 0 by 0. Normalising before the comparison
    // means that the same bad size sent again does not redraw layer 1.
    const bool gridOk = gridColumns >= 1 && gridColumns <= 256 && gridRows >= 1 && gridRows <= 256;
    if (! gridOk)
        gridColumns = gridRows = 0;
    if (gridColumns != e.grid_x || gridRows != e.grid_y)
    {
        e.grid_x = gridColumns;
        e.grid_y = gridRows;
        set_layer_dirty (1);
        repaint();
    }
    e.shape_count = shapeCount;

    // Unlike the roles above there is no test for an earlier holder, so the latest element that
    // qualifies takes over.
    if (FFX_PROPS_IS_UNIT_SRC (&e) == 16)
        sp.unit_source = index;
    if (FFX_PROPS_IS_UNIT_DST (&e) == 16)
        sp.unit_destination = index;

    // Without a report the element's previous trail stays as it is. trail_activity_count is shared
    // by the whole surface and drives trail_activity_fade in the timer, while an active trail
    // keeps the timer repainting.
    if (trail != nullptr)
    {
        for (int k = 0; k < 2; ++k)
        {
            e.trail.position[k] = trail->positions[k];
            e.trail.value[k] = trail->values[k];
            e.trail.brightness[k] = trail->brightnesses[k];
        }
        e.trail.slot = trail->slot;
        e.trail.active = trail->flag;
        e.trail.changed = trail->playing;
        trail_activity_count = trail->shot_mode;
    }

    // Compares with the stored current_out, so the recomputation runs when a master's value has
    // really changed and not on every update.
    for (int s = 0; s < kMasterSlots; ++s)
        if (master_element[(size_t) s] == index && master_values[(size_t) s] != e.current_out)
        {
            master_values[(size_t) s] = e.current_out;
            update_ACTIVE_OR_SLAVE();
        }

    if (switch_targets[slot] != nullptr)
    {
        // Only the kinds a take-over hides: labels and displays of other kinds stay.
        for (const int t : *switch_targets[slot])
            if (can_be_hidden (t))
            {
                // Reads current_in after it was stored above; a value over 0.5 hides the targets.
                hidden_by_switch[(size_t) t] = e.current_in > 0.5f;
                element_dirty[(size_t) t] = true;
            }
        update_ACTIVE_OR_SLAVE();
    }
    if (selector_targets[slot] != nullptr)
    {
        // The recomputation below rebuilds both tables from every source; one pass is enough.
        for (const int t : *selector_targets[slot])
            if (t >= 0 && t < kElements)
                element_dirty[(size_t) t] = true;
        update_HIDE_SHOW_FFX();
    }
}

// Replaces the compact shape alone: the element's values stay, and nothing is marked for redraw
// here. The zoom is set before the move, since `compact` is empty afterwards.
void NIRD_OPENGL_FINAL_FX::set_FFX_UPDATE_WTS_OPENGL (int index, const NIRD_SHAPE_Store* shape)
{
    auto* e = index < kElements ? element (index) : nullptr;
    if (e == nullptr || shape == nullptr || e->shape == nullptr)
        return;
    const auto slot = (size_t) index;
    const float before = element_shapes[slot] != nullptr ? element_shapes[slot]->SP : -1.0f;
    auto compact = std::make_unique<NIRD_SHAPE_Short>();
    shape->copy_to_short_remove_zero_points (compact.get());
    if (before != -1.0f && compact->SP != before)
        shape_zoom[slot] = juce::jlimit (0.0f, 1000.0f, compact->SP);
    element_shapes[slot] = std::move (compact);
}

void NIRD_OPENGL_FINAL_FX::set_FFX_Label_Value (int index, const char* text, bool reset)
{
    auto* e = element (index);
    if (e == nullptr)
        return;
    // Unchanged text is skipped, and the comparison stops at the buffer's size. Labels starting
    // with '+' or '*' get layer 5 redrawn at once and again on a later tick.
    if (text != nullptr && std::strncmp (text, e->value_text, sizeof (e->value_text)) != 0)
    {
        FFX_copy_text (e->value_text, text);
        FFX_copy_text (e->value_text_2, text);
        if (e->label[0] == '+' || e->label[0] == '*')
        {
            set_layer_dirty (5);
            deferred_layer5 = true;
            repaint();
        }
    }
    // Runs after the copy, so a text sent with `reset` is emptied from value_text but stays in
    // value_text_2. The flash lowered by advance_animations lasts about one second for type 23 and
    // a third of a second for the others. Labels starting with '+' are left out.
    if ((text == nullptr || reset) && e->label[0] != '+')
    {
        FFX_copy_text (e->value_text, "");
        e->flash_level = e->type == 23 ? 3.0f : 1.0f;
        set_layer_dirty (5);
        deferred_layer5 = true;
        repaint();
    }
}

void NIRD_OPENGL_FINAL_FX::show_loaded_preset (const juce::String& text)
{
    loaded_preset_text = text;
    if (text.isNotEmpty())
    {
        // "Deep_=_=_Bass" gives the name "Deep" and the category "Bass". Without the separator the
        // whole text is the name and the category is empty. An empty text keeps the previous
        // lines, yet the fade below restarts.
        preset_name_line = text.upToFirstOccurrenceOf ("_=_=_", false, false);
        preset_category_line = text.fromFirstOccurrenceOf ("_=_=_", false, false);
    }
    loaded_preset_fade = 1.0f;
}

void NIRD_OPENGL_FINAL_FX::handleCommandMessage (int id)
{
    if (id >= ui::randomize_category_first && id <= ui::randomize_category_last)
    {
        // The category is counted from 0. The third id gives c = 2, posted as 5 to preset_category
        // and as 2 to random_category, before random mode is switched on.
        const int c = id - ui::randomize_category_first;
        ___POST (true, cmd::preset_category, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, c + 3, 0, 0, nullptr, nullptr);
        ___POST (true, cmd::random_category, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, c, 0, 0, nullptr, nullptr);
        ___POST (true, cmd::random_mode_on, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
    }
    else if (id == ui::randomize_stop)
    {
        // The lock is released through the parent, and just when one of the four flags is set;
        // random mode is switched off either way.
        const bool locked = lock_mode_flags[0] || lock_mode_flags[1] || lock_mode_flags[2] || lock_mode_flags[3];
        if (locked)
            if (auto* parent = getParentComponent())
                parent->postCommandMessage (ui::lock_mode_none);
        ___POST (true, cmd::random_mode_off, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
    }
    else if (id == ui::open_mutate_panel)
        mutate_panel_open = true;
    else if (id == ui::kick_sync_start_moved && specials.start_delay >= 0 && kick_sync_panel != nullptr)
    {
        kick_sync_start = kick_sync_panel->start_value();
        _____Set_Parameter_from_GUI (false, true, specials.start_delay, 3, kick_sync_start);
    }
    else if (id == ui::kick_sync_exit && specials.kick_edit >= 0)
        _____Set_Parameter_from_GUI (false, true, specials.kick_edit, 3, 0.0f);
}

void NIRD_OPENGL_FINAL_FX::set_playhead_flags (bool hostStopped, bool secondStyle)
{
    const bool playing = ! hostStopped;
    if (playing == playhead_playing && secondStyle == playhead_second)
        return;
    playhead_playing = playing;
    playhead_second = secondStyle;
    repaint();
}
