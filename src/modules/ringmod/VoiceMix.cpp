// A unison voice added into the wet sums, and the wet sums into the output, built for every
// processor and for those with AVX.
#include "modules/ringmod/VoiceMix.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace sorbel::ringmod
{
namespace
{
// Samples from..n - 1 one at a time. Elementwise only, so a vector build's lanes do these
// operations in this order; no fused multiply-adds are allowed into any build (none targets them).
[[gnu::always_inline]] inline void mix_body (float* __restrict wet_l, float* __restrict wet_r, const float* __restrict side_l,
                                            const float* __restrict side_r, const float* __restrict env, int from, int n,
                                            const VoiceMix& v) noexcept
{
    const float inv = 1.0f / (float) n;
    for (int i = from; i < n; ++i)
    {
        const float t = (float) (i + 1) * inv;
        const float w = env[i] * (v.l0 + (v.l1 - v.l0) * t);
        wet_l[i] += side_l[i] * w * (v.sl + (v.tl - v.sl) * t);
        wet_r[i] += side_r[i] * w * (v.sr + (v.tr - v.sr) * t);
    }
}
}

void mix_voices_plain (float* wet_l, float* wet_r, const VoiceSource* voices, int count, const float* env, int n) noexcept
{
    for (int k = 0; k < count; ++k)
        mix_body (wet_l, wet_r, voices[k].left, voices[k].right, voices[k].env != nullptr ? voices[k].env : env, 0, n, voices[k].mix);
}

namespace
{
// A voice's source and ramps as the AVX mix reads them: in a local array, where stores to the
// wet sums cannot reach it, so the pointers stay in registers rather than being loaded again on
// every pass.
struct Ramp
{
    float l0, dl, sl, dsl, sr, dsr;
    bool same_fade; // the lane fade and envelope of the voice before it
    const float* left;
    const float* right;
    const float* env;
    // The pan gains where they hold across the block (holds_pan): sl + dsl and sr + dsr, which a
    // zero step times any t > 0 gives at every sample, to the bit (the step's sign of zero too).
    float hl, hr;

    // Both steps zero, of either sign: their bits but the signs are clear (one test for both,
    // where comparisons that allow for NaN take several instructions each).
    bool holds_pan() const noexcept { return ((std::bit_cast<uint32_t> (dsl) | std::bit_cast<uint32_t> (dsr)) << 1) == 0; }
};

// The output mix of held gains (mix_output_held) that a run of voices may take its sums to.
struct HeldOutput
{
    float* L;
    float* R;
    float k, wet, dry, e;
    float peak;           // in: the peak so far
    float* lanes;         // out: each lane's largest |sample|, from peak on (8 floats)
};

// Eight samples a pass of m voices: the ramp position is made once, the wet sums loaded and
// stored once, and every voice added in between in its turn (its envelope read where its weights
// are not the voice's before it). Mono: every voice's
// two sides are one buffer, so its samples are read and weighted once for both sums (the same
// product either way). Held: every voice's pan gains hold (Ramp::holds_pan), so each is one value
// for the block, the one the ramp gives at every sample. Out: the sums go on through the output
// mix (out) in the same pass, as mix_output_held's lanes take them, in place of being stored.
// Returns the samples done.
template <bool Mono, bool Held, bool Out = false>
[[gnu::target ("avx")]] int mix_run_avx (float* wet_l, float* wet_r, const Ramp* ramp, int m, int n, const HeldOutput* out = nullptr) noexcept
{
    const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF));
    __m256 k8 {}, w8 {}, d8 {}, e8 {}, top {};
    if constexpr (Out)
    {
        k8 = _mm256_set1_ps (out->k);
        w8 = _mm256_set1_ps (out->wet);
        d8 = _mm256_set1_ps (out->dry);
        e8 = _mm256_set1_ps (out->e);
        top = _mm256_set1_ps (out->peak);
    }
    const __m256 inv = _mm256_set1_ps (1.0f / (float) n);
    // The sample numbers i + 1 as floats, stepped by a float add (exact: they stay far below
    // 2^24), which converts to the same values the integers would.
    __m256 index = _mm256_setr_ps (1, 2, 3, 4, 5, 6, 7, 8);
    const __m256 eight = _mm256_set1_ps (8.0f);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 t = _mm256_mul_ps (index, inv);
        __m256 l = _mm256_loadu_ps (wet_l + i), r = _mm256_loadu_ps (wet_r + i);
        __m256 w = _mm256_setzero_ps();
        for (int k = 0; k < m; ++k)
        {
            const Ramp& g = ramp[k];
            if (! g.same_fade)
                w = _mm256_mul_ps (_mm256_loadu_ps (g.env + i), _mm256_add_ps (_mm256_set1_ps (g.l0), _mm256_mul_ps (_mm256_set1_ps (g.dl), t)));
            const __m256 gl = Held ? _mm256_set1_ps (g.hl) : _mm256_add_ps (_mm256_set1_ps (g.sl), _mm256_mul_ps (_mm256_set1_ps (g.dsl), t));
            const __m256 gr = Held ? _mm256_set1_ps (g.hr) : _mm256_add_ps (_mm256_set1_ps (g.sr), _mm256_mul_ps (_mm256_set1_ps (g.dsr), t));
            const __m256 xl = _mm256_mul_ps (_mm256_loadu_ps (g.left + i), w);
            const __m256 xr = Mono ? xl : _mm256_mul_ps (_mm256_loadu_ps (g.right + i), w);
            l = _mm256_add_ps (l, _mm256_mul_ps (xl, gl));
            r = _mm256_add_ps (r, _mm256_mul_ps (xr, gr));
        }
        if constexpr (Out)
        {
            // output_avx's steps on the sums it would load.
            float* const L = out->L;
            float* const R = out->R;
            const __m256 pl = _mm256_mul_ps (_mm256_mul_ps (l, k8), w8);
            const __m256 pr = _mm256_mul_ps (_mm256_mul_ps (r, k8), w8);
            const __m256 ol = _mm256_loadu_ps (L + i), orr = _mm256_loadu_ps (R + i);
            const __m256 ml = _mm256_add_ps (_mm256_mul_ps (ol, d8), pl);
            const __m256 mr = _mm256_add_ps (_mm256_mul_ps (orr, d8), pr);
            _mm256_storeu_ps (L + i, _mm256_add_ps (ol, _mm256_mul_ps (_mm256_sub_ps (ml, ol), e8)));
            _mm256_storeu_ps (R + i, _mm256_add_ps (orr, _mm256_mul_ps (_mm256_sub_ps (mr, orr), e8)));
            top = _mm256_max_ps (_mm256_and_ps (_mm256_mul_ps (pl, e8), magnitude), top);
            top = _mm256_max_ps (_mm256_and_ps (_mm256_mul_ps (pr, e8), magnitude), top);
        }
        else
        {
            _mm256_storeu_ps (wet_l + i, l);
            _mm256_storeu_ps (wet_r + i, r);
        }
        index = _mm256_add_ps (index, eight);
    }
    if constexpr (Out)
        _mm256_storeu_ps (out->lanes, top);
    return i;
}

