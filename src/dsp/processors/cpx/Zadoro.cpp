// Compressor-expander: a mean-power detector, a two-slope static curve with a soft knee in the
// log2 domain, automatic makeup, and one gain applied to every channel.
#include "dsp/processors/cpx/Zadoro.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/fstb/fnc.h"
#include "dsp/foundation/iir/Biquad4SimdSkewed.h"
#include "dsp/foundation/rsplold/KernelPath.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

namespace ziv::pi::cpx
{

Zadoro::Zadoro (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, Param_RATIO_LO, 1);
    _state_set.set_val_nat (ds, Param_RATIO_HI, 1);
    _state_set.set_val_nat (ds, Param_THRESH, -2);
    _state_set.set_val_nat (ds, Param_KNEE, 0);
    _state_set.set_val_nat (ds, Param_ATTACK, 0.0001);
    _state_set.set_val_nat (ds, Param_RELEASE, 0.15);
    _state_set.set_val_nat (ds, Param_GAIN, 0);

    _param_change_flag_env.add_observer (_param_change_flag);
    _param_change_flag_curve.add_observer (_param_change_flag);
    for (int p : { Param_ATTACK, Param_RELEASE })
        _state_set.state_at (p).change_flag.add_observer (_param_change_flag_env);
    for (int p : { Param_RATIO_HI, Param_RATIO_LO, Param_THRESH, Param_GAIN, Param_KNEE })
        _state_set.state_at (p).change_flag.add_observer (_param_change_flag_curve);
}

int Zadoro::do_get_state () const
{
    return _state;
}

