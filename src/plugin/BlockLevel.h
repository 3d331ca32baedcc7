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

// Whether the level of a[0 .. n) and b[0 .. n) (n > 0) as a float, the mean of the two RMS
// (b null: a's RMS alone), lies below `threshold` (a positive normal float): the answer the level
// itself gives, in the cases where the samples' magnitudes decide it without the sums. Each RMS
// is at least the largest magnitude over the square root of n, and at most the largest magnitude
// (the rounding of the sums moves neither by more than a few parts in 2^50 for any block a host
// hands over), so one sample beyond 4 threshold sqrt(n) says not below, and every sample within
// half the threshold says below, both with room for that rounding; between them, and for a
// sample that is not a number, the level is made as block_rms_pair makes it.
bool block_level_below (const float* a, const float* b, int n, float threshold) noexcept;

} // namespace sorbel
