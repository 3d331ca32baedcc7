// Shared helpers of the Distortion tests: shapes, a call with constant streams, warm-up past the
// enable fade, and a spectrum for the aliasing checks.
#pragma once

#include "modules/distortion/Vorlo_FX_Distortion.h"
#include "shapes/SG.h"
#include "shapes/ShapeTestSupport.h"

#include "dsp/foundation/fft/FFTReal.h"

#include <cmath>
#include <memory>
#include <vector>

namespace dist_test
{
using shape_test::store_of;
using shape_test::tables;

constexpr double kPi = 3.14159265358979323846;

// y = x from (0, 0) to (1, 1).
inline std::unique_ptr<NIRD_SHAPE_Store> identity (float sp = 1.0f, float st = 0.0f)
{
    auto s = store_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
    s->SP = sp;
    s->ST = st;
    return s;
}

// y = k x: a straight line from (0, 0) to (1, k).
inline std::unique_ptr<NIRD_SHAPE_Store> line_to (float k)
{
    return store_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, k } });
}

// A wavy curved transfer shape of `segments` segments rising to `top`.
inline std::unique_ptr<NIRD_SHAPE_Store> wavy (int segments, float top)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    for (int k = 0; k < segments; ++k)
    {
        const float x1 = (float) k / (float) segments, x2 = (float) (k + 1) / (float) segments;
        s->push_segment ({ x1, top * x1, k % 2 == 0 ? 0.2f : 0.8f, k % 3 == 0 ? 0.7f : 0.3f, x2, top * x2 });
    }
    return s;
}

// Wavy shapes of the given sizes, each rising higher than the one before.
inline SG_SHAPE_LIST wavy_list (std::initializer_list<int> sizes)
{
    SG_SHAPE_LIST list;
    float top = 0.5f;
    for (int n : sizes)
        list.push_back (wavy (n, top += 0.2f));
    return list;
}

// The node's morph moved to `position` and its result rebuilt, as its evaluation does.
inline void move_morph (SG& node, float position)
{
    node.rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = position;
    node.Update_SG_LFO_SHAPE_MORPHED (nullptr, false);
}

struct Opts
{
    float strength = 1.0f;
    bool x4 = false;
    bool shaping = true;
    float wet = 1.0f;
    float mix = 1.0f;
    bool on = true;
    float gain = 1.0f;
};

// One stereo call with constant wet and dry/wet streams; returns the display curve, if any.
inline std::unique_ptr<NIRD_SHAPE_Store> run (Vorlo_FX_Distortion& d, float* l, float* r, int n,
                                              NIRD_SHAPE_Store* shape, const Opts& o = {})
{
    return std::unique_ptr<NIRD_SHAPE_Store> (d.filter (l, r, shape, o.strength, o.x4, 1.0, &o.wet, 0,
                                                        o.shaping, o.gain, &o.mix, 0, o.on, n, nullptr));
}

inline std::vector<float> sine (int n, double cycles_per_sample, float amplitude, double phase = 0.3)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = amplitude * (float) std::sin (2.0 * kPi * cycles_per_sample * i + phase);
    return v;
}

// Runs 64-sample calls of a sine until the enable fade has finished (and any crossfade with it).
inline void warm_up (Vorlo_FX_Distortion& d, NIRD_SHAPE_Store* shape, const Opts& o = {})
{
    for (int k = 0; k < 5; ++k)
    {
        auto l = sine (64, 0.01, 0.5f, k);
        auto r = l;
        run (d, l.data(), r.data(), 64, shape, o);
    }
}

// Power spectrum (bins 0..N/2 - 1) of a Blackman-Harris-windowed signal of length 2^l2.
inline std::vector<double> power_spectrum (const std::vector<float>& x, int l2)
{
    const int n = 1 << l2;
    std::vector<float> w ((size_t) n), f ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double t = 2.0 * kPi * i / n;
        const double win = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        w[(size_t) i] = (float) (x[(size_t) i] * win);
    }
    ziv::dsp::fft::FFTReal fft (l2);
    fft.do_fft (f.data(), w.data());
    std::vector<double> p ((size_t) n / 2);
    p[0] = (double) f[0] * f[0];
    for (int k = 1; k < n / 2; ++k)
        p[(size_t) k] = (double) f[(size_t) k] * f[(size_t) k] + (double) f[(size_t) (n / 2 + k)] * f[(size_t) (n / 2 + k)];
    return p;
}
}
