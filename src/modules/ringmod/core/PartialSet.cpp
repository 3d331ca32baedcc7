// The additive modes' partial set: amplitudes from the curve and the curve modulation, and the
// summing renderer.
#include "modules/ringmod/core/PartialSet.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <emmintrin.h>

namespace sorbel::ringmod::core
{
namespace
{
// x - floor (x), the same value, with the floor taken directly where a phase step lands.
inline double wrap_step (double x) noexcept
{
    // Spares the call to floor for a phase already inside the cycle or just past its end: 1.25
    // becomes 0.25.
    if (x >= 0.0 && x < 1.0)
        return x - 0.0;
    if (x >= 1.0 && x < 2.0)
        return x - 1.0;
    // The general case, for negative phases and for steps of two cycles or more: -0.25 becomes
    // 0.75.
    return x - std::floor (x);
}
}

float prepare_partial_set (PartialSet& set, const float* curve, double carrierIncrement, float mod1, float mod2,
                           float mod3, rsplold::ResamplerFltPhaseWarp& reader) noexcept
{
    // The amplitudes are a function of these inputs alone (the tables follow the reader's pitch,
    // and are kept by their own key).
    const uint32_t mod[3] = { std::bit_cast<uint32_t> (mod1), std::bit_cast<uint32_t> (mod2), std::bit_cast<uint32_t> (mod3) };
    // Compared by their bits, so that a NaN input matches itself and does not force the work to be
    // redone every time. A missing curve never matches.
    bool same = curve != nullptr && set.amplitudes_made && set.amplitudes_inc == std::bit_cast<uint64_t> (carrierIncrement)
             && set.amplitudes_mod[0] == mod[0] && set.amplitudes_mod[1] == mod[1] && set.amplitudes_mod[2] == mod[2];
    for (int k = 0; k < kPartials && same; ++k)
        same = set.amplitudes_curve[k] == std::bit_cast<uint32_t> (curve[k])
            && set.amplitudes_multiplier[k] == std::bit_cast<uint64_t> (set.multiplier[(size_t) k]);
    // Must run before the early return: the reader's pitch is not part of the amplitudes' key, so
    // unchanged amplitudes say nothing about the tables.
    reader.keep_harm_read_contexts (set.table.data(), set.multiplier.data(), kPartials, set.table_key);
    if (same)
        return set.amplitudes_gain;

    auto& a = set.amplitude;
    for (int k = 0; k < kPartials; ++k)
    {
        // The partial's place in the set, from 0 for the first to 1 for the eighth. It also stands
        // in for a missing or non-finite curve value, which makes a rising ramp.
        const float position = (float) k / 7.0f;
        float v = curve != nullptr ? curve[k] : position;
        if (! std::isfinite (v))
            v = position;
        v = std::clamp (v, 0.0f, 1.0f);
        // A tilt around the middle of the set: with mod1 = 1 the first partial is multiplied by
        // 2^-2 = 0.25 and the last by 2^2 = 4. It follows the clamp, so a value may pass 1 here;
        // the returned gain makes up for the sum.
        if (mod1 != 0.0f)
            v *= std::exp2 ((position - 0.5f) * mod1 * 4.0f);
        // Positive mod2 raises the partials of odd index and lowers those of even index; at 1 the
        // factors are 1.95 and 0.05, at -1 they change places.
        if (mod2 != 0.0f)
            v *= (k % 2 == 1) ? 1.0f + 0.95f * mod2 : 1.0f - 0.95f * mod2;
        // A partial at 0.49 cycles per sample or more is silenced, since past half a cycle it
        // would alias. A multiplier of 8 at an increment of 0.0625 gives 0.5 and is dropped.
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
        // mod3 from -1 to 1 moves the centre from partial 0 to partial 7, while its distance from
        // 0 sets the strength: 0.5 gives a centre of 5.25 and a blend of 1 - 0.5^3 = 0.875. Near 0
        // the blend vanishes, so the emphasis comes in without a jump.
        const float centre = (mod3 * 0.5f + 0.5f) * 7.0f;
        const float d = 1.0f - std::abs (mod3);
        const float blend = 1.0f - d * d * d;
        double after = 0.0;
        for (int k = 0; k < kPartials; ++k)
        {
            const float g = std::exp (-2.0f * ((float) k - centre) * ((float) k - centre));
            // Crossfades each factor from 1 to the bell g, which has fallen to exp (-2), about
            // 0.135, one partial away from the centre.
            a[(size_t) k] *= g * blend + 1.0f - blend;
            after += (double) a[(size_t) k] * a[(size_t) k];
        }
        // With every partial silent there is no energy to restore, and the division below would be
        // by zero.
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
    // Only a sum above 1 is scaled down, a total of 4 giving 0.25; quieter sets keep their level.
    // The gain is returned and not applied to the amplitudes, so the renderer has to be given it.
    const float gain = total > 1.0f ? 1.0f / total : 1.0f;
    // The amplitudes have been overwritten by now, so a run without a curve must also drop the
    // older key, or a later call could match it and keep the wrong values.
    set.amplitudes_made = curve != nullptr;
    if (curve != nullptr)
    {
        for (int k = 0; k < kPartials; ++k)
        {
            set.amplitudes_curve[k] = std::bit_cast<uint32_t> (curve[k]);
            set.amplitudes_multiplier[k] = std::bit_cast<uint64_t> (set.multiplier[(size_t) k]);
        }
        set.amplitudes_inc = std::bit_cast<uint64_t> (carrierIncrement);
        std::copy (mod, mod + 3, set.amplitudes_mod);
        set.amplitudes_gain = gain;
    }
    return gain;
}

namespace
{
// One step of four phases inside a cycle: it lands in [0, 2) and stands, or loses one cycle.
[[gnu::target ("avx")]] inline __m256d step_inside (__m256d x, __m256d step, __m256d one) noexcept
{
    // Holds only for x in [0, 1) and a step from 0 to 1: at most one cycle is taken off and a
    // negative sum is not folded. 0.9 + 0.2 loses one cycle and lands at 0.1.
    x = _mm256_add_pd (x, step);
    return _mm256_sub_pd (x, _mm256_and_pd (one, _mm256_cmp_pd (x, one, _CMP_GE_OQ)));
}

// Q quads stepping side by side, so that their chains overlap instead of following each other
// (Q fixed, so that the phases stay in registers).
template <int Q>
[[gnu::target ("avx")]] void quads_side_by_side (double* phase, const double* inc, const int (*quad)[4], int m,
                                                 double (*out)[kPhaseRun]) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    __m256d p[(size_t) Q], step[(size_t) Q];
#pragma GCC unroll 2
    for (int g = 0; g < Q; ++g)
    {
        const int* k = quad[g];
        // Lane q carries partial k[q], so the four partials of a quad need not be neighbours in
        // the arrays.
        p[g] = _mm256_setr_pd (phase[k[0]], phase[k[1]], phase[k[2]], phase[k[3]]);
        step[g] = _mm256_setr_pd (inc[k[0]], inc[k[1]], inc[k[2]], inc[k[3]]);
    }
    int i = 0;
    for (; i + 4 <= m; i += 4)
#pragma GCC unroll 2
        for (int g = 0; g < Q; ++g)
        {
            // Four samples of the four partials, turned into four runs of one partial each.
            const int* k = quad[g];
            // v0 is the phase at sample i before any step, v1 to v3 those of the next three
            // samples; the fifth becomes the start of the next group.
            const __m256d v0 = p[g], v1 = step_inside (v0, step[g], one), v2 = step_inside (v1, step[g], one);
            const __m256d v3 = step_inside (v2, step[g], one);
            p[g] = step_inside (v3, step[g], one);
            // The unpacks pair samples i and i + 1 of one partial within each half; the permutes
            // then join the low halves (0x20) for partials k[0] and k[1] and the high halves
            // (0x31) for k[2] and k[3].
            const __m256d t0 = _mm256_unpacklo_pd (v0, v1), t1 = _mm256_unpackhi_pd (v0, v1);
            const __m256d t2 = _mm256_unpacklo_pd (v2, v3), t3 = _mm256_unpackhi_pd (v2, v3);
            _mm256_storeu_pd (&out[k[0]][i], _mm256_permute2f128_pd (t0, t2, 0x20));
            _mm256_storeu_pd (&out[k[1]][i], _mm256_permute2f128_pd (t1, t3, 0x20));
            _mm256_storeu_pd (&out[k[2]][i], _mm256_permute2f128_pd (t0, t2, 0x31));
            _mm256_storeu_pd (&out[k[3]][i], _mm256_permute2f128_pd (t1, t3, 0x31));
        }
    alignas (32) double lanes[4];
    for (int g = 0; g < Q; ++g)
    {
        const int* k = quad[g];
        // The m % 4 samples left over, each stored before its step as in the groups above.
        for (int j = i; j < m; ++j)
        {
            _mm256_store_pd (lanes, p[g]);
            for (int q = 0; q < 4; ++q)
                out[k[q]][j] = lanes[q];
            p[g] = step_inside (p[g], step[g], one);
        }
        // The registers now hold the phases after m steps; written back, they let the next run
        // continue without a gap.
        _mm256_store_pd (lanes, p[g]);
        for (int q = 0; q < 4; ++q)
            phase[k[q]] = lanes[q];
    }
}
}

namespace
{
[[gnu::target ("avx")]] void carrier_phases_avx (double p0, double inc, int n, double* out) noexcept
{
    // Each phase is start + j x step and not a running sum, so rounding errors do not build up
    // along the run. The results are not folded into one cycle.
    const __m256d start = _mm256_set1_pd (p0), step = _mm256_set1_pd (inc), four = _mm256_set1_pd (4.0);
    if (n == kPhaseRun)
    {
        // A whole chunk, its sample numbers made at compile time.
#pragma GCC unroll 16
        for (int i = 0; i < kPhaseRun; i += 4)
            _mm256_storeu_pd (out + i, _mm256_add_pd (start, _mm256_mul_pd (_mm256_setr_pd (i, i + 1, i + 2, i + 3), step)));
        return;
    }
    __m256d j = _mm256_setr_pd (0.0, 1.0, 2.0, 3.0);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        _mm256_storeu_pd (out + i, _mm256_add_pd (start, _mm256_mul_pd (j, step)));
        j = _mm256_add_pd (j, four);
    }
    for (; i < n; ++i)
        out[i] = p0 + i * inc;
}
}

