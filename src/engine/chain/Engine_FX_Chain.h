// The effect graph of one instance: a two-level tree whose top chain owns one slot chain per effect
// slot, the modulation chain, the master list (the controls of the surface and the host
// parameters), the nine display layers, the node lookup caches and the per-level rows. The top
// chain builds itself from the structure document, runs every node and slot per sub-block, keeps
// the MIDI map and learn state and hands its host parameters to the processor.
#pragma once

#include "engine/chain/KnobConsumers.h"
#include "engine/chain/NIRD_HOST_PARAM.h"
#include "engine/chain/NodeRunList.h"
#include "engine/chain/PresetBarText.h"
#include "messages/CommandPost.h"
#include "messages/FFX_Element.h"
#include "messages/MidiMapList.h"
#include "messages/ShotNote.h"
#include "platform/EngineClock.h"
#include "shapes/SGProcessorEditorUpdate.h"
#include "shapes/SGProcessorRoom.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class Engine_FX;
struct SlotCall;
class fast_Bezier;
class SG;
class SG_Processor;
class SG_ProcessorLookup;
struct SG_RECORD;
class SORBEL_RandomLevelEstimator;
namespace sorbel
{
class JobWorker;
struct RandomizeRequest;
struct ImportRequest;
struct ImportResult;
struct RandomizeResult;
struct RandomValuesRequest;
struct RandomValuesResult;
struct ValueWrite;
struct PresetRequest;
struct PresetResult;
struct PresetPlan;
struct MidiMapPlan;
struct MidiMapRequest;
struct MidiMapResult;
struct ShapeMorphAt;
struct DisplaySnapshot;
struct DisplayListRequest;
struct DisplayListResult;
}

// Statistics the chain fills per sub-block.
struct NIRD_DSP_STATS
{
    int64_t sub_blocks = 0;
    int64_t node_passes = 0;   // sub-blocks in which the node processors ran
    int64_t slot_calls = 0;    // slot process calls
};

// The inputs of one Engine_FX_Chain::process_Stereo call: one sub-block, in place on left/right.
struct ChainCall
{
    bool nodes_only = false;        // the stopped path: the nodes, and only the slots of types 2, 6, 14, 21
    const juce::AudioPlayHead::CurrentPositionInfo* position = nullptr; // host position (required)
    float* left = nullptr;          // the sub-block, processed in place (required)
    float* right = nullptr;
    float* side_a_left = nullptr;   // side pair A, handed to the slots (null from the processor)
    float* side_a_right = nullptr;
    float* side_b_left = nullptr;   // side pair B: the processor's dry copies on the playing path
    float* side_b_right = nullptr;
    NIRD_DSP_STATS* stats = nullptr;
    bool* follow_transport = nullptr; // the processor's follow-host-transport flag, written by type 6
    float* transport_value = nullptr; // ... and its transport value
    juce::MidiBuffer* midi = nullptr; // MIDI of the rendered stretch; events counted from its start (required)
    int start = 0;                  // this sub-block's first sample within the stretch
    int n = 0;                      // samples, 1..64
    void* wave_tables = nullptr;    // the wave-table record list, or null
    int latency = 0;                // samples, handed to the slots
    bool editor_open = false;       // to the slots
    float velocity = 0.0f;          // last note-on velocity 0..1, to the nodes
    float note = 0.0f;              // last note-on's first data byte as 0..1, to the nodes
    bool offline = false;           // rendering offline with forced x16: to the slots
    bool non_realtime = false;      // the host renders offline (blocking allowed): to the slots
    bool legato = false;            // the MIDI-shot engine's legato flag: no retrigger, to the nodes
    bool slots_rest = false;        // the nodes only: the slot chains keep what they hold (silent output)
};

class Engine_FX_Chain : public POST_COMMAND
{
public:
    static constexpr int kLevels = 512;
    static constexpr int kCacheNodes = 16;
    static constexpr int kDisplayNodes = 9;
    static constexpr int kSubBlock = 64;
    static constexpr int kMaxMidiWindow = 1024;
    // Modulation nodes read from one structure document. Real documents hold a few hundred; the
    // bound keeps the link walks of the repair and the node wiring (which recurse along parent
    // links) well inside a host thread's stack, and their time short, for damaged or hostile files.
    static constexpr int kMaxModulationNodes = 2048;

    // rack, level, index: the chain's identity (top chain 0, 0, -1; slot chains rack, -1, position).
    // curveTables and roleProcessors are the processor's (not owned); hostParams is the list a
    // slot chain receives from its top chain (null for the top chain, which creates its own).
    Engine_FX_Chain (int rack, int level, int index, fast_Bezier* curveTables,
                     std::vector<SG_Processor*>* roleProcessors, NIRD_HOST_PARAM_LIST* hostParams = nullptr);
    ~Engine_FX_Chain();
    Engine_FX_Chain (const Engine_FX_Chain&) = delete;
    Engine_FX_Chain& operator= (const Engine_FX_Chain&) = delete;

