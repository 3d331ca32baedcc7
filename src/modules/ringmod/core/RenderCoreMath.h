// Small laws the oscillator render core shares between its modes: the ratio of the ratio flags,
// the curve bends, the gain and crossfade pair of the phase-warp reads, the level mixes and the
// string loop filter design. All are pure functions of their arguments (the loop filter keeps a
// cache its caller owns).
#pragma once

#include "dsp/foundation/rsplold/KernelPath.h"
#include "modules/ringmod/core/CurveVoiceValues.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sorbel::ringmod::core
{
// Bits of the ratio flags, from the module's parameters of these names.
inline constexpr int kRatio3to2 = 1, kRatio2 = 2, kRatio4 = 4, kRatioDiv = 8, kRatioAlt = 16;

namespace ratio_detail
{
// The ratio of the five switch bits (see ratio_of_flags). The powers of 1.5 are made by products,
// each exact in double, so they are the values a power function gives.
constexpr double ratio_of_flag_bits (int flags) noexcept
{
    const bool alt = (flags & kRatioAlt) != 0;
    const bool div = (flags & kRatioDiv) != 0;
    if ((flags & (kRatio3to2 | kRatio2 | kRatio4)) != 0)
    {
        double r = 1.0;
        if (alt)
            for (int k = 0; k < (flags & 7); ++k)
                r *= 1.5;
        else
            r = ((flags & kRatio3to2) ? 1.5 : 1.0) * ((flags & kRatio2) ? 2.0 : 1.0) * ((flags & kRatio4) ? 4.0 : 1.0);
        return div ? 1.0 / r : r;
    }
    if (div && alt)
        return (double) 1.6666666f;
    if (div)
        return 0.75;
    if (alt)
        return 1.25;
    return 1.0;
}

// The 32 ratios, made by the compiler: the render core asks for one on every call.
inline constexpr auto kFlagRatios = [] {
    std::array<double, 32> t {};
    for (int f = 0; f < 32; ++f)
        t[(size_t) f] = ratio_of_flag_bits (f);
    return t;
}();
}

// The modulator ratio the flags select: "3:2", "2" and "4" multiply (1.5, 2, 4), or with "ALT"
// step through powers of 1.5 indexed by those three bits; "DIV" inverts. Without any of the three
// multiplier bits, "DIV" alone gives 3/4, "ALT" alone 5/4 and both 5/3. Only the five bits count.
inline double ratio_of_flags (int flags) noexcept
{
    return ratio_detail::kFlagRatios[(size_t) (flags & 31)];
}

// A parameter value stream as the core reads it: stride 1 is one value per sample, any other
// stride one value for the whole call; null reads as `absent`.
struct CoreStream
{
    const float* data = nullptr;
    long stride = 0;

    bool present() const noexcept { return data != nullptr; }
    bool per_sample() const noexcept { return data != nullptr && stride == 1; }
    float at (int i, float absent) const noexcept
    {
        if (data == nullptr)
            return absent;
        const float v = data[stride == 1 ? i : 0];
        return std::isfinite (v) ? v : absent;
    }
};

inline float wet_side (float a) noexcept { return std::min (1.0f, 2.0f * a); }
inline float dry_side (float a) noexcept { return std::min (1.0f, 2.0f - 2.0f * a); }

// Bipolar bend of a curve value c (0..1) by o (-1..1): below 0 a cubic toward the ends, above 0 a
// soft saturation that squares the wave off. o = 0 returns c.
inline float curve_bend (float c, float o) noexcept
{
    const float m = std::clamp (2.0f * c - 1.0f, -1.0f, 1.0f);
    if (o < 0.0f)
        return (m - (m * m * m - m) * o) * 0.5f + 0.5f;
    const float k = 10.0f * o;
    return m * (k + 1.0f) / (std::abs (m) * k + 1.0f) * 0.5f + 0.5f;
}

// The curve value folded as a triangle, (5 x amount + 1) times across its range (amount 0..1).
inline float triangle_fold (float c, float amount) noexcept
{
    const float t = ((2.0f * c - 1.0f) * (5.0f * amount + 1.0f) + 1.0f) * 0.25f;
    const float u = 4.0f * (t - std::floor (t));
    return (u <= 2.0f ? u - 1.0f : 3.0f - u) * 0.5f + 0.5f;
}

// How a warped read and the plain read it replaces are weighed for level a and wet gain w: the
// reader blends them by `crossfade` (its wet position, 0..1) and the block is then scaled by
// `gain`, which together give W x warped + D x plain with W = min(1, 2a) x w, D = min(1, 2 - 2a).
struct GainPair
{
    float gain = 1.0f;
    float crossfade = 1.0f;
};

inline GainPair gain_crossfade_pair (float a, float w) noexcept
{
    const float W = wet_side (a) * w;
    const float D = dry_side (a);
    if (W <= 0.0f)
        return { D, 0.0f };
    if (D <= 0.0f)
        return { W, 1.0f };
    if (W <= D)
        return { D, W / D * 0.5f };
    return { W, 1.0f - D / W * 0.5f };
}

// Whether a and w hold one value for the whole call: neither stream has a value per sample and no
// level ramp of the curve values scales a.
bool level_is_constant (const float* level, long levelStride, const float* wet, long wetStride,
                        const SORBEL_WarpCurveVoiceValues* values) noexcept;

// buffer[i] x (min(1, 2a) x w + min(1, 2 - 2a)) with a the level stream at offset + i scaled by
// the curve level, w the wet stream (1 when null). Nothing for a null buffer or n <= 0.
void SORBEL_apply_identity_level_mix (float* buffer, int n, const float* wet, long wetStride, const float* level,
                                      long levelStride, int offset, const SORBEL_WarpCurveVoiceValues* values) noexcept;

// dry[i] = wet[i] x min(1, 2a) x w + dry[i] x min(1, 2 - 2a), a and w as above.
void SORBEL_mix_wet_branch (float* dry, const float* wetBuffer, int n, const float* wet, long wetStride,
                            const float* level, long levelStride, int offset,
                            const SORBEL_WarpCurveVoiceValues* values) noexcept;

// Recently designed loop filters, keyed by their eight input values. Owned by the caller (one
// per thread that designs filters); the design is pure, so a shared cache only costs misses.
struct StringLoopCache
{
    struct Entry
    {
        bool valid = false;
        std::array<float, 8> key {};
        std::array<float, 16> coef {};
    };
    std::array<Entry, 16> entries {};
    int next = 0;
};

// The 16 loop coefficients of the STRING mode. The loop reads its delay line at 16 taps,
// tap k kL/16 samples before the loop end L, so at harmonic m of the loop tap k turns by
// 2 pi m k / 16 and the loop's response there is sum c_k e^(i 2 pi m k / 16). With the symmetric
// layout c_k = c_(16-k) that sum is real: the taps add no delay at any harmonic and the string
// stays in tune whatever the curve. The eight values (clamped 0..1, mapped to 0.15..1 as
// v x 0.85 + 0.15) are the loop gains at harmonics 1..8; the gain at harmonic 0 (DC) is 0, and
// harmonics 9..16 mirror 7..0, so the coefficients are the 16-point cosine series of those gains.
// The set is scaled so the largest response over 128 frequencies (every sixteenth of a harmonic
// up to the eighth) is 1, which keeps the loop stable. cache may be null.
void SORBEL_make_string_loop_filter (const float in[8], float out[16], StringLoopCache* cache) noexcept;

// The loop gain one curve sample stands for, 0.15..1.
inline float string_loop_gain (float v) noexcept
{
    if (! std::isfinite (v))
        v = 1.0f;
    return std::clamp (std::clamp (v, 0.0f, 1.0f) * 0.85f + 0.15f, 0.15f, 1.0f);
}

// cos(2 pi j / 16) for any integer j.
double string_loop_cosine (int j) noexcept;
// The phase reads' passes of their own: the phases as floats (the reads' fallbacks), and the
// values that are not finite as 0.5, on a kernel path (AVX four and eight at a time: the same
// conversions and choices on every path).
// phases_as_floats returns whether every float it made is finite (then reads that fall back to
// them are all finite, and finite_or_half would change none).
bool phases_as_floats (rsplold::KernelPath path, const double* p, int count, float* out) noexcept;
void finite_or_half (rsplold::KernelPath path, float* out, int count) noexcept;
// out[k] = (float) p[k], on a kernel path (the same conversion on every path).
void doubles_to_floats (rsplold::KernelPath path, const double* p, int count, float* out) noexcept;
// Mode 1's warps: out[q] = (float) ((curve[q] - phase[q]) x depth) in double, on a kernel path
// (AVX four at a time: the same arithmetic per value on every path).
void phase_warp_offsets (rsplold::KernelPath path, const float* curve, const double* phase, int count, double depth,
                         float* out) noexcept;
// Modes 2 and 4 with their depth arrived and one level for the block: x[j] = tone[j] times
// ds + g ws w, g = keep + m d (ring: (2 m - 1) d) in double for the curve value m = curve[j], on a
// kernel path (AVX four at a time: the same arithmetic per sample on every path). tone may be x.
void steady_modulator_gains (rsplold::KernelPath path, bool ring, const float* tone, float* x, const float* curve, int count,
                             double keep, double d, float ds, float ws, float w) noexcept;

// The voice shaper's dry/wet mix with one level for the block: out[i] = wet[i] x w x ws + dry[i] x
// ds, on a kernel path (AVX eight at a time: the same arithmetic per sample on every path). out
// may be dry.
void steady_wet_dry_mix (rsplold::KernelPath path, float* out, const float* wet, const float* dry, int n, float w, float ws,
                         float ds) noexcept;

// The wet branch mix with one level for the block: dry[i] = wet[i] x ws x g + dry[i] x ds, on a
// kernel path (the same arithmetic per sample on every path). wet may not overlap dry but as dry
// itself.
void steady_branch_mix (rsplold::KernelPath path, float* dry, const float* wet, int n, float ws, float g, float ds) noexcept;

// A mode's blend with the plain tone once its amount has arrived and with one level for the
// block: out[j] = t ds + m ws w for t = tone[j] and m = (float) (keep t + d y[j]) in double, on a
// kernel path (AVX four at a time: the same arithmetic per sample on every path).
void steady_tone_blend (rsplold::KernelPath path, float* out, const float* tone, const float* y, int n, double keep, double d,
                        float ds, float ws, float w) noexcept;
}
