// "MIX EQ": recipe tables, the precomputed morph table and the per-sample interpolated chain.
#include "modules/multifx/SORBEL_ZIV_MIX_EQ.h"

#include "modules/multifx/MultiFxCommon.h"

#include <algorithm>
#include <cmath>

namespace
{
using Band = SORBEL_ZIV_MIX_EQ::Band;
using Kind = SORBEL_ZIV_MIX_EQ::BandKind;
using Recipe = SORBEL_ZIV_MIX_EQ::Recipe;

// Runs a stereo signal through four biquad bands in series whose shape morphs with FREQ, from flat
// to the recipe at the middle and beyond it at the top. recipe() picks the bands and mirrors them
// for INV, and design_band() turns each into coefficients for a grid of FREQ positions. That work
// happens when the table is built, so filter_MIX_EQ() only blends two neighbouring entries per
// sample. The table depends on the sample rate and must be rebuilt with it.
constexpr Band HP (float f) { return { Kind::high_pass, f, 0.707f, 0.0f }; }
constexpr Band LP (float f) { return { Kind::low_pass, f, 0.707f, 0.0f }; }
constexpr Band PK (float f, float q, float g) { return { Kind::peak, f, q, g }; }
constexpr Band LS (float f, float g) { return { Kind::low_shelf, f, 0.707f, g }; }
constexpr Band HS (float f, float g) { return { Kind::high_shelf, f, 0.707f, g }; }
constexpr Band NO {};

// [VAR][selector]: bands fill slots 0..3 in order.
constexpr std::array<std::array<Recipe, 12>, 2> kRecipes { {
    { {
        { HP (80), NO, NO, NO },
        { HP (160), PK (280, 0.85f, -1.5f), NO, NO },
        { PK (260, 0.78f, -5), PK (520, 1.0f, -1.5f), NO, NO },
        { PK (820, 0.62f, -4.5f), PK (1850, 0.82f, -2), NO, NO },
        { LS (180, -1.5f), PK (420, 0.88f, -4), NO, NO },
        { PK (2800, 0.95f, -4), PK (5200, 0.82f, -2), NO, NO },
        { HP (90), LP (11000), PK (1500, 0.8f, 1.5f), NO },
        { HP (110), LS (180, -3), PK (320, 0.82f, -2.5f), NO },
        { PK (2200, 0.68f, -3.5f), PK (4500, 0.95f, -2), HS (7500, -1), NO },
        { HP (55), PK (3200, 0.85f, 2.5f), HS (8000, 1.5f), NO },
        { LS (220, -2.5f), PK (550, 0.9f, -1.5f), HS (9000, 2.5f), NO },
        { HP (110), PK (2500, 0.78f, -3), HS (6500, -4), LP (14000) },
    } },
    { {
        { HP (120), NO, NO, NO },
        { HP (110), PK (390, 0.85f, -1.5f), NO, NO },
        { PK (340, 0.78f, -5), PK (680, 1.0f, -1.5f), NO, NO },
        { PK (1100, 0.62f, -4.5f), PK (2400, 0.82f, -2), NO, NO },
        { LS (240, -1.5f), PK (560, 0.88f, -4), NO, NO },
        { PK (2100, 0.95f, -4), PK (4100, 0.82f, -2), NO, NO },
        { HP (120), LP (8500), PK (2200, 0.8f, 1.5f), NO },
        { HP (75), LS (140, -3), PK (250, 0.82f, -2.5f), NO },
        { PK (1500, 0.68f, -3.5f), PK (3300, 0.95f, -2), HS (6500, -1), NO },
        { HP (75), PK (4200, 0.85f, 2.5f), HS (10000, 1.5f), NO },
        { LS (320, -2.5f), PK (750, 0.9f, -1.5f), HS (12000, 2.5f), NO },
        { HP (160), PK (1800, 0.78f, -3), HS (5200, -4), LP (11000) },
    } },
} };

bool is_pass (Kind k) noexcept { return k == Kind::high_pass || k == Kind::low_pass; }
bool has_gain (Kind k) noexcept { return k == Kind::peak || k == Kind::low_shelf || k == Kind::high_shelf; }

// Passes the input through unchanged. Any state left from earlier coefficients drains out of
// tick() within two samples.
void identity (float* out) noexcept
{
    out[0] = 1.0f;
    out[1] = out[2] = out[3] = out[4] = 0.0f;
}

// Divides by a0 once here so that tick() needs no division. The order is b0, b1, b2, a1, a2.
void store (float* out, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    out[0] = (float) (b0 / a0);
    out[1] = (float) (b1 / a0);
    out[2] = (float) (b2 / a0);
    out[3] = (float) (a1 / a0);
    out[4] = (float) (a2 / a0);
}

float tick (const float* c, float& s1, float& s2, float x) noexcept
{
    const float y = c[0] * x + s1;
    // Transposed direct form II: s1 takes the old s2, so it has to be updated first.
    s1 = c[1] * x - c[3] * y + s2;
    s2 = c[2] * x - c[4] * y;
    return y;
}
}

