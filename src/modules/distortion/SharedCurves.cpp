#include "modules/distortion/SharedCurves.h"
#include "shapes/ShapeStore.h"

#include <juce_core/juce_core.h>

namespace sorbel::distortion
{
int SharedCurves::acquire (const NIRD_SHAPE_Store& shape, float strength, const fast_Bezier& tables) noexcept
{
    const auto take = [this] (int k) {
        ++held[(size_t) k];
        last = k;
        return k;
    };
    // A curve nobody holds any more still holds what it was built from.
    if (last >= 0 && built[(size_t) last] && curves.curve (last).holds (shape, strength))
        return take (last);
    for (int k = 0; k < kCurves; ++k)
        if (built[(size_t) k] && k != last && curves.curve (k).holds (shape, strength))
            return take (k);

    const size_t segments = shape.segments().size();
    for (int k = 0; k < kCurves; ++k)
    {
        if (held[(size_t) k] > 0)
            continue;
        // What a free curve held is not needed, only memory.
        if (curves.make_room_for (k, segments))
            built[(size_t) k] = false;
        auto& c = curves.curve (k);
        if (c.room() < segments)
            continue;
        c.build (shape, strength, tables);
        built[(size_t) k] = true;
        return take (k);
    }
    return -1;
}

void SharedCurves::release (int index) noexcept
{
    if (index < 0)
        return;
    // A release nobody took is a holder counted wrong: some curve is read after it was given up.
    jassert (held[(size_t) index] > 0);
    if (held[(size_t) index] > 0)
        --held[(size_t) index];
}
}
