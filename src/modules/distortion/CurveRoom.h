// N transfer curves built in place with N spares beside them, so that a shape larger than any
// before is built without allocating: the worker offers curves with room, a curve with too little
// trades places with a spare that has enough, and the room every build can count on is published
// for any thread to read. Nothing here allocates on the audio side.
#pragma once

#include "modules/distortion/PreparedCurve.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace sorbel::distortion
{
template <int N>
class CurveRoom
{
public:
    CurveRoom()
    {
        for (auto& c : curves)
            c = std::make_unique<PreparedCurve>();
        publish_room();
    }

    PreparedCurve& curve (int k) noexcept { return *curves[(size_t) k]; }
    const PreparedCurve& curve (int k) const noexcept { return *curves[(size_t) k]; }
    // The curve's place, for a caller that trades a curve made elsewhere in (then publish_room).
    std::unique_ptr<PreparedCurve>& place (int k) noexcept { return curves[(size_t) k]; }

    // Segments a build can count on without allocating (any thread may ask).
    size_t room() const noexcept { return room_segments.load (std::memory_order_relaxed); }

    // Gives every curve room for `segments` segments (allocates; not for the audio thread).
    void reserve (size_t segments)
    {
        for (auto& c : curves)
            c->reserve (segments);
        publish_room();
    }

    // Every curve made anew, lean or not, with the room it had; the spares are dropped
    // (allocates; not for the audio thread).
    void renew (bool lean)
    {
        for (auto& c : curves)
        {
            const size_t kept = c->room();
            c = std::make_unique<PreparedCurve>();
            c->lean = lean;
            c->reserve (kept);
        }
        for (auto& spare : spares)
            spare.reset();
        publish_room();
    }

    // Worker side: a curve with room for `segments` segments, to offer.
    static std::unique_ptr<PreparedCurve> make_room (size_t segments, bool lean = false)
    {
        auto room = std::make_unique<PreparedCurve>();
        room->lean = lean;
        room->reserve (segments);
        return room;
    }

    // Audio side: keeps `room` as a spare when it has more room than the smallest spare held now;
    // `room` gets back what it replaces (or itself), to be freed off the audio thread.
    void offer_room (std::unique_ptr<PreparedCurve>& room) noexcept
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

    // Before building a shape of `segments` into curve k: a spare with room for it takes the
    // curve's place when the curve has too little. True when they traded (what the curve held is
    // gone: it is built anew, only its memory was needed).
    bool make_room_for (int k, size_t segments) noexcept
    {
        auto& c = curves[(size_t) k];
        if (c->room() >= segments)
            return false;
        for (auto& spare : spares)
            if (spare != nullptr && spare->room() >= segments)
            {
                c.swap (spare);
                publish_room();
                return true;
            }
        return false;
    }

    void publish_room() noexcept
    {
        // Each build needs one curve with room: a shape of n segments is built without allocating
        // while N of the curves and spares hold n, so the N-th largest room is the promise.
        std::array<size_t, size_t (2 * N)> rooms {};
        for (size_t k = 0; k < (size_t) N; ++k)
        {
            rooms[k] = curves[k]->room();
            rooms[(size_t) N + k] = spares[k] != nullptr ? spares[k]->room() : 0;
        }
        std::nth_element (rooms.begin(), rooms.begin() + (N - 1), rooms.end(), std::greater<>());
        room_segments.store (rooms[(size_t) (N - 1)], std::memory_order_relaxed);
    }

private:
    std::array<std::unique_ptr<PreparedCurve>, size_t (N)> curves;
    std::array<std::unique_ptr<PreparedCurve>, size_t (N)> spares;
    std::atomic<size_t> room_segments { 0 };
};
}
