// Interface of the fractional-position interpolators that delay lines read through.
#pragma once

#include "dsp/foundation/fstb/FixedPoint.h"

namespace ziv::dsp::rspl
{

class InterpolatorInterface
{
public:
    InterpolatorInterface () = default;
    InterpolatorInterface (const InterpolatorInterface&) = default;
    virtual ~InterpolatorInterface () = default;
    InterpolatorInterface& operator= (const InterpolatorInterface&) { return *this; }
    InterpolatorInterface& operator= (InterpolatorInterface&&) { return *this; }

    void set_ovrspl_l2 (int ovrspl_l2) { do_set_ovrspl_l2 (ovrspl_l2); }
    int  get_impulse_len () const { return do_get_impulse_len (); }
    fstb::FixedPoint get_group_delay () const { return do_get_group_delay (); }
    void start (int nbr_chn) { do_start (nbr_chn); }

    // Writes destinations [pos_dest, end_dest) from sources read at pos_src, advancing by rate
    // (+ rate_step per sample); stops before reading outside [beg_src, end_src). Returns the
    // number of samples written (at least one).
    int  process_block (float* const dest_ptr_arr[], const float* const src_ptr_arr[], int pos_dest,
                        fstb::FixedPoint pos_src, int end_dest, int beg_src, int end_src,
                        fstb::FixedPoint rate, fstb::FixedPoint rate_step)
    {
        return do_process_block (dest_ptr_arr, src_ptr_arr, pos_dest, pos_src, end_dest, beg_src, end_src,
                                 rate, rate_step);
    }
    float process_sample (const float src_ptr[], fstb::FixedPoint pos, fstb::FixedPoint rate)
    {
        return do_process_sample (src_ptr, pos, rate);
    }

protected:
    virtual void do_set_ovrspl_l2 (int ovrspl_l2) = 0;
    virtual int  do_get_impulse_len () const = 0;
    virtual fstb::FixedPoint do_get_group_delay () const = 0;
    virtual void do_start (int nbr_chn) = 0;
    virtual int  do_process_block (float* const dest_ptr_arr[], const float* const src_ptr_arr[], int pos_dest,
                                   fstb::FixedPoint pos_src, int end_dest, int beg_src, int end_src,
                                   fstb::FixedPoint rate, fstb::FixedPoint rate_step) = 0;
    virtual float do_process_sample (const float src_ptr[], fstb::FixedPoint pos, fstb::FixedPoint rate) = 0;
};

} // namespace ziv::dsp::rspl
