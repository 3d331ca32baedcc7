// Test fixtures of the warp wave bank: a sampler of its own (no curve tables needed), shape
// makers and a snapshot filler, shared by the unit tests and the threaded tests.
#pragma once

#include "modules/wavebank/WarpBankImpl.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace wavebank_test
{
using Segment = SORBEL_WarpSegment;
using Bank = SORBEL_WarpOscBank;
using Impl = SORBEL_WarpOscBank::Impl;

// A segment's curve within its box: straight for equal controls, else t^e with e set by the
// controls (bent toward the upper left when c2 > c1). Stateless, so any thread may call it.
inline float curve_sample (void*, float x, const Segment& s)
{
    if (s.x1 == s.x2)
        return s.y2;
    float t = (x - s.x1) / (s.x2 - s.x1);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float j = std::abs (s.c1 - s.c2) < 1e-4f ? t : std::pow (t, std::exp2 (2.0f * (s.c1 - s.c2)));
    return s.y1 + (s.y2 - s.y1) * j;
}

inline void release_nothing (void*) {}

inline Bank::Sampler plain_sampler()
{
    static int token = 0;
    return { &token, curve_sample, release_nothing };
}

struct ShapeDraft
{
    std::vector<Segment> segments;
    float bend = 0.0f;   // "ST"
    float repeat = 1.0f; // "SP"
    int operation = 0;   // "SMM"
    int flags = 0;       // "SMP"
};

inline Segment line (float x1, float y1, float x2, float y2) { return { x1, y1, 0.5f, 0.5f, x2, y2 }; }

// The rising diagonal, its mirror, a constant, or a function drawn with n straight pieces.
inline ShapeDraft ramp_up() { return { { line (0, 0, 1, 1) } }; }
inline ShapeDraft ramp_down() { return { { line (0, 1, 1, 0) } }; }
inline ShapeDraft drawn (const std::function<float (float)>& f, int pieces)
{
    ShapeDraft s;
    for (int i = 0; i < pieces; ++i)
    {
        const float x1 = float (i) / float (pieces), x2 = float (i + 1) / float (pieces);
        s.segments.push_back (line (x1, f (x1), x2, f (x2)));
    }
    return s;
}
inline float sine01 (float x) { return 0.5f + 0.5f * std::sin (2.0f * std::numbers::pi_v<float> * x); }

// Shapes as a damaged preset might hold them: gaps, reversed or empty segments, values far
// outside 0..1 or not finite, any bend, repeat, operation and flags.
inline std::vector<ShapeDraft> hostile_shapes (std::mt19937& rng, int max_shapes)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 0.0f, 1.0f, -0.5f, 1.5f };
    auto value = [&] { return unit (rng) < 0.15f ? specials[rng() % 9] : unit (rng); };
    auto x_near = [&] (float x) { return unit (rng) < 0.2f ? value() : x; };
    std::vector<ShapeDraft> shapes (size_t (1 + rng() % unsigned (max_shapes)));
    for (auto& shape : shapes)
    {
        const int n = 1 + int (rng() % 5);
        for (int i = 0; i < n; ++i)
            shape.segments.push_back ({ x_near (float (i) / float (n)), value(), value(), value(), x_near (float (i + 1) / float (n)), value() });
        shape.bend = unit (rng) < 0.3f ? value() * 4.0f - 2.0f : 0.0f;
        shape.repeat = unit (rng) < 0.3f ? value() * 300.0f : 1.0f;
        shape.operation = unit (rng) < 0.5f ? int (rng() % 330) - 8 : 0;
        shape.flags = int (rng());
    }
    return shapes;
}

// Fills the snapshot as the node's copy does: shapes in block 0, pair k from shapes k and k + 1
// (which must then have equal segment counts unless `pairs` gives them).
inline void fill_snapshot (SORBEL_WarpSnapshot& snap, const std::vector<ShapeDraft>& shapes,
                           const std::vector<std::pair<ShapeDraft, ShapeDraft>>* pairs = nullptr)
{
    if (snap.segment_pool.size() < 262144)
        snap.segment_pool.resize (262144);
    snap.shape_count = int (shapes.size());
    snap.segments_used = 0;
    auto put = [&snap] (const ShapeDraft& shape, SORBEL_WarpShape& out) {
        out.first_segment = snap.segments_used;
        out.segment_count = int (shape.segments.size());
        out.ST = shape.bend;
        out.SP = shape.repeat;
        out.SMM = shape.operation;
        out.SMP = shape.flags;
        for (const auto& s : shape.segments)
            snap.segment_pool[size_t (snap.segments_used++)] = s;
    };
    for (size_t k = 0; k < shapes.size(); ++k)
        put (shapes[k], snap.warp_shapes[k]);
    for (size_t k = 0; k + 1 < shapes.size(); ++k)
    {
        put (pairs ? (*pairs)[k].first : shapes[k], snap.warp_morph_a[k]);
        put (pairs ? (*pairs)[k].second : shapes[k + 1], snap.warp_morph_b[k]);
    }
}

// A bank built on the calling thread, as the builder would.
inline std::unique_ptr<Impl::Bank> build_now (const std::vector<ShapeDraft>& shapes, const Bank::Sampler& sampler)
{
    static const Impl::ReaderKit kit;
    SORBEL_WarpSnapshot snap;
    fill_snapshot (snap, shapes);
    const Impl::Maker maker { &sampler, nullptr, kit.mip_impulse };
    return Impl::build_bank (snap, maker);
}
}
