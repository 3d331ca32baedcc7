/*
 * Builds a kick reference as two separate side buffers plus a name, from one block of samples or
 * from the inbox holding a command. The result also owns the spent command record, whose contents
 * its destructor releases.
 */
#include "plugin/KickReferenceJob.h"
#include "messages/CommandPayloads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace sorbel
{
KickReferenceResult::~KickReferenceResult() { releaseRecordContents (spent); }

std::unique_ptr<KickReferenceResult> make_kick_reference (const float* samples, int32_t count, int32_t most,
                                                          const char* text)
{
    auto result = std::make_unique<KickReferenceResult>();
    if (text != nullptr)
        result->name = juce::String::fromUTF8 (text, (int) strnlen (text, kCommandTextBytes));
    const int32_t n = samples != nullptr ? std::clamp (count, 0, most) : 0;
    if (n > 0)
    {
        result->left.reset (new (std::nothrow) float[(size_t) n]);
        result->right.reset (new (std::nothrow) float[(size_t) n]);
        if (result->left == nullptr || result->right == nullptr)
            return result; // not made: the reference in use stays
        // Values reach the capture and the output: a sample that is not a number is silence.
        const float* right = samples + count;
        // The right side starts at count, not at the clamped n: with count 1000 and most 600, it
        // is read from samples 1000 to 1599.
        for (int32_t i = 0; i < n; ++i)
        {
            const float l = samples[i], r = right[i];
            result->left[(size_t) i] = std::isfinite (l) ? l : 0.0f;
            result->right[(size_t) i] = std::isfinite (r) ? r : 0.0f;
        }
    }
    // Null samples or a count of 0 or less also end here as made, with length 0 and no buffers,
    // unlike a failed allocation.
    result->length = n;
    result->made = true;
    return result;
}

std::unique_ptr<KickReferenceResult> make_kick_reference (const KickReferenceInbox& inbox, int32_t most)
{
    return make_kick_reference (static_cast<const float*> (inbox.record.payload), inbox.record.e, most,
                                inbox.has_text ? inbox.text : nullptr);
}
}
