// A file import in three steps, like a randomize: the request (audio thread: the node, the mode,
// the path copied into a fixed buffer), the preparation (worker: the file read, the parse and the
// new shapes with their morph pairs; it reads the chain's structure, which stays put while the
// import is pending, and never writes the chain) and the apply (audio thread: swaps and knob
// writes, no allocation). A file that cannot be used gives no result, so the patch stays as it is.
#pragma once

#include "engine/chain/RandomizeJob.h"
#include "shapes/SG.h"

#include <cstdint>
#include <type_traits>
#include <vector>

class SG;

namespace sorbel
{
// Copies zero-terminated `text` into `out` (`bytes` long, zero-terminated); false, with `out`
// empty, when there is no text or it does not fit.
bool copy_request_text (char* out, size_t bytes, const char* text) noexcept;

struct ImportRequest
{
    SG* node = nullptr; // the oscillator-shape import's node (null for a groove)
    uint64_t structure_revision = 0;
    int mode = 0;        // the groove's note grid
    double rate = 4.0;   // the groove's import length in units, read from the kept retime rate
    ShapeSwap::MorphAt morph; // where the oscillator-shape node's morph stands when the shapes land
    static constexpr size_t kPathBytes = 3072;
    char path[kPathBytes] {}; // UTF-8, zero-terminated
    // Copies `text`; false when there is none or it does not fit.
    bool set_path (const char* text) noexcept;
};
static_assert (sizeof (ImportRequest) <= JobWorker::kRequestBytes);
static_assert (std::is_trivially_copyable_v<ImportRequest>);

struct ImportResult : JobResult
{
    uint64_t structure_revision = 0;
    std::vector<ShapeSwap> swaps;
    struct Knob
    {
        SG* node = nullptr;
        float value = 0.0f;
    };
    std::vector<Knob> knobs; // the groove's knob settings, in chain order
};
}
