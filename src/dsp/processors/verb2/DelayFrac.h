// Delay line read at a fixed-point delay (2^FB steps per sample) through cubic Hermite weights.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace ziv::dsp::spat
{

template <typename T, int FB>
class DelayFrac
{
public:
    static constexpr int _nbr_phases = 1 << FB;
    static constexpr int _frac_mask = _nbr_phases - 1;
    using PhaseArr = std::array<std::array<T, 4>, size_t (_nbr_phases)>;

    // Longest delay in samples; sizes the ring to the power of two above max_len + 62 and zeroes it.
    void set_max_len (int max_len)
    {
        use_phase_arr (); // builds the shared table on first use
        int len = 1;
        while (len <= max_len + 62)
            len <<= 1;
        _buf.assign (size_t (len), T (0));
        _mask = len - 1;
        _max_len = max_len;
        _pos_w = 0;
    }
    // Delay in 1/2^FB samples; must stay above the processed sub-block length + 2 samples.
    void set_delay (int dly) noexcept
    {
        _dly_int = dly >> FB;
        _dly_frac = dly & _frac_mask;
        _phase_ptr = &use_phase_arr ()[size_t (_dly_frac)];
    }
    int get_delay_int () const noexcept { return _dly_int; }
    int get_max_len () const noexcept { return _max_len; }

    // Sample i of a sub-block starting at the current write position, read at a delay in 1/2^FB.
    T read_at (int i, int dly) const noexcept
    {
        const auto& c = use_phase_arr ()[size_t (dly & _frac_mask)];
        return read_with (i, dly >> FB, c);
    }
    T read_cur (int i) const noexcept { return read_with (i, _dly_int, *_phase_ptr); }

    // Appends m samples (the sub-block just read).
    void write_block (const T* src, int m) noexcept
    {
        for (int i = 0; i < m; ++i)
            _buf[size_t ((_pos_w + i) & _mask)] = src[i];
        _pos_w = (_pos_w + m) & _mask;
    }
    // Raw ring access for output taps.
    const T* get_buf () const noexcept { return _buf.data (); }
    int get_mask () const noexcept { return _mask; }
    int get_write_pos () const noexcept { return _pos_w; }

    void clear_buffers () noexcept
    {
        std::fill (_buf.begin (), _buf.end (), T (0));
        _pos_w = 0;
    }

    static const PhaseArr& use_phase_arr ()
    {
        static const PhaseArr arr = build_phase_arr ();
        return arr;
    }

private:
    T read_with (int i, int d, const std::array<T, 4>& c) const noexcept
    {
        const int p = _pos_w + i - d;
        return c[0] * _buf[size_t ((p - 2) & _mask)] + c[1] * _buf[size_t ((p - 1) & _mask)]
             + c[2] * _buf[size_t (p & _mask)] + c[3] * _buf[size_t ((p + 1) & _mask)];
    }

    static PhaseArr build_phase_arr ()
    {
        PhaseArr arr {};
        for (int k = 0; k < _nbr_phases; ++k)
        {
            const double t = 1.0 - double (k) / _nbr_phases;
            arr[size_t (k)][0] = T (((1 - 0.5 * t) * t - 0.5) * t);
            arr[size_t (k)][1] = T ((1.5 * t - 2.5) * t * t + 1);
            arr[size_t (k)][2] = T (((2 - 1.5 * t) * t + 0.5) * t);
            arr[size_t (k)][3] = T ((0.5 * t - 0.5) * t * t);
        }
        return arr;
    }

    std::vector<T> _buf = std::vector<T> (64, T (0));
    int _mask = 63;
    int _max_len = 0;
    int _dly_int = 0;
    int _dly_frac = 0;
    int _pos_w = 0;
    const std::array<T, 4>* _phase_ptr = &use_phase_arr ()[0];
};

// All-pass (g + z^-D) / (1 + g z^-D) over a DelayFrac holding its internal signal.
template <typename T, int FB>
class DelayAllPass
{
public:
    DelayFrac<T, FB>& use_delay () noexcept { return _dly; }
    const DelayFrac<T, FB>& use_delay () const noexcept { return _dly; }
    void set_coef (T g) noexcept { _g = g; }
    T get_coef () const noexcept { return _g; }

    // At the stored delay; dst may equal src.
    void process_block (T* dst, const T* src, int n) noexcept { process (dst, src, nullptr, n); }
    // Delay per sample in 1/2^FB samples; dst may equal src. The last one becomes the current delay.
    void process_block_var_dly (T* dst, const T* src, const int* dly, int n) noexcept
    {
        process (dst, src, dly, n);
        if (n > 0)
            _dly.set_delay (dly[n - 1]);
    }
    void clear_buffers () noexcept { _dly.clear_buffers (); }

private:
    // Sample by sample, each read before its own write: any delay of at least 2 samples reads
    // only what is written, even when a modulated delay falls inside a sub-block.
    void process (T* dst, const T* src, const int* dly, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const T d = (dly != nullptr) ? _dly.read_at (0, dly[i]) : _dly.read_cur (0);
            const T v = src[i] - _g * d;
            _dly.write_block (&v, 1);
            dst[i] = d + _g * v;
        }
    }

    DelayFrac<T, FB> _dly;
    T _g = 0;
};

} // namespace ziv::dsp::spat