    //==== tree, lookup and preparation
    void COMMAND_get_ENGINE_POST_To_GUI (std::vector<COMMAND_POST*>* out);
    // This chain and every slot chain (also those built later) post from `pool` (not owned).
    void lend_records_from (sorbel::RecordPool* pool);
    // rate in Hz, latency in samples; prepares every slot and the modulation nodes.
    void prepareToPlay (double sampleRate, int latency);
    void set_PREFERENCES_Compute_Waveforms (bool on);
    // Node by identity: a slot parameter node for level < 0 (node index clamped), a modulation
    // node for levels 0..511 (through the lookup cache), else null.
    SG* get_SG (int rack, int level, int effect, int node);
    // The node a host parameter's master stands for (get_SG of the master's place), kept in the
    // entry for the structure as it stands.
    SG* host_param_node (NIRD_HOST_PARAM& p, const SG& master);
    // The node host_param_node found for entry p, while it still stands for this structure (a
    // slot chain's own lookup differs: none there), else null.
    SG* known_host_param_node (const NIRD_HOST_PARAM& p) const noexcept;
    // Asks for the lines the host update of entry i and the few after it reads.
    void ask_for_update_lines (const NIRD_HOST_PARAM_LIST& list, size_t i) const noexcept;
    // Whether the host updates of this thread take the knobs the values pass found (on by default;
    // tests turn it off to set every knob through the lookup and compare).
    static void set_known_knobs_taken (bool on) noexcept { known_knobs_taken = on; }
    static inline thread_local bool known_knobs_taken = true;
    void set_CURRENT_NOTE_MIDISHOT (int note, int value);
    bool get_MIDISHOT_IS_LEGATO() const;
    bool get_READAHEAD() const;
    float* get_new_simplified_OSC_waveform_32 (int waveform) const;
    void Wake_Up_GUI();
    void Update_Morph_TRANSFORMED() { Wake_Up_GUI(); }
    void SG_Process_Collect_FX_SG_Proc (std::vector<SG_Processor*>* list);
    void SG_clean_delete_SG_Proc_CHAIN_list();
    void SG_Process_Delete();
    void Down_SG_CHAIN_One_Level_Above_Level (int level);
    void Global_Reassign_FX_CHAIN (int oldLevel, int oldNode, int newLevel, int newNode);
    // 1: child's parent link names parent; 2: same level and child reads parent in input `*role`.
    static int are_they_parent_and_child (const SG* parent, const SG* child, int* role);
    // The bottom nodes under a node (each once), as the last repair listed them; read before the
    // next list is made (a later one may move them).
    std::span<SG* const> find_most_bottom_child_list (SG* node);
    std::span<SG* const> find_most_bottom_child_list_STOP_AT_SGC (SG* node);
    SG* get_PARENT_SG_move_this_one_auto (int rack, int level, int effect, int node);
    void LV_delete_on_same (SG* node, bool);
    // The first node of the chain whose label holds the text; the bytes form makes no string (for
    // the audio thread), and the string form is that search on the text's UTF-8.
    SG* Get_SG_containing (const juce::String& text) const;
    SG* Get_SG_containing_bytes (std::string_view utf8) const noexcept;
    void Enable_SG_EDITOR_SGC_Prop (bool on, int rack, int level, int node);
    // Removes every modulation node and slot chain (before a structure document is read).
    void delete_children_and_nodes();

    //==== structure document and rebuild
    // Start-up: builds the chain from a decoded structure document (root "DFX") and rebuilds it.
    // With no document, another root or no "PGUI" settings the chain is left empty but working
    // (display layers only, no host parameters), `structure_problem` says why and the result is
    // false.
    bool build_from_structure_document (const juce::XmlElement* root, std::vector<SG_Processor*>* roleProcessors,
                                        bool send);
    juce::String structure_problem;
    void load_XML_NIRD_FX (juce::XmlElement* element, std::vector<SG_Processor*>* roleProcessors);
    void Rebuild_FX_and_send_to_GUI (bool send, bool);
    void Check_and_Correct_Missing_Connection_In_SG_PARENT();
    void MASTER_SG_CHAIN_Rebuild();
    void resend_MASTER_TOVEK_LOCK_WH_INFO (bool send);
    // Its first half: the surface's proportions posted; true when the display records follow.
    bool post_surface_ratio();

    //==== host parameters
    void HOST_PARAM_create_vector();
    NIRD_HOST_PARAM* HOST_PARAM_get_HOST_PARAM_from_MASTER_SG (SG* master, int masterIndex);
    // Reads every host value into the master nodes and their nodes; the number of changed entries
    // (plus one while the "Chaos" choice stands above 0.5).
    int HOST_PARAM_update_from_host (bool resync, bool playing, bool = false, bool = false);
    void HOST_PARAM_init_all_values_before_preset_Load (bool);
    // shapesReplaced: the caller (a load's or a randomize's apply) may also have replaced shapes or
    // records, which no value shows, so every processor is set up again; without it only the
    // knobs the moved values reach are.
    void HOST_PARAM_update_all_values_after_preset_Load (bool fromHostState, bool keepBuffers, bool keepMidiMap = false,
                                                         bool shapesReplaced = false);
    float get_HOST_PARAM_shape_morph (int masterIndex);
    int numHostParameters() const noexcept { return host_params != nullptr ? (int) host_params->size() : 0; }
    NIRD_HOST_PARAM_LIST* host_param_list() const noexcept { return host_params; }
    // The clock that dates host automation (the processor hands its own; tests drive it).
    const sorbel::EngineClock* clock = &sorbel::EngineClock::system();

