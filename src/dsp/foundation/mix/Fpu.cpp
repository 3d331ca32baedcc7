// Plain forms of the block mixing kernels.
#include "dsp/foundation/mix/Fpu.h"

#include <cstddef>
#include <cstring>

namespace ziv::dsp::mix
{

namespace
{

// Runs f (i, g) with the gain of each sample: s, then one addition of (e - s) / n per sample.
template <typename F>
inline void ramp (int n, float s, float e, F f) noexcept
{
    const float step = (e - s) / float (n);
    float g = s;
    for (int i = 0; i < n; ++i)
    {
        f (i, g);
        g += step;
    }
}

// Two gains ramped with one shared factor r = 1 / n (spread forms).
template <typename F>
inline void ramp2 (int n, float s1, float s2, float e1, float e2, F f) noexcept
{
    const float r = 1.0f / float (n);
    const float d1 = (e1 - s1) * r;
    const float d2 = (e2 - s2) * r;
    float g1 = s1;
    float g2 = s2;
    for (int i = 0; i < n; ++i)
    {
        f (i, g1, g2);
        g1 += d1;
        g2 += d2;
    }
}

// The four matrix gains ramped with one shared factor r = 1 / n.
template <typename F>
inline void ramp_mat (int n, const StereoLevel& s, const StereoLevel& e, F f) noexcept
{
    const float r = 1.0f / float (n);
    const StereoLevel d { (e.left_to_left - s.left_to_left) * r, (e.left_to_right - s.left_to_right) * r,
                          (e.right_to_left - s.right_to_left) * r, (e.right_to_right - s.right_to_right) * r };
    StereoLevel g = s;
    for (int i = 0; i < n; ++i)
    {
        f (i, g);
        g.left_to_left += d.left_to_left;
        g.left_to_right += d.left_to_right;
        g.right_to_left += d.right_to_left;
        g.right_to_right += d.right_to_right;
    }
}

inline void block_copy (float out[], const float in[], int n) noexcept
{
    if (out != in)
        std::memmove (out, in, size_t (n) * sizeof (float));
}

inline void block_clear (float data[], int n) noexcept
{
    std::memset (data, 0, size_t (n) * sizeof (float));
}

} // namespace

// ---- scale ------------------------------------------------------------------------------------

void Fpu::scale_1_v (float data[], int nbr_spl, float vol) noexcept
{
    if (nbr_spl <= 0 || vol == 1)
        return;
    if (vol == 0)
        return block_clear (data, nbr_spl);
    for (int i = 0; i < nbr_spl; ++i)
        data[i] *= vol;
}

void Fpu::scale_1_vlr (float data[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) { data[i] *= g; });
}

void Fpu::scale_1_vlrauto (float data[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (s_vol == e_vol)
        scale_1_v (data, nbr_spl, s_vol);
    else
        scale_1_vlr (data, nbr_spl, s_vol, e_vol);
}

void Fpu::scale_2_v (float data_1[], float data_2[], int nbr_spl, float vol) noexcept
{
    if (nbr_spl <= 0 || vol == 1)
        return;
    if (vol == 0)
    {
        block_clear (data_1, nbr_spl);
        block_clear (data_2, nbr_spl);
        return;
    }
    for (int i = 0; i < nbr_spl; ++i)
    {
        data_1[i] *= vol;
        data_2[i] *= vol;
    }
}

void Fpu::scale_2_vlr (float data_1[], float data_2[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) {
        data_1[i] *= g;
        data_2[i] *= g;
    });
}

void Fpu::scale_2_vlrauto (float data_1[], float data_2[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (s_vol == e_vol)
        scale_2_v (data_1, data_2, nbr_spl, s_vol);
    else
        scale_2_vlr (data_1, data_2, nbr_spl, s_vol, e_vol);
}

// ---- copy_1_1 ---------------------------------------------------------------------------------

void Fpu::copy_1_1 (float out[], const float in[], int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    block_copy (out, in, nbr_spl);
}

void Fpu::copy_1_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    if (vol == 0)
        return block_clear (out, nbr_spl);
    if (vol == 1)
        return block_copy (out, in, nbr_spl);
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = in[i] * vol;
}