// Up to 16 voices a run (mix_run_avx).
constexpr int kRun = 16;

// The m voices of a run (m <= kRun) mixed into the wet sums, or, with out, through them into the
// output mix of held gains (the samples past the last whole eight land in the wet sums alone, for
// the caller to take on). Returns the samples the run's passes did.
template <bool Out>
[[gnu::target ("avx"), gnu::always_inline]] inline int mix_voice_run_avx (float* wet_l, float* wet_r, const VoiceSource* run, int m, const float* env, int n,
                                               const HeldOutput* out) noexcept
{
    // A voice on the same lane fade and envelope as the one before it takes that one's weights
    // (the same operations on the same values).
    Ramp ramp[kRun];
    bool mono = true, held = true;
    for (int k = 0; k < m; ++k)
    {
        const VoiceMix& v = run[k].mix;
        const float* const e = run[k].env != nullptr ? run[k].env : env;
        const bool same = k > 0 && v.l0 == run[k - 1].mix.l0 && v.l1 == run[k - 1].mix.l1 && e == ramp[k - 1].env;
        const float dsl = v.tl - v.sl, dsr = v.tr - v.sr;
        ramp[k] = { v.l0, v.l1 - v.l0, v.sl, dsl, v.sr, dsr, same, run[k].left, run[k].right, e, v.sl + dsl, v.sr + dsr };
        mono = mono && run[k].left == run[k].right;
        held = held && ramp[k].holds_pan();
    }
    int i;
    if (mono)
        i = held ? mix_run_avx<true, true, Out> (wet_l, wet_r, ramp, m, n, out)
                 : mix_run_avx<true, false, Out> (wet_l, wet_r, ramp, m, n, out);
    else
        i = held ? mix_run_avx<false, true, Out> (wet_l, wet_r, ramp, m, n, out)
                 : mix_run_avx<false, false, Out> (wet_l, wet_r, ramp, m, n, out);
    // The rest voice by voice: each sample still takes the voices in their order.
    for (int k = 0; k < m; ++k)
        mix_body (wet_l, wet_r, run[k].left, run[k].right, ramp[k].env, i, n, run[k].mix);
    return i;
}
}