    //==== presets (ChainPreset.cpp)
    // Loads `document` when given (taken over; its root must be "PRESET"), else the preset text
    // file at `path`; `productTitle` (or, when empty, the chain's own) names the expected header. A
    // failure posts one report (a preset::LoadReport id, error = id - 527) and leaves the patch and
    // the category unchanged. mode: the preset load mode, and the category code of a document load.
    // Returns the category code.
    int Load_TOVEK_Preset (const juce::String& path, const juce::String& productTitle,
                           std::unique_ptr<juce::XmlElement> document, int mode);
    // Appends "Preset_Data" (chain settings and one "PR" child per master with a preset position)
    // to `element`; editorHeight > 0 is written as "GUIH"; hostState adds the host-only values.
    void fill_XML_NIRD_PRESET (juce::XmlElement* element, int editorHeight, bool hostState, bool = false);
    // Applies a "Preset_Data" element; null does nothing.
    void Load_XML_NIRD_PRESET (juce::XmlElement* presetData, bool respectLocks, bool hostState);
    // The same preset load in the steps the job worker splits it into (PresetJob.h): the
    // preparation (worker; reads the file and the chain, writes nothing; a preset that cannot be
    // used gives a result holding only its report) and the apply (audio thread, allocates nothing;
    // posts the report of a failed load; returns the category code, or -1 with nothing applied when
    // the structure was rebuilt since the request).
    std::unique_ptr<sorbel::PresetResult> prepare_preset_load (const sorbel::PresetRequest& request) const;
    // slotsCleared: the slots were cleared as the preset fade's silence began and have not run
    // since, so the load leaves them as they are (the role envelopes are reset all the same).
    int apply_preset_load (sorbel::PresetResult& result, bool slotsCleared = false);
    // A request for a load as Load_TOVEK_Preset takes it, with the chain's lock settings.
    void preset_request (sorbel::PresetRequest& out, int mode) const noexcept;
    // A preset's "Preset_Data" as writes (worker side) and those writes applied (audio side).
    void plan_preset_data (juce::XmlElement* data, bool respectLocks, bool hostState, int lockMode, bool grooveLock,
                           bool keepMidiLearn, sorbel::PresetPlan& out) const;
    void apply_preset_plan (sorbel::PresetPlan& plan) noexcept;
    // The MIDI map a load leaves when it does not keep the learned one, from the values `plan`
    // gives the nodes (worker side), and that map applied (audio side).
    void plan_midimap_reset (const sorbel::PresetPlan& plan, sorbel::MidiMapPlan& out) const;
    void apply_midimap_plan (sorbel::MidiMapPlan& plan) noexcept;
    // The map reset after a load that leaves the node values as they stand, with the mapping
    // file: in a real-time block it is placed on the job worker (the host-parameter indices are
    // refreshed here first), blocks rest while the worker reads and plans, and the commands
    // after it wait until it is applied; offline, and outside the host's blocks, it is made here.
    void reset_midimap_after_load();
    // The worker's part (reads the file and the chain, writes only the file when there is none)
    // and the apply (audio thread, allocates nothing; false with nothing applied when the
    // structure was rebuilt since the request, which is then to be placed again).
    std::unique_ptr<sorbel::MidiMapResult> prepare_midimap_reset (const sorbel::MidiMapRequest& request) const;
    bool apply_midimap_reset (sorbel::MidiMapResult& result) noexcept;
    void place_midimap_reset();
    // True from placing the reset until the worker has planned it (blocks rest meanwhile), and
    // until it is applied (the commands after it wait).
    bool midimap_resetting() const noexcept;
    bool midimap_reset_pending() const noexcept;
    // The map for the interface's learn report: the one a load prepared while the map is still
    // the one it left, else a new copy.
    sorbel::MidiMapList* midimap_for_report();
    // Entries the processor's mapping-file write keeps room for from the start: every host
    // parameter's assignment, and a map read from the user's file of some length beyond that.
    size_t mapping_write_entries() const noexcept;
    // A larger room a map reset made off the audio thread for a map beyond that (MidiMapPlan::
    // write_room); the write takes it when it writes that map, and leaves its own here.
    std::unique_ptr<sorbel::MidiMapList> mapping_room;
    // Writes the preset text of the current patch to `path` (extension ".txt"); `prefix` (or null)
    // goes before the name inside the text. The old file is replaced only once the new one is
    // written whole. False when nothing could be written.
    bool Save_TOVEK_Preset (const juce::String& path, bool userSaved, const char* prefix, bool favourite);
    // The preset text of the current patch under `name`, as Save_TOVEK_Preset writes it.
    juce::String make_preset_text (const juce::String& name, bool userSaved, bool favourite);
    // "<product title>_PRESET".
    juce::String preset_header() const;
    // The file a preset saved to `path` lands in: only a final ".xml" becomes ".txt".
    static juce::File preset_text_file (const juce::String& path);

    //==== display records and knob edits (ChainDisplay*.cpp, ChainKnobEdit.cpp)
    // Rebuilds the master list and posts the display records of every control (cmd::display_list);
    // with master-show mode 2, then sends the value texts of the "*" and "+" controls.
    void OPENGL_Send_FFX_Data();
    // The same in the steps the job worker splits it into (DisplayListJob.h): the copy of what the
    // records read (audio thread, bounded; false when the room is too small, nothing placed), the
    // master copies and their records made from it (worker; writes nothing of the chain) and the
    // swap of the copies with the records posted (audio thread, allocates nothing; false with
    // nothing applied when the structure was rebuilt since the copy).
    bool snapshot_master_sources (sorbel::DisplaySnapshot& out) noexcept;
    std::unique_ptr<sorbel::DisplayListResult> prepare_display_list (const sorbel::DisplayListRequest& request) const;
    bool apply_display_list (sorbel::DisplayListResult& result);
    // A master copy's record made from its node's (`place`: the node's place in the chain).
    static void make_master_record (SG_RECORD& r, size_t place) noexcept;
    // Sets a knob (value 0..1; others are ignored): mode 0 an ordinary edit, 6 stores without a
    // text and notifies, 2 only notifies the interface. level < 0 names slot chain `effect`.
    void FX_SG_KNOB_SetValue (int rack, int level, int effect, int node, float value, int mode, bool flash);
    // The node's value text for its master knob (cmd::knob_value_text); unchanged texts are resent
    // only on their first ten repeats, then on two of every 41. Nothing while
    // editor_link.value_texts_wanted is false.
    void Send_Label_Value_for_this_sg (SG* node, bool flash);
    // The value it sends for a node (its knob's, or its label source's), and the send of a value
    // read earlier.
    float label_value (const SG_RECORD& r);
    void send_label_value (SG* node, float value, bool flash);
    // Posts cmd::knob_value_text for the master entry with this identity; takes `text` (new char[],
    // or null).
    void FX_SG_MASTER_KNOB_send_Label_Value_to_GUI (int rack, int level, int effect, int node, bool dropText,
                                                    char* text, bool flash);
    // Posts cmd::knob_value_text for master position `position` (with this identity) whose text
    // the interface end makes from unit code `unit` and value `value` (sorbel::completeKnobValueText).
    void post_knob_value_text (int rack, int level, int effect, int node, int position, bool flash, int unit,
                               float value);
    // A child-property knob of the shape editor moved to x (0..1).
    void SG_EDITOR_SGC_Set_Value_from_GUI_UP (SG* node, int role, float x);
    // The morph position 0..1 snapped to the nearest of `shapes` shapes.
    static float snapped_morph_position (int shapes, float x) noexcept;
    // Tag properties by master position, reused while the position shows the same control.
    struct DisplayCacheEntry
    {
        bool filled = false;
        int32_t id[4] = {};
        char label[128] = {};
        FFX_PROPS props;
    };
    // Text-resend memory by level x 16 + node index.
    struct TextMemory
    {
        int32_t unit = -1;
        float value = -1.0f;
        int32_t count = 0;
    };

