// The two interpolation kernels of the phase-warp resampler and its phase-warped reading loops.
#include "dsp/foundation/rsplold/InterpPackPhaseWarp.h"

#include <cmath>

namespace rsplold
{

namespace
{

// x modulo lam (> 0) in [0, lam). The mip levels' lengths are powers of two, where the modulo
// is a mask (the same value without a division in every read).
inline int64_t wrap_on (int64_t x, int64_t lam) noexcept
{
    if ((lam & (lam - 1)) == 0)
        return x & (lam - 1);
    x %= lam;
    return x < 0 ? x + lam : x;
}

// Keeps a position on the table: modulo for a loop, clamped otherwise.
inline int64_t fit (const BaseVoiceState& v, int64_t x) noexcept
{
    const int64_t lam = v._table_len << 32;
    if (lam <= 0)
        return x;
    if (v._loop_flag)
        return wrap_on (x, lam);
    return x < 0 ? 0 : (x > lam - 1 ? lam - 1 : x);
}

inline float clamp01 (float x) noexcept { return x < 0 ? 0 : (x > 1 ? 1 : x); }

// Looping voices are reduced modulo the table before each sample.
inline void reduce (BaseVoiceState& v) noexcept
{
    const int64_t lam = v._table_len << 32;
    if (v._loop_flag && lam > 0)
        v._pos = wrap_on (v._pos, lam);
}

} // namespace

InterpPackPhaseWarp::InterpPackPhaseWarp ()
{
    _interp_1x.set_impulse (_fir_1x_coef_arr);
    _interp_2x.set_impulse (_fir_2x_coef_arr);
}

float InterpPackPhaseWarp::warped_sample_at (const BaseVoiceState& v, int64_t x, float warp, const float* mix_ptr,
                                             bool ovr_kernel) const noexcept
{
    const double  lam_d = double (v._table_len) * 4294967296.0;
    const int64_t xw    = fit (v, x + int64_t (std::trunc (double (warp) * lam_d)));
    auto kernel = [&] (int64_t p) {
        const float*   s = v._table + (p >> 32);
        const uint32_t f = uint32_t (p);
        return ovr_kernel ? _interp_2x.interpolate (s, f) : _interp_1x.interpolate (s, f);
    };
    const float a = kernel (xw);
    if (mix_ptr == nullptr)
        return a;
    const float m  = *mix_ptr;
    const float bv = kernel (fit (v, x));
    return a * clamp01 (2 * m) + bv * clamp01 (2 - 2 * m);
}

float InterpPackPhaseWarp::warped_sample (BaseVoiceState& v, float warp, const float* mix_ptr, bool ovr_kernel) const noexcept
{
    reduce (v);
    return warped_sample_at (v, v._pos, warp, mix_ptr, ovr_kernel);
}

__m128 InterpPackPhaseWarp::warped_samples_x4 (BaseVoiceState& v, const float warp[], const float mix[], int stride,
                                               bool ovr_kernel) const noexcept
{
    const double lam_d = double (v._table_len) * 4294967296.0;
    const float* warped[4];
    const float* plain[4];
    uint32_t fw[4], fp[4];
    for (int k = 0; k < 4; ++k)
    {
        reduce (v);
        const int64_t x = v._pos;
        const int64_t xw = fit (v, x + int64_t (std::trunc (double (warp[k * stride]) * lam_d)));
        warped[k] = v._table + (xw >> 32);
        fw[k] = uint32_t (xw);
        if (mix != nullptr)
        {
            const int64_t xp = fit (v, x);
            plain[k] = v._table + (xp >> 32);
            fp[k] = uint32_t (xp);
        }
        v._pos += v._step;
    }
    auto kernel = [&] (const float* const* src, const uint32_t* f) {
        return ovr_kernel ? _interp_2x.interpolate_x4 (src, f) : _interp_1x.interpolate_x4 (src, f);
    };
    const __m128 a = kernel (warped, fw);
    if (mix == nullptr)
        return a;
    alignas (16) float av[4], bv[4];
    _mm_store_ps (av, a);
    _mm_store_ps (bv, kernel (plain, fp));
    for (int k = 0; k < 4; ++k)
    {
        const float m = mix[k * stride];
        av[k] = av[k] * clamp01 (2 * m) + bv[k] * clamp01 (2 - 2 * m);
    }
    return _mm_load_ps (av);
}

[[gnu::target ("avx")]] __m128 InterpPackPhaseWarp::warped_samples_x4_avx (BaseVoiceState& v, const float warp[],
                                                                           const float mix[], int stride) const noexcept
{
    // The positions as warped_samples_x4 finds them, split into what the 256-bit kernel takes:
    // the integer index, the phase record and the blend between records of each read.
    const double lam_d = double (v._table_len) * 4294967296.0;
    int32_t index_w[4], phase_w[4], index_p[4], phase_p[4];
    float q_w[4], q_p[4];
    auto split = [] (int64_t x, int32_t& index, int32_t& phase, float& q) {
        const uint32_t f = uint32_t (x);
        index = int32_t (x >> 32);
        phase = int32_t (f >> 26);
        q = float (uint32_t (f << 6)) * (1.0f / 4294967296.0f);
    };
    for (int k = 0; k < 4; ++k)
    {
        reduce (v);
        const int64_t x = v._pos;
        split (fit (v, x + int64_t (std::trunc (double (warp[k * stride]) * lam_d))), index_w[k], phase_w[k], q_w[k]);
        if (mix != nullptr)
            split (fit (v, x), index_p[k], phase_p[k], q_p[k]);
        v._pos += v._step;
    }
    const __m128 a = _interp_2x.interpolate_x4_avx (v._table, index_w, phase_w, q_w);
    if (mix == nullptr)
        return a;
    const __m128 b = _interp_2x.interpolate_x4_avx (v._table, index_p, phase_p, q_p);
    // clamp01 lane by lane: below 0 gives 0, above 1 gives 1, anything else (NaN too) stays.
    auto clamp = [] (__m128 x) {
        const __m128 low = _mm_cmplt_ps (x, _mm_setzero_ps());
        const __m128 high = _mm_cmpgt_ps (x, _mm_set1_ps (1.0f));
        const __m128 r = _mm_andnot_ps (low, x);
        return _mm_or_ps (_mm_andnot_ps (high, r), _mm_and_ps (high, _mm_set1_ps (1.0f)));
    };
    const __m128 m = _mm_setr_ps (mix[0], mix[stride], mix[2 * stride], mix[3 * stride]);
    const __m128 two = _mm_set1_ps (2.0f);
    const __m128 wet = clamp (_mm_mul_ps (two, m));
    const __m128 dry = clamp (_mm_sub_ps (two, _mm_mul_ps (two, m)));
    return _mm_add_ps (_mm_mul_ps (a, wet), _mm_mul_ps (b, dry));
}

void InterpPackPhaseWarp::interp_norm_phase_warp (float dst[], long n, BaseVoiceState& v, const float warp[],
                                                  const float mix[]) const noexcept
{
    long i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (dst + i, warped_samples_x4 (v, warp + 2 * i, mix != nullptr ? mix + 2 * i : nullptr, 2, false));
    for (; i < n; ++i)
    {
        dst[i] = warped_sample (v, warp[2 * i], mix != nullptr ? &mix[2 * i] : nullptr, false);
        v._pos += v._step;
    }
}

void InterpPackPhaseWarp::interp_ovrspl_ramp_add_phase_warp (float dst[], long n, BaseVoiceState& v, float gain,
                                                             float gain_step, const float warp[],
                                                             const float mix[]) const noexcept
{
    float g = 0.5f * gain;
    const float gs = 0.5f * gain_step;
    for (long i = 0; i < n; ++i, g += gs)
    {
        dst[i] += warped_sample (v, warp[i], mix != nullptr ? &mix[i] : nullptr, true) * g;
        v._pos += v._step;
    }
}

void InterpPackPhaseWarp::interp_norm_ramp_add_phase_warp (float dst[], long n, BaseVoiceState& v, float gain,
                                                           float gain_step, const float warp[],
                                                           const float mix[]) const noexcept
{
    float g = gain;
    const float gs = 2 * gain_step;
    for (long i = 0; i < n; i += 2, g += gs)
    {
        dst[i] += warped_sample (v, warp[i], mix != nullptr ? &mix[i] : nullptr, false) * g;
        v._pos += v._step;
    }
}

void InterpPackPhaseWarp::interp_external_oversampled_ramp_add_phase_warp (float dst[], long n, int factor,
                                                                           BaseVoiceState& v, float gain,
                                                                           float gain_step, const float warp[],
                                                                           const float mix[], bool store_flag) const noexcept
{
    reduce (v);
    const int64_t x0 = v._pos;
    const int64_t s  = v._ovrspl_flag ? v._step * 2 : v._step; // per output-rate sample
    for (long i = 0; i < n; ++i)
    {
        const int64_t x = x0 + (int64_t (i) * s) / factor;
        const float   w = (warp != nullptr) ? warp[i] : 0.0f;
        const float   y = warped_sample_at (v, x, w, mix != nullptr ? &mix[i] : nullptr, v._ovrspl_flag);
        if (store_flag)
            dst[i] = y;
        else
            dst[i] += y * gain;
        gain += gain_step;
    }
    v._pos = x0 + s * (n / factor);
    reduce (v);
}

} // namespace rsplold
