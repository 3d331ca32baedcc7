// The render core's attractor and orbit modes read the voice's wave at a phase of their own that
// the curve steers, and mix that reading with the plain tone. 10 "ATTRACT": a second phase runs at
// the carrier's rate and is pulled, like a phase-locked loop, toward the curve's value at the
// modulator phase; with a strong pull it stalls where the curve holds it. 11 "ORBIT": the reading
// phase is displaced by the curve read along an orbit that combines the carrier phase with the
// modulator phase, a slowly turning distortion of the wave.
#include "modules/ringmod/core/CoreFrame.h"
#include "modules/ringmod/core/ModeKernels.h"
#include "modules/ringmod/core/ModeMath.h"
#include "modules/ringmod/core/PhaseStretches.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorbel::ringmod::core
{
namespace
{
void mix_reading (Frame& f, const float* y) noexcept
{
    const auto& c = f.c;
    SORBEL_mix_wet_branch (c.out, y, c.n, c.wet.data, c.wet.stride, c.level.data, c.level.stride, c.offset, f.cv);
}

void identity_mix (Frame& f) noexcept
{
    const auto& c = f.c;
    if (f.curve)
        SORBEL_apply_identity_level_mix (c.out, c.n, c.wet.data, c.wet.stride, c.level.data, c.level.stride, c.offset, f.cv);
}
}

void render_mode_10 (Frame& f) noexcept
{
    const auto& c = f.c;
    const int n = c.n;
    double& theta = f.ms->attract_phase;
    if (! (f.curve && f.A > 0.0f && f.shaper != nullptr))
    {
        f.tone (c.out, n);
        theta = wrap01 (theta + n * f.inc);
        f.st.main_phase = wrap01 (f.st.main_phase + n * f.inc * f.R);
        identity_mix (f);
        return;
    }

    auto& s = f.store;
    const double kappa0 = 8.0 * std::abs (f.inc) * (f.mod1 != 0.0f ? std::exp2 (3.0 * f.mod1) : 1.0);
    const double A = f.A;
    const double modulator = f.R * f.inc;
    const double window = f.mod2 < 0.0f ? std::exp2 (4.0 * f.mod2) * 0.5 : 0.0;
    // The modulator's phases do not depend on the pull: the curve is read for the whole run first.
    alignas (16) double modulator_phase[kChunk];
    alignas (16) float curve[kChunk];
    f.st.main_phase = step_phases_in_stretches (f.st.main_phase, modulator, modulator_phase, n);
    f.phase_reads (modulator_phase, n, curve);
    attract_pull ({ f.previous_amount, A, f.coef, kappa0, f.inc, f.mod2, window }, curve, n, theta, s.gain, s.phases_a);
    if (! std::isfinite (theta))
        theta = 0.0;

    f.reader.read_phase_block_random_access (s.read_b, s.phases_a, n, f.B);
    f.tone (c.out, n);
    for (int j = 0; j < n; ++j)
        s.read_b[j] = c.out[j] + (s.read_b[j] - c.out[j]) * s.gain[j];
    mix_reading (f, s.read_b);
}

void render_mode_11 (Frame& f) noexcept
{
    const auto& c = f.c;
    const int n = c.n;
    double& psi = f.ms->orbit_phase;
    const double modulator = f.R * f.inc;
    if (! (f.curve && f.A > 0.0f && f.shaper != nullptr))
    {
        f.tone (c.out, n);
        psi = wrap01 (psi + n * modulator);
        f.st.main_phase = psi;
        identity_mix (f);
        return;
    }

    auto& s = f.store;
    const double p0 = f.tone_phase();
    const double depth = 0.5 * f.A * f.G;
    // The orbit's positions first (they do not depend on the curve), then the curve at all of
    // them, then the reading phases.
    alignas (16) double carrier[kChunk], position[kChunk];
    alignas (16) float curve[kChunk];
    orbit_positions (p0, f.inc, psi, modulator, f.mod1 != 0.0f ? 1.8 * f.mod1 : 0.0, n, carrier, position);
    f.phase_reads (position, n, curve);
    orbit_reading_phases (carrier, curve, depth, n, s.phases_a);
    if (! std::isfinite (psi))
        psi = 0.0;

    f.reader.read_phase_block_random_access (s.read_b, s.phases_a, n, (2.0 * f.A + 1.0) * f.B);
    f.tone (c.out, n);
    mix_reading (f, s.read_b);
    f.st.main_phase = psi;
}
}
