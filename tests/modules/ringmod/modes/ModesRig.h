// What the tests of the render core's modes 6 to 15 share: the one-oscillator rig of the core
// tests, a rig set up for a mode with a curve, curve values that route the curve modulation, and
// a render that changes the call half-way through.
#pragma once

#include "../core/CoreRig.h"
#include "modules/ringmod/core/ModeState.h"

#include <functional>
#include <utility>
#include <vector>

namespace modes_test
{
using namespace core_test;
using ringmod_test::largest_step;

// A rig playing `wave` at hz in `mode` with the curve `shape`, amount A, level and wet 1.
inline std::unique_ptr<Rig> mode_rig (int mode, NIRD_SHAPE_Store* shape, float amount, double hz = 375.0, int wave = 0)
{
    auto r = std::make_unique<Rig> (hz, kRate, wave);
    r->call.mode = mode;
    r->call.shape = shape;
    r->call.amount = amount;
    return r;
}

// Curve values that send modulation amount `amount` (-1..1) to target 1..3.
inline SORBEL_WarpCurveVoiceValues modulation (int target, float amount)
{
    SORBEL_WarpCurveVoiceValues v;
    v.active = true;
    v.modulation_target = target;
    v.modulation_amount = amount;
    return v;
}

// The plain tone of the same wave, pitch and length.
inline std::vector<float> tone (int n, double hz = 375.0, int wave = 0)
{
    Rig r (hz, kRate, wave);
    r.call.core_on = false;
    return r.render (n);
}

inline ModeVoiceState& mode_state (Rig& r, bool side = false)
{
    return r.m->core->mode_state (WarpCoreStore::index (side, r.call.slot, r.call.lane));
}

// n samples, `change` applied to the rig after `at` samples (a multiple of 64).
inline std::vector<float> render_with_change (Rig& r, int n, int at, const std::function<void (Rig&)>& change)
{
    auto first = r.render (at);
    change (r);
    auto rest = r.render (n - at);
    first.insert (first.end(), rest.begin(), rest.end());
    return first;
}

// A voice that keeps what it made from one block to the next against one whose `forget` clears
// that before every block: 120 blocks of 64 samples each, `change` applied to both before block
// b. Returns both renders.
inline std::pair<std::vector<float>, std::vector<float>> render_kept_and_fresh (int mode, NIRD_SHAPE_Store* shape, float amount,
                                                                               const std::function<void (Rig&, int)>& change,
                                                                               const std::function<void (ModeVoiceState&)>& forget)
{
    auto kept = mode_rig (mode, shape, amount), fresh = mode_rig (mode, shape, amount);
    std::vector<float> a, b;
    for (int block = 0; block < 120; ++block)
    {
        change (*kept, block);
        change (*fresh, block);
        forget (mode_state (*fresh));
        const auto x = kept->render (64), y = fresh->render (64);
        a.insert (a.end(), x.begin(), x.end());
        b.insert (b.end(), y.begin(), y.end());
    }
    return { a, b };
}

inline double rms (const std::vector<float>& x, size_t begin, size_t end)
{
    double s = 0.0;
    for (size_t i = begin; i < end; ++i)
        s += (double) x[i] * x[i];
    return std::sqrt (s / (double) std::max<size_t> (1, end - begin));
}

inline float max_difference (const std::vector<float>& a, const std::vector<float>& b, size_t from)
{
    float worst = 0.0f;
    for (size_t i = from; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}
}
