// The shape-generator node: its shapes, aligned morph pairs and cached morph result, child links and
// parameter record, with tempo sync, fast-path classification, XML and shape files.
#pragma once

#include "shapes/SGRecord.h"
#include "shapes/ShapeStore.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

struct SORBEL_WarpSnapshot;

// A link to a node below this one, filled by the effect chain when it repairs parent links.
struct SG_CHILD_LINK
{
    int32_t child_level = 0;  // the child's ID_LV
    int32_t child_effect = 0; // ID_FX
    int32_t child_node = 0;   // ID_SG
    float child_gui_x = 0.0f; // the child's SG_GUI_X
    bool child_flag = false;
    int32_t child_role = 0;   // input role through which the child is linked
};

using SG_SHAPE_LIST = std::vector<std::unique_ptr<NIRD_SHAPE_Store>>;

// Identifies node objects to the warp wave-bank builder; every construction takes the next value.
extern std::atomic<uint64_t> SORBEL_next_warp_source_id;

// Grows each time init_SG gives a node a new record in place of one it had (process-wide). A
// reader that keeps a record's address (a node processor) takes it again from its node once this
// has moved, so the address it holds is never one a node has given up (a first one has no reader).
extern std::atomic<uint64_t> SG_record_generation;

// Bar-synced rates: a 0..1 rate value selects one of 25 steps; entry k is the cycles per bar.
constexpr int SG_SYNC_RATE_STEPS = 25;
extern const double SG_mult_values_INV[SG_SYNC_RATE_STEPS];

// Length of one bar of the time signature numerator/denominator in quarter notes (the numerator
// limited to 1..64; a denominator below 1 counts as 4).
double SG_bar_in_quarter_notes (int numerator, int denominator) noexcept;

// Seconds of one such bar at `bpm`. A tempo that is not positive and finite counts as 120 BPM, and
// tempos are held to 5 .. 10000 BPM. The chain and the synced nodes both take their bar from here,
// so a node's shown rate and its phase never disagree with the chain's bar.
double SG_bar_seconds (double bpm, int numerator, int denominator) noexcept;

// A record's final label as text (UTF-8, up to its terminating zero or the end of the field).
inline juce::String SG_label_text (const SG_RECORD& r)
{
    return juce::String::fromUTF8 (r.SG_FINAL_LABEL, (int) strnlen (r.SG_FINAL_LABEL, sizeof (r.SG_FINAL_LABEL)));
}

class SG
{
public:
    static constexpr int kMaxNoteTable = 128;
    // Seconds of eight periods of each MIDI note (A4 = 440 Hz), read by the processor's sync.
    static const std::array<float, kMaxNoteTable> all_Note_Second;
    static const char* const note_names[12];

