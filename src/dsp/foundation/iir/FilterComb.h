// Tuned feedback comb filter: a delay of one period read with a four-point fractional FIR, a filter
// cascade in the feedback path and a filter on the output.
#pragma once

#include "dsp/foundation/dly/DelayLineData.h"
#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/dyn/LimiterRms.h"
#include "dsp/foundation/iir/FilterBypass.h"
#include "dsp/foundation/iir/FilterCascade.h"
#include "dsp/foundation/iir/OnePole.h"
#include "dsp/foundation/iir/SvfBandMix.h"
#include "dsp/foundation/rspl/InterpFirMakerLagrange4.h"

#include <memory>

namespace ziv::dsp::iir
{

template <class IM, class FFB, class FOUT, class AL = fstb::AllocAlign<float, 16>>
class FilterComb
{
public:
    explicit FilterComb (const AL& alloc = AL ());
    virtual ~FilterComb () = default;

    void  set_sample_freq (float fs);          // Hz, > 0; clears the delay line
    void  set_min_freq (float f);              // lowest tunable frequency, Hz, > 0; clears the line
    void  set_freq_and_feedback (float f, float fdbk); // Hz, >= min freq; feedback gain, may be negative

    // One sample of the comb loop: the four taps around the period, the feedback filter, the sum
    // with the input written back to the line and sent through the output filter.
    float process_sample (float x) noexcept;
    void  clear_buffers () noexcept;

    float get_delay () const noexcept     { return _delay; }      // samples (period + 1)
    int   get_int_delay () const noexcept { return _int_dly; }
    int   get_max_delay () const noexcept { return _max_dly; }
    float get_freq () const noexcept      { return _freq; }
    float get_min_freq () const noexcept  { return _min_freq; }
    const float* get_taps () const noexcept      { return _taps; }
    const float* get_fdbk_taps () const noexcept { return _fdbk_taps; }
    dly::DelayLineData<float, AL>& use_buffer () noexcept { return _buf; }
    FFB&  use_fdbk_filter () noexcept  { return _fdbk_filter; }
    FOUT& use_out_filter () noexcept   { return _out_filter; }

private:
    void  resize_and_clear ();
    void  tune () noexcept;

    float _taps[4]      = { 0, 0, 0, 0 };
    float _fdbk_taps[4] = { 0, 0, 0, 0 };
    dly::DelayLineData<float, AL> _buf;
    int   _max_dly     = 4;
    int   _int_dly     = 99;
    int   _write_pos   = 0;
    float _sample_freq = 44100;
    float _freq        = 441;
    float _delay       = 101;
    float _min_freq    = 50;
    float _fdbk        = 0.5f;
    int   _int_dly2    = 99;
    FFB   _fdbk_filter;
    FOUT  _out_filter;
};

// The feedback path: a resonant two-pole, a one-pole shelf and an RMS limiter. The two-pole is a
// state-variable filter because its settings may jump every block: a direct-form biquad tuned low
// then pumps the loop until it overflows.
using FilterCombStd = FilterComb<rspl::InterpFirMakerLagrange4<float>,
                                 FilterCascade<SvfBandMix, OnePole, dyn::LimiterRms, FilterBypass>,
                                 FilterBypass>;

template <class IM, class FFB, class FOUT, class AL>
FilterComb<IM, FFB, FOUT, AL>::FilterComb (const AL& alloc)
: _buf (alloc)
{
    _buf.set_sample_freq (1); // maximum delay counted in samples
    _buf.set_margins (0, 3);
    _buf.set_extra_len (3);
    _buf.set_max_delay_time (_max_dly);
    _buf.update_buffer_size ();
    _buf.clear_buffers ();
    resize_and_clear ();
    tune ();
}

template <class IM, class FFB, class FOUT, class AL>
void FilterComb<IM, FFB, FOUT, AL>::set_sample_freq (float fs)
{
    _sample_freq = fs;
    resize_and_clear ();
    tune ();
}

template <class IM, class FFB, class FOUT, class AL>
void FilterComb<IM, FFB, FOUT, AL>::set_min_freq (float f)
{
    _min_freq = f;
    resize_and_clear ();
    if (_min_freq > _freq)
    {
        _freq = _min_freq;
        tune ();
    }
}

template <class IM, class FFB, class FOUT, class AL>
void FilterComb<IM, FFB, FOUT, AL>::set_freq_and_feedback (float f, float fdbk)
{
    _freq = f;
    _fdbk = fdbk;
    tune ();
}

template <class IM, class FFB, class FOUT, class AL>
void FilterComb<IM, FFB, FOUT, AL>::resize_and_clear ()
{
    _max_dly = 2 + int (fstb::Approx::ceil_d (double (_sample_freq) / double (_min_freq)));
    _buf.set_max_delay_time (_max_dly);
    _buf.update_buffer_size ();
    _buf.clear_buffers ();
    _buf.refresh_trail ();
    _write_pos = 0;
}

template <class IM, class FFB, class FOUT, class AL>
void FilterComb<IM, FFB, FOUT, AL>::tune () noexcept
{
    _delay    = _sample_freq / _freq + 1.0f;
    _int_dly  = int (fstb::Approx::ceil_d (double (_delay)));
    _int_dly2 = _int_dly;
    const float d = float (_int_dly) - _delay;
    IM::make_interpolator (_taps, d);
    for (int k = 0; k < 4; ++k)
        _fdbk_taps[k] = _fdbk * _taps[k];
}

template <class IM, class FFB, class FOUT, class AL>
float FilterComb<IM, FFB, FOUT, AL>::process_sample (float x) noexcept
{
    float* const buf  = _buf.get_buffer ();
    const int    mask = _buf.get_mask ();
    // z(m): the sample written m steps ago.
    const int    a    = _int_dly;
    float r = 0;
    for (int k = 0; k < 4; ++k)
        r += _fdbk_taps[k] * buf[(_write_pos - a + k) & mask];
    const float y = _fdbk_filter.process_sample (r) + x;
    buf[_write_pos] = y;
    _write_pos = (_write_pos + 1) & mask;
    return _out_filter.process_sample (y);
}

template <class IM, class FFB, class FOUT, class AL>
void FilterComb<IM, FFB, FOUT, AL>::clear_buffers () noexcept
{
    _buf.clear_buffers ();
    _write_pos = 0;
    _fdbk_filter.clear_buffers ();
    _out_filter.clear_buffers ();
}

} // namespace ziv::dsp::iir
