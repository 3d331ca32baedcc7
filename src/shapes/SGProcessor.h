// SG_Processor: the audio-thread evaluator of one shape-generator node. It is wired once to the
// processors of the nodes it reads, prepared and evaluated once per sub-block, and leaves the
// node's value stream (one value, or one per sample) in out/stride.
#pragma once

#include "shapes/SG.h"
#include "shapes/SGProcessorEditorUpdate.h"
#include "shapes/ShapeTransfer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace ziv::dsp::ctrl::env
{
class AdsrRc;
}

class fast_Bezier;

// Clock bits that "LFO" nodes write into the chain's per-sample event words.
enum SG_CLOCK_BIT : uint32_t
{
    SG_CLOCK_NEW_SEGMENT = 0x0001,
    SG_CLOCK_NEW_GRID_STEP = 0x2000
};
// Index of the event word that collects every bit of the sub-block.
constexpr int SG_SAMPLE_FLAGS_UNION = 66;
constexpr int SG_SAMPLE_FLAGS_SIZE = 67;
// The 1/192 steps that set a clock bit, from 0x0004 (multiples of 96) to 0x1000 (of 3).
constexpr int SG_CLOCK_DIVISORS[11] = { 96, 64, 48, 32, 24, 16, 12, 8, 6, 4, 3 };
// "QUANT.TRIG" masks by its 14-step index.
extern const uint32_t NIRD_TRIG_RESULT[14];

// Bar counts per cycle of the bar-synced rates, by the 25-step rate index.
extern const double SG_mult_values[SG_SYNC_RATE_STEPS];

// Proc operators chosen by the "Proc" role (48 steps; the texts of unit code 6).
enum SG_PROC_OP
{
    SG_PROC_THRU = 0, SG_PROC_ADD = 1, SG_PROC_ADD05 = 2, SG_PROC_SUB = 3, SG_PROC_SUB05 = 4,
    SG_PROC_MULT = 5, SG_PROC_MULTBI = 6, SG_PROC_MULTTOP = 7, SG_PROC_MIN = 8, SG_PROC_MAX = 9,
    SG_PROC_INPUT = 10, SG_PROC_INLVL = 11, SG_PROC_SUBIN = 12, SG_PROC_SUBLVL = 13,
    SG_PROC_CROSSFADE = 14, SG_PROC_CRFDSQR = 15, SG_PROC_DRYWET = 16, SG_PROC_NOISE = 17,
    SG_PROC_MULT100 = 18, SG_PROC_MULT10 = 19, SG_PROC_DERIVE = 20, SG_PROC_RETIME = 21,
    SG_PROC_INVERT = 22, SG_PROC_PLAYSTOP = 23, SG_PROC_DIV16 = 24, SG_PROC_DELAY2S = 25,
    SG_PROC_LFOSWITCH = 26, SG_PROC_CHAOS = 27, SG_PROC_MULTBI2 = 28, SG_PROC_RANGE_OFS = 29,
    SG_PROC_SUB_INV = 30, SG_PROC_PRE_RNG = 31, SG_PROC_LFOSWITCH2 = 32, SG_PROC_QUANT_TRIG = 33,
    SG_PROC_LFO_BI = 34, SG_PROC_LFO_BI_PCT = 35, SG_PROC_VELOCITY = 36, SG_PROC_PLUS_MINUS_1 = 37,
    SG_PROC_NOTE_NO = 38, SG_PROC_CF_MULT = 39, SG_PROC_RESYNC_TRIG = 40,
    SG_PROC_COUNT = 48
};

// Stepped controls: v quantised to steps + 1 values (steps for v >= 1, 0 for v <= 0, else
// floor((v + 0.5 / steps) * steps) limited to 0..steps), in single precision. Inline: the nodes
// and slots ask for it many times a sub-block, most often for a control at 0.
inline int SG_quantise (float v, int steps) noexcept
{
    if (v >= 1.0f)
        return steps;
    if (! (v > 0.0f)) // also NaN
        return 0;
    const float s = static_cast<float> (steps);
    const int k = static_cast<int> (std::floor ((v + 0.5f / s) * s));
    return std::clamp (k, 0, steps);
}

// The line and step classes of a node's fast path (SG::is_in_out_fast_process) at x; code 0 (the
// shape) is not handled here and gives previous.
inline float SG_fast_transfer (int code, const SG_RECORD& r, float x, float previous) noexcept
{
    switch (code)
    {
        case 1: return x;
        case 2: return 1.0f - x;
        case 3: return 0.5f * x;
        case 4: return 0.0f;
        case 5: return 1.0f;
        case 6: return 0.5f;
        case 7: return r.fast_a * x + r.fast_b;
        case 8: return (x < r.fast_k) ? r.fast_a * x + r.fast_b : r.fast_c * x + r.fast_d;
        case 9: return (x < r.fast_k) ? r.fast_a : r.fast_b;
        default: return previous;
    }
}

// The host's tempo and time signature as a sub-block's calls were handed them (the tempo's bits as
// the host gave them): what a trigger-synced node's kept steps compare its tempo share with.
struct SG_CallTempo
{
    uint64_t bpm_bits = 0;
    int32_t numerator = 0, denominator = 0;
    bool known = false; // a host position was given

    bool operator== (const SG_CallTempo&) const noexcept = default;
    static SG_CallTempo of (const juce::AudioPlayHead::CurrentPositionInfo* position) noexcept
    {
        if (position == nullptr)
            return {};
        return { std::bit_cast<uint64_t> (position->bpm), position->timeSigNumerator, position->timeSigDenominator, true };
    }
};

// The arguments of a sub-block's node evaluations, the same for every processor called in it: the
// chain fills them once (SG_Processor::make_call) and hands them to each call, and an evaluation
// hands them on to its kind, its Proc stage and the processors it reads.
struct SG_NodeCall
{
    juce::AudioPlayHead::CurrentPositionInfo* pos;
    std::vector<SG*>* nodes;
    const float* left;
    const float* right;
    uint32_t* sample_flags;
    int n; // 1..64
    SG_EDITOR_SGC_FOR_GUI_UPDATE* gui;
    bool mark_changed;
    bool walk_inputs;
    double bar_seconds;
    bool tempo_changed;
    long long* triggers;
    bool one_shot;
    bool readahead_on;
    float velocity;
    float note;
    bool no_retrigger;
    // The thread's evaluation pass when the arguments were made (see SG_Processor::evaluated).
    uint64_t mark;
    // What of these a transfer node's kept steps read, as one word: n and the read-ahead flag, or
    // a bit that no kept word has where a restart or knob mark, a tempo change or a walk without
    // the inputs runs every step (see SG_Processor::KeptSteps).
    uint32_t kept_key;
    // The shape editor edits a node live (gui's flag, read once for the sub-block's calls: each
    // evaluation asks it several times, and most find it off without reading gui).
    bool live_edit;
};

class SG_Processor;