double Zadoro::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int Zadoro::do_reset (double sample_freq, int /*max_block_size*/, int& latency)
{
    latency = 0;
    // Sub-blocks never exceed 64 samples, so 64-sample detector and gain buffers serve every
    // block length, whatever maximum the caller announced.
    _buf.assign (2 * _sub_len, 0.0f); // the detector's samples, then their gains
    _sample_freq = double (float (sample_freq));
    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();
    _param_change_flag_env.set ();
    _param_change_flag_curve.set ();
    update_param (true);
    clear_buffers ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

void Zadoro::clear_buffers () noexcept
{
    _env->clear_buffers ();
    _det_flt->clear_buffers ();
}

void Zadoro::update_param (bool force)
{
    if (_param_change_flag_env.get_state () || force)
    {
        _param_change_flag_env.reset ();
        const float t_atk = float (_state_set.block_end_nat (Param_ATTACK));
        const float t_rls = float (_state_set.block_end_nat (Param_RELEASE));
        const auto coef = [this] (float t) {
            const float n = float (_sample_freq) * t;
            return (n > 1) ? 1 - fstb::Approx::exp2a (-0.6931472f / n) : 1.0f;
        };
        _env->set_atk_coef (coef (t_atk));
        _env->set_rls_coef (coef (t_rls));

        // Second-order low-pass with damping 1.85 that smooths the detector.
        const float fc = fstb::limit (1 / std::min (t_atk, t_rls), 1.0f, 2000.0f);
        const float k = fstb::Approx::prewarp_cot (fc / float (_sample_freq));
        const float n [3] = { 1, 0, 0 };
        const float d [3] = { 1, 1.85f, 1 };
        float b [3];
        float a [3];
        fstb::Approx::bilinear_2p (b, a, n, d, k);
        for (int lane = 0; lane < 4; ++lane)
            _det_flt->set_z_eq_one (lane, b, a);
    }

    if (_param_change_flag_curve.get_state () || force)
    {
        _param_change_flag_curve.reset ();
        _ratio_hi = float (_state_set.block_end_nat (Param_RATIO_HI));
        _ratio_lo = float (_state_set.block_end_nat (Param_RATIO_LO));
        _thresh = float (_state_set.block_end_nat (Param_THRESH));
        _knee_hw = std::max (0.01f, float (_state_set.block_end_nat (Param_KNEE))) * 0.5f;
        const float d = (_ratio_hi - _ratio_lo) * 0.25f;
        _knee_c2 = d / _knee_hw;
        _knee_c1 = (_ratio_hi + _ratio_lo) * 0.5f;
        _knee_c0 = d * _knee_hw;
        // Automatic makeup for the compression above the threshold, counted from level -4.
        const float gain = float (_state_set.block_end_nat (Param_GAIN));
        _makeup = (_thresh + 4 < 0) ? gain - (_thresh + 4) * (1 - _ratio_hi) : gain;
        _upper_from = upper_from_field (_thresh, _knee_hw);
        _upper_last = false;
    }
    _param_change_flag.reset ();
}

int Zadoro::upper_from_field (float thresh, float knee_hw) noexcept
{
    // A power of exponent field e has a log2a of at least e - 127 (the mantissa's part is not
    // below 0), so its level, its distance above the threshold and its weight are at least those
    // of e - 127, by the curve's own operations (each rounds monotonically). From the first field
    // where those are on the upper slope and at full weight, every higher field is too.
    for (int e = 1; e < 256; ++e)
    {
        const float level = 0.5f * float (e - 127);
        if (level - thresh >= knee_hw && (level + 14.0f) * 0.25f >= 1.0f)
            return e;
    }
    return 256;
}

float Zadoro::compute_gain (float level) const noexcept
{
    const float x = level - _thresh;
    float y;
    if (std::fabs (x) >= _knee_hw)
        y = ((x < 0) ? _ratio_lo : _ratio_hi) * x;
    else
        y = (_knee_c2 * x + _knee_c1) * x + _knee_c0;
    const float g = fstb::limit (y - x, -16.0f, 8.0f);
    // Fade the curve out below level -14 (about -84 dB), full from -10.
    const float weight = fstb::limit ((level + 14) * 0.25f, 0.0f, 1.0f);
    return fstb::Approx::exp2a (_makeup + weight * g);
}

namespace
{

struct Curve
{
    float thresh, knee_hw, ratio_lo, ratio_hi, c0, c1, c2, makeup;
};

// The four-lane gains of full groups; returns where the scalar tail starts.
[[gnu::always_inline]] inline int gains_by_four (float* buf, int n, const Curve& cv) noexcept
{
    // Each step is the scalar one's on four lanes: the selects take the branches' values, the
    // conversion rounds to nearest as lrint does, and no product-sum is fused.
    const auto select = [] (__m128 m, __m128 a, __m128 b) { return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b)); };
    const auto limit = [&] (__m128 x, __m128 lo, __m128 hi)
    { return select (_mm_cmplt_ps (x, lo), lo, select (_mm_cmpgt_ps (x, hi), hi, x)); };
    const __m128 tiny = _mm_set1_ps (1e-8f), one = _mm_set1_ps (1.0f), four = _mm_set1_ps (4.0f);
    const __m128 third = _mm_set1_ps (1.0f / 3.0f), half = _mm_set1_ps (0.5f);
    const __m128i mant = _mm_set1_epi32 (0x007FFFFF), one_bits = _mm_set1_epi32 (0x3F800000);
    const __m128i exp_mask = _mm_set1_epi32 (0xFF), bias = _mm_set1_epi32 (127);
    const __m128 thresh = _mm_set1_ps (cv.thresh), knee_hw = _mm_set1_ps (cv.knee_hw);
    const __m128 ratio_lo = _mm_set1_ps (cv.ratio_lo), ratio_hi = _mm_set1_ps (cv.ratio_hi);
    const __m128 c0 = _mm_set1_ps (cv.c0), c1 = _mm_set1_ps (cv.c1), c2 = _mm_set1_ps (cv.c2);
    const __m128 abs_mask = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF)), zero = _mm_setzero_ps ();
    const __m128 g_lo = _mm_set1_ps (-16.0f), g_hi = _mm_set1_ps (8.0f), fade_at = _mm_set1_ps (14.0f);
    const __m128 quarter = _mm_set1_ps (0.25f), makeup = _mm_set1_ps (cv.makeup);
    const __m128 e_lo = _mm_set1_ps (-126.0f), e_hi = _mm_set1_ps (127.0f);
    const __m128 e_c1 = _mm_set1_ps (0.33333334f), e_c0 = _mm_set1_ps (0.6666667f), two = _mm_set1_ps (2.0f);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        // log2a
        __m128 v = _mm_loadu_ps (buf + i);
        v = select (_mm_cmpgt_ps (v, zero), v, tiny);
        const __m128i bits = _mm_castps_si128 (v);
        const __m128i p = _mm_sub_epi32 (_mm_and_si128 (_mm_srli_epi32 (bits, 23), exp_mask), bias);
        const __m128 m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, mant), one_bits));
        const __m128 u = _mm_sub_ps (m, one);
        const __m128 lg = _mm_add_ps (_mm_cvtepi32_ps (p), _mm_mul_ps (_mm_mul_ps (u, _mm_sub_ps (four, u)), third));
        const __m128 level = _mm_mul_ps (half, lg);
        // compute_gain
        const __m128 x = _mm_sub_ps (level, thresh);
        const __m128 outside = _mm_cmpge_ps (_mm_and_ps (x, abs_mask), knee_hw);
        const __m128 slope = _mm_mul_ps (select (_mm_cmplt_ps (x, zero), ratio_lo, ratio_hi), x);
        const __m128 knee = _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (c2, x), c1), x), c0);
        const __m128 y = select (outside, slope, knee);
        const __m128 g = limit (_mm_sub_ps (y, x), g_lo, g_hi);
        const __m128 weight = limit (_mm_mul_ps (_mm_add_ps (level, fade_at), quarter), zero, one);
        // exp2a
        const __m128 e = limit (_mm_add_ps (makeup, _mm_mul_ps (weight, g)), e_lo, e_hi);
        const __m128i k = _mm_srai_epi32 (_mm_cvtps_epi32 (_mm_sub_ps (_mm_mul_ps (two, e), half)), 1);
        const __m128 r = _mm_sub_ps (e, _mm_cvtepi32_ps (k));
        const __m128 w = _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (r, e_c1), e_c0), r), one);
        _mm_storeu_ps (buf + i, _mm_castsi128_ps (_mm_add_epi32 (_mm_castps_si128 (w), _mm_slli_epi32 (k, 23))));
    }
    return i;
}

// Integer steps of eight lanes as two four-lane halves (256-bit integer operations need AVX2).
[[gnu::target ("avx")]] inline __m256i join_halves (__m128i lo, __m128i hi) noexcept
{
    return _mm256_insertf128_si256 (_mm256_castsi128_si256 (lo), hi, 1);
}

// a where the compare mask m is set, else b: the four-lane select's operations.
[[gnu::target ("avx")]] inline __m256 select8 (__m256 m, __m256 a, __m256 b) noexcept
{
    return _mm256_or_ps (_mm256_and_ps (m, a), _mm256_andnot_ps (m, b));
}

