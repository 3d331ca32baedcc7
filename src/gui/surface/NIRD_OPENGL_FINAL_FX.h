// The main control surface: it takes over the element list the engine sends (the display record of
// every control), derives which elements are special, which are shown and which are active,
// applies the engine's per-element updates and keeps the state its painter reads. The editor and
// the main component hand it the host parameters, preferences, oscillator previews, icons, the
// seed record, the host's identity and the audio state.
#pragma once

#include "engine/chain/NIRD_HOST_PARAM.h"
#include "gui/surface/SurfacePainter.h"
#include "messages/CommandPost.h"
#include "messages/FFX_Element.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class NIRD_KICK_SYNC;
struct KICK_SYNC_str;
class NIRD_MAIN_RANDOMIZER;
class NIRD_SHAPE_Short;

namespace sorbel
{
struct KnobTrailReport;
}

namespace sorbel::gui
{
// The surface value of a choice parameter at choice index `index` (rounded to the nearest, ties
// to even) among n choices: the last choice is 1.0 (also for a single choice), the first 0.
float surfaceValueOfChoice (float index, int n);

// A user background picture: the file when it holds a PNG or JPEG image whose sides are 1 to 8192
// (read from its header before anything is decoded), else an invalid image.
juce::Image loadUserBackground (const juce::File& file);

// A float pixel rectangle as whole pixels: its edges rounded to the nearest, then grown by 2 px on
// every side (a negative side becomes 0).
juce::Rectangle<int> roundedAndGrown (juce::Rectangle<float> r);
}

class NIRD_OPENGL_FINAL_FX : public juce::Component, public POST_COMMAND, private juce::Timer
{
public:
    static constexpr int kPreferences = 26;
    static constexpr int kOscillatorPreviews = 312;
    static constexpr int kElements = 256;     // the per-element tables
    static constexpr int kLargestList = 255;  // a longer list is refused
    static constexpr int kMasterSlots = 32;
    static constexpr int kPointNames = 5;
    static constexpr int kLayerFlags = 5;     // the layer images redrawn by flag: 0, 1, 2, 5 and 6

    NIRD_OPENGL_FINAL_FX();
    ~NIRD_OPENGL_FINAL_FX() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // The surface swallows every key while it has focus.
    bool keyPressed (const juce::KeyPress&) override { return true; }
    bool keyStateChanged (bool) override { return true; }
    void handleCommandMessage (int id) override;

    // ---- the element list and its updates from the engine

    // Takes `list` over with its records and their shape stores and derives every table from it.
    // A null list or one of 256 or more entries is refused: the surface keeps its current list
    // and the caller keeps (and frees) the refused one. True when the list was taken.
    bool set_FFX_List_And_Rebuilt_OPENGL (std::vector<FFX_Element*>* list);
    // One element update. The shape and the trail are read here; the record that carried them
    // keeps and frees them (the engine lends them from its pool).
    void set_FFX_UPDATE_OPENGL (int index, int gridColumns, int gridRows, int shapeCount, float value, float value2,
                                float value3, bool pendingThird, const NIRD_SHAPE_Store* shape,
                                const sorbel::KnobTrailReport* trail);
    // Replaces the element shape of a curve display (the shape is read, not kept).
    void set_FFX_UPDATE_WTS_OPENGL (int index, const NIRD_SHAPE_Store* shape);
    // Sets (text) or clears (null text or reset) an element's value text.
    void set_FFX_Label_Value (int index, const char* text, bool reset);
    // The loaded preset's "name_=_=_category" text: its two lines and a fade from 1.0.
    void show_loaded_preset (const juce::String& text);
    void update_HIDE_SHOW_FFX();
    void update_ACTIVE_OR_SLAVE();
    void update_VISUAL_DST_SRC();
    void delete_HIDE_SHOW_FFX_MAP();
    void clear_and_delete_FFX_ALL_ELEMENTS();

    // ---- drawing requests

    // The element's dirty flag, then a repaint; nothing for a position without a record.
    void mark_dirty (int index);
    // Every element and the five layer flags dirty, then a repaint; a plain repaint while no
    // element exists.
    void full_redraw();
    // Layer flag of layer image 0, 1, 2, 5 or 6 (other layers have none).
    void set_layer_dirty (int layer);
    bool is_layer_dirty (int layer) const;

    // ---- what the painter reads

    int element_count() const noexcept { return elements != nullptr ? (int) elements->size() : 0; }
    // The record at position i, or null (also outside the list).
    FFX_Element* element (int i) const noexcept;
    bool is_element_shown (int i) const;
    bool is_element_active (int i) const;

