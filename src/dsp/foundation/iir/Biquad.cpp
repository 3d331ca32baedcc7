// One scalar biquad in direct form I, single precision.
#include "dsp/foundation/iir/Biquad.h"

namespace ziv::dsp::iir
{

// Runs a second-order filter over blocks, two samples per loop turn, with history kept in two-slot
// arrays whose most recent slot is given by an index. Setting coefficients leaves that history
// alone, so a running filter continues from its past samples.
void Biquad::set_z_eq (const float b[3], const float a[3]) noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        _b[i] = b[i];
        _a[i] = a[i];
    }
}

void Biquad::clear_buffers () noexcept
{
    _mem_x[0] = _mem_x[1] = 0;
    _mem_y[0] = _mem_y[1] = 0;
    _mem_pos  = 0;
}

void Biquad::process_block (float* dst, const float* src, int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    int pos = 0;
    // One single step flips the index from 1 to 0, the layout the pair loop assumes.
    if (_mem_pos == 1)
    {
        dst[0] = process_sample (src[0]);
        pos    = 1;
    }

    // Index is 0 here: slot 0 holds the most recent samples. History stays in registers.
    const float b0 = _b[0], b1 = _b[1], b2 = _b[2], a1 = _a[1], a2 = _a[2];
    float x1 = _mem_x[0], x2 = _mem_x[1];
    float y1 = _mem_y[0], y2 = _mem_y[1];
    const int end_pair = pos + ((nbr_spl - pos) & ~1);
    for (; pos < end_pair; pos += 2)
    {
        // Both inputs are read before either output is written, which is what allows dst to equal
        // src.
        const float xa = src[pos];
        const float xb = src[pos + 1];
        const float ya = b0 * xa + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        const float yb = b0 * xb + b1 * xa + b2 * x1 - a1 * ya - a2 * y1;
        dst[pos]       = ya;
        dst[pos + 1]   = yb;
        x2 = xa;
        x1 = xb;
        y2 = ya;
        y1 = yb;
    }
    // A pair flips the index twice, so it stays 0 and the newest values return to slot 0.
    _mem_x[0] = x1;
    _mem_x[1] = x2;
    _mem_y[0] = y1;
    _mem_y[1] = y2;

    if (pos < nbr_spl)
        dst[pos] = process_sample (src[pos]);
}

} // namespace ziv::dsp::iir