void Fpu::copy_1_1_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) { out[i] = in[i] * g; });
}

void Fpu::copy_1_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (s_vol == e_vol)
        copy_1_1_v (out, in, nbr_spl, s_vol);
    else
        copy_1_1_vlr (out, in, nbr_spl, s_vol, e_vol);
}

// ---- copy_1_2 ---------------------------------------------------------------------------------

void Fpu::copy_1_2 (float out_1[], float out_2[], const float in[], int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    block_copy (out_1, in, nbr_spl);
    block_copy (out_2, in, nbr_spl);
}

void Fpu::copy_1_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    if (vol == 0)
    {
        block_clear (out_1, nbr_spl);
        block_clear (out_2, nbr_spl);
        return;
    }
    if (vol == 1)
        return copy_1_2 (out_1, out_2, in, nbr_spl);
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = in[i] * vol;
        out_1[i] = x;
        out_2[i] = x;
    }
}

void Fpu::copy_1_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                        float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) {
        const float x = in[i] * g;
        out_1[i] = x;
        out_2[i] = x;
    });
}

void Fpu::copy_1_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                            float e_vol) noexcept
{
    if (s_vol == e_vol)
        copy_1_2_v (out_1, out_2, in, nbr_spl, s_vol);
    else
        copy_1_2_vlr (out_1, out_2, in, nbr_spl, s_vol, e_vol);
}

// ---- copy_2_1 ---------------------------------------------------------------------------------

void Fpu::copy_2_1 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = in_1[i] + in_2[i];
}

void Fpu::copy_2_1_v (float out[], const float in_1[], const float in_2[], int nbr_spl, float vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    if (vol == 0)
        return block_clear (out, nbr_spl);
    if (vol == 1)
        return copy_2_1 (out, in_1, in_2, nbr_spl);
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = (in_1[i] + in_2[i]) * vol;
}

void Fpu::copy_2_1_vlr (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                        float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) { out[i] = (in_1[i] + in_2[i]) * g; });
}

void Fpu::copy_2_1_vlrauto (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                            float e_vol) noexcept
{
    if (s_vol == e_vol)
        copy_2_1_v (out, in_1, in_2, nbr_spl, s_vol);
    else
        copy_2_1_vlr (out, in_1, in_2, nbr_spl, s_vol, e_vol);
}

// ---- copy_2_2 ---------------------------------------------------------------------------------

void Fpu::copy_2_2 (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    block_copy (out_1, in_1, nbr_spl);
    block_copy (out_2, in_2, nbr_spl);
}

void Fpu::copy_2_2_v (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                      float vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    if (vol == 0)
    {
        block_clear (out_1, nbr_spl);
        block_clear (out_2, nbr_spl);
        return;
    }
    if (vol == 1)
        return copy_2_2 (out_1, out_2, in_1, in_2, nbr_spl);
    for (int i = 0; i < nbr_spl; ++i)
    {
        out_1[i] = in_1[i] * vol;
        out_2[i] = in_2[i] * vol;
    }
}

void Fpu::copy_2_2_vlr (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                        float s_vol, float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) {
        out_1[i] = in_1[i] * g;
        out_2[i] = in_2[i] * g;
    });
}

void Fpu::copy_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                            float s_vol, float e_vol) noexcept
{
    if (s_vol == e_vol)
        copy_2_2_v (out_1, out_2, in_1, in_2, nbr_spl, s_vol);
    else
        copy_2_2_vlr (out_1, out_2, in_1, in_2, nbr_spl, s_vol, e_vol);
}

// ---- copy_spread_1_2 --------------------------------------------------------------------------

void Fpu::copy_spread_1_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol_1,
                             float vol_2) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = in[i];
        out_1[i] = x * vol_1;
        out_2[i] = x * vol_2;
    }
}

void Fpu::copy_spread_1_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol_1,
                               float s_vol_2, float e_vol_1, float e_vol_2) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp2 (nbr_spl, s_vol_1, s_vol_2, e_vol_1, e_vol_2, [&] (int i, float g1, float g2) {
        const float x = in[i];
        out_1[i] = x * g1;
        out_2[i] = x * g2;
    });
}

