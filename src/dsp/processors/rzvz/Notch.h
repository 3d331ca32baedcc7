// One dynamic notch: isolates a band with a band-pass filter, follows its level, and subtracts
// the band while that level stays below the threshold.
#pragma once

#include "dsp/foundation/iir/SvfBandPass.h"

namespace ziv::pi::rzvz
{

class Notch
{
public:
    static constexpr int _sub_len = 64;

    // Rate (Hz), maximum block length, band buffer of that length (shared by the notches).
    void reset (float sample_freq, int max_block_size, float* band_buf_ptr) noexcept;
    // Centre (Hz), selectivity (0.125 .. 64), threshold (linear RMS; below 1e-9 the notch is off).
    void set_freq (float f) noexcept { _freq = f; _coef_changed_flag = true; }
    void set_q (float q) noexcept { _q = q; _coef_changed_flag = true; }
    void set_thresh (float t) noexcept { _thresh = t; }
    void clear_buffers () noexcept;

    // dst may equal src; nbr_spl at most the maximum block length.
    void process_block (float dst[], const float src[], int nbr_spl) noexcept;

    float get_atk_time () const noexcept { return _atk_time; }
    float get_rls_time () const noexcept { return _rls_time; }
    float get_env () const noexcept { return _env; }

private:
    void update_coef () noexcept;
    void update_follower_coefs () noexcept;
    float compute_gain (float env) const noexcept;

    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    int _max_block_size = 0;
    float _freq = 5000;
    float _q = 0.25f;
    float _thresh = 1;
    float _ratio = 20; // gate range: removal fades out from the threshold to 20 times above it
    bool _coef_changed_flag = true;
    // A state-variable band-pass: a centre or selectivity that changes from one block to the
    // next cannot pump energy into it, however sharp the band.
    dsp::iir::SvfBandPass _bpf;
    float _atk_time = 0.001f;
    float _rls_time = 0.1f;
    float _env = 0; // mean square of the band
    float _atk_coef = 1;
    float _rls_coef = 1;
    float* _band_buf_ptr = nullptr;
};

} // namespace ziv::pi::rzvz