SORBEL_ZIV_MIX_EQ::SORBEL_ZIV_MIX_EQ (double rate)
: sample_rate (rate), table (kTableSize, 0.0f)
{
    buildCoefficientTable();
}

void SORBEL_ZIV_MIX_EQ::set_Samplerate (double rate)
{
    // Set before the build, which reads it for every design. The filter states are cleared
    // afterwards because they belong to the old coefficients.
    sample_rate = rate;
    buildCoefficientTable();
    clear_state();
}

void SORBEL_ZIV_MIX_EQ::clear_state() noexcept
{
    left_s1 = {};
    left_s2 = {};
    right_s1 = {};
    right_s2 = {};
}

SORBEL_ZIV_MIX_EQ::Recipe SORBEL_ZIV_MIX_EQ::recipe (int selector, bool var, bool inv) noexcept
{
    // A copy, so mirroring leaves the table untouched. Under INV, selector 1 turns its 160 Hz
    // high-pass into a low-pass and its -1.5 dB peak into +1.5 dB. Selector 6 has two pass
    // filters, so both stay and only the peak's gain flips.
    Recipe r = kRecipes[var ? 1 : 0][(size_t) std::clamp (selector, 0, kSelectors - 1)];
    if (! inv)
        return r;

    // Mirroring: a lone pass filter turns round (high-pass <-> low-pass); the gains of the
    // first three bands change sign either way.
    const auto passCount = std::count_if (r.begin(), r.end(), [] (const Band& b) { return is_pass (b.kind); });
    for (size_t k = 0; k < r.size(); ++k)
    {
        Band& b = r[k];
        if (passCount == 1 && is_pass (b.kind))
            b.kind = b.kind == Kind::high_pass ? Kind::low_pass : Kind::high_pass;
        else if (k < 3 && has_gain (b.kind))
            b.gain = -b.gain;
    }
    return r;
}

// Bands of one position lie next to each other, and positions follow within a selector. The next
// position of the same band is therefore kBands * kCoefs floats further on, a step filter_MIX_EQ()
// relies on. Nothing is range-checked here, so callers must clamp.
size_t SORBEL_ZIV_MIX_EQ::index_of (int variant, int selector, int position, int band) noexcept
{
    return ((((size_t) variant * kSelectors + (size_t) selector) * kPositions + (size_t) position) * kBands
            + (size_t) band) * kCoefs;
}

const float* SORBEL_ZIV_MIX_EQ::coefficients (int variant, int selector, int position, int band) const noexcept
{
    return table.data() + index_of (variant, selector, position, band);
}

void SORBEL_ZIV_MIX_EQ::buildCoefficientTable()
{
    for (int variant = 0; variant < kVariants; ++variant)
        for (int sel = 0; sel < kSelectors; ++sel)
        {
            // Bit 0 is VAR and bit 1 is INV; filter_MIX_EQ() must build its variant number the
            // same way.
            const Recipe r = recipe (sel, (variant & 1) != 0, (variant & 2) != 0);
            for (int pos = 0; pos < kPositions; ++pos)
                for (int band = 0; band < kBands; ++band)
                    design_band (r[(size_t) band], sample_rate, pos,
                                 table.data() + index_of (variant, sel, pos, band));
        }
}

