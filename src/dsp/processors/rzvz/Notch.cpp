// One dynamic notch: isolates a band with a band-pass filter, follows its level, and subtracts
// the band while that level stays below the threshold.
#include "dsp/processors/rzvz/Notch.h"

#include "dsp/foundation/fstb/Approx.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::rzvz
{

void Notch::reset (float sample_freq, int max_block_size, float* band_buf_ptr) noexcept
{
    _sample_freq = sample_freq;
    _inv_fs = 1.0f / sample_freq;
    _max_block_size = max_block_size;
    _band_buf_ptr = band_buf_ptr;
    _coef_changed_flag = true;
    update_follower_coefs ();
    clear_buffers ();
}

void Notch::clear_buffers () noexcept
{
    _bpf.clear_buffers ();
    _env = 0;
}

void Notch::update_follower_coefs () noexcept
{
    _atk_coef = std::min (1.0f, 1.0f / (_atk_time * _sample_freq + 0.501f));
    _rls_coef = std::min (1.0f, 1.0f / (_rls_time * _sample_freq + 0.501f));
}

void Notch::update_coef () noexcept
{
    // Above half the rate the prewarp would turn negative: the band is kept just below it.
    const float w = std::min (_freq * _inv_fs, 0.49f);
    const float k = fstb::Approx::prewarp_cot (w);
    // Bandwidth, widened towards high frequencies: e s / (s^2 + e s + 1) through the bilinear
    // transform with the prewarp k.
    _bpf.set (1.0f / k, 1.0f / ((1 - 1.875f * w * w) * _q));

    // Follower time: 8 / pi divided by the lower edge of the band.
    const float fl = _freq * (std::sqrt (4 * _q * _q + 1) - 1) / (2 * _q);
    const float t = 2.546479f / fl;
    _atk_time = std::max (0.005f, t);
    _rls_time = std::max (0.05f, t);
    update_follower_coefs ();
    _coef_changed_flag = false;
}

float Notch::compute_gain (float env) const noexcept
{
    const float r = (env < 1.1754944e-38f) ? 0.0f : env * fstb::Approx::rsqrt_est (env);
    const float g = (_ratio * _thresh * fstb::Approx::rcp_est (std::max (r, _thresh)) - 1) / (_ratio - 1);
    return std::max (0.0f, g);
}

void Notch::process_block (float dst[], const float src[], int nbr_spl) noexcept
{
    if (_coef_changed_flag)
        update_coef ();
    if (_thresh < 1e-9f)
    {
        if (dst != src)
            std::copy (src, src + nbr_spl, dst);
        return;
    }

    float* const band = _band_buf_ptr;
    _bpf.process_block (band, src, nbr_spl);

    for (int pos = 0; pos < nbr_spl; pos += _sub_len)
    {
        const int m = std::min (nbr_spl - pos, int (_sub_len));
        float acc = 0;
        for (int i = pos; i < pos + m; ++i)
            acc += band[i] * band[i];
        const float p = acc / float (m);
        const float d = p - _env;
        const float c = (d < 0) ? _rls_coef : _atk_coef;
        // The one-pole follower advanced by m samples at once: 1 - (1 - c)^m.
        float q = 1 - c;
        float pw = 1;
        for (int e = m; e > 0; e >>= 1)
        {
            if ((e & 1) != 0)
                pw *= q;
            q *= q;
        }
        const float env_new = _env + d * (1 - pw);

        const float g_old = compute_gain (_env);
        const float g_new = compute_gain (env_new);
        const float g_step = (g_new - g_old) / float (m);
        for (int i = 0; i < m; ++i)
            dst[pos + i] = src[pos + i] - (g_old + float (i) * g_step) * band[pos + i];
        _env = env_new;
    }
}

} // namespace ziv::pi::rzvz