// The processor a link to a node is wired to: the first of a wiring's processor list that
// evaluates the node, found by the node rather than by walking the list for every link (the
// list grows to thousands in a large structure). One is begun per wiring pass, over the list
// the pass fills; it takes in whatever was appended to the list since it last looked, and
// keeps the first processor of each node, as the walk from the list's start finds it.
class SG_ProcessorLookup
{
public:
    // A new pass over `list` (emptied or not) for about `nodes` nodes: what the lookup knew
    // is forgotten; its room is made here, kept between passes, so a pass over no more nodes
    // than an earlier one makes none.
    void begin (const std::vector<SG_Processor*>& list, size_t nodes);
    // The first processor of the list that evaluates `node`, or null.
    SG_Processor* find (const SG* node);
    // The same by walking the list from its start (what find must name, for any list).
    static SG_Processor* find_by_walk (const SG* node, const std::vector<SG_Processor*>& list) noexcept;

private:
    struct Slot
    {
        const SG* node;
        SG_Processor* processor;
    };
    std::vector<Slot> slots; // open addressing, a power of two long; null node: free
    size_t used = 0, taken = 0; // slots in use; list entries looked at
    int shift = 64;             // 64 - log2 (slots.size())
    const std::vector<SG_Processor*>* list = nullptr;
    void take_in_appended();
    size_t home (const SG* node) const noexcept;
    void insert_first (const SG* node, SG_Processor* p);
    void make_room (size_t count);
};

// Aligned to a cache line, so the fields the set-up walks read (first below) take two lines.
class alignas (64) SG_Processor
{
public:
    static constexpr int kMaxBlock = 64;
    static constexpr int kStreamSize = kMaxBlock + 1;
    static constexpr int kDelaySamples = 192000;

    // node: the node evaluated (not owned; null makes a substitute); tables: the shared curve
    // tables of this thread. Makes no linked processor and no envelope.
    SG_Processor (SG* node, fast_Bezier* tables);
    ~SG_Processor();
    // Made in the room a structure build places them in, or on the heap (see SG_ProcessorRoom);
    // a delete, on whatever thread, gives each back where it came from.
    static void* operator new (std::size_t bytes);
    static void* operator new (std::size_t bytes, std::align_val_t) { return operator new (bytes); }
    static void operator delete (SG_Processor* p, std::destroying_delete_t) noexcept;
    // Where a constructor throws.
    static void operator delete (void* p) noexcept;
    static void operator delete (void* p, std::align_val_t) noexcept { operator delete (p); }
    SG_Processor (const SG_Processor&) = delete;
    SG_Processor& operator= (const SG_Processor&) = delete;

    // ---- wiring (structure rebuilds). nodes: the chain's modulation-node list; edit_*: the node
    // open in the shape editor; edit_substitutes: 18 entries that receive its substitutes;
    // extra_processors: owns every processor made here; level_colours: 512 colour indices.
    // lookup: begun over extra_processors for this pass (null: every link walks the list).
    void SG_Process_node_construct (std::vector<SG*>& nodes, int edit_rack, int edit_level, int edit_node,
                                    std::vector<SG_Processor*>& edit_substitutes,
                                    std::vector<SG_Processor*>& extra_processors, const int* level_colours,
                                    SG_ProcessorLookup* lookup = nullptr);

    // ---- per sub-block. sample_rate in Hz (2000 or less is ignored); bar_seconds: one bar in
    // seconds. Returns whether the node must be evaluated in this sub-block. knobs_set: knob
    // values were stored since the last sub-block; a node then decides by its own state whether
    // it needs an evaluation, also in a resting slot (whose knobs a restart would all evaluate).
    bool SG_Process_node_Pre_Process_Init (std::vector<SG_Processor*>& run_list, double sample_rate, bool restart,
                                           bool walk_inputs, double bar_seconds, bool tempo_changed,
                                           bool refresh_pulse, std::vector<bool>& active_effects,
                                           bool active_list_changed, bool knobs_set = false);

    // The same for each processor of `processors` in order (nulls skipped), as one pass, with the
    // memory of the processors a few ahead asked for (see SG_for_each_prefetched).
    static void set_up_each (const std::vector<SG_Processor*>& processors, std::vector<SG_Processor*>& run_list,
                             double sample_rate, bool restart, bool walk_inputs, double bar_seconds,
                             bool tempo_changed, bool refresh_pulse, std::vector<bool>& active_effects,
                             bool active_list_changed, bool knobs_set = false);

    // Evaluates the node for one sub-block of n samples (1..64). pos: the host position (null:
    // stopped at 120 BPM); sample_flags: SG_SAMPLE_FLAGS_SIZE event words (may be null);
    // triggers: one entry per sample (-1: no note held, else samples since the note began; may be
    // null); velocity and note: of the last note-on, 0..1 (note 0.5 before any note).
    void SG_Process_node_Process (juce::AudioPlayHead::CurrentPositionInfo* pos, std::vector<SG*>* nodes,
                                  const float* left, const float* right, uint32_t* sample_flags, int n,
                                  SG_EDITOR_SGC_FOR_GUI_UPDATE* gui, bool mark_changed, bool walk_inputs,
                                  double bar_seconds, bool tempo_changed, long long* triggers, bool one_shot,
                                  bool readahead_on, float velocity, float note, bool no_retrigger);
    // The same with the arguments made once for the sub-block: those of the call above, in its
    // order, n held to 1..64, and this thread's current evaluation pass.
    static SG_NodeCall make_call (juce::AudioPlayHead::CurrentPositionInfo* pos, std::vector<SG*>* nodes,
                                  const float* left, const float* right, uint32_t* sample_flags, int n,
                                  SG_EDITOR_SGC_FOR_GUI_UPDATE* gui, bool mark_changed, bool walk_inputs,
                                  double bar_seconds, bool tempo_changed, long long* triggers, bool one_shot,
                                  bool readahead_on, float velocity, float note, bool no_retrigger) noexcept;
    void SG_Process_node_Process (const SG_NodeCall& call);
    // The tempo of the call this thread made last (make_call records it): a run list reads it as
    // its sub-block's, made for the calls it is about to make.
    static SG_CallTempo call_tempo() noexcept { return last_call_tempo; }

    // ---- shape-editor child-property editing: park the identified node's role values in its
    // substitutes, and copy the edited ones back.
    void SG_Process_Store_Value_To_Fake (int rack, int level, int node_index);
    void SG_Process_Restore_Value_From_Fake (int rack, int level, int node_index);

    // ---- conversions between a 0..1 rate value and seconds for sync type 0..9.
    double SYNC_Translate_01_to_Real_Second (float x, int sync_type) const;
    float SYNC_Translate_Real_Second_to_01 (double seconds, int sync_type) const;

    // Whether the list of sources an evaluation walks is the one made afresh from the wiring and the
    // processor's state now (true while it is unmade). For tests: right after a set-up pass.
    bool active_list_is_current() const;

    // Value of the stream at position i (0..n).
    float value_at (int i) const noexcept { return out[stride != 0 ? i : 0]; }

