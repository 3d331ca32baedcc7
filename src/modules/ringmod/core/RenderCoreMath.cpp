// Shared laws of the oscillator render core.
#include "modules/ringmod/core/RenderCoreMath.h"

#include <immintrin.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace sorbel::ringmod::core
{
namespace
{
// Inlined: the mixes ask for it once a call on their steady paths and per sample on the others.
[[gnu::always_inline]] inline float level_at (const float* level, long stride, int offset, int i,
                                              const SORBEL_WarpCurveVoiceValues* values) noexcept
{
    // A null stream and a value that is not finite both read as 1, which is all wet and no dry.
    // With any stride but 1 the index is ignored and element 0 serves the whole call.
    const CoreStream s { level, stride };
    float a = s.at (offset + i, 1.0f);
    if (values != nullptr)
        a = values->scale_level (a, offset + i);
    // Held to 0..1 after the scaling, since the side gains rely on that range: a = 1.5 would make
    // the dry side 2 - 3 = -1 and turn the dry signal upside down.
    return std::clamp (a, 0.0f, 1.0f);
}
}

bool level_is_constant (const float* level, long levelStride, const float* wet, long wetStride,
                        const SORBEL_WarpCurveVoiceValues* values) noexcept
{
    // Uses the same stride test as CoreStream::at. If the two came to differ, the steady paths
    // would spread the first sample's value over a stream that moves.
    const bool per_sample = (level != nullptr && levelStride == 1) || (wet != nullptr && wetStride == 1);
    // A ramp moves the level inside the block even when both streams are steady. It counts only
    // while the record is active and its level is switched on.
    const bool ramp = values != nullptr && values->active && values->level_on && values->ramp;
    return ! per_sample && ! ramp;
}

void SORBEL_apply_identity_level_mix (float* buffer, int n, const float* wet, long wetStride, const float* level,
                                      long levelStride, int offset, const SORBEL_WarpCurveVoiceValues* values) noexcept
{
    if (buffer == nullptr || n <= 0)
        return;
    const CoreStream w { wet, wetStride };
    if (level_is_constant (level, levelStride, wet, wetStride, values))
    {
        // Index 0 stands for the whole block here, because level_is_constant has ruled out streams
        // per sample and ramps.
        const float a = level_at (level, levelStride, offset, 0, values);
        // The two sides overlap rather than sum to 1. At a = 0.5 both are 1, so w = 1 gives a gain
        // of 2; at a = 0.75 with w = 0.5 it is 1 x 0.5 + 0.5 = 1.
        const float g = wet_side (a) * w.at (offset, 1.0f) + dry_side (a);
        for (int i = 0; i < n; ++i)
            buffer[i] *= g;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float a = level_at (level, levelStride, offset, i, values);
        buffer[i] *= wet_side (a) * w.at (offset + i, 1.0f) + dry_side (a);
    }
}

// The dry buffer is both an input and the result. Steady levels go to the vector kernel once for
// the block; moving ones are worked out sample by sample with the same formula.
void SORBEL_mix_wet_branch (float* dry, const float* wetBuffer, int n, const float* wet, long wetStride,
                            const float* level, long levelStride, int offset,
                            const SORBEL_WarpCurveVoiceValues* values) noexcept
{
    if (dry == nullptr || wetBuffer == nullptr || n <= 0)
        return;
    const CoreStream w { wet, wetStride };
    if (level_is_constant (level, levelStride, wet, wetStride, values))
    {
        const float a = level_at (level, levelStride, offset, 0, values);
        // Looked up on the first steady call and kept for the life of the process, so later blocks
        // pay only for the static's check.
        static const rsplold::KernelPath path = rsplold::kernel_path();
        steady_branch_mix (path, dry, wetBuffer, n, wet_side (a), w.at (offset, 1.0f), dry_side (a));
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float a = level_at (level, levelStride, offset, i, values);
        // The products are taken in the order steady_branch_mix uses, wet side first and then w,
        // as float products can round differently in another order.
        dry[i] = wetBuffer[i] * wet_side (a) * w.at (offset + i, 1.0f) + dry[i] * dry_side (a);
    }
}

double string_loop_cosine (int j) noexcept
{
    static const auto table = [] {
        std::array<double, 16> t {};
        for (int k = 0; k < 16; ++k)
            t[(size_t) k] = std::cos (2.0 * std::numbers::pi * k / 16.0);
        return t;
    }();
    // In C++ the remainder of a negative j is negative or zero, so 16 is added before the second
    // remainder: j = -3 gives -3, then 13, whose cosine equals that of 3.
    return table[(size_t) (((j % 16) + 16) % 16)];
}

// Maps the inputs to gains, looks those up in the cache, and on a miss transforms, normalises and
// stores them. The inputs are all read before the first write to out.
void SORBEL_make_string_loop_filter (const float in[8], float out[16], StringLoopCache* cache) noexcept
{
    // The key holds the mapped gains, not the raw inputs, so 1.0, 1.2 and NaN all become 1 and can
    // share an entry. It also keeps NaN out of the comparison, where it would equal nothing and
    // miss each time.
    std::array<float, 8> key {};
    for (int k = 0; k < 8; ++k)
        key[(size_t) k] = string_loop_gain (in[k]);
    // A hit leaves next alone, so entries are replaced in the order they were stored and not by
    // how recently they were used.
    if (cache != nullptr)
        for (const auto& e : cache->entries)
            if (e.valid && e.key == key)
            {
                std::copy (e.coef.begin(), e.coef.end(), out);
                return;
            }

    // Inverse 16-point cosine transform of the gains H(0) = 0, H(m) = key[m - 1] (m = 1..8),
    // H(16 - m) = H(m): harmonics 1..7 appear twice, harmonic 8 once.
    double h[16];
    for (int j = 0; j < 16; ++j)
    {
        // Harmonic 8 has no mirror partner, so it is added once, with a cosine that alternates 1,
        // -1 over j. The gain of 0 at DC adds no term. With all eight gains at 1, h[0] is 15 / 16
        // and each other h[j] is -1 / 16.
        double acc = key[7] * string_loop_cosine (8 * j);
        for (int m = 1; m < 8; ++m)
            acc += 2.0 * key[(size_t) (m - 1)] * string_loop_cosine (m * j);
        h[j] = acc / 16.0;
    }
    // Largest response at mu = f / 16 harmonics, f = 1..128 (the harmonics themselves included).
    double peak = 0.0;
    // f = 0 is left out because the response at DC is 0 by design. The search can stop at harmonic
    // 8 because real coefficients give a magnitude that mirrors above it.
    for (int f = 1; f <= 128; ++f)
    {
        // The phase turn from one tap to the next: f = 24 is 1.5 harmonics, so w = 2 pi x 1.5 /
        // 16, about 0.589 radians.
        const double w = 2.0 * std::numbers::pi * (f / 16.0) / 16.0;
        // The sum is real only at whole harmonics. Between them the imaginary part counts too, so
        // the peak is taken from the magnitude.
        double re = 0.0, im = 0.0;
        for (int j = 0; j < 16; ++j)
        {
            re += h[j] * std::cos (w * j);
            im += h[j] * std::sin (w * j);
        }
        peak = std::max (peak, std::sqrt (re * re + im * im));
    }
    // The harmonics are on the search grid and each gain is at least 0.15, so the peak is at least
    // about 0.15 and the scale at most about 6.7. The test guards the division.
    const double scale = peak > 1e-12 ? 1.0 / peak : 0.0;
    for (int j = 0; j < 16; ++j)
        out[j] = (float) (h[j] * scale);

    if (cache != nullptr)
    {
        // The entry next points at is overwritten whether or not it is in use: slot 15 is followed
        // by slot 0, so the seventeenth miss replaces the first design.
        auto& e = cache->entries[(size_t) cache->next];
        cache->next = (cache->next + 1) % (int) cache->entries.size();
        e.valid = true;
        e.key = key;
        std::copy (out, out + 16, e.coef.begin());
    }
}
namespace
{
[[gnu::always_inline]] inline bool phases_as_floats_on (const double* p, int count, float* out) noexcept
{
    bool finite = true;
    for (int k = 0; k < count; ++k)
    {
        out[k] = (float) p[k];
        // Tested on the float, not the double: 1e300 is finite as a double but becomes infinite
        // here. The loop runs on after a failure, so out is filled in full either way.
        finite = finite && std::isfinite (out[k]);
    }
    return finite;
}

[[gnu::always_inline]] inline void finite_or_half_on (float* out, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        out[k] = std::isfinite (out[k]) ? out[k] : 0.5f;
}

[[gnu::target ("avx")]] bool phases_as_floats_avx (const double* p, int count, float* out) noexcept
{
    // Clears the sign bit, so one comparison with infinity covers both signs.
    const __m128 no_sign = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    const __m128 inf = _mm_set1_ps (std::numeric_limits<float>::infinity());
    __m128 outside = _mm_setzero_ps();
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const __m128 x = _mm256_cvtpd_ps (_mm256_loadu_pd (p + k));
        _mm_storeu_ps (out + k, x);
        // "Not less than" is also true for NaN, so NaN and both infinities set their lane. The
        // marks are gathered across the loop and tested once at the end.
        outside = _mm_or_ps (outside, _mm_cmpnlt_ps (_mm_and_ps (x, no_sign), inf));
    }
    // Run before the marks are tested, so the last 0 to 3 floats are written even when an earlier
    // one was not finite. With nothing left it returns true.
    const bool rest = phases_as_floats_on (p + k, count - k, out + k);
    return rest && _mm_movemask_ps (outside) == 0;
}

// The offset that moves a phase toward its curve value by depth: curve 0.75, phase 0.5 and depth
// 0.5 give 0.125. The difference is taken in double and rounded once at the end.
[[gnu::always_inline]] inline void phase_warp_offsets_on (const float* curve, const double* phase, int count, double depth,
                                                          float* out) noexcept
{
    for (int q = 0; q < count; ++q)
        out[q] = (float) ((curve[q] - phase[q]) * depth);
}

[[gnu::target ("avx")]] void phase_warp_offsets_avx (const float* curve, const double* phase, int count, double depth, float* out) noexcept
{
    const __m256d d4 = _mm256_set1_pd (depth);
    int q = 0;
    // Four steps of four a pass: the loop's own count and test serve sixteen values.
#pragma GCC unroll 4
    for (; q + 4 <= count; q += 4)
    {
        const __m256d c = _mm256_cvtps_pd (_mm_loadu_ps (curve + q));
        _mm_storeu_ps (out + q, _mm256_cvtpd_ps (_mm256_mul_pd (_mm256_sub_pd (c, _mm256_loadu_pd (phase + q)), d4)));
    }
    phase_warp_offsets_on (curve + q, phase + q, count - q, depth, out + q);
}

[[gnu::target ("avx")]] void finite_or_half_avx (float* out, int count) noexcept
{
    const __m256 no_sign = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF));
    const __m256 inf = _mm256_set1_ps (std::numeric_limits<float>::infinity()), half = _mm256_set1_ps (0.5f);
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        // Selected by masks (a blend of the compare's result is compiled lane by lane).
        const __m256 x = _mm256_loadu_ps (out + k);
        // An ordered comparison is false for NaN, so each lane is all ones for a finite value and
        // all zeros for NaN or an infinity.
        const __m256 finite = _mm256_cmp_ps (_mm256_and_ps (x, no_sign), inf, _CMP_LT_OQ);
        _mm256_storeu_ps (out + k, _mm256_or_ps (_mm256_and_ps (finite, x), _mm256_andnot_ps (finite, half)));
    }
    finite_or_half_on (out + k, count - k);
}
}

