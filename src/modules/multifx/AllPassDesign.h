// Coefficients of first-order all-pass sections from their corner frequencies. The kinds that
// sweep their all-passes redesign every section for every sample, and the library tangent was
// most of that cost: this one has no branches, so the compiler runs a batch of sections through
// the vector unit.
#pragma once

namespace sorbel::multifx
{
// tan (x) for 0 <= x <= 0.45 pi, within three units in the last place: the rational approximation
// on -pi/4..pi/4, with the part above pi/4 reflected as -1 / tan (x - pi/2).
double allpass_tan (double x) noexcept;

// out[k] = (float) ((1 - t) / (1 + t)) with t = tan (pi freq[k] / rate), for k < count (at most
// 16); every frequency between 0 (exclusive) and 0.45 of the rate.
void allpass_coefficients (const double* freq, double rate, float* out, int count) noexcept;
}