    //==== processing per sub-block
    // The steps of one sub-block in the order process_Stereo runs them. A tracer set on the top
    // chain is told of each step as it begins, for tracing and for measuring where the time goes;
    // `index` is the slot's position for `slot` and 0 otherwise. Null in normal use.
    enum class Stage
    {
        midi_window, learn, map, nodes, key_state, slot, shared_value, random_mode, level_guard, fade_in, end
    };
    struct Tracer
    {
        virtual ~Tracer() = default;
        virtual void on_stage (Stage stage, int index) noexcept = 0;
    };
    Tracer* tracer = nullptr;

    // What the node processors do in the sub-block after a knob set (a host, interface or groove
    // value stored in a node): set up and evaluate every processor again (`restart`); set up every
    // knob, each deciding by its own state whether the new values reached it (`targeted`); or set
    // up only the knobs whose sources lead to a node that had a value stored, the others keeping
    // what they did (`consumers`). All three leave the same sound; the first two stay for
    // comparing them.
    enum class KnobSetPass { restart, targeted, consumers };
    KnobSetPass knob_set_pass = KnobSetPass::consumers;

    // One sub-block (see ChainCall). A call without buffers, position or MIDI, or with n outside
    // 1..64, does nothing. Returns the shared value the slots produce (always 0.0).
    double process_Stereo (const ChainCall& call);
    void SG_Process_execute_node (juce::AudioPlayHead::CurrentPositionInfo* position, float* left,
                                  float* right, uint32_t* flags, int n, float x0, float x1,
                                  bool a, bool b, bool c, bool d);
    void get_realtime_active_effect_list (std::vector<bool>& list) const;
    void disable_all_effect_for_CPU (bool off);
    void update_Sync (const juce::AudioPlayHead::CurrentPositionInfo& position, bool resync, bool clear, double);
    // The node pass while every chain rests for idleness (the caller then runs it without a
    // velocity, as before the first note, so the LFOs hold still): as a rest after a note begins
    // the LFOs' streams are held at their last value, so that what follows them is constant too;
    // as the chains wake the bar-synced LFOs take the host's position again. Called before the
    // node pass of every sub-block with the velocity it would be given.
    void follow_rest_in_nodes (const juce::AudioPlayHead::CurrentPositionInfo& position, float velocity) noexcept;
    void Clear_Buffer_After_Load_Preset();
    // Clear_Buffer_After_Load_Preset in its two parts: every slot's buffers (memory-bound, about
    // 2 ms for the built-in structure) and the role envelopes the node processors own.
    void clear_slot_buffers();
    void reset_role_envelopes();
    // The clear a sequence's silence begins with (the random-mode sequence's randomize, the preset
    // fade at zero). With the job worker the envelopes are reset here and the slots are cleared
    // on the worker, in the engine's turn; until it is done the slot chains do not run and blocks
    // rest (the processor's block road). Without a worker everything is cleared here.
    void place_slot_clear();
    // The clear a load without a silence of its own ends with (a load at once, the host values
    // after a load, plain random values applied): on the worker as above, the chains resting
    // until it is done, in a real-time block only (the processor lowers the flag for its
    // duration); offline, and outside the host's blocks, it is done here.
    void clear_slots_after_load();
    // Whether those loads clear the slots and reset the MIDI map here (true) or leave the work to
    // the job worker (false: lowered by the processor for a real-time block only).
    bool load_work_in_place = true;
    // True from placing a clear until the worker has done it (or it was cancelled).
    bool slots_clearing() const noexcept;
    // A block that rests while the slots are cleared: the random-mode silence after the randomize
    // counts its samples, but does not end before the clear has.
    void rest_while_clearing (int n) noexcept;
    void SG_EDITOR_SGC_Global_Update_to_GUI (int rack, int level, int node, bool force);

    //==== MIDI map and learn
    using MidiMapEntry = sorbel::MidiMapEntry;
    using MidiMapList = sorbel::MidiMapList;
    // The assignments of the host parameters, in their order, up to the list's reserved room.
    void MIDIMAP_fill (MidiMapList& list) const noexcept;
    // Room in `list` for an assignment per host parameter (allocates: not on the audio thread).
    void MIDIMAP_reserve (MidiMapList& list) const;
    // The live map filled again from the host parameters, in its own reserved room.
    void MIDIMAP_refill();
    // A list for the learn report, lent by the record pool where the outbox lends (null when none
    // is free), filled.
    MidiMapList* MIDIMAP_report_list();
    void MIDIMAP_RE_LEARN_PARAM_FROM_SG();
    // The host parameters' controllers written from the masters' learnt channel and controller (the
    // learn's second half; the display list's take learns its first half from the worker's lookup).
    void MIDIMAP_masters_to_host_params();
    MidiMapList* MIDIMAP_CURRENT_VECTOR_RESET();
    // Each master's host-parameter index found again from the host parameters (the reset's first
    // step; allocates nothing once the index list has its room).
    void MIDIMAP_find_master_host_indices();
    void load_MIDIAUTO_ON();
    MidiMapList* loadMIDIMappingFromFile (const juce::File& file);
    static MidiMapList* loadMIDIMappingFromTXTFile (const juce::File& file);
    static juce::String midi_mapping_text (const MidiMapList& list);
    static const char* default_midi_mapping_text() noexcept;
    // The user's default mapping file, in the plug-in's preferences folder.
    static juce::File default_midi_mapping_file();
    const MidiMapList* midi_map() const noexcept { return midimap.get(); }
    // The interface's learn arm (host-parameter index, level, node index; -1 cancels).
    void arm_midi_learn (int hostIndex, int level, int node) noexcept;

