// State-variable tone filter shared by the two reverb modules.
#include "modules/classic/ToneFilter.h"

#include "modules/classic/ClassicCommon.h"

#include <algorithm>

namespace sorbel::classic
{
// Blends low-pass, high-pass and unfiltered signal, with weights and coefficients that set_color
// computes and process applies to both sides. The filter memory is kept per side and survives a
// colour change. Until set_color has run, the weights pass the input through as dry signal.
void ToneFilter::set_color (float c, double sampleRate) noexcept
{
    c = clamp_safe (c, 0.0f, 1.0f);
    if (c < 0.5f)
    {
        high_weight = 0.0f;
        dry_weight = 2.0f * c;
        low_weight = 1.0f - 2.0f * c;
    }
    else if (c == 0.5f)
    {
        high_weight = 0.0f;
        dry_weight = 1.0f;
        low_weight = 0.0f;
    }
    else
    {
        low_weight = 0.0f;
        dry_weight = 1.0f - 2.0f * (c - 0.5f);
        high_weight = 2.0f * (c - 0.5f);
    }

    const float rate = (float) sampleRate;
    const float s = 0.3f * c + 0.19f;
    raw_cutoff = 0.22f * rate * s * s + 0.2f;
    cutoff = std::clamp (raw_cutoff, 41.0f, 10000.0f);
    // A polynomial sine of the normalised cutoff.
    const float a = std::min (cutoff / (2.0f * rate), 0.25f) * 3.141f;
    const float a2 = a * a;
    frequency = 2.0f * a * (1.0f + a2 * (-0.16605f + 0.00761f * a2));
    damping = guard (std::min ({ 2.0f / frequency - frequency / 2.0f, 2.0f, 0.66251934f }));
}

float ToneFilter::process (int side, float input) noexcept
{
    auto& s = sides[(size_t) side];
    const float x = std::clamp (guard (input), -1.0f, 1.0f);
    // The order matters: notch and low use the band of the previous sample, high needs the new
    // low, and band is updated last. The cubic term grows with band and holds back its peaks.
    s.notch = x - damping * s.band;
    s.low = guard (s.low + frequency * s.band);
    s.high = s.notch - s.low;
    s.band = guard (s.band + frequency * s.high - kDrive * s.band * s.band * s.band);
    return guard (low_weight * s.low + high_weight * s.high + dry_weight * input);
}
}