void Fpu::copy_spread_1_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol_1,
                                   float s_vol_2, float e_vol_1, float e_vol_2) noexcept
{
    if (s_vol_1 == e_vol_1 && s_vol_2 == e_vol_2)
        copy_spread_1_2_v (out_1, out_2, in, nbr_spl, s_vol_1, s_vol_2);
    else
        copy_spread_1_2_vlr (out_1, out_2, in, nbr_spl, s_vol_1, s_vol_2, e_vol_1, e_vol_2);
}

// ---- copy_xfade -------------------------------------------------------------------------------

void Fpu::copy_xfade_2_1_v (float out[], const float in_0[], const float in_1[], int nbr_spl, float xf) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float a = in_0[i];
        out[i] = (in_1[i] - a) * xf + a;
    }
}

void Fpu::copy_xfade_2_1_vlr (float out[], const float in_0[], const float in_1[], int nbr_spl, float s_xf,
                              float e_xf) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_xf, e_xf, [&] (int i, float x) {
        const float a = in_0[i];
        out[i] = (in_1[i] - a) * x + a;
    });
}

void Fpu::copy_xfade_2_1_vlrauto (float out[], const float in_0[], const float in_1[], int nbr_spl, float s_xf,
                                  float e_xf) noexcept
{
    if (s_xf == e_xf)
        copy_xfade_2_1_v (out, in_0, in_1, nbr_spl, s_xf);
    else
        copy_xfade_2_1_vlr (out, in_0, in_1, nbr_spl, s_xf, e_xf);
}

void Fpu::copy_xfade_3_1 (float out[], const float in_0[], const float in_1[], const float xf[],
                          int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float a = in_0[i];
        out[i] = (in_1[i] - a) * xf[i] + a;
    }
}

// ---- copy_mat_2_2 -----------------------------------------------------------------------------

void Fpu::copy_mat_2_2_v (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                          const StereoLevel& mat) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float a = in_1[i];
        const float b = in_2[i];
        out_1[i] = mat.left_to_left * a + mat.right_to_left * b;
        out_2[i] = mat.left_to_right * a + mat.right_to_right * b;
    }
}

void Fpu::copy_mat_2_2_vlr (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                            const StereoLevel& s_mat, const StereoLevel& e_mat) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp_mat (nbr_spl, s_mat, e_mat, [&] (int i, const StereoLevel& m) {
        const float a = in_1[i];
        const float b = in_2[i];
        out_1[i] = m.left_to_left * a + m.right_to_left * b;
        out_2[i] = m.left_to_right * a + m.right_to_right * b;
    });
}

void Fpu::copy_mat_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[],
                                int nbr_spl, const StereoLevel& s_mat, const StereoLevel& e_mat) noexcept
{
    if (s_mat == e_mat)
        copy_mat_2_2_v (out_1, out_2, in_1, in_2, nbr_spl, s_mat);
    else
        copy_mat_2_2_vlr (out_1, out_2, in_1, in_2, nbr_spl, s_mat, e_mat);
}

// ---- copy_1_2i --------------------------------------------------------------------------------

void Fpu::copy_1_2i (float out[], const float in[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = in[i];
        out[2 * i] = x;
        out[2 * i + 1] = x;
    }
}

void Fpu::copy_1_2i_v (float out[], const float in[], int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = in[i] * vol;
        out[2 * i] = x;
        out[2 * i + 1] = x;
    }
}

void Fpu::copy_1_2i_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) {
        const float x = in[i] * g;
        out[2 * i] = x;
        out[2 * i + 1] = x;
    });
}

void Fpu::copy_1_2i_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (s_vol == e_vol)
        copy_1_2i_v (out, in, nbr_spl, s_vol);
    else
        copy_1_2i_vlr (out, in, nbr_spl, s_vol, e_vol);
}

// ---- copy_2_2i --------------------------------------------------------------------------------

void Fpu::copy_2_2i (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        out[2 * i] = in_1[i];
        out[2 * i + 1] = in_2[i];
    }
}

void Fpu::copy_2_2i_v (float out[], const float in_1[], const float in_2[], int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        out[2 * i] = in_1[i] * vol;
        out[2 * i + 1] = in_2[i] * vol;
    }
}

