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

namespace
{
// One step of four phases inside a cycle: it lands in [0, 2) and stands, or loses one cycle.
[[gnu::target ("avx")]] inline __m256d step_inside (__m256d x, __m256d step, __m256d one) noexcept
{
    x = _mm256_add_pd (x, step);
    return _mm256_sub_pd (x, _mm256_and_pd (one, _mm256_cmp_pd (x, one, _CMP_GE_OQ)));
}
}

namespace detail
{
[[gnu::target ("avx")]] void run_phase_quads_inside_avx (double* phase, const double* inc, const int (*quad)[4], int Q, int m,
                                                         double (*out)[kPhaseRun]) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    for (int g = 0; g < Q; ++g)
    {
        const int* k = quad[g];
        __m256d p = _mm256_setr_pd (phase[k[0]], phase[k[1]], phase[k[2]], phase[k[3]]);
        const __m256d step = _mm256_setr_pd (inc[k[0]], inc[k[1]], inc[k[2]], inc[k[3]]);
        int i = 0;
        for (; i + 4 <= m; i += 4)
        {
            // Four samples of the four partials, turned into four runs of one partial each.
            const __m256d v0 = p, v1 = step_inside (v0, step, one), v2 = step_inside (v1, step, one);
            const __m256d v3 = step_inside (v2, step, one);
            p = step_inside (v3, step, one);
            const __m256d t0 = _mm256_unpacklo_pd (v0, v1), t1 = _mm256_unpackhi_pd (v0, v1);
            const __m256d t2 = _mm256_unpacklo_pd (v2, v3), t3 = _mm256_unpackhi_pd (v2, v3);
            _mm256_storeu_pd (&out[k[0]][i], _mm256_permute2f128_pd (t0, t2, 0x20));
            _mm256_storeu_pd (&out[k[1]][i], _mm256_permute2f128_pd (t1, t3, 0x20));
            _mm256_storeu_pd (&out[k[2]][i], _mm256_permute2f128_pd (t0, t2, 0x31));
            _mm256_storeu_pd (&out[k[3]][i], _mm256_permute2f128_pd (t1, t3, 0x31));
        }
        alignas (32) double lanes[4];
        for (; i < m; ++i)
        {
            _mm256_store_pd (lanes, p);
            for (int q = 0; q < 4; ++q)
                out[k[q]][i] = lanes[q];
            p = step_inside (p, step, one);
        }
        _mm256_store_pd (lanes, p);
        for (int q = 0; q < 4; ++q)
            phase[k[q]] = lanes[q];
    }
}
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

