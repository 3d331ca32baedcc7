// Band-pass e s / (s^2 + e s + 1) as a trapezoidal state-variable filter. Its two integrator
// states stay bounded when the centre or the bandwidth jumps between blocks, where a direct-form
// biquad's delayed samples, read with another filter's coefficients, can grow without limit.
#pragma once

namespace ziv::dsp::iir
{

class SvfBandPass
{
public:
    // g: prewarped centre, tan (pi f / fs); e: bandwidth (1 / Q for a unity-peak band-pass).
    void set (float g, float e) noexcept
    {
        _g = g;
        _e = e;
    }
    void clear_buffers () noexcept
    {
        _ic1 = 0;
        _ic2 = 0;
    }

    void process_block (float* dst, const float* src, int nbr_spl) noexcept
    {
        const float a1 = 1.0f / (1.0f + _g * (_g + _e));
        const float a2 = _g * a1;
        const float a3 = _g * a2;
        float ic1 = _ic1;
        float ic2 = _ic2;
        for (int i = 0; i < nbr_spl; ++i)
        {
            const float v3 = src[i] - ic2;
            const float v1 = a1 * ic1 + a2 * v3;
            const float v2 = ic2 + a2 * ic1 + a3 * v3;
            ic1 = 2 * v1 - ic1;
            ic2 = 2 * v2 - ic2;
            dst[i] = _e * v1;
        }
        _ic1 = ic1;
        _ic2 = ic2;
    }

private:
    float _g = 0;
    float _e = 1;
    float _ic1 = 0;
    float _ic2 = 0;
};

} // namespace ziv::dsp::iir
