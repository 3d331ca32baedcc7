// The Distortion's transfer function: the shape's first quarter-wave folded into a curve of period
// 4 over the driven input (a drive past full scale folds back instead of clipping; odd around 0),
// bent below half a quarter-wave. `transfer_one` reads one sample; `transfer_block` reads a run
// of samples in three passes — the fold of every sample (four lanes at a time), the bend of every
// sample without the shape read's branches in between, then the shape reads in order (each starts
// its segment search where the last one ended) — and gives transfer_one's results to the bit.
#pragma once

#include "modules/distortion/CurveReader.h"

#include <cstdint>

namespace sorbel::distortion
{
struct TransferValues
{
    float g = 1.0f; // drive
    // The phase bend's segment, on the unit square with controls (1 - s, s): null when s = 0.5 or
    // so close to it that the segment is read as a straight line (which would give p back).
    const ReadySegment* bend = nullptr;
};

// The transfer of x; `cache` is the shape store's last segment, read and moved as its lookup does.
float transfer_one (const CurveReader& reader, int32_t& cache, float x, const TransferValues& v) noexcept;

// x[0..n) through the transfer in place, in order.
void transfer_block (const CurveReader& reader, int32_t& cache, float* x, int n, const TransferValues& v) noexcept;
}