void SORBEL_ZIV_MIX_EQ::design_band (const Band& band, double rate, int position, float* out) noexcept
{
    // Position 0 is flat for every kind, so small FREQ values fade in from an unchanged signal.
    if (position == 0 || band.kind == Kind::none)
    {
        identity (out);
        return;
    }
    const double I = position / (double) (kPositions - 1);
    const double L = 0.45 * rate;
    // Keeping frequencies below 0.45 x rate stays clear of half the rate, where the tangent used
    // below runs to infinity.
    const double M = std::clamp ((double) band.freq, 10.0, L);
    const double Q = std::clamp ((double) band.q, 0.2, 4.0);
    const double q = 1.0 / Q;
    const auto holdCutoff = [L] (double c) { return std::clamp (c, 10.0, L); };

    switch (band.kind)
    {
        case Kind::high_pass:
        {
            // Climbs from 10 Hz to F at the middle, on to 2F at the top.
            const double c = holdCutoff (I <= 0.5 ? 10.0 * std::pow (M / 10.0, 2.0 * I)
                                                  : M * std::pow (std::clamp (2.0 * M, 10.0, L) / M, 2.0 * I - 1.0));
            // The tangent compensates the bilinear transform's frequency warping, so the corner
            // lands on c. An 80 Hz recipe has c = 28.3 Hz at I = 0.25 and 113 Hz at I = 0.75.
            const double t = std::tan (M_PI * c / rate);
            const double z = 1.0 / (1.0 + q * t + t * t);
            store (out, z, -2.0 * z, z, 1.0, 2.0 * z * (t * t - 1.0), z * (1.0 - q * t + t * t));
            return;
        }
        case Kind::low_pass:
        {
            // Falls from 20 kHz (or 0.45 x rate) to F at the middle, on to F / 2 at the top.
            const double N = std::max (M, std::min (L, 20000.0));
            // At 48 kHz an 11000 Hz recipe gives about 14832 Hz at I = 0.25, 11000 at 0.5 and 7778
            // at 0.75.
            const double c = holdCutoff (I <= 0.5 ? M * std::pow (N / M, 1.0 - 2.0 * I)
                                                  : M * std::pow (std::clamp (M / 2.0, 10.0, L) / M, 2.0 * I - 1.0));
            const double k = 1.0 / std::tan (M_PI * c / rate);
            const double z = 1.0 / (1.0 + q * k + k * k);
            store (out, z, 2.0 * z, z, 1.0, 2.0 * z * (1.0 - k * k), z * (1.0 - q * k + k * k));
            return;
        }
        case Kind::peak:
        case Kind::low_shelf:
        case Kind::high_shelf:
            break;
        case Kind::none:
            identity (out);
            return;
    }

    // Gain scale 0 at the bottom, the recipe's gain at the middle, twice it at the top.
    const double scale = std::min (1.0, 2.0 * I) + (I > 0.5 ? 2.0 * (I - 0.5) : 0.0);
    // Dividing by 40 rather than 20 makes A the square root of the band's amplitude gain, as the
    // formulas below apply it twice. A -4 dB recipe is at -2 dB for I = 0.25, -4 at 0.5 and -8 at
    // 1. The lower bound keeps A above 0 for the divisions.
    const double A = std::max (std::pow (10.0, band.gain * scale / 40.0), std::pow (10.0, -7.5));
    // Peaks and shelves keep their frequency at every position; only their gain morphs.
    const double w = 2.0 * M_PI * M / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * Q);
    const double sa = 2.0 * std::sqrt (A) * alpha;
    if (band.kind == Kind::peak)
        store (out, 1.0 + alpha * A, -2.0 * cw, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cw, 1.0 - alpha / A);
    else if (band.kind == Kind::low_shelf)
        store (out, A * ((A + 1.0) - (A - 1.0) * cw + sa), 2.0 * A * ((A - 1.0) - (A + 1.0) * cw),
               A * ((A + 1.0) - (A - 1.0) * cw - sa), (A + 1.0) + (A - 1.0) * cw + sa,
               -2.0 * ((A - 1.0) + (A + 1.0) * cw), (A + 1.0) + (A - 1.0) * cw - sa);
    else
        store (out, A * ((A + 1.0) + (A - 1.0) * cw + sa), -2.0 * A * ((A - 1.0) + (A + 1.0) * cw),
               A * ((A + 1.0) + (A - 1.0) * cw - sa), (A + 1.0) - (A - 1.0) * cw + sa,
               2.0 * ((A - 1.0) - (A + 1.0) * cw), (A + 1.0) - (A - 1.0) * cw - sa);
}

void SORBEL_ZIV_MIX_EQ::filter_MIX_EQ (float* left, float* right, const float* freq, int64_t freqStride,
                                       int selector, bool var, bool inv, int64_t n) noexcept
{
    // Without a control signal the audio is left as it is. Clearing the states means that
    // filtering resumes later without remnants of old audio.
    if (freq == nullptr)
    {
        clear_state();
        return;
    }
    const int variant = (inv ? 2 : 0) + (var ? 1 : 0);
    const int sel = std::clamp (selector, 0, kSelectors - 1);
    for (int64_t i = 0; i < n; ++i)
    {
        const float x = sorbel::multifx::control_at (freq, freqStride, i);
        if (x <= 0.0f)
        {
            clear_state();
            continue;
        }
        const float p = 256.0f * x;
        const float fl = std::floor (p);
        // x = 0.3 gives p = 76.8, so positions 76 and 77 are blended with phi = 0.8. At x = 1 the
        // pair is 255 and 256 with phi = 1, which reaches the last position without reading past
        // it.
        const int pos = std::min ((int) fl, 255);
        const float phi = fl >= 256.0f ? 1.0f : p - fl;

        float l = left[i];
        float r = right[i];
        for (int band = 0; band < kBands; ++band)
        {
            const float* c0 = coefficients (variant, sel, pos, band);
            const float* c1 = c0 + kBands * kCoefs; // same band, next position
            float c[kCoefs];
            // The stable region of a biquad's a1 and a2 is a triangle, so any point on the line
            // between two stable designs is stable as well.
            for (int k = 0; k < kCoefs; ++k)
                c[k] = c0[k] + phi * (c1[k] - c0[k]);
            const auto b = (size_t) band;
            // Each band feeds the next. Both sides share the blended coefficients but keep
            // separate states.
            l = tick (c, left_s1[b], left_s2[b], l);
            r = tick (c, right_s1[b], right_s2[b], r);
        }
        left[i] = l;
        right[i] = r;
    }
}
