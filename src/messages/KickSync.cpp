// Kick-sync capture record.
#include "messages/KickSync.h"

#include <algorithm>
#include <cmath>

// Records four input streams in step into equal heap buffers the object owns, from the first feed
// until they are full. One write position serves all four, so equal indices are the same moment;
// once complete, later feeds change nothing.
KICK_SYNC_str::KICK_SYNC_str (double rate)
    : capacity ((int32_t) (0.3 * rate)), window ((int32_t) (0.2 * rate))
{
    // A negative capacity becomes zero-length arrays; the trailing () zeroes the samples, so the
    // unfilled part reads as silence.
    const auto n = (size_t) std::max (capacity, 0);
    kick_l = new float[n]();
    kick_r = new float[n]();
    output_l = new float[n]();
    output_r = new float[n]();
}

KICK_SYNC_str::~KICK_SYNC_str()
{
    delete[] kick_l;
    delete[] kick_r;
    delete[] output_l;
    delete[] output_r;
}

bool KICK_SYNC_str::KICK_SYNC_feed (const float* kL, const float* kR, const float* oL, const float* oR, int count)
{
    if (complete)
        return true;

    started = true;
    const int p = write_position;
    const int after = p + count;
    // Strictly less: a block ending exactly at capacity takes the other branch and completes the
    // capture.
    if (after < capacity)
    {
        for (int i = 0; i < count; ++i)
        {
            kick_l[p + i] = kL[i];
            kick_r[p + i] = kR[i];
            output_l[p + i] = oL[i];
            output_r[p + i] = oR[i];
            kick_l_peak = std::max (kick_l_peak, std::abs (kL[i]));
            kick_r_peak = std::max (kick_r_peak, std::abs (kR[i]));
            output_l_peak = std::max (output_l_peak, std::abs (oL[i]));
            output_r_peak = std::max (output_r_peak, std::abs (oR[i]));
        }
    }
    else
    {
        // With capacity 14400, p 14336 and count 512, 64 samples are stored and write_position
        // becomes 14848.
        for (int i = 0; i < count && p + i < capacity; ++i)
        {
            kick_l[p + i] = kL[i];
            kick_r[p + i] = kR[i];
            output_l[p + i] = oL[i];
            output_r[p + i] = oR[i];
        }
    }

    write_position = after;
    if (after >= capacity)
        complete = true;
    return after >= capacity;
}
