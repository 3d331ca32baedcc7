// First-order IIR section y = b0 x + b1 x1 - a1 y1, single precision.
#pragma once

namespace ziv::dsp::iir
{

class OnePole
{
public:
    // z-domain coefficients: b0, b1 and a0 (ignored), a1.
    void set_z_eq (const float b[2], const float a[2]) noexcept
    {
        _b[0] = b[0];
        _b[1] = b[1];
        _a[0] = a[0];
        _a[1] = a[1];
    }
    void clear_buffers () noexcept { _mem_x = 0; _mem_y = 0; }

    float process_sample (float x) noexcept
    {
        const float y = _b[0] * x + _b[1] * _mem_x - _a[1] * _mem_y;
        _mem_x = x;
        _mem_y = y;
        return y;
    }
    void process_block (float* dst, const float* src, int nbr_spl) noexcept
    {
        for (int i = 0; i < nbr_spl; ++i)
            dst[i] = process_sample (src[i]);
    }

    float _b[2]  = { 1, 0 };
    float _a[2]  = { 1, 0 };
    float _mem_x = 0;
    float _mem_y = 0;
};

} // namespace ziv::dsp::iir