    std::unique_ptr<SG_RECORD> rec;
    // The morph position and mode as the audio thread last published them, for the job worker to
    // make a morph result ahead for where the morph stands (position NaN: never published). Kept
    // beside `rec`, in the node's first 16 bytes (one cache line for any heap node), so every
    // block's publish writes the line it reads `rec` from instead of filling a second one.
    std::atomic<float> published_morph_position { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<int32_t> published_morph_mode { 0 };
    SG_SHAPE_LIST shapes;  // in morph order; never holds a null entry
    SG_SHAPE_LIST morph_a; // pair k: aligned copy of shape k
    SG_SHAPE_LIST morph_b; // pair k: aligned copy of shape k + 1, as many segments as morph_a[k]
    // Stores the pairs no longer use, kept with their room, and the point map the alignment works
    // in: Update_Morph rebuilds the pairs in the stores it holds (then in these), so a rebuild for
    // no more shapes and no longer ones than the node has held allocates and frees nothing.
    SG_SHAPE_LIST morph_pair_spares;
    std::vector<int> morph_point_map;
    size_t morph_pair_room = 0; // segments every pair store has room for: the longest shape held
    std::vector<SG_CHILD_LINK> childs;
    std::vector<SG*> child_nodes;      // not owned; filled by the effect chain
    std::vector<void*> linked_nodes;   // not owned
    std::unique_ptr<SG_SHAPE_LIST> extra_shapes; // engine-side undo snapshot, absent until made
    std::unique_ptr<NIRD_SHAPE_Store> morphed;   // morph result at morphed_position
    // The store the next morph result is built in, then traded with `morphed`: with both holding
    // room for the largest result of the shapes (reserve_morph_stores), a moving morph rebuilds
    // its result without allocating.
    std::unique_ptr<NIRD_SHAPE_Store> morph_spare;
    // A module's display curve for this node (the Distortion's transfer curve, the oscillator
    // engine's "U SH" and "WS" curves): the node keeps it until the module hands a newer one, and
    // the knob refresh posts a pooled copy of it once (edit_shape_posted), so the store goes back
    // to the module that made it and a display never costs a store.
    std::unique_ptr<NIRD_SHAPE_Store> edit_shape;
    bool edit_shape_posted = false;
    // Makes `shape` the node's display curve (not yet posted); the one it replaces goes back in it.
    void hand_edit_shape (std::unique_ptr<NIRD_SHAPE_Store>& shape) noexcept
    {
        edit_shape.swap (shape);
        edit_shape_posted = false;
    }
    float morphed_position = -1.0f;
    int32_t morphed_count = -1;
    // Names the current `morphed` store: a new value, unique in the process, every time it is
    // rebuilt, so a reader can tell an unchanged shape from a rebuilt one at the same address.
    uint64_t morphed_stamp = 0;
    bool morph_dirty = false;
    bool deleted = false;
    uint64_t warp_source_id = 0;
    uint64_t warp_revision = 1;

    SG();
    // Copy of a node: its own warp id, the record as one block, deep copies of the shapes, no
    // child links.
    explicit SG (const SG* source);
    // The same copy made again in this node, in the room it has: the record, the deep copies of
    // the shapes (into the stores it holds, then into those `spares` hands it; what it does not
    // need goes to `spares`), the morph pairs (in the pair stores it holds; the source's aligned
    // ones copied, Update_Morph_from), the first
    // morph result a new node has and its counts, a new warp id and no child links. Within its
    // capacity it allocates nothing. Any extra shapes or module display curve must have been
    // dropped before (they are released here, freeing).
    void copy_in_place (const SG& source, SG_SHAPE_LIST& spares);
    SG (const SG&) = delete;
    SG& operator= (const SG&) = delete;
    ~SG();

    void init_SG();

    // ---- children
    void add_child (int level, int effect, int node, int role, float gui_x, bool flag);
    void delete_childs();

    // ---- shapes and morph
    // A new store owned by the caller: the first shape, or the rising diagonal without shapes.
    NIRD_SHAPE_Store* get_Current_Follow_Curve() const;
    // Keeps `morphed` current for the morph position and shape count and returns it (owned by
    // the node). Sets *changed when a displayed node's morph result was rebuilt, always with `force`.
    // Every moving node asks on every sub-block; the answer for a result that holds is inline.
    NIRD_SHAPE_Store* Update_SG_LFO_SHAPE_MORPHED (bool* changed, bool force)
    {
        const float position = morph_position();
        const int count = static_cast<int> (shapes.size());
        if (morph_dirty || ! (morphed_position == position) || morphed_count != count || morphed == nullptr)
            return remake_morphed (changed, force, position, count);
        if (force && changed != nullptr)
            *changed = true;
        morphed_position = position; // the same value, perhaps a zero of the other sign
        return morphed.get();
    }
    // Update_SG_LFO_SHAPE_MORPHED where the result is made again for position and count.
    NIRD_SHAPE_Store* remake_morphed (bool* changed, bool force, float position, int count);
    // Makes `result` (made for `position` from the current shapes, here or elsewhere) the node's
    // morph result under a new stamp; the one it replaces goes back in `result`.
    void install_morphed (std::unique_ptr<NIRD_SHAPE_Store>& result, float position) noexcept;
    // Whether the node shows its morph result on a knob, which is told when the result changes.
    bool shows_morph_on_knob() const noexcept;
    void Update_Morph();
    // Update_Morph for shapes just copied from `source`: where the source holds its pairs for
    // them (one per neighbour, each as long as a rebuild makes it), the aligned sides are copied
    // from its pairs rather than aligned again, to the bit what the alignment would make.
    void Update_Morph_from (const SG& source);
    // The copy of `more`'s points aligned onto `fewer`'s shape, made in `out` as a fresh store would
    // hold it, with `point_map` as the working list (one entry per point of `more`): within their
    // capacity it allocates nothing.
    static void Create_Morph_Extra_Point_into (NIRD_SHAPE_Store& out, const NIRD_SHAPE_Store* fewer,
                                               const NIRD_SHAPE_Store* more, std::vector<int>& point_map);
    // New stores owned by the caller: the morph result at the current position, and the blend of
    // pair i (t from 0 at shape i to 1 at shape j = i + 1, mode 1 eased).
    NIRD_SHAPE_Store* get_Current_Morph_Mix() const;
    NIRD_SHAPE_Store* get_Morph_Mix (int i, int j, float t, int mode) const;
    // The same results built in `out`, reusing its memory (no allocation within its capacity).
    void Current_Morph_Mix_into (NIRD_SHAPE_Store& out) const;
    void Morph_Mix_into (NIRD_SHAPE_Store& out, int i, int j, float t, int mode) const;
    // Segments of the largest morph result the current shapes and pairs can give.
    size_t morph_result_capacity() const noexcept;
    // Gives `morph_spare` (made when missing) and `morphed` (when there is one) room for that many
    // segments (allocates; not for the audio thread).
    void reserve_morph_stores();

    // The room a node holds its shapes and morph in. Read on the audio thread when it places a job
    // that prepares the node's next shapes, so that what the job brings has at least as much and
    // the node, once it holds it, rebuilds its pairs and results without allocating where it
    // would not have before.
    struct Room
    {
        size_t shape_list = 0;      // the shape list's capacity
        size_t shape_store = 0;     // the largest room of a shape store
        size_t pair_list = 0;       // the smaller capacity of the two pair lists
        size_t pair_stores = 0;     // stores the pairs and the pair spares hold
        size_t pair_spare_list = 0; // the pair spares' list capacity
        size_t pair_store = 0;      // morph_pair_room
        size_t point_map = 0;       // the alignment's point map capacity
        size_t result_store = 0;    // the smaller room of morph_spare and morphed
    };
    Room room() const noexcept;
    // The pair spares and point map made to go with a node's next pairs, and the room every pair
    // store then has.
    struct PairStorage
    {
        SG_SHAPE_LIST spares;
        std::vector<int> point_map;
        size_t room = 0;
    };
    // Worker side: a node's next shapes and their pairs `a` and `b` (each in stores of their own)
    // given at least `room`, every shape store room for the longest shape; returns the pair
    // storage that goes with them (for take_pair_storage).
    static PairStorage fit_to_room (const Room& room, SG_SHAPE_LIST& shapes, SG_SHAPE_LIST& a, SG_SHAPE_LIST& b);
    // Audio side, once the node holds the pairs fit_to_room gave room: `storage` becomes its pair
    // spares, point map and pair room; its own ones go back in it. Allocates nothing.
    void take_pair_storage (PairStorage& storage) noexcept;
    float morph_position() const noexcept { return rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH]; }
    // The math transforms of the shapes the morph stands between at `position` (0..1; NaN 0): the
    // lower shape's and the upper one's with the place between them, or the nearest shape's alone
    // when the node steps. All 0 when no shape carries one.
    NIRD_SHAPE_Transforms morph_transforms (float position) const noexcept;

