// Power-of-two ring buffer storage of a delay line, with a mirrored trailing margin after the ring.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/Approx.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace ziv::dsp::dly
{

template <typename T, typename A = fstb::AllocAlign<T, 16>>
class DelayLineData
{
public:
    explicit DelayLineData (const A& alloc = A ()) : _buf (alloc) {}
    virtual ~DelayLineData () = default;

    void   set_sample_freq (double fs) noexcept         { _sample_freq = fs; } // Hz, > 0
    double get_sample_freq () const noexcept            { return _sample_freq; }
    void   set_max_delay_time (double t) noexcept       { _max_dly_time = t; } // seconds, > 0
    double get_max_delay_time () const noexcept         { return _max_dly_time; }
    // Samples before the ring (always 0 here) and after it (a copy of the ring's first samples).
    void   set_margins (int lead, int trail) noexcept   { _lead = lead; _trail = trail; }
    void   set_extra_len (int extra) noexcept           { _extra_len = extra; }
    int    get_trail_margin () const noexcept           { return _trail; }

    // Resizes the buffer for the current rate, maximum delay and extra length. Keeps the samples
    // (not their timing). Does nothing while the rate or the maximum delay is not above 0.
    void   update_buffer_size ();
    // Forgets the ring (data pointer null, length 0) until the next update_buffer_size.
    void   invalidate () noexcept { _data = nullptr; _len = 0; _mask = 0; }

    T*       get_buffer () noexcept       { return _data; }
    const T* get_buffer () const noexcept { return _data; }
    int      get_len () const noexcept    { return _len; }
    int      get_mask () const noexcept   { return _mask; }

    void     clear_buffers () noexcept { std::fill (_buf.begin (), _buf.end (), T (0)); }
    // Copies the ring's first samples to the trailing margin.
    void     refresh_trail () noexcept
    {
        if (_data != nullptr)
            std::copy_n (_data, std::min (_trail, _len), _data + _len);
    }

private:
    std::vector<T, A> _buf;
    T*     _data         = nullptr;
    double _sample_freq  = 0;
    double _max_dly_time = 0;
    int    _lead         = 0;
    int    _trail        = 0;
    int    _extra_len    = 0;
    int    _len          = 0;
    int    _mask         = 0;
};

template <typename T, typename A>
void DelayLineData<T, A>::update_buffer_size ()
{
    if (_max_dly_time <= 0 || _sample_freq <= 0)
        return;
    const int64_t d = fstb::Approx::ceil_d (_max_dly_time * _sample_freq) - 1 + _extra_len;
    int len = 1;
    while (len <= d)
        len <<= 1;
    const size_t total = size_t (_lead) + size_t (_trail) + size_t (len);
    if (_buf.size () != total)
    {
        invalidate ();
        _buf.resize (total, T (0));
    }
    _data = _buf.data () + _lead;
    _len  = len;
    _mask = len - 1;
}

} // namespace ziv::dsp::dly