void carrier_phases_on (rsplold::KernelPath path, double p0, double inc, int n, double* out) noexcept
{
    // Both paths multiply and then add for each sample, so neither may be turned into a fused
    // operation alone without changing its last bits.
    if (path != rsplold::KernelPath::sse2)
    {
        carrier_phases_avx (p0, inc, n, out);
        return;
    }
    for (int j = 0; j < n; ++j)
        out[j] = p0 + j * inc;
}

namespace
{
[[gnu::target ("avx")]] void scale_avx (float* x, int n, float scale) noexcept
{
    const __m256 g = _mm256_set1_ps (scale);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (x + i, _mm256_mul_ps (_mm256_loadu_ps (x + i), g));
    for (; i < n; ++i)
        x[i] *= scale;
}
}

void scale_on (rsplold::KernelPath path, float* x, int n, float scale) noexcept
{
    if (path != rsplold::KernelPath::sse2)
    {
        scale_avx (x, n, scale);
        return;
    }
    for (int i = 0; i < n; ++i)
        x[i] *= scale;
}

namespace detail
{
void run_phase_quads_inside_avx (double* phase, const double* inc, const int (*quad)[4], int Q, int m,
                                 double (*out)[kPhaseRun]) noexcept
{
    static_assert (kPartials / 4 == 2, "eight partials make at most two quads");
    // Turns the run-time count into the fixed one the template needs. Any Q other than 1 or 2
    // leaves phases and output untouched.
    if (Q == 2)
        quads_side_by_side<2> (phase, inc, quad, m, out);
    else if (Q == 1)
        quads_side_by_side<1> (phase, inc, quad, m, out);
}
}

