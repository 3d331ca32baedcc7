// The block level the idle watch compares with its silence threshold: RMS of the first channel,
// or the mean of the first two channels' RMS.
#pragma once

namespace sorbel
{

// The sum of the squares of x[0 .. n), in double, added in the order of the samples.
double sum_of_squares (const float* x, int n) noexcept;

// The RMS of x[0 .. n) (n > 0) from that sum.
double block_rms (const float* x, int n) noexcept;

// The RMS of a[0 .. n) and of b[0 .. n) (n > 0), each what block_rms gives: the two sums run side
// by side, so one's chain of additions waits on its latency while the other's goes on.
void block_rms_pair (const float* a, const float* b, int n, double& rmsA, double& rmsB) noexcept;

} // namespace sorbel
