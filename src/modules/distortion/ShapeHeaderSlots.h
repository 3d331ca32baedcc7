// The header values a shape store carries for the Distortion module: the changed mark of a
// transfer shape and the three readouts of a display curve. They live in the store's pattern
// ints eS5..eS11 as float bit patterns: slots that every store copy carries along, that the
// pattern grid leaves at 0 and that the shape-file reader clears, so they never outlive the
// session in a file.
#pragma once

#include "shapes/ShapeStore.h"

#include <bit>
#include <cstdint>

namespace sorbel::distortion
{
constexpr int kChangedMarkSlot = 8;  // 1.0: rebuilt and not yet taken up
constexpr int kFirstReadingSlot = 9; // input level, output level, repeat (the shape's SP)

inline float read_header_slot (const NIRD_SHAPE_Store* store, int slot) noexcept
{
    return store != nullptr ? std::bit_cast<float> (store->eS[slot]) : 0.0f;
}

inline void write_header_slot (NIRD_SHAPE_Store* store, int slot, float value) noexcept
{
    if (store != nullptr)
        store->eS[slot] = std::bit_cast<int32_t> (value);
}
}
