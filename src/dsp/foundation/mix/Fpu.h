// Plain (one sample at a time) forms of the block mixing kernels, for buffers of any alignment.
//
// Conventions: nbr_spl samples per planar buffer; a block of nbr_spl < 1 is empty. `_v` forms
// take one constant gain, `_vlr` forms a gain going linearly from s_vol (first sample) by steps
// of (e_vol - s_vol) / nbr_spl (e_vol itself is never reached), `_vlrauto` forms run the `_v`
// form when both gains are equal. Interleaved buffers ("2i", "4i", "ni1", "nip") hold frames of
// consecutive channels. Element-by-element kernels accept the output as one of their inputs;
// interleaving kernels need distinct buffers.
#pragma once

#include "dsp/foundation/mix/StereoLevel.h"

namespace ziv::dsp::mix
{

class Fpu
{
public:
    // Scale in place: data[i] *= g. g = 0 clears, g = 1 leaves the buffer untouched.
    static void scale_1_v (float data[], int nbr_spl, float vol) noexcept;
    static void scale_1_vlr (float data[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void scale_1_vlrauto (float data[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void scale_2_v (float data_1[], float data_2[], int nbr_spl, float vol) noexcept;
    static void scale_2_vlr (float data_1[], float data_2[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void scale_2_vlrauto (float data_1[], float data_2[], int nbr_spl, float s_vol, float e_vol) noexcept;

    // Copy with gain: out[i] = in[i] * g. g = 0 clears, g = 1 copies.
    static void copy_1_1 (float out[], const float in[], int nbr_spl) noexcept;
    static void copy_1_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept;
    static void copy_1_1_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void copy_1_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept;

    // One input to two outputs.
    static void copy_1_2 (float out_1[], float out_2[], const float in[], int nbr_spl) noexcept;
    static void copy_1_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol) noexcept;
    static void copy_1_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                              float e_vol) noexcept;
    static void copy_1_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                                  float e_vol) noexcept;

    // Sum of two inputs: out[i] = (in_1[i] + in_2[i]) * g.
    static void copy_2_1 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept;
    static void copy_2_1_v (float out[], const float in_1[], const float in_2[], int nbr_spl, float vol) noexcept;
    static void copy_2_1_vlr (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                              float e_vol) noexcept;
    static void copy_2_1_vlrauto (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                                  float e_vol) noexcept;

    // Two channels with the same gain.
    static void copy_2_2 (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl) noexcept;
    static void copy_2_2_v (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                            float vol) noexcept;
    static void copy_2_2_vlr (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                              float s_vol, float e_vol) noexcept;
    static void copy_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                                  float s_vol, float e_vol) noexcept;

    // One input to two outputs, each with its own gain.
    static void copy_spread_1_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol_1,
                                   float vol_2) noexcept;
    static void copy_spread_1_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol_1,
                                     float s_vol_2, float e_vol_1, float e_vol_2) noexcept;
    static void copy_spread_1_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl,
                                         float s_vol_1, float s_vol_2, float e_vol_1, float e_vol_2) noexcept;

    // Crossfade: out[i] = (in_1[i] - in_0[i]) * x + in_0[i]; x = 0 gives in_0, 1 gives in_1.
    static void copy_xfade_2_1_v (float out[], const float in_0[], const float in_1[], int nbr_spl,
                                  float xf) noexcept;
    static void copy_xfade_2_1_vlr (float out[], const float in_0[], const float in_1[], int nbr_spl, float s_xf,
                                    float e_xf) noexcept;
    static void copy_xfade_2_1_vlrauto (float out[], const float in_0[], const float in_1[], int nbr_spl,
                                        float s_xf, float e_xf) noexcept;
    // Crossfade position per sample.
    static void copy_xfade_3_1 (float out[], const float in_0[], const float in_1[], const float xf[],
                                int nbr_spl) noexcept;

