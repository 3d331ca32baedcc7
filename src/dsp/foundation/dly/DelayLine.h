// Interpolated delay line: a ring buffer read at fractional delays through an interpolator.
#pragma once

#include "dsp/foundation/dly/DelayLineData.h"
#include "dsp/foundation/dly/DelayLineReadInterface.h"
#include "dsp/foundation/fstb/FixedPoint.h"
#include "dsp/foundation/rspl/InterpolatorInterface.h"

namespace ziv::dsp::dly
{

class DelayLine final : public DelayLineReadInterface
{
public:
    // The interpolator is not owned and must outlive the line.
    void   set_interpolator (rspl::InterpolatorInterface& interp);
    void   set_sample_freq (double sample_freq, int ovrspl_l2); // Hz; oversampling log2 (0 here)
    void   set_max_delay_time (double max_time);                // seconds
    void   push_block (const float src_ptr[], int nbr_spl) noexcept;
    void   clear_buffers () noexcept;

    int    get_write_pos () const noexcept { return _write_pos; }
    const DelayLineData<float>& use_data () const noexcept { return _data; }

protected:
    double do_get_sample_freq () const override { return _sample_freq; }
    int    do_get_ovrspl_l2 () const override { return _ovrspl_l2; }
    double do_get_min_delay_time () const override { return _min_dly_time; }
    double do_get_max_delay_time () const override { return _max_dly_time; }
    int    do_estimate_max_one_shot_proc_w_feedback (double dly_min) const override;
    void   do_read_block (float dst_ptr[], int nbr_spl, double dly_beg, double dly_end,
                          int pos_in_block) const override;
    float  do_read_sample (float dly) const override;

private:
    void   mask_write_pos_if_usable () noexcept;
    void   update_min_delay () noexcept;

    rspl::InterpolatorInterface* _interp = nullptr;
    int              _imp_len      = 1;
    fstb::FixedPoint _group_dly;
    DelayLineData<float> _data;
    int              _write_pos    = 0;
    // False only while every sample of the ring (margins too) is zero: a clear after a load
    // then has nothing to write (most slots of a patch sit switched off between two loads, and
    // their lines, seconds long, are not written again).
    bool             _written      = true;
    int              _ovrspl_l2    = 0;
    double           _sample_freq  = 44100;
    double           _min_dly_time = 0;
    double           _max_dly_time = 0;
};

} // namespace ziv::dsp::dly
