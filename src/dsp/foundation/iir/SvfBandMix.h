// Two-pole filter m_in x + m_band s / (s^2 + e s + 1) x as a trapezoidal state-variable filter, one
// sample at a time. With m_in = v and m_band = v (1 - e) it is the resonant peak
// v (s^2 + s + 1) / (s^2 + e s + 1); with m_in = 1 and m_band = -2 e the all-pass
// (s^2 - e s + 1) / (s^2 + e s + 1). Its two integrator states stay bounded when the centre or the
// damping jumps between samples, where a direct-form biquad's delayed samples, read with another
// centre's coefficients, can grow without limit (a low centre amplifies them by about fs / f).
#pragma once

namespace ziv::dsp::iir
{

class SvfBandMix
{
public:
    // g: prewarped centre, tan (pi f / fs), > 0; e: damping, 1 / Q of the band-pass, > 0;
    // m_in, m_band: the weights of the input and of the band-pass in the output.
    void set (float g, float e, float m_in, float m_band) noexcept
    {
        _a1 = 1.0f / (1.0f + g * (g + e));
        _a2 = g * _a1;
        _a3 = g * _a2;
        _m_in = m_in;
        _m_band = m_band;
    }
    void clear_buffers () noexcept
    {
        _ic1 = 0;
        _ic2 = 0;
    }

    float process_sample (float x) noexcept
    {
        const float v3 = x - _ic2;
        const float v1 = _a1 * _ic1 + _a2 * v3;
        const float v2 = _ic2 + _a2 * _ic1 + _a3 * v3;
        _ic1 = 2 * v1 - _ic1;
        _ic2 = 2 * v2 - _ic2;
        return _m_in * x + _m_band * v1;
    }

    void process_block (float* dst, const float* src, int nbr_spl) noexcept
    {
        for (int i = 0; i < nbr_spl; ++i)
            dst[i] = process_sample (src[i]);
    }

    // The integrator states (bounded for a bounded input, whatever the settings did).
    float get_ic1 () const noexcept { return _ic1; }
    float get_ic2 () const noexcept { return _ic2; }

private:
    float _a1 = 1;
    float _a2 = 0;
    float _a3 = 0;
    float _m_in = 1;
    float _m_band = 0;
    float _ic1 = 0;
    float _ic2 = 0;
};

} // namespace ziv::dsp::iir