    // 2x2 matrix; the inputs may be the outputs.
    static void copy_mat_2_2_v (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                                const StereoLevel& mat) noexcept;
    static void copy_mat_2_2_vlr (float out_1[], float out_2[], const float in_1[], const float in_2[],
                                  int nbr_spl, const StereoLevel& s_mat, const StereoLevel& e_mat) noexcept;
    static void copy_mat_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[],
                                      int nbr_spl, const StereoLevel& s_mat, const StereoLevel& e_mat) noexcept;

    // Mono to both channels of a stereo-interleaved buffer.
    static void copy_1_2i (float out[], const float in[], int nbr_spl) noexcept;
    static void copy_1_2i_v (float out[], const float in[], int nbr_spl, float vol) noexcept;
    static void copy_1_2i_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void copy_1_2i_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept;

    // Two planar channels interleaved.
    static void copy_2_2i (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept;
    static void copy_2_2i_v (float out[], const float in_1[], const float in_2[], int nbr_spl, float vol) noexcept;
    static void copy_2_2i_vlr (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                               float e_vol) noexcept;
    static void copy_2_2i_vlrauto (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                                   float e_vol) noexcept;

    static void copy_4_4i (float out[], const float in_1[], const float in_2[], const float in_3[],
                           const float in_4[], int nbr_spl) noexcept;
    // Floats 2 and 3 of every four-float frame are left as they are.
    static void copy_2_4i2 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept;
    // One channel of a nbr_chn-channel interleaved buffer (nbr_chn >= 1).
    static void copy_1_ni1 (float out[], const float in[], int nbr_spl, int nbr_chn) noexcept;

    // Stereo-interleaved to mono (sum, not halved) and to planar.
    static void copy_2i_1 (float out[], const float in[], int nbr_spl) noexcept;
    static void copy_2i_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept;
    static void copy_2i_1_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void copy_2i_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void copy_2i_2 (float out_1[], float out_2[], const float in[], int nbr_spl) noexcept;
    static void copy_2i_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol) noexcept;
    static void copy_2i_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                               float e_vol) noexcept;
    static void copy_2i_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                                   float e_vol) noexcept;

    static void copy_4i_1 (float out[], const float in[], int nbr_spl) noexcept;
    static void copy_4i_4 (float out_1[], float out_2[], float out_3[], float out_4[], const float in[],
                           int nbr_spl) noexcept;
    static void copy_4i2_2 (float out_1[], float out_2[], const float in[], int nbr_spl) noexcept;
    static void copy_ni1_1 (float out[], const float in[], int nbr_spl, int nbr_chn) noexcept;
    // nbr_chn consecutive floats per frame, between frame pitches (in floats, >= 1).
    static void copy_nip_mip (float out[], const float in[], int nbr_spl, int pitch_out, int pitch_in,
                              int nbr_chn) noexcept;

    // Mix into the destination: out[i] += in[i] * g. g = 0 writes nothing.
    static void mix_1_1 (float out[], const float in[], int nbr_spl) noexcept;
    static void mix_1_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept;
    static void mix_1_1_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void mix_1_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void mix_1_2 (float out_1[], float out_2[], const float in[], int nbr_spl) noexcept;
    static void mix_1_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol) noexcept;
    static void mix_1_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                             float e_vol) noexcept;
    static void mix_1_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                                 float e_vol) noexcept;
    static void mix_2_1 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept;
    static void mix_2_1_v (float out[], const float in_1[], const float in_2[], int nbr_spl, float vol) noexcept;
    static void mix_2_1_vlr (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                             float e_vol) noexcept;
    static void mix_2_1_vlrauto (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                                 float e_vol) noexcept;
    static void mix_2_2 (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl) noexcept;
    static void mix_2_2_v (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                           float vol) noexcept;
    static void mix_2_2_vlr (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                             float s_vol, float e_vol) noexcept;
    static void mix_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                                 float s_vol, float e_vol) noexcept;
    static void mix_spread_1_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol_1,
                                  float vol_2) noexcept;
    static void mix_spread_1_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol_1,
                                    float s_vol_2, float e_vol_1, float e_vol_2) noexcept;
    static void mix_spread_1_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl,
                                        float s_vol_1, float s_vol_2, float e_vol_1, float e_vol_2) noexcept;
    static void mix_mat_2_2_v (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                               const StereoLevel& mat) noexcept;
    static void mix_mat_2_2_vlr (float out_1[], float out_2[], const float in_1[], const float in_2[],
                                 int nbr_spl, const StereoLevel& s_mat, const StereoLevel& e_mat) noexcept;
    static void mix_mat_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[],
                                     int nbr_spl, const StereoLevel& s_mat, const StereoLevel& e_mat) noexcept;
    static void mix_1_2i (float out[], const float in[], int nbr_spl) noexcept;
    static void mix_1_2i_v (float out[], const float in[], int nbr_spl, float vol) noexcept;
    static void mix_1_2i_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void mix_1_2i_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void mix_2_2i (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept;
    static void mix_2_2i_v (float out[], const float in_1[], const float in_2[], int nbr_spl, float vol) noexcept;
    static void mix_2_2i_vlr (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                              float e_vol) noexcept;
    static void mix_2_2i_vlrauto (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                                  float e_vol) noexcept;
    static void mix_2i_1 (float out[], const float in[], int nbr_spl) noexcept;
    static void mix_2i_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept;
    static void mix_2i_1_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void mix_2i_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept;
    static void mix_2i_2 (float out_1[], float out_2[], const float in[], int nbr_spl) noexcept;
    static void mix_2i_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol) noexcept;
    static void mix_2i_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                              float e_vol) noexcept;
    static void mix_2i_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                                  float e_vol) noexcept;
    static void mix_ni1_1 (float out[], const float in[], int nbr_spl, int nbr_chn) noexcept;

    // Products.
    static void mult_1_1 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept;
    static void mult_ip_1_1 (float data[], const float in[], int nbr_spl) noexcept;
    static void mult_ip_1_2 (float data_1[], float data_2[], const float in[], int nbr_spl) noexcept;
    static void mult_ip_2_2 (float data_1[], float data_2[], const float in_1[], const float in_2[],
                             int nbr_spl) noexcept;

    // Clearing and filling. clear_nim clears the first nbr_chn floats of nbr_spl frames of
    // nbr_chn + skip floats (skip = 0: one block of nbr_spl * nbr_chn floats).
    static void clear (float data[], int nbr_spl) noexcept;
    static void clear_nim (float data[], int nbr_spl, int nbr_chn, int skip) noexcept;
    static void fill (float data[], int nbr_spl, float val) noexcept;
    static void fill_lr (float data[], int nbr_spl, float s_val, float e_val) noexcept;
    static void fill_lrauto (float data[], int nbr_spl, float s_val, float e_val) noexcept;

    // Constants and linear maps: data[i] + val; out[i] = in[i] * mul + add.
    static void add_cst_1_1 (float data[], int nbr_spl, float val) noexcept;
    static void add_cst_1_2 (float data_1[], float data_2[], int nbr_spl, float val) noexcept;
    static void linop_cst_1_1 (float out[], const float in[], int nbr_spl, float mul, float add) noexcept;
    static void linop_cst_ip_1 (float data[], int nbr_spl, float mul, float add) noexcept;

    // Sum and difference in place: (a, b) -> (a + b, a - b).
    static void add_sub_ip_2_2 (float data_1[], float data_2[], int nbr_spl) noexcept;

    // out[i] = init + sum of the squares of nbr_chn planar inputs (any count >= 1); the `_v`
    // form scales the finished sum.
    static void sum_square_n_1 (float out[], const float* const src_ptr_arr[], int nbr_spl, int nbr_chn,
                                float init_val) noexcept;
    static void sum_square_n_1_v (float out[], const float* const src_ptr_arr[], int nbr_spl, int nbr_chn,
                                  float init_val, float vol) noexcept;

    // One output sample of sum_square_n_1, in the plain forms' order of additions.
    static inline float sum_square_one (const float* const src_ptr_arr[], int pos, int nbr_chn,
                                        float init_val) noexcept
    {
        if (nbr_chn == 1)
        {
            const float x = src_ptr_arr[0][pos];
            return x * x + init_val;
        }
        if (nbr_chn == 2)
        {
            const float x0 = src_ptr_arr[0][pos];
            const float x1 = src_ptr_arr[1][pos];
            return (x0 * x0 + x1 * x1) + init_val;
        }
        float sum = init_val;
        for (int c = 0; c < nbr_chn; ++c)
        {
            const float x = src_ptr_arr[c][pos];
            sum += x * x;
        }
        return sum;
    }
};

} // namespace ziv::dsp::mix
