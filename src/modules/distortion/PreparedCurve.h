// One cached transfer curve of the Distortion module: the shape's strength copy, its prepared
// reading and the blended table curves that reading holds. The module keeps two; a third, made
// from a node's new morph result on the job worker together with its display curve, is handed to
// the module by pointer, so taking a swapped shape up on the audio thread copies and allocates
// nothing.
#pragma once

#include "modules/distortion/CurveReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class fast_Bezier;
class NIRD_SHAPE_Store;

namespace sorbel::distortion
{
struct PreparedCurve
{
    PreparedCurve();
    ~PreparedCurve();

    std::unique_ptr<NIRD_SHAPE_Store> store; // the strength copy; its memory is reused by rebuilds
    CurveReader reader;
    BlendPool blends;

    // What a curve made ahead was made from, so the module takes it only for that shape.
    const NIRD_SHAPE_Store* source = nullptr;
    uint64_t source_signature = 0;
    float strength = 0.0f;
    std::unique_ptr<NIRD_SHAPE_Store> display; // the display curve made with it, until handed out

    // A lean curve holds no blends: its curved segments read their four table curves (the same
    // values). Set before it is reserved or built.
    bool lean = false;

    // Copies `shape` pulled toward the straight line by 1 - strength and prepares its reading.
    void build (const NIRD_SHAPE_Store& shape, float strength, const fast_Bezier& tables);
    // Whether build (shape, strength) would give this curve as it stands: the same copy to the
    // bit (the changed mark aside, which a build clears), so the same reading.
    bool holds (const NIRD_SHAPE_Store& shape, float strength) const noexcept;

    // Room for curves of up to `segments` segments (copy, reading and blends), so that building
    // one allocates nothing (allocates; not for the audio thread); room() is what it has.
    void reserve (size_t segments);
    size_t room() const noexcept;

    // A summary of the curve's values (FNV-1a over ST, SP and the segments): equal for equal curves.
    static uint64_t signature (const NIRD_SHAPE_Store& shape) noexcept;
};
}
