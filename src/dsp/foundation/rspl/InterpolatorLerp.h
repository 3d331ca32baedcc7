// Two-point linear interpolator: impulse length 2, group delay 0.
#pragma once

#include "dsp/foundation/rspl/InterpolatorInterface.h"

namespace ziv::dsp::rspl
{

// Blends two consecutive samples by the fractional part of the position. A read at integer
// position i uses samples i and i + 1 and gives sample i itself at fraction 0, hence no group
// delay. Block processing takes its channel count from start(), while single-sample reads ignore
// it.
class InterpolatorLerp final : public InterpolatorInterface
{
protected:
    void do_set_ovrspl_l2 (int) override {}
    int  do_get_impulse_len () const override { return 2; }
    fstb::FixedPoint do_get_group_delay () const override { return fstb::FixedPoint (0, 0); }
    void do_start (int nbr_chn) override { _nbr_chn = nbr_chn; }
    int  do_process_block (float* const dest_ptr_arr[], const float* const src_ptr_arr[], int pos_dest,
                           fstb::FixedPoint pos_src, int end_dest, int beg_src, int end_src,
                           fstb::FixedPoint rate, fstb::FixedPoint rate_step) override;
    float do_process_sample (const float src_ptr[], fstb::FixedPoint pos, fstb::FixedPoint rate) override;

private:
    int _nbr_chn = 0;
};

} // namespace ziv::dsp::rspl