[[gnu::target ("avx")]] void mix_voices_avx (float* wet_l, float* wet_r, const VoiceSource* voices, int count, const float* env,
                                             int n) noexcept
{
    for (int first = 0; first < count; first += kRun)
        mix_voice_run_avx<false> (wet_l, wet_r, voices + first, std::min (kRun, count - first), env, n, nullptr);
}

void envelope_ramp_plain (float* env, float es, float ee, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        env[i] = es + (ee - es) * (float) (i + 1) / (float) n;
}

[[gnu::target ("avx")]] void envelope_ramp_avx (float* env, float es, float ee, int n) noexcept
{
    const __m256 start = _mm256_set1_ps (es), span = _mm256_set1_ps (ee - es), count = _mm256_set1_ps ((float) n);
    // The sample numbers i + 1 as floats, stepped by a float add (exact, as in mix_voices_avx).
    __m256 index = _mm256_setr_ps (1, 2, 3, 4, 5, 6, 7, 8);
    const __m256 eight = _mm256_set1_ps (8.0f);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        _mm256_storeu_ps (env + i, _mm256_add_ps (start, _mm256_div_ps (_mm256_mul_ps (span, index), count)));
        index = _mm256_add_ps (index, eight);
    }
    for (; i < n; ++i)
        env[i] = es + (ee - es) * (float) (i + 1) / (float) n;
}

void envelope_ramp (float* env, float es, float ee, int n) noexcept
{
    if (rsplold::kernel_path() != rsplold::KernelPath::sse2)
        envelope_ramp_avx (env, es, ee, n);
    else
        envelope_ramp_plain (env, es, ee, n);
}

void mix_voices (float* wet_l, float* wet_r, const VoiceSource* voices, int count, const float* env, int n) noexcept
{
    if (rsplold::kernel_path() != rsplold::KernelPath::sse2)
        mix_voices_avx (wet_l, wet_r, voices, count, env, n);
    else
        mix_voices_plain (wet_l, wet_r, voices, count, env, n);
}

void mix_voice_plain (float* wet_l, float* wet_r, const float* side_l, const float* side_r, const float* env, int n,
                      const VoiceMix& v) noexcept
{
    const VoiceSource one { side_l, side_r, v, nullptr };
    mix_voices_plain (wet_l, wet_r, &one, 1, env, n);
}

void mix_voice_avx (float* wet_l, float* wet_r, const float* side_l, const float* side_r, const float* env, int n,
                    const VoiceMix& v) noexcept
{
    const VoiceSource one { side_l, side_r, v, nullptr };
    mix_voices_avx (wet_l, wet_r, &one, 1, env, n);
}

void mix_voice (float* wet_l, float* wet_r, const float* side_l, const float* side_r, const float* env, int n,
                const VoiceMix& v) noexcept
{
    const VoiceSource one { side_l, side_r, v, nullptr };
    mix_voices (wet_l, wet_r, &one, 1, env, n);
}

