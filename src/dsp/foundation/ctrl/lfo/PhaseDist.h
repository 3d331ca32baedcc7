// Two-segment phase distortion: a knee splits the cycle into two linear parts.
#pragma once

namespace ziv::dsp::ctrl::lfo
{

// Remaps a cyclic phase through two straight lines that meet at half a cycle. The amount is turned
// into slopes once, so each lookup only picks a segment and evaluates it. The offset moves the
// point where the cycle starts; with phase and offset in [0, 1), a single wrap on each side is
// enough.
class PhaseDist
{
public:
    // Amount 0 .. 1; within 0.00005 of 0.5 the distortion is off.
    void set_amount (double d) noexcept
    {
        if (d > 0.49995 && d < 0.50005)
        {
            _enabled = false;
            return;
        }
        // Near 0 and 1 one segment has no width, and its slope formula would divide by zero.
        if (d < 0.0001)
        {
            _knee = 0; _lower = 1; _upper_add = 1; _upper = 0.5;
        }
        else if (d > 0.9999)
        {
            _knee = 1; _lower = 0.5; _upper_add = 0; _upper = 1;
        }
        else
        {
            // With d = 0.25 the slopes are 2 and 2/3, and both lines give 0.5 at the knee: 0.25 *
            // 2 and (0.25 + 0.5) * 2/3.
            _knee = d; _lower = 1 / (2 * d); _upper_add = 1 - 2 * d; _upper = 1 / (2 * (1 - d));
        }
        _enabled = true;
    }
    void set_offset (double ofs) noexcept { _offset = ofs; } // cycles

    double apply (double p) const noexcept
    {
        if (! _enabled)
            return p;
        double q = p - _offset;
        if (q < 0)
            q += 1;
        p = (q < _knee) ? _offset + q * _lower : _offset + (q + _upper_add) * _upper;
        if (p >= 1)
            p -= 1;
        return p;
    }

private:
    double _knee      = 0.5;
    double _offset    = 0;
    double _lower     = 1;
    double _upper     = 1;
    double _upper_add = 0;
    bool   _enabled   = false;
};

} // namespace ziv::dsp::ctrl::lfo