    //==== files a user picks, imported into nodes (GrooveImport.cpp, OscShapeLoader.cpp)
    // Takes the note timing of the MIDI file at `path` (UTF-8, absolute) against the note grid of
    // `mode` as the time node's three groove shapes, sets the groove and retime knobs and keeps a
    // copy of the file in the grooves folder. Empty on success, else the reason (nothing changed).
    juce::String IMPORT_GROOVE_AND_LOCK (const char* path, int mode);
    // Frames of the wavetable (".wt"), WAV or AIFF file at `path` as oscillator shapes of `node`:
    // added to its shapes when the file holds one or two frames (on their breakpoints), replacing
    // them when it holds more; at most 10 shapes. A file that cannot be used changes no shape.
    // The node's morph is rebuilt in every case.
    void SORBEL_Load_Oscillator_Shape (SG* node, const juce::String& path);
    // The same imports in steps for the job worker: the groove's import length (read where the
    // request is placed; no allocation), the preparation (worker: reads the file and the chain's
    // structure, writes nothing; null for a file that cannot be used) and the apply (audio
    // thread: swaps and knob writes; false when the structure was rebuilt since).
    double groove_rate() const noexcept;
    std::unique_ptr<sorbel::ImportResult> prepare_oscillator_shapes (const sorbel::ImportRequest& request) const;
    std::unique_ptr<sorbel::ImportResult> prepare_groove (const sorbel::ImportRequest& request) const;
    bool apply_import (sorbel::ImportResult& result);
    // The groove's preparation: empty on success, else the reason (out then holds nothing usable).
    juce::String build_groove (const sorbel::ImportRequest& request, sorbel::ImportResult& out) const;

    //==== source nodes of input roles, created and removed by the interface
    // Appends a node to the modulation list, which owns it from now on.
    void append_modulation_node (SG* node);
    // Removes the modulation nodes whose deleted flag is set and frees them. The caller rebuilds.
    void drop_deleted_modulation_nodes();
    // The next sub-block sets up every node processor again.
    void request_node_refresh() noexcept { reinit = true; }

    //==== the patch randomizer (ChainRandom*.cpp)
    // Random mode on or off. Nothing when unchanged or (the mode still stored) when !apply; on:
    // places the standard request and starts the fade-out sequence; off: the category goes back to
    // the preset's (category code - 3) and the seeds are posted (cmd::random_seeds).
    void set_SORBEL_RANDOM_ENABLED (bool on, bool apply);
    // Places a whole randomization for the processing to carry out (its fade-out starts it).
    void request_randomize (bool backwards, bool keepSeed);
    // Posts the nine seeds with the random mode and the seed category to the interface
    // (cmd::random_seeds).
    void post_random_seeds();
    // Fresh 40-bit seeds for categories 0 to 7.
    void SORBEL_RANDOM_fullRandom();
    // One randomize of every unlocked host parameter from the current category's seed: keepSeed
    // false steps the seed by +1 (backwards: -1) first. section -1 is the whole patch (reset to the
    // defaults, values, shapes, level, guard); 0..3 only the controls of that mutate section, to
    // the values a whole randomize at that seed gives. Writes the seed code and posts
    // cmd::random_seeds. A category outside 0..8 with no usable category code changes nothing.
    void SORBEL_Randomize_V1 (bool backwards, bool keepSeed, int section, bool);
    // The same randomize in the steps the job worker splits it into (RandomizeJob.h): the request
    // from the live chain (audio thread; false: nothing to randomize), the preparation (worker; it
    // reads the chain and writes nothing; onWorker: it also commits the pages the oscillator's new
    // strings will write, which it leaves to the apply when drawn at once on the audio thread)
    // and the apply (audio thread, allocates nothing; false, nothing applied, when the structure
    // was rebuilt since the request).
    bool randomize_request (sorbel::RandomizeRequest& out, bool backwards, bool keepSeed, int section);
    std::unique_ptr<sorbel::RandomizeResult> prepare_randomize (const sorbel::RandomizeRequest& request, bool onWorker = false);
    bool apply_randomize (sorbel::RandomizeResult& result);
    // Every host parameter a plain random value (stepped ones on their choices).
    void set_PRESET_direct_parameter_random();
    // The same with the values drawn from `random` (a seeded one gives the same values every time).
    void set_PRESET_direct_parameter_random (juce::Random& random);
    // The same in the job worker's steps (RandomValuesJob.h): the request (audio thread; it names
    // the pages the oscillator's strings would first write should the draw switch its bow on;
    // planPages false names none), the draw (worker; it commits those pages when the bow comes on)
    // and the apply (audio thread, allocates nothing; false, nothing applied, when the structure
    // was rebuilt since the request).
    void random_values_request (sorbel::RandomValuesRequest& out, bool planPages);
    std::unique_ptr<sorbel::RandomValuesResult> prepare_random_values (const sorbel::RandomValuesRequest& request);
    bool apply_random_values (const sorbel::RandomValuesResult& result);
    // The mutate section (0..3) of host parameter `hostIndex`, -1 when it lies in none.
    int random_section_of (int hostIndex) const;
    // The level the randomizer aims "Global Gain" at, per category.
    static float random_level_gain (int category, float estimateDb) noexcept;

    //==== sizes and access for the processor, the surface and the tests
    size_t numSlots() const noexcept { return slot_chains.size(); }
    Engine_FX* slot (size_t i) const noexcept;
    // Audio thread: publishes where every modulation node's morph stands and what the Distortion slots read,
    // for the job worker to make morph results and transfer curves ahead (no allocation).
    void publish_morph_readings() noexcept;
    // Any thread: where `node`'s morph stood when last published, for a swap that leaves it in
    // morph mode `mode` (-1: the mode it had), with the Distortion (in this chain or below) that
    // shapes with its morph result. Unknown (NaN position) when never published (a master copy's
    // never is: no swap is made for one).
    sorbel::ShapeMorphAt morph_reading (const SG* node, int mode = -1) const noexcept;
    const std::vector<Engine_FX_Chain*>& slotChains() const noexcept { return slot_chains; }
    const std::vector<SG*>& modulationChain() const noexcept { return sg_chain; }
    const std::vector<SG*>& masterList() const noexcept { return master_list; }
    bool isDisplayLayer (size_t masterIndex) const noexcept;
    // Master index of the first master (not a display layer) with this identity, or -1; cached
    // for levels 0..511 and nodes 0..15 until the next rebuild.
    int master_index_of (int rack, int level, int effect, int node);
    int masterHostIndex (size_t masterIndex) const noexcept;
    const std::vector<SG_Processor*>* nodeProcessors() const noexcept { return node_processors.get(); }
    const std::vector<SG_Processor*>& modulationProcessors() const noexcept { return modulation_processors; }
    // The rooms the node processors are made in (see SG_ProcessorRoomSet), for tests and benchmarks.
    const SG_ProcessorRoomSet& processorRooms() const noexcept { return processor_rooms; }
    // Processors the set-up passes have prepared since the chain was made: the work of the passes,
    // counted for the tests and benchmarks.
    uint64_t setUpVisits() const noexcept { return set_up_visits; }
    // Set-up passes that followed a knob set alone (of any kind of knob_set_pass but the restart).
    uint64_t knobSetPasses() const noexcept { return knob_set_passes; }
    // Set-up passes that had every processor set up and evaluated again (a load, a randomize, a
    // state restore): the block that makes one is a restart's, which the benchmarks look for.
    uint64_t restartPasses() const noexcept { return restart_passes; }
    // The re-sync pulses that set up only the knobs they change (see BlockState::pulses_after_values).
    uint64_t reachedPulses() const noexcept { return reached_pulses; }
    // The node processors the sub-blocks call between set-up passes.
    const NodeRunList& runList() const noexcept { return run_list; }
    SG* displayNode (int i) const noexcept { return i >= 0 && i < kDisplayNodes ? display_nodes[(size_t) i] : nullptr; }
    bool isIdle() const noexcept { return effects_disabled; }
    Engine_FX* ownSlot() const noexcept { return own_slot.get(); }
    void setOwnSlot (std::unique_ptr<Engine_FX> slot);