    // ---- processing support
    // Tempo sync by SG_SYNC: rate value 0..1, host position, sample rate in Hz, the sub-block's
    // trigger list (one entry per sample, or null) and its length, and the trigger level.
    void update_Sync (float rate, juce::AudioPlayHead::CurrentPositionInfo* position, bool,
                      double sample_rate, long long* triggers, int count, float trigger_level);
    // The tempo's share of update_Sync (the rate step, the bar, the phase step: a chain of
    // divisions) as last made, with the inputs it was made from, each compared by its bits.
    struct SyncTiming
    {
        uint64_t bpm_bits = 0, sample_rate_bits = 0;
        uint32_t rate_bits = 0;
        int32_t numerator = 0, denominator = 0;
        bool valid = false, steps = false;
        double cycles_per_bar = 0.0, quarters = 0.0, bar_seconds = 0.0, phase_step = 0.0;
    };
    SyncTiming sync_timing;
    int is_in_out_fast_process();

    // ---- node XML (long names, or short codes with floats as integers x 100000)
    void load_XML_this (juce::XmlElement* element, bool short_codes);
    // A preset entry's values and shapes; says whether the entry has a shape part and whether it
    // replaced the shapes.
    struct PresetEntryRead
    {
        bool has_shape = false, shapes_loaded = false;
    };
    PresetEntryRead load_XML_this_PRESET (juce::XmlElement* element, bool short_codes, bool with_midi_map);
    // Writes the whole record as attributes of `element` and the shapes as its "all_shapes" child,
    // in the form load_XML_this reads back.
    void fill_XML_this (juce::XmlElement* element, bool short_codes) const;

    // ---- shape elements and shape files
    void fill_XML_LFO_SHAPE (juce::XmlElement* parent, int index, const juce::String& tag) const;
    // One segment of a shape element, as "S" + index (the preset save's copy writes them alike).
    static void fill_XML_SEGMENT (juce::XmlElement& shape, int index, const NIRD_SHAPE_SEGMENT_Store& s);
    // Writes "all_shapes" (with "shape_size") holding every shape as "SH" + index.
    void fill_XML_ALL_LFO_SHAPE (juce::XmlElement* parent) const;
    static NIRD_SHAPE_Store* load_XML_LFO_SHAPE (juce::XmlElement* element);
    void load_XML_ALL_LFO_SHAPE (juce::XmlElement* element);
    void Save_Shape_to_Path (juce::String& path, int index) const;
    static NIRD_SHAPE_Store* Load_Current_Shape_from_Path (juce::String& path);
    static NIRD_SHAPE_Store* Load_Current_Shape_from_Clipboard();

    // ---- warp snapshot (audio thread, allocates nothing)
    static bool SORBEL_copy_warp_snapshot (void const* source, SORBEL_WarpSnapshot& snapshot);

private:
    void take_next_warp_id() noexcept;
    // Update_Morph's work; with `aligned_from`, the aligned sides are copied from its pairs.
    void make_morph_pairs (const SG* aligned_from);
};

inline juce::String SG_label_text (const SG& node) { return SG_label_text (*node.rec); }