    // ---- the shell's hand-overs

    // The chain's host parameters (not owned). Every parameter with an element of the list that is
    // not in a change gesture gives that element its current value, once.
    void take_host_parameters (NIRD_HOST_PARAM_LIST* list);
    NIRD_HOST_PARAM_LIST* host_parameters() const noexcept { return host_params; }

    // Applies interface preference `index` (0 .. 24; others are ignored) to the surface
    // (SurfacePreferences.cpp). `notify`: the user changed it, so a change that needs a restart
    // says so.
    void set_Preference (int index, bool value, bool notify);

    // Replaces oscillator preview i (0 .. 311) by `values` (32 floats, taken over) and its path.
    void set_oscillator_preview (int i, float* values);

    // Releases the user background and loads "alternategui.png" from `folder` again.
    void reload_user_background (const juce::File& folder);

    std::vector<FFX_Element*>& element_list() noexcept { return *elements; }

    // The timer's work, also called by tests that drive the clock themselves.
    void timerCallback() override;

    // ---- element tables (indexed by list position)

    std::array<std::unique_ptr<NIRD_SHAPE_Short>, kElements> element_shapes;  // curve displays only
    std::array<float, kElements> shape_zoom {};  // zoom factor of each curve display's shape
    std::array<bool, kElements> element_active {};
    std::array<bool, kElements> element_dirty {};
    std::array<bool, kElements> element_shown {};
    std::array<bool, kLayerFlags> layer_dirty {};
    bool deferred_layer5 = false;

    // Master slots: the second value of the element bound to each slot and that element.
    std::array<float, kMasterSlots> master_values {};
    std::array<int, kMasterSlots> master_element {};
    std::array<int, kElements> element_master_slot {};
    std::array<uint64_t, kElements> slave_masks {};  // bit b: active only while slot b is on

    // Hide/show map.
    std::array<std::unique_ptr<std::vector<int>>, kElements> switch_targets, selector_targets;
    std::array<bool, kElements> hidden_by_switch {}, selector_controlled {}, selector_shown {};

    // Visual links: destination, link number (-1 none), kind (1 range, 2 offset, 3 shape) and the
    // link values by kind (column 0 unused).
    std::array<int, kElements> visual_destination {};
    std::array<int, kElements> visual_link {};
    std::array<int, kElements> visual_kind {};
    std::array<std::array<float, 4>, kElements> visual_values {};

    std::array<bool, kElements> pending_third {};
    std::array<float, kElements> pending_third_value {};

    // ---- special elements (-1: none)

    struct Specials
    {
        int kick_edit = -1, start_delay = -1, lfe_adsr_switch = -1, velocity_response = -1;
        int unit_source = -1, unit_destination = -1;
        int main_osc = -1, reverb_level = -1, select_mod_fx = -1, filter_circuit = -1, post_slave = -1, unison = -1;
        int lfo_morph_destination = -1, lfe_morph_destination = -1, lfo_rate = -1, lfo_morph = -1, lfe_rate = -1,
            lfe_morph = -1;
        int zidure = -1, bow = -1, harmonic = -1, flip = -1, scale = -1, strength = -1, symmetry = -1;
        int warp_mode = -1, chord = -1, spread = -1, filter_cutoff = -1, filter_on = -1, osc_shape = -1,
            mod_fx_shape = -1;
        int groove = -1, selection_start = -1, selection_length = -1, selection_switch_1 = -1,
            selection_switch_2 = -1, morph_source = -1;
        int lfo_adsr = -1, lfe_adsr = -1;
        std::array<int, kPointNames> point_lfo { -1, -1, -1, -1, -1 };
    };
    Specials specials;
    // Point-name pairs: the element naming a point and the element it points at; the copies hold
    // the naming elements.
    std::array<std::array<int, 2>, kPointNames> point_names {};
    std::array<int, kPointNames> point_name_copies {};

    std::array<bool, 5> section_flags {};  // A .. E
    std::array<bool, 2> selection_switches {};
    float selection_start = 0.0f, selection_length = 0.0f;
    bool morph_source_changed = false;
    int groove_base = 4;

    // ---- theme, animations and timer state

    struct Theme
    {
        float edit_glow = 0.0f;
        bool flag = false;
        std::array<float, 7> first {};   // element parameters 25 .. 31
        bool second = false;              // element parameter 32 above 0.5
        std::array<float, 7> third {};   // element parameters 33 .. 39
        std::array<float, 3> colour {};  // red, green, blue 0 .. 1
        juce::uint32 argb = 0xff000000;
    };
    Theme theme;
    int full_redraw_countdown = -1;
    float full_redraw_delay = 0.0f;
    bool warp_chord_overlay = false;
    bool kick_sync_on = false;
    int trail_activity_count = 0;
    int last_edited = -1;
    int pressed_element = -1;          // the knob a press or drag holds
    float kick_sync_start = 0.0f;      // the start-delay value the kick-sync panel shows and moves (5084)