    // Level rows of the modulation chain.
    struct LevelRow
    {
        float proportion = 13.0f;
        bool shown = true;
        int colour = 21;
        char name[128] = {};
    };
    const LevelRow& levelRow (int level) const noexcept { return level_rows[(size_t) juce::jlimit (0, kLevels - 1, level)]; }

    //==== state by concern (read and set by the processor, the dispatcher, the surface and the tests)
    SORBEL_RandomLevelEstimator* level_estimator = nullptr; // the processor's, for the randomizer's level
    // The processor's job worker: with one, the random-mode sequence prepares its randomize there
    // from the start of its ramp; without one it randomizes in place.
    sorbel::JobWorker* jobs = nullptr;
    // Names the node lists as they stand: a prepared result names nodes of one structure only.
    // Drawn from one count for the whole process, so that no two structures share a revision, not
    // even those of a deleted slot chain and a new one made at its address (the host entries keep
    // nodes by chain and revision).
    uint64_t structure_revision = next_structure_revision();
    static uint64_t next_structure_revision() noexcept;

    // The patch randomizer: seeds and category, random mode, the randomize the processing carries
    // out (fade out, silence, randomize, silence, fade in) and the level guard after it.
    struct RandomSequence
    {
        std::array<uint64_t, 9> seeds {};
        int seed_category = 0;
        bool random_mode = false;
        juce::String current_seed_code;
        bool random_backwards = false, random_keep_seed = false;
        int random_section = -1;
        float random_gain = 1.0f;
        bool random_fade_out = false, random_fade_in = false;
        float random_step = 0.01f;
        int random_silence_before = 0, random_silence_after = 0;
        bool randomize_placed = false;  // the sequence's randomize is with the job worker
        bool randomize_waiting = false; // the silence before it has ended; held until it is ready
        // Level guard after a randomize.
        bool guard_enabled = false;
        int guard_param = -1;
        bool guard_started = false;
        int guard_window = 0, guard_remaining = 0, guard_holdoff = 0;
        float guard_floor = 0.0f, guard_start_value = 0.0f, guard_peak = 0.0f;
    };
    RandomSequence random_sequence;

    // MIDI learn and the MIDI map: the MPE modes, the learn arm and what is reported back.
    struct MidiLearn
    {
        bool mpem = false, mpeg = false; // MPE member-channel and global-channel modes
        int learn_param = -1, learn_level = -1, learn_node = -1;
        bool midimap_changed = false, note_or_cc_seen = false, keep_midi_learn = false, learn_done = false;
        int learn_report_gate = -1;
        // A controller learned while a job read the chain's assignments, written once it is done.
        bool learn_deferred = false;
        int deferred_channel = 0, deferred_controller = 0;
    };
    MidiLearn midi_learn;

    // The preset bar's values, the current preset, and what preset loads and imports keep.
    struct PresetBar
    {
        juce::String preset_name;          // current preset name ("INIT" at start)
        sorbel::PresetBarText lp_text;     // preset-bar text
        bool lp_star = false, fv_flag = false;
        bool pb_flag1 = false, pb_flag2 = false;
        int preset_bar_number = 0;
        int preset_category = 3;
        int lock_mode = -1;
        bool groove_lock = false, keep_retime_rate = true;
        bool velocity_on_load = false;
        bool preset_loaded = false;
        int preset_load_mode = 0;
        char product_title[128] = {};
        int editor_height = 0;             // the editor height a host state brought back ("GUIH")
        bool last_save_renamed = false;    // the last save replaced ':' in the name
    };
    PresetBar preset_bar;

    // The link to the interface: the knob refresh's editor edge and notices, the shape editor's
    // target and exchange record, the surface's layout values, the pattern grid, and the caches of
    // display records and value texts.
    struct EditorLink
    {
        bool knob_refresh_flag = false;
        int knob_refresh_countdown = -1;
        int change_watch = 0;
        bool change_notice = false;        // the display list changed (relayed as cmd::activity_blink)
        bool knob_force = false;           // the next knob refresh sends a display trail
        bool editor_morph_flag = false;
        float editor_morph_value = -1.0f;
        bool edit_active = false;
        int edit_rack = -1, edit_level = -1, edit_node = -1;
        std::array<int, 8> morph_source_changes {};
        SG_EDITOR_SGC_FOR_GUI_UPDATE editor_update;
        bool sync_changed = true;
        int master_show_mode = 2;
        float lock_proportion = 6.5f;
        bool lock_flag = false, was_opengl = false;
        int currently_edited = 0;
        float screen_div = 0.75f, screen_div_flw = 0.75f;
        bool pattern_grid_active = false;
        int pattern_grid_code = 0;
        std::unique_ptr<std::array<DisplayCacheEntry, 256>> display_cache;
        std::unique_ptr<std::array<TextMemory, kLevels * kCacheNodes>> text_memory;
        // Value texts are built only for an editor: the processor clears this while none is open,
        // and knob changes (host automation, preset loads) then build and post no text.
        bool value_texts_wanted = true;
    };
    EditorLink editor_link;

