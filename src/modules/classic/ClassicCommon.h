// Small pieces every classic effect module shares: the parameter value stream, the denormal guard,
// the dry/wet law and the click-free on/off crossfade with its preallocated input copies.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace sorbel::classic
{
// Largest sub-block a module processes in one piece; longer calls are split by the modules.
inline constexpr int kMaxBlock = 64;

// A parameter value stream: the node's values for the sub-block and their stride (0: one value in
// element 0 for the whole sub-block; 1: one value per sample). A null pointer reads as 0.
struct FxStream
{
    const float* data = nullptr;
    int stride = 0;

    float at (int i) const noexcept { return data == nullptr ? 0.0f : data[stride != 0 ? i : 0]; }
    float first() const noexcept { return data == nullptr ? 0.0f : data[0]; }
    // The value of the last sample of an n-sample block.
    float last (int n) const noexcept { return at (std::max (n - 1, 0)); }
    bool per_sample() const noexcept { return data != nullptr && stride != 0; }
    bool constant_zero() const noexcept { return ! per_sample() && first() == 0.0f; }
    // The stream seen from sample `offset` on, for a call split into pieces.
    FxStream from (int offset) const noexcept
    {
        return { data == nullptr ? nullptr : data + (stride != 0 ? offset : 0), stride };
    }
};

// Adding and removing a tiny constant flushes values far below audibility to exactly 0, so that
// recursive paths never run on denormals.
inline float guard (float x) noexcept
{
    return (x + 1e-18f) - 1e-18f;
}

inline double guard (double x) noexcept
{
    return (x + 1e-18) - 1e-18;
}

// clamp that also maps NaN to the lower bound, for values that end up as indices or lengths.
inline float clamp_safe (float x, float lo, float hi) noexcept
{
    return x >= lo ? (x <= hi ? x : hi) : lo;
}

inline double clamp_safe (double x, double lo, double hi) noexcept
{
    return x >= lo ? (x <= hi ? x : hi) : lo;
}

// Dry/wet law: m = 0.5 gives both sides at full level.
inline float wet_gain (float m) noexcept { return std::min (1.0f, 2.0f * m); }
inline float dry_gain (float m) noexcept { return std::min (1.0f, 2.0f - 2.0f * m); }

// output = wet(m) * processed + dry(m) * dry, with m read per sample from the stream. The caller
// skips it for a constant mix of exactly 1.
inline void mix_dry_wet (float* out, const float* dry, const FxStream& mix, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float m = mix.at (i);
        out[i] = wet_gain (m) * out[i] + dry_gain (m) * dry[i];
    }
}

// The on/off crossfade of a module: the level moves by 0.005 per sample (200 samples from off to
// on) and the output is blended with a copy of the unprocessed input while it moves.
class OnOffFade
{
public:
    static constexpr float kStep = 0.005f;

    float level = 0.0f; // 0..1; the slot counts the effect as active while it is above 1e-6

    // Whether the module runs at all in this block: off and silent passes the block untouched;
    // switching on from silence starts the level at one step.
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

    // Whether the input must be copied for the crossfade of this block.
    bool needs_copy (bool on) const noexcept { return level < 1.0f || ! on; }

    void keep_input (const float* left, const float* right, int n) noexcept
    {
        std::memcpy (copy_left.data(), left, sizeof (float) * (size_t) n);
        std::memcpy (copy_right.data(), right, sizeof (float) * (size_t) n);
    }

    // output = level * output + (1 - level) * copy, moving the level after every sample.
    void apply (float* left, float* right, int n, bool on) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const float f = level;
            left[i] = f * left[i] + (1.0f - f) * copy_left[(size_t) i];
            right[i] = f * right[i] + (1.0f - f) * copy_right[(size_t) i];
            level = on ? std::min (1.0f, f + kStep) : std::max (0.0f, f - kStep);
        }
    }

    std::array<float, kMaxBlock> copy_left {};
    std::array<float, kMaxBlock> copy_right {};
};

// Four-point cubic Hermite read between x0 and x1 at fraction t.
inline float hermite (float xm1, float x0, float x1, float x2, float t) noexcept
{
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    return x0 + t * (c1 + t * (c2 + t * c3));
}
}