    // ---- state (read by the chain, the slots and the tests). The first line holds what a set-up
    // pass reads of every processor it prepares, and what a reader of the processor reads of it
    // when it rests (most of the sources an evaluation walks): whether it needs processing, its
    // stream's stride and its three current values. The second holds the Proc index, the node and
    // the stream's first values, which a call reads (a resting knob mirroring its position, an
    // evaluation). The pass then reads one line of a processor it prepares but does not call (a
    // knob at rest that follows a parent, a chain node at rest) and two of one it calls (see
    // prefetch_set_up); a walk reads one line of a resting source that shows a value it keeps.
    // The node's record address, kept in the first line so an evaluation reads the record without
    // going through the node first; taken again whenever a record was made since (see record()).
    mutable SG_RECORD* record_cache = nullptr;
    mutable uint64_t record_generation = 0;
    // The node's record (null without a node). A record is only ever replaced where the audio
    // thread is kept out (a structure rebuild, a load swapped in), which orders the new stamp
    // before this read: it needs no ordering of its own.
    SG_RECORD* record() const noexcept
    {
        const uint64_t generation = SG_record_generation.load (std::memory_order_relaxed);
        if (generation != record_generation) [[unlikely]]
        {
            record_cache = node != nullptr ? node->rec.get() : nullptr;
            record_generation = generation;
            walk_records_stale = true;
        }
        return record_cache;
    }
    // Pass stamp of the last preparation (see SG_Process_node_Pre_Process_Init).
    uint64_t prepared_pass = 0;
    // The mark of the pass the node was last evaluated in (0: not since its preparation).
    uint64_t evaluated_mark = 0;
    double sample_rate = 44100.0;
    SG_Processor* parent_link = nullptr;
    // 0: one value (out[0]), 1: one per sample. Narrow, with the count and the flags below, so
    // that the current values share the first line with what the set-up pass reads.
    int8_t stride = 0;
    // The length of active_inputs (and active_roles, at most SG_ROLE_COUNT): the preparation reads
    // the list only when there is one.
    int8_t active_count = 0;
    bool needs_processing = true;
    // The flags below, bits of one byte, are written by the wiring and the set-up pass (the last
    // also by an evaluation that watches its rest).
    bool active_built : 1 = false;
    // Some role has a source (set by the wiring): without one, the preparation does not read the
    // sources' lines to find none.
    bool any_input : 1 = false;
    // An "Other" source is wired (the one source the list admits by the processor's state), and
    // whether the list holds it.
    bool other_wired : 1 = false;
    bool other_listed : 1 = false;
    // A transfer node without sources of its own that a restart or a re-sync pulse set for
    // processing: the one kind of processor whose evaluation asks whether it would change
    // anything (see rests_settled).
    bool rest_watch : 1 = false;
    // Its last evaluation stopped so (written by the rest-watched ones alone, at their evaluation,
    // and cleared by the set-up; read right after one).
    bool settled_last : 1 = false;
    // Held by a run list while nothing its kept steps read moves (see held_begin): its
    // evaluations replay what they would write.
    bool held_out : 1 = false;
    float current_in = 0.0f, current_out = 0.0f, follow_out = 0.0f;

    int proc_index = -1;
    // The steps of a followed value (see follow_step_coefficients) in the second line's gaps, which
    // an evaluation reads in any case; the inertia's, which few nodes have, after the stream.
    float follow_speed = 0.0f;
    SG* node = nullptr;
    std::vector<SG_Processor*> active_inputs; // built by the preparation; empty until then
    float rise_step = 1.0f, fall_step = 1.0f;
    alignas (16) float out[kStreamSize] = {};
    float inertia_step = 1.0f;

    // What an evaluation reads beyond the lines above, in the lines that follow the stream: an
    // evaluation pass meets every processor cold, and a field elsewhere costs a line of its own.
    // The sources start 16 bytes before a line, so that those of roles 2..9 (the timing roles)
    // share one line and those of In and Up the line of the fields before them.
    alignas (64) float last_current_in = 0.0f;
    float last_current_out = 0.0f, last_follow_out = 0.0f;
    int sync_index = -1;
    // Free room in this line (the sources below keep their place).
    unsigned char free_room[8] = {};

    // ---- Kept steps: a transfer or envelope node whose own steps (the timing values, its kind's
    // and the Proc stage, after its sources' walk) last ran as a try that left the processor,
    // its record and its envelope exactly as they found them keeps what those steps read
    // (kept_record); while all of it holds to the bit, running them again would leave everything
    // so again, and they are left out. Made and read by the processor's own evaluations alone.
    struct KeptSteps
    {
        static constexpr int kSources = 5; // the parent and up to four listed sources
        static constexpr size_t kHeadBytes = 57; // the record's first line up to its forced-processing flag
        static constexpr size_t kRoleBytes = 48; // the first twelve role values as set (timing, In, Up among them)
        // What every evaluation reads of them, kept or not: whether they are kept and, where they
        // are not, how long to wait before a try, and the sub-block's key the first compare of a
        // kept one reads. In the line of the values step 2 reads, so that an evaluation without
        // kept steps (every one of a restart's, which meets each processor's lines cold) reads no
        // line for them.
        bool valid = false;
        bool publishes = false; // the steps raise the record's refresh flag
        bool fast_line = false; // the transfer reads the fast path's coefficients
        // An envelope: its steps also read the note triggers' first entry (the one write they make
        // while it holds, its last trigger, is made as they make it), and whether there is a list.
        bool envelope = false, trigger_list = false;
        uint16_t rests = 0;     // left out since the try (saturating)
        // Evaluations to let pass before the steps are next tried (longer each time a try finds
        // them moving, so a processor that moves every sub-block is rarely tried).
        uint16_t wait = 0, backoff = 1;
        uint32_t key = 0; // the sub-block's kept_key at the try
    };
    static_assert (sizeof (KeptSteps) == 16, "the flags, the wait and the key take 16 bytes of the line");
    KeptSteps kept_steps;
    float last_retrig_level = 2.0f;
    bool first_run = true;
    bool last_readahead_flag = false;
    // Every value of the stream has the bits of its first: told by the kind's step that filled it
    // so, to the Proc stage that follows it in the same evaluation, which takes it back (false at
    // every other time; see proc_stage).
    bool stream_held = false;
    // With stream_held, the stream's first value alone is written (a follower of a flat line
    // leaves the rest to its Proc stage, which most often writes the whole stream once, with its
    // operator's value): written out (write_held_stream) before anything reads the rest.
    bool stream_first_only = false;
    SG_Processor* inputs[SG_ROLE_COUNT] = {};
    bool role_uses_substitute[SG_ROLE_COUNT] = {};
    float prev_role_value[SG_ROLE_COUNT];

