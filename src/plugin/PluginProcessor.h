// The host-facing processor of one plug-in instance: construction and shutdown, the road of each
// audio block, sub-block rendering with the preset fade, the engine end of the command rings, the
// host state chunk and the preference files.
#pragma once

#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/DisplayListJob.h"
#include "engine/chain/PresetJob.h"
#include "engine/chain/PresetSaveJob.h"
#include "engine/chain/RandomizeJob.h"
#include "messages/CommandExchange.h"
#include "messages/CommandPost.h"
#include "messages/JobWorker.h"
#include "messages/KickSync.h"
#include "messages/PresetInfoList.h"
#include "messages/RecordPool.h"
#include "plugin/EngineOwner.h"
#include "plugin/HostValueReport.h"
#include "plugin/KickReferenceJob.h"
#include "plugin/KnobRefresh.h"
#include "plugin/MidiPrePass.h"
#include "plugin/MidiShot.h"
#include "plugin/patterngrid/NodeCopyLoans.h"
#include "plugin/patterngrid/PatternTidyJob.h"
#include "plugin/PresetActivation.h"
#include "plugin/ValueUndoHistory.h"
#include "plugin/Vst3ListFlags.h"
#include "platform/EngineClock.h"
#include "randomizer/SORBEL_RandomLevelEstimator.h"
#include "shapes/ChangesManager.h"
#include "shapes/FastBezier.h"
#include "wrappers/Seed_VOICE_WaveTables.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace sorbel::resources { class WaveShapeInstall; }

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class MOTIFLOOM_Shape_Create_Thread;
class NIRD_SHAPE_Store;
class SG;
class SG_Processor;
namespace sorbel
{
struct KickCaptureResult;
struct KickReferenceResult;
struct ShapeSetResult;
struct ComposerTakeRequest;
struct ComposerTakeResult;
struct PatternTidyRequest;
struct PatternTidyResult;
struct GridLeaveSteps;
struct GridLeaveWait;
}

class NIRDAudioProcessor : public juce::AudioProcessor, public POST_COMMAND
{
public:
    using Position = juce::AudioPlayHead::CurrentPositionInfo;

    NIRDAudioProcessor();
    ~NIRDAudioProcessor() override;

    // A VST3 edit controller that listens has its choice parameters flagged as lists; every
    // listener hears of the engine's changes made in a block through the host value report.
    void addListener (juce::AudioProcessorListener* listener) override;
    void removeListener (juce::AudioProcessorListener* listener) override;
    // Tells the host its display changed: at once, or from the message thread's next report when
    // a block renders (the framework tells its listeners under the processor's listener lock).
    void tell_host_display (const juce::AudioProcessorListener::ChangeDetails& details
                            = juce::AudioProcessorListener::ChangeDetails::getDefaultFlags());
    sorbel::Vst3ListFlags vst3_lists;