// The same bits in one operation where the kernel is built for AVX2: the compiler takes a blend
// on a compare's mask for a lane-wise choice, which without AVX2's integer compares it makes
// with a branch a lane.
template <bool Blend>
[[gnu::target ("avx"), gnu::always_inline]] inline __m256 choose8 (__m256 m, __m256 a, __m256 b) noexcept
{
    if constexpr (Blend)
        return _mm256_blendv_ps (b, a, m);
    else
        return select8 (m, a, b);
}

// The four-lane limit's x < lo ? lo : (x > hi ? hi : x), for lo < hi, in two operations: max and
// min give their second operand where the compare fails, so a NaN x comes through as itself and
// a zero x keeps its sign, as there.
[[gnu::target ("avx")]] inline __m256 limit8 (__m256 x, __m256 lo, __m256 hi) noexcept
{
    return _mm256_min_ps (hi, _mm256_max_ps (lo, x));
}

[[gnu::target ("avx")]] inline __m128i exponent4 (__m128i bits) noexcept
{
    return _mm_sub_epi32 (_mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xFF)), _mm_set1_epi32 (127));
}

// The constants of gains_by_four's steps on eight lanes.
struct Curve8
{
    __m256 tiny, one, four, third, half, mant, one_bits, thresh, knee_hw, ratio_lo, ratio_hi, c0, c1, c2,
        abs_mask, zero, g_lo, g_hi, fade_at, quarter, makeup, e_lo, e_hi, e_c1, e_c0, two;

    [[gnu::target ("avx"), gnu::always_inline]] explicit Curve8 (const Curve& cv) noexcept
        : tiny (_mm256_set1_ps (1e-8f)), one (_mm256_set1_ps (1.0f)), four (_mm256_set1_ps (4.0f)),
          third (_mm256_set1_ps (1.0f / 3.0f)), half (_mm256_set1_ps (0.5f)),
          mant (_mm256_castsi256_ps (_mm256_set1_epi32 (0x007FFFFF))),
          one_bits (_mm256_castsi256_ps (_mm256_set1_epi32 (0x3F800000))),
          thresh (_mm256_set1_ps (cv.thresh)), knee_hw (_mm256_set1_ps (cv.knee_hw)),
          ratio_lo (_mm256_set1_ps (cv.ratio_lo)), ratio_hi (_mm256_set1_ps (cv.ratio_hi)),
          c0 (_mm256_set1_ps (cv.c0)), c1 (_mm256_set1_ps (cv.c1)), c2 (_mm256_set1_ps (cv.c2)),
          abs_mask (_mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF))), zero (_mm256_setzero_ps ()),
          g_lo (_mm256_set1_ps (-16.0f)), g_hi (_mm256_set1_ps (8.0f)), fade_at (_mm256_set1_ps (14.0f)),
          quarter (_mm256_set1_ps (0.25f)), makeup (_mm256_set1_ps (cv.makeup)),
          e_lo (_mm256_set1_ps (-126.0f)), e_hi (_mm256_set1_ps (127.0f)),
          e_c1 (_mm256_set1_ps (0.33333334f)), e_c0 (_mm256_set1_ps (0.6666667f)), two (_mm256_set1_ps (2.0f))
    {
    }
};

// The power as log2a takes it: values not above 0 as 1e-8. Blend: as choose8.
template <bool Blend>
[[gnu::target ("avx"), gnu::always_inline]] inline __m256 positive8 (const float* x, const Curve8& k) noexcept
{
    const __m256 v = _mm256_loadu_ps (x);
    return choose8<Blend> (_mm256_cmp_ps (v, k.zero, _CMP_GT_OS), v, k.tiny);
}

// log2a of v from its exponent p, the curve, and exp2a's argument e. Blend: as choose8.
template <bool Blend>
[[gnu::target ("avx"), gnu::always_inline]] inline __m256 curve_exponent8 (__m256 v, __m256i p, const Curve8& k) noexcept
{
    // log2a
    const __m256 m = _mm256_or_ps (_mm256_and_ps (v, k.mant), k.one_bits);
    const __m256 u = _mm256_sub_ps (m, k.one);
    const __m256 lg = _mm256_add_ps (_mm256_cvtepi32_ps (p), _mm256_mul_ps (_mm256_mul_ps (u, _mm256_sub_ps (k.four, u)), k.third));
    const __m256 level = _mm256_mul_ps (k.half, lg);
    // compute_gain
    const __m256 x = _mm256_sub_ps (level, k.thresh);
    const __m256 outside = _mm256_cmp_ps (_mm256_and_ps (x, k.abs_mask), k.knee_hw, _CMP_GE_OS);
    const __m256 slope = _mm256_mul_ps (choose8<Blend> (_mm256_cmp_ps (x, k.zero, _CMP_LT_OS), k.ratio_lo, k.ratio_hi), x);
    const __m256 knee = _mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (k.c2, x), k.c1), x), k.c0);
    const __m256 y = choose8<Blend> (outside, slope, knee);
    const __m256 g = limit8 (_mm256_sub_ps (y, x), k.g_lo, k.g_hi);
    const __m256 weight = limit8 (_mm256_mul_ps (_mm256_add_ps (level, k.fade_at), k.quarter), k.zero, k.one);
    return limit8 (_mm256_add_ps (k.makeup, _mm256_mul_ps (weight, g)), k.e_lo, k.e_hi);
}

