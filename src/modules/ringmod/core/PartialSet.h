// Eight partials read from the voice's own wave: the set's amplitudes from the curve (shaped by
// the curve modulation: tilt, odd/even balance, formant emphasis) with their mip levels, and a
// renderer that sums them at their ratios of the carrier, each amplitude gliding through two
// one-pole smoothers. Used by the additive oscillator modes.
#pragma once

#include "dsp/foundation/rsplold/HarmBlock.h"
#include "dsp/foundation/rsplold/KernelPath.h"
#include "dsp/foundation/rsplold/ResamplerFltPhaseWarp.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace sorbel::ringmod::core
{
inline constexpr int kPartials = 8;

struct PartialSet
{
    std::array<double, kPartials> multiplier { 1, 2, 3, 4, 5, 6, 7, 8 }; // ratio to the carrier
    std::array<float, kPartials> amplitude {};
    std::array<rsplold::ResamplerFltPhaseWarp::HarmReadContext, kPartials> table {};
    rsplold::ResamplerFltPhaseWarp::HarmContextsKey table_key; // what table was made from
    // What amplitude and the set's gain were last made from, bit for bit: the curve's samples,
    // the multipliers, the carrier's step and the curve modulation (made: they are set).
    bool amplitudes_made = false;
    uint32_t amplitudes_curve[kPartials] = {};
    uint64_t amplitudes_multiplier[kPartials] = {};
    uint64_t amplitudes_inc = 0;
    uint32_t amplitudes_mod[3] = {};
    float amplitudes_gain = 1.0f;
};

// Per voice: each partial's phase (cycles, [0, 1)) and its two amplitude smoothers, and the
// lanes the one-pass read of its partials made from their tables (kept while those hold).
struct PartialVoice
{
    std::array<double, kPartials> phase {};
    std::array<double, kPartials> first {}, second {};
    rsplold::PartialLanes lanes;
};

// The reader's one-pass read of the partials (ResamplerFltPhaseWarp::add_partials), the tables'
// lanes kept in lanes from one block to the next: the same sums and phases to the bit.
bool add_partials_kept (const rsplold::ResamplerFltPhaseWarp& reader, const rsplold::ResamplerFltPhaseWarp::HarmPartial parts[],
                        int count, float* dst, int n, rsplold::PartialLanes& lanes) noexcept;

// Fills the amplitudes of partial k = 0..7 from curve[k], the curve at k / 7 (null or not finite:
// k / 7; clamped 0..1), and their tables at the
// reader's pitch plus log2 of the multiplier (kept from the last call where the reader's table and
// pitch and the multipliers are the same). mod1 tilts the set by 2^((k/7 - 0.5) x 4 mod1),
// mod2 weighs odd partials by 1 + 0.95 mod2 and even ones by 1 - 0.95 mod2, mod3 emphasises the
// partials around (mod3 / 2 + 1/2) x 7 keeping the energy; partials at or above 0.49 cycles per
// sample are silent. Returns the set's gain: 1 / sum of the amplitudes when that exceeds 1, else 1.
// The amplitudes and the gain are kept where the curve, the multipliers, the step and the
// modulation are those they were made from, bit for bit.
float prepare_partial_set (PartialSet& set, const float* curve, double carrierIncrement, float mod1, float mod2,
                           float mod3, rsplold::ResamplerFltPhaseWarp& reader) noexcept;

// The phases of the partials listed in which[0..count-1] for m samples (m <= kPhaseRun):
// out[k][i] = partial k's phase before step i; phase[k] advances by inc[k] per sample and is
// wrapped by wrap (x - floor(x), taken directly where a step lands in [0, 2)). Two partials per
// vector; the same values as stepping each phase on its own.
inline constexpr int kPhaseRun = 64;
template <typename Wrap>
void run_phases (double* phase, const double* inc, const int* which, int count, int m, double (*out)[kPhaseRun],
                 Wrap wrap) noexcept;
// The same on a named path (run_phases takes the processor's): on the 256-bit paths four
// partials whose phases and steps stay inside a cycle go in one register (the same values).
template <typename Wrap>
void run_phases_on (rsplold::KernelPath path, double* phase, const double* inc, const int* which, int count, int m,
                    double (*out)[kPhaseRun], Wrap wrap) noexcept;

// out[i] += read[i] x s2 for n samples, s2 following target through two cascaded one-pole
// smoothers s1, s2 (coefficient c per sample, each snapped to the target within 1e-10). Once both
// stand on the target their steps change nothing, and the reads are added at the target directly.
void add_smoothed (const float* read, double target, double& s1, double& s2, double c, float* out, int n) noexcept;
// The gains add_smoothed applies, for count smoother pairs (at most kPartials) at once over m
// samples (at most kPhaseRun): gain[q][i] = (float) s2 of pair q after step i, two pairs side by
// side; the same values and the same smoother states as one pair at a time.
void smooth_gains (const double* target, double* const* s1, double* const* s2, double c, int count, int m,
                   float (*gain)[kPhaseRun]) noexcept;

// Sums the partials into out (cleared first, n samples) at gain x amplitude each. A partial whose
// smoothers differ from its target follows it through the two smoothers (coefficient 0..1 per
// sample, snapped within 1e-10) via scratch (n floats); a silent one only advances its phase.
void render_partial_set (const PartialSet& set, PartialVoice& voice, float gain, double carrierIncrement,
                         double coefficient, const rsplold::ResamplerFltPhaseWarp& reader, float* out, float* scratch,
                         int n) noexcept;

// out[j] = p0 + j x inc for j < n (a carrier's phases through a chunk, unwrapped), on a named
// path: four at a time on the 256-bit paths (the same product and sum in each lane, so the same
// values as one at a time).
void carrier_phases_on (rsplold::KernelPath path, double p0, double inc, int n, double* out) noexcept;

// x[i] *= scale for i < n, on a named path: eight at a time on the 256-bit paths (the same
// product in each lane, so the same values).
void scale_on (rsplold::KernelPath path, float* x, int n, float scale) noexcept;

namespace detail
{
// Q quads (at most two) of partials inside a cycle (as run_phase_pairs_inside), four in a 256-bit register,
// their phases put in place four samples at a time; for processors with AVX only. A partial may
// fill more than one lane of a quad (each of its lanes makes the same values).
void run_phase_quads_inside_avx (double* phase, const double* inc, const int (*quad)[4], int Q, int m,
                                 double (*out)[kPhaseRun]) noexcept;

// G pairs of phases inside a cycle with steps below one, stepped together (independent chains
// side by side): a step lands in [0, 2), where it stands (x - 0) or loses 1.
template <int G>
void run_phase_pairs_inside (double* phase, const double* inc, const int (*pair)[2], int m,
                             double (*out)[kPhaseRun]) noexcept
{
    using Dec = juce::dsp::SIMDRegister<double>;
    Dec p[static_cast<size_t> (G)], step[static_cast<size_t> (G)];
    for (int g = 0; g < G; ++g)
    {
        p[g] = Dec::fromNative (_mm_setr_pd (phase[pair[g][0]], phase[pair[g][1]]));
        step[g] = Dec::fromNative (_mm_setr_pd (inc[pair[g][0]], inc[pair[g][1]]));
    }
    const Dec one (1.0);
    for (int i = 0; i < m; ++i)
        for (int g = 0; g < G; ++g)
        {
            _mm_storel_pd (&out[pair[g][0]][i], p[g].value);
            _mm_storeh_pd (&out[pair[g][1]][i], p[g].value);
            const Dec x = p[g] + step[g];
            p[g] = x - (one & Dec::greaterThanOrEqual (x, one));
        }
    for (int g = 0; g < G; ++g)
    {
        alignas (16) double last[2];
        p[g].copyToRawArray (last);
        phase[pair[g][0]] = last[0];
        phase[pair[g][1]] = last[1];
    }
}
}

template <typename Wrap>
void run_phases (double* phase, const double* inc, const int* which, int count, int m, double (*out)[kPhaseRun],
                 Wrap wrap) noexcept
{
    static const rsplold::KernelPath path = rsplold::kernel_path();
    run_phases_on (path, phase, inc, which, count, m, out, wrap);
}

template <typename Wrap>
void run_phases_on (rsplold::KernelPath path, double* phase, const double* inc, const int* which, int count, int m,
                    double (*out)[kPhaseRun], Wrap wrap) noexcept
{
    using Dec = juce::dsp::SIMDRegister<double>;
    const auto in_cycle = [&] (int k) { return phase[k] >= 0.0 && phase[k] < 1.0 && inc[k] >= 0.0 && inc[k] < 1.0; };
    // Partials listed in list[0..size-1] whose steps are each tested, two at a time (lanes
    // outside [0, 2) wrap alone), and the last one of an odd count on its own.
    const auto checked = [&] (const int* list, int size) {
        int q = 0;
        for (; q + 2 <= size; q += 2)
        {
            const int a = list[q], b = list[q + 1];
            Dec p = Dec::fromNative (_mm_setr_pd (phase[a], phase[b]));
            const Dec step = Dec::fromNative (_mm_setr_pd (inc[a], inc[b]));
            const Dec zero (0.0), one (1.0), two (2.0);
            for (int i = 0; i < m; ++i)
            {
                _mm_storel_pd (&out[a][i], p.value);
                _mm_storeh_pd (&out[b][i], p.value);
                const Dec x = p + step;
                if ((Dec::greaterThanOrEqual (x, zero) & Dec::lessThan (x, two)) == ~0ull)
                    p = x - (one & Dec::greaterThanOrEqual (x, one));
                else
                    p = Dec::fromNative (_mm_setr_pd (wrap (x.get (0)), wrap (x.get (1))));
            }
            alignas (16) double last[2];
            p.copyToRawArray (last);
            phase[a] = last[0];
            phase[b] = last[1];
        }
        for (; q < size; ++q)
        {
            const int k = list[q];
            double p = phase[k];
            for (int i = 0; i < m; ++i)
            {
                out[k][i] = p;
                p = wrap (p + inc[k]);
            }
            phase[k] = p;
        }
    };
    if (path != rsplold::KernelPath::sse2)
    {
        // Every partial inside a cycle goes into a quad, the last quad filled up with copies of
        // its last partial: a copy's lane makes the same values into the same row. The others
        // are tested step by step.
        int inside[kPartials], others[kPartials];
        int inside_count = 0, other_count = 0;
        for (int q = 0; q < count; ++q)
        {
            if (in_cycle (which[q]))
                inside[inside_count++] = which[q];
            else
                others[other_count++] = which[q];
        }
        if (inside_count > 0)
        {
            int quad[kPartials / 4][4];
            const int quads = (inside_count + 3) / 4;
            for (int i = 0; i < 4 * quads; ++i)
                quad[i / 4][i % 4] = inside[std::min (i, inside_count - 1)];
            detail::run_phase_quads_inside_avx (phase, inc, quad, quads, m, out);
        }
        checked (others, other_count);
        return;
    }
    // Pairs whose phases and steps stay inside a cycle run together; the others one pair at a time.
    int inside[kPartials / 2][2];
    int inside_count = 0;
    int q = 0;
    for (; q + 2 <= count; q += 2)
    {
        const int a = which[q], b = which[q + 1];
        if (in_cycle (a) && in_cycle (b))
        {
            inside[inside_count][0] = a;
            inside[inside_count][1] = b;
            ++inside_count;
        }
        else
            checked (which + q, 2);
    }
    switch (inside_count)
    {
        case 1: detail::run_phase_pairs_inside<1> (phase, inc, inside, m, out); break;
        case 2: detail::run_phase_pairs_inside<2> (phase, inc, inside, m, out); break;
        case 3: detail::run_phase_pairs_inside<3> (phase, inc, inside, m, out); break;
        case 4: detail::run_phase_pairs_inside<4> (phase, inc, inside, m, out); break;
        default: break;
    }
    checked (which + q, count - q);
}
}