    // What the processor sets around each sub-block: the block and read-ahead flags, re-sync,
    // waveform displays, what keeps the effects from idling ("Chaos") and the kick sync.
    struct BlockState
    {
        bool block_flag = false;
        bool readahead = false;
        bool resync_request = false;
        int resync_pulses = 3;
        double resync_seconds = 0.0;
        // The pulses to come were asked for by a values pass that moved values alone (the host
        // values after a load, plain random values): each sets up only the knobs it changes.
        bool pulses_after_values = false;
        bool compute_waveforms = true;
        int chaos_index = -1; // the "Chaos" host parameter's place; -1 not searched yet, -2 none
        // A load's values pass handed the host new values: the next host update reads most entries
        // anew, from memory a load's silence has left untouched, and asks for their lines ahead.
        bool host_values_handed = false;
        bool kick_sync_on = false;
        juce::String icki_text;            // kick-sync file path
    };
    BlockState block_state;

    // MIDI shots: the mode the nodes set (0 off, 1 one-shot, 2 gated), this sub-block's per-sample
    // positions and the block's shot notes.
    struct MidiShots
    {
        int32_t midishot_mode = 0;
        const int64_t* midishot_values = nullptr;
        std::vector<sorbel::ShotNote> midishot_notes;
        int32_t current_midishot_note = -1;
    };
    MidiShots midi_shots;
    void SEND_MIDISHOT_NOTE_TO_SORBEL (const std::vector<sorbel::ShotNote>& notes);

private:
    friend struct ChainTestAccess;

    bool is_top() const noexcept { return own_slot == nullptr && chain_level >= 0; }
    void store_modulation_value (SG& node, float value);
    // Values were stored in nodes: the next sub-block's set-up pass follows them (see knob_set_pass).
    void follow_stored_values() noexcept;
    void reset_caches() noexcept;
    // With master-show mode 2, the value texts of the "*" and "+" controls after a display list.
    void send_shown_value_texts();
    int cached_modulation_index (int rack, int level, int effect, int node);
    int find_in_list (const std::vector<SG*>& list, int rack, int level, int effect, int node, bool skipDisplay) const;
    std::span<SG* const> bottom_list (SG* node, bool parentLinksOnly);
    void drop_unreachable_nodes_and_links();
    void remove_orphans();
    void renumber_levels();
    void assign_display_kinds();
    int highest_level() const noexcept;
    // The lock mode keeps the control at this master position: modes 0..2 by the master's lock
    // group, mode 3 by the user's lock table (null: nothing locked).
    bool master_kept_by_locks (int masterIndex, const bool* userLocks) const;
    bool master_kept_by_locks (int masterIndex, const bool* userLocks, int lockMode) const;
    // Every host parameter's control back to its default, except what the locks and the groove
    // lock keep (and, with keepUneditable, the controls the surface does not let the user edit).
    void reset_host_values (bool keepUneditable);
    // The writes of that reset, for a lock mode and groove lock (reads only; the job worker).
    void collect_host_resets (bool keepUneditable, int lockMode, bool grooveLock, std::vector<sorbel::ValueWrite>& out) const;
    static void apply_value_writes (const std::vector<sorbel::ValueWrite>& writes) noexcept;
    // The slot chains in order, each with `call` (the full path, at the top chain's position copy).
    double process_slot_chains (const ChainCall& call);
    // What a slot is handed for `call`: the same for every slot chain of a sub-block (one position,
    // one array of event words), so the top chain gathers it once for all of them.
    static SlotCall slot_call_of (const ChainCall& call, uint32_t* flags) noexcept;
    // The chain's own slot on the block, then the guard on what it made. `guarded`: the block
    // holds what a guard passed and nothing has written it since; a slot that passes it on as it
    // came in leaves it so (and needs no guard), any other sets it after its guard.
    // `top` is the chain whose sub-block this is (this chain itself where it was entered on its
    // own): its block flag and tracer are the ones that hold, so they need no copy in this chain.
    double process_own_slot (const ChainCall& call, const SlotCall& slotCall, bool& guarded, const Engine_FX_Chain& top);
    bool midi_learn_step (int eventCount);
    void midi_map_step (int eventCount);
    void random_mode_step (float* left, float* right, int n);
    void level_guard_step (const float* left, const float* right, int n);
    void fade_in_step (float* left, float* right, int n);
    void key_state_pass (Engine_FX& slot, int eventCount);
    // The randomizer's steps (ChainRandom*.cpp).
    bool random_kept (const NIRD_HOST_PARAM& p, const bool* userLocks) const;
    void random_shapes (uint64_t seed, int category, int section, const bool* userLocks, sorbel::RandomizeResult& out) const;
    // The live values the level estimate reads, copied into the request (audio thread).
    void random_level_probes (sorbel::RandomizeRequest& out);
    // A plain random value `v` (0..1) for host parameter p, a stepped one on its choices; and the
    // value written to its node, its master and the host.
    static float random_value (const NIRD_HOST_PARAM& p, float v) noexcept;
    void set_random_value (NIRD_HOST_PARAM& p, float v);
    bool random_level_step (const sorbel::RandomizeRequest& request, const sorbel::RandomizeResult& drawn, float& gain) const;
    // Worker: a whole randomize whose oscillator bows has its strings' pages committed before the
    // swap, for the notes held when it was asked for (the clearing frees the strings, so the
    // new layout starts on the first state of each voice slot).
    void random_string_pages (const sorbel::RandomizeRequest& request, const sorbel::RandomizeResult& drawn) const;
    // Worker: plain random values that switch the oscillator's bow on have the pages of the
    // strings the request named committed.
    void random_values_string_pages (const sorbel::RandomValuesRequest& request, const sorbel::RandomizeResult& drawn) const;
    // The node a lookup names, without touching the caches (the job worker reads the chain).
    SG* find_SG (int rack, int level, int effect, int node) const;
    // Places the sequence's randomize with the job worker; takes and applies it when the silence
    // before it has ended. True when the randomize is done (applied or nothing to apply).
    void place_sequence_randomize();
    bool finish_sequence_randomize();