    // The role of each of the active_count active inputs (in active_inputs' order), kept in the
    // processor: an evaluation that walks its inputs reads no separate block for them.
    int8_t active_roles[SG_ROLE_COUNT] = {};
    // The walk record: the active inputs again, each beside its record, in the processor's own
    // lines after the roles. An evaluation's walk then reads a resting source's flag and its
    // record's first line side by side, instead of the list's own block, then the source, then
    // through it the record. Written with the list (set_active_list); where record() finds the
    // record stamp moved it marks them stale, and the walk takes them again (take_walk_records),
    // so an evaluation walks the records record() gives for each source under the stamp now.
    struct WalkSource
    {
        SG_Processor* processor;
        SG_RECORD* record;
    };
    mutable bool walk_records_stale = false;
    WalkSource walk_sources[SG_ROLE_COUNT] = {};
    SG_Processor* substitutes[SG_ROLE_COUNT] = {};
    SG_Processor* consumer = nullptr;
    fast_Bezier* bezier = nullptr;
    std::optional<juce::Random> chaos_random; // made by "CHAOS" on its first run, seeded then

    float pre_range_out[kStreamSize] = {};
    int pre_range_stride = 0;

    float last_phase = 1.0f;
    uint32_t pending_trigger_bits = 0;
    float derive_prev = 0.5f, trig_hold = -1.0f;
    float last_repeat = 1.0f;
    int resync_counter = 0;
    float note_hold = -1.0f;
    std::unique_ptr<float[]> delay_buffer;
    int delay_length = 0, delay_pos = 0;
    float readahead = 0.0f;
    bool was_playing = false;
    int last_segment = -1, last_grid_step = -1, last_clock_step = -1;
    std::unique_ptr<ziv::dsp::ctrl::env::AdsrRc> adsr;
    bool gate = false;
    long long last_trigger = -1;
    float last_attack = -1.0f, last_decay = -1.0f, last_sustain = -1.0f, last_release = -1.0f;
    // The stamp of the run list that holds it at rest (see NodeRunList): its own to write.
    uint64_t held_stamp = 0;
    // The evaluation passes in which it last left its own steps out as kept (what the run list
    // asks of a pass just run, to find the processors it may hold: see kept_in_pass), and in
    // which a second reader last found it evaluated already (and republished its values).
    uint64_t kept_skip_mark = 0, repeat_mark = 0;
    // The run list's mark of its last look at the processors it might hold so: its own to write.
    uint64_t list_tree_mark = 0;
    // One visit of a held processor's evaluation (the processor's own or one of the processors
    // it reaches, in the order the evaluation visits them: each before its parent and the
    // sources it walks), with what the visit writes while it holds: where the processor was
    // evaluated already in the pass, its values published again and the visits of what it
    // reaches (up to `end`) left out, as a second reader's evaluation leaves them; else the
    // refresh flag where its kept steps (or a Morph source of a transfer node's walk) raise it,
    // an envelope's last trigger, the morph position, a trigger-synced node's sync mark cleared.
    // A visit that reads (`morph_read`) is the one read a walk makes of a Morph source right after
    // its call: the reader's morph flag raised where the source's refresh flag is up, `record`
    // the reader's, `source` the source's record.
    // A visit that calls (`moving`) is the walk's call of a source evaluated in full in every
    // sub-block whose one value its held reader reads as `values` (its stream's value and its
    // handed-on value, then its current in and out values where check_in and check_out say the
    // reader's kept steps compare them): while it leaves those bits, what its reader's kept steps
    // read of it holds. The visit then stores the source's three values into the reader's
    // record (`record`; null where the source is its parent) at `role`, as the walk stores them.
    // `checks`: the visits up to `end` hold such a call. `special`: a visit that reads or calls;
    // `rare`: one of a processor that writes more than its refresh flag (an envelope's trigger,
    // the morph position, the sync mark).
    struct HeldVisit
    {
        SG_Processor* processor;
        SG_RECORD* record;
        const HeldVisit* end;
        const SG_RECORD* source;
        uint32_t values[4];
        bool publishes, envelope, shape, sync, morph_read, moving, checks, check_in, check_out;
        int8_t role;
        bool special, rare;
    };
    // A held processor's evaluation as the run list found it (written by the list alone). A
    // processor called ahead by a held reader's check (see replay_held) is marked held with no
    // visits (held_begin null) until its reader's walk meets it, in the pass quiet_mark names.
    const HeldVisit* held_begin = nullptr;
    const HeldVisit* held_end = nullptr;
    uint64_t quiet_mark = 0;
    // What an evaluation of a held processor writes (see HeldVisit). First, where its visits hold
    // calls of moving sources, those calls (each source not yet evaluated in the pass is
    // evaluated there, ahead of the held visits, which read nothing it reads or writes) and the
    // check of their values: false where one moved, nothing held written; the evaluation then
    // runs in full, as every held one does for the rest of the pass (see held_missed).
    static bool replay_held (const HeldVisit* begin, const HeldVisit* end, const SG_NodeCall& e) noexcept;
    // Whether a held processor's check found a moving source's value moved in this thread's
    // current pass (the run list then lets every held one go).
    static bool held_missed() noexcept { return held_miss_mark == evaluation_mark(); }
    // The run list's mark of its walk over what a moving source reaches: its own to write.
    uint64_t reach_mark = 0;

    // What the kept steps keep (see KeptSteps): the record as the try left it, its first line and
    // the role values, then the In role's shown and handed-on values (which the steps store) and
    // the Other role's handed-on value (which a two-input operator reads without a source). Read
    // only by an evaluation that finds them kept, in three lines of their own.
    struct alignas (64) KeptRecord
    {
        alignas (16) unsigned char head[64];
        unsigned char roles[KeptSteps::kRoleBytes];
        uint32_t in_shown = 0, in_handed = 0, other_handed = 0;
        uint64_t prepared_pass = 0, record_generation = 0;
        // Each source's one stream value and handed-on value (the parent first, then the list).
        uint32_t out_bits[KeptSteps::kSources] = {}, follow_bits[KeptSteps::kSources] = {};
        unsigned char fast[24];
    };
    static_assert (offsetof (KeptRecord, roles) % 16 == 0, "the head and roles load 16 bytes at a time");
    KeptRecord kept_record;

    // Own generator of "Noise", seeded differently for every processor: nothing is shared
    // between nodes, instances or audio threads.
    juce::Random noise_random;

    // Set while this processor's links are being wired: a link back to it would close a cycle.
    bool wiring_active = false;
    // Set once its links are wired; a processor reached again is not wired again.
    bool wired = false;

    // A walk over many processors (the chain's set-up pass) asks for what it will read a few
    // processors ahead, in two steps, the second reading only what the first brought in: the
    // processor's lines (which hold the record's address), then the lines of the record that the
    // set-up pass and a resting call read.
    void prefetch_set_up() const noexcept
    {
        __builtin_prefetch (this);
        __builtin_prefetch (reinterpret_cast<const char*> (this) + 64);
    }
    void prefetch_set_up_record() const noexcept
    {
        const SG_RECORD* record_address = record();
        if (record_address == nullptr)
            return;
        // Everything the set-up pass and a resting call read of the record is in its first line.
        __builtin_prefetch (record_address, 1);
    }

