// One scalar biquad in direct form I, single precision.
#pragma once

namespace ziv::dsp::iir
{

// Plain data: owners may write the coefficients directly and clear the history by zeroing it.
class Biquad
{
public:
    // z-domain coefficients; a[0] is kept but never read (the filter is normalised).
    void  set_z_eq (const float b[3], const float a[3]) noexcept;
    void  clear_buffers () noexcept;

    // One step: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2; the history index flips.
    inline float process_sample (float x) noexcept;

    // n samples, in place allowed; equals n single steps.
    void  process_block (float* dst, const float* src, int nbr_spl) noexcept;

    float _b[3]     = { 1, 0, 0 };
    float _a[3]     = { 1, 0, 0 };
    float _mem_x[2] = { 0, 0 };
    float _mem_y[2] = { 0, 0 };
    int   _mem_pos  = 0; // slot holding the most recent x and y
};

inline float Biquad::process_sample (float x) noexcept
{
    const int   i1 = _mem_pos;
    const int   i2 = 1 - i1;
    const float y  = _b[0] * x + _b[1] * _mem_x[i1] + _b[2] * _mem_x[i2]
                   - _a[1] * _mem_y[i1] - _a[2] * _mem_y[i2];
    _mem_x[i2] = x;
    _mem_y[i2] = y;
    _mem_pos   = i2;
    return y;
}

} // namespace ziv::dsp::iir
