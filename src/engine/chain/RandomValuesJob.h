// Plain random values for every host parameter in three steps, like a randomize: the request
// (audio thread: the seed, where the oscillator's "Bow" switch settles, and the pages its strings
// would first write, named in its page committer's batch), the preparation (worker: the draw; when
// the draw turns the bow on, the pages are committed here, so the first block with the bow finds
// them) and the apply (audio thread: the values written to the nodes and the host, no allocation).
#pragma once

#include "engine/chain/RandomizeJob.h"

#include <cstdint>
#include <type_traits>
#include <vector>

class SG;
class Vorlo_FX_RingMod;

namespace sorbel
{
struct RandomValuesRequest
{
    bool seeded = false; // false: the worker's generator seeds itself
    int64_t seed = 0;
    uint64_t structure_revision = 0;
    // The oscillator whose strings' pages wait in its committer's batch (null: none named), and
    // the node its "Bow" switch settles at with that node's value now.
    Vorlo_FX_RingMod* strings = nullptr;
    int string_ranges = 0;
    const SG* bow_node = nullptr;
    float bow_value = 0.0f;
    bool bow_limited = false;
};
static_assert (sizeof (RandomValuesRequest) <= JobWorker::kRequestBytes);
static_assert (std::is_trivially_copyable_v<RandomValuesRequest>);

struct RandomValuesResult : JobResult
{
    uint64_t structure_revision = 0;
    std::vector<float> values; // one per host parameter the draw reaches, in the list's order
};
}