// exp2a's rounding of 2e - 0.5 to an integer (twice the exponent, before its halving).
[[gnu::target ("avx"), gnu::always_inline]] inline __m256i twice_exponent8 (__m256 e, const Curve8& k) noexcept
{
    return _mm256_cvtps_epi32 (_mm256_sub_ps (_mm256_mul_ps (k.two, e), k.half));
}

// exp2a's mantissa polynomial of e at the integer exponent kf.
[[gnu::target ("avx"), gnu::always_inline]] inline __m256 mantissa8 (__m256 e, __m256 kf, const Curve8& k) noexcept
{
    const __m256 r = _mm256_sub_ps (e, kf);
    return _mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (r, k.e_c1), k.e_c0), r), k.one);
}

// gains_by_four's steps on eight lanes: the same operations lane by lane (the compares keep their
// ordered, signalling forms, so a NaN goes the way it goes there), then its four-lane step for
// a group of four left over. Returns where the scalar tail starts. The integer steps run as two
// four-lane halves here (256-bit integer operations need AVX2).
[[gnu::target ("avx")]] int gains_by_eight_avx (float* buf, int n, const Curve& cv) noexcept
{
    const Curve8 k (cv);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 v = positive8<false> (buf + i, k);
        const __m256i bits = _mm256_castps_si256 (v);
        const __m256i p = join_halves (exponent4 (_mm256_castsi256_si128 (bits)), exponent4 (_mm256_extractf128_si256 (bits, 1)));
        const __m256 e = curve_exponent8<false> (v, p, k);
        const __m256i k2 = twice_exponent8 (e, k);
        const __m128i k_lo = _mm_srai_epi32 (_mm256_castsi256_si128 (k2), 1);
        const __m128i k_hi = _mm_srai_epi32 (_mm256_extractf128_si256 (k2, 1), 1);
        const __m256i w = _mm256_castps_si256 (mantissa8 (e, _mm256_cvtepi32_ps (join_halves (k_lo, k_hi)), k));
        const __m128i out_lo = _mm_add_epi32 (_mm256_castsi256_si128 (w), _mm_slli_epi32 (k_lo, 23));
        const __m128i out_hi = _mm_add_epi32 (_mm256_extractf128_si256 (w, 1), _mm_slli_epi32 (k_hi, 23));
        _mm256_storeu_ps (buf + i, _mm256_castsi256_ps (join_halves (out_lo, out_hi)));
    }
    return i + gains_by_four (buf + i, n - i, cv);
}

// The stages of the gain steps the same for the whole curve and its upper slope: the log's second
// stage, and the last two: exp2a of the limited log gain in a, its whole part split off into b,
// then the gain stored.
struct Exp2StagesAvx2
{
    __m256 a, b;

    // The log's second stage, the same in both sets: the power's exponent as a float in a, the
    // mantissa's polynomial step in b.
    [[gnu::target ("avx2"), gnu::always_inline]] void s1 (const Curve8& k) noexcept
    {
        const __m256i bits = _mm256_castps_si256 (a);
        const __m256i p = _mm256_sub_epi32 (_mm256_and_si256 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (0xFF)), _mm256_set1_epi32 (127));
        a = _mm256_cvtepi32_ps (p);
        b = _mm256_mul_ps (_mm256_mul_ps (b, _mm256_sub_ps (k.four, b)), k.third);
    }

    [[gnu::target ("avx2"), gnu::always_inline]] void s6 (const Curve8& k) noexcept
    {
        const __m256i kk = _mm256_srai_epi32 (twice_exponent8 (a, k), 1);
        b = _mm256_castsi256_ps (kk);
        a = _mm256_sub_ps (a, _mm256_cvtepi32_ps (kk));
    }
    [[gnu::target ("avx2"), gnu::always_inline]] void s7 (float* g, const Curve8& k) noexcept
    {
        const __m256 r = a;
        const __m256i w = _mm256_castps_si256 (_mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (r, k.e_c1), k.e_c0), r), k.one));
        _mm256_storeu_ps (g, _mm256_castsi256_ps (_mm256_add_epi32 (w, _mm256_slli_epi32 (_mm256_castps_si256 (b), 23))));
    }
};

// gains_by_four's steps on eight lanes (see gains_by_eight_avx) with the integer steps eight lanes
// at a time and each select one blend, cut into eight stages of a few operations, each stage
// taking only values an earlier one made. all () runs them in a row. Beside a recursion's chain,
// one stage a step, a group's operations find their inputs ready and run in the chain's idle
// cycles, where the group at once would wait on itself.
struct GainStagesAvx2 : Exp2StagesAvx2
{
    __m256 c;