    // The same for a walk that evaluates them (the run list's first sub-block after a restart's
    // or a re-sync pulse's set-up pass, which evaluates every processor the pass left with work):
    // an evaluation also reads the lines of the values it keeps after the stream and those of the
    // role values it stored, and a run list that finds it at rest writes its stamp; then the
    // record's lines of the role values (as read, as written and as followed) and the lines of
    // the parent whose value it reads.
    void prefetch_evaluation() const noexcept
    {
        __builtin_prefetch (this);
        __builtin_prefetch (reinterpret_cast<const char*> (this) + 64);
        __builtin_prefetch (&last_current_in);
        __builtin_prefetch (&role_uses_substitute[0]);
        __builtin_prefetch (&prev_role_value[SG_ROLE_COUNT - 1]);
        __builtin_prefetch (&held_stamp, 1);
    }
    // The same for an evaluation of every processor in the set-up pass's own walk (a restart, a
    // re-sync pulse), which meets none of these lines at hand (the kept steps' validity and wait,
    // which such an evaluation reads, are in the line of the values it keeps after the stream);
    // in the second step (when the processor's first line is at hand), also the sources of the
    // timing roles and of the Proc role where it has a source (one without reads neither line).
    void prefetch_full_evaluation() const noexcept { prefetch_evaluation(); }
    void prefetch_full_evaluation_record() const noexcept
    {
        prefetch_evaluation_record();
        if (any_input)
        {
            __builtin_prefetch (&inputs[SG_ROLE_RATE]);
            __builtin_prefetch (&inputs[SG_ROLE_PROC]);
        }
    }
    void prefetch_evaluation_record() const noexcept
    {
        if (const SG_Processor* parent = parent_link)
        {
            __builtin_prefetch (parent);
            __builtin_prefetch (reinterpret_cast<const char*> (parent) + 64);
        }
        const SG_RECORD* record_address = record();
        if (record_address == nullptr)
            return;
        const auto* bytes = reinterpret_cast<const char*> (record_address);
        for (int line = 0; line < 4; ++line)
            __builtin_prefetch (bytes + 64 * line, 1);
    }

    // Whether the node was evaluated since its preparation and the start of this thread's current
    // evaluation pass.
    bool evaluated() const noexcept { return evaluated_mark == evaluation_mark(); }
    // This thread's current evaluation pass (the mark of the calls made now).
    static uint64_t pass_mark() noexcept { return evaluation_mark(); }
    // Whether its evaluation in the pass `mark` left its own steps out as kept, in the form whose
    // every further evaluation, while nothing it reads moves, writes only what is there, the
    // refresh flag and what replay_held makes: a transfer node or an envelope without sync,
    // without a Morph role, not set up by a restart or a pulse (which watch their rest
    // otherwise), and kept long enough that leaving it out for a while leaves its tries' pacing
    // as it would be.
    bool kept_in_pass (uint64_t mark) const noexcept;
    // For such a processor held in a sub-block with the note triggers `triggers` and the host's
    // `tempo`: whether what its kept steps read beyond its record, its sources and the sub-block's
    // key holds (an envelope's gate, the fast path's coefficients, the morph result its shape is
    // read from, a trigger-synced node's running note and tempo share, a velocity stage's level),
    // asked without the writes the steps make (which replay_held makes).
    bool held_steps_hold (const long long* triggers, bool no_retrigger, const SG_CallTempo& tempo) const noexcept;
    // Whether it has any of those; whether its kept steps read its shape; whether they clear the
    // sync mark of a trigger-synced node.
    bool held_steps_read_more() const noexcept;
    bool held_reads_shape() const noexcept { return kept_shape != nullptr; }
    bool held_clears_sync() const noexcept { return kept_sync; }
    // Starts a new evaluation pass on this thread: every processor counts as not evaluated yet,
    // and none of them is touched (a sub-block between two preparations would otherwise walk a few
    // hundred processors to clear a flag in each). Until a thread begins one, only the
    // preparation clears the mark.
    static void begin_evaluation_pass() noexcept;
    // Evaluations this thread has run (each node once per pass however many read it): the work
    // a sub-block's node pass does, counted for the tests and benchmarks.
    static uint64_t evaluations() noexcept { return evaluation_count; }
    // Whether this thread's evaluations of a node that rests where its last one left it stop after
    // its parent's (see rests_settled); on by default. For tests that run a pass both ways.
    static void set_settled_skip (bool on) noexcept { settled_skip = on; }
    // Of those evaluations, the ones that stopped so.
    static uint64_t settled_stops() noexcept { return settled_count; }
    // Whether this thread's evaluations leave out a transfer node's own steps where what they read
    // holds as when a try found them changing nothing (see KeptSteps); on by default. For tests
    // that run a pass both ways.
    static void set_kept_steps (bool on) noexcept { kept_steps_on = on; }
    // Of the evaluations, the ones whose own steps were left out so, and those run as a try.
    static uint64_t kept_step_skips() noexcept { return kept_skip_count; }
    static uint64_t kept_step_tries() noexcept { return kept_try_count; }
    // Of the tries, the ones that found the steps changing nothing (and kept them).
    static uint64_t kept_steps_made() noexcept { return kept_made_count; }
    // Whether this thread's transfer nodes tell their Proc stage of a stream they filled with one
    // value (see stream_held); on by default. For tests that run a pass both ways.
    static void set_held_streams (bool on) noexcept { held_streams_on = on; }
    // Of the streams closed, the ones closed so without a scan.
    static uint64_t held_stream_closes() noexcept { return held_close_count; }
    // Whether this thread's LFOs run the build of their steps made for the 256-bit path, where the
    // processor has it (on by default); off, they run the build for every processor, which gives
    // the same values to the bit. For tests that run both builds.
    static void set_vector_lfo_steps (bool on) noexcept { vector_lfo_steps_on = on; }
    // The short roads of the 256-bit build of an LFO's steps, each for the set-up most LFOs run
    // in: a note held on a straight shape, a flat line retimed by a slower "Other" stream, and a
    // free or bar-synced shape of curves whose phases step as whole steps. Every other set-up
    // (and the other build) takes the general steps, which give the same values to the bit.
    enum LfoRoad
    {
        lfo_held_note_road = 0,
        lfo_retimed_flat_road = 1,
        lfo_stepped_curve_road = 2,
        lfo_road_count = 3
    };
    // Of this processor's sub-blocks, those the road took. For tests that play the roads.
    uint64_t lfo_road_runs (int road) const noexcept { return lfo_road_taken[road]; }
    // The shape as this processor's followed streams last read it (see stream_transfer). For
    // tests that change the shapes between sub-blocks.
    const sorbel::shapes::ShapeTransfer& kept_stream_transfer() const noexcept { return kept_transfer.transfer; }
    // Whether the evaluation a call just made (or the one before it in this pass) stopped settled:
    // a processor evaluated in every sub-block that would stay as it is while nothing it reads
    // moves (its parent's value among it).
    bool rests_after_call() const noexcept { return rest_watch && settled_last && needs_processing; }
    // Whether a re-sync pulse's set-up and evaluation would leave this processor and its record as
    // they are, in a sub-block with the bar length `bar_seconds` and the read-ahead flag
    // `readahead_on`, the tempo unchanged and no node edited live: a transfer node of the plain line
    // class reading nothing but its parent, its values those its evaluation would stop settled on
    // (see rests_settled) and its stored position the one the set-up shows; what the set-up
    // re-synchronises is not asked (see KnobConsumers::pulse_changes). `as_parent`: a parent
    // another's evaluation calls, which must also be set for processing and watched for rest
    // already, as the pulse leaves it. Its parent is not asked.
    bool pulse_leaves_resting (double bar_seconds, bool readahead_on, bool as_parent) const noexcept;

private:
    // This thread's current pass; 0 before its first, which counts as pass 1.
    // Defined here with its constant start, so every reader takes the thread's copy directly
    // rather than through the wrapper a thread-local defined elsewhere is read by.
    static inline thread_local uint64_t current_evaluation_pass = 0;
    static inline thread_local uint64_t evaluation_count = 0;
    static inline thread_local bool settled_skip = true;
    static inline thread_local uint64_t settled_count = 0;
    static inline thread_local bool kept_steps_on = true;
    static inline thread_local bool held_streams_on = true;
    static inline thread_local bool vector_lfo_steps_on = true;
    static inline thread_local uint64_t held_close_count = 0;
    static inline thread_local uint64_t kept_skip_count = 0;
    static inline thread_local uint64_t kept_try_count = 0;
    static inline thread_local uint64_t kept_made_count = 0;
    static inline thread_local uint64_t held_miss_mark = 0;
    static inline thread_local SG_CallTempo last_call_tempo {};
    static uint64_t evaluation_mark() noexcept { return current_evaluation_pass != 0 ? current_evaluation_pass : 1; }

