// Every command id the exchange pass dispatches, driven once through the real processor in a
// block, after warm-up, with the editor's shell attached (the engine keeps its posts for an
// interface) and a chord held: the command's block and the blocks that apply what it placed with
// the job worker allocate and free nothing on the audio thread. The ids that still allocate are
// listed with where they do; each must still allocate, so an entry leaves the list when its
// command is mended. What is counted is the global operator new and delete (the framework's
// containers that take std::malloc directly are not seen).
#include "gui/PluginEditor.h"
#include "messages/PresetInfoList.h"
#include "platform/UserFolders.h"
#include "plugin/PluginProcessor.h"
#include "plugin/commands/CommandTestSupport.h"
#include "plugin/commands/CountedHost.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"
#include "support/WaitWhile.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace command_census
{
namespace cmd = sorbel::cmd;

juce::File scratch (const juce::String& name)
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-command-census");
    dir.createDirectory();
    return dir.getChildFile (name);
}

// 16 frames of 256 floats, as the oscillator-shape import reads them.
juce::File wavetable()
{
    const auto file = scratch ("census.vawt");
    juce::MemoryOutputStream out;
    out.write ("vawt", 4);
    out.writeInt (256);
    out.writeShort ((short) 16);
    out.writeShort (0);
    for (int f = 0; f < 16; ++f)
        for (int i = 0; i < 256; ++i)
            out.writeFloat ((float) (0.5 * std::sin (6.283185307 * i / 256.0) * (1.0 + f / 16.0)));
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

// A groove MIDI file: note-ons every quarter second.
juce::File groove()
{
    juce::MidiMessageSequence notes;
    for (int k = 1; k < 10; ++k)
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), k * 500.0);
    notes.addEvent (juce::MidiMessage::noteOff (1, 60), 5000.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (1000);
    midi.addTrack (notes);
    const auto file = scratch ("census.mid");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        midi.writeTo (out);
    }
    return file;
}

// A shape as the editor sends one: a few curved segments, its own heap store.
NIRD_SHAPE_Store* editor_shape (float level)
{
    auto* s = new NIRD_SHAPE_Store();
    s->push_segment ({ 0.0f, level, 0.3f, 0.6f, 0.25f, 1.0f - level });
    s->push_segment ({ 0.25f, 1.0f - level, 0.5f, 0.5f, 0.5f, level });
    s->push_segment ({ 0.5f, level, 0.2f, 0.8f, 0.75f, 0.9f });
    s->push_segment ({ 0.75f, 0.9f, 0.5f, 0.5f, 1.0f, level });
    return s;
}

// The counted host, with the census's own ways of placing commands.
struct Host : sorbel_test::CountedHost
{
    // A command record as the interface makes it, naming `n` (or no node).
    static COMMAND_POST* record (int id, const SG* n, int e = 0, int f = 0, int g = 0)
    {
        auto* r = new COMMAND_POST();
        r->sender_flag = true;
        r->id = id;
        if (n != nullptr)
        {
            r->a = n->rec->ID_RK; r->b = n->rec->ID_LV; r->c = n->rec->ID_FX; r->d = n->rec->ID_SG;
        }
        else
            r->a = r->b = r->c = r->d = -1;
        r->e = e; r->f = f; r->g = g;
        return r;
    }

    // Runs `r` through an exchange pass (uncounted) and the blocks that finish its work.
    void run_uncounted (COMMAND_POST* r)
    {
        EXPECT_TRUE (p.rings.toEngine.push (r));
        play (8);
        sorbel_test::waitWhile ([this] { return p.jobs_hold_chain() || p.command_jobs_busy(); }, [this] { play (1); });
        play (4);
    }

    void open_editor() { run_uncounted (record (cmd::open_shape_editor, node)); }
};

struct Count
{
    long allocations = 0, frees = 0;
};

// The command placed before a block, then that block and those after it until whatever it placed
// with the job worker is prepared and applied (and four more), counted.
Count census (Host& h, COMMAND_POST* r)
{
    const auto [allocations, frees] = h.run_counted (r);
    return { allocations, frees };
}

