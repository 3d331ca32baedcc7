// The named ids of the command records, valued with the numbers the records carry: 502 .. 586
// travel from the engine to the interface, 1002 .. 1129 from the interface to the engine. Numbers
// without a name here carry no command, except the preset-load reports between
// preset_load_failed_first and preset_load_failed_last (named by sorbel::preset::LoadReport).
#pragma once

#include <cstdint>

namespace sorbel::cmd
{
// Engine to interface.
enum ToInterface : int32_t
{
    flash_shape_tile = 502,          // e: tile (shape) index, f: strength; also a grid curve replaced or added
    flash_tile_second = 503,         // e: tile index; also: shape e is no longer a grid shape
    flash_tile_third = 504,          // e: tile index
    clear_shape_tiles = 505,
    shape_tile = 506,                // e: tile index; payload: the shape
    surface_ratio = 507,             // x: surface ratio
    preset_list_rebuild = 508,
    preset_name_shown = 509,         // text: preset name
    preset_cache_add = 510,          // text: the saved preset file's path
    input_meter = 511,               // x, y: peaks; e: host stopped; f: second playhead style
    output_meter = 512,              // x, y: peaks
    preset_bar_select = 513,         // text: preset name
    preset_bar_section = 514,        // e: section 1 .. 10
    display_list = 515,              // payload: the display records of every control
    knob_display = 517,              // e..h, x..w: knob state; payload: shape; payload2: trail
    control_shown = 518,             // e: element index, f: shown
    control_wavetable = 519,         // e: element index; payload: shape
    pattern_grid_flash = 521,        // the pattern-grid mode was left
    curve_flash = 522,
    curve_flash_notify = 523,
    knob_value_text = 524,           // e: master position, f: flash; text: the value text
    undo_state = 525,                // e: knob index or -1, f: undo count, g: redo count, x: value
    controls_visibility = 526,
    control_highlight = 527,         // e: element index, f: on
    preset_load_failed_first = 528,  // 528 .. 538: a preset load failed; error = id - 527
    preset_load_failed_last = 538,
    preset_save_failed = 539,
    kick_sync_capture = 540,         // payload: the completed capture
    kick_file_path = 541,            // text: kick reference file
    load_preset_by_name = 544,       // text: preset name
    loaded_preset_text = 545,        // text: name and category of the loaded preset
    groove_lock_state = 546,         // e: lock groove on preset load
    keep_retime_rate_state = 547,    // e: keep the retime rate on import
    preset_bar_state = 548,          // e..h, x, y, text: the preset bar's values
    curve_note_labels = 549,         // e, f: note label values
    shape_editor_node = 550,         // payload: node copy; x, y: screen division
    shape_editor_undo_clear = 551,
    pattern_grid_node = 552,         // payload: node copy (the interface keeps the record)
    shape_editor_node_refresh = 553, // payload: node copy
    product_title = 554,             // text: product title
    main_layout = 555,
    shape_editor_shape = 556,        // e: shape index; payload: the shape
    preview_end = 557,
    morph_preview_shape = 558,       // x: at the shape; payload: the morphed shape
    morph_request_served = 559,
    morph_position = 560,            // x: morph position
    morph_position_linked = 561,     // x: morph position, also the linked values
    multi_shape_undo = 562,          // e: a snapshot of every shape exists
    pattern_grid_recall = 563,       // e..h: recall record
    pattern_grid_engine_on = 565,
    pattern_grid_engine_off = 566,
    pattern_grid_rate = 567,         // e: rate
    midi_learn_state = 568,          // e, f, g, x, y; payload: the MIDI map
    activity_blink = 569,
    block_edit_mode = 570,
    selection_range = 571,           // x, y, z: selection
    node_editor_kind = 575,          // e: editor kind
    shape_speed = 576,               // e: shape index, x: speed
    shape_header = 577,              // e: shape index, f, g: header pair
    shape_replace = 578,             // e: shape index; payload: the shape (the shown one after a grid curve)
    shape_segments_flash = 579,
    node_editor_state = 580,         // payload: the editor's child-property state
    tool_message = 582,              // text: message
    shape_editor_closed = 583,
    preference_changed = 584,        // e: preference, f: value stored
    random_seeds = 585,              // e: random mode, f: category; payload: the nine seeds
    note_levels = 586,               // payload: 128 note levels
};

constexpr int32_t kFirstToInterface = flash_shape_tile;
constexpr int32_t kLastToInterface = note_levels;

// Interface to engine.
enum ToEngine : int32_t
{
    open_shape_editor = 1002,
    open_shape_editor_block = 1003,  // as open_shape_editor, in block edit mode
    reopen_shape_editor = 1004,
    set_preference = 1005,
    send_node_copy = 1006,
    close_shape_editor = 1007,
    surface_tick = 1008,             // asks for nothing
    host_values_after_load = 1009,
    load_preset = 1010,              // through the preset fade
    load_preset_lock_0 = 1011,       // at once, keeping the controls of lock mode 0
    load_preset_lock_2 = 1012,       // ... of lock mode 2
    load_preset_lock_1 = 1013,       // ... of lock mode 1
    replace_shape_list = 1014,
    import_groove = 1015,
    random_parameters_applied = 1016,
    save_preset = 1017,
    insert_shape = 1018,
    remove_shape = 1019,
    start_with_shape = 1020,
    reverse_shapes = 1021,
    scale_shapes = 1022,
    random_envelope_set = 1023,
    random_wobble_set = 1024,
    copy_second_half_to_first = 1025,
    copy_first_half_to_second = 1026,
    swap_shape_lists = 1027,
    wave_shape_set = 1028,
    random_math_cascade = 1029,
    builtin_wave_shape = 1030,
    pulse_width_morph = 1031,
    basic_morph = 1032,
    basic_groove = 1033,
    preset_list = 1034,
    midi_learn_mode = 1035,
    midi_learn_arm = 1036,
    midi_learn_clear_all = 1037,
    keep_midi_learn = 1038,
    midi_learn_done = 1039,
    midi_learn_report_gate = 1040,
    midi_assign = 1041,
    mpe_flags = 1042,
    load_oscillator_shapes = 1043,
    preview_note_on = 1044,
    preview_note_off = 1045,
    write_default_midi_mapping = 1046,
    preset_bar_text = 1047,
    preset_bar_flag_1 = 1048,
    preset_bar_flag_2 = 1049,
    preset_bar_number = 1050,
    preset_bar_star = 1051,
    preset_bar_fv = 1052,
    random_parameters = 1053,
    set_lock_mode = 1054,
    editor_height = 1055,
    manual_group = 1056,
    take_shape_curve = 1057,         // keeps the shape's pattern ints
    refresh_shape_tile = 1058,
    replace_shape = 1059,
    straight_shape = 1060,
    pattern_optimize_a = 1061,       // the pattern-grid optimisation, with the Alt key's variant
    pattern_optimize_b = 1062,       // ... its other variant
    copy_node_shapes = 1063,
    refresh_all_shape_tiles = 1064,
    insert_new_shape = 1065,
    insert_shape_at_current = 1066,
    append_shape = 1067,
    delete_shape = 1068,
    restore_shape_snapshot = 1069,
    clear_shape_snapshot = 1070,
    reorder_shapes = 1071,
    pattern_select_shape = 1072,
    ask_curve_flash = 1073,
    ask_curve_flash_notify = 1074,
    pattern_announce = 1075,
    send_master_label = 1076,
    undo_step_drag = 1077,           // the value before a knob drag
    undo_step_choice = 1078,         // the previous value of a choice
    set_undo_value = 1079,
    undo_value = 1080,
    redo_value = 1081,
    set_display_unit = 1082,
    pattern_grid_mode = 1083,
    pattern_level_deeper = 1084,
    pattern_rate_cycle = 1085,
    pattern_recall = 1086,
    pattern_keep = 1087,
    pattern_preview_cell = 1088,
    pattern_back_level = 1089,
    pattern_hive_step = 1090,
    pattern_numbers_top = 1091,      // all three pattern numbers at the top level
    pattern_numbers = 1092,          // all three pattern numbers at level h
    shape_morph_mode = 1093,
    pencil_mode = 1094,
    grid_x = 1095,
    grid_y = 1096,
    grid_xy_link = 1097,
    grid_snap = 1098,
    install_factory_presets = 1099,
    send_display_list = 1100,
    clear_shot_notes = 1101,
    role_value = 1102,
    role_source = 1103,
    child_property_release = 1104,
    set_shape_speed = 1105,
    set_shape_header = 1106,
    no_handler_1107 = 1107,          // no command: passed over, freed unexecuted
    groove_lock = 1108,
    keep_retime_rate = 1109,
    import_groove_and_lock = 1110,
    kick_reference = 1111,
    preset_category = 1112,
    kick_sync_on = 1113,
    kick_sync_off = 1114,
    randomize_now = 1115,
    randomize_section = 1116,
    no_handler_1117 = 1117,          // no command: passed over, freed unexecuted
    apply_seed_code = 1118,
    random_category = 1119,
    random_mode_on = 1120,
    random_mode_off = 1121,
    new_seed_randomize = 1122,
    fresh_seeds_randomize = 1123,
    midi_reset = 1124,
    resend_labels = 1128,
    force_refresh = 1129,
};

constexpr int32_t kFirstToEngine = open_shape_editor;
constexpr int32_t kLastToEngine = force_refresh;
}