    [[gnu::target ("avx2"), gnu::always_inline]] void s0 (const float* x, const Curve8& k) noexcept
    {
        a = positive8<true> (x, k);
        b = _mm256_sub_ps (_mm256_or_ps (_mm256_and_ps (a, k.mant), k.one_bits), k.one);
    }
    [[gnu::target ("avx2"), gnu::always_inline]] void s2 (const Curve8& k) noexcept
    {
        a = _mm256_mul_ps (k.half, _mm256_add_ps (a, b));
        b = _mm256_sub_ps (a, k.thresh);
    }
    [[gnu::target ("avx2"), gnu::always_inline]] void s3 (const Curve8& k) noexcept
    {
        const __m256 x = b;
        const __m256 outside = _mm256_cmp_ps (_mm256_and_ps (x, k.abs_mask), k.knee_hw, _CMP_GE_OS);
        const __m256 slope = _mm256_mul_ps (choose8<true> (_mm256_cmp_ps (x, k.zero, _CMP_LT_OS), k.ratio_lo, k.ratio_hi), x);
        const __m256 knee = _mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (k.c2, x), k.c1), x), k.c0);
        c = choose8<true> (outside, slope, knee);
    }
    [[gnu::target ("avx2"), gnu::always_inline]] void s4 (const Curve8& k) noexcept
    {
        c = limit8 (_mm256_sub_ps (c, b), k.g_lo, k.g_hi);
        a = limit8 (_mm256_mul_ps (_mm256_add_ps (a, k.fade_at), k.quarter), k.zero, k.one);
    }
    [[gnu::target ("avx2"), gnu::always_inline]] void s5 (const Curve8& k) noexcept
    {
        a = limit8 (_mm256_add_ps (k.makeup, _mm256_mul_ps (a, c)), k.e_lo, k.e_hi);
    }
    // The gains of x[0 .. 7] into g[0 .. 7] (g may be x).
    [[gnu::target ("avx2"), gnu::always_inline]] void all (const float* x, float* g, const Curve8& k) noexcept
    {
        s0 (x, k); s1 (k); s2 (k); s3 (k); s4 (k); s5 (k); s6 (k); s7 (g, k);
    }
};

// The eight-lane gains of full groups in place (GainStagesAvx2), then the four-lane step for a group
// of four left over. Returns where the scalar tail starts.
[[gnu::target ("avx2")]] int gains_by_eight_avx2 (float* buf, int n, const Curve& cv) noexcept
{
    const Curve8 k (cv);
    GainStagesAvx2 g;
    int i = 0;
    for (; i + 8 <= n; i += 8)
        g.all (buf + i, buf + i, k);
    return i + gains_by_four (buf + i, n - i, cv);
}

// The bits of the powers a block's gain stages take, as signed integers, lowest and highest
// lane by lane: whether every power is a positive number (or +inf) of exponent field from_field
// or above (zeros, negative values and NaNs fall outside).
struct PowerBits
{
    __m256i lo, hi;

    // Before the first take (a constructor would not take the kernels' target).
    [[gnu::target ("avx2"), gnu::always_inline]] void start () noexcept
    {
        lo = _mm256_set1_epi32 (0x7F800000);
        hi = _mm256_setzero_si256 ();
    }
    [[gnu::target ("avx2"), gnu::always_inline]] void take (__m256 v) noexcept
    {
        lo = _mm256_min_epi32 (lo, _mm256_castps_si256 (v));
        hi = _mm256_max_epi32 (hi, _mm256_castps_si256 (v));
    }
    [[gnu::target ("avx2"), gnu::always_inline]] bool from_field (int field) const noexcept
    {
        if (field > 255)
            return false;
        const __m256i below = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (field << 23), lo);
        const __m256i above = _mm256_cmpgt_epi32 (hi, _mm256_set1_epi32 (0x7F800000));
        return _mm256_testz_si256 (_mm256_or_si256 (below, above), _mm256_set1_epi32 (-1)) != 0;
    }
};

// GainStagesAvx2 for powers that all lie on the curve's upper slope at full weight (see
// Zadoro::upper_from_field): there the curve's steps reduce to x ratio_hi - x, its limits and
// exp2a. The compares, selects, knee and weight the whole curve's stages take give those same
// values (the weight is exactly 1, and 1 g is g), so with the same operations otherwise, lane by
// lane, these stages give the same gains. Every power they take goes to bits, so that a block
// can be checked afterwards; a power not above 0 goes through as it is (log2a would take 1e-8),
// and a block holding one is not on the slope.
struct UpperStagesAvx2 : Exp2StagesAvx2
{
    PowerBits bits;

    [[gnu::target ("avx2"), gnu::always_inline]] void s0 (const float* x, const Curve8& k) noexcept
    {
        a = _mm256_loadu_ps (x);
        bits.take (a);
        b = _mm256_sub_ps (_mm256_or_ps (_mm256_and_ps (a, k.mant), k.one_bits), k.one);
    }
    [[gnu::target ("avx2"), gnu::always_inline]] void s2 (const Curve8& k) noexcept
    {
        b = _mm256_sub_ps (_mm256_mul_ps (k.half, _mm256_add_ps (a, b)), k.thresh);
    }
    [[gnu::target ("avx2"), gnu::always_inline]] void s3 (const Curve8& k) noexcept
    {
        a = _mm256_sub_ps (_mm256_mul_ps (k.ratio_hi, b), b);
    }
    [[gnu::target ("avx2"), gnu::always_inline]] void s4 (const Curve8& k) noexcept
    {
        a = limit8 (a, k.g_lo, k.g_hi);
    }
    [[gnu::target ("avx2"), gnu::always_inline]] void s5 (const Curve8& k) noexcept
    {
        a = limit8 (_mm256_add_ps (k.makeup, a), k.e_lo, k.e_hi);
    }
    [[gnu::target ("avx2"), gnu::always_inline]] void all (const float* x, float* g, const Curve8& k) noexcept
    {
        s0 (x, k); s1 (k); s2 (k); s3 (k); s4 (k); s5 (k); s6 (k); s7 (g, k);
    }
};

// The whole curve's stages, each power they take also going to bits (see PowerBits).
struct TrackedStagesAvx2 : GainStagesAvx2
{
    PowerBits bits;