namespace
{
// Ring maps a curve value from 0..1 to -1..1 before the depth is applied. With keep = 0.25, d =
// 0.75 and m = 0.5 the gain is 0.25 in ring form and 0.625 otherwise.
template <bool Ring>
[[gnu::always_inline]] inline void steady_gains_on (const float* tone, float* x, const float* curve, int count, double keep, double d,
                                                    float ds, float ws, float w) noexcept
{
    for (int j = 0; j < count; ++j)
    {
        const double m = curve[j];
        const float g = (float) (keep + (Ring ? 2.0 * m - 1.0 : m) * d);
        x[j] = tone[j] * (ds + g * ws * w);
    }
}

// The gains of four curve values c as steady_gains_on finds each (in doubles, then rounded).
template <bool Ring>
[[gnu::target ("avx"), gnu::always_inline]] inline __m128 steady_gains_x4 (const float* c, __m256d keep4, __m256d d4, __m256d one) noexcept
{
    // Doubling by m + m gives exactly 2 m, so this matches the scalar form's 2.0 * m - 1.0.
    __m256d m = _mm256_cvtps_pd (_mm_loadu_ps (c));
    if constexpr (Ring)
        m = _mm256_sub_pd (_mm256_add_pd (m, m), one);
    return _mm256_cvtpd_ps (_mm256_add_pd (keep4, _mm256_mul_pd (m, d4)));
}

template <bool Ring>
[[gnu::target ("avx")]] void steady_gains_avx (const float* tone, float* x, const float* curve, int count, double keep, double d, float ds,
                                               float ws, float w) noexcept
{
    const __m256d keep4 = _mm256_set1_pd (keep), d4 = _mm256_set1_pd (d), one = _mm256_set1_pd (1.0);
    const __m128 ds4 = _mm_set1_ps (ds), ws4 = _mm_set1_ps (ws), w4 = _mm_set1_ps (w);
    int j = 0;
    // Eight samples a step: the gains in doubles four at a time, the rest in one 256-bit pass.
    const __m256 ds8 = _mm256_set1_ps (ds), ws8 = _mm256_set1_ps (ws), w8 = _mm256_set1_ps (w);
    for (; j + 8 <= count; j += 8)
    {
        // _mm256_set_m128 takes the high half first, hence the gains of samples 4 to 7 before
        // those of 0 to 3. Swapping them would apply each gain four samples away.
        const __m256 g = _mm256_set_m128 (steady_gains_x4<Ring> (curve + j + 4, keep4, d4, one), steady_gains_x4<Ring> (curve + j, keep4, d4, one));
        _mm256_storeu_ps (x + j, _mm256_mul_ps (_mm256_loadu_ps (tone + j), _mm256_add_ps (ds8, _mm256_mul_ps (_mm256_mul_ps (g, ws8), w8))));
    }
    // Runs at most once after the loop of eight: a count of 15 is split into 8, 4 and 3 scalar
    // samples.
    for (; j + 4 <= count; j += 4)
    {
        const __m128 g = steady_gains_x4<Ring> (curve + j, keep4, d4, one);
        _mm_storeu_ps (x + j, _mm_mul_ps (_mm_loadu_ps (tone + j), _mm_add_ps (ds4, _mm_mul_ps (_mm_mul_ps (g, ws4), w4))));
    }
    steady_gains_on<Ring> (tone + j, x + j, curve + j, count - j, keep, d, ds, ws, w);
}
}

