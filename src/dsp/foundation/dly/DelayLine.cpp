// Interpolated delay line: a ring buffer read at fractional delays through an interpolator.
#include "dsp/foundation/dly/DelayLine.h"

#include "dsp/foundation/fstb/Approx.h"

#include <algorithm>
#include <cassert>

namespace ziv::dsp::dly
{

// Writes samples into a power-of-two ring and reads them back at fractional distances behind the
// write position. The interpolator's impulse length sets the trailing margin and, with its group
// delay, the shortest delay, so a new interpolator or rate recomputes these figures. The ring
// exists only once the rate and the maximum delay are above zero, which must be so before the
// first push. Reads also need an interpolator.
void DelayLine::set_interpolator (rspl::InterpolatorInterface& interp)
{
    _interp = &interp;
    _interp->set_ovrspl_l2 (_ovrspl_l2);
    _imp_len   = _interp->get_impulse_len ();
    _group_dly = _interp->get_group_delay ();
    _data.set_margins (0, _imp_len);
    _data.set_extra_len (_imp_len);
    _data.invalidate ();
    _data.update_buffer_size ();
    mask_write_pos_if_usable ();
    update_min_delay ();
    _interp->start (1);
}

void DelayLine::set_sample_freq (double sample_freq, int ovrspl_l2)
{
    _sample_freq = sample_freq;
    _ovrspl_l2   = ovrspl_l2;
    _data.set_sample_freq (sample_freq);
    _data.update_buffer_size ();
    if (_interp != nullptr)
    {
        _interp->set_ovrspl_l2 (ovrspl_l2);
        update_min_delay ();
    }
    mask_write_pos_if_usable ();
}

void DelayLine::set_max_delay_time (double max_time)
{
    _max_dly_time = max_time;
    _data.set_max_delay_time (max_time);
    _data.update_buffer_size ();
    mask_write_pos_if_usable ();
}

void DelayLine::update_min_delay () noexcept
{
    if (_sample_freq > 0)
        _min_dly_time = (double (_imp_len) - _group_dly.get_val_dbl () + 1) / _sample_freq;
}

void DelayLine::mask_write_pos_if_usable () noexcept
{
    // A smaller ring can leave the position past its end: 40000 in a ring cut to 32768 samples
    // becomes 7232.
    if (_sample_freq > 0 && _data.get_max_delay_time () > 0 && _max_dly_time >= _min_dly_time)
        _write_pos &= _data.get_mask ();
}

void DelayLine::push_block (const float src_ptr[], int nbr_spl) noexcept
{
    float*    buf   = _data.get_buffer ();
    const int len   = _data.get_len ();
    const int mask  = _data.get_mask ();
    const int trail = _data.get_trail_margin ();
    assert (buf != nullptr);
    _written = true;
    int j = 0;
    while (j < nbr_spl)
    {
        const int n = std::min (len - _write_pos, nbr_spl - j);
        std::copy_n (src_ptr + j, n, buf + _write_pos);
        // Mirrors the ring's start behind its end so that a read can run across the seam. With
        // 1024 samples, a margin of 64 and position 1000, a push of 100 writes 24, then 76 from 0,
        // of which 64 are mirrored.
        if (_write_pos < trail)
        {
            const int m = std::min (n, trail - _write_pos);
            std::copy_n (src_ptr + j, m, buf + _write_pos + len);
        }
        _write_pos = (_write_pos + n) & mask;
        j += n;
    }
}

void DelayLine::clear_buffers () noexcept
{
    _write_pos = 0;
    // A resize since keeps the old samples and adds zeros: only a push makes the ring unclear.
    if (_written)
        _data.clear_buffers ();
    _written = false;
}

int DelayLine::do_estimate_max_one_shot_proc_w_feedback (double dly_min) const
{
    // At the minimum delay this comes to 1, because that delay includes one sample beyond impulse
    // length minus group delay; shorter delays can give zero or less.
    const double x = dly_min * _sample_freq - (double (_imp_len) - _group_dly.get_val_dbl ());
    return fstb::Approx::floor_s (float (x));
}

void DelayLine::do_read_block (float dst_ptr[], int nbr_spl, double dly_beg, double dly_end,
                               int pos_in_block) const
{
    assert (_interp != nullptr);
    assert (nbr_spl > 0);
    const double ovr   = double (1 << _ovrspl_l2);
    const double b     = dly_beg * _sample_freq;
    const double e     = dly_end * _sample_freq;
    // Source samples per output sample; a shrinking delay reads faster. Without oversampling,
    // going from 100 to 90 samples over 10 outputs gives 1 + 1 = 2.
    const fstb::FixedPoint rate = fstb::FixedPoint (1.0 / ovr) + fstb::FixedPoint ((b - e) / nbr_spl);
    // pos_in_block counts from the write position: 0 or more for a block not yet pushed, negative
    // for one already in the ring.
    fstb::FixedPoint pos = fstb::FixedPoint (_write_pos, 0) + fstb::FixedPoint (pos_in_block / ovr)
                         - fstb::FixedPoint (b) - _group_dly;

    const int    mask    = _data.get_mask ();
    const int    end_src = _data.get_len () + _data.get_trail_margin ();
    float* const dst_arr[1] = { dst_ptr };
    const float* const src_arr[1] = { _data.get_buffer () };
    int done = 0;
    for (;;)
    {
        // The mask also folds positions before the ring's start: -5 in a ring of 1024 becomes
        // 1019. It is applied again on each pass, as the interpolator may return fewer samples
        // than asked.
        pos.set_int_val (pos.get_int_val () & mask);
        const int m = _interp->process_block (dst_arr, src_arr, done, pos, nbr_spl, 0, end_src, rate,
                                              fstb::FixedPoint ());
        done += m;
        if (done >= nbr_spl)
            break;
        pos += rate * m;
    }
}

float DelayLine::do_read_sample (float dly) const
{
    float v;
    do_read_block (&v, 1, dly, dly, 0);
    return v;
}

} // namespace ziv::dsp::dly
