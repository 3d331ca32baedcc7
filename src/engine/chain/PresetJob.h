// A preset load in three steps, like a randomize: the request (audio thread: the path and title
// copied into fixed buffers, the lock settings of the moment), the preparation (worker: the file
// read and decoded, every node's new values and shapes with their morph pairs, the MIDI map the
// load leaves; it reads the chain's structure, which stays put while the load is pending, and
// never writes the chain) and the apply (audio thread: bounded writes and swaps, no allocation).
// A preset that cannot be used gives a result that only carries its failure report.
#pragma once

#include "engine/chain/RandomizeJob.h"
#include "messages/MidiMapList.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

class SG;
struct SG_RECORD;

namespace sorbel
{
struct PresetRequest
{
    uint64_t structure_revision = 0;
    int mode = 3;           // the preset load mode (the category code of a document load)
    int lock_mode = -1;     // the lock mode the load respects (-1: none)
    bool groove_lock = false, keep_midi_learn = false;
    int category = 3;       // the chain's category when the request was placed
    // A parsed preset in place of the file: owned by whoever placed the request, which keeps it
    // until the result is applied (or the job is cancelled). Null: the file at `path`.
    juce::XmlElement* document = nullptr; // read only
    static constexpr size_t kPathBytes = 3072, kTitleBytes = 512;
    char path[kPathBytes] {};   // UTF-8, zero-terminated
    char title[kTitleBytes] {}; // the product title, UTF-8 (empty: the chain's own)
    // Copies `text` (UTF-8); false when there is none or it does not fit (the path is then empty).
    bool set_path (const char* text) noexcept;
    // Takes a title of one character per byte; one that cannot be a product title (a ':' in it,
    // 128 characters or more) leaves the title empty.
    void set_title_latin1 (const char* latin1) noexcept;
};
static_assert (sizeof (PresetRequest) <= JobWorker::kRequestBytes);
static_assert (std::is_trivially_copyable_v<PresetRequest>);

// The values one "PR" entry gives its node.
struct PresetNodeLoad
{
    SG* node = nullptr;
    float position = 0.0f;
    bool has_shape = false, with_midi_map = false, meta = false, shapes_loaded = false;
    int32_t grid_xy_link = 1, grid_x = 16, grid_y = 16, grid_snap = 0, pencil_mode = 0, morph_mode = 1;
    int32_t midimap_ch = 0, midimap_cc = 0;
    float metafloat0 = 0.0f;
    int32_t metaint0 = -1;
    bool metabool0 = false;
    ShapeSwap swap; // the node's new shapes when shapes_loaded
};

// The "Preset_Data" element turned into writes: the chain's settings and each node's load.
struct PresetPlan
{
    bool has_data = false;
    bool fv_flag = false, mpem = false, mpeg = false;
    bool has_lp = false, lp_star = false;
    juce::String lp, lp_copy; // swapped with the preset name, and copied into the bar's text
    int editor_height = 0, pattern_grid_code = 0;
    bool host_state = false;
    juce::String icki_text;
    int category = 3;
    std::vector<PresetNodeLoad> nodes;
};

// The MIDI map a load leaves when it does not keep the learned one: every master's and connected
// node's assignment, every host parameter's, and the list the audio path scans (with a copy for
// the interface).
struct MidiMapPlan
{
    struct Assign
    {
        SG_RECORD* rec = nullptr; // the node's record (made with the node, never replaced)
        int32_t channel = 0, controller = 0;
    };
    std::vector<Assign> assigns;
    std::vector<std::pair<int32_t, int32_t>> host; // by host-parameter index
    std::unique_ptr<MidiMapList> list, post;
    // A list has more entries than the mapping file's write has room for (a user's file of many
    // lines): room for it, made here, that the write takes when it is asked for (see
    // Engine_FX_Chain::mapping_room).
    std::unique_ptr<MidiMapList> write_room;
};

// The same reset for the loads that leave the node values as they stand (the host values after a
// load, plain random values applied): the worker writes the user's mapping file when there is
// none, reads it when the nodes map nothing, and plans the map; the audio thread applies the plan.
struct MidiMapRequest
{
    uint64_t structure_revision = 0;
};
static_assert (std::is_trivially_copyable_v<MidiMapRequest>);

struct MidiMapResult : JobResult
{
    uint64_t structure_revision = 0;
    MidiMapPlan plan; // the replaced list leaves with the result
};

struct PresetResult : JobResult
{
    uint64_t structure_revision = 0;
    int report = 0;   // preset::kLoadOk, or the failure to report (nothing else is applied)
    int mode = 3;
    bool from_document = false;
    int category = -1; // the category the load sets (-1: unchanged)
    std::vector<ValueWrite> resets; // the defaults every unlocked control takes first
    PresetPlan plan;
    bool reset_midimap = false;
    MidiMapPlan midimap;
    juce::String file_name, file_name_copy; // a file load's name, for the preset name and the bar
    juce::String loaded_text;               // "<name>_=_=_<category>" for the interface, or empty
    std::unique_ptr<juce::XmlElement> document; // the placer's document, freed with the result
};
}