    int chain_rack, chain_level, chain_index;
    double sample_rate = -1.0;
    int latency = 0;
    double sample_period = 1.0;
    int block_length = -1;
    fast_Bezier* bezier = nullptr;
    std::vector<SG_Processor*>* role_processors = nullptr;
    NIRD_HOST_PARAM_LIST* host_params = nullptr;
    // Raised by every value set of a parameter this chain made for its list (and at the start), so
    // the block's host update walks the list only when a value may have moved; a walk lowers it.
    // Without the watch (a list made elsewhere) every update walks.
    std::atomic<bool> host_values_moved { true };
    bool host_values_watched = false;

    std::vector<SG*> sg_chain;                   // owned modulation nodes (top chain)
    std::vector<SG*> master_list;                // owned master copies (top chain)
    std::vector<uint8_t> master_display;         // per master index: a display-layer copy
    std::vector<int> master_host_index;          // per master index: host-parameter index or -1
    std::vector<int> master_morph_source;        // per master index: morph-source cache, -2 unknown
    std::vector<Engine_FX_Chain*> slot_chains;   // owned
    std::unique_ptr<std::vector<SG_Processor*>> node_processors; // owned processors, null until rebuilt
    std::unique_ptr<Engine_FX> own_slot;
    // Beside the slot: the top chain reads and writes these of every slot chain each sub-block,
    // and each in a line of its own would be one more cold line a chain.
    bool effects_disabled = true;
    uint32_t* slot_flags = nullptr; // the top chain's event words, handed to a slot chain per call
    std::array<SG*, kDisplayNodes> display_nodes {};
    // The repair's lists of bottom children by node (of every link, and of parent links only), in
    // flat tables kept from repair to repair: emptied, their room kept, so a rebuild of a structure
    // no larger than the last makes none of them again. A node is found by its address in an
    // open-addressed table.
    struct BottomLists
    {
        struct Entry
        {
            const SG* node;
            uint32_t begin[2];
            uint32_t count[2];
            uint32_t mark;   // the list being made holds this node (by that list's stamp)
            bool visiting;   // its list is being made: a link back to it ends the walk there
        };
        std::vector<uint32_t> places; // entry + 1 by address, 0 free; a power of two long
        std::vector<Entry> entries;
        std::vector<SG*> items;       // every list, one after the other
        uint32_t stamp = 0;

        // Empty, with room for this many nodes' entries without growing.
        void clear (size_t nodes);
        uint32_t find (const SG* node) const noexcept; // UINT32_MAX: none
        uint32_t find_or_add (const SG* node);
        std::span<SG* const> list (uint32_t entry, int kind) const noexcept
        {
            const Entry& e = entries[entry];
            return { items.data() + e.begin[kind], e.count[kind] };
        }
    private:
        void grow (size_t nodes);
        size_t place_of (const SG* node) const noexcept;
    };
    BottomLists bottom_lists;
    // renumber_levels' table of the nodes by level, kept from repair to repair.
    std::vector<SG*> renumber_nodes;
    std::vector<size_t> renumber_starts;
    std::array<LevelRow, kLevels> level_rows {};
    std::array<int, kLevels> level_colours {};
    std::vector<int> modulation_cache;           // kLevels x kCacheNodes, -2 = not looked up
    std::vector<int> master_cache;
    std::vector<SG_Processor*> modulation_processors; // owned
    // The node processors' wiring finds the processor of a linked node through this, begun over
    // modulation_processors by every rebuild (made by the first).
    std::unique_ptr<SG_ProcessorLookup> processor_lookup;
    // Room made ahead for the node processors: a rebuild places its processors in an empty room
    // of these (the slots' too), a load's makes one for at most processor_room_bound and keeps a
    // spare, and the job worker that frees what a command's rebuild replaced empties that room
    // and makes a larger one to follow it where the build ran short (ChainStructure.cpp).
    SG_ProcessorRoomSet processor_rooms;
    size_t processor_room_bound() const noexcept;
    // The modulation processors by the node they evaluate, sorted by node: a knob set finds its
    // node's processors without walking the whole list (thousands of them), made with the list.
    std::vector<std::pair<const SG*, SG_Processor*>> modulation_by_node;
    void index_modulation_processors();
    using ByNodeEntry = std::vector<std::pair<const SG*, SG_Processor*>>::iterator;
    std::pair<ByNodeEntry, ByNodeEntry> processors_of (const SG& node) noexcept;
    // Something the node's processors read changed (a stored value, a shape): the next set-up
    // pass after a knob set visits the knobs that read the node (see knob_set_pass).
    void note_node_changed (const SG& node) noexcept;
    // Every modulation processor takes its node's values (in, out, follow) again.
    void sync_modulation_values() noexcept;
    std::vector<SG_Processor*> preinit_list;     // not owned
    NodeRunList run_list;                        // the node processors with work between set-up passes
    KnobConsumers knob_consumers;                // the knobs a stored value reaches (see knob_set_pass)
    uint64_t set_up_visits = 0, knob_set_passes = 0, restart_passes = 0, reached_pulses = 0;
    bool run_list_forced = true; // its last full set-up pass had every processor evaluated
    int process_counter = 0;
    std::vector<bool> active_effects, active_scratch;
    bool lfos_held = false; // follow_rest_in_nodes: a rest after a note holds the LFOs
    double active_refresh_ms = 0.0; // audio time since the active-effect list was last read
    bool active_refreshed_once = false;
    double last_bpm = 0.0;
    int last_num = 0, last_den = 0;
    double bar_length = 2.0;
    bool reinit = true;
    bool knobs_set = false; // a knob set since the last sub-block (see knob_set_pass)
    std::unique_ptr<MidiMapList> midimap;
    std::unique_ptr<MidiMapList> midimap_report; // a copy a load prepared for the learn report
    std::array<juce::MidiMessageMetadata, kMaxMidiWindow> midi_window {};
    int midi_window_count = 0;
    std::array<uint32_t, 67> sample_flags {};
    // The Volume slots of this chain and of every chain below it (the only slots that can read
    // ahead), listed whenever the slots change: the read-ahead question each sub-block looks at
    // them alone instead of walking every slot chain.
    std::vector<const Engine_FX*> volume_slots;
    void list_volume_slots();
    void trace (Stage stage, int index = 0) const noexcept
    {
        if (tracer != nullptr)
            tracer->on_stage (stage, index);
    }
};