void steady_modulator_gains (rsplold::KernelPath path, bool ring, const float* tone, float* x, const float* curve, int count,
                             double keep, double d, float ds, float ws, float w) noexcept
{
    // Each path other than sse2 leads to AVX code, so a caller may pass one only on a processor
    // that has AVX. The same rule holds for the other functions here that take a path.
    const bool wide = path != rsplold::KernelPath::sse2;
    if (ring)
        (wide ? steady_gains_avx<true> : steady_gains_on<true>) (tone, x, curve, count, keep, d, ds, ws, w);
    else
        (wide ? steady_gains_avx<false> : steady_gains_on<false>) (tone, x, curve, count, keep, d, ds, ws, w);
}

namespace
{
// Multiplies by w before ws, while branch_mix_on takes the wet side first. The AVX form keeps this
// order so a sample's rounding does not depend on whether it falls in the vector part or the tail.
[[gnu::always_inline]] inline void wet_dry_mix_on (float* out, const float* wet, const float* dry, int n, float w, float ws,
                                                   float ds) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = wet[i] * w * ws + dry[i] * ds;
}

[[gnu::target ("avx")]] void wet_dry_mix_avx (float* out, const float* wet, const float* dry, int n, float w, float ws,
                                              float ds) noexcept
{
    const __m256 w8 = _mm256_set1_ps (w), ws8 = _mm256_set1_ps (ws), ds8 = _mm256_set1_ps (ds);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 a = _mm256_mul_ps (_mm256_mul_ps (_mm256_loadu_ps (wet + i), w8), ws8);
        // Both inputs are loaded before the store, which lets out be the dry buffer itself. A
        // buffer shifted by a few samples would read values already overwritten.
        _mm256_storeu_ps (out + i, _mm256_add_ps (a, _mm256_mul_ps (_mm256_loadu_ps (dry + i), ds8)));
    }
    wet_dry_mix_on (out + i, wet + i, dry + i, n - i, w, ws, ds);
}
}