struct Case
{
    int id;
    const char* name;
    std::function<COMMAND_POST* (Host&)> make;
    std::function<void (Host&)> prepare = {};
};

// The interface's preset list handed to the engine.
sorbel::PresetInfoHolder* preset_list_payload()
{
    auto list = std::make_shared<sorbel::PresetInfoList>();
    for (int i = 0; i < 12; ++i)
        list->add ({ "Preset " + juce::String (i), "3", "/presets/Preset " + juce::String (i) + ".txt" });
    return new sorbel::PresetInfoHolder (std::move (list));
}

juce::String saved_preset()
{
    juce::String folder, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (folder, unused);
    return juce::File (folder).getChildFile ("Census.txt").getFullPathName();
}

// Shorthands of the table: a node command with e (and f, g), the same with a shape payload.
std::function<COMMAND_POST* (Host&)> on_node (int id, int e = 0, int f = 0, int g = 0)
{
    return [=] (Host& h) { return Host::record (id, h.node, e, f, g); };
}
std::function<COMMAND_POST* (Host&)> plain (int id, int e = 0, int f = 0)
{
    return [=] (Host&) { return Host::record (id, nullptr, e, f); };
}
std::function<COMMAND_POST* (Host&)> with_shape (int id, int e = 0, int f = 0)
{
    return [=] (Host& h) {
        auto* r = Host::record (id, h.node, e, f);
        r->payload = editor_shape (0.2f);
        return r;
    };
}
std::function<COMMAND_POST* (Host&)> with_text (int id, int e, const juce::String& text)
{
    return [=] (Host&) {
        auto* r = Host::record (id, nullptr, e);
        r->text = sorbel::makeCommandText (text.toRawUTF8());
        return r;
    };
}
// The editor open on the node (the commands of its window need it).
void editor (Host& h) { h.open_editor(); }
// The node's shapes kept as its snapshot, the editor open.
void snapshot (Host& h)
{
    h.open_editor();
    h.run_uncounted (Host::record (cmd::delete_shape, h.node, 99, 1));
}
// The editor open on the node and its pattern grid with it, entered in place with a pattern kept as
// a new last shape (the grid shape the close leaves, tidied on leaving on the job worker and
// erased with the close); three closes and openings before, so the lists, stores and node copies
// have found their room.
void grid_open (Host& h)
{
    h.p.optimizeOnGridExit = true;
    for (auto& s : h.node->shapes)
        s->eS[0] = 3 * 1075; // numbers chosen: no random hive
    for (int round = 0; round < 4; ++round)
    {
        if (round > 0)
        {
            h.node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 1.0f;
            h.run_uncounted (Host::record (cmd::close_shape_editor, nullptr));
        }
        h.node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 0.0f;
        h.open_editor();
        h.node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 0.0f;
        h.run_uncounted (Host::record (cmd::pattern_grid_mode, h.node, 1, 0, 0));
        h.run_uncounted (Host::record (cmd::pattern_level_deeper, h.node, 0, 6 * 1075 + 3));
    }
    EXPECT_TRUE (h.p.chain->editor_link.pattern_grid_active);
    EXPECT_GE (h.node->shapes.size(), 2u);
    EXPECT_EQ (h.node->shapes.back()->eS[20], 1);
}
// The randomizer's seeds fixed, so a randomize draws the same patch on every run.
void seeded (Host& h)
{
    auto& seeds = h.p.chain->random_sequence.seeds;
    for (size_t k = 0; k < seeds.size(); ++k)
        seeds[k] = 0x5EED0000ull + 977ull * k;
}
// Knob steps to undo and redo.
void undo_steps (Host& h)
{
    for (int k = 0; k < 3; ++k)
    {
        auto* r = Host::record (cmd::undo_step_drag, nullptr, 5);
        r->x = 0.1f * (float) k;
        h.run_uncounted (r);
    }
    h.run_uncounted (Host::record (cmd::undo_value, nullptr));
}

