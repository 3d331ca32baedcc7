// A randomize in three steps, so that the heavy middle one runs on the job worker: the request
// (audio thread: the seed, the category and the few live values the level estimate needs), the
// preparation (worker: the draw, the wave-shape sets and random shapes, the level estimate, the
// seed code; it reads the chain's structure, which stays put while it runs, and never writes the
// chain) and the apply (audio thread: bounded writes and swaps, no allocation).
#pragma once

#include "engine/chain/ShapeSwap.h"
#include "messages/JobWorker.h"
#include "shapes/SG.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

class SG;

namespace sorbel
{
// The kinds of work the processor's job worker prepares.
namespace job
{
enum Kind : int
{
    randomize = 0,         // the random-mode sequence's randomize
    randomize_section = 1, // a mutate section at once
    oscillator_shapes = 2, // oscillator shapes from an audio or wavetable file
    groove = 3,            // a groove MIDI file for the time node
    preset_switch = 4,     // the preset switch's load, applied when its silence ends
    preset_now = 5,        // a preset loaded at once with a lock mode
    shape_set = 6,         // a shape set of the shape menu for one node
    composer_take = 7,     // the composer's finished curve taken into its node
    kick_capture = 8,      // the next kick-sync capture, made ahead of the one in use
    slot_clear = 9,        // the slot buffers cleared while a sequence's silence begins
    midimap_reset = 10,    // the MIDI map a load leaves, with the user's mapping file read
    kick_reference = 11,   // the kick reference's copies, made from the command's samples
    random_values = 12,    // every host parameter a plain random value (RandomValuesJob.h)
    preference_write = 13, // a preference written to the preferences file
    factory_install = 14,  // the factory presets installed again into the user's folder
    pattern_tidy = 15,     // the pattern grid's tidy of a node's shapes (PatternTidyJob.h)
    preset_save = 16,      // a preset file written from the patch its command's block copied (PresetSaveJob.h)
    display_list = 17,     // the surface's display records made from a copy of their sources (DisplayListJob.h)
    shape_list_room = 19,  // room for a node's shape list, and the list edits made on copies (ShapeListRoom.h)
};

// Whether a job of this kind reads the chain while it is prepared (what changes the chain waits
// for such a job); the kick capture is sized by the rate alone, the kick reference made from the
// command's samples alone, the two file writes from their requests alone, and a preset save from
// the copy of the patch its command made.
constexpr bool reads_chain (int kind) noexcept
{
    return kind != kick_capture && kind != kick_reference && kind != preference_write && kind != factory_install
           && kind != preset_save;
}
}

// A control's value written between blocks: the node's IN value, and its OUT and FOLLOW values
// when `out`.
struct ValueWrite
{
    SG* node = nullptr;
    float value = 0.0f;
    bool out = false;
};

struct RandomizeRequest
{
    bool backwards = false, keep_seed = false;
    int section = -1;
    int category = -1;   // resolved; the request is not placed without a valid one
    uint64_t seed = 0;   // the category's seed before the step
    uint64_t structure_revision = 0;

    // The oscillator's parameters as the level estimate reads them: the node whose value each one
    // settles at (the parameter itself when nothing drives it) and that node's value now. A
    // node the draw sets reads the drawn value instead.
    static constexpr int kProbes = 77;
    struct Probe
    {
        const SG* node = nullptr;
        float value = 0.0f;
        bool limited = false; // a driving knob's value is limited to 0..1
    };
    int probe_count = 0; // 0: no level estimate (no oscillator slot of the right kind)
    Probe probes[kProbes];
    // The nodes whose shapes drive the unison and the curve display, with their morph position.
    struct ShapeProbe
    {
        const SG* node = nullptr;
        float position = 0.0f;
    };
    ShapeProbe shapes[2];
    // The notes the oscillator holds as the request is made, newest first: those its new layout
    // is expected to start with once the randomize's clearing has freed its strings.
    static constexpr int kNotes = 27;
    int note_count = 0;
    int8_t notes[kNotes] {};
};
static_assert (sizeof (RandomizeRequest) <= JobWorker::kRequestBytes);
static_assert (std::is_trivially_copyable_v<RandomizeRequest>);

struct RandomizeResult : JobResult
{
    uint64_t structure_revision = 0;
    bool whole = true;
    int category = 0, section = -1;
    uint64_t seed = 0;
    using Write = ValueWrite;
    std::vector<Write> writes;
    std::vector<ShapeSwap> swaps; // display nodes' new shapes
    bool guard_enabled = false;
    int guard_param = -1;
    juce::String seed_code; // swapped with the chain's; the old one is freed with the result
};
}