void Fpu::copy_2_2i_vlr (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                         float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) {
        out[2 * i] = in_1[i] * g;
        out[2 * i + 1] = in_2[i] * g;
    });
}

void Fpu::copy_2_2i_vlrauto (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                             float e_vol) noexcept
{
    if (s_vol == e_vol)
        copy_2_2i_v (out, in_1, in_2, nbr_spl, s_vol);
    else
        copy_2_2i_vlr (out, in_1, in_2, nbr_spl, s_vol, e_vol);
}

// ---- other interleavings ----------------------------------------------------------------------

void Fpu::copy_4_4i (float out[], const float in_1[], const float in_2[], const float in_3[], const float in_4[],
                     int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        out[4 * i] = in_1[i];
        out[4 * i + 1] = in_2[i];
        out[4 * i + 2] = in_3[i];
        out[4 * i + 3] = in_4[i];
    }
}

void Fpu::copy_2_4i2 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        out[4 * i] = in_1[i];
        out[4 * i + 1] = in_2[i];
    }
}

void Fpu::copy_1_ni1 (float out[], const float in[], int nbr_spl, int nbr_chn) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        out[i * nbr_chn] = in[i];
}

// ---- copy_2i_1, copy_2i_2 ---------------------------------------------------------------------

void Fpu::copy_2i_1 (float out[], const float in[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = in[2 * i] + in[2 * i + 1];
}

void Fpu::copy_2i_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = (in[2 * i] + in[2 * i + 1]) * vol;
}

void Fpu::copy_2i_1_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) { out[i] = (in[2 * i] + in[2 * i + 1]) * g; });
}

void Fpu::copy_2i_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (s_vol == e_vol)
        copy_2i_1_v (out, in, nbr_spl, s_vol);
    else
        copy_2i_1_vlr (out, in, nbr_spl, s_vol, e_vol);
}

void Fpu::copy_2i_2 (float out_1[], float out_2[], const float in[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        out_1[i] = in[2 * i];
        out_2[i] = in[2 * i + 1];
    }
}

void Fpu::copy_2i_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        out_1[i] = in[2 * i] * vol;
        out_2[i] = in[2 * i + 1] * vol;
    }
}

void Fpu::copy_2i_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                         float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) {
        out_1[i] = in[2 * i] * g;
        out_2[i] = in[2 * i + 1] * g;
    });
}

void Fpu::copy_2i_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                             float e_vol) noexcept
{
    if (s_vol == e_vol)
        copy_2i_2_v (out_1, out_2, in, nbr_spl, s_vol);
    else
        copy_2i_2_vlr (out_1, out_2, in, nbr_spl, s_vol, e_vol);
}

void Fpu::copy_4i_1 (float out[], const float in[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = ((in[4 * i] + in[4 * i + 1]) + in[4 * i + 2]) + in[4 * i + 3];
}

void Fpu::copy_4i_4 (float out_1[], float out_2[], float out_3[], float out_4[], const float in[],
                     int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        out_1[i] = in[4 * i];
        out_2[i] = in[4 * i + 1];
        out_3[i] = in[4 * i + 2];
        out_4[i] = in[4 * i + 3];
    }
}

void Fpu::copy_4i2_2 (float out_1[], float out_2[], const float in[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        out_1[i] = in[4 * i];
        out_2[i] = in[4 * i + 1];
    }
}

void Fpu::copy_ni1_1 (float out[], const float in[], int nbr_spl, int nbr_chn) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = in[i * nbr_chn];
}

void Fpu::copy_nip_mip (float out[], const float in[], int nbr_spl, int pitch_out, int pitch_in,
                        int nbr_chn) noexcept
{
    if (nbr_spl <= 0 || nbr_chn <= 0)
        return;
    if (pitch_out == nbr_chn && pitch_in == nbr_chn)
        return block_copy (out, in, nbr_spl * nbr_chn);
    for (int i = 0; i < nbr_spl; ++i)
    {
        float* o = out + std::ptrdiff_t (i) * pitch_out;
        const float* s = in + std::ptrdiff_t (i) * pitch_in;
        for (int c = 0; c < nbr_chn; ++c)
            o[c] = s[c];
    }
}

