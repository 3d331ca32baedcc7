// The readings a slot takes of its parameters' value streams. A stream is the node processor's
// value buffer and stride (0: element 0 holds the whole sub-block's value; 1: one value per
// sample); values are normalised 0..1.
#pragma once

#include "engine/slot/Engine_FX.h"
#include "shapes/SGProcessor.h"

#include <cmath>

namespace sorbel::slot
{
struct ParamStream
{
    const float* data = nullptr;
    int stride = 0;

    float at (int i) const noexcept { return data[stride != 0 ? i : 0]; }
    float first() const noexcept { return data[0]; }
};

// The stream of parameter i; a parameter without a processor reads as a constant 0.
inline ParamStream stream (const Engine_FX& slot, int i) noexcept
{
    static const float zero[SG_Processor::kStreamSize] = {};
    if (i < 0 || (size_t) i >= slot.sg_processors.size() || slot.sg_processors[(size_t) i] == nullptr)
        return { zero, 0 };
    const auto* p = slot.sg_processors[(size_t) i];
    return { p->out, p->stride };
}

// Element 0 of the buffer, whatever the stride.
inline float first_value (const Engine_FX& slot, int i) noexcept { return stream (slot, i).first(); }

// On when the first value is strictly above 0.5; exactly 0.5 and NaN are off.
inline bool switch_on (const Engine_FX& slot, int i) noexcept { return first_value (slot, i) > 0.5f; }

// +1 when the first value is below 0.5 or NaN, else -1.
inline float sign_of (const Engine_FX& slot, int i) noexcept
{
    return first_value (slot, i) >= 0.5f ? -1.0f : 1.0f;
}

// A whole number 0..steps: v >= 1 gives steps, v <= 0 or NaN gives 0, otherwise v * steps
// rounded half up in single precision (the nodes' own stepped-control rule).
inline int index_over (float v, int steps) noexcept { return SG_quantise (v, steps); }

inline int index_over (const Engine_FX& slot, int i, int steps) noexcept
{
    return index_over (first_value (slot, i), steps);
}

// A switch that acts only on its rising edge; the holder keeps the previous state.
struct ButtonEdge
{
    bool previous = false;

    bool rising (bool now) noexcept
    {
        const bool edge = now && ! previous;
        previous = now;
        return edge;
    }
};
}