namespace
{
[[gnu::always_inline]] inline void branch_mix_on (float* dry, const float* wet, int n, float ws, float g, float ds) noexcept
{
    for (int i = 0; i < n; ++i)
        dry[i] = wet[i] * ws * g + dry[i] * ds;
}

[[gnu::target ("avx")]] void branch_mix_avx (float* dry, const float* wet, int n, float ws, float g, float ds) noexcept
{
    const __m256 ws8 = _mm256_set1_ps (ws), g8 = _mm256_set1_ps (g), ds8 = _mm256_set1_ps (ds);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 a = _mm256_mul_ps (_mm256_mul_ps (_mm256_loadu_ps (wet + i), ws8), g8);
        _mm256_storeu_ps (dry + i, _mm256_add_ps (a, _mm256_mul_ps (_mm256_loadu_ps (dry + i), ds8)));
    }
    // The 0 to 7 samples left over go through the scalar form, which also handles a whole block
    // shorter than eight.
    branch_mix_on (dry + i, wet + i, n - i, ws, g, ds);
}
}

void steady_branch_mix (rsplold::KernelPath path, float* dry, const float* wet, int n, float ws, float g, float ds) noexcept
{
    (path != rsplold::KernelPath::sse2 ? branch_mix_avx : branch_mix_on) (dry, wet, n, ws, g, ds);
}

