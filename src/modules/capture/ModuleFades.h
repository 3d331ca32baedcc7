// The two mixes every capture-family module ends with: the dry/wet law (wet min(1, 2m), dry
// min(1, 2 - 2m), so 0.5 keeps both at full level) and the 200-sample on/off crossfade.
#pragma once

#include "modules/capture/ValueStream.h"

#include <algorithm>

namespace sorbel::capture
{
inline void mix_dry_wet (float* left, float* right, const float* dryLeft, const float* dryRight,
                         ValueStream mix, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float m = mix.at (i, 1.0f);
        const float wet = std::min (1.0f, 2.0f * m);
        const float dry = std::min (1.0f, 2.0f - 2.0f * m);
        left[i] = wet * left[i] + dry * dryLeft[i];
        right[i] = wet * right[i] + dry * dryRight[i];
    }
}

// On/off fade level 0..1, moving 0.005 per sample; at 0 with the switch off the module is idle.
struct EnableFade
{
    static constexpr float kStep = 0.005f;
    float level = 0.0f;

    // Called once per sub-block before any work. False: off and faded out, leave the audio alone.
    bool begin (bool on) noexcept
    {
        if (level == 0.0f)
        {
            if (! on)
                return false;
            level = kStep;
        }
        return true;
    }

    // Whether this sub-block crossfades with the unprocessed input (and needs a copy of it).
    bool fading (bool on) const noexcept { return level < 1.0f || ! on; }

    // x = f * processed + (1 - f) * input per sample, f moving toward 1 (on) or 0 (off).
    void apply (float* left, float* right, const float* inLeft, const float* inRight, int n,
                bool on) noexcept
    {
        float f = level;
        for (int i = 0; i < n; ++i)
        {
            left[i] = f * left[i] + (1.0f - f) * inLeft[i];
            right[i] = f * right[i] + (1.0f - f) * inRight[i];
            if (on)
                f = std::min (1.0f, f + kStep);
            else
            {
                f -= kStep;
                if (f <= 0.0f)
                    f = 0.0f;
            }
        }
        level = f;
    }
};
}
