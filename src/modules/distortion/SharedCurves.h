// One set of cached transfer curves for many voice shapers that shape with the same shape at the
// same strength (the oscillator's voice shapers): a curve is built once and every shaper that
// asks for the same values reads it, so the set, not each shaper, holds the memory of the blends.
// Audio thread only, but for the room the worker makes; nothing here allocates on the audio side.
#pragma once

#include "modules/distortion/CurveRoom.h"
#include "modules/distortion/PreparedCurve.h"

#include <array>
#include <cstddef>
#include <memory>

class fast_Bezier;
class NIRD_SHAPE_Store;

namespace sorbel::distortion
{
class SharedCurves
{
public:
    // Curves held at once: the one every shaper reads, the next one while they crossfade to it,
    // and a few held by shapers that missed changes (silent voices keep what they last played).
    static constexpr int kCurves = 6;

    // The curve build (shape, strength) gives: one held already that holds those values, else one
    // built now into a curve nobody holds that has room for the shape. Counts the caller as a
    // holder; -1 (and nothing built) when none is free with room.
    int acquire (const NIRD_SHAPE_Store& shape, float strength, const fast_Bezier& tables) noexcept;
    // The caller no longer reads curve `index` (nothing for -1).
    void release (int index) noexcept;
    const PreparedCurve& curve (int index) const noexcept { return curves.curve (index); }
    int holders (int index) const noexcept { return held[(size_t) index]; }

    // ---- room, as each Distortion keeps it for its own curves
    // Segments every curve of the set has room for, counting the spares (any thread may ask).
    size_t room() const noexcept { return curves.room(); }
    // Gives every curve room for `segments` segments (allocates; not for the audio thread).
    void reserve (size_t segments) { curves.reserve (segments); }
    // Worker side: a curve with room for `segments` segments, to offer.
    static std::unique_ptr<PreparedCurve> make_room (size_t segments) { return CurveRoom<kCurves>::make_room (segments); }
    // Audio side, no allocation: keeps `room` as a spare when it has more room than a spare held
    // now; `room` gets back what it replaces (or itself), to be freed off the audio thread.
    void offer_room (std::unique_ptr<PreparedCurve>& room) noexcept { curves.offer_room (room); }

private:
    CurveRoom<kCurves> curves;
    std::array<int, kCurves> held {};
    std::array<bool, kCurves> built {};
    int last = -1; // the curve built or found last, asked first
};
}