namespace
{
// The output mix's law; S the gains' stride: 1 for a value per sample, 0 for one value held for
// the block (gains[0] for every sample).
template <int S>
[[gnu::always_inline]] inline float output_body (float* __restrict L, float* __restrict R, const float* wet_l, const float* wet_r,
                                                const float* k, const float* wet, const float* dry, const float* e, float peak, int from,
                                                int n) noexcept
{
    for (int i = from; i < n; ++i)
    {
        const int g = i * S;
        const float wl = wet_l[i] * k[g], wr = wet_r[i] * k[g];
        const float pl = wl * wet[g], pr = wr * wet[g];
        const float ml = L[i] * dry[g] + pl;
        const float mr = R[i] * dry[g] + pr;
        L[i] += (ml - L[i]) * e[g];
        R[i] += (mr - R[i]) * e[g];
        peak = std::max ({ peak, std::abs (pl * e[g]), std::abs (pr * e[g]) });
    }
    return peak;
}

// Eight gains from i on: loaded, or the held one, spread over the lanes before the loop (held).
template <int S>
[[gnu::target ("avx")]] inline __m256 gains8 (const float* g, __m256 held, int i) noexcept
{
    if constexpr (S == 0)
        return held;
    else
        return _mm256_loadu_ps (g + i);
}

// The held gain spread over eight lanes (for S 0; nothing is read otherwise).
template <int S>
[[gnu::target ("avx")]] inline __m256 held8 (const float* g) noexcept
{
    if constexpr (S == 0)
        return _mm256_set1_ps (*g);
    else
        return _mm256_setzero_ps();
}

template <int S>
[[gnu::target ("avx"), gnu::always_inline]] inline float output_avx (float* L, float* R, const float* wet_l, const float* wet_r,
                                                                    const float* k, const float* wet, const float* dry, const float* e,
                                                                    float peak, int n) noexcept
{
    const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF));
    // Each lane keeps the largest of its samples; max (x, p) gives p where x is NaN.
    __m256 top = _mm256_set1_ps (peak);
    const __m256 held_k = held8<S> (k), held_wet = held8<S> (wet), held_dry = held8<S> (dry), held_e = held8<S> (e);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 k8 = gains8<S> (k, held_k, i), w8 = gains8<S> (wet, held_wet, i), d8 = gains8<S> (dry, held_dry, i);
        const __m256 e8 = gains8<S> (e, held_e, i);
        const __m256 pl = _mm256_mul_ps (_mm256_mul_ps (_mm256_loadu_ps (wet_l + i), k8), w8);
        const __m256 pr = _mm256_mul_ps (_mm256_mul_ps (_mm256_loadu_ps (wet_r + i), k8), w8);
        const __m256 l = _mm256_loadu_ps (L + i), r = _mm256_loadu_ps (R + i);
        const __m256 ml = _mm256_add_ps (_mm256_mul_ps (l, d8), pl);
        const __m256 mr = _mm256_add_ps (_mm256_mul_ps (r, d8), pr);
        _mm256_storeu_ps (L + i, _mm256_add_ps (l, _mm256_mul_ps (_mm256_sub_ps (ml, l), e8)));
        _mm256_storeu_ps (R + i, _mm256_add_ps (r, _mm256_mul_ps (_mm256_sub_ps (mr, r), e8)));
        top = _mm256_max_ps (_mm256_and_ps (_mm256_mul_ps (pl, e8), magnitude), top);
        top = _mm256_max_ps (_mm256_and_ps (_mm256_mul_ps (pr, e8), magnitude), top);
    }
    alignas (32) float lanes[8];
    _mm256_store_ps (lanes, top);
    for (const float x : lanes)
        peak = std::max (peak, x);
    return output_body<S> (L, R, wet_l, wet_r, k, wet, dry, e, peak, i, n);
}
}

float mix_output_plain (float* L, float* R, const float* wet_l, const float* wet_r, const float* k, const float* wet,
                        const float* dry, const float* e, float peak, int n) noexcept
{
    return output_body<1> (L, R, wet_l, wet_r, k, wet, dry, e, peak, 0, n);
}

