// One channel of the stereo feedback delay: delay line, crossfading reader and tone filter.
#pragma once

#include "dsp/foundation/dly/DelayLine.h"
#include "dsp/foundation/dly/DelayLineReader.h"
#include "dsp/foundation/iir/Biquad.h"
#include "dsp/foundation/rspl/InterpolatorInterface.h"

namespace ziv::pi::dly1
{

class DelayChn
{
public:
    static constexpr double _max_time = 4.0; // s
    static constexpr int _xfade_len = 256;   // samples of a delay-time crossfade

    DelayChn ();
    // Shared scratch of the processor (at least 1024 floats), used for crossfades and writes.
    void set_tmp_buf (float* buf, int len) noexcept;
    void set_interpolator (dsp::rspl::InterpolatorInterface& interp);
    // Hz, > 0. Sizes the line for 4 s: allocates.
    void set_sample_freq (double fs);
    // Delay time in s (1/64 to 4); a crossfade of 256 samples moves to it.
    void set_delay_time (double t) noexcept;
    // Cutoffs of the band filter in the loop, Hz (lo < hi < fs / 2).
    void set_filter_freq (double lo, double hi) noexcept;
    // Longest chunk that can be read before the same chunk's feedback is written.
    int get_max_proc_len () const noexcept;
    // Reads n echo samples into dst and filters them in place (n <= get_max_proc_len ()).
    void read_echo (float* dst, int n) noexcept;
    // Appends n samples to the line.
    void write_line (const float* src, int n) noexcept;
    void clear_buffers () noexcept;

    double get_delay_time () const noexcept { return _dly_time; }
    double get_lo () const noexcept { return _freq_lo; }
    double get_hi () const noexcept { return _freq_hi; }

private:
    void update_filter () noexcept;

    double _sample_freq = 44100;
    dsp::dly::DelayLine _line;
    dsp::dly::DelayLineReader _reader;
    dsp::iir::Biquad _filter;
    double _freq_lo = 5;
    double _freq_hi = 20000;
    double _dly_time = 1;
    float* _tmp_buf = nullptr;
    int _tmp_len = 0;
};

} // namespace ziv::pi::dly1