    using Eval = SG_NodeCall;

    // The last run of an "LFO" node's sample loop, with every value the loop reads and what it
    // left. With the host stopped (or a trigger-synced node and no note held) the phases start
    // every sub-block where they started the one before, so the loop would produce the same
    // stream again: it is taken from here instead, to the bit.
    struct LfoRun
    {
        bool valid = false;
        // what the loop reads
        const NIRD_SHAPE_Store* shape = nullptr;
        uint64_t shape_stamp = 0;
        const NIRD_SHAPE_Store* warp = nullptr;
        uint64_t warp_stamp = 0;
        int cached_segment = 0, warp_cached_segment = 0;
        double sync_phase = 0.0, host_phase = 0.0, phase_step = 0.0, ahead = 0.0, ratio = 1.0;
        float st = 0.0f, sp = 1.0f, offset_m = 0.0f;
        int n = 0, sync = 0, is_lfe = 0, level = 0;
        bool retime = false, one_shot = false, playing = false;
        // what it leaves
        double sync_phase_after = 0.0, host_phase_after = 0.0;
        int cached_segment_after = 0, warp_cached_segment_after = 0;
        float current_in = 0.0f, current_out = 0.0f, last_current_in = 0.0f, last_current_out = 0.0f;
        float out[kStreamSize] = {};
    };
    LfoRun lfo_run;
    uint64_t lfo_road_taken[lfo_road_count] = {};

    // The node's shape as a followed stream reads it (ShapeTransfer's choice of fill, lines or
    // curve and their values), kept while the morph result it was chosen from holds: the same
    // store under the same stamp, read with the same two-segment rule. Chosen again exactly when
    // any of those differs.
    struct KeptTransfer
    {
        const NIRD_SHAPE_Store* shape = nullptr;
        uint64_t stamp = 0;
        bool two_segments = false;
        sorbel::shapes::ShapeTransfer transfer { nullptr, nullptr, false };
    };
    KeptTransfer kept_transfer;
    const sorbel::shapes::ShapeTransfer& stream_transfer (NIRD_SHAPE_Store* shape, bool two_segments) noexcept
    {
        KeptTransfer& k = kept_transfer;
        if (shape != k.shape || node->morphed_stamp != k.stamp || two_segments != k.two_segments) [[unlikely]]
            choose_stream_transfer (shape, two_segments);
        return k.transfer;
    }
    [[gnu::noinline]] void choose_stream_transfer (NIRD_SHAPE_Store* shape, bool two_segments) noexcept;

    // This processor's record inside one evaluation or preparation, which takes it through
    // record() as it begins (never null there): the steps they call read it without the check.
    SG_RECORD& own_record() const noexcept { return *record_cache; }

    void evaluate (const Eval& e);
    // What a call does for a node that needs no evaluation in its pass; false: it is evaluated.
    bool called_at_rest() noexcept;
    // Whether the steps of this evaluation after its parent's (step 7 on) would only write what
    // the processor and its record hold: a transfer node without sources of its own whose value,
    // its parent's or its own, is the one it shows, and whose every other input is the one stored.
    bool rests_settled (const Eval& e, const SG_RECORD& r) const noexcept;
    // Its steps from the Proc index on, for the bar length `bar_seconds` (the tempo unchanged, no
    // live edit): what rests_settled and pulse_leaves_resting share.
    bool settles (const SG_RECORD& r, double bar_seconds) const noexcept;
    // The evaluation's steps from the second on, for a processor that needs processing.
    [[gnu::noinline]] void evaluate_moving (const Eval& e, SG_RECORD& r);
    // Its own steps, from the timing values on (after its sources' walk and the bar length).
    void own_steps (const Eval& e, SG_RECORD& r, bool live);
    // Whether everything the own steps read holds as the kept steps keep it.
    [[gnu::always_inline]] bool kept_steps_hold (const Eval& e, const SG_RECORD& r) const noexcept;
    // For an envelope's kept steps: whether its gate would take the branch that changes nothing
    // in this sub-block; writes the last trigger as the steps would.
    bool envelope_gate_holds (const Eval& e) noexcept;
    // Whether the own steps are to run as a try now: a node of the kinds they cover, its wait over.
    bool kept_steps_try_due (const Eval& e, const SG_RECORD& r, bool live) noexcept;
    // The own steps run as a try: kept where they changed nothing.
    [[gnu::noinline]] void own_steps_tried (const Eval& e, SG_RECORD& r, bool live);
    // Step 3 of an evaluation: a slot knob without a parent link shows its own position.
    void show_own_position (const SG_RECORD& r) noexcept
    {
        if (r.ID_LV < 0 && r.CONNECTED_TO_PARENT_SG == -1)
        {
            current_in = current_out = follow_out = out[0] = r.SG_GUI_POS_CURRENT_IN;
            stride = 0;
        }
    }
    // What one set-up pass hands every processor it prepares, the pass's stamp among it: a
    // processor reached through several readers is handed a reference, not ten arguments each time.
    struct SetUp
    {
        std::vector<SG_Processor*>& run_list;
        uint64_t pass;
        double rate, bar_seconds;
        std::vector<bool>& active_effects;
        bool tempo_changed, refresh_pulse, active_list_changed, knobs_set;
    };
    bool prepare (const SetUp& s, bool restart, bool walk_inputs);
    // prepare for a processor reached again through another reader: most are prepared already
    // in this pass, and then only say what they decided.
    bool prepare_once (const SetUp& s, bool restart, bool walk_inputs)
    {
        return prepared_pass == s.pass ? needs_processing : prepare (s, restart, walk_inputs);
    }
    SG_Processor* processor_for (SG* target, std::vector<SG*>& nodes, std::vector<SG_Processor*>& extra, SG_ProcessorLookup* lookup);
    float proc_role_value() const noexcept;
    // Whether the preparation admits the "Other" source now (record r: this processor's).
    bool other_admitted_now (const SG_RECORD& r) const noexcept;
    // The sources an evaluation walks, in role order, into list and roles (SG_ROLE_COUNT entries
    // each); returns their number.
    int list_active_inputs (bool other_admitted, SG_Processor** list, int8_t* roles) const noexcept;
    // The list an evaluation walks (active_inputs, active_count and the walk record) set to the
    // first count of list, or emptied; the roles are written by list_active_inputs.
    void set_active_list (SG_Processor* const* list, int count) noexcept;
    void clear_active_list() noexcept { set_active_list (nullptr, 0); }
    // The walk record's records taken again (the sources' record() under the stamp now).
    void take_walk_records() noexcept;
    // A source's call in the walk, its record handed in (the one record() gives under the stamp
    // the walk record was taken at): a resting source takes step 3 alone.
    void evaluate_walked (const Eval& e, const SG_RECORD* r)
    {
        if (r == nullptr)
            return;
        if (! needs_processing && ! r->force_processing)
        {
            show_own_position (*r);
            return;
        }
        evaluate (e);
    }

