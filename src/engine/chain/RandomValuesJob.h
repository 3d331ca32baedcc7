// Plain random values for every host parameter in three steps, like a randomize: the request
// (audio thread: the seed, where the oscillator's parameters settle, and the strings its sounding
// voices would start, named with the oscillator), the preparation (worker: the draw; when the
// draw turns the bow on, those strings' pages are committed here for the pitch it gives, so the
// first block with the bow finds them) and the apply (audio thread: the values written to the
// nodes and the host, no allocation).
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
    // The oscillator's parameters where they settle, as a randomize reads them (its "Bow", its
    // pitch and detune once the draw is applied), and the oscillator whose strings it named
    // (null: none named).
    RandomizeRequest oscillator;
    Vorlo_FX_RingMod* strings = nullptr;
    int planned_strings = 0;
};
static_assert (sizeof (RandomValuesRequest) <= JobWorker::kRequestBytes);
static_assert (std::is_trivially_copyable_v<RandomValuesRequest>);

struct RandomValuesResult : JobResult
{
    uint64_t structure_revision = 0;
    std::vector<float> values; // one per host parameter the draw reaches, in the list's order
};
}