void steady_wet_dry_mix (rsplold::KernelPath path, float* out, const float* wet, const float* dry, int n, float w, float ws,
                         float ds) noexcept
{
    (path != rsplold::KernelPath::sse2 ? wet_dry_mix_avx : wet_dry_mix_on) (out, wet, dry, n, w, ws, ds);
}

namespace
{
[[gnu::always_inline]] inline void tone_blend_on (float* out, const float* tone, const float* y, int n, double keep, double d,
                                                  float ds, float ws, float w) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        const float t = tone[j];
        // Blended in double and rounded to float once, before the level gains. For t = 0.5, y =
        // -0.5, keep = 0.25 and d = 0.75 this is -0.25; with ds = 1, ws = 0.5 and w = 1 the output
        // is 0.5 - 0.125 = 0.375.
        const float mixed = (float) (keep * t + d * y[j]);
        out[j] = t * ds + mixed * ws * w;
    }
}

[[gnu::target ("avx")]] void tone_blend_avx (float* out, const float* tone, const float* y, int n, double keep, double d,
                                             float ds, float ws, float w) noexcept
{
    const __m256d keep4 = _mm256_set1_pd (keep), d4 = _mm256_set1_pd (d);
    const __m128 ds4 = _mm_set1_ps (ds), ws4 = _mm_set1_ps (ws), w4 = _mm_set1_ps (w);
    const __m256 ds8 = _mm256_set1_ps (ds), ws8 = _mm256_set1_ps (ws), w8 = _mm256_set1_ps (w);
    // A product by a gain of exactly 1 leaves every value as it is (NaN included): left out then.
    const bool unit = ws == 1.0f && w == 1.0f;
    int j = 0;
    // Eight samples a step: the mix in doubles four at a time, the gains in one 256-bit pass.
    for (; j + 8 <= n; j += 8)
    {
        const __m256d lo = _mm256_add_pd (_mm256_mul_pd (keep4, _mm256_cvtps_pd (_mm_loadu_ps (tone + j))),
                                          _mm256_mul_pd (d4, _mm256_cvtps_pd (_mm_loadu_ps (y + j))));
        const __m256d hi = _mm256_add_pd (_mm256_mul_pd (keep4, _mm256_cvtps_pd (_mm_loadu_ps (tone + j + 4))),
                                          _mm256_mul_pd (d4, _mm256_cvtps_pd (_mm_loadu_ps (y + j + 4))));
        __m256 mixed = _mm256_set_m128 (_mm256_cvtpd_ps (hi), _mm256_cvtpd_ps (lo));
        // Decided once for the block, so the test costs little against the two products it saves
        // per step.
        if (! unit)
            mixed = _mm256_mul_ps (_mm256_mul_ps (mixed, ws8), w8);
        _mm256_storeu_ps (out + j, _mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (tone + j), ds8), mixed));
    }
    // At most one step, so the gains are multiplied in even when they are 1, with the same result.
    for (; j + 4 <= n; j += 4)
    {
        const __m128 t = _mm_loadu_ps (tone + j);
        const __m256d sum = _mm256_add_pd (_mm256_mul_pd (keep4, _mm256_cvtps_pd (t)), _mm256_mul_pd (d4, _mm256_cvtps_pd (_mm_loadu_ps (y + j))));
        const __m128 mixed = _mm256_cvtpd_ps (sum);
        _mm_storeu_ps (out + j, _mm_add_ps (_mm_mul_ps (t, ds4), _mm_mul_ps (_mm_mul_ps (mixed, ws4), w4)));
    }
    tone_blend_on (out + j, tone + j, y + j, n - j, keep, d, ds, ws, w);
}
}

