// The sample loops of the render core's filter modes, each in two forms: a plain one that takes
// one sample (and one section) at a time, and a vector one (JUCE's SIMDRegister) that gives the
// same values to the bit. Every lane of the vector form runs the operations of one section or
// sample of the plain form in the same order; where the vector form cannot hold that promise (a
// value that is not finite, coefficients that move within the block) it hands the work to the
// plain form. The modes call the vector forms; the plain forms are the reference they are
// compared with.
#pragma once

#include "dsp/foundation/rsplold/KernelPath.h"
#include "modules/ringmod/core/ModeMath.h"

#include <cmath>
#include <cstdint>

namespace sorbel::ringmod::core
{
// DISPERSION: eight second-order all-pass sections in series. Section k of sample j runs with
// the coefficients of the chunk of 8 samples holding j (sets[j / 8]); its output is blended with
// its input by depth[j] before it feeds section k + 1: v += (y - v) x depth. A cascade output
// that is not finite clears every section's state and passes that sample's input through.
// (Left unset where it is declared without braces: a block's sets are filled as its chunks are.)
struct AllPassSet
{
    float a1[8], a2[8];
};

// x, depth, out: n samples (1..64); sets: (n + 7) / 8 sets; state[k] = {s1, s2} of section k.
void dispersion_cascade_plain (const float* x, const float* depth, const AllPassSet* sets, int n, float (*state)[2],
                               float* out) noexcept;
// The same, the eight sections in lanes and skewed by one sample each (section k works on sample
// t - k at step t, when section k - 1 has finished it), so the series chain no longer serialises
// the block: 71 vector steps instead of 512 dependent section steps (in two 4-wide vectors, or
// one 256-bit one on the 256-bit paths; the same values on every path). The first form runs on
// the processor's path.
void dispersion_cascade (const float* x, const float* depth, const AllPassSet* sets, int n, float (*state)[2],
                         float* out) noexcept;
void dispersion_cascade_on (rsplold::KernelPath path, const float* x, const float* depth, const AllPassSet* sets, int n,
                            float (*state)[2], float* out) noexcept;
// The same where one set holds for every chunk of the block (the caller knows it: no comparison
// of the chunks' sets).
void dispersion_cascade_held (const float* x, const float* depth, const AllPassSet& set, int n, float (*state)[2],
                              float* out) noexcept;
void dispersion_cascade_held_on (rsplold::KernelPath path, const float* x, const float* depth, const AllPassSet& set, int n,
                                 float (*state)[2], float* out) noexcept;

// BODY once its glides have arrived: eight band-passes on one input, each y = b0 x + z1,
// z1 = guard(-a1 y + z2), z2 = guard(-b0 x - a2 y) (guard: + 1e-18 - 1e-18), their outputs summed
// in order by their amplitudes. A resting band (sounding false) holds a cleared state and adds
// nothing. With the limiter a peak follower of the input bounds the states to +-2 L and compresses
// the output above L / 2, L = max(peak, 1e-5) x 4.
struct BodyBank
{
    float b0[8] = {}, a1[8] = {}, a2[8] = {}, amp[8] = {};
    bool sounding[8] = {};
    float out_gain = 0.0f, mode_gain = 1.0f; // the sum is scaled as ((sum x 3.5) x out_gain) x mode_gain
    bool limiter = false;
    float peak_fall = 0.0f; // the peak follower's decay per sample
};

// Samples from..n-1 of x into out; state[k] = {z1, z2}; peak: the follower's state. A band
// whose output is not finite is cleared and left out of that sample's sum.
void body_bank_plain (const BodyBank& bank, const float* x, int from, int n, float (*state)[2], float& peak,
                      float* out) noexcept;
// The same with the eight bands in two 4-wide vectors, or one 256-bit one on the 256-bit paths
// (the same values on every path). The first form runs on the processor's path.
void body_bank (const BodyBank& bank, const float* x, int from, int n, float (*state)[2], float& peak, float* out) noexcept;
void body_bank_on (rsplold::KernelPath path, const BodyBank& bank, const float* x, int from, int n, float (*state)[2],
                   float& peak, float* out) noexcept;

// One MODAL band-pass step of input x with coefficients co and state z = {z1, z2} (each below
// 1e-30 flushed to 0): y, or false with the state cleared where y is not finite.
inline bool modal_step (const double* co, double x, double* z, double& y) noexcept
{
    y = co[0] * x + z[0];
    z[0] = -co[2] * y + z[1];
    z[1] = co[1] * x - co[3] * y;
    if (std::abs (z[0]) < 1e-30)
        z[0] = 0.0;
    if (std::abs (z[1]) < 1e-30)
        z[1] = 0.0;
    if (! std::isfinite (y))
    {
        z[0] = z[1] = 0.0;
        return false;
    }
    return true;
}

// Samples from..n-1 of x into out; state[i] = {z1, z2}. A mode whose output is not finite is
// cleared and left out of that sample's sum.
void modal_bank_plain (const ModalBank& bank, const float* x, int from, int n, double (*state)[2], float* out) noexcept;
// The same with the twelve modes in six vectors of two on the 4-wide path, in three of four on
// the 256-bit ones (the same values on every path). The first form runs on the processor's path.
void modal_bank (const ModalBank& bank, const float* x, int from, int n, double (*state)[2], float* out) noexcept;
void modal_bank_on (rsplold::KernelPath path, const ModalBank& bank, const float* x, int from, int n, double (*state)[2],
                    float* out) noexcept;

void make_modal_lanes (const ModalBank& bank, ModalBankLanes& lanes) noexcept;
// modal_bank with the bank's lanes made from it beforehand (the same values).
void modal_bank_with (const ModalBank& bank, const ModalBankLanes& lanes, const float* x, int from, int n, double (*state)[2],
                      float* out) noexcept;
void modal_bank_with_on (rsplold::KernelPath path, const ModalBank& bank, const ModalBankLanes& lanes, const float* x, int from,
                         int n, double (*state)[2], float* out) noexcept;

// STRING's loop for one sample once its output y and loop-end read `end` are known: the
// saturated output and the excitation e fed back into the line, and the resonator output
// r = (end + y x tap_gain) x norm, soft-limited with mod3 > 0 (0 when not finite).
struct StringLoop
{
    StringTap taps[StringRecord::kTaps];
    float saturation = 0.0f;   // v: y / (|y v| / 4 + 1) when not 0
    float feedback = 0.0f;     // g
    float tap_gain = 0.0f;
    float limit_amount = 0.0f; // mod3 when above 0
    float limit = 1.0f;        // 15 mod3 + 1
};

inline float string_loop_tail (StringRecord& s, const StringLoop& p, float y, float end, float e) noexcept
{
    const float y_sat = p.saturation != 0.0f ? y / (std::abs (y * p.saturation) * 0.25f + 1.0f) : y;
    float into = e * 0.12f + y_sat * p.feedback;
    into = into + 1e-18f - 1e-18f;
    if (! std::isfinite (into))
        into = 0.0f;
    string_loop_write (s, into);
    float r = (end + y * p.tap_gain) * s.norm;
    if (p.limit_amount > 0.0f)
        r += (r / (std::abs (p.limit * r) + 1.0f) - r) * p.limit_amount;
    return std::isfinite (r) ? r : 0.0f;
}

// Samples from..n-1 with the record's coefficients and norm as they stand and no length
// crossfade: e the excitation, out the resonator output.
void string_loop_plain (StringRecord& s, const StringLoop& p, const float* e, int from, int n, float* out) noexcept;
// The same four samples at once wherever the nearest tap lies four samples or more behind the
// write index (every read of the four then precedes their writes), eight at once on the 256-bit
// paths where it lies eight or more behind (the same values on every path); the plain form
// elsewhere. The first form runs on the processor's path.
void string_loop (StringRecord& s, const StringLoop& p, const float* e, int from, int n, float* out) noexcept;
void string_loop_on (rsplold::KernelPath path, StringRecord& s, const StringLoop& p, const float* e, int from, int n,
                     float* out) noexcept;

// ATTRACT's pull over a run of n samples: the depth d ramps from `d` toward A by coef per
// sample (snapped within 1e-10); the coupling 1 - exp(-kappa0 d) and the read weight (the
// smoothstep of min(100 d, 1), into weight[j]) follow it; the error e between curve[j] and theta,
// wrapped to [-0.5, 0.5), pulls theta (mod2 > 0 strengthens the coupling up to 0.95, mod2 < 0
// lets it act only inside the capture window); reading[j] takes theta before its step.
struct AttractPull
{
    double d, A, coef, kappa0, inc;
    float mod2;
    double window;
};
void attract_pull_plain (const AttractPull& p, const float* curve, int n, double& theta, float* weight,
                         double* reading) noexcept;
// The same loop built for processors with AVX, whose one-instruction floor the chain through
// theta waits on once per sample (the same values: a floor is exact). The first form runs on
// the processor's path.
void attract_pull (const AttractPull& p, const float* curve, int n, double& theta, float* weight, double* reading) noexcept;
void attract_pull_on (rsplold::KernelPath path, const AttractPull& p, const float* curve, int n, double& theta, float* weight,
                      double* reading) noexcept;

// ORBIT: the carrier's phases and the orbit's positions for n samples: carrier[j] = wrap01 (p0 +
// j inc), sv = sin (2 pi carrier[j]), position[j] = 0.5 + 0.5 sv sin (2 pi psi + bend sv); psi
// steps by modulator (wrapped) after each sample.
void orbit_positions_plain (double p0, double inc, double& psi, double modulator, double bend, int n, double* carrier,
                            double* position) noexcept;
// The same with both sines by a polynomial in turns instead of the library's sine, two samples
// at once on the 4-wide path and sixteen (four registers side by side, four at the end of a run)
// on the 256-bit ones (the same values on every path): the
// phases and psi are the same to the bit as the plain form's, the positions within a few parts
// in 1e16. The first form runs on the processor's path.
void orbit_positions (double p0, double inc, double& psi, double modulator, double bend, int n, double* carrier,
                      double* position) noexcept;
void orbit_positions_on (rsplold::KernelPath path, double p0, double inc, double& psi, double modulator, double bend, int n,
                         double* carrier, double* position) noexcept;
// ORBIT's reading phases: out[j] = wrap01 (carrier[j] + (curve[j] - 0.5) x depth) for n values;
// the plain form one at a time, the other four at a time on the 256-bit paths (the same values
// on every path). The first form runs on the processor's path.
void orbit_reading_phases_plain (const double* carrier, const float* curve, double depth, int n, double* out) noexcept;
void orbit_reading_phases (const double* carrier, const float* curve, double depth, int n, double* out) noexcept;
void orbit_reading_phases_on (rsplold::KernelPath path, const double* carrier, const float* curve, double depth, int n,
                              double* out) noexcept;
// SYNC's rate bends: out[j] = 2^x[j] for n values (out may be x), as 2^k e^(r ln 2) with k the
// integer nearest x[j] (ties to even), r = x[j] - k and the exponential's Taylor terms up to the
// 13th in r; within two units in the last place of std::exp2, and std::exp2 itself where |x|
// exceeds 1000 or is not finite. The plain form takes one value at a time; the other one four at
// a time on the 256-bit paths (the same values on every path). The first form runs on the
// processor's path.
void exp2_block_plain (const double* x, int n, double* out) noexcept;
void exp2_block (const double* x, int n, double* out) noexcept;
void exp2_block_on (rsplold::KernelPath path, const double* x, int n, double* out) noexcept;

// DISPERSION's eight section frequencies kept in [lo, hi] as std::clamp keeps them, one that
// is not finite or not above 0 replaced by its target (the same choices as one at a time).
void keep_sections_in_range (double* freq, const double* target, double lo, double hi) noexcept;

// SYNC's slave steps over n samples from the curve: bent[j] = 2^((curve[j] - 0.5) x bend), the
// power as exp2_block makes it, and step[j] = ratio x (inc x bent[j]). Returns true where every
// step lies in [0, 1) (a step that is not a number does not). The plain form takes one value at a
// time; the other four at a time on the 256-bit paths (the same values on every path). The first
// form runs on the processor's path.
bool sync_steps_plain (const float* curve, double bend, double inc, double ratio, int n, double* bent, double* step) noexcept;
bool sync_steps (const float* curve, double bend, double inc, double ratio, int n, double* bent, double* step) noexcept;
bool sync_steps_on (rsplold::KernelPath path, const float* curve, double bend, double inc, double ratio, int n, double* bent,
                    double* step) noexcept;

// SYNC's master over n samples: phases[j] takes the master before sample j, which then steps by
// inc; wraps[j] tells whether that step left [0, 1), where wrap01 brings it back. Returns the
// master after the run. The plain form steps as written; the other one gives the same values
// with the phases stepped in stretches (step_phases_in_stretches) where the master starts in
// [0, 1) with a step in (0, 1/16], a step then wrapping exactly where the next phase falls below
// the one before.
double sync_master_plain (double master, double inc, int n, double* phases, bool* wraps) noexcept;
double sync_master (double master, double inc, int n, double* phases, bool* wraps) noexcept;

// SYNC's slave phase at a master wrap: a hard reset to 0, to a set phase (mod1) or a soft pull
// toward 0 (mod2).
double sync_reset (double slave, float mod1, float mod2) noexcept;

// SYNC's slave over n samples: phases[j] takes the slave before sample j; where the master wraps
// at sample j (wraps[j]) the slave resets (sync_reset), elsewhere it becomes wrap01 (slave +
// step[j]). Returns the slave after the run. The plain form steps as written; the other one
// gives the same values with one add on the slave's chain per sample: from a slave in [0, 1) a
// step in [0, 1) lands below 2, where wrap01 is a rare subtraction of one, and every slave it
// makes stays in [0, 1) or is not a number (a value both forms keep).
double sync_slave_plain (double slave, const double* step, const bool* wraps, float mod1, float mod2, int n,
                         double* phases) noexcept;
double sync_slave (double slave, const double* step, const bool* wraps, float mod1, float mod2, int n,
                   double* phases) noexcept;
// sync_slave where every step is known to lie in [0, 1) (sync_steps said so): the same values
// without a test of each step.
double sync_slave_unit_steps (double slave, const double* step, const bool* wraps, float mod1, float mod2, int n,
                              double* phases) noexcept;
}