// ---- mix_1_1, mix_1_2, mix_2_1, mix_2_2 -------------------------------------------------------

void Fpu::mix_1_1 (float out[], const float in[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        out[i] += in[i];
}

void Fpu::mix_1_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept
{
    if (vol == 0)
        return;
    if (vol == 1)
        return mix_1_1 (out, in, nbr_spl);
    for (int i = 0; i < nbr_spl; ++i)
        out[i] += in[i] * vol;
}

void Fpu::mix_1_1_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) { out[i] += in[i] * g; });
}

void Fpu::mix_1_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (s_vol == e_vol)
        mix_1_1_v (out, in, nbr_spl, s_vol);
    else
        mix_1_1_vlr (out, in, nbr_spl, s_vol, e_vol);
}

void Fpu::mix_1_2 (float out_1[], float out_2[], const float in[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = in[i];
        out_1[i] += x;
        out_2[i] += x;
    }
}

void Fpu::mix_1_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol) noexcept
{
    if (vol == 0)
        return;
    if (vol == 1)
        return mix_1_2 (out_1, out_2, in, nbr_spl);
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = in[i] * vol;
        out_1[i] += x;
        out_2[i] += x;
    }
}

void Fpu::mix_1_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                       float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) {
        const float x = in[i] * g;
        out_1[i] += x;
        out_2[i] += x;
    });
}

void Fpu::mix_1_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                           float e_vol) noexcept
{
    if (s_vol == e_vol)
        mix_1_2_v (out_1, out_2, in, nbr_spl, s_vol);
    else
        mix_1_2_vlr (out_1, out_2, in, nbr_spl, s_vol, e_vol);
}

void Fpu::mix_2_1 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        out[i] += in_1[i] + in_2[i];
}

void Fpu::mix_2_1_v (float out[], const float in_1[], const float in_2[], int nbr_spl, float vol) noexcept
{
    if (vol == 0)
        return;
    if (vol == 1)
        return mix_2_1 (out, in_1, in_2, nbr_spl);
    for (int i = 0; i < nbr_spl; ++i)
        out[i] += (in_1[i] + in_2[i]) * vol;
}

void Fpu::mix_2_1_vlr (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                       float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) { out[i] += (in_1[i] + in_2[i]) * g; });
}

void Fpu::mix_2_1_vlrauto (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                           float e_vol) noexcept
{
    if (s_vol == e_vol)
        mix_2_1_v (out, in_1, in_2, nbr_spl, s_vol);
    else
        mix_2_1_vlr (out, in_1, in_2, nbr_spl, s_vol, e_vol);
}

void Fpu::mix_2_2 (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        out_1[i] += in_1[i];
        out_2[i] += in_2[i];
    }
}

void Fpu::mix_2_2_v (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                     float vol) noexcept
{
    if (vol == 0)
        return;
    if (vol == 1)
        return mix_2_2 (out_1, out_2, in_1, in_2, nbr_spl);
    for (int i = 0; i < nbr_spl; ++i)
    {
        out_1[i] += in_1[i] * vol;
        out_2[i] += in_2[i] * vol;
    }
}

void Fpu::mix_2_2_vlr (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                       float s_vol, float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) {
        out_1[i] += in_1[i] * g;
        out_2[i] += in_2[i] * g;
    });
}

void Fpu::mix_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                           float s_vol, float e_vol) noexcept
{
    if (s_vol == e_vol)
        mix_2_2_v (out_1, out_2, in_1, in_2, nbr_spl, s_vol);
    else
        mix_2_2_vlr (out_1, out_2, in_1, in_2, nbr_spl, s_vol, e_vol);
}

// ---- mix_spread_1_2, mix_mat_2_2 --------------------------------------------------------------

void Fpu::mix_spread_1_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol_1,
                            float vol_2) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = in[i];
        out_1[i] += x * vol_1;
        out_2[i] += x * vol_2;
    }
}

void Fpu::mix_spread_1_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol_1,
                              float s_vol_2, float e_vol_1, float e_vol_2) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp2 (nbr_spl, s_vol_1, s_vol_2, e_vol_1, e_vol_2, [&] (int i, float g1, float g2) {
        const float x = in[i];
        out_1[i] += x * g1;
        out_2[i] += x * g2;
    });
}