// Component messages: ids the interface's components post to each other (never queued in a
// ring). 0 .. 25 are the preference toggles, 10000 + i the shape editor's preview tile i.
namespace sorbel::ui
{
enum ComponentMessage : int
{
    close_shape_editor = 5000,        // the shape-editor window asks to be closed
    add_button_hover = 5028,          // the pointer entered an add button
    surface_edited = 5079,            // a value was edited on the surface: the preset is modified
    veil_flash = 5080,                // a short fade from black
    show_element_help = 5081,         // the surface's help text changed
    open_support_page = 5082,
    import_packs = 5083,
    kick_sync_start_moved = 5084,     // the kick-sync panel's start handle moved
    kick_sync_exit = 5085,            // the kick-sync panel's "EXIT" was pressed
    load_kick_audio = 5086,           // the kick file chooser
    reload_kick_audio = 5087,         // the kick file named by the engine again
    reload_user_background = 5088,    // "alternategui.png" was added or removed
    toggle_about = 5095,
    midi_learn_off = 5097,
    midi_learn_on = 5098,
    top_bar_highlight = 5099,
    panel_changed_first = 5100,       // 5100 .. 5103: help or settings panel opened or closed
    panel_changed_last = 5103,
    lock_mode_none = 5122,            // 5122 .. 5126: no lock mode, lock modes 0, 1, 2 and the user's
    lock_mode_user = 5126,
    close_mutate_panel = 5127,
    toggle_bottom_keyboard = 5142,    // the keyboard marker file was created or removed
    hover_help_none = 5149,           // 5149 .. 5217: hover help index id - 5150
    hover_help_base = 5150,
    add_button_help = 5183,           // hover help 33, also a look at the preset packs
    hover_help_last = 5217,
    add_button_press = 5276,
    add_button_right_press = 5277,
    surface_forward_first = 5322,     // 5322 .. 5331: randomizer and lock menu actions of the surface
    surface_forward_last = 5331,
    randomize_category_first = 5322,  // 5322 .. 5329: start the randomizer in category id - 5322
    randomize_category_last = 5329,
    randomize_stop = 5330,
    open_mutate_panel = 5331,
};
}