void steady_tone_blend (rsplold::KernelPath path, float* out, const float* tone, const float* y, int n, double keep, double d,
                        float ds, float ws, float w) noexcept
{
    (path != rsplold::KernelPath::sse2 ? tone_blend_avx : tone_blend_on) (out, tone, y, n, keep, d, ds, ws, w);
}

namespace
{
[[gnu::always_inline]] inline void doubles_to_floats_on (const double* p, int count, float* out) noexcept
{
    for (int k = 0; k < count; ++k)
        out[k] = (float) p[k];
}

[[gnu::target ("avx")]] void doubles_to_floats_avx (const double* p, int count, float* out) noexcept
{
    int k = 0;
    // Each step is two conversions of four, as an AVX register holds four doubles. A count of 13
    // takes one step and leaves 5 for the scalar loop.
    for (; k + 8 <= count; k += 8)
    {
        _mm_storeu_ps (out + k, _mm256_cvtpd_ps (_mm256_loadu_pd (p + k)));
        _mm_storeu_ps (out + k + 4, _mm256_cvtpd_ps (_mm256_loadu_pd (p + k + 4)));
    }
    doubles_to_floats_on (p + k, count - k, out + k);
}
}

void doubles_to_floats (rsplold::KernelPath path, const double* p, int count, float* out) noexcept
{
    (path != rsplold::KernelPath::sse2 ? doubles_to_floats_avx : doubles_to_floats_on) (p, count, out);
}

bool phases_as_floats (rsplold::KernelPath path, const double* p, int count, float* out) noexcept
{
    // Both forms fill out completely and agree on the result, so a caller can use the answer to
    // decide whether finite_or_half is needed.
    if (path != rsplold::KernelPath::sse2)
        return phases_as_floats_avx (p, count, out);
    return phases_as_floats_on (p, count, out);
}

void phase_warp_offsets (rsplold::KernelPath path, const float* curve, const double* phase, int count, double depth,
                         float* out) noexcept
{
    if (path != rsplold::KernelPath::sse2)
        phase_warp_offsets_avx (curve, phase, count, depth, out);
    else
        phase_warp_offsets_on (curve, phase, count, depth, out);
}

void finite_or_half (rsplold::KernelPath path, float* out, int count) noexcept
{
    // Works in place on either path, and finite values pass through unchanged, so a second pass
    // over the same buffer alters nothing.
    if (path != rsplold::KernelPath::sse2)
        finite_or_half_avx (out, count);
    else
        finite_or_half_on (out, count);
}
}
