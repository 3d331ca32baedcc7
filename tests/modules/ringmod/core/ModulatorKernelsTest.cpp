// The curve-modulator modes' passes on every kernel path against the plain arithmetic they
// replace, to the bit.
#include "modules/ringmod/core/ModulatorKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace sorbel::ringmod::core;

namespace
{
// Mode 3's pass as the mode made it: the values centred, the samples near the wrap corrected
// (per sample, in double), then the steady mix or nothing.
void curve_osc_reference (float* x, float* curve, const double* phases, int count, float K, double half_jump, double step, bool mix,
                          float ds, float ws, float w)
{
    for (int j = 0; j < count; ++j)
        curve[j] = (curve[j] - 0.5f) * K;
    if (half_jump != 0.0)
        for (int j = 0; j < count; ++j)
        {
            const double ph = phases[j];
            if (ph < step)
            {
                const double t = ph / step;
                curve[j] -= (float) (half_jump * (2.0 * t - t * t - 1.0));
            }
            else if (ph > 1.0 - step)
            {
                const double t = (ph - 1.0) / step;
                curve[j] -= (float) (half_jump * (t * t + 2.0 * t + 1.0));
            }
        }
    if (mix)
        for (int j = 0; j < count; ++j)
            x[j] = x[j] * ds + curve[j] * ws * w;
}
}

TEST (ModulatorKernels, CurveOscPassesAreThePlainArithmeticOnEveryPath)
{
    // Runs of every length up to three groups and a tail, from buffers one element off their
    // alignment; phases stepped through several wraps (samples on both sides of each, and one
    // exactly at 0), a jump of 0 (no correction) and not, both curve levels, values not finite
    // among them.
    std::mt19937 rng (6203);
    std::uniform_real_distribution<float> u (-1.2f, 1.2f);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx })
    {
        if (! rsplold::kernel_path_runs (path))
            continue;
        for (double step : { 0.0123, 0.3, 0.0 })
            for (double half_jump : { 0.0, 0.45, -0.2 })
                for (float K : { 1.0f, 2.0f })
                    for (int n = 0; n <= 27; ++n)
                    {
                        std::vector<double> phase_store ((size_t) n + 1);
                        std::vector<float> curve_store ((size_t) n + 1), x_store ((size_t) n + 2);
                        double* phases = phase_store.data() + 1;
                        float* curve = curve_store.data() + 1;
                        double p = 0.97;
                        for (int j = 0; j < n; ++j)
                        {
                            phases[j] = j == 11 ? 0.0 : p;
                            p += step;
                            if (p >= 1.0)
                                p -= 1.0;
                            curve[j] = j == 5 ? std::numeric_limits<float>::quiet_NaN() : unit (rng);
                        }
                        for (auto& v : x_store)
                            v = u (rng);
                        if (n > 7)
                            x_store[8] = std::numeric_limits<float>::infinity();
                        const float ds = 0.4f, ws = 0.85f, w = 0.6f;

                        std::vector<float> want_x = x_store, want_curve = curve_store;
                        curve_osc_reference (want_x.data() + 1, want_curve.data() + 1, phases, n, K, half_jump, step, true, ds, ws, w);
                        // Over the tone in place, and from a tone elsewhere.
                        std::vector<float> got_x = x_store, apart ((size_t) n + 2, -3.0f);
                        curve_osc_steady_mix (path, got_x.data() + 1, got_x.data() + 1, curve, phases, n, K, half_jump, step, ds, ws, w);
                        curve_osc_steady_mix (path, x_store.data() + 1, apart.data() + 1, curve, phases, n, K, half_jump, step, ds, ws, w);
                        for (size_t k = 0; k < got_x.size(); ++k)
                        {
                            ASSERT_EQ (std::bit_cast<uint32_t> (got_x[k]), std::bit_cast<uint32_t> (want_x[k]))
                                << int (path) << " step " << step << " jump " << half_jump << " K " << K << " n " << n << " k " << k;
                            const bool inside = k >= 1 && k <= (size_t) n;
                            ASSERT_EQ (std::bit_cast<uint32_t> (apart[k]), std::bit_cast<uint32_t> (inside ? want_x[k] : -3.0f)) << "apart " << k;
                        }

                        curve_osc_centred (curve, phases, n, K, half_jump, step);
                        for (size_t k = 0; k < curve_store.size(); ++k)
                            ASSERT_EQ (std::bit_cast<uint32_t> (curve_store[k]), std::bit_cast<uint32_t> (want_curve[k]))
                                << "centred step " << step << " jump " << half_jump << " n " << n << " k " << k;
                    }
    }
}