namespace
{
// One step of the two cascaded smoothers, each snapped to the target within 1e-10.
inline void smooth_step (double target, double& s1, double& s2, double c) noexcept
{
    // The second smoother follows the first one's new value, so the order matters: from 0 towards
    // 1 with c = 0.5 the pair goes to 0.5 and 0.25, then to 0.75 and 0.5.
    s1 += (target - s1) * c;
    s2 += (s1 - s2) * c;
    // Without the snap the smoothers could stay a hair away from the target, and the exact
    // comparisons that detect a settled or silent partial would keep failing.
    if (std::abs (s1 - target) < 1e-10)
        s1 = target;
    // The second may snap only once the first has arrived; before that the first would pull it
    // away again.
    if (s1 == target && std::abs (s2 - target) < 1e-10)
        s2 = target;
}
}

void add_smoothed (const float* read, double target, double& s1, double& s2, double c, float* out, int n) noexcept
{
    // Settled smoothers would not move any more, so one gain serves the whole run.
    if (s1 == target && s2 == target)
    {
        const float gain = (float) target;
        for (int i = 0; i < n; ++i)
            out[i] += read[i] * gain;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        // The step comes before the read is scaled, so the first sample already carries one step
        // of the glide.
        smooth_step (target, s1, s2, c);
        out[i] += read[i] * (float) s2;
    }
}

