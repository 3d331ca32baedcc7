// Small laws of the render core's modes 6 to 15: the harmonic multipliers of the additive modes,
// the smoothstep of their crossfades, the band-pass and all-pass sections of the resonator and
// dispersion modes, and the STRING loop's tap layout and peak gain.
#pragma once

#include "modules/ringmod/core/CurveVoiceValues.h"
#include "modules/ringmod/core/ModeState.h"
#include "modules/ringmod/core/PartialSet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace sorbel::ringmod::core
{
inline float smoothstep (float t) noexcept
{
    t = std::clamp (t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The ratio to the carrier of each of the 8 partials of HARMONICS and INHARMONIC. sp: the shape's
// SP header value (the partials stretch apart as it grows, round(sp) = 1..64); flags: the ratio
// flags ("3:2", "2", "4" or the "ALT" table set the spacing, "DIV" with any of them halves every
// multiplier); cv: active curve values or null (their curve ratio multiplies, and with its
// absolute flag the flags are ignored).
void harmonic_multipliers (float sp, int flags, const SORBEL_WarpCurveVoiceValues* cv,
                           std::array<double, kPartials>& out) noexcept;

// harmonic_multipliers, kept with the values it was made from: a voice whose shape, flags and
// curve ratio hold from run to run finds its multipliers made (the same values give the same
// multipliers).
inline const std::array<double, kPartials>& harmonic_multipliers (MultiplierMemo& kept, float sp, int flags,
                                                                  const SORBEL_WarpCurveVoiceValues* cv) noexcept
{
    const bool has_curve = cv != nullptr;
    const bool absolute = has_curve && cv->curve_ratio_absolute;
    const double ratio = has_curve ? cv->curve_ratio : 0.0;
    const auto same = [] (auto a, auto b) { return std::memcmp (&a, &b, sizeof (a)) == 0; };
    if (! (kept.made && same (kept.sp, sp) && kept.flags == flags && kept.has_curve == has_curve && kept.absolute == absolute
           && same (kept.ratio, ratio)))
    {
        harmonic_multipliers (sp, flags, cv, kept.multiplier);
        kept.made = true;
        kept.sp = sp;
        kept.flags = flags;
        kept.has_curve = has_curve;
        kept.absolute = absolute;
        kept.ratio = ratio;
    }
    return kept.multiplier;
}

// A band-pass of unity peak gain at f cycles per sample with quality q: y = b0 (x - x[n-2])
// - a1 y[n-1] - a2 y[n-2]. Returns {b0, a1, a2}.
struct BandPass
{
    double b0 = 0.0, a1 = 0.0, a2 = 0.0;
};
BandPass band_pass (double f, double q) noexcept;

// band_pass, kept with the f and q it was made for: a resonator whose band holds still from
// block to block finds its coefficients made (the same f and q give the same values).
inline BandPass band_pass (BandPassMemo& kept, double f, double q) noexcept
{
    if (! kept.made || f != kept.f || q != kept.q)
    {
        const BandPass bp = band_pass (f, q);
        kept = { true, f, q, bp.b0, bp.a1, bp.a2 };
    }
    return { kept.b0, kept.a1, kept.a2 };
}

// A second-order all-pass centred on f cycles per sample with quality q: {a1, a2}, the numerator
// being the denominator reversed.
struct AllPass
{
    double a1 = 0.0, a2 = 0.0;
};
AllPass all_pass (double f, double q) noexcept;

// One all-pass section in the form the dispersion cascade runs: y = a2 x + s1,
// s1 = a1 x - a1 y + s2, s2 = x - a2 y.
inline float all_pass_tick (float x, float a1, float a2, float* s) noexcept
{
    const float y = a2 * x + s[0];
    s[0] = a1 * x - a1 * y + s[1];
    s[1] = x - a2 * y;
    return y;
}

// The STRING loop: a delay line read at 16 taps, tap k at L - kL/16 samples behind the write
// index (linear interpolation), their sum weighted by the loop coefficients fed back into it.
struct StringTap
{
    int whole = 0;
    float frac = 0.0f;
};

inline void make_string_taps (double length, StringTap* taps) noexcept
{
    for (int k = 0; k < StringRecord::kTaps; ++k)
    {
        const double t = length - k * length / StringRecord::kTaps;
        taps[k].whole = (int) t;
        taps[k].frac = (float) (t - taps[k].whole);
    }
}

inline float read_string_tap (const StringRecord& s, const StringTap& t) noexcept
{
    constexpr int mask = StringRecord::kLine - 1;
    const float a = s.line[(s.write - t.whole) & mask];
    const float b = s.line[(s.write - t.whole - 1) & mask];
    return a + (b - a) * t.frac;
}

// The loop output (the taps weighted by the record's coefficients); `end` receives the plain
// read at the loop end, D(L).
inline float string_loop_output (const StringRecord& s, const StringTap* taps, float& end) noexcept
{
    end = read_string_tap (s, taps[0]);
    float y = s.coef[0] * end;
    for (int k = 1; k < StringRecord::kTaps; ++k)
        y += s.coef[k] * read_string_tap (s, taps[k]);
    return y;
}

inline void string_loop_write (StringRecord& s, float value) noexcept
{
    s.line[s.write] = value;
    s.write = (s.write + 1) & (StringRecord::kLine - 1);
}

// The STRING loop's peak gain over its harmonics 1..8 measured from the 16 loop coefficients
// (their response at the harmonics is real: tap k sits kL/16 before the loop end, and the layout
// is symmetric, c_k = c_(16-k)), clamped 0..1.
float string_loop_peak_measured (const float coef[16]) noexcept;
// The same from the 8 curve samples s_k (0..1) and the first coefficient alone, without a
// response evaluation: valid for a filter designed from those samples, which is the case while
// no second sample set is blended in.
float string_loop_peak_estimated (const float samples[8], float c0) noexcept;
}
