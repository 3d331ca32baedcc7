// The additive modes' partial set: amplitudes from the curve and the curve modulation, and the
// summing renderer.
#include "modules/ringmod/core/PartialSet.h"

#include <algorithm>
#include <cmath>

namespace sorbel::ringmod::core
{
namespace
{
// x - floor (x), the same value, with the floor taken directly where a phase step lands.
inline double wrap_step (double x) noexcept
{
    if (x >= 0.0 && x < 1.0)
        return x - 0.0;
    if (x >= 1.0 && x < 2.0)
        return x - 1.0;
    return x - std::floor (x);
}
}

float prepare_partial_set (PartialSet& set, const float* curve, double carrierIncrement, float mod1, float mod2,
                           float mod3, rsplold::ResamplerFltPhaseWarp& reader) noexcept
{
    auto& a = set.amplitude;
    for (int k = 0; k < kPartials; ++k)
    {
        const float position = (float) k / 7.0f;
        float v = curve != nullptr ? curve[k] : position;
        if (! std::isfinite (v))
            v = position;
        v = std::clamp (v, 0.0f, 1.0f);
        if (mod1 != 0.0f)
            v *= std::exp2 ((position - 0.5f) * mod1 * 4.0f);
        if (mod2 != 0.0f)
            v *= (k % 2 == 1) ? 1.0f + 0.95f * mod2 : 1.0f - 0.95f * mod2;
        if (std::abs (set.multiplier[(size_t) k] * carrierIncrement) >= 0.49)
            v = 0.0f;
        a[(size_t) k] = v;
    }

    if (mod3 != 0.0f)
    {
        // Emphasis around a centre partial that keeps the set's energy (at most 8 times up, and
        // never above the level a set summing to more than 1 would have).
        double energy = 0.0, sum = 0.0;
        for (float v : a)
        {
            energy += (double) v * v;
            sum += v;
        }
        const float centre = (mod3 * 0.5f + 0.5f) * 7.0f;
        const float d = 1.0f - std::abs (mod3);
        const float blend = 1.0f - d * d * d;
        double after = 0.0;
        for (int k = 0; k < kPartials; ++k)
        {
            const float g = std::exp (-2.0f * ((float) k - centre) * ((float) k - centre));
            a[(size_t) k] *= g * blend + 1.0f - blend;
            after += (double) a[(size_t) k] * a[(size_t) k];
        }
        if (after > 0.0)
        {
            const float scale = (float) std::min (8.0, std::sqrt (energy / after) / std::max (1.0, sum));
            for (auto& v : a)
                v *= scale;
        }
    }

    float total = 0.0f;
    for (float v : a)
        total += v;
    for (int k = 0; k < kPartials; ++k)
        reader.make_harm_read_context (set.table[(size_t) k], set.multiplier[(size_t) k]);
    return total > 1.0f ? 1.0f / total : 1.0f;
}

void add_smoothed (const float* read, double target, double& s1, double& s2, double c, float* out, int n) noexcept
{
    if (s1 == target && s2 == target)
    {
        const float gain = (float) target;
        for (int i = 0; i < n; ++i)
            out[i] += read[i] * gain;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        s1 += (target - s1) * c;
        s2 += (s1 - s2) * c;
        if (std::abs (s1 - target) < 1e-10)
            s1 = target;
        if (s1 == target && std::abs (s2 - target) < 1e-10)
            s2 = target;
        out[i] += read[i] * (float) s2;
    }
}

void render_partial_set (const PartialSet& set, PartialVoice& voice, float gain, double carrierIncrement,
                         double coefficient, const rsplold::ResamplerFltPhaseWarp& reader, float* out, float* scratch,
                         int n) noexcept
{
    if (out == nullptr || n <= 0)
        return;
    std::fill (out, out + n, 0.0f);
    const double c = std::clamp (coefficient, 0.0, 1.0);
    for (int done = 0; done < n; done += kPhaseRun)
    {
        const int m = std::min (kPhaseRun, n - done);
        float* o = out + done;
        float* read = scratch + done;

        // The sounding partials' phases for the run, side by side: each partial's phase is a
        // chain of dependent steps, and eight chains at once keep the processor busy.
        int sounding[kPartials];
        int count = 0;
        double inc[kPartials];
        for (int k = 0; k < kPartials; ++k)
        {
            const auto K = (size_t) k;
            inc[k] = set.multiplier[K] * carrierIncrement;
            const double target = (double) set.amplitude[K] * gain;
            if (target == 0.0 && voice.first[K] == 0.0 && voice.second[K] == 0.0)
            {
                double& phase = voice.phase[K];
                phase += m * inc[k];
                phase -= std::floor (phase);
            }
            else
                sounding[count++] = k;
        }
        alignas (16) double phases[kPartials][kPhaseRun];
        run_phases (voice.phase.data(), inc, sounding, count, m, phases, wrap_step);

        for (int j = 0; j < count; ++j)
        {
            const int k = sounding[j];
            const auto K = (size_t) k;
            const double target = (double) set.amplitude[K] * gain;
            double& s1 = voice.first[K];
            double& s2 = voice.second[K];
            reader.read_harm_block (set.table[K], phases[k], read, m);
            add_smoothed (read, target, s1, s2, c, o, m);
        }
    }
}
}
