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

// What a parameter without a processor reads: a constant 0.
inline constexpr float kNoProcessorStream[SG_Processor::kStreamSize] = {};

// The stream of parameter i; a parameter without a processor reads as a constant 0.
inline ParamStream stream (const Engine_FX& slot, int i) noexcept
{
    if (i < 0 || (size_t) i >= slot.sg_processors.size() || slot.sg_processors[(size_t) i] == nullptr)
        return { kNoProcessorStream, 0 };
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

// index_over's number by a shorter road, for a holder reading a dozen stepped controls a
// sub-block: between the two ends (v + 0.5 / steps) * steps is positive and below steps + 1, so
// the truncating conversion is the floor and needs no clamp.
inline int index_over_unit (float v, int steps) noexcept
{
    if (v >= 1.0f)
        return steps;
    if (! (v > 0.0f)) // also NaN
        return 0;
    const float s = static_cast<float> (steps);
    return static_cast<int> ((v + 0.5f / s) * s);
}

// The readings above of a slot whose processor list was found, once, to reach past every index
// the reader is asked for (a holder reading dozens of parameters a sub-block checks the list's
// length once, not at each reading). Made only after that check: see covers.
class CoveredReadings
{
public:
    explicit CoveredReadings (const Engine_FX& slot) noexcept : processors (slot.sg_processors.data()) {}

    // Whether the slot's list reaches parameter count - 1.
    static bool covers (const Engine_FX& slot, int count) noexcept { return slot.sg_processors.size() >= (size_t) count; }

    ParamStream stream (int i) const noexcept
    {
        const auto* p = processors[i];
        return p != nullptr ? ParamStream { p->out, p->stride } : ParamStream { kNoProcessorStream, 0 };
    }
    float first_value (int i) const noexcept { return stream (i).first(); }
    bool switch_on (int i) const noexcept { return first_value (i) > 0.5f; }
    int index_over (int i, int steps) const noexcept { return sorbel::slot::index_over (first_value (i), steps); }

private:
    const SG_Processor* const* processors;
};

// The same readings through the bound test of each (for a list that may be short).
class CheckedReadings
{
public:
    explicit CheckedReadings (const Engine_FX& s) noexcept : slot (s) {}

    ParamStream stream (int i) const noexcept { return sorbel::slot::stream (slot, i); }
    float first_value (int i) const noexcept { return sorbel::slot::first_value (slot, i); }
    bool switch_on (int i) const noexcept { return sorbel::slot::switch_on (slot, i); }
    int index_over (int i, int steps) const noexcept { return sorbel::slot::index_over (slot, i, steps); }

private:
    const Engine_FX& slot;
};

// f (readings) with the covered readings when the slot's list reaches parameters 0..count-1, else
// with the checked ones: f is a generic lambda, made once for each.
template <class F>
decltype (auto) with_readings (const Engine_FX& slot, int count, F&& f)
{
    if (CoveredReadings::covers (slot, count))
        return f (CoveredReadings (slot));
    return f (CheckedReadings (slot));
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