    [[gnu::target ("avx2"), gnu::always_inline]] void s0 (const float* x, const Curve8& k) noexcept
    {
        const __m256 v = _mm256_loadu_ps (x);
        bits.take (v);
        a = choose8<true> (_mm256_cmp_ps (v, k.zero, _CMP_GT_OS), v, k.tiny);
        b = _mm256_sub_ps (_mm256_or_ps (_mm256_and_ps (a, k.mant), k.one_bits), k.one);
    }
    [[gnu::target ("avx2"), gnu::always_inline]] void all (const float* x, float* g, const Curve8& k) noexcept
    {
        s0 (x, k); s1 (k); s2 (k); s3 (k); s4 (k); s5 (k); s6 (k); s7 (g, k);
    }
};

// The gains of n >= 8 powers (in place allowed) by UpperStagesAvx2 where they all lie from the
// exponent field from_field on, in groups of eight, the last one ending on the block's end (a
// sample it takes again gets the same gain); false, g untouched, where they do not.
[[gnu::target ("avx2")]] bool upper_gains_avx2 (const float* x, float* g, int n, const Curve& cv, int from_field) noexcept
{
    PowerBits range;
    range.start ();
    for (int i = 0; i + 8 <= n; i += 8)
        range.take (_mm256_loadu_ps (x + i));
    range.take (_mm256_loadu_ps (x + n - 8));
    if (! range.from_field (from_field))
        return false;
    const Curve8 k (cv);
    UpperStagesAvx2 s;
    s.bits.start ();
    // The group ending on the block's end first, aside: in place, the full groups would have
    // turned the powers it takes again into gains.
    const int tail = n % 8;
    alignas (32) float last[8];
    if (tail != 0)
        s.all (x + n - 8, last, k);
    for (int i = 0; i + 8 <= n; i += 8)
        s.all (x + i, g + i, k);
    std::copy_n (last + 8 - tail, tail, g + n - tail);
    return true;
}

// Asked where a block needs it, not at static initialisation: the processor's flags are an
// object of another file, which may not be made yet then (and a first answer is kept).
inline bool gains_avx2 () noexcept
{
    return rsplold::avx2_path_runs ();
}

// The detector from power to gain in one loop: follow_and_smooth_avx's steps, and beside them the
// gains of each eight filter outputs, a stage a step (GainStagesAvx2): after the chain the gains
// would wait for its last sample before most of them could start. A group's stages start two
// groups of steps after its first output: its outputs, stored one by one, have reached the cache
// by then (a wide read of samples just stored waits for all the stores). The groups left at the
// end follow the loop, the last one ending on the block's end (a sample it takes again gets the
// same gain). The filter's outputs stay in buf, the gains go to gains. The follower's step is
// follow_and_smooth_avx's. len >= 8.
// Stages: TrackedStagesAvx2 or UpperStagesAvx2; returns whether all the block's filter outputs
// lie from the exponent field from_field on (with UpperStagesAvx2, whether its gains hold).
template <class Stages>
[[gnu::target ("avx2")]] bool follow_smooth_gains_avx2 (Zadoro::Follower& env, dsp::iir::Biquad4SimdData& flt, float* buf, float* gains,
                                                        int len, const Curve& cv, int from_field) noexcept
{
    using dsp::iir::skewed::kSkewedLag;
    const Curve8 k (cv);
    __m128 y = _mm_set_ss (env.get_state ());
    const __m128 atk = _mm_set_ss (env.get_atk_coef ());
    const __m128 rls = _mm_set_ss (env.get_rls_coef ());
    const auto feed = [&] (int t) __attribute__ ((target ("avx"), always_inline)) {
        const __m128 d = _mm_sub_ss (_mm_load_ss (buf + t), y);
        y = _mm_add_ss (y, _mm_mul_ss (d, _mm_blendv_ps (atk, rls, d)));
        return _mm_cvtss_f32 (y);
    };
    dsp::iir::skewed::ImmediateAvx pass (flt);
    pass.fill (feed);
    int pos = kSkewedLag;
    for (int c = 0; c < 2 && pos + 8 <= len; ++c)
        for (int i = 0; i < 8; ++i, ++pos)
            pass.step (feed (pos), buf + pos - kSkewedLag);
    int done = 0;
    Stages g;
    g.bits.start ();
    for (; pos + 8 <= len; pos += 8, done += 8)
    {
        pass.step (feed (pos), buf + pos - kSkewedLag);
        g.s0 (buf + done, k);
        pass.step (feed (pos + 1), buf + pos + 1 - kSkewedLag);
        g.s1 (k);
        pass.step (feed (pos + 2), buf + pos + 2 - kSkewedLag);
        g.s2 (k);
        pass.step (feed (pos + 3), buf + pos + 3 - kSkewedLag);
        g.s3 (k);
        pass.step (feed (pos + 4), buf + pos + 4 - kSkewedLag);
        g.s4 (k);
        pass.step (feed (pos + 5), buf + pos + 5 - kSkewedLag);
        g.s5 (k);
        pass.step (feed (pos + 6), buf + pos + 6 - kSkewedLag);
        g.s6 (k);
        pass.step (feed (pos + 7), buf + pos + 7 - kSkewedLag);
        g.s7 (gains + done, k);
    }
    for (; pos < len; ++pos)
        pass.step (feed (pos), buf + pos - kSkewedLag);
    pass.drain (buf + len - kSkewedLag);
    pass.store (flt, len);
    env.set_state (_mm_cvtss_f32 (y));
    for (; done + 8 <= len; done += 8)
        g.all (buf + done, gains + done, k);
    if (done < len)
        g.all (buf + len - 8, gains + len - 8, k);
    return g.bits.from_field (from_field);
}