// The commands that still allocate or free on the audio thread, and where.
const std::map<std::string, const char*> kStillAllocates = {
    { "role_source", "a node made for the role's source and the chain's structure rebuilt around it: the new node's master copy and its stores, the repair's node index and the lists the rebuild reserves (its processors are made in the room the chain keeps, the repair's bottom lists, its level table and the knob consumers' tables are kept from build to build, what they replace is freed on the worker)" },
};

std::vector<Case> cases()
{
    std::vector<Case> t = {
        // The shape-editor window.
        { cmd::open_shape_editor, "open_shape_editor", [] (Host& h) { auto* r = Host::record (cmd::open_shape_editor, h.node); r->y = 1.0f; return r; } },
        { cmd::open_shape_editor_block, "open_shape_editor_block", [] (Host& h) { auto* r = Host::record (cmd::open_shape_editor_block, h.node); r->y = 1.0f; return r; } },
        { cmd::reopen_shape_editor, "reopen_shape_editor", plain (cmd::reopen_shape_editor), editor },
        { cmd::send_node_copy, "send_node_copy", on_node (cmd::send_node_copy), editor },
        { cmd::close_shape_editor, "close_shape_editor", plain (cmd::close_shape_editor), editor },
        { cmd::close_shape_editor, "close_shape_editor (pattern grid open)", [] (Host& h) {
              h.node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 1.0f; // at the grid shape kept last
              return Host::record (cmd::close_shape_editor, nullptr); }, grid_open },
        { cmd::set_preference, "set_preference", with_text (cmd::set_preference, 13, "") },
        { cmd::surface_tick, "surface_tick", plain (cmd::surface_tick) },

        // Presets.
        { cmd::host_values_after_load, "host_values_after_load", plain (cmd::host_values_after_load) },
        { cmd::load_preset, "load_preset", [] (Host&) { auto* r = Host::record (cmd::load_preset, nullptr, 3); r->text = sorbel::makeCommandText (saved_preset().toRawUTF8()); return r; },
          [] (Host& h) { h.p.chain->Save_TOVEK_Preset (saved_preset(), true, nullptr, false); } },
        { cmd::load_preset_lock_0, "load_preset_lock_0", [] (Host&) { auto* r = Host::record (cmd::load_preset_lock_0, nullptr); r->text = sorbel::makeCommandText (saved_preset().toRawUTF8()); return r; },
          [] (Host& h) { h.p.chain->Save_TOVEK_Preset (saved_preset(), true, nullptr, false); } },
        { cmd::load_preset_lock_2, "load_preset_lock_2", [] (Host&) { auto* r = Host::record (cmd::load_preset_lock_2, nullptr); r->text = sorbel::makeCommandText (saved_preset().toRawUTF8()); return r; },
          [] (Host& h) { h.p.chain->Save_TOVEK_Preset (saved_preset(), true, nullptr, false); } },
        { cmd::load_preset_lock_1, "load_preset_lock_1", [] (Host&) { auto* r = Host::record (cmd::load_preset_lock_1, nullptr); r->text = sorbel::makeCommandText (saved_preset().toRawUTF8()); return r; },
          [] (Host& h) { h.p.chain->Save_TOVEK_Preset (saved_preset(), true, nullptr, false); } },
        { cmd::random_parameters_applied, "random_parameters_applied", plain (cmd::random_parameters_applied) },
        { cmd::save_preset, "save_preset", [] (Host&) { auto* r = Host::record (cmd::save_preset, nullptr, 1); r->text = sorbel::makeCommandText (saved_preset().toRawUTF8()); return r; }, },
        { cmd::preset_list, "preset_list", [] (Host&) { auto* r = Host::record (cmd::preset_list, nullptr); r->payload = preset_list_payload(); return r; } },
        { cmd::install_factory_presets, "install_factory_presets", plain (cmd::install_factory_presets) },
        { cmd::send_display_list, "send_display_list", plain (cmd::send_display_list) },

        // The surface's shape menu.
        { cmd::replace_shape_list, "replace_shape_list", [] (Host& h) {
              auto* r = Host::record (cmd::replace_shape_list, h.node);
              auto* list = new SG_SHAPE_LIST();
              for (float level : { 0.1f, 0.5f, 0.9f })
                  list->emplace_back (editor_shape (level));
              r->payload = list;
              return r; } },
        { cmd::insert_shape, "insert_shape", with_shape (cmd::insert_shape, 0) },
        { cmd::remove_shape, "remove_shape", on_node (cmd::remove_shape, 0), [] (Host& h) { h.run_uncounted (with_shape (cmd::insert_shape, 0) (h)); } },
        { cmd::start_with_shape, "start_with_shape", with_shape (cmd::start_with_shape) },
        { cmd::reverse_shapes, "reverse_shapes", on_node (cmd::reverse_shapes) },
        { cmd::scale_shapes, "scale_shapes", [] (Host& h) { auto* r = Host::record (cmd::scale_shapes, h.node); r->x = 0.2f; r->y = 0.8f; return r; } },
        { cmd::copy_second_half_to_first, "copy_second_half_to_first", on_node (cmd::copy_second_half_to_first) },
        { cmd::copy_first_half_to_second, "copy_first_half_to_second", on_node (cmd::copy_first_half_to_second) },
        { cmd::swap_shape_lists, "swap_shape_lists", [] (Host& h) { return Host::record (cmd::swap_shape_lists, h.node, h.other->rec->ID_LV, h.other->rec->ID_SG); } },
        { cmd::random_envelope_set, "random_envelope_set", on_node (cmd::random_envelope_set) },
        { cmd::random_wobble_set, "random_wobble_set", on_node (cmd::random_wobble_set) },
        { cmd::wave_shape_set, "wave_shape_set", on_node (cmd::wave_shape_set, 7) },
        { cmd::random_math_cascade, "random_math_cascade", on_node (cmd::random_math_cascade) },
        { cmd::random_math_cascade, "random_math_cascade (editor open)", on_node (cmd::random_math_cascade), editor },
        { cmd::builtin_wave_shape, "builtin_wave_shape", on_node (cmd::builtin_wave_shape, 40) },
        { cmd::pulse_width_morph, "pulse_width_morph", on_node (cmd::pulse_width_morph, 40) },
        { cmd::basic_morph, "basic_morph", on_node (cmd::basic_morph, 3) },
        { cmd::basic_groove, "basic_groove", on_node (cmd::basic_groove, 3) },

        // MIDI learn.
        { cmd::midi_learn_mode, "midi_learn_mode", plain (cmd::midi_learn_mode, 1, 1) },
        { cmd::midi_learn_arm, "midi_learn_arm", [] (Host& h) { return Host::record (cmd::midi_learn_arm, h.node, 5, 0, 1); } },
        { cmd::midi_learn_clear_all, "midi_learn_clear_all", plain (cmd::midi_learn_clear_all) },
        { cmd::keep_midi_learn, "keep_midi_learn", plain (cmd::keep_midi_learn, 1) },
        { cmd::midi_learn_done, "midi_learn_done", plain (cmd::midi_learn_done, 1) },
        { cmd::midi_learn_report_gate, "midi_learn_report_gate", plain (cmd::midi_learn_report_gate, 1) },
        { cmd::midi_assign, "midi_assign", [] (Host& h) { return Host::record (cmd::midi_assign, h.node, 5, 2, 21); } },
        { cmd::mpe_flags, "mpe_flags", plain (cmd::mpe_flags, 1, 1) },
        { cmd::write_default_midi_mapping, "write_default_midi_mapping", plain (cmd::write_default_midi_mapping) },

        // Imports and the kick reference.
        { cmd::load_oscillator_shapes, "load_oscillator_shapes", [] (Host& h) { auto* r = Host::record (cmd::load_oscillator_shapes, h.node); r->text = sorbel::makeCommandText (wavetable().getFullPathName().toRawUTF8()); return r; } },
        { cmd::import_groove, "import_groove", [] (Host& h) { auto* r = Host::record (cmd::import_groove, h.node, 4); r->text = sorbel::makeCommandText (groove().getFullPathName().toRawUTF8()); return r; } },
        { cmd::import_groove_and_lock, "import_groove_and_lock", [] (Host& h) { auto* r = Host::record (cmd::import_groove_and_lock, h.node, 4); r->text = sorbel::makeCommandText (groove().getFullPathName().toRawUTF8()); return r; } },
        { cmd::groove_lock, "groove_lock", plain (cmd::groove_lock, 1) },
        { cmd::keep_retime_rate, "keep_retime_rate", plain (cmd::keep_retime_rate, 1) },
        { cmd::kick_reference, "kick_reference", [] (Host&) {
              constexpr int kSamples = 14400;
              auto* r = Host::record (cmd::kick_reference, nullptr, kSamples);
              auto* samples = static_cast<float*> (std::malloc (2 * (size_t) kSamples * sizeof (float)));
              for (int i = 0; i < 2 * kSamples; ++i)
                  samples[i] = 0.5f * std::sin (0.01f * (float) (i % kSamples)) * std::exp (-0.0005f * (float) (i % kSamples));
              r->payload = samples;
              r->text = sorbel::makeCommandText ("/kicks/census-kick.wav");
              return r; } },
        { cmd::kick_sync_on, "kick_sync_on", plain (cmd::kick_sync_on) },
        { cmd::kick_sync_off, "kick_sync_off", plain (cmd::kick_sync_off), [] (Host& h) { h.run_uncounted (Host::record (cmd::kick_sync_on, nullptr)); } },

        // Notes.
        { cmd::preview_note_on, "preview_note_on", plain (cmd::preview_note_on) },
        { cmd::preview_note_off, "preview_note_off", plain (cmd::preview_note_off), [] (Host& h) { h.run_uncounted (Host::record (cmd::preview_note_on, nullptr)); } },
        { cmd::clear_shot_notes, "clear_shot_notes", plain (cmd::clear_shot_notes) },
        { cmd::midi_reset, "midi_reset", plain (cmd::midi_reset) },

        // The surface and the preset bar.
        { cmd::preset_bar_text, "preset_bar_text", with_text (cmd::preset_bar_text, 0, "A preset bar text that is longer than a short string holds") },
        { cmd::preset_bar_flag_1, "preset_bar_flag_1", plain (cmd::preset_bar_flag_1, 1) },
        { cmd::preset_bar_flag_2, "preset_bar_flag_2", plain (cmd::preset_bar_flag_2, 1) },
        { cmd::preset_bar_number, "preset_bar_number", plain (cmd::preset_bar_number, 4) },
        { cmd::preset_bar_star, "preset_bar_star", plain (cmd::preset_bar_star, 1) },
        { cmd::preset_bar_fv, "preset_bar_fv", plain (cmd::preset_bar_fv, 1) },
        { cmd::set_lock_mode, "set_lock_mode", plain (cmd::set_lock_mode, 1) },
        { cmd::editor_height, "editor_height", plain (cmd::editor_height, 700) },
        { cmd::manual_group, "manual_group", plain (cmd::manual_group, 3, 1) },
        { cmd::ask_curve_flash, "ask_curve_flash", plain (cmd::ask_curve_flash) },
        { cmd::ask_curve_flash_notify, "ask_curve_flash_notify", plain (cmd::ask_curve_flash_notify) },
        { cmd::send_master_label, "send_master_label", plain (cmd::send_master_label, 3) },
        { cmd::set_display_unit, "set_display_unit", [] (Host& h) { return Host::record (cmd::set_display_unit, h.node, 3, 8); } },
        { cmd::resend_labels, "resend_labels", plain (cmd::resend_labels) },
        { cmd::force_refresh, "force_refresh", plain (cmd::force_refresh) },

        // The patch randomizer.
        { cmd::random_parameters, "random_parameters", plain (cmd::random_parameters) },
        { cmd::preset_category, "preset_category", plain (cmd::preset_category, 2) },
        { cmd::randomize_now, "randomize_now", plain (cmd::randomize_now), seeded },
        { cmd::randomize_section, "randomize_section", plain (cmd::randomize_section, 3), seeded },
        { cmd::apply_seed_code, "apply_seed_code", with_text (cmd::apply_seed_code, 0, "3-12345") },
        { cmd::random_category, "random_category", plain (cmd::random_category, 4), seeded },
        { cmd::random_mode_on, "random_mode_on", plain (cmd::random_mode_on) },
        { cmd::random_mode_off, "random_mode_off", plain (cmd::random_mode_off), [] (Host& h) { h.run_uncounted (Host::record (cmd::random_mode_on, nullptr)); } },
        { cmd::new_seed_randomize, "new_seed_randomize", plain (cmd::new_seed_randomize) },
        { cmd::fresh_seeds_randomize, "fresh_seeds_randomize", plain (cmd::fresh_seeds_randomize) },

        // Parameter undo.
        { cmd::undo_step_drag, "undo_step_drag", [] (Host&) { auto* r = Host::record (cmd::undo_step_drag, nullptr, 5); r->x = 0.3f; return r; } },
        { cmd::undo_step_choice, "undo_step_choice", [] (Host&) { auto* r = Host::record (cmd::undo_step_choice, nullptr, 5); r->x = 0.6f; return r; } },
        { cmd::set_undo_value, "set_undo_value", [] (Host&) { auto* r = Host::record (cmd::set_undo_value, nullptr, 5); r->x = 0.4f; return r; } },
        { cmd::undo_value, "undo_value", plain (cmd::undo_value), undo_steps },
        { cmd::redo_value, "redo_value", plain (cmd::redo_value), undo_steps },

        // The shape editor's shape list.
        { cmd::take_shape_curve, "take_shape_curve", with_shape (cmd::take_shape_curve, 0, 1), editor },
        { cmd::replace_shape, "replace_shape", with_shape (cmd::replace_shape, 0), editor },
        { cmd::replace_shape, "replace_shape (re-chopped)", with_shape (cmd::replace_shape, 0, 64), editor },
        { cmd::straight_shape, "straight_shape", [] (Host& h) { auto* r = Host::record (cmd::straight_shape, h.node, 0); r->x = 0.2f; r->y = 0.7f; return r; }, editor },
        { cmd::copy_node_shapes, "copy_node_shapes", [] (Host& h) { auto* r = Host::record (cmd::copy_node_shapes, h.node); r->payload = new SG (h.other); return r; }, editor },
        { cmd::insert_new_shape, "insert_new_shape", on_node (cmd::insert_new_shape, 0), editor },
        { cmd::insert_shape_at_current, "insert_shape_at_current", with_shape (cmd::insert_shape_at_current, 0), editor },
        { cmd::append_shape, "append_shape", with_shape (cmd::append_shape), editor },
        { cmd::delete_shape, "delete_shape", on_node (cmd::delete_shape, 0),
          [] (Host& h) { h.open_editor(); h.run_uncounted (with_shape (cmd::append_shape) (h)); } },
        { cmd::restore_shape_snapshot, "restore_shape_snapshot", on_node (cmd::restore_shape_snapshot), snapshot },
        { cmd::reorder_shapes, "reorder_shapes", [] (Host& h) {
              const int n = (int) h.node->shapes.size();
              auto* r = Host::record (cmd::reorder_shapes, h.node, n);
              auto* order = static_cast<int*> (std::malloc ((size_t) n * sizeof (int)));
              for (int i = 0; i < n; ++i)
                  order[i] = (i + 1) % n;
              r->payload = order;
              return r; },
          [] (Host& h) { h.open_editor(); h.run_uncounted (with_shape (cmd::append_shape) (h)); } },

        // Node settings.
        { cmd::refresh_shape_tile, "refresh_shape_tile", on_node (cmd::refresh_shape_tile, 0), editor },
        { cmd::refresh_all_shape_tiles, "refresh_all_shape_tiles", on_node (cmd::refresh_all_shape_tiles), editor },
        { cmd::clear_shape_snapshot, "clear_shape_snapshot", on_node (cmd::clear_shape_snapshot), snapshot },
        { cmd::shape_morph_mode, "shape_morph_mode", on_node (cmd::shape_morph_mode, 1), editor },
        { cmd::pencil_mode, "pencil_mode", on_node (cmd::pencil_mode, 2), editor },
        { cmd::grid_x, "grid_x", on_node (cmd::grid_x, 8), editor },
        { cmd::grid_y, "grid_y", on_node (cmd::grid_y, 8), editor },
        { cmd::grid_xy_link, "grid_xy_link", on_node (cmd::grid_xy_link, 1), editor },
        { cmd::grid_snap, "grid_snap", on_node (cmd::grid_snap, 1), editor },
        { cmd::child_property_release, "child_property_release", [] (Host& h) { auto* r = Host::record (cmd::child_property_release, h.node, SG_ROLE_MORPH); r->x = 0.4f; return r; }, editor },
        { cmd::set_shape_speed, "set_shape_speed", [] (Host& h) { auto* r = Host::record (cmd::set_shape_speed, h.node, 0); r->x = 2.0f; return r; }, editor },
        { cmd::set_shape_header, "set_shape_header", on_node (cmd::set_shape_header, 0, 1, 2), editor },

        // Input roles of the child-property panel.
        { cmd::role_value, "role_value", [] (Host& h) { auto* r = Host::record (cmd::role_value, h.node, SG_ROLE_MORPH); r->x = 0.35f; return r; }, editor },
        { cmd::role_source, "role_source", [] (Host& h) { return Host::record (cmd::role_source, h.node, SG_ROLE_UP, 1); }, editor },

        // Passed over unexecuted.
        { cmd::no_handler_1107, "no_handler_1107", plain (cmd::no_handler_1107) },
        { cmd::no_handler_1117, "no_handler_1117", plain (cmd::no_handler_1117) },
    };
    return t;
}