[[gnu::target ("avx")]] float mix_output_avx (float* L, float* R, const float* wet_l, const float* wet_r, const float* k,
                                              const float* wet, const float* dry, const float* e, float peak, int n) noexcept
{
    return output_avx<1> (L, R, wet_l, wet_r, k, wet, dry, e, peak, n);
}

float mix_output (float* L, float* R, const float* wet_l, const float* wet_r, const float* k, const float* wet,
                  const float* dry, const float* e, float peak, int n) noexcept
{
    if (rsplold::kernel_path() != rsplold::KernelPath::sse2)
        return mix_output_avx (L, R, wet_l, wet_r, k, wet, dry, e, peak, n);
    return mix_output_plain (L, R, wet_l, wet_r, k, wet, dry, e, peak, n);
}

// The gains arrive as values (locals the stores to L and R cannot reach), so the loops hold them
// in registers.
float mix_output_held_plain (float* L, float* R, const float* wet_l, const float* wet_r, float k, float wet, float dry, float e,
                             float peak, int n) noexcept
{
    return output_body<0> (L, R, wet_l, wet_r, &k, &wet, &dry, &e, peak, 0, n);
}

[[gnu::target ("avx")]] float mix_output_held_avx (float* L, float* R, const float* wet_l, const float* wet_r, float k, float wet,
                                                   float dry, float e, float peak, int n) noexcept
{
    return output_avx<0> (L, R, wet_l, wet_r, &k, &wet, &dry, &e, peak, n);
}

float mix_output_held (float* L, float* R, const float* wet_l, const float* wet_r, float k, float wet, float dry, float e,
                       float peak, int n) noexcept
{
    if (rsplold::kernel_path() != rsplold::KernelPath::sse2)
        return mix_output_held_avx (L, R, wet_l, wet_r, k, wet, dry, e, peak, n);
    return mix_output_held_plain (L, R, wet_l, wet_r, k, wet, dry, e, peak, n);
}

float mix_voices_output_held_plain (float* L, float* R, float* wet_l, float* wet_r, const VoiceSource* voices, int count,
                                    const float* env, int n, float k, float wet, float dry, float e, float peak) noexcept
{
    mix_voices_plain (wet_l, wet_r, voices, count, env, n);
    return mix_output_held_plain (L, R, wet_l, wet_r, k, wet, dry, e, peak, n);
}

[[gnu::target ("avx")]] float mix_voices_output_held_avx (float* L, float* R, float* wet_l, float* wet_r, const VoiceSource* voices,
                                                          int count, const float* env, int n, float k, float wet, float dry, float e,
                                                          float peak) noexcept
{
    if (count <= 0)
        return mix_output_held_avx (L, R, wet_l, wet_r, k, wet, dry, e, peak, n);
    // Every run but the last into the wet sums, as mix_voices_avx; the last one's passes take the
    // sums on to the output, and its samples past them go through output_avx's own tail.
    const int last = (count - 1) / kRun * kRun;
    for (int first = 0; first < last; first += kRun)
        mix_voice_run_avx<false> (wet_l, wet_r, voices + first, kRun, env, n, nullptr);
    alignas (32) float lanes[8];
    const HeldOutput out { L, R, k, wet, dry, e, peak, lanes };
    const int i = mix_voice_run_avx<true> (wet_l, wet_r, voices + last, count - last, env, n, &out);
    for (const float x : lanes)
        peak = std::max (peak, x);
    return output_body<0> (L, R, wet_l, wet_r, &k, &wet, &dry, &e, peak, i, n);
}

float mix_voices_output_held (float* L, float* R, float* wet_l, float* wet_r, const VoiceSource* voices, int count, const float* env,
                              int n, float k, float wet, float dry, float e, float peak) noexcept
{
    if (rsplold::kernel_path() != rsplold::KernelPath::sse2)
        return mix_voices_output_held_avx (L, R, wet_l, wet_r, voices, count, env, n, k, wet, dry, e, peak);
    return mix_voices_output_held_plain (L, R, wet_l, wet_r, voices, count, env, n, k, wet, dry, e, peak);
}

} // namespace sorbel::ringmod
