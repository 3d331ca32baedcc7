// Four-point third-order Hermite interpolator: impulse length 4, group delay 1 sample.
#pragma once

#include "dsp/foundation/rspl/InterpolatorInterface.h"

namespace ziv::dsp::rspl
{

// Evaluates a cubic through the middle two of four consecutive samples, with the outer two shaping
// the slopes. A read at integer position i uses samples i to i + 3 and lands between i + 1 and i +
// 2, which is the one-sample group delay. The channel count given to start() is kept for block
// processing; single-sample reads don't use it.
class InterpolatorHermite43 final : public InterpolatorInterface
{
public:
    // Cubic between x1 and x2 at fraction f (0 gives x1 exactly).
    static inline float interpolate (const float* x, float f) noexcept
    {
        // c1 is the slope at x[1], half the difference of its neighbours; c2 and c3 then make the
        // curve reach x[2] at f = 1 with slope 0.5 * (x[3] - x[1]).
        const float c1 = 0.5f * (x[2] - x[0]);
        const float c3 = 0.5f * (x[3] - x[0]) + 1.5f * (x[1] - x[2]);
        const float c2 = x[0] - x[1] + c1 - c3;
        return ((c3 * f + c2) * f + c1) * f + x[1];
    }

protected:
    void do_set_ovrspl_l2 (int) override {}
    int  do_get_impulse_len () const override { return 4; }
    fstb::FixedPoint do_get_group_delay () const override { return fstb::FixedPoint (1, 0); }
    void do_start (int nbr_chn) override { _nbr_chn = nbr_chn; }
    int  do_process_block (float* const dest_ptr_arr[], const float* const src_ptr_arr[], int pos_dest,
                           fstb::FixedPoint pos_src, int end_dest, int beg_src, int end_src,
                           fstb::FixedPoint rate, fstb::FixedPoint rate_step) override;
    float do_process_sample (const float src_ptr[], fstb::FixedPoint pos, fstb::FixedPoint rate) override;

private:
    int _nbr_chn = 0;
};

} // namespace ziv::dsp::rspl