    // True when the node is the one the shape editor edits live (asked several times by every
    // evaluation, so defined here).
    bool is_live_edit (const SG_EDITOR_SGC_FOR_GUI_UPDATE* gui) const noexcept
    {
        return gui != nullptr && gui->live_edit && is_edited_node (gui);
    }
    // The same for the editor of an evaluation's call, its flag as the call was made.
    bool is_live_edit (const Eval& e) const noexcept { return e.live_edit && is_edited_node (e.gui); }
    bool is_edited_node (const SG_EDITOR_SGC_FOR_GUI_UPDATE* gui) const noexcept
    {
        if (gui == nullptr || record() == nullptr)
            return false;
        const auto& r = *record();
        return r.ID_RK == gui->edit_rack && r.ID_LV == gui->edit_level && r.ID_SG == gui->edit_node;
    }
    // Publishes the three current values into the record (and to the editor in a live edit).
    void publish_values (const SG_EDITOR_SGC_FOR_GUI_UPDATE* gui_in, SG_EDITOR_SGC_FOR_GUI_UPDATE* gui,
                         bool copy_roles);

    // ---- kinds
    // live: the node is the one the shape editor edits live (is_live_edit of the evaluation's gui).
    void process_transfer (const Eval& e, bool live);
    void process_lfo (const Eval& e);
    // Its steps, built once for the 256-bit path (the vector kernels inlined, so the values the
    // steps keep stay in registers across them) and once for every processor.
    template <bool kAvx> void lfo_steps (const Eval& e);
    [[gnu::target ("avx")]] void lfo_steps_avx (const Eval& e);
    void lfo_steps_plain (const Eval& e);
    // What the steps read before their loop, handed to the general steps as one record.
    struct LfoSetUp
    {
        NIRD_SHAPE_Store* shape;
        SG_Processor* other;
        NIRD_SHAPE_Store* warp;
        double ratio, ahead;
        float st, sp, offset_m;
        bool retime, playing;
    };
    // The general steps (every set-up the short roads leave), out of the steps' frame, built for
    // each of the two builds.
    template <bool kAvx> void lfo_general (const Eval& e, const LfoSetUp& s);
    [[gnu::noinline, gnu::target ("avx")]] void lfo_general_avx (const Eval& e, const LfoSetUp& s);
    [[gnu::noinline]] void lfo_general_plain (const Eval& e, const LfoSetUp& s);
    // The steps' cold roads, kept out of their frame (one build for both), and the display trail.
    [[gnu::noinline]] void lfo_clock_values (const Eval& e, NIRD_SHAPE_Store* shape, const double* xs, const float* xf,
                                             float* ys, int n, int grid_x);
    [[gnu::noinline]] void lfo_faster_warp (NIRD_SHAPE_Store& warp, double* xs, float* xf, int n, double ratio);
    void lfo_display_trail (const Eval& e, float in_before, int trigger_mode_before, bool playing);
    // The trigger mode and the display trail, after the steps on every road.
    void lfo_report (const Eval& e, float in_before, int trigger_mode_before, bool playing);
    // The short roads (see LfoRoad): the choice, made from what the steps have read before their
    // loop, and the roads themselves, each giving false (having changed nothing) where its set-up
    // turns out to be one the general steps must take.
    bool lfo_short_road (const Eval& e, NIRD_SHAPE_Store* shape, float st, float sp, bool retime, const SG_Processor* other,
                         const NIRD_SHAPE_Store* warp, double ratio, float offset_m, double ahead, bool playing);
    [[gnu::noinline, gnu::target ("avx")]] bool lfo_held_note_line (const Eval& e, const NIRD_SHAPE_SEGMENT_Store& line,
                                                                   float st, float sp, double ahead);
    [[gnu::noinline, gnu::target ("avx")]] void lfo_retimed_flat_line (const Eval& e, const SG_Processor& other, double ratio,
                                                                      float sp, float y, bool playing);
    [[gnu::noinline, gnu::target ("avx")]] bool lfo_stepped_curve (const Eval& e, NIRD_SHAPE_Store& shape, float st, float sp,
                                                                  double ahead, bool playing);
    void process_envelope (const Eval& e);
    void copy_parent_link();

