// Note table, scale records and pitch helpers shared by the Dade and Raduro 2 modules.
#include "modules/capture/PitchScale.h"

#include "modules/common/ScaleModes.h"

#include <algorithm>
#include <cmath>

namespace sorbel::capture
{
// Turns pitch settings into playback values: semitone offsets are snapped to a scale, note numbers
// become Hz and a spread control becomes a rate ratio. The note table and the scale records are
// built on first use and only read afterwards, so callers share them by reference. The other
// functions keep no state of their own.
const std::array<double, 128>& note_frequencies() noexcept
{
    static const auto table = [] {
        std::array<double, 128> t {};
        for (int k = 0; k < 128; ++k)
            t[(size_t) k] = 13.75 * std::exp2 ((k - 9) / 12.0);
        return t;
    }();
    return table;
}

const std::array<std::array<double, 13>, kScaleCount>& scale_records() noexcept
{
    static const auto records = [] {
        std::array<std::array<double, 13>, kScaleCount> r {};
        for (auto& rec : r)
        {
            rec.fill (-1.0);
            rec[12] = 12.0;
        }
        // Listed degrees count from 1, so degree 8 stores 7.0 in entry 7. Index and value of a
        // filled entry stay equal, and snap_to_scale relies on that when it adds the index to the
        // base.
        for (int s = 1; s < kScaleModeRows; ++s)
            for (int degree : scale_modes[(size_t) s])
                if (degree >= 1 && degree <= 12)
                    r[(size_t) s][(size_t) (degree - 1)] = degree - 1;
        return r;
    }();
    return records;
}

double snap_to_scale (double p, int scale) noexcept
{
    if (scale == kScaleCount - 1)
        return std::floor (p + 0.5);
    if (scale < 1 || scale >= kScaleCount - 1)
        return p;
    const auto& rec = scale_records()[(size_t) scale];
    // floor keeps x at 0 or above for negative offsets too: p = -0.3 gives base -12 and x = 11.7,
    // entry 12 is nearest, and the result is 0.
    const double base = std::floor (p / 12.0) * 12.0;
    const double x = p - base;
    int best = -1;
    double bestDistance = 0.0;
    for (int k = 0; k <= 12; ++k)
    {
        const double entry = rec[(size_t) k];
        if (entry < 0.0)
            continue;
        const double d = std::abs (x - entry);
        if (best < 0 || d < bestDistance) // strict: a tie keeps the lower degree
        {
            best = k;
            bestDistance = d;
        }
    }
    return base + best;
}

double note_to_frequency (double note) noexcept
{
    // clamp would let a NaN through to the int cast below, which is undefined for it.
    if (! std::isfinite (note))
        note = 0.0;
    note = std::clamp (note, -2.0, 129.0);
    const double fl = std::floor (note);
    const double phi = note - fl;
    const int lower = std::clamp ((int) fl, 0, 127);
    const int upper = std::clamp ((int) fl + 1, 0, 127);
    const auto& nf = note_frequencies();
    // The blend is linear in Hz: note 69.5 gives about 453.1, midway between 440 and 466.2.
    return (1.0 - phi) * nf[(size_t) lower] + phi * nf[(size_t) upper];
}

// Controls equally far from 0.5 give reciprocal ratios: 0.75 gives 1.0625 and 0.25 gives 1/1.0625.
double channel_ratio (double c) noexcept
{
    if (c > 0.5)
        return 1.0 + (c - 0.5) * 0.25;
    if (c < 0.5)
        return 1.0 / (1.0 + (0.5 - c) * 0.25);
    return 1.0;
}

int trigger_bit (int choice) noexcept
{
    // Choices 1..12 map to 2^(choice + 1); choice 13 breaks the pattern with bit 1.
    static constexpr int bits[14] = { 0, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 1 };
    return choice >= 0 && choice < 14 ? bits[choice] : 0;
}

int first_trigger_frame (const int* triggers, int bit, int n) noexcept
{
    // triggers must hold at least 67 words, as the summary is read before the scan.
    if (triggers == nullptr || bit == 0 || (triggers[66] & bit) == 0)
        return -1;
    for (int k = 0; k < std::min (n, 64); ++k)
        if ((triggers[k] & bit) != 0)
            return k;
    return 0;
}
}
