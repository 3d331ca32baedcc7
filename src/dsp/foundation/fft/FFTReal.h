// Real-input FFT of a fixed power-of-two length: forward and unnormalised inverse transforms in
// the packed layout (real parts of bins 0 to N/2, then imaginary parts of bins 1 to N/2 - 1).
#pragma once

#include <complex>
#include <vector>

namespace ziv::dsp::fft
{

class FFTReal
{
public:
    // Length 2^len_l2, len_l2 from 1 to 24. Builds the tables (allocates).
    explicit FFTReal (int len_l2);

    int get_len () const noexcept { return _len; }

    // f[k] = Re X_k for k = 0 to N/2, f[N/2 + k] = Im X_k for k = 1 to N/2 - 1, with
    // X_k = sum x_n e^(-2 pi i k n / N). x and f must not overlap.
    void do_fft (float f[], const float x[]) noexcept;
    // Inverse of do_fft without the 1/N factor: x receives N times the signal. x and f must not
    // overlap.
    void do_ifft (const float f[], float x[]) noexcept;

private:
    using Cplx = std::complex<double>;

    // In-place complex FFT of _half points (sign -1 forward, +1 inverse).
    void fft_half (int sign) noexcept;

    int _len;
    int _half;
    std::vector<int> _bitrev;   // permutation of the half-length transform
    std::vector<Cplx> _twiddle; // e^(-2 pi i k / N), k = 0 to N/2 - 1
    std::vector<Cplx> _buf;     // half-length work buffer
};

} // namespace ziv::dsp::fft