    // The "FLW" path of a source read per sample (the one-value path stays in process_transfer,
    // which most evaluations take, with a frame of its own size).
    void follow_stream (const Eval& e, SG_Processor* src, float previous);
    // The one-value path where the shape's value left the followed one: stepped toward it.
    void follow_value (const Eval& e, SG_Processor* src, bool live, float previous);
    // The node's fast-path class (SG::is_in_out_fast_process), taken from the record once it is
    // classified.
    int fast_class() const noexcept
    {
        const int code = own_record().fast_code;
        return code != -1 ? code : node->is_in_out_fast_process();
    }
    // Transfer function of the node's shape at x (fast path or the morphed shape). Most
    // evaluations call it, so the fast path is defined here.
    float transfer_value (float x, bool allow_two_segments)
    {
        const int code = fast_class();
        if (code != 0) [[likely]]
            return SG_fast_transfer (code, own_record(), x, current_out);
        return shape_value (x, allow_two_segments);
    }
    float shape_value (float x, bool allow_two_segments);
    // The input in the node's sync type where its parent's differs (convert_input).
    bool convert_input() const noexcept
    {
        const auto& r = own_record();
        return r.ID_LV >= 0 && r.SG_SYNC_PARENT > 0 && r.SG_SYNC > 0 && r.SG_SYNC_PARENT != r.SG_SYNC;
    }
    float converted_input (float v) const;
    // One step of the followed value toward target: within the rise and fall limits, or by inertia.
    void step_toward (float target) noexcept;
    void inertia_toward (float target) noexcept;
    // The In role's values stored where the source is the parent link or its substitute.
    void store_role_in (const SG_Processor* src) noexcept
    {
        if (src == nullptr || (src != parent_link && src != substitutes[SG_ROLE_IN]))
            return;
        auto& r = own_record();
        r.SGC_GUI_CURRENT_IN[SG_ROLE_IN] = current_in;
        r.SGC_GUI_CURRENT_OUT[SG_ROLE_IN] = current_out;
        r.SGC_GUI_FOLLOW_OUT[SG_ROLE_IN] = follow_out;
    }
    // The value a step role ("Up", "Down", "Inertia") has in an evaluation: its source's (in a
    // live edit also a substitute's), else the one stored.
    float step_role_value (const Eval& e, int role) const noexcept
    {
        const bool live = e.walk_inputs && is_live_edit (e);
        const SG_Processor* s = live ? (inputs[role] != nullptr ? inputs[role] : substitutes[role]) : inputs[role];
        return s != nullptr ? s->follow_out : own_record().SGC_GUI_CURRENT_IN[role];
    }
    // The followed values of the stream's last sample shown as the node's current ones.
    void show_followed_values() noexcept
    {
        current_in = last_current_in;
        current_out = last_current_out;
        follow_out = last_follow_out;
    }
    // The end of a followed stream: per sample, published, and lifted toward the value before it.
    void close_followed (const Eval& e, bool copy_roles, float previous);
    // Steps of the "Up", "Down" and "Inertia" roles (only "Up" unless all_steps).
    void follow_step_coefficients (const Eval& e, SG_Processor* source, bool all_steps);
    // Whether the steps are those made from the values they read now (follow_step_coefficients
    // then passes every step over); inlined where a stream is followed.
    bool follow_steps_stored (const Eval& e, bool all_steps) const noexcept;
    // The steps' loop itself, out of line: most calls find the stored values unchanged first.
    [[gnu::noinline]] void make_follow_steps (const Eval& e, SG_Processor* source, bool all_steps);
    void continuity_ramp (float previous, int n);
    // Its body, inlined where a followed stream is closed.
    void continuity_ramp_body (float previous, int n);

    // ---- Proc stage
    void proc_stage (const Eval& e);
    void proc_two_input (int op, int n, bool& held);
    void proc_audio_input (int op, const Eval& e);
    void proc_three_input (int op, int n);
    void proc_lfo_bi (int n);
    void proc_lfo_bi_pct (int n);
    void proc_noise (int n);
    void proc_derive (int n);
    void proc_playstop (const Eval& e);
    void proc_delay (int n);
    void proc_lfoswitch (int n);
    void proc_pre_range (int n);
    void proc_lfoswitch2 (int n);
    void proc_quant_trig (const Eval& e);
    void proc_velocity (int n);
    void proc_note_no (const Eval& e);
    void proc_chaos (const Eval& e);
    void close_stream (int n, bool publish, bool held = false);
    // A held stream of which only the first value is written (stream_first_only), written out
    // through position n.
    void write_held_stream (int n) noexcept;

    const SG_Processor* other_input() const noexcept;
    const SG_Processor* mixer_input() const noexcept;

    // ---- Kept steps of a transfer node that reads its own shape (fast class 0): the morph result
    // its try read the shape from, by store, stamp and the store's last segment found (null store:
    // the kept steps read no shape). Made by the try, read by the kept steps alone.
    const NIRD_SHAPE_Store* kept_shape = nullptr;
    uint64_t kept_shape_stamp = 0;
    int32_t kept_shape_segment = 0;
    // Whether the shape the kept steps would read is that one, as their morph update would find
    // it holding; makes the update's one write (the position, the same value) as it makes it.
    bool kept_shape_holds() noexcept;

    // ---- Kept steps that read the record past what the kept steps compare: a trigger-synced
    // transfer node while a note struck before the sub-block is held (its steps clear the sync
    // mark that step 9 set and let update_Sync store the tempo's share again), and a "VELOCITY"
    // stage between notes (it hands on the level the note's start left). Made by the try, read
    // by the kept steps alone.
    bool kept_sync = false;
    bool kept_velocity = false;
    uint32_t kept_level_bits = 0; // the velocity stage's level, as the try left it
    // Whether those steps would find what the try found, making their one write (the sync mark
    // cleared) as they make it.
    bool kept_record_tail_holds (const Eval& e, SG_RECORD& r) noexcept;
    // What they ask of the record (r, after step 9) and the node's tempo share, the writes left
    // out: for a sub-block with the note triggers `triggers` and the host's `tempo`.
    bool kept_record_tail_reads_hold (const long long* triggers, const SG_CallTempo& tempo, const SG_RECORD& r) const noexcept;
};

// Calls visit (processor) for each processor of the list that is not null, in order, asking for
// each one's memory a few processors ahead, its own lines (Lines) twice as far ahead as its
// record's (RecordLines): the walk then waits for memory about once per stretch of processors
// instead of several times for each. A visit that takes two arguments is also handed the
// processor's position in the list.
template <void (SG_Processor::*Lines)() const noexcept, void (SG_Processor::*RecordLines)() const noexcept, typename Visit>
void SG_for_each_prefetched_with (const std::vector<SG_Processor*>& list, Visit&& visit)
{
    constexpr size_t kAhead = 4;
    const size_t n = list.size();
    for (size_t i = 0; i < n; ++i)
    {
        if (i + 2 * kAhead < n && list[i + 2 * kAhead] != nullptr)
            (list[i + 2 * kAhead]->*Lines)();
        if (i + kAhead < n && list[i + kAhead] != nullptr)
            (list[i + kAhead]->*RecordLines)();
        if (list[i] == nullptr)
            continue;
        if constexpr (std::is_invocable_v<Visit&, SG_Processor*, size_t>)
            visit (list[i], i);
        else
            visit (list[i]);
    }
}

// The set-up pass's walk: the lines its set-up reads (see SG_Processor::prefetch_set_up).
template <typename Visit>
void SG_for_each_prefetched (const std::vector<SG_Processor*>& list, Visit&& visit)
{
    SG_for_each_prefetched_with<&SG_Processor::prefetch_set_up, &SG_Processor::prefetch_set_up_record> (
        list, std::forward<Visit> (visit));
}

// A walk that evaluates every processor it visits: the lines their evaluations read (see
// SG_Processor::prefetch_full_evaluation), their records' and their parents' among them.
template <typename Visit>
void SG_for_each_prefetched_for_evaluation (const std::vector<SG_Processor*>& list, Visit&& visit)
{
    SG_for_each_prefetched_with<&SG_Processor::prefetch_full_evaluation, &SG_Processor::prefetch_full_evaluation_record> (
        list, std::forward<Visit> (visit));
}
