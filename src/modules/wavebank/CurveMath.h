// The curve operations of the wave-bank builder: a curve is 2049 values of one cycle at
// x = i / 2048 (point 2048 is the value at x = 1), values 0..1. Every failure throws
// sorbel::wavebank::BuildError with its short message. Builder thread only; the FFT plans and
// spectral work vectors are per thread.
#pragma once

#include <complex>
#include <vector>

namespace sorbel::warpmath
{
using Curve = std::vector<float>;

inline constexpr int kCurvePoints = 2049;
inline constexpr int kCycle = 2048;

// Operand A (the source curve), operand B (the shape's own curve), operation id 1..313 and its
// parameter (the shape's repeat value; a count 1..1000 for the count-parameter operations).
Curve math_apply (const Curve& a, const Curve& b, int id, float parameter);

// Tilts the curve so that its cycle closes (c[2047] meets c[0]) and rescales it into 0..1 when
// the tilt leaves that range.
void math_close_curve (Curve& c);
// Centres the curve's range on 0.5 and stretches it to fill 0..1 (gain at most 10).
void math_normalize_curve (Curve& c);

// Linear read at a phase in cycles, wrapped; point 2048 is never read.
float math_read (const Curve& c, double phase);

// One point of a function operation (ids 12..25 and 60), already mapped to 0..1.
double math_nonlinear_value (double a, double b, int id);

// In-place radix-2 complex FFT, X_k = sum x_n e^(-2 pi i k n / N); the inverse divides by N.
// Lengths: powers of two from 2.
void math_fft (std::vector<std::complex<double>>& data, bool inverse);
}
