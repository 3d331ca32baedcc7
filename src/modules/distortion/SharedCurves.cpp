#include "modules/distortion/SharedCurves.h"
#include "shapes/ShapeStore.h"

#include <algorithm>

namespace sorbel::distortion
{
SharedCurves::SharedCurves()
{
    for (auto& c : curves)
        c = std::make_unique<PreparedCurve>();
}

int SharedCurves::acquire (const NIRD_SHAPE_Store& shape, float strength, const fast_Bezier& tables) noexcept
{
    const auto take = [this] (int k) {
        ++held[(size_t) k];
        last = k;
        return k;
    };
    // A curve nobody holds any more still holds what it was built from.
    if (last >= 0 && built[(size_t) last] && curves[(size_t) last]->holds (shape, strength))
        return take (last);
    for (int k = 0; k < kCurves; ++k)
        if (built[(size_t) k] && k != last && curves[(size_t) k]->holds (shape, strength))
            return take (k);

    const size_t segments = shape.segments().size();
    for (int k = 0; k < kCurves; ++k)
    {
        if (held[(size_t) k] > 0)
            continue;
        auto& c = curves[(size_t) k];
        if (c->room() < segments)
            for (auto& spare : spares)
                if (spare != nullptr && spare->room() >= segments)
                {
                    // What the free curve held is not needed, only memory.
                    c.swap (spare);
                    built[(size_t) k] = false;
                    publish_room();
                    break;
                }
        if (c->room() < segments)
            continue;
        c->build (shape, strength, tables);
        built[(size_t) k] = true;
        return take (k);
    }
    return -1;
}

void SharedCurves::release (int index) noexcept
{
    if (index >= 0 && held[(size_t) index] > 0)
        --held[(size_t) index];
}

void SharedCurves::reserve (size_t segments)
{
    for (auto& c : curves)
        c->reserve (segments);
    publish_room();
}

std::unique_ptr<PreparedCurve> SharedCurves::make_room (size_t segments)
{
    auto room = std::make_unique<PreparedCurve>();
    room->reserve (segments);
    return room;
}

void SharedCurves::offer_room (std::unique_ptr<PreparedCurve>& room) noexcept
{
    if (room == nullptr)
        return;
    auto* smallest = &spares[0];
    for (auto& s : spares)
        if (s == nullptr || (*smallest != nullptr && s->room() < (*smallest)->room()))
        {
            smallest = &s;
            if (s == nullptr)
                break;
        }
    if (*smallest == nullptr || (*smallest)->room() < room->room())
    {
        smallest->swap (room);
        publish_room();
    }
}

void SharedCurves::publish_room() noexcept
{
    // A build needs one free curve with room: the set answers every shape of n segments without
    // allocating while kCurves of the curves and spares hold n, the kCurves-th largest room.
    std::array<size_t, 2 * kCurves> rooms {};
    for (int k = 0; k < kCurves; ++k)
    {
        rooms[(size_t) k] = curves[(size_t) k]->room();
        rooms[(size_t) (kCurves + k)] = spares[(size_t) k] != nullptr ? spares[(size_t) k]->room() : 0;
    }
    std::nth_element (rooms.begin(), rooms.begin() + (kCurves - 1), rooms.end(), std::greater<>());
    room_segments.store (rooms[(size_t) (kCurves - 1)], std::memory_order_relaxed);
}
}
