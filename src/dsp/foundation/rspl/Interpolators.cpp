// Hermite and linear interpolators reading float sources at 32.32 fixed-point positions.
#include "dsp/foundation/rspl/InterpolatorHermite43.h"
#include "dsp/foundation/rspl/InterpolatorLerp.h"

#include <algorithm>

namespace ziv::dsp::rspl
{

namespace
{

// Shared loop: the first sample is always produced; stops at the destination end, when the
// integer position falls below beg_src, or when the next read would pass end_src - margin.
template <int MARGIN, typename F>
int run_block (float* const dest_ptr_arr[], const float* const src_ptr_arr[], int nbr_chn, int pos_dest,
               fstb::FixedPoint pos_src, int end_dest, int beg_src, int end_src,
               fstb::FixedPoint rate, fstb::FixedPoint rate_step, F interp)
{
    // Before start() the stored count is 0; this makes such a call process one channel.
    nbr_chn = std::max (nbr_chn, 1);
    int k = pos_dest;
    for (;;)
    {
        // This first read is made without any bounds check, so the caller must pass a valid
        // starting position and room for one sample.
        const int   i = pos_src.get_int_val ();
        const float f = pos_src.get_frac_val_flt ();
        // Channels share one position and fraction, which keeps them aligned.
        for (int c = 0; c < nbr_chn; ++c)
            dest_ptr_arr[c][k] = interp (src_ptr_arr[c] + i, f);
        pos_src += rate;
        ++k;
        const int ni = pos_src.get_int_val ();
        // A negative rate moves backwards through the source, so the lower bound has to be tested
        // too.
        if (ni < beg_src || k >= end_dest)
            break;
        // The step is applied after the advance, so the first move uses the rate as given and the
        // second uses rate + rate_step.
        rate += rate_step;
        // With end_src = 100 and a margin of 3, position 96 is the last allowed, as it reads
        // samples 96 to 99.
        if (ni >= end_src - MARGIN)
            break;
    }
    // The count can be less than requested when the source runs out. Position and rate were passed
    // by value, so the caller must work out where to resume.
    return k - pos_dest;
}

inline float lerp (const float* x, float f) noexcept
{
    return (x[1] - x[0]) * f + x[0];
}

} // namespace

int InterpolatorHermite43::do_process_block (float* const dest_ptr_arr[], const float* const src_ptr_arr[],
                                             int pos_dest, fstb::FixedPoint pos_src, int end_dest, int beg_src,
                                             int end_src, fstb::FixedPoint rate, fstb::FixedPoint rate_step)
{
    // The margin is the impulse length minus one: three samples are read beyond the integer
    // position.
    return run_block<3> (dest_ptr_arr, src_ptr_arr, _nbr_chn, pos_dest, pos_src, end_dest, beg_src, end_src,
                         rate, rate_step, &InterpolatorHermite43::interpolate);
}

float InterpolatorHermite43::do_process_sample (const float src_ptr[], fstb::FixedPoint pos, fstb::FixedPoint)
{
    // The caller must make four samples readable from the integer position, since nothing is
    // checked here.
    return interpolate (src_ptr + pos.get_int_val (), pos.get_frac_val_flt ());
}

int InterpolatorLerp::do_process_block (float* const dest_ptr_arr[], const float* const src_ptr_arr[],
                                        int pos_dest, fstb::FixedPoint pos_src, int end_dest, int beg_src,
                                        int end_src, fstb::FixedPoint rate, fstb::FixedPoint rate_step)
{
    // Only one sample is read past the integer position, so the margin is 1.
    return run_block<1> (dest_ptr_arr, src_ptr_arr, _nbr_chn, pos_dest, pos_src, end_dest, beg_src, end_src,
                         rate, rate_step, &lerp);
}

float InterpolatorLerp::do_process_sample (const float src_ptr[], fstb::FixedPoint pos, fstb::FixedPoint)
{
    return lerp (src_ptr + pos.get_int_val (), pos.get_frac_val_flt ());
}

} // namespace ziv::dsp::rspl
