// Read side of a delay line: fractional-delay reads of blocks and single samples.
#pragma once

namespace ziv::dsp::dly
{

class DelayLineReadInterface
{
public:
    DelayLineReadInterface () = default;
    DelayLineReadInterface (const DelayLineReadInterface&) = default;
    virtual ~DelayLineReadInterface () = default;
    DelayLineReadInterface& operator= (const DelayLineReadInterface&) { return *this; }
    DelayLineReadInterface& operator= (DelayLineReadInterface&&) { return *this; }

    double get_sample_freq () const { return do_get_sample_freq (); }
    int    get_ovrspl_l2 () const { return do_get_ovrspl_l2 (); }
    double get_min_delay_time () const { return do_get_min_delay_time (); } // seconds
    double get_max_delay_time () const { return do_get_max_delay_time (); } // seconds
    // Samples that can be read at delay dly_min (seconds) before unwritten samples are needed.
    int    estimate_max_one_shot_proc_w_feedback (double dly_min) const
    {
        return do_estimate_max_one_shot_proc_w_feedback (dly_min);
    }
    // nbr_spl samples, the delay (seconds) moving linearly from dly_beg to dly_end over the block.
    void   read_block (float dst_ptr[], int nbr_spl, double dly_beg, double dly_end, int pos_in_block) const
    {
        do_read_block (dst_ptr, nbr_spl, dly_beg, dly_end, pos_in_block);
    }
    float  read_sample (float dly) const { return do_read_sample (dly); }

protected:
    virtual double do_get_sample_freq () const = 0;
    virtual int    do_get_ovrspl_l2 () const = 0;
    virtual double do_get_min_delay_time () const = 0;
    virtual double do_get_max_delay_time () const = 0;
    virtual int    do_estimate_max_one_shot_proc_w_feedback (double dly_min) const = 0;
    virtual void   do_read_block (float dst_ptr[], int nbr_spl, double dly_beg, double dly_end,
                                  int pos_in_block) const = 0;
    virtual float  do_read_sample (float dly) const = 0;
};

} // namespace ziv::dsp::dly