void smooth_gains (const double* target, double* const* s1, double* const* s2, double c, int count, int m,
                   float (*gain)[kPhaseRun]) noexcept
{
    // The steps of one pair depend on each other; two pairs in one register overlap them. The
    // same operations lane by lane (no fused multiply-add on this path), so the same values.
    const __m128d vc = _mm_set1_pd (c), eps = _mm_set1_pd (1e-10), sign = _mm_set1_pd (-0.0);
    auto pick = [] (__m128d mask, __m128d a, __m128d b) { return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b)); };
    int q = 0;
    for (; q + 2 <= count; q += 2)
    {
        // _mm_set_pd takes the high lane first, so the low lane belongs to q and the high one to q
        // + 1.
        const __m128d t = _mm_set_pd (target[q + 1], target[q]);
        __m128d a = _mm_set_pd (*s1[q + 1], *s1[q]);
        __m128d b = _mm_set_pd (*s2[q + 1], *s2[q]);
        for (int i = 0; i < m; ++i)
        {
            a = _mm_add_pd (a, _mm_mul_pd (_mm_sub_pd (t, a), vc));
            b = _mm_add_pd (b, _mm_mul_pd (_mm_sub_pd (a, b), vc));
            // The first smoother is snapped before the second is tested, because that test asks
            // whether the first equals the target. The four operations have to follow smooth_step
            // in this order.
            a = pick (_mm_cmplt_pd (_mm_andnot_pd (sign, _mm_sub_pd (a, t)), eps), t, a);
            b = pick (_mm_and_pd (_mm_cmpeq_pd (a, t), _mm_cmplt_pd (_mm_andnot_pd (sign, _mm_sub_pd (b, t)), eps)), t, b);
            alignas (16) float g[4];
            _mm_store_ps (g, _mm_cvtpd_ps (b));
            gain[q][i] = g[0];
            gain[q + 1][i] = g[1];
        }
        *s1[q] = _mm_cvtsd_f64 (a);
        *s1[q + 1] = _mm_cvtsd_f64 (_mm_unpackhi_pd (a, a));
        *s2[q] = _mm_cvtsd_f64 (b);
        *s2[q + 1] = _mm_cvtsd_f64 (_mm_unpackhi_pd (b, b));
    }
    // An odd count leaves one glide over: five make two pairs and this single one.
    for (; q < count; ++q)
        for (int i = 0; i < m; ++i)
        {
            smooth_step (target[q], *s1[q], *s2[q], c);
            gain[q][i] = (float) *s2[q];
        }
}

bool add_partials_kept (const rsplold::ResamplerFltPhaseWarp& reader, const rsplold::ResamplerFltPhaseWarp::HarmPartial parts[],
                        int count, float* dst, int n, rsplold::PartialLanes& lanes) noexcept
{
    // The path is looked up on the first call and kept for all later ones.
    static const rsplold::KernelPath path = rsplold::kernel_path();
    // The caller takes false as nothing done and then renders the same run itself, so a refusal
    // must leave dst and the phases as they were.
    return rsplold::add_partials_on (path, reader.plain_kernel(), parts, count, dst, n, lanes);
}