// The follower's steps make the filter's input as its pipeline takes it, so the two recursions
// overlap. A step is process_sample's without a branch (on a detector signal that turns often,
// the branch missed its guess every few samples): the sign of d picks the coefficient, and d
// times it is the step's product (one product, where making both and picking one took two on
// the chain's side). With the coefficients finite (0 .. 1) that is process_sample's product to
// the bit: only a zero or a NaN d takes another coefficient than d > 0 would, and there either
// gives the same product (a zero of d's sign, d's NaN). len >= 8.
[[gnu::target ("avx")]] void follow_and_smooth_avx (Zadoro::Follower& env, dsp::iir::Biquad4SimdData& flt, float* buf, int len) noexcept
{
    __m128 y = _mm_set_ss (env.get_state ());
    const __m128 atk = _mm_set_ss (env.get_atk_coef ());
    const __m128 rls = _mm_set_ss (env.get_rls_coef ());
    dsp::iir::skewed::serial_immediate_avx (flt, buf, len, [&] (int t) __attribute__ ((target ("avx"), always_inline)) {
        const __m128 d = _mm_sub_ss (_mm_load_ss (buf + t), y);
        y = _mm_add_ss (y, _mm_mul_ss (d, _mm_blendv_ps (atk, rls, d)));
        return _mm_cvtss_f32 (y);
    });
    env.set_state (_mm_cvtss_f32 (y));
}

// The detector's input, eight samples a step: the mean power of two channels, with the scalar
// loop's operations in its order (no product-sum is fused).
[[gnu::target ("avx")]] void mean_power_avx (float* buf, const float* s0, const float* s1, int len) noexcept
{
    const __m256 tiny = _mm256_set1_ps (1e-30f), half = _mm256_set1_ps (0.5f);
    int i = 0;
    for (; i + 8 <= len; i += 8)
    {
        const __m256 a = _mm256_loadu_ps (s0 + i), b = _mm256_loadu_ps (s1 + i);
        _mm256_storeu_ps (buf + i, _mm256_mul_ps (_mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (a, a), tiny), _mm256_mul_ps (b, b)), half));
    }
    for (; i < len; ++i)
        buf[i] = (s0[i] * s0[i] + 1e-30f + s1[i] * s1[i]) * 0.5f;
}

// dst = src times the gains, eight samples a step.
[[gnu::target ("avx")]] void apply_gains_avx (float* dst, const float* src, const float* gains, int len) noexcept
{
    int i = 0;
    for (; i + 8 <= len; i += 8)
        _mm256_storeu_ps (dst + i, _mm256_mul_ps (_mm256_loadu_ps (src + i), _mm256_loadu_ps (gains + i)));
    for (; i < len; ++i)
        dst[i] = src[i] * gains[i];
}

[[gnu::target ("avx")]] void apply_gains_pair_avx (float* dst0, const float* src0, float* dst1, const float* src1,
                                                   const float* gains, int len) noexcept
{
    int i = 0;
    for (; i + 8 <= len; i += 8)
    {
        const __m256 g = _mm256_loadu_ps (gains + i);
        const __m256 a = _mm256_mul_ps (_mm256_loadu_ps (src0 + i), g);
        const __m256 b = _mm256_mul_ps (_mm256_loadu_ps (src1 + i), g);
        _mm256_storeu_ps (dst0 + i, a);
        _mm256_storeu_ps (dst1 + i, b);
    }
    for (; i < len; ++i)
    {
        dst0[i] = src0[i] * gains[i];
        dst1[i] = src1[i] * gains[i];
    }
}

} // namespace

void Zadoro::follow_then_smooth (Follower& env, dsp::iir::Biquad4Simd& flt, float* buf, int len) noexcept
{
    env.process_block (buf, buf, len);
    flt.process_block_serial_immediate (buf, buf, len);
}

void Zadoro::follow_and_smooth (Follower& env, dsp::iir::Biquad4Simd& flt, float* buf, int len) noexcept
{
    // Where the filter's immediate block would take its skewed AVX form.
    if (len >= 8 && rsplold::avx_path_runs ())
        follow_and_smooth_avx (env, flt._data, buf, len);
    else
        follow_then_smooth (env, flt, buf, len);
}

void Zadoro::mean_power (float* buf, const float* s0, const float* s1, int len, bool widest) noexcept
{
    if (widest && rsplold::avx_path_runs ())
        mean_power_avx (buf, s0, s1, len);
    else
        for (int i = 0; i < len; ++i)
            buf[i] = (s0[i] * s0[i] + 1e-30f + s1[i] * s1[i]) * 0.5f;
}

void Zadoro::apply_gains (float* dst, const float* src, const float* gains, int len, bool widest) noexcept
{
    if (widest && rsplold::avx_path_runs ())
        apply_gains_avx (dst, src, gains, len);
    else
        for (int i = 0; i < len; ++i)
            dst[i] = src[i] * gains[i];
}

void Zadoro::apply_gains_pair (float* dst0, const float* src0, float* dst1, const float* src1, const float* gains, int len,
                               bool widest) noexcept
{
    if (widest && rsplold::avx_path_runs ())
        apply_gains_pair_avx (dst0, src0, dst1, src1, gains, len);
    else
        for (int i = 0; i < len; ++i)
        {
            dst0[i] = src0[i] * gains[i];
            dst1[i] = src1[i] * gains[i];
        }
}