void Fpu::mix_spread_1_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol_1,
                                  float s_vol_2, float e_vol_1, float e_vol_2) noexcept
{
    if (s_vol_1 == e_vol_1 && s_vol_2 == e_vol_2)
        mix_spread_1_2_v (out_1, out_2, in, nbr_spl, s_vol_1, s_vol_2);
    else
        mix_spread_1_2_vlr (out_1, out_2, in, nbr_spl, s_vol_1, s_vol_2, e_vol_1, e_vol_2);
}

void Fpu::mix_mat_2_2_v (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                         const StereoLevel& mat) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float a = in_1[i];
        const float b = in_2[i];
        out_1[i] += mat.left_to_left * a + mat.right_to_left * b;
        out_2[i] += mat.left_to_right * a + mat.right_to_right * b;
    }
}

void Fpu::mix_mat_2_2_vlr (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                           const StereoLevel& s_mat, const StereoLevel& e_mat) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp_mat (nbr_spl, s_mat, e_mat, [&] (int i, const StereoLevel& m) {
        const float a = in_1[i];
        const float b = in_2[i];
        out_1[i] += m.left_to_left * a + m.right_to_left * b;
        out_2[i] += m.left_to_right * a + m.right_to_right * b;
    });
}

void Fpu::mix_mat_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[],
                               int nbr_spl, const StereoLevel& s_mat, const StereoLevel& e_mat) noexcept
{
    if (s_mat == e_mat)
        mix_mat_2_2_v (out_1, out_2, in_1, in_2, nbr_spl, s_mat);
    else
        mix_mat_2_2_vlr (out_1, out_2, in_1, in_2, nbr_spl, s_mat, e_mat);
}

// ---- mix with interleaved buffers -------------------------------------------------------------

void Fpu::mix_1_2i (float out[], const float in[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = in[i];
        out[2 * i] += x;
        out[2 * i + 1] += x;
    }
}

void Fpu::mix_1_2i_v (float out[], const float in[], int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = in[i] * vol;
        out[2 * i] += x;
        out[2 * i + 1] += x;
    }
}

void Fpu::mix_1_2i_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) {
        const float x = in[i] * g;
        out[2 * i] += x;
        out[2 * i + 1] += x;
    });
}

void Fpu::mix_1_2i_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (s_vol == e_vol)
        mix_1_2i_v (out, in, nbr_spl, s_vol);
    else
        mix_1_2i_vlr (out, in, nbr_spl, s_vol, e_vol);
}

void Fpu::mix_2_2i (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        out[2 * i] += in_1[i];
        out[2 * i + 1] += in_2[i];
    }
}

void Fpu::mix_2_2i_v (float out[], const float in_1[], const float in_2[], int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        out[2 * i] += in_1[i] * vol;
        out[2 * i + 1] += in_2[i] * vol;
    }
}

void Fpu::mix_2_2i_vlr (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                        float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) {
        out[2 * i] += in_1[i] * g;
        out[2 * i + 1] += in_2[i] * g;
    });
}

void Fpu::mix_2_2i_vlrauto (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                            float e_vol) noexcept
{
    if (s_vol == e_vol)
        mix_2_2i_v (out, in_1, in_2, nbr_spl, s_vol);
    else
        mix_2_2i_vlr (out, in_1, in_2, nbr_spl, s_vol, e_vol);
}

void Fpu::mix_2i_1 (float out[], const float in[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        out[i] += in[2 * i] + in[2 * i + 1];
}

void Fpu::mix_2i_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        out[i] += (in[2 * i] + in[2 * i + 1]) * vol;
}

void Fpu::mix_2i_1_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) { out[i] += (in[2 * i] + in[2 * i + 1]) * g; });
}

void Fpu::mix_2i_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (s_vol == e_vol)
        mix_2i_1_v (out, in, nbr_spl, s_vol);
    else
        mix_2i_1_vlr (out, in, nbr_spl, s_vol, e_vol);
}

void Fpu::mix_2i_2 (float out_1[], float out_2[], const float in[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        out_1[i] += in[2 * i];
        out_2[i] += in[2 * i + 1];
    }
}