    //==== fixed answers to the host
    juce::String getPageFileName() const { return "AAXPageTable.xml"; }
    const juce::String getName() const override { return "Sorbel"; }
    // The host stops or resets processing: every audio memory of the chain is cleared before the
    // next block (lock-free, so a host may call these from any thread). prepareToPlay clears at
    // once.
    void releaseResources() override;
    void reset() override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==== the block road (BlockRoad.cpp)
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    //==== sub-block rendering, preset fade and tempo sync (SubBlockRenderer.cpp)
    void NIRD_processBlock (Position& position, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void NIRD_processBlock_SUB (Position& position, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                int64_t start, int64_t count, bool editorOpen, int64_t total);
    // jumped: the host's play head moved other than by playing on (the synced nodes start again).
    void update_Sync (bool noPlayHead, bool force, bool jumped = false);

    // The periodic knob refresh of the control surface (at most every 66 ms, 6 ms with fast
    // animation); the block road calls it once per block, the editor's drive while the host is
    // stopped. position: the host position or null.
    void Update_Knobs_in_SG_CHAIN (const Position* position, bool editorOpen);
    sorbel::KnobRefresh knob_refresh { sorbel::EngineClock::system().now_ms() };

    // Arms the preset switch sequence (fade out, clear, silence, load, fade in); the command
    // dispatcher calls it for a load the interface asks for.
    // `path` UTF-8, `title` one character per byte (or null: the chain's own). The load itself is
    // prepared on the job worker from here on and applied when the silence ends.
    void arm_preset_switch (const char* path, const char* title, std::unique_ptr<juce::XmlElement> document, int mode);
    // The switch's load, once the silence has ended: true when it is over (applied, failed or
    // nothing to load), false while it is still being prepared.
    bool finish_preset_switch();
    // "<file name>_=_=_<category>" that announces a switch's load without a title of its own
    // (empty otherwise); made where the load is prepared.
    juce::String loaded_preset_text (const sorbel::PresetRequest& request, const sorbel::PresetResult& result) const;
    bool isPresetSwitchInProgress() const noexcept;

    //==== engine end of the command rings (EngineExchange.cpp)
    void COMMAND_RING_Main_POST_Routine_ENGINE (bool dropWithoutEditor);
    void COMMAND_get_ENGINE_POST_To_GUI (std::vector<COMMAND_POST*>* out, bool dropWithoutEditor);
    void COMMAND_Process_Messages_ENGINE_POST_To_ENGINE (std::vector<COMMAND_POST*>& inbox);
    static void COMMAND_POST_delete_AP (COMMAND_POST** record);
    void Clear_All_POST();

    //==== the editor's hooks (EditorHooks.cpp), on the message thread
    // Whose turn it is to run the engine: the audio callback's or the editor's.
    sorbel::EngineOwner engine_owner;
    // The editor's drive block: two channels of 256 samples and no MIDI.
    juce::AudioBuffer<float> drive_buffer { 2, 256 };
    juce::MidiBuffer drive_midi;
    // A block the audio callback skipped while the editor had the engine's turn leaves its MIDI
    // here for the next block (reserved with the block buffers). Every block copies it, with its
    // own events after it, into midi_block (reserved too) and renders from there, so neither ever
    // takes or grows the host's storage. Events past the reserved storage are dropped and counted
    // in held_midi_dropped; those that do not fit the host's buffer on the way back, in
    // host_midi_dropped.
    juce::MidiBuffer carried_midi, midi_block;
    int64_t held_midi_dropped = 0, host_midi_dropped = 0;
    // Bytes the host's MIDI buffer surely holds beside those it handed in: the VST3 wrapper, the
    // processor's one host, reserves this much for it before the first block.
    static constexpr int kHostMidiRoom = 2048;
    // In the engine's turn, while an editor opens: every modulation node sends its knob values at
    // the next refresh; the shape editor the last editor had open is opened again (cmd::
    // shape_editor_node, then cmd::block_edit_mode for a node left in block edit); the undo and
    // redo counts go to the top bar (cmd::undo_state).
    void mark_all_knobs_for_resend();
    void reopen_shape_editor_for_editor();
    void post_undo_state_for_editor();
    // While the host delivers no blocks: one 256-sample block of silence through the engine with
    // its command exchange, knob refresh and shape-editor update (nowMs: the caller's clock). False
    // when the audio callback holds the engine's turn; nothing ran then.
    bool drive_stopped_host (juce::uint32 nowMs);
    // The engine's end of the rings for a callback that stands still; false when it holds the turn.
    bool run_engine_ring_for_editor();
    // Last notes, held and shot notes and their per-sample table back to none.
    void reset_held_notes();
    // The shape a morph position p selects among n shapes (0 without shapes).
    static int shape_index_at (int n, float p) noexcept;

    //==== host state chunk (StateChunk.cpp)
    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==== MIDI-activated presets and the saved randomize list (PluginProcessor.cpp)
    void ACTIVATOR_STORE_ALL_TEXTS();
    void SORBEL_append_saved_randomize (const juce::File& folder, const juce::String& line);
    sorbel::PresetActivationTable activation;

    //==== preset commands (commands/PresetCommands.cpp) and the factory install (FactoryPresetInstall.cpp)
    // Executes the preset commands (see the dispatcher's table); false for other ids.
    bool COMMAND_execute_preset (COMMAND_POST& record);
    // Writes the factory presets into the presets folder (only "INIT" with onlyInit), replacing
    // existing ones only with overwrite, and leaves the "is_version_117.txt" marker.
    void Create_factory_presets_from_bundle (bool overwrite, bool onlyInit);
    sorbel::PresetInfoList preset_infos; // the interface's preset list, kept for the next editor
    // Runs the nodes once on silence, so the note-trigger mode they declare is known before the
    // first block: a note in that block would otherwise be dropped when the mode appears.
    void settle_trigger_mode();

    //==== preference files (PluginProcessor.cpp)
    bool get_TOVEK_Preference (int index);
    void set_TOVEK_Preference (int index, bool on, const char* text);

    //==== members read by the editor, the dispatcher and the tests
    bool shutting_down = false;
    juce::String host_description;
    int wrapper_code = 0;
    juce::String preferences_path;
    bool preferences_missing = false;

    // The records the engine posts (the processor's outbox and the chain tree's) are lent from here,
    // so that the audio thread never allocates one. Declared before everything that holds records,
    // so it goes last; the processor's own outbox (a base) is emptied by the destructor.
    sorbel::RecordPool record_pool;
    // The node copies lent to the interface (the pattern grid's and the shape editor's), given
    // back by the records that carry them when they are freed: declared before the rings, so it
    // outlives every record.
    sorbel::NodeCopyLoans zeph_node_copies;
    sorbel::CommandExchange rings;
    sorbel::MidiPrePass midi_pre_pass;
    sorbel::MidiShotTracker midishot;
    // Resets the MIDI-shot state; a reset by MIDI also drops the held notes and tells the chain.
    void resetMidiShot (bool byMidi);
    juce::MidiBuffer internal_midi;
    std::atomic<uint64_t> block_counter { 0 };
    double ms_per_sample = 0.0, seconds_per_sample = 0.0;
    std::atomic<juce::uint32> last_block_ms { 0 }; // the clock's reading at the last block
    int block_size = 256;
    std::atomic<bool> editor_open { false };
    juce::MidiKeyboardState keyboard_state;
    double idle_output_seconds = 0.0; // idle timer A: silent output
    double idle_all_seconds = 0.0;    // idle timer B: silent output and input
    bool effects_idle = false;
    bool send_preset_info = false;
    double sample_rate = 44100.0;
    int latency_samples = 0;
    Position position;
    Position previous_position;
    double last_host_bpm = 120.0; // the host's last usable tempo
    bool play_head_present = false;
    bool resync_request = false;
    // A host restart that the clock alone can show: a gap no playing host leaves between blocks.
    // Only in real-time mode, and never while the play head shows the host playing on.
    static constexpr juce::uint32 kRestartGapMs = 5000;
    int64_t next_host_sample = -1; // where the play head stands next block if the host plays on
    int64_t piece_offset = 0;      // first sample of the piece of an oversized host block
    bool host_restart = false;     // the last block was taken for a restart of the host
    uint64_t resync_count = 0;     // times the synced nodes were started again

    // The wall clock the engine reads (the system's unless a test hands its own, which must
    // outlive the processor).
    void setClock (const sorbel::EngineClock& c);
    const sorbel::EngineClock* clock = &sorbel::EngineClock::system();
    int lock_mode_copy = -1;
    bool midi_learn_mode = false;
    bool had_editor = false;
    std::atomic<bool> preview_note_on { false }, preview_note_off { false };
    int64_t report_clock = 0;
    NIRD_DSP_STATS dsp_stats;
    // The wave-table records handed to the chain in every sub-block (the seed voice's list).
    WTS_StructureList wave_structures;
    bool follow_host_transport = false;
    float transport_value = 0.0f;
    int gui_height = 0;
    bool midi_reset_request = false;
    float last_velocity = 0.0f, last_data1 = 0.5f;

    // The preferences the engine reads without touching files.
    bool use_PRESETCH2 = false, forcex16render = false, velocityOnLoad = false, fastanimation = true;
    // Preference 15: the grid's shapes are optimised when the grid is left (read by the command pass).
    bool optimizeOnGridExit = false;

    // Internal transport, the free-running clock while the host is stopped.
    int64_t internal_samples = 0;
    double internal_seconds = 0.0, internal_ppq = 0.0, edit_origin = 0.0;

    // Play crossfade between the chain's output and the sub-block's prior content.
    float crossfade_gain = 0.0f, crossfade_down = 0.01f, crossfade_up = 0.01f;

    // Meters.
    float input_peak[2] {}, output_peak[2] {};
    double input_meter_ms = 0.0, output_meter_ms = 0.0;

    // Preset switch sequence.
    bool preset_switch_pending = false;
    bool preset_load_pending = false;
    bool fade_in_pending = false;
    bool clear_at_zero = false;
    // The load the switch waits for: its request (placed again when the structure changes under
    // it) and the parsed preset it reads, kept until the load is applied.
    std::unique_ptr<juce::XmlElement> pending_preset;
    sorbel::PresetRequest switch_request;
    int32_t silence_samples = 0;
    float preset_gain = 1.0f, preset_gain_step = 0.01f;

    // Shape-editor target (the node the shape-editor window shows; its effect index is always 0).
    bool shape_editor_open = false;
    int shape_editor_rack = -1, shape_editor_level = -1, shape_editor_node = -1;

    //==== the engine command dispatcher (commands/CommandDispatch.cpp and its topic files)
    // Set by every command that changes a node's shape list; the next node copy sent to the
    // editor is then preceded by cmd::shape_editor_undo_clear.
    bool shapes_edited = false;
    // Values of parameters before the interface changed them, behind its undo of the last change.
    sorbel::ValueUndoHistory engine_undo;

    // Shared steps of the node commands. The node of a modulation identity (levels 0..511 only).
    SG* COMMAND_find_node (int rack, int level, int effect, int node);
    // Rebuilds a node's morph after its shapes changed and wakes the chain.
    void COMMAND_morph_refresh (SG* node);
    // The shape the node's morph input selects (0 without shapes).
    static int COMMAND_current_shape_index (const SG* node);
    // Tells the host that state other than parameters changed.
    void COMMAND_host_display_refresh();

    //==== shape-editor updates and engine-side shape undo (commands/EditorUpdates.cpp)
    void GUI_Update_ALL_Editor (SG* node);
    void GUI_Update_editor_set_shape_from_int (SG* node, int n);
    void GUI_Update_reorder_shapes (SG* node, const int* order, int count);
    void GUI_Update_LFO_SHAPE (SG* node, int k);
    void UNDO_STORE_ALL_SHAPE (SG* node);
    void UNDO_CLEAR (SG* node, bool refresh);
    void SEND_MIDISHOT_NOTE_TO_SORBEL();

    //==== the pattern grid's engine side (patterngrid/PatternGridActivate.cpp, PatternGridCurves.cpp)
    // Enters (enter) or leaves pattern-grid mode for the node at shape `row`. save: on entering,
    // put the shapes aside; on leaving, restore them. request: ask for the row's curve after
    // entering. notify: announce a leave. keep: on entering with save, the new keep flag. False
    // when a leave restored the shapes aside through the keep flag, or when the shapes would not
    // fit the ten places (then nothing changed); true otherwise. With `wait`, a tidy on leaving
    // may go to the job worker, the leave's steps after it (and the grid-mode command's, when
    // wait->mode_command) made at its apply: wait->placed then says the caller's commands wait.
    bool ZEPH_Activate (SG* node, int row, bool enter, bool save, bool request, bool notify, bool keep,
                        sorbel::GridLeaveWait* wait = nullptr);
    // The grid-mode command's steps after the mode switched at `row`: the row's shape erased (on
    // a node of two or more, when the switch `left` it there) and the node copy posted.
    void ZEPH_after_grid_mode (SG* node, int row, bool left);
    // Tidies the node's shapes after grid work: step shapes onto one regular grid, other shapes
    // simplified and cut on common x positions (together: one list for all shapes).
    void ZEPH_CHOP_OPTIMIZE (SG* node, bool update, bool together, bool simplifyOnly);
    // The tidy's commands: the tidy placed with the job worker (true: the commands after it wait
    // until apply_finished_jobs has swapped it in), or made here without a worker (false; also for
    // a node of fewer than two shapes, which is left as it is).
    // With `leave`, the steps of a leave after the tidy (made at the apply, or here).
    bool ZEPH_place_tidy (SG* node, bool together, bool simplifyOnly, const sorbel::GridLeaveSteps* leave = nullptr);
    // Worker side: the node's shapes tidied in copies, with their morph pairs.
    std::unique_ptr<sorbel::PatternTidyResult> ZEPH_prepare_tidy (const sorbel::PatternTidyRequest& request);
    // Audio side: the tidied shapes swapped in with their pairs, then as after a tidy made here.
    void ZEPH_apply_tidy (sorbel::PatternTidyResult& result);
    // After a tidy: the morph refreshed and the node shown in the shape editor.
    void ZEPH_tidy_done (SG* node);
    // The tidied node shown in the shape editor again.
    void ZEPH_show_tidied (SG* node);
    // The tidy placed with the worker, kept from its placing until its apply: a cancel that drops
    // it (a state restore, a prepare) makes it here instead, with the steps of a close or a leave
    // that waited for it, so the editor is closed and the grid left as the user asked.
    sorbel::PatternTidyRequest zeph_tidy_kept;
    bool zeph_tidy_waiting = false;
    // Not the audio thread, after the cancel: the kept tidy and its steps made in place (once).
    void ZEPH_finish_dropped_tidy();
    // The steps of a leave (and of a close or the grid-mode command) after its tidy on `node`.
    void ZEPH_leave_steps (SG* node, const sorbel::GridLeaveSteps& leave);
    // Hands the curve request (A, B, C, level D, E halvings) for shape `row` to the curve thread;
    // with postNode (and a chain) posts cmd::pattern_grid_node with a copy of the node.
    void ZEPH_Create_and_send_curve (SG* node, int row, bool notify, const NIRD_SHAPE_Store*, int A, int B, int C,
                                     int D, int E, bool postNode);
    // The grid shape at `row` goes back one level and asks for its curve again.
    void ZEPH_Back_Level (SG* node, int row);
    // The audio block's take of finished curves (at most every 100 ms of `nowMs`, the millisecond
    // counter): the newest goes into the target node's last shape, the older ones are dropped.
    // The take is prepared on the job worker (patterngrid/ComposerTakeJob.h) and swapped in by
    // apply_finished_jobs; while it is pending the chain is held like a command's.
    void ZEPH_take_curve_result (juce::uint32 nowMs);
    // Worker side of the take: null when the ring held no curve.
    std::unique_ptr<sorbel::ComposerTakeResult> ZEPH_prepare_take (const sorbel::ComposerTakeRequest& request);
    // Audio side: the node's new shapes swapped in and the interface sent its copies.
    void ZEPH_apply_take (sorbel::ComposerTakeResult& result);
    // Posts cmd::pattern_grid_node with a copy of the node (only while a chain exists).
    void ZEPH_post_node_copy (SG* node);
    // The host entry (a choice of 25 rates) that steers a synced node's rate through its morph
    // menu ("MORPHMENUDST<n>" -> the "LFORATE<n>" node's master); null when the node has none.
    // Allocates nothing: the grid's entry and rate cycle call it in a block.
    NIRD_HOST_PARAM* ZEPH_rate_link (SG* node);

    //==== state of the pattern-grid, undo and kick commands (commands/*.cpp)
    // The knob value shown now (knob index, value), the other end of engine_undo's steps: undo
    // and redo trade it for the newest entry of one side and put it on the other (knob -1 until
    // something sets it).
    std::pair<int, float> undo_value_shown { -1, 0.0f };
    // Shape index (0 .. 9) that the next cmd::pattern_announce announces to the pattern-grid
    // screen; -1: none.
    int grid_announce_index = -1;

    // The curve thread (its OS thread started by the first request) and where its results go:
    // the node's identity (the node is looked up again at every take, so a node removed
    // meanwhile is never touched), the row announced and whether to announce it.
    std::unique_ptr<MOTIFLOOM_Shape_Create_Thread> zeph_thread;
    int zeph_target[4] = { 0, 0, 0, 0 };
    bool zeph_has_target = false;
    int zeph_target_row = 0;
    bool zeph_notify = false;
    juce::uint32 zeph_last_take_ms = 0;
    int zeph_last_take_shapes = 0;
    // The shapes put aside on entering with save, how many, the keep flag and the shape-select
    // position they had.
    static constexpr int kZephSlots = 10;
    std::unique_ptr<NIRD_SHAPE_Store> zeph_saved[kZephSlots];
    int zeph_saved_count = 0;
    bool zeph_keep = false;
    float zeph_saved_position = 0.0f;
    // Room the pattern grid's moves take from in a block, so that entering, leaving and recalling
    // allocate and free nothing there once warm: the node copies lent to the interface (above,
    // with the rings), the stores
    // a move let go (the next work shape, undo copy or kept shape is made in one of them; beyond
    // kZephSpareStores they go to the job worker to be freed), an undo list given up (the next
    // undo copy is made in it) and a list with room for every shape a node may hold (traded with
    // a node's own list when a refill would not fit it).
    static constexpr size_t kZephSpareStores = 3 * kZephSlots;
    SG_SHAPE_LIST zeph_spare_stores = [] { SG_SHAPE_LIST l; l.reserve (kZephSpareStores); return l; }();
    std::unique_ptr<SG_SHAPE_LIST> zeph_undo_spare;
    // The node whose shape list was last given room by the worker (commands/ShapeListRoom.h): its
    // next edit runs with the room it has, needed or not.
    const SG* shape_room_given = nullptr;
    // Where the worker's shapes for the waiting list edit went (commands/ShapeListRoom.h): the
    // list of a replace_shape_list, tidied, or the node whose halves were copied.
    const void* shape_list_made = nullptr;
    SG_SHAPE_LIST zeph_list_spare = [] { SG_SHAPE_LIST l; l.reserve (2 * kZephSlots); return l; }();
    // A store for a shape the grid makes: a spare one reset to a fresh store's state, or a new one.
    std::unique_ptr<NIRD_SHAPE_Store> ZEPH_take_store();
    // A store a move let go: kept as room, or freed on the job worker when there is enough.
    void ZEPH_let_go (std::unique_ptr<NIRD_SHAPE_Store> store) noexcept;
    // The node's list able to hold `count` shapes without growing in a block (traded with the
    // roomy spare list when it is too short; grows only when neither has the room).
    void ZEPH_make_room (SG* node, size_t count);
    // The interface's copy of a node: lent (payload2 names the lender), or made on the heap when
    // every lent copy is out. Posted with `id` and the other fields as the callers post them.
    void ZEPH_post_copy (SG* node, int id, float x, float y);

    // Kick-sync capture and the kick reference (cmd::kick_reference). The spare, made off the audio
    // thread, takes over when the capture in use completes and travels to the interface; the job
    // worker then makes the next spare (job::kick_capture).
    std::unique_ptr<KICK_SYNC_str> kick_capture, kick_spare;
    int32_t kick_offset = -1;
    bool kick_fed = false;
    std::unique_ptr<float[]> kick_left, kick_right;
    int32_t kick_length = 0;
    int32_t kick_position = 0;
    // A new reference on its way through the worker (job::kick_reference); the commands after it
    // wait until it is in.
    sorbel::KickReferenceInbox kick_inbox;
    // Audio thread: hands the command's samples and name to the worker.
    void place_kick_reference (COMMAND_POST& record) noexcept;
    // Audio thread: swaps a made reference in, and the command's samples into the result.
    void apply_kick_reference (sorbel::KickReferenceResult& result) noexcept;
    void KICK_SYNC_Delete()
    {
        kick_capture.reset();
        kick_spare.reset();
    }
    // Audio thread: the finished spare put where it is missing (the capture in use, else the spare).
    void apply_kick_spare (sorbel::KickCaptureResult& result) noexcept;

    SORBEL_RandomLevelEstimator level_estimator;
    std::unique_ptr<fast_Bezier> bezier; // the audio thread's curve tables, built once
    // The shape editor's role list: the processors its node's role values are written to. The
    // chain's wiring puts the edited node's substitutes there (the chain owns and frees those,
    // and clears their places as it does); until then each place names one of the placeholders
    // below, which only the instance owns. The list itself owns nothing.
    std::vector<SG_Processor*> node_processors;
    std::array<std::unique_ptr<SG_Processor>, SG_ROLE_COUNT> role_placeholders;
    std::unique_ptr<Engine_FX_Chain> chain;

    //==== heavy work off the audio thread (HeavyJobs.cpp)
    // The job worker: randomizes and imports are prepared there and swapped in between blocks.
    // While a job reads the chain (and until a command's result is applied) the command pass,
    // the preset switch and the composer's take wait, so the chain's structure stays put under
    // the worker and the commands keep their order.
    std::unique_ptr<sorbel::JobWorker> jobs;
    // The first start's wave-shape install, running beside the instance; held so that the thread
    // is waited for before the plug-in's code can be unloaded.
    std::shared_ptr<sorbel::resources::WaveShapeInstall> wave_shape_install;
    bool jobs_hold_chain() const noexcept;
    // True when this block's work can read the morph readings (Engine_FX_Chain::
    // publish_morph_readings) before its command pass: a job placed and not yet taken, the random
    // sequence's fade (which places its randomize), a preset switch or load, the composer's take,
    // presets armed by notes. A block without one publishes only should its command pass find
    // records (BlockRoad.cpp, EngineExchange.cpp).
    bool morph_readings_wanted() const noexcept;
    // The slot clear a sequence's silence begins with (job::slot_clear, Engine_FX_Chain::
    // place_slot_clear), and the MIDI map reset a load leaves while the worker plans it
    // (job::midimap_reset): an offline block waits for them; a real-time block that finds one
    // pending rests, counting its samples in the silence (rest_while_slots_clear).
    bool load_work_resting() const noexcept;
    void wait_for_load_work();
    void rest_while_slots_clear (int n) noexcept;
    // Worker side of the clear: in the engine's turn, given up when the job is cancelled.
    void clear_slots_in_turn();
    // A text the audio thread is done with (the seed code a preset load drops) is cleared on the
    // job worker: swapped into a free slot, which stays busy until the worker has cleared it. With
    // no slot free it is cleared here.
    struct RetiredText
    {
        juce::String text;
        std::atomic<bool> waiting { false };
    };
    std::array<RetiredText, 4> retired_texts;
    void retire_text (juce::String& text) noexcept;
    // The MIDI map written as the user's default mapping file (MappingWrite.cpp). In a real-time
    // block the audio thread copies the map into this reserved room and hands it to the worker,
    // which writes the file; until it has, the commands after it wait (and an offline block waits
    // for it), so whatever reads the file next reads the new one. A map larger than the room, and
    // every write outside a real-time block, is written in place.
    struct MappingWrite
    {
        sorbel::MidiMapList entries;
        bool has_map = false; // false: the old file is deleted and none is written
        std::atomic<bool> waiting { false };
        std::atomic<std::thread::id> written_on {}; // tests: the thread that wrote the file last
    };
    MappingWrite mapping_write;
    // True when the worker writes it (the command pass then waits for the write).
    bool write_default_mapping();
    bool mapping_write_waiting() const noexcept { return mapping_write.waiting.load (std::memory_order_acquire); }
    // Tests: a slow worker, whose clear starts this many microseconds after it is placed.
    std::atomic<uint32_t> slot_clear_delay_us { 0 };
    // Tests: a slow worker, whose command results (imports, loads, randomizes, shape sets) and
    // the silences' randomizes and loads start this many microseconds after they are placed.
    std::atomic<uint32_t> command_job_delay_us { 0 };
    // A command's result still being prepared: an offline block waits for it, so the block that
    // applies it never depends on the worker's speed.
    bool command_jobs_busy() const noexcept;
    // The random-mode sequence's randomize, or the preset fade's load, still being prepared. A
    // real-time block keeps the silence until it is in; an offline block waits for it, so the
    // silence, and all the engine does in it, lasts as long however slow the worker.
    bool silence_job_busy() const noexcept;
    // Tests: a worker held back: its clear does not start while this is set (a late worker made
    // without the wall clock).
    std::atomic<bool> slot_clear_held { false };
    // Audio thread: applies the finished results of commands, in the order the kinds are listed.
    void apply_finished_jobs();
    // The interface's MIDI learn report (568) once the map has changed: after every sub-block, and
    // as a MIDI map reset the worker planned is applied.
    void post_midimap_report();
    // Places a file import (job::oscillator_shapes with its node, or job::groove with its grid
    // mode) with the worker; false when nothing was placed.
    bool place_import (int kind, SG* node, const char* path, int mode);
    // Places a load at once (cmd::load_preset_lock_*) keeping the controls of `lockMode`; false
    // when nothing was placed (it was then carried out at once, without a worker).
    bool place_preset_now (const char* path, const char* title, int lockMode);
    sorbel::PresetRequest now_request;
    void preset_now_applied();
    // Swaps in a shape set the worker made (commands/ShapeSetJob.h).
    void apply_shape_set (sorbel::ShapeSetResult& result);
    bool preset_now_placed = false; // the last preset command placed a load at once
    // Places a section randomize; false when there is nothing to randomize.
    bool place_section_randomize (bool backwards, int section);
    // Places plain random values for every host parameter (cmd::random_parameters), drawn from a
    // generator seeded with `seed` when `seeded`; false when nothing was placed (without a worker
    // they are then drawn and set at once).
    bool place_random_values (bool seeded = false, int64_t seed = 0);
    //==== the commands' file work on the job worker (HeavyJobs.cpp)
    // A preference set (cmd::set_preference) and the factory presets installed again
    // (cmd::install_factory_presets) write files: the command copies what the write needs into its
    // request, the worker writes, and the audio thread posts the reply and applies the flags when
    // it takes the result. The commands after one wait until it is applied (and an offline block
    // waits for it), so they find the stored value as they would have found it in place. Without
    // a worker the command is carried out at once.
    static constexpr int kPreferenceJob = sorbel::job::preference_write;
    static constexpr int kFactoryInstallJob = sorbel::job::factory_install;
    struct PreferenceRequest
    {
        int index = -1;
        bool on = false;
        bool has_text = false;
        char text[sorbel::kCommandTextBytes + 1] = {}; // always terminated
    };
    struct FactoryInstallRequest
    {
        bool overwrite = false;
    };
    // The last requests placed, kept so that a cancel that drops one can carry it out in place.
    PreferenceRequest preference_request;
    FactoryInstallRequest factory_install_request;
    // True when the write was placed with the worker (the command pass then waits for it).
    bool place_preference (int index, bool on, const char* text);
    bool place_factory_install (bool overwrite);
    bool factory_install_placed = false; // the last preset command placed an install
    //==== the surface's display records made on the job worker (HeavyJobs.cpp, DisplayListJob.h)
    // cmd::send_display_list copies what the records read into the room below and places the
    // rest with the worker: true when placed (the commands after it wait until the records are
    // posted); without a worker, a refused submit or a chain the room does not hold, made at once.
    static constexpr int kDisplayListJob = sorbel::job::display_list;
    bool place_display_list();
    bool display_list_placed = false; // the last preset command placed a display list
    // Made with the worker; a chain grown near its size gets a larger one from a result.
    std::unique_ptr<sorbel::DisplaySnapshot> display_snapshot;
    // What follows a preference's write: the announcement of what the file holds and the flags.
    void preference_stored (int index, bool stored);
    // Not the audio thread: the file commands whose requests the worker dropped, carried out here
    // (with `reply`, announced and applied as the worker's result would have been).
    void finish_file_commands (bool preference, bool install, bool reply);
    //==== a preset saved on the job worker (HeavyJobs.cpp)
    // The save command (cmd::save_preset) copies the patch in its block into `save_snapshot` and
    // the randomize's seed code waiting for the saved list into `save_seed_code` (the chain's is
    // then empty, as after the append); the worker appends the code, makes the text from the copy,
    // writes the file and scans the presets folder for the presets MIDI picks, and the audio thread
    // posts the replies and takes the scanned table when it takes the result. The commands after
    // a save wait until then. Without a worker, a refused request or a patch beyond the copy's room
    // the save is made in place.
    static constexpr int kPresetSaveJob = sorbel::job::preset_save;
    struct PresetSaveResult : sorbel::JobResult
    {
        bool saved = false, renamed = false, seed_code_kept = false;
        juce::String path, shown; // the texts of the replies (the file's path, the name shown)
        std::unique_ptr<sorbel::PresetActivationTable> activation; // the presets folder scanned again
    };
    sorbel::PresetSaveRequest save_request;
    std::unique_ptr<sorbel::PresetSaveSnapshot> save_snapshot = std::make_unique<sorbel::PresetSaveSnapshot>();
    juce::String save_seed_code;
    bool preset_save_placed = false; // the last preset command placed a save
    // Tests: a worker held back: a save does not start while this is set (given up by a cancel).
    std::atomic<bool> preset_save_held { false };
    // True when the save was placed with the worker (the command pass then waits for it).
    bool place_preset_save (const COMMAND_POST& r);
    // The worker's part, or a save given up carried out where the cancel runs (not the audio thread).
    std::unique_ptr<PresetSaveResult> write_preset_save (const sorbel::PresetSaveRequest& request);
    // Audio thread (or where a cancel carries the save out): the replies and the scanned table.
    void preset_save_done (PresetSaveResult& result, bool reply) noexcept;
    // The save a cancel dropped (a host's prepare, a state restore, the instance going), made here;
    // with `reply`, answered as the worker's result would have been.
    void finish_preset_save (bool reply);
    // Not the audio thread: drops the work in progress before the chain is replaced or re-tuned; a
    // random-mode sequence places its randomize again.
    void cancel_jobs();
    // The chain's host-parameter records, owned here from construction on (the chain keeps a
    // pointer to the same list).
    NIRD_HOST_PARAM_LIST* host_params = nullptr;
    // Tells the host, on the message thread, the parameter changes the audio thread made.
    std::unique_ptr<sorbel::HostValueReport> host_value_report;

    // Whether the last block's output and input lay below the silence level, for the idle timers
    // and the tests.
    bool last_output_silent = true, last_input_silent = true;

    // The output safety's counts since construction: samples the last stage bent above its knee,
    // and blocks in which it found samples that were not numbers.
    int64_t safety_clipped_samples = 0;
    int64_t safety_faults = 0;

private:
    friend class NIRDAudioProcessorEditor;

    // One piece of a host block no longer than the buffers prepared for it.
    void processBlockPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    // A host block longer than the buffers, in pieces that fit them.
    void processPieces (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void allocateBlockBuffers (int samples);
    // The chain's audio memories cleared: filters, delays, reverbs, envelopes.
    void clearAudioState();
    // The last stage of the first n samples of the render buffer (BlockRoad.cpp).
    void guardOutput (int n);
    void readPlayHead();
    // Whether the play head shows the host playing on from the last block (n: this block's length).
    bool hostPlaysOn (int n);
    void renderParts (juce::MidiBuffer& midi, int n);
    void loadActivatedPresets (const sorbel::MidiBytes& message);
    void injectKick (const juce::MidiBuffer& midi, int n);
    void feedKickCapture (int n);
    void clearKickBuffer (int n);
    void postMeter (int id, float* peak, double& meterMs, const float* left, const float* right,
                    int count, int e, int f);
    // The chain call of one sub-block, on the stopped path's terms (no side pairs); the playing
    // path adds the dry copies.
    ChainCall chain_call (const Position& pos, float* left, float* right, juce::MidiBuffer& midi, int start,
                          int count, bool editorOpen, bool offline);
    bool hasActiveEditor() const;
    void start_jobs();
    // Runs on the worker.
    std::unique_ptr<sorbel::JobResult> prepare_job (int kind, const void* request);

    // Buffers of the block road, sized by prepareToPlay so the audio thread never allocates them.
    juce::AudioBuffer<float> render_buffer, kick_buffer, dry_buffer;
    // The block's two output channels the chain renders into: the host's first two where its
    // buffer has them (nothing to copy back then), else render_buffer's.
    float* render_channels[2] = { nullptr, nullptr };
    // Set while a host block's parts render into channels cleared at its start: each sub-block
    // comes in silent, so its dry copy is silence. dry_silent_samples: how many of dry_buffer's
    // first samples hold silence in both channels.
    bool parts_start_silent = false;
    int dry_silent_samples = 0;
    juce::MidiBuffer midi_before, midi_after, midi_piece, midi_out;
    int buffer_capacity = 0;
    std::atomic<bool> clear_request { false }; // set by reset and releaseResources

    // The chunk handed to the host while a preset switch runs: the last state written or
    // restored outside one.
    juce::MemoryBlock last_good_state;
    // Held by the state chunk's writer and reader (and the editor's drive while the host is
    // stopped); the audio thread only try-locks it.
    juce::CriticalSection state_lock;
    // Room reserved for the MIDI of skipped blocks (carried_midi), so keeping it never allocates.
    static constexpr int kHeldMidiBytes = 16384;
    // Set while processBlock renders; host-parameter records read it (NIRD_HOST_PARAM::set_from_engine).
    std::atomic<bool> rendering_block { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NIRDAudioProcessor)
};
