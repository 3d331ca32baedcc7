// A preset saved without the audio thread touching a file: in the command's block the patch is
// copied, as the preset text reads it, into room made once per instance (PresetSaveSnapshot), and
// the job worker makes the text from that copy and writes the file while the blocks play on and
// move the knobs, the notes and the morph positions the copy holds as they stood.
#pragma once

#include "messages/CommandPost.h"
#include "messages/JobWorker.h"
#include "shapes/ShapeStore.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

class Engine_FX_Chain;

namespace sorbel
{
// What the save command hands the worker besides the copy: the path, the name's prefix and the
// command's flags, in fixed buffers.
struct PresetSaveRequest
{
    char path[kCommandTextBytes + 1] {};   // UTF-8, always terminated
    char prefix[kCommandTextBytes + 1] {}; // the prefix the command's payload gave, UTF-8
    bool has_prefix = false;
    bool folder_prefix = false; // the name of the folder that holds the file is the prefix
    bool user_saved = false, favourite = false;
    bool quiet = false;         // no reply at all, and no rescan of the presets folder
    bool has_seed_code = false; // a randomize's seed code goes to the saved list first
};
static_assert (sizeof (PresetSaveRequest) <= JobWorker::kRequestBytes);
static_assert (std::is_trivially_copyable_v<PresetSaveRequest>);

// The patch as the preset text reads it: the chain's settings, every node the text names with
// its values and its shapes, and the segments of those shapes, in vectors whose room is reserved
// when the copy is made and never grows on the audio thread.
class PresetSaveSnapshot
{
public:
    // Room (about 1 MB) for patches far beyond the factory presets' and the randomizer's (about
    // 150 nodes named, as many shapes and segments): every node with a dozen shapes, and some
    // 30000 segments drawn or composed. A larger patch is saved in place.
    static constexpr size_t kNodes = 512, kShapes = 2048, kSegments = 32768;
    explicit PresetSaveSnapshot (size_t nodes = kNodes, size_t shapes = kShapes, size_t segments = kSegments);

    // Audio thread: first marks the shapes the pattern grid made as ordinary ones, as a save does,
    // then copies the chain's patch; false (nothing usable) when it does not fit the room. The kick
    // reference's name is shared, not copied (no allocation): the copy holds it until release()
    // or until `icki_text` is handed to the worker.
    bool take (Engine_FX_Chain& chain) noexcept;

    // The text Engine_FX_Chain::make_preset_text made at the moment of take().
    juce::String text (const juce::String& name, bool userSaved, bool favourite) const;
    // Writes it as Engine_FX_Chain::Save_TOVEK_Preset would have written it then; `renamed` as its
    // PresetBar::last_save_renamed.
    bool save (const juce::String& path, bool userSaved, const char* prefix, bool favourite, bool& renamed) const;

    // Not the audio thread: lets go of the strings the copy shares with the chain.
    void release() noexcept;

    struct Node
    {
        int32_t position = -1; // the "PR" number less one
        bool has_position_in = false;
        float position_in = 0.0f;
        bool has_shape = false;
        int32_t grid_xy_link = 0, grid_x = 0, grid_y = 0, grid_snap = 0, pencil_mode = 0, morph_mode = 0;
        int32_t midimap_ch = 0, midimap_cc = 0;
        bool meta = false;
        float metafloat0 = 0.0f;
        int32_t metaint0 = -1;
        bool metabool0 = false;
        uint32_t first_shape = 0, shape_count = 0;
    };
    struct Shape
    {
        bool LI = false;
        float ST = 0.0f, SP = 1.0f;
        int32_t SMM = 0, SMP = 0;
        int32_t eS[NIRD_SHAPE_Store::kPatternValues] = {};
        uint32_t first_segment = 0, segment_count = 0; // no segments: a missing or empty shape
    };

    bool has_patch = false; // false: the chain had no master list, the text holds no data element
    char title[128] {};
    juce::String icki_text;
    int32_t category = 3;
    bool mpem = false, mpeg = false, groove_lock = false;
    std::vector<Node> nodes;
    std::vector<Shape> shapes;
    std::vector<NIRD_SHAPE_SEGMENT_Store> segments;
};
}