// Plain random values are drawn unseeded (the command takes no seed): a drawn patch's first render
// may build a phase curve's lookup table (NIRD_SHAPE_Store::get_value_at_X_Position_XC_Shift_LUT),
// one allocation now and then, which is the render's and not the command's. These rows are
// reported, and held to freeing nothing.
const std::set<std::string> kUnseededPatch = { "random_parameters", "random_parameters_applied" };

// The pattern grid's ids are left out here: entering the grid keeps the node's shapes for undo,
// and their handlers are measured with the grid's own tests.
const std::set<int> kPatternGrid = { cmd::pattern_optimize_a, cmd::pattern_optimize_b, cmd::pattern_select_shape,
                                     cmd::pattern_announce, cmd::pattern_grid_mode, cmd::pattern_level_deeper,
                                     cmd::pattern_rate_cycle, cmd::pattern_recall, cmd::pattern_keep,
                                     cmd::pattern_preview_cell, cmd::pattern_back_level, cmd::pattern_hive_step,
                                     cmd::pattern_numbers_top, cmd::pattern_numbers };
}

// The table names every id the dispatcher hands to a handler (the pattern grid's apart), and every
// command listed as still allocating is a row of it.
TEST (CommandAllocationCensus, TheTableNamesEveryDispatchedId)
{
    using namespace command_census;
    std::set<int> named;
    std::set<std::string> rows;
    for (const auto& c : cases())
    {
        named.insert (c.id);
        rows.insert (c.name);
    }
    for (const auto& [name, where] : kStillAllocates)
        EXPECT_EQ (rows.count (name), 1u) << name;
    for (int id = cmd::kFirstToEngine; id <= cmd::kLastToEngine; ++id)
    {
        if (kPatternGrid.count (id) != 0)
            continue;
        // The ids without a name carry no command.
        const bool unnamed = id == 1125 || id == 1126 || id == 1127;
        EXPECT_EQ (named.count (id), unnamed ? 0u : 1u) << id;
    }
}

