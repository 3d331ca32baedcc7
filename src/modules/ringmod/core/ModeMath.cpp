// Laws of the render core's modes 6 to 15.
#include "modules/ringmod/core/ModeMath.h"
#include "modules/ringmod/core/RenderCoreMath.h"

#include <numbers>

namespace sorbel::ringmod::core
{
void harmonic_multipliers (float sp, int flags, const SORBEL_WarpCurveVoiceValues* cv,
                           std::array<double, kPartials>& out) noexcept
{
    // A non-finite sp counts as 1, so the stretch runs from 1 (n = 1) to 10 (n = 64).
    const double n = std::isfinite (sp) ? std::clamp (std::round ((double) sp), 1.0, 64.0) : 1.0;
    const double stretch = (n + 6.0) / 7.0;
    const bool absolute = cv != nullptr && cv->curve_ratio_absolute;
    // Clearing the flags here, before spacing and halving are derived, leaves an absolute curve
    // ratio with a spacing of 1 and the SP stretch alone.
    if (absolute)
        flags = 0;
    double spacing;
    // ALT replaces the product of the other flags: low bits of 2 give 1.5^2 = 2.25, while 3:2 with
    // 4 and no ALT gives 6.
    if ((flags & kRatioAlt) != 0)
        spacing = std::pow (1.5, (double) (flags & 7));
    else
        spacing = ((flags & kRatio3to2) ? 1.5 : 1.0) * ((flags & kRatio2) ? 2.0 : 1.0) * ((flags & kRatio4) ? 4.0 : 1.0);
    const bool halve = (flags & kRatioDiv) != 0 && (flags & (kRatio3to2 | kRatio2 | kRatio4 | kRatioAlt)) != 0;
    double ratio = 1.0;
    if (cv != nullptr && std::isfinite (cv->curve_ratio) && cv->curve_ratio > 0.0)
        ratio = cv->curve_ratio;
    for (int k = 0; k < kPartials; ++k)
    {
        // Halving follows the rounding, so half-integers survive: spacing 1.5, stretch 1 and k = 1
        // give 2.5, rounded to 3, then 1.5 with DIV.
        double m = std::max (1.0, std::round (k * spacing * stretch + 1.0));
        if (halve)
            m *= 0.5;
        out[(size_t) k] = m * ratio;
    }
}

BandPass band_pass (double f, double q) noexcept
{
    const double w = 2.0 * std::numbers::pi * f;
    const double alpha = std::sin (w) / (2.0 * q);
    // With f between 0 and 0.5 and q above 0, alpha is positive and the last coefficient stays
    // inside +-1, which keeps the recursion stable.
    const double norm = 1.0 / (1.0 + alpha);
    return { alpha * norm, -2.0 * std::cos (w) * norm, (1.0 - alpha) * norm };
}

AllPass all_pass (double f, double q) noexcept
{
    const double w = 2.0 * std::numbers::pi * f;
    const double alpha = std::sin (w) / (2.0 * q);
    const double norm = 1.0 / (1.0 + alpha);
    return { -2.0 * std::cos (w) * norm, (1.0 - alpha) * norm };
}

float string_loop_peak_measured (const float coef[16]) noexcept
{
    double peak = 0.0;
    for (int m = 1; m <= 8; ++m)
    {
        double re = 0.0;
        for (int k = 0; k < 16; ++k)
            re += coef[k] * string_loop_cosine (m * k);
        peak = std::max (peak, std::abs (re));
    }
    return std::isfinite (peak) ? (float) std::clamp (peak, 0.0, 1.0) : 0.0f;
}

float string_loop_peak_estimated (const float samples[8], float c0) noexcept
{
    float g[8];
    float top = 0.0f, sum = 0.0f;
    for (int k = 0; k < 8; ++k)
    {
        g[k] = string_loop_gain (samples[k]);
        top = std::max (top, g[k]);
        // Gains 1 to 7 count twice for their mirrored halves, the eighth once. 16 c0 / sum thus
        // recovers the design's scale: eight gains of 1 sum to 15, and c0 = 0.9375 gives a peak of
        // 1. All-zero gains make 0 / 0, caught below as 0.
        sum += k < 7 ? 2.0f * g[k] : g[k];
    }
    const float h = 16.0f * c0 * top / sum;
    return std::isfinite (h) ? std::clamp (h, 0.0f, 1.0f) : 0.0f;
}
}
