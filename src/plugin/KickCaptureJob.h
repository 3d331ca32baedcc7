// The next kick-sync capture, made on the job worker: its four 0.3 s buffers are too large to make
// on the audio thread when a capture completes, so a spare is made ahead and swapped in there.
#pragma once

#include "messages/JobWorker.h"
#include "messages/KickSync.h"

#include <memory>
#include <type_traits>

namespace sorbel
{
struct KickCaptureRequest
{
    double rate = 0.0; // the sample rate the capture is sized for
};
static_assert (std::is_trivially_copyable_v<KickCaptureRequest>);

struct KickCaptureResult : JobResult
{
    double rate = 0.0;
    std::unique_ptr<KICK_SYNC_str> capture; // after the swap: what it replaced, freed with the result
};
}
