// The kick reference (cmd::kick_reference) made on the job worker: its two copies of up to ten
// seconds per side are too large to make, and the copies they replace too large to free, on the
// audio thread. The command hands its samples to the processor's inbox, the worker makes the
// copies and the name, and the audio thread swaps them in; the copies replaced, and the samples
// the command brought, leave with the result and are freed on the worker.
#pragma once

#include "messages/CommandPost.h"
#include "messages/JobWorker.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <type_traits>

namespace sorbel
{
// A reference waiting to be made: the command's samples (its payload, with the pool it may have
// come from, so that it is freed as the record's own free would) and its text, copied. Written by
// the audio thread while no reference job is pending, read by the worker, emptied by the apply.
struct KickReferenceInbox
{
    COMMAND_POST record;                  // id, e, payload and pool of the command
    char text[kCommandTextBytes] {};      // the kick file's name, zero-terminated within the buffer
    bool has_text = false;
    bool waiting = false;                 // placed and not yet applied
};

// The worker finds everything in the inbox; the request only wakes it.
struct KickReferenceRequest
{
    int32_t samples = 0;
};
static_assert (std::is_trivially_copyable_v<KickReferenceRequest>);

struct KickReferenceResult : JobResult
{
    ~KickReferenceResult() override;
    bool made = false; // false: there was no memory for the copies; nothing changes
    // After the swap: the reference replaced.
    std::unique_ptr<float[]> left, right;
    int32_t length = 0;
    juce::String name; // after the swap: the name replaced
    // After the apply: the command's samples, freed with the result.
    COMMAND_POST spent;
};

// The reference of `count` samples per side in `samples` (left, then right), each side cut to
// `most` samples and every sample that is not a number made silence, with the name `text` (null:
// no name; read within kCommandTextBytes). Allocates: not for the audio thread.
std::unique_ptr<KickReferenceResult> make_kick_reference (const float* samples, int32_t count, int32_t most,
                                                          const char* text);
// The same for the reference waiting in `inbox`.
std::unique_ptr<KickReferenceResult> make_kick_reference (const KickReferenceInbox& inbox, int32_t most);
}