void Fpu::mix_2i_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        out_1[i] += in[2 * i] * vol;
        out_2[i] += in[2 * i + 1] * vol;
    }
}

void Fpu::mix_2i_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                        float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) {
        out_1[i] += in[2 * i] * g;
        out_2[i] += in[2 * i + 1] * g;
    });
}

void Fpu::mix_2i_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                            float e_vol) noexcept
{
    if (s_vol == e_vol)
        mix_2i_2_v (out_1, out_2, in, nbr_spl, s_vol);
    else
        mix_2i_2_vlr (out_1, out_2, in, nbr_spl, s_vol, e_vol);
}

void Fpu::mix_ni1_1 (float out[], const float in[], int nbr_spl, int nbr_chn) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        out[i] += in[i * nbr_chn];
}

// ---- products ---------------------------------------------------------------------------------

void Fpu::mult_1_1 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = in_1[i] * in_2[i];
}

void Fpu::mult_ip_1_1 (float data[], const float in[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        data[i] *= in[i];
}

void Fpu::mult_ip_1_2 (float data_1[], float data_2[], const float in[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = in[i];
        data_1[i] *= x;
        data_2[i] *= x;
    }
}

void Fpu::mult_ip_2_2 (float data_1[], float data_2[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        data_1[i] *= in_1[i];
        data_2[i] *= in_2[i];
    }
}

// ---- clear and fill ---------------------------------------------------------------------------

void Fpu::clear (float data[], int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    block_clear (data, nbr_spl);
}

void Fpu::clear_nim (float data[], int nbr_spl, int nbr_chn, int skip) noexcept
{
    if (nbr_spl <= 0 || nbr_chn <= 0)
        return;
    if (skip == 0)
        return block_clear (data, nbr_spl * nbr_chn);
    const int pitch = nbr_chn + skip;
    for (int i = 0; i < nbr_spl; ++i)
        block_clear (data + std::ptrdiff_t (i) * pitch, nbr_chn);
}

void Fpu::fill (float data[], int nbr_spl, float val) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        data[i] = val;
}

void Fpu::fill_lr (float data[], int nbr_spl, float s_val, float e_val) noexcept
{
    if (nbr_spl <= 0)
        return;
    ramp (nbr_spl, s_val, e_val, [&] (int i, float g) { data[i] = g; });
}

void Fpu::fill_lrauto (float data[], int nbr_spl, float s_val, float e_val) noexcept
{
    if (s_val == e_val)
        fill (data, nbr_spl, s_val);
    else
        fill_lr (data, nbr_spl, s_val, e_val);
}

// ---- constants and linear maps ----------------------------------------------------------------

void Fpu::add_cst_1_1 (float data[], int nbr_spl, float val) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        data[i] += val;
}

void Fpu::add_cst_1_2 (float data_1[], float data_2[], int nbr_spl, float val) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        data_1[i] += val;
        data_2[i] += val;
    }
}

void Fpu::linop_cst_1_1 (float out[], const float in[], int nbr_spl, float mul, float add) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = in[i] * mul + add;
}

void Fpu::linop_cst_ip_1 (float data[], int nbr_spl, float mul, float add) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        data[i] = data[i] * mul + add;
}

void Fpu::add_sub_ip_2_2 (float data_1[], float data_2[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float a = data_1[i];
        const float b = data_2[i];
        data_1[i] = a + b;
        data_2[i] = a - b;
    }
}

// ---- sum of squares ---------------------------------------------------------------------------

void Fpu::sum_square_n_1 (float out[], const float* const src_ptr_arr[], int nbr_spl, int nbr_chn,
                          float init_val) noexcept
{
    if (nbr_chn <= 0)
        return fill (out, nbr_spl, init_val);
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = sum_square_one (src_ptr_arr, i, nbr_chn, init_val);
}

void Fpu::sum_square_n_1_v (float out[], const float* const src_ptr_arr[], int nbr_spl, int nbr_chn,
                            float init_val, float vol) noexcept
{
    if (nbr_chn <= 0)
        return fill (out, nbr_spl, init_val * vol);
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = sum_square_one (src_ptr_arr, i, nbr_chn, init_val) * vol;
}

} // namespace ziv::dsp::mix
