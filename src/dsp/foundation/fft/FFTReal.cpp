// Real-input FFT of a fixed power-of-two length: forward and unnormalised inverse transforms in
// the packed layout (real parts of bins 0 to N/2, then imaginary parts of bins 1 to N/2 - 1).
//
// The real signal of length N is packed as N/2 complex samples z_n = x_2n + i x_2n+1, transformed
// with a half-length complex FFT and split into the even and odd halves' spectra.
#include "dsp/foundation/fft/FFTReal.h"

#include <cassert>
#include <cmath>
#include <numbers>

namespace ziv::dsp::fft
{

FFTReal::FFTReal (int len_l2)
    : _len (1 << len_l2)
    , _half (_len >> 1)
{
    assert (len_l2 >= 1 && len_l2 <= 24);
    _bitrev.resize (size_t (_half));
    int bits = 0;
    while ((1 << bits) < _half)
        ++bits;
    for (int i = 0; i < _half; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        _bitrev[size_t (i)] = r;
    }
    _twiddle.resize (size_t (_half));
    for (int k = 0; k < _half; ++k)
    {
        const double a = -2 * std::numbers::pi * k / _len;
        _twiddle[size_t (k)] = Cplx (std::cos (a), std::sin (a));
    }
    _buf.resize (size_t (_half));
}

void FFTReal::fft_half (int sign) noexcept
{
    const int n = _half;
    for (int i = 0; i < n; ++i)
    {
        const int j = _bitrev[size_t (i)];
        if (j > i)
            std::swap (_buf[size_t (i)], _buf[size_t (j)]);
    }
    // Twiddles of the half-length transform are every other one of the full table.
    for (int span = 1; span < n; span <<= 1)
    {
        const int stride = _len / (2 * span); // index step in the full-length table
        for (int beg = 0; beg < n; beg += 2 * span)
            for (int k = 0; k < span; ++k)
            {
                Cplx w = _twiddle[size_t (k * stride)];
                if (sign > 0)
                    w = std::conj (w);
                const Cplx a = _buf[size_t (beg + k)];
                const Cplx b = _buf[size_t (beg + k + span)] * w;
                _buf[size_t (beg + k)] = a + b;
                _buf[size_t (beg + k + span)] = a - b;
            }
    }
}

void FFTReal::do_fft (float f[], const float x[]) noexcept
{
    const int h = _half;
    for (int n = 0; n < h; ++n)
        _buf[size_t (n)] = Cplx (x[2 * n], x[2 * n + 1]);
    fft_half (-1);
    // X_k = E_k + W^k O_k with E_k = (Z_k + conj Z_(h-k)) / 2, O_k = (Z_k - conj Z_(h-k)) / 2i.
    const Cplx z0 = _buf[0];
    f[0] = float (z0.real () + z0.imag ());
    f[h] = float (z0.real () - z0.imag ());
    for (int k = 1; k < h; ++k)
    {
        const Cplx zk = _buf[size_t (k)];
        const Cplx zc = std::conj (_buf[size_t (h - k)]);
        const Cplx e = (zk + zc) * 0.5;
        const Cplx o = (zk - zc) * Cplx (0, -0.5);
        const Cplx xk = e + _twiddle[size_t (k)] * o;
        f[k] = float (xk.real ());
        f[h + k] = float (xk.imag ());
    }
}

void FFTReal::do_ifft (const float f[], float x[]) noexcept
{
    const int h = _half;
    auto bin = [f, h] (int k) {
        if (k == 0 || k == h)
            return Cplx (f[k], 0);
        return Cplx (f[k], f[h + k]);
    };
    // Rebuild Z_k = E_k + i O_k from X_k and X_(h+k) = conj X_(h-k).
    for (int k = 0; k < h; ++k)
    {
        const Cplx xk = bin (k);
        const Cplx xh = std::conj (bin (h - k)); // X_(k + N/2)
        const Cplx e = xk + xh;                  // 2 E_k
        const Cplx o = (xk - xh) * std::conj (_twiddle[size_t (k)]); // 2 O_k
        _buf[size_t (k)] = e + Cplx (0, 1) * o;
    }
    fft_half (+1);
    // The half-length inverse gives h z_n; with the factor 2 above that is N z_n.
    for (int n = 0; n < h; ++n)
    {
        x[2 * n] = float (_buf[size_t (n)].real ());
        x[2 * n + 1] = float (_buf[size_t (n)].imag ());
    }
}

} // namespace ziv::dsp::fft
