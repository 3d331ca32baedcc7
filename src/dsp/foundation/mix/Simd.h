// Four-lane SSE forms of 25 mixing kernels. VD / VS (fstb::DataAlign<true> or <false>) tell
// whether destination and source buffers start on 16-byte boundaries. Each form computes the
// formula and shortcuts of its Fpu twin; results may differ from it in the last bits only.
#pragma once

#include "dsp/foundation/mix/StereoLevel.h"

namespace ziv::dsp::mix
{

// Static functions only, with no state between calls. Forms that work in place go through VD
// alone. With the aligned variant every buffer passed must start on a 16-byte boundary; the length
// is free, since the samples after the last full group go to the plain forms.
template <class VD, class VS>
class Simd
{
public:
    // Gain 1 returns at once and gain 0 clears the buffer.
    static void scale_1_v (float data[], int nbr_spl, float vol) noexcept;
    // s_vol applies to the first sample, and e_vol would fall on the one after the last: 0 to 1
    // over 8 samples gives 0, 0.125 and so on up to 0.875. The next block can therefore start at
    // e_vol without repeating a gain.
    static void scale_1_vlr (float data[], int nbr_spl, float s_vol, float e_vol) noexcept;
    // Takes the constant form when both gains are equal, else the ramp.
    static void scale_1_vlrauto (float data[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void scale_2_v (float data_1[], float data_2[], int nbr_spl, float vol) noexcept;
    static void scale_2_vlr (float data_1[], float data_2[], int nbr_spl, float s_vol, float e_vol) noexcept;

    static void copy_1_1 (float out[], const float in[], int nbr_spl) noexcept;
    // Overwrites out; a gain of 0 clears it without reading in.
    static void copy_1_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept;
    static void copy_1_1_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void copy_1_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void copy_2_1 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept;
    static void copy_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                                  float s_vol, float e_vol) noexcept;
    // Moves from in_0 (position 0) to in_1 (position 1).
    static void copy_xfade_2_1_vlrauto (float out[], const float in_0[], const float in_1[], int nbr_spl,
                                        float s_xf, float e_xf) noexcept;
    // out_1 collects the "to left" coefficients and out_2 the "to right" ones. The outputs may be
    // the inputs.
    static void copy_mat_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[],
                                      int nbr_spl, const StereoLevel& s_mat, const StereoLevel& e_mat) noexcept;
    // Writes 2 nbr_spl samples, alternating in_1 and in_2.
    static void copy_2_2i (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept;

    static void mix_1_1 (float out[], const float in[], int nbr_spl) noexcept;
    // Adds to out, which must therefore hold valid samples beforehand.
    static void mix_1_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept;
    static void mix_1_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void mix_2_1 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept;
    static void mix_2_1_vlrauto (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                                 float e_vol) noexcept;
    static void mix_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                                 float s_vol, float e_vol) noexcept;
    static void mix_mat_2_2_v (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                               const StereoLevel& mat) noexcept;

    static void clear (float data[], int nbr_spl) noexcept;
    // Leaves the sum in data_1 and the difference, data_1 minus data_2, in data_2.
    static void add_sub_ip_2_2 (float data_1[], float data_2[], int nbr_spl) noexcept;

    // Any channel count (no limit); groups of eight samples, the rest one by one.
    static void sum_square_n_1 (float out[], const float* const src_ptr_arr[], int nbr_spl, int nbr_chn,
                                float init_val) noexcept;
    // vol also scales init_val, not just the squares.
    static void sum_square_n_1_v (float out[], const float* const src_ptr_arr[], int nbr_spl, int nbr_chn,
                                  float init_val, float vol) noexcept;
};

} // namespace ziv::dsp::mix
