// Notch bank of the sub-effect path.
#include "modules/ringmod/sub/SubEqualiser.h"

#include <algorithm>
#include <cmath>

namespace sorbel::ringmod
{
// Builds, tunes and runs peaking bands in series on one stereo buffer, so a band filters what the
// bands before it left; filter() remembers its last three values and recomputes coefficients when
// one of them changes.
SubEqualiser::SubEqualiser (bool withBands)
{
    if (withBands)
        for (auto& b : bands)
            b = std::make_unique<ParametricEQ>();
}

void SubEqualiser::set_Samplerate (double rate) noexcept
{
    for (auto& b : bands)
        if (b != nullptr)
            b->set_Samplerate (rate);
}

void SubEqualiser::filter (float* left, float* right, int n, float gainValue, float positionValue,
                           float widthValue) noexcept
{
    // Values come from parameter streams; a non-finite one counts as 0 rather than poisoning
    // every band's coefficients.
    auto finite = [] (float v) { return std::isfinite (v) ? v : 0.0f; };
    const float a = finite (gainValue), b = finite (positionValue), c = finite (widthValue);
    // The stored values start at -1, outside 0..1, so a first call with values in that range tunes
    // the bands.
    if (a != last_gain || b != last_position || c != last_width)
    {
        last_gain = a;
        last_position = b;
        last_width = c;
        centre = 2490.0f * b + 10.0f;
        // 0.5 gives -8 dB, and from 0.75 upward the clamp holds the depth at -12 dB.
        const float dB = std::clamp (-16.0f * a, -12.0f, 12.0f);
        const float q = 3.0f * c * c + 0.3f;
        for (int k = 0; k < kBands; ++k)
            if (auto* band = bands[(size_t) k].get())
            {
                band->set_frequency (centre + kSpacingHz * (float) k);
                band->set_Q (q);
                band->set_gain (dB);
                band->updateCoefficients();
            }
    }
    if (n < 1)
        return;
    for (auto& band : bands)
        if (band != nullptr)
            band->process (left, right, n);
}
}