TEST (CommandAllocationCensus, EveryCommandOnTheAudioThreadAllocatesAndFreesNothing)
{
    using namespace command_census;
    std::ostringstream table;
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        Host h;
        ASSERT_NE (h.node, nullptr);
        ASSERT_NE (h.other, nullptr);
        if (c.prepare)
            c.prepare (h);
        h.play (20);
        auto* record = c.make (h);
        const Count n = census (h, record);
        const auto listed = kStillAllocates.find (c.name);
        const bool unseeded = kUnseededPatch.count (c.name) != 0;
        table << c.id << ' ' << c.name << ": " << n.allocations << " allocations, " << n.frees << " frees"
              << (listed != kStillAllocates.end() ? " (listed)" : "") << '\n';
        if (unseeded)
            EXPECT_EQ (n.frees, 0);
        else if (listed == kStillAllocates.end())
        {
            EXPECT_EQ (n.allocations, 0);
            EXPECT_EQ (n.frees, 0);
        }
        else
            EXPECT_GT (n.allocations + n.frees, 0) << "listed as allocating (" << listed->second << ") but does not";
        h.take_posts();
    }
    std::cout << table.str();
}

// A role's source node made (role_source, f = 1) with the shape editor open, then removed again
// (f = 0) with the editor open or closed: the chain's rebuilds wire the edited node's role
// substitutes, which the chain owns, into the processor's role list. The list names only the
// processors of the chain's current build or the instance's placeholders (a place naming a
// processor freed by a later rebuild, with the editor closed, is written through by the next
// role value), and destroying the processor afterwards frees each processor once (memcheck
// reports an invalid read and free in the processor's destructor where the list's places are
// freed as its own).
TEST (CommandAllocationCensus, ARoleSourceMadeOrRemovedWithTheEditorOpenLeavesAProcessorThatCanBeDestroyed)
{
    using namespace command_census;
    const size_t before = [] { Host h; return h.p.chain->modulationChain().size(); }();
    enum class Then { nothing, removed, closedAndRemoved };
    for (const Then then : { Then::nothing, Then::removed, Then::closedAndRemoved })
    {
        SCOPED_TRACE ((int) then);
        auto h = std::make_unique<Host>();
        // The edited node is one the chain runs (one with a processor), so a rebuild wires its
        // substitutes.
        SG* edited = nullptr;
        for (const SG_Processor* q : h->p.chain->modulationProcessors())
            if (q != nullptr && q->node != nullptr && edited == nullptr)
            {
                const auto& r = *q->node->rec;
                if (r.ID_RK == 0 && r.ID_FX == 0 && r.ID_LV >= 0 && h->p.COMMAND_find_node (0, r.ID_LV, 0, r.ID_SG) == q->node)
                    edited = q->node;
            }
        ASSERT_NE (edited, nullptr);
        h->node = edited;
        h->open_editor();
        census (*h, Host::record (cmd::role_source, edited, SG_ROLE_UP, 1));
        EXPECT_EQ (h->p.chain->modulationChain().size(), before + 1);
        const auto in_build = [&h] (const SG_Processor* q) {
            const auto& built = h->p.chain->modulationProcessors();
            return std::find (built.begin(), built.end(), q) != built.end();
        };
        // The rebuild put processors the chain owns in the role list.
        EXPECT_TRUE (std::any_of (h->p.node_processors.begin(), h->p.node_processors.end(), in_build));
        if (then == Then::closedAndRemoved)
            h->run_uncounted (Host::record (cmd::close_shape_editor, nullptr));
        if (then != Then::nothing)
        {
            census (*h, Host::record (cmd::role_source, edited, SG_ROLE_UP, 0));
            EXPECT_EQ (h->p.chain->modulationChain().size(), before);
        }
        for (const SG_Processor* q : h->p.node_processors)
        {
            const bool placeholder = std::any_of (h->p.role_placeholders.begin(), h->p.role_placeholders.end(),
                                                  [q] (const auto& own) { return own.get() == q; });
            EXPECT_TRUE (q == nullptr || placeholder || in_build (q));
        }
        // A role value written through the role list after the rebuilds.
        auto* value = Host::record (cmd::role_value, edited, SG_ROLE_UP);
        value->x = 0.35f;
        census (*h, value);
        h.reset();
    }
}
