// Frequency shifter core: high-pass, 90-degree splitter and quadrature oscillator per channel;
// every spectral component moves by the same number of hertz (single-sideband modulation).
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/SingleObj.h"
#include "dsp/foundation/hiir/PhaseHalfPiSse.h"
#include "dsp/foundation/iir/Biquad.h"

#include <array>
#include <vector>

namespace ziv::pi::cdsp
{

class FreqShift
{
public:
    static constexpr int _max_nbr_chn = 2;
    static constexpr int _nbr_coefs = 8;

    FreqShift ();
    FreqShift (const FreqShift&) = delete;
    FreqShift& operator= (const FreqShift&) = delete;

    // sample_freq in Hz (> 0), max_block_size in samples (>= 1). Sizes the work buffers, writes
    // the latency (delay of splitter output 0 at 1 kHz, in samples) and clears the state.
    void reset (double sample_freq, int max_block_size, int& latency);
    // Shift in Hz, signed (keep |f| well below rate / 8). The oscillator phase runs on.
    void set_freq (float f);
    // Empties the filters and restarts the oscillator at phase 0.
    void clear_buffers ();
    // nbr_spl <= max block size, nbr_chn 0 to 2; dst may equal src. The oscillator advances by
    // nbr_spl even with no channel.
    void process_block (float* const dst_arr[], const float* const src_arr[], int nbr_spl, int nbr_chn);

    float get_freq () const noexcept { return _freq; }
    const dsp::iir::Biquad& use_hpf (int chn) const noexcept { return _aligned->_chn_arr[size_t (chn)]._hpf; }
    double get_coef (int i) const noexcept { return _coef_arr[size_t (i)]; }

    struct alignas (16) Channel
    {
        dsp::iir::Biquad _hpf;
        hiir::PhaseHalfPiSse<_nbr_coefs> _split;
    };

    struct alignas (16) Aligned
    {
        std::array<Channel, _max_nbr_chn> _chn_arr;
        alignas (16) float _osc_cos[4] = { 1, 1, 1, 1 }; // next four samples
        alignas (16) float _osc_sin[4] = { 0, 0, 0, 0 };
        alignas (16) float _t4[4] = {};      // tan (2F)
        alignas (16) float _s4[4] = {};      // sin (4F)
        float _t1 = 0;                        // tan (F/2)
        float _s1 = 0;                        // sin (F)
    };

private:
    using BufAlign = std::vector<float, fstb::AllocAlign<float, 16>>;

    void gen_osc (int nbr_spl) noexcept;
    void rebuild_lanes_from_0 () noexcept;

    double _sample_freq = 44100;
    fstb::SingleObj<Aligned> _aligned;
    float _inv_fs = 1.0f / 44100;
    float _freq = 0;
    float _step = 0;
    int _buf_len = 0; // per buffer, multiple of 4
    BufAlign _buf;    // cos, sin, filtered, splitter 1, splitter 0
    std::array<double, _nbr_coefs> _coef_arr {};
};

} // namespace ziv::pi::cdsp
