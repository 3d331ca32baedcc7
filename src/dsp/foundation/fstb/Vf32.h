// Four floats in memory (Vf32, 16-byte aligned) and in a SIMD register with arithmetic operators
// (Vf32Reg), for state that lives in the four lanes of one vector.
#pragma once

#include "dsp/foundation/fstb/ToolsSimd.h"

namespace fstb
{

// Storage form: four floats, 16-byte aligned, lane l in v[l].
struct alignas (16) Vf32
{
    float v[4];
};

// Register form: the ToolsSimd operations behind operators, for readable lane-parallel formulas.
class Vf32Reg
{
public:
    Vf32Reg () noexcept = default;
    Vf32Reg (ToolsSimd::VectF32 x) noexcept : _x (x) {}

    static Vf32Reg load (const float* p) noexcept  { return ToolsSimd::load_f32 (p); } // 16-byte aligned p
    static Vf32Reg loadu (const float* p) noexcept { return ToolsSimd::loadu_f32 (p); }
    static Vf32Reg set1 (float a) noexcept         { return ToolsSimd::set1_f32 (a); }
    static Vf32Reg set (float a0, float a1, float a2, float a3) noexcept { return ToolsSimd::set_f32 (a0, a1, a2, a3); }
    static Vf32Reg zero () noexcept                { return ToolsSimd::set_f32_zero (); }
    // (x, a0, a1, a2): the lanes of a moved up by one, x entering lane 0.
    static Vf32Reg shift_in (float x, Vf32Reg a) noexcept { return ToolsSimd::shift_in (x, a._x); }

    void  store (float* p) const noexcept  { ToolsSimd::store_f32 (p, _x); } // 16-byte aligned p
    void  storeu (float* p) const noexcept { ToolsSimd::storeu_f32 (p, _x); }
    float lane0 () const noexcept          { return ToolsSimd::get_lane_0 (_x); }
    float lane3 () const noexcept          { return ToolsSimd::get_lane_3 (_x); }
    ToolsSimd::VectF32 get () const noexcept { return _x; }

    friend Vf32Reg operator+ (Vf32Reg a, Vf32Reg b) noexcept { return ToolsSimd::add (a._x, b._x); }
    friend Vf32Reg operator- (Vf32Reg a, Vf32Reg b) noexcept { return ToolsSimd::sub (a._x, b._x); }
    friend Vf32Reg operator* (Vf32Reg a, Vf32Reg b) noexcept { return ToolsSimd::mul (a._x, b._x); }

private:
    ToolsSimd::VectF32 _x;
};

} // namespace fstb
