// Peaking-equaliser band of the sub-effect notch bank.
#include "modules/ringmod/sub/ParametricEQ.h"

#include <cmath>

ParametricEQ::ParametricEQ() noexcept
{
    // At the default gain of 0 dB, A is 1, so b0, b1 and b2 come out as 1, a1 and a2, and the band
    // passes its input unchanged.
    updateCoefficients();
}

void ParametricEQ::set_Samplerate (double rate) noexcept
{
    sample_rate = rate;
    updateCoefficients();
    state[0] = {};
    state[1] = {};
}

void ParametricEQ::updateCoefficients() noexcept
{
    // The negated comparison also turns away a NaN rate, which leaves the previous coefficients in
    // use.
    if (! (sample_rate > 0.0))
        return;
    // A is the square root of the linear centre gain, because alpha is multiplied by A in the
    // numerator and divided by it in the denominator: +12 dB gives A of about 2 and a centre gain
    // of about 4.
    const float A = std::pow (10.0f, gain / 40.0f);
    const float w0 = 2.0f * 3.14159265358979f * frequency / (float) sample_rate;
    const float alpha = std::sin (w0) / (2.0f * quality);
    const float c = std::cos (w0);
    const float a0 = 1.0f + alpha / A;
    coef.b0 = (1.0f + alpha * A) / a0;
    coef.b1 = -2.0f * c / a0;
    coef.b2 = (1.0f - alpha * A) / a0;
    coef.a1 = -2.0f * c / a0;
    coef.a2 = (1.0f - alpha / A) / a0;
}

void ParametricEQ::run (State& s, float* x, int n) const noexcept
{
    const Coefficients k = coef;
    float z1 = s.z1, z2 = s.z2;
    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];
        float y = k.b0 * in + z1;
        // Flushing tiny outputs keeps the recursion out of denormals once the input stops.
        if (std::abs (y) <= 1e-8f)
            y = 0.0f;
        z1 = k.b1 * in - k.a1 * y + z2;
        z2 = k.b2 * in - k.a2 * y;
        x[i] = y;
    }
    s.z1 = z1;
    s.z2 = z2;
}

void ParametricEQ::process (float* left, float* right, int n) noexcept
{
    if (n < 1)
        return;
    run (state[0], left, n);
    run (state[1], right, n);
}