    juce::String loaded_preset_text, preset_name_line, preset_category_line;
    float loaded_preset_fade = 0.0f;
    bool groove_lock_on_load = false, keep_retime_rate = false;
    float help_fade = 0.0f;

    bool fast_animation = true;
    juce::uint32 previous_call_ms = 0, previous_work_ms = 0;
    int list_request_counter = 0;
    int timer_period_ms = 5;

    // ---- layout

    float aspect = 1.0f;
    std::array<juce::Rectangle<float>, 7> zones;         // R0 .. R6
    std::array<juce::Rectangle<float>, 4> mutate_boxes;  // M0 .. M3
    juce::Rectangle<int> kick_sync_bounds;                // the unison element, rounded and grown by 2 px
    std::unique_ptr<NIRD_MAIN_RANDOMIZER> randomize_holder;

    // ---- the shell's state

    float veil_level = 0.0f;
    std::array<bool, kPreferences> preferences {};
    std::array<std::unique_ptr<float[]>, kOscillatorPreviews> oscillator_previews;
    std::array<juce::Path, kOscillatorPreviews> oscillator_paths;
    juce::Path icons[2];
    std::array<uint64_t, 9> seeds {};
    int random_category = 0;
    bool random_mode = false;
    float randomize_flash = 0.0f;
    bool audio_running = false;
    bool effects_idle = false;
    int format_code = 0;
    juce::String host_name;
    juce::Image user_background;
    // Draws the element layers and the overlays; keeps the layer images between paints.
    sorbel::gui::SurfacePainter painter;
    bool preset_packs = false;
    std::array<bool, kElements> user_locks {};
    std::array<bool, 4> lock_mode_flags {};
    // Lock mode 0 (none) or 1..4 into the flags; entering the user mode (4) reads the user lock
    // table again at its next use, since another instance may have written it.
    void set_lock_mode (int mode)
    {
        for (int i = 0; i < 4; ++i)
            lock_mode_flags[(size_t) i] = mode == i + 1;
        if (mode == 4)
            lock_table_stale = true;
    }
    bool midi_learn_mode = false;
    int hover_help = -1, shown_help = -1;
    bool about_open = false;
    bool mutate_panel_open = false;

    // ---- edit path and pointer state (SurfaceEdit.cpp, SurfaceInput.cpp, SurfaceHover.cpp)

    // The one way an edit reaches the engine: writes the host parameter (with its gesture by edit
    // mode 0 set, 1 begin drag, 2 end drag, 3 complete with undo, 4 complete without undo), updates
    // the element, couples the special elements, switches on the masters of a slave and records
    // the undo steps. With `apply` false it only asks the engine for the value text. True when the
    // element's label starts with "+" or "*" (its value label shows the value).
    bool _____Set_Parameter_from_GUI (bool fromClick, bool apply, int index, int mode, float value);
    // Switches on every element bound to master slot 0 .. 31, then posts 1128.
    void Activate_Master (int slot);
    // Switches on (1.0) every element whose host parameter's element label holds `name`.
    void set_VST_Value_from_Name (const juce::String& name, float unused);
    // The surface theme from theme element `e`; a theme button's press keeps 0.44 in place of its
    // seventh values.
    void take_theme (const FFX_Element& e, float glow, bool fromButton);
    // Flips element `index`'s user lock entry and writes the whole table back.
    void toggle_user_lock (int index);
    // Hands the press state to the painter's pointer marks.
    void show_pointer_marks();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent& e) override { mouseMove (e); }
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // Knob press and drag.
    bool pressed = false;
    float drag_start_value = 0.0f;
    bool pulse = false;  // fine drag: shift or the right button at the press
    float pulse_phase = 0.0f, pulse_value = 0.0f;
    int drag_steps = -1;
    struct PendingPress
    {
        bool on = false;
        int element = -1;
        float value = 0.0f;
    };
    PendingPress pending_press;
    juce::Point<int> pointer_restore;
    bool pointer_hidden = false;
    struct ButtonRelease
    {
        bool on = false;
        int element = -1;
    };
    ButtonRelease momentary_release;

    // Menus. The press names the menu it wants; the surface's menu code shows the requested one
    // (the deferred morph, lock and knob menus on the timer's next working tick).
    enum class PressMenu
    {
        none,
        start,
        randomizer,
        midi_assign,
        groove
    };
    PressMenu press_menu = PressMenu::none;
    int press_menu_element = -1;
    bool menu_open = false;
    struct MorphMenuRequest
    {
        bool on = false;
        int destination = -1;
        std::unique_ptr<NIRD_SHAPE_Store> shape;
        int shape_count = 0;
        bool fewer_than_10 = false, more_than_1 = false;
        float source_value = 0.0f;
        int source = -1;
    };
    MorphMenuRequest morph_menu_request;
    bool lock_menu_request = false;
    ButtonRelease knob_menu_request;

    // Randomizer controls and the user lock table (the flashes and the learn panel's state are
    // among the display state below).
    bool seed_in_clipboard = false;
    bool lock_table_stale = true;

    // Hover.
    juce::Point<int> last_pointer;
    // (the pointer marks on knobs the painter reads are `painter.pointer`'s; the stepper arcs,
    // zone and box hover flags are among the display state below)
    bool knob_hover_restart = true;  // the previous move ended over no element
    bool stepper_hovered = false;
    bool curve_hover = false, curve_button = false;
    int help_element = -1;
    juce::String help_text;

    // Wheel.
    float zoom_accumulator = 0.0f, zoom_feedback = 0.0f;
    float wheel_glow = 0.0f;
    float wheel_memory = 0.5f;
    int wheel_memory_element = -1;

    // The system clipboard as plain text (tests put in their own).
    std::function<std::string()> read_clipboard;
    std::function<void (const juce::String&)> write_clipboard;

