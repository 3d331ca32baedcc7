// The engine command dispatcher: the walk over the engine inbox, the table that hands each command
// to its topic's handler, and the steps that many commands share.
#include "plugin/commands/CommandDispatch.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <cmath>
#include <cstring>

using sorbel::commands::End;

SG* NIRDAudioProcessor::COMMAND_find_node (int rack, int level, int effect, int node)
{
    // Only modulation nodes are reachable by command; parameter nodes (negative levels) answer
    // through other paths of the chain and must not be reached with an interface's numbers.
    if (chain == nullptr || (unsigned) level >= (unsigned) Engine_FX_Chain::kLevels)
        return nullptr;
    if ((unsigned) node >= (unsigned) chain->modulationChain().size())
        return nullptr;
    return chain->get_SG (rack, level, effect, node);
}

void NIRDAudioProcessor::COMMAND_morph_refresh (SG* node)
{
    if (node == nullptr)
        return;
    node->Update_Morph();
    node->morph_dirty = true;
    if (chain != nullptr)
    {
        chain->Update_Morph_TRANSFORMED();
        idle_output_seconds = 0.0;
        idle_all_seconds = 0.0;
    }
}

int NIRDAudioProcessor::COMMAND_current_shape_index (const SG* node)
{
    if (node == nullptr)
        return 0;
    return shape_index_at ((int) node->shapes.size(), node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH]);
}

int NIRDAudioProcessor::shape_index_at (int n, float m) noexcept
{
    if (n <= 0)
        return 0;
    if (m >= 1.0f)
        return n - 1;
    if (! (m > 0.0f)) // also a NaN input: the first shape
        return 0;
    const float span = (float) (n - 1);
    const int i = (int) std::floor ((m + 0.5f / span) * span);
    return juce::jlimit (0, n - 1, i);
}