bool Zadoro::gain_kernel_runs (GainKernel kernel) noexcept
{
    switch (kernel)
    {
        case GainKernel::eight_avx2:
        case GainKernel::fitted_avx2: return gains_avx2 ();
        case GainKernel::eight_avx: return rsplold::avx_path_runs ();
        case GainKernel::widest:
        case GainKernel::four: return true;
    }
    return false;
}

bool Zadoro::detect_in_one_loop_runs () noexcept
{
    return gains_avx2 ();
}

void Zadoro::detect_gains (Follower& env, dsp::iir::Biquad4Simd& flt, float* buf, float* gains, int len, bool one_loop) noexcept
{
    if (one_loop && len >= 8 && gains_avx2 ())
    {
        const Curve cv { _thresh, _knee_hw, _ratio_lo, _ratio_hi, _knee_c0, _knee_c1, _knee_c2, _makeup };
        // A level that stays above the knee tends to stay there from block to block: after a
        // block whose powers all lay on the upper slope at full weight, the gains beside the
        // recursions take that part's stages alone, and the whole curve's afterwards should the
        // block turn out not to lie there after all.
        if (_upper_last)
        {
            _upper_last = follow_smooth_gains_avx2<UpperStagesAvx2> (env, flt._data, buf, gains, len, cv, _upper_from);
            if (! _upper_last)
            {
                std::copy_n (buf, len, gains);
                compute_gains (gains, len, GainKernel::eight_avx2);
            }
        }
        else
            _upper_last = follow_smooth_gains_avx2<TrackedStagesAvx2> (env, flt._data, buf, gains, len, cv, _upper_from);
        return;
    }
    if (one_loop)
        follow_and_smooth (env, flt, buf, len);
    else
        follow_then_smooth (env, flt, buf, len);
    std::copy_n (buf, len, gains);
    compute_gains (gains, len, one_loop ? GainKernel::widest : GainKernel::four);
}

void Zadoro::compute_gains (float* buf, int n, GainKernel kernel) const noexcept
{
    const Curve cv { _thresh, _knee_hw, _ratio_lo, _ratio_hi, _knee_c0, _knee_c1, _knee_c2, _makeup };
    if (kernel == GainKernel::fitted_avx2)
    {
        if (! gains_avx2 ())
            return;
        if (n >= 8 && upper_gains_avx2 (buf, buf, n, cv, _upper_from))
            return;
        kernel = GainKernel::eight_avx2;
    }
    if (kernel == GainKernel::widest)
        kernel = gains_avx2 () ? GainKernel::eight_avx2 : rsplold::avx_path_runs () ? GainKernel::eight_avx : GainKernel::four;
    else if (! gain_kernel_runs (kernel))
        return;
    int i = kernel == GainKernel::eight_avx2 ? gains_by_eight_avx2 (buf, n, cv)
            : kernel == GainKernel::eight_avx ? gains_by_eight_avx (buf, n, cv)
                                              : gains_by_four (buf, n, cv);
    for (; i < n; ++i)
        buf[i] = compute_gain (0.5f * fstb::Approx::log2a (buf[i]));
}

void Zadoro::do_process_block (piapi::ProcInfo& proc)
{
    _nbr_chn_out = proc.nbr_chn_out;
    _nbr_chn_in = proc.nbr_chn_in;
    _nbr_chn_det = proc.nbr_chn_in;
    _param_proc.handle_msg (proc);
    if (_param_proc.clear_req)
        clear_buffers ();

    for (int pos = 0; pos < proc.nbr_spl; pos += _sub_len)
    {
        const int len = std::min (proc.nbr_spl - pos, int (_sub_len));
        _state_set.process_block (len);
        update_param (false);
        process_sub_block (proc, pos, len);
    }
}

void Zadoro::process_sub_block (const piapi::ProcInfo& proc, int pos, int len) noexcept
{
    float* const buf = _buf.data ();

    // Detector: mean power of the input channels. The wide kernels are chosen once here, not
    // again in each call.
    const bool avx = rsplold::avx_path_runs ();
    const float* s0 = proc.src_arr[0] + pos;
    if (_nbr_chn_det == 2)
    {
        if (avx)
            mean_power_avx (buf, s0, proc.src_arr[1] + pos, len);
        else
            mean_power (buf, s0, proc.src_arr[1] + pos, len, false);
    }
    else
    {
        for (int i = 0; i < len; ++i)
            buf[i] = s0[i] * s0[i] + 1e-30f;
    }
    // Follower, smoothing, then level (log2 of the amplitude), curve and linear gain.
    float* const gains = buf + _sub_len;
    detect_gains (*_env, *_det_flt, buf, gains, len, true);

    // Two channels in, two out (the slot's way): both products in one loop.
    if (_nbr_chn_out == 2 && _nbr_chn_in == 2 && proc.dst_arr[0] != proc.src_arr[1])
    {
        float* const d0 = proc.dst_arr[0] + pos;
        float* const d1 = proc.dst_arr[1] + pos;
        const float* const s1 = proc.src_arr[1] + pos;
        if (avx)
            apply_gains_pair_avx (d0, s0, d1, s1, gains, len);
        else
            apply_gains_pair (d0, s0, d1, s1, gains, len, false);
        return;
    }
    for (int c = 0; c < _nbr_chn_out; ++c)
    {
        const float* src = proc.src_arr[(_nbr_chn_out > _nbr_chn_in) ? 0 : c] + pos;
        apply_gains (proc.dst_arr[c] + pos, src, gains, len);
    }
}

} // namespace ziv::pi::cpx