private:
    // Pointer work (SurfaceInput.cpp, SurfaceHover.cpp).
    // The press itself; a context menu it names opens after it.
    void press (const juce::MouseEvent&);
    void press_curve (const juce::MouseEvent&, int i);
    // Asks for the morph menu of curve display `destination` (a copy of its shape goes with it).
    void request_morph_menu (int destination, int source, float sourceValue);
    void press_knob (const juce::MouseEvent&, int i);
    void learn_click (const juce::MouseEvent&, int i);
    bool press_sub_button (juce::Point<float> p, int i);
    void press_plain_button (int i);
    void press_randomize (int zone);
    // Switches on the masters element i needs (slots 0 .. 30 that are off); `announce`: 1129 for each.
    int switch_on_masters_of (int i, bool announce);
    void hover_knob_steppers (int i, float dx, float radius, float cx, float cy);
    void take_help (int i);
    void find_specials_at_take_over();
    void bind_masters();
    void build_hide_show_map();
    // A switch or selector acts on curve displays, knobs and button grids only.
    bool can_be_hidden (int t) const;
    // The sections a master slot switches: slot 0 section B, slot 2 sections A and C, slot 3 D.
    void set_section_flags (int slot, bool isOn);

    std::unique_ptr<std::vector<FFX_Element*>> elements;
    NIRD_HOST_PARAM_LIST* host_params = nullptr;