void NIRDAudioProcessor::COMMAND_host_display_refresh()
{
    tell_host_display (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

namespace sorbel::commands
{
juce::String text_of (const COMMAND_POST& r)
{
    return r.text != nullptr ? juce::String::fromUTF8 (r.text, (int) strnlen (r.text, kCommandTextBytes)) : juce::String();
}

void post_simple (NIRDAudioProcessor& p, int id, int e)
{
    p.___POST (false, id, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, e, 0, 0, nullptr, nullptr);
}

namespace
{
// Freed where it is safe: on the worker when there is one, at once on a processor without it.
template <class Owned>
void retire_deleted (NIRDAudioProcessor& p, Owned* object) noexcept
{
    if (object == nullptr)
        return;
    if (p.jobs == nullptr)
    {
        delete object;
        return;
    }
    p.jobs->retire_object (object, [] (void* o) { delete static_cast<Owned*> (o); });
}
} // namespace

void retire_shape (NIRDAudioProcessor& p, NIRD_SHAPE_Store* shape) noexcept { retire_deleted (p, shape); }

void retire_shapes (NIRDAudioProcessor& p, SG_SHAPE_LIST* list) noexcept { retire_deleted (p, list); }

SG* node_copy_for_interface (NIRDAudioProcessor& p, const SG& node, void*& lender)
{
    // The holder's bounds are the commands': a node they leave holds no more shapes than it keeps
    // stores for. Its stores start with the record pool's length; a node's list edited to longer
    // curves has the holder widened by the same worker job that makes the node's room
    // (wait_for_list_room), so a copy of it takes no new store. A node that came by longer curves
    // another way (a load) is copied all the same, the copy's stores growing.
    static_assert (sorbel::NodeCopyLoans::kShapes >= kMaxNodeShapes);
    static_assert (sorbel::NodeCopyLoans::kSegments >= sorbel::RecordPool::kShapeSegments);
    if (SG* copy = p.zeph_node_copies.lend_copy (node))
    {
        lender = static_cast<sorbel::NodeCopyLender*> (&p.zeph_node_copies);
        return copy;
    }
    lender = nullptr;
    return new SG (&node);
}
}

namespace
{
End dispatch_table (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    using namespace sorbel::commands;
    namespace cmd = sorbel::cmd;
    switch (r.id)
    {
        case cmd::open_shape_editor: return editor_open (p, r, false);
        case cmd::open_shape_editor_block: return editor_open (p, r, true);
        case cmd::reopen_shape_editor: return editor_reopen (p);
        case cmd::send_node_copy: return node_copy (p, r);
        case cmd::close_shape_editor: return editor_close (p);

        case cmd::set_preference:
            // The text is copied into the request and stays with the record, which frees it.
            return p.place_preference (r.e, r.f == 1, r.text) ? End::held : End::done;
        case cmd::surface_tick: return End::done; // the surface's timer asks for nothing

        case cmd::host_values_after_load: case cmd::load_preset: case cmd::load_preset_lock_0:
        case cmd::load_preset_lock_2: case cmd::load_preset_lock_1: case cmd::random_parameters_applied:
        case cmd::save_preset: case cmd::preset_list: case cmd::install_factory_presets:
        case cmd::send_display_list:
            return preset_command (p, r);

        case cmd::replace_shape_list: return replace_list (p, r);
        case cmd::insert_shape: return insert_shape (p, r);
        case cmd::remove_shape: return remove_shape (p, r);
        case cmd::start_with_shape: return start_with_shape (p, r);
        case cmd::reverse_shapes: return reverse_shapes (p, r);
        case cmd::scale_shapes: return scale_shapes (p, r);
        case cmd::copy_second_half_to_first: return copy_half (p, r, true);
        case cmd::copy_first_half_to_second: return copy_half (p, r, false);
        case cmd::swap_shape_lists: return swap_lists (p, r);

        case cmd::random_envelope_set: case cmd::random_wobble_set: case cmd::wave_shape_set:
        case cmd::random_math_cascade: case cmd::builtin_wave_shape: case cmd::pulse_width_morph:
        case cmd::basic_morph: case cmd::basic_groove:
            return shape_set_command (p, r);

        case cmd::take_shape_curve: case cmd::replace_shape: case cmd::straight_shape: case cmd::copy_node_shapes:
        case cmd::insert_new_shape: case cmd::insert_shape_at_current: case cmd::append_shape:
        case cmd::delete_shape: case cmd::restore_shape_snapshot: case cmd::reorder_shapes:
            return shape_list_command (p, r);

        case cmd::refresh_shape_tile: case cmd::refresh_all_shape_tiles: case cmd::clear_shape_snapshot:
        case cmd::shape_morph_mode: case cmd::pencil_mode: case cmd::grid_x: case cmd::grid_y:
        case cmd::grid_xy_link: case cmd::grid_snap: case cmd::child_property_release:
        case cmd::set_shape_speed: case cmd::set_shape_header:
            return node_command (p, r);

        case cmd::pattern_optimize_a: case cmd::pattern_optimize_b: case cmd::pattern_select_shape:
        case cmd::pattern_announce: case cmd::pattern_grid_mode: case cmd::pattern_level_deeper:
        case cmd::pattern_rate_cycle: case cmd::pattern_recall: case cmd::pattern_keep:
        case cmd::pattern_preview_cell: case cmd::pattern_back_level: case cmd::pattern_hive_step:
        case cmd::pattern_numbers_top: case cmd::pattern_numbers:
            return pattern_grid_command (p, r);

        case cmd::role_value: return role_value (p, r);
        case cmd::role_source: return role_source (p, r);

        case cmd::midi_learn_mode: case cmd::midi_learn_arm: case cmd::midi_learn_clear_all:
        case cmd::keep_midi_learn: case cmd::midi_learn_done: case cmd::midi_learn_report_gate:
        case cmd::midi_assign: case cmd::mpe_flags: case cmd::write_default_midi_mapping:
            return midi_learn (p, r);

        case cmd::random_parameters: case cmd::preset_category: case cmd::randomize_now:
        case cmd::randomize_section: case cmd::apply_seed_code: case cmd::random_category:
        case cmd::random_mode_on: case cmd::random_mode_off: case cmd::new_seed_randomize:
        case cmd::fresh_seeds_randomize:
            return randomizer_command (p, r);

        case cmd::undo_step_drag: case cmd::undo_step_choice: case cmd::set_undo_value:
        case cmd::undo_value: case cmd::redo_value:
            return value_undo_command (p, r);

        case cmd::preset_bar_text: case cmd::preset_bar_flag_1: case cmd::preset_bar_flag_2:
        case cmd::preset_bar_number: case cmd::preset_bar_star: case cmd::preset_bar_fv:
        case cmd::set_lock_mode: case cmd::editor_height: case cmd::manual_group:
        case cmd::ask_curve_flash: case cmd::ask_curve_flash_notify: case cmd::send_master_label:
        case cmd::set_display_unit: case cmd::resend_labels: case cmd::force_refresh:
            return surface_command (p, r);

        case cmd::import_groove: case cmd::load_oscillator_shapes: case cmd::groove_lock:
        case cmd::keep_retime_rate: case cmd::import_groove_and_lock: case cmd::kick_reference:
        case cmd::kick_sync_on: case cmd::kick_sync_off:
            return import_command (p, r);

        case cmd::preview_note_on: case cmd::preview_note_off: case cmd::clear_shot_notes: case cmd::midi_reset:
            return note_command (p, r);

        case cmd::no_handler_1107: case cmd::no_handler_1117:
            return End::not_handled; // no handler: passed over, freed by the ring routine
        default:
            return End::done; // every other id of the range has no command
    }
}
}

void NIRDAudioProcessor::COMMAND_Process_Messages_ENGINE_POST_To_ENGINE (std::vector<COMMAND_POST*>& inbox)
{
    if (inbox.empty())
        return;

    // Counted once; the storage is read afresh at every step.
    const auto count = (int32_t) inbox.size();
    for (int32_t i = 0; i < count; ++i)
    {
        COMMAND_POST* record = inbox[(size_t) i];
        if (record == nullptr || ! record->valid)
            continue;
        if ((unsigned) (record->id - sorbel::cmd::kFirstToEngine) > (unsigned) (sorbel::cmd::kLastToEngine - sorbel::cmd::kFirstToEngine))
            continue;

        const End end = dispatch_table (*this, *record);
        if (end != End::again)
        {
            // What the worker made for the record that waited for it.
            shape_room_given = nullptr;
            shape_list_made = nullptr;
        }
        switch (end)
        {
            case End::done:
                record->valid = false;
                break;
            case End::text_taken:
                record->text = nullptr;
                record->valid = false;
                break;
            case End::payload_taken:
                record->payload = nullptr;
                record->valid = false;
                break;
            case End::end_pass:
                return;
            case End::held:
                record->valid = false;
                rings.holdFrom ((size_t) i + 1);
                return;
            case End::again:
                rings.holdFrom ((size_t) i);
                return;
            case End::not_handled:
                break;
        }
    }
}