namespace
{
// add_smoothed's steps of one source, its gains kept.
void smoothed_gains_one (double target, double& s1, double& s2, double c, int m, float* gains) noexcept
{
    for (int i = 0; i < m; ++i)
    {
        s1 += (target - s1) * c;
        s2 += (s1 - s2) * c;
        if (std::abs (s1 - target) < 1e-10)
            s1 = target;
        if (s1 == target && std::abs (s2 - target) < 1e-10)
            s2 = target;
        gains[i] = (float) s2;
    }
}

// Four sources' smoothers in the lanes of 256-bit registers (AVX alone has no fused
// multiply-add to contract the steps into), the gains turned from four sources a sample into
// four samples a source.
[[gnu::target ("avx")]] void smoothed_gains_x4 (const double* target, double* s1, double* s2, double c, const int* k, int m,
                                                float (*gains)[kPhaseRun], int g) noexcept
{
    const __m256d t = _mm256_setr_pd (target[k[0]], target[k[1]], target[k[2]], target[k[3]]);
    __m256d a = _mm256_setr_pd (s1[k[0]], s1[k[1]], s1[k[2]], s1[k[3]]);
    __m256d b = _mm256_setr_pd (s2[k[0]], s2[k[1]], s2[k[2]], s2[k[3]]);
    const __m256d coef = _mm256_set1_pd (c), snap = _mm256_set1_pd (1e-10);
    const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffll));
    alignas (16) float step[kPhaseRun + 3][4];
    for (int i = 0; i < m; ++i)
    {
        a = _mm256_add_pd (a, _mm256_mul_pd (_mm256_sub_pd (t, a), coef));
        b = _mm256_add_pd (b, _mm256_mul_pd (_mm256_sub_pd (a, b), coef));
        a = _mm256_blendv_pd (a, t, _mm256_cmp_pd (_mm256_and_pd (_mm256_sub_pd (a, t), magnitude), snap, _CMP_LT_OQ));
        const __m256d arrived = _mm256_and_pd (_mm256_cmp_pd (a, t, _CMP_EQ_OQ),
                                               _mm256_cmp_pd (_mm256_and_pd (_mm256_sub_pd (b, t), magnitude), snap, _CMP_LT_OQ));
        b = _mm256_blendv_pd (b, t, arrived);
        _mm_store_ps (step[i], _mm256_cvtpd_ps (b));
    }
    for (int i = m; i < m + 3; ++i)
        _mm_store_ps (step[i], _mm_setzero_ps());
    alignas (32) double last_a[4], last_b[4];
    _mm256_store_pd (last_a, a);
    _mm256_store_pd (last_b, b);
    for (int q = 0; q < 4; ++q)
    {
        s1[k[q]] = last_a[q];
        s2[k[q]] = last_b[q];
    }
    for (int i = 0; i < m; i += 4)
    {
        __m128 r0 = _mm_load_ps (step[i]), r1 = _mm_load_ps (step[i + 1]), r2 = _mm_load_ps (step[i + 2]), r3 = _mm_load_ps (step[i + 3]);
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        const __m128 rows[4] = { r0, r1, r2, r3 };
        for (int q = 0; q < 4; ++q)
        {
            if (i + 4 <= m)
                _mm_storeu_ps (gains[g + q] + i, rows[q]);
            else
            {
                alignas (16) float part[4];
                _mm_store_ps (part, rows[q]);
                std::copy (part, part + (m - i), gains[g + q] + i);
            }
        }
    }
}
}

void smoothed_gains (const double* target, double* s1, double* s2, double c, const int* which, int count, int m,
                     float (*gains)[kPhaseRun]) noexcept
{
    static const rsplold::KernelPath path = rsplold::kernel_path();
    smoothed_gains_on (path, target, s1, s2, c, which, count, m, gains);
}

void smoothed_gains_on (rsplold::KernelPath path, const double* target, double* s1, double* s2, double c, const int* which,
                        int count, int m, float (*gains)[kPhaseRun]) noexcept
{
    int q = 0;
    if (path != rsplold::KernelPath::sse2)
        for (; q + 4 <= count; q += 4)
            smoothed_gains_x4 (target, s1, s2, c, which + q, m, gains, q);
    for (; q < count; ++q)
    {
        const int k = which[q];
        smoothed_gains_one (target[k], s1[k], s2[k], c, m, gains[q]);
    }
}

void add_gained (const float* read, const float* gains, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] += read[i] * gains[i];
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

        // The gains of the partials whose smoothers are on their way, side by side.
        double target[kPartials];
        int moving[kPartials], slot[kPartials];
        int moving_count = 0;
        for (int j = 0; j < count; ++j)
        {
            const auto K = (size_t) sounding[j];
            target[K] = (double) set.amplitude[K] * gain;
            slot[K] = -1;
            if (! (voice.first[K] == target[K] && voice.second[K] == target[K]))
            {
                slot[K] = moving_count;
                moving[moving_count++] = (int) K;
            }
        }
        alignas (16) float gains[kPartials][kPhaseRun];
        smoothed_gains (target, voice.first.data(), voice.second.data(), c, moving, moving_count, m, gains);

        for (int j = 0; j < count; ++j)
        {
            const auto K = (size_t) sounding[j];
            reader.read_harm_block (set.table[K], phases[K], read, m);
            if (slot[K] >= 0)
                add_gained (read, gains[slot[K]], o, m);
            else
                add_smoothed (read, target[K], voice.first[K], voice.second[K], c, o, m);
        }
    }
}
}
