// One oscillator of a warp-variant engine driven straight through the render entry: a wave on
// lane 0 at a chosen frequency, one call record with constant level and wet streams, output
// collected in 64-sample calls; plus the shapes and spectrum measurements the core tests share.
#pragma once

#include "../RingModDriver.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "shapes/ShapeTestSupport.h"

#include "dsp/foundation/fft/FFTReal.h"

#include <cmath>
#include <memory>
#include <vector>

namespace core_test
{
using namespace sorbel::ringmod::core;
using ringmod_test::magnitude_at;
using shape_test::store_of;

constexpr double kRate = 48000.0;

// y = x, the identity curve: the phase curve reads back its phase, the transfer curve its input.
inline std::unique_ptr<NIRD_SHAPE_Store> identity (float sp = 1.0f)
{
    auto s = store_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
    s->SP = sp;
    return s;
}

// A constant curve at y.
inline std::unique_ptr<NIRD_SHAPE_Store> constant (float y) { return store_of ({ { 0.0f, y, 0.5f, 0.5f, 1.0f, y } }); }

// A triangle: 0 at the ends, 1 in the middle (harmonics falling as 1/k^2).
inline std::unique_ptr<NIRD_SHAPE_Store> triangle()
{
    return store_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f }, { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
}

struct Rig
{
    std::unique_ptr<Vorlo_FX_RingMod> m;
    WarpRenderCall call;
    float wet = 1.0f, level = 1.0f;
    int64_t pitch = 0;
    double rate;

    explicit Rig (double hz = 375.0, double sampleRate = kRate, int wave = 0) : rate (sampleRate)
    {
        m = std::make_unique<Vorlo_FX_RingMod> (rate, 64, &shape_test::tables(), 1);
        m->set_Samplerate (rate);
        call.slot = 0;
        call.lane = m->lanes->select (wave);
        call.core_on = true;
        call.shaper_on = true;
        call.amount = 1.0f;
        call.wet = { &wet, 0 };
        call.level = { &level, 0 };
        set_frequency (hz);
    }

    void set_frequency (double hz)
    {
        pitch = std::llround (std::log2 (hz * 2048.0 / rate) * 65536.0);
        for (int side = 0; side < 2; ++side)
            m->lanes->reader (side, call.slot, call.lane).set_pitch (pitch);
    }

    WarpVoiceState& state (bool side = false) { return m->core->voices[(size_t) WarpCoreStore::index (side, call.slot, call.lane)]; }
    NextPhases& next_phases (bool side = false) { return m->core->next_phases[(size_t) WarpCoreStore::index (side, call.slot, call.lane)]; }

    // n samples through the render entry, in calls of `chunk`.
    std::vector<float> render (int n, int chunk = 64)
    {
        std::vector<float> out ((size_t) n, 0.0f);
        for (int done = 0; done < n; done += chunk)
        {
            call.out = out.data() + done;
            call.n = std::min (chunk, n - done);
            m->UNISON_render_osc_with_warp (call);
        }
        return out;
    }
};

// Power spectrum (bins 0..N/2 - 1) of the last 2^l2 samples, Blackman-Harris window.
inline std::vector<double> power_spectrum (const std::vector<float>& x, int l2)
{
    const int n = 1 << l2;
    const size_t start = x.size() - (size_t) n;
    std::vector<float> w ((size_t) n), f ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double t = 2.0 * M_PI * i / n;
        const double win = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        w[(size_t) i] = (float) (x[start + (size_t) i] * win);
    }
    ziv::dsp::fft::FFTReal fft (l2);
    fft.do_fft (f.data(), w.data());
    std::vector<double> p ((size_t) n / 2);
    p[0] = (double) f[0] * f[0];
    for (int k = 1; k < n / 2; ++k)
        p[(size_t) k] = (double) f[(size_t) k] * f[(size_t) k] + (double) f[(size_t) (n / 2 + k)] * f[(size_t) (n / 2 + k)];
    return p;
}

// Strongest component away from every multiple of `base` Hz, in dB below the strongest one: how
// far aliasing (or anything inharmonic) stays under the tone. Bins within `guard` of a multiple
// belong to it (the window's main lobe).
inline double inharmonic_db (const std::vector<float>& x, double base, double rate, int l2 = 15, int guard = 6)
{
    const auto p = power_spectrum (x, l2);
    const double bin = rate / (double) (1 << l2);
    double peak = 0.0, stray = 1e-30;
    for (size_t k = 1; k < p.size(); ++k)
    {
        peak = std::max (peak, p[k]);
        const double f = (double) k * bin;
        const double nearest = std::round (f / base) * base;
        if (std::abs (f - nearest) > guard * bin)
            stray = std::max (stray, p[k]);
    }
    return 10.0 * std::log10 (stray / peak);
}

inline double amplitude (const std::vector<float>& x, double hz)
{
    const size_t n = std::min<size_t> (x.size(), 16384);
    return magnitude_at (x, x.size() - n, x.size(), hz);
}
}