void render_partial_set (const PartialSet& set, PartialVoice& voice, float gain, double carrierIncrement,
                         double coefficient, const rsplold::ResamplerFltPhaseWarp& reader, float* out, float* scratch,
                         int n) noexcept
{
    if (out == nullptr || n <= 0)
        return;
    // The partials are added into the output, so it has to start from silence.
    std::fill (out, out + n, 0.0f);
    // Within 0 to 1 the smoothers move towards the target without overshooting; a coefficient
    // above 1 would carry them past it.
    const double c = std::clamp (coefficient, 0.0, 1.0);
    for (int done = 0; done < n; done += kPhaseRun)
    {
        // The local arrays hold kPhaseRun samples, so longer blocks are cut into runs. The scratch
        // is used at the same offset as the output and needs n values too.
        const int m = std::min (kPhaseRun, n - done);
        float* o = out + done;
        float* read = scratch + done;

        // The sounding partials, each at its amplitude or along its glide (whose gains follow,
        // side by side), in one pass over the set; the silent ones only step their phases.
        int sounding[kPartials];
        int count = 0;
        double inc[kPartials];
        double glide_target[kPartials];
        double* glide_s1[kPartials];
        double* glide_s2[kPartials];
        int gliding = 0;
        alignas (16) float glide_gain[kPartials][kPhaseRun];
        rsplold::ResamplerFltPhaseWarp::HarmPartial parts[kPartials];
        for (int k = 0; k < kPartials; ++k)
        {
            const auto K = (size_t) k;
            inc[k] = set.multiplier[K] * carrierIncrement;
            const double target = (double) set.amplitude[K] * gain;
            // A zero target is not enough: a partial that is fading out still has smoothers above
            // zero and must sound until both have snapped to 0.
            if (target == 0.0 && voice.first[K] == 0.0 && voice.second[K] == 0.0)
            {
                double& phase = voice.phase[K];
                // The phase moves the whole run at once, so a partial that returns later comes in
                // where it would have been had it sounded all along.
                phase += m * inc[k];
                phase -= std::floor (phase);
                continue;
            }
            const bool glides = ! (voice.first[K] == target && voice.second[K] == target);
            // The gains point at a row that is still empty here; smooth_gains fills it below,
            // before anything reads it. Rows are taken in order of gliding, not by partial number.
            parts[count] = { &set.table[K], &voice.phase[K], inc[k], glides ? glide_gain[gliding] : nullptr, (float) target };
            sounding[count++] = k;
            if (glides)
            {
                glide_target[gliding] = target;
                glide_s1[gliding] = &voice.first[K];
                glide_s2[gliding] = &voice.second[K];
                ++gliding;
            }
        }
        // Has to come before either way of rendering, since both read the gains through parts.
        if (gliding > 0)
            smooth_gains (glide_target, glide_s1, glide_s2, c, gliding, m, glide_gain);

        // All of them in one pass where the reader takes them; else phases first and a pass per
        // partial.
        if (count == 0 || add_partials_kept (reader, parts, count, o, m, voice.lanes))
            continue;
        alignas (16) double phases[kPartials][kPhaseRun];
        run_phases (voice.phase.data(), inc, sounding, count, m, phases, [] (double x) noexcept { return wrap_step (x); });
        for (int j = 0; j < count; ++j)
        {
            // The phases lie in rows by partial number while parts is packed without the silent
            // ones, hence the two different indices.
            const double* at = phases[sounding[j]];
            if (const float* w = parts[j].gains)
            {
                // A moving gain needs the plain reads first, so they go through the scratch, which
                // the next gliding partial overwrites.
                reader.read_harm_block (*parts[j].ctx, at, read, m);
                for (int i = 0; i < m; ++i)
                    o[i] += read[i] * w[i];
            }
            else // At its amplitude: the reads go into the sum as they are made.
                reader.add_harm_block (*parts[j].ctx, at, parts[j].gain, o, m);
        }
    }
}
}