public:
    // ---- display state of the element families (painting reads it; input and the timer drive it)

    // The engine's playhead style flags (host playing, second style): curve displays draw their
    // play and level lines only while the first is set or the second clear.
    void set_playhead_flags (bool hostStopped, bool secondStyle);
    bool playhead_playing = true, playhead_second = false;

    // About screen: openness 0..1 (drawn instead of the surface while above 0), the pointer over
    // its web-address line and that line's hover fade.
    float about_openness = 0.0f;
    bool link_hover = false;
    float link_hover_fade = 0.0f;

    // Randomizer section: its fade (the controls show while above 0), per zone R0 .. R6 the
    // pointer-over flag, the hover fade and the click flash (R0's flash is `randomize_flash`),
    // the paste button's fade.
    float randomizer_fade = 0.0f;
    std::array<bool, 7> zone_hovered {};
    std::array<float, 7> zone_hover_fade {};
    std::array<float, 7> zone_flash {};
    float paste_fade = 0.0f;

    // Mutate panel: fade and, per box M0 .. M3, pointer-over flag, hover fade and click flash.
    float mutate_panel_fade = 0.0f;
    std::array<bool, 4> mutate_hovered {};
    std::array<float, 4> mutate_hover_fade {};
    std::array<float, 4> mutate_flash {};

    // The element under the pointer (-1 none), outlined while the learn panel shows.
    int hovered_element = -1;
    // Pressing a knob (its flag, the hovered knob and its level are `painter.pointer`'s): the
    // knob pressed last, the press highlight p, pulse g2 and glow g1 of its ring.
    int last_pressed_element = -1;
    float press_highlight = 0.0f, press_pulse = 0.0f, press_glow = 0.0f;

    // The hovered curve display's edit icon: the display (-1 none), its hover fade and the fade of
    // the curve button under the pointer; the zoom preview rectangle (pixels) and peak 0..1.
    int hovered_curve = -1;
    float curve_hover_fade = 0.0f, curve_button_fade = 0.0f;
    juce::Rectangle<float> zoom_preview;
    float zoom_peak = 0.0f;
    // Trails: their activity fade (the count is `trail_activity_count`).
    float trail_activity_fade = 0.0f;

    // Stepper arcs over a knob half: the double-click flash (level, left half, centre, inner and
    // outer size in pixels) and the hover arc (fade, left half, centre, knob width and height).
    struct StepperArcs
    {
        float flash = 0.0f;
        bool flash_left = false;
        juce::Point<float> flash_centre;
        float first_size = 0.0f, second_size = 0.0f;
        float hover = 0.0f;
        bool hover_left = false;
        juce::Point<float> hover_centre;
        float width = 0.0f, height = 0.0f;
    };
    StepperArcs stepper;

    // MIDI learn: the banner flash and the panel fade, the two options (upper, lower), the armed
    // target (its element and the learn-wait angle in radians), and the map to badge.
    float learn_flash = 0.0f, learn_fade = 0.0f;
    bool learn_upper_option = false, learn_lower_option = false;
    bool learn_armed = false;
    int learn_element = -1;
    float learn_wait_angle = 0.0f;
    struct MidiMapEntry
    {
        int channel = 1, control = 0, host_index = -1;
    };
    std::vector<MidiMapEntry> midi_map;

    // The oscillator preview the shape knob selects last; the voice map draws from it.
    int selected_preview = 0;
    // Counts the lists taken over: drawings of a previous list's elements leave the layers.
    int list_generation = 0;

    // ---- timer animations, menus and the engine rows (SurfaceTimer, SurfaceMenus, SurfaceContextMenus, SurfaceRows)

    // The maker's preset-sharing page, opened from the randomizer menu.
    static constexpr const char* kSharePage = "https://tovek.audio/share";
    // A path travelling in a record must fit its 512-byte text with the terminator.
    static constexpr int kLongestPath = 511;

    // Seconds since the clipboard was last read for a seed code.
    float clipboard_poll_clock = 0.0f;
    // The list generation the morph and knob requests were made for: a list taken over since then
    // drops them.
    int morph_request_generation = 0, knob_request_generation = 0;

    // The randomizer's actions shared by its buttons and its menu: the category's seed code to the
    // clipboard, the clipboard's text to the engine as a seed code, and stopping (locking off first).
    void copy_seed_code();
    void paste_seed_code();
    void stop_randomizer();
    // Shows the context menu the press named (start, randomizer, MIDI-assign or groove), then forgets it.
    void show_press_menu();
    void show_start_menu();
    void show_randomizer_menu();
    void show_midi_assign_menu (int element);
    void show_groove_menu (int element);
    // The deferred menus the timer serves; the morph menu returns false when a short-cut ended the tick.
    void serve_lock_menu();
    bool serve_morph_menu();
    void serve_knob_menu();
    // The lock items both lock menus share: 11 all, 12 none, 4 invert, 13 exit or enter, 14 .. 16
    // the masks of lock modes 0 .. 2. Returns false for any other id.
    bool apply_lock_item (int id);
    // Chooses a wavetable file and asks the engine to load it into node (level, node).
    void import_wavetable (int level, int node);
    // The fades, flashes and angles of the working tick, after the deferred menus.
    void advance_animations (float dt);
    // Engine rows: undo state with a knob value (525), MIDI-learn state (568), randomizer result (585).
    void take_undo_value (int index, float value);
    void take_midi_learn_state (bool learnOn, bool upperOption, bool lowerOption, const void* mapList);
    void take_random_seeds (bool randomOn, int category, const void* seedRecord);

    // The grooves folder's help file, written when missing.
    static constexpr const char* kGrooveHelpName = "Using Your Own MIDI Grooves.txt";
    std::vector<juce::File> listed_grooves;  // the groove menu's files, by id 1000 + k

    // ---- the kick-sync panel (NIRD_KICK_SYNC.cpp, placed and shown by the layout)
    std::unique_ptr<NIRD_KICK_SYNC> kick_sync_panel;
    // Row 540: the panel copies what it draws from a new capture (the record frees the capture).
    void take_kick_capture (const KICK_SYNC_str* capture);
};
