// One stage of the plate tank: a modulated all-pass, a plain delay line and a state-variable
// band filter, run in that order.
#pragma once

#include "dsp/processors/verb2/DelayFrac.h"

#include <algorithm>
#include <vector>

namespace ziv::dsp::spat
{

// Coefficients and states of the tank's state-variable filter (m0 x + m1 band + m2 low).
struct SvfData
{
    float g0 = 0, g1 = 0, g2 = 0;
    float m0 = 1, m1 = 0, m2 = 0;
    float ic1eq = 0, ic2eq = 0;

    void set_coefs (const float c[6]) noexcept
    {
        g0 = c[0]; g1 = c[1]; g2 = c[2];
        m0 = c[3]; m1 = c[4]; m2 = c[5];
    }
    void set_bypass () noexcept
    {
        const float c[6] = { 0, 0, 0, 1, 0, 0 };
        set_coefs (c);
    }
    void clear_buffers () noexcept { ic1eq = ic2eq = 0; }
    void process_block (float* buf, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const float x = buf[i];
            const float t0 = x - ic2eq;
            const float t1 = g0 * t0 + g1 * ic1eq;
            const float t2 = g2 * t0 + g0 * ic1eq;
            const float band = ic1eq + t1;
            const float low = ic2eq + t2;
            ic1eq += 2 * t1;
            ic2eq += 2 * t2;
            buf[i] = m0 * x + m1 * band + m2 * low;
        }
    }
};

// NA all-passes (1 here), with delay line DLY_F, with filter FLT_F.
template <int NA, bool DLY_F, bool FLT_F>
class ApfLine
{
    static_assert (NA == 1 && DLY_F && FLT_F, "only the single all-pass form with line and filter exists");

public:
    DelayAllPass<float, 6>& use_apf () noexcept { return _apf; }
    const DelayAllPass<float, 6>& use_apf () const noexcept { return _apf; }
    SvfData& use_filter () noexcept { return _flt; }

    // Sizes the line for delays up to upper samples (allocates).
    void set_line_max (int upper)
    {
        _dly_max = upper;
        int len = 1;
        while (len <= 63 + upper)
            len <<= 1;
        _buf.resize (size_t (len), 0.0f);
        _len = len;
        _mask = len - 1;
        _pos_w &= _mask;
    }
    // Line delay in samples, 0 to the upper bound.
    void set_line_delay (int d) noexcept { _dly = std::clamp (d, 0, _dly_max); }
    int get_line_delay () const noexcept { return _dly; }

    // All-pass, line and filter; dst may equal src.
    void process_block_var_dly (float* dst, const float* src, const int* dly, int n) noexcept
    {
        _apf.process_block_var_dly (dst, src, dly, n);
        process_line (dst, n);
        _flt.process_block (dst, n);
    }
    // All-pass and line only (the filter is not run).
    void process_block_var_dly_nf (float* dst, const float* src, const int* dly, int n) noexcept
    {
        _apf.process_block_var_dly (dst, src, dly, n);
        process_line (dst, n);
    }

    const float* get_line_buf () const noexcept { return _buf.data (); }
    int get_line_mask () const noexcept { return _mask; }
    int get_line_write_pos () const noexcept { return _pos_w; }

    void clear_buffers () noexcept
    {
        _apf.clear_buffers ();
        std::fill (_buf.begin (), _buf.end (), 0.0f);
        _pos_w = 0;
        _flt.clear_buffers ();
    }

private:
    // Write a piece, then read it back delayed, in pieces that wrap neither the write nor the read.
    void process_line (float* buf, int n) noexcept
    {
        int i = 0;
        while (i < n)
        {
            const int rd = (_pos_w - _dly) & _mask;
            const int m = std::min ({ n - i, _len - _pos_w, _len - rd });
            std::copy_n (buf + i, m, _buf.data () + _pos_w);
            std::copy_n (_buf.data () + rd, m, buf + i);
            _pos_w = (_pos_w + m) & _mask;
            i += m;
        }
    }

    DelayAllPass<float, 6> _apf;
    std::vector<float> _buf = std::vector<float> (64, 0.0f);
    int _len = 64;
    int _mask = 63;
    int _pos_w = 0;
    int _dly = 0;
    int _dly_max = 0;
    SvfData _flt;
};

} // namespace ziv::dsp::spat
