// The render core's resonator modes feed the voice's tone into a resonator and blend its output
// with the tone: 7 "STRING" (a delay-line loop tuned to the modulator, whose 16 taps form a loop
// filter drawn by the curve), 8 "BODY" (eight band-passes at harmonic multiples, a body or
// formant bank) and 9 "MODAL" (twelve band-passes on an exponential spread). Coefficients are
// designed once per block and glide per sample, so curve and pitch changes never click; a glide
// that has arrived (a step no longer changes it) is left out for the rest of the block.
#include "modules/ringmod/core/CoreFrame.h"
#include "modules/ringmod/core/ModeKernels.h"
#include "modules/ringmod/core/ModeMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <numbers>
#include <type_traits>

namespace sorbel::ringmod::core
{
namespace
{
// The tone alone: resonators that cannot run (no curve, no voice shaper, no usable pitch).
void resonator_fallback (Frame& f) noexcept
{
    const auto& c = f.c;
    f.tone (c.out, c.n);
    if (f.curve)
        SORBEL_apply_identity_level_mix (c.out, c.n, c.wet.data, c.wet.stride, c.level.data, c.level.stride, c.offset, f.cv);
    f.st.main_phase = wrap01 (f.st.main_phase + c.n * f.inc);
}

bool usable_increment (double inc) noexcept { return std::isfinite (inc) && inc != 0.0; }

double usable_ratio (double r) noexcept { return (std::isfinite (r) && r != 0.0) ? r : 1.0; }

// Per-sample glide coefficient of the resonators' targets (3 ms).
double glide_coefficient (const Frame& f) noexcept { return 1.0 - std::exp (-1.0 / (0.003 * f.rate)); }

inline float guard (float x) noexcept { return x + 1e-18f - 1e-18f; }

// True where one glide step v + (t - v) cs of each of the sixteen loop coefficients v toward
// its target t leaves its bits as they are; four at a time, the same operations as one by one.
bool string_coefficients_hold (const float* v, const float* t, float cs) noexcept
{
    const __m128 step = _mm_set1_ps (cs);
    __m128i moved = _mm_setzero_si128();
    for (int q = 0; q < 16; q += 4)
    {
        const __m128 was = _mm_loadu_ps (v + q);
        const __m128 now = _mm_add_ps (was, _mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (t + q), was), step));
        moved = _mm_or_si128 (moved, _mm_xor_si128 (_mm_castps_si128 (now), _mm_castps_si128 (was)));
    }
    return _mm_movemask_epi8 (_mm_cmpeq_epi32 (moved, _mm_setzero_si128())) == 0xffff;
}

// make_string_taps for the loop length, kept in the record with the length they were made for.
void string_taps (StringRecord& s, double length, StringTap* taps) noexcept
{
    if (length != s.taps_of)
    {
        make_string_taps (length, taps);
        for (int k = 0; k < StringRecord::kTaps; ++k)
        {
            s.tap_whole[k] = taps[k].whole;
            s.tap_frac[k] = taps[k].frac;
        }
        s.taps_of = length;
        return;
    }
    for (int k = 0; k < StringRecord::kTaps; ++k)
        taps[k] = { s.tap_whole[k], s.tap_frac[k] };
}

template <typename T>
inline bool same_bits (T a, T b) noexcept
{
    if constexpr (sizeof (T) == 4)
        return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b);
    else
        return std::bit_cast<uint64_t> (a) == std::bit_cast<uint64_t> (b);
}

// One glide step of v toward t, as v += (t - v) * cs; true when it changed v's bits. The targets
// and cs hold for a whole block, so once a sample's steps change nothing, every later step of the
// block would leave the values as they are and the loops leave them out.
template <typename T, typename U>
inline bool glide (T& v, U t, double cs) noexcept
{
    const T before = v;
    if constexpr (std::is_same_v<T, float>)
        v += (float) ((t - v) * cs);
    else
        v += (t - v) * cs;
    return ! same_bits (before, v);
}
}

void render_mode_7 (Frame& f) noexcept
{
    const auto& c = f.c;
    const int n = c.n;
    if (! (f.curve && f.shaper != nullptr && usable_increment (f.inc)))
    {
        resonator_fallback (f);
        return;
    }
    auto& s = f.ms->string;
    const double A = f.A;
    const double R = usable_ratio (f.R);
    const double L = std::clamp (1.0 / std::abs (R * f.inc), 16.0, 8190.0);
    if (! s.initialised)
    {
        s.length = s.previous_length = L;
        s.fade_left = 0;
    }
    else if (L != s.length)
    {
        // The old length keeps sounding while the new one fades in (5 ms).
        if (s.fade_left == 0)
        {
            s.previous_length = s.length;
            s.fade_length = s.fade_left = std::max (2, (int) std::lround (0.005 * f.rate));
        }
        s.length = L;
    }

    // Loop filter from the curve; mod1 blends toward a darker or brighter sample set.
    float samples[8], coef[16];
    f.curve_samples (8, samples);
    if (s.loop_made && std::memcmp (samples, s.loop_samples, sizeof (samples)) == 0)
        std::copy (s.loop_coef, s.loop_coef + 16, coef);
    else
    {
        SORBEL_make_string_loop_filter (samples, coef, &f.store.loop_cache);
        std::copy (samples, samples + 8, s.loop_samples);
        std::copy (coef, coef + 16, s.loop_coef);
        s.loop_made = true;
        s.peak_made = false;
    }
    float h;
    if (f.mod1 != 0.0f)
    {
        float other[8], coef2[16];
        for (int k = 0; k < 8; ++k)
            other[k] = f.mod1 < 0.0f ? samples[k] * (1.0f - 0.97f * (float) k / 7.0f)
                                     : samples[k] + (1.0f - samples[k]) * 0.9f * (float) k / 7.0f;
        SORBEL_make_string_loop_filter (other, coef2, &f.store.loop_cache);
        const float b = std::abs (f.mod1);
        for (int k = 0; k < 16; ++k)
            coef[k] += (coef2[k] - coef[k]) * b;
        h = string_loop_peak_measured (coef);
    }
    else
    {
        if (! s.peak_made)
        {
            s.loop_peak = string_loop_peak_estimated (samples, coef[0]);
            s.peak_made = true;
        }
        h = s.loop_peak;
    }

    double g = 0.17 * A + 0.8;
    if (f.mod2 > 0.0f)
        g += (0.985 - g) * f.mod2;
    else if (f.mod2 < 0.0f)
        g += (g - 0.45) * f.mod2;
    const double tap_gain = 0.85 * A + 0.65;
    const double norm = (1.0 - g * h) * 2.0 * (0.65 * h + 1.0) / (tap_gain * h + 1.0) / (1.0 - (0.15 * A + 0.8) * h);
    if (! s.initialised)
    {
        std::copy (coef, coef + 16, s.coef);
        s.norm = (float) norm;
        s.initialised = true;
    }

    StringLoop loop;
    StringTap* now = loop.taps;
    StringTap before[16];
    string_taps (s, s.length, now);
    if (s.fade_left > 0)
        make_string_taps (s.previous_length, before);

    // Exciter: with mod3 a low-passed (mod3 < 0) or driven, soft-clipped (mod3 > 0) tone.
    float* mem = f.feedback;
    const float m3 = mem != nullptr ? f.mod3 : 0.0f;
    const double u = std::clamp (R * f.inc * 0.55, 1e-5, 0.45);
    if (u != s.pole_of)
    {
        s.pole_of = u;
        s.low_pass_pole = (float) std::exp (-2.0 * std::numbers::pi * u);
    }
    if (f.rate != s.rate_of)
    {
        s.rate_of = f.rate;
        s.dc_pole = (float) std::exp (-2.0 * std::numbers::pi * 12.0 / f.rate);
        s.glide = (float) glide_coefficient (f);
    }
    const float lp_pole = s.low_pass_pole;
    const float lp_boost = (float) std::min (3.0, std::sqrt ((f.inc / u) * (f.inc / u) + 1.0));
    const float drive = 31.0f * std::max (m3, 0.0f) + 1.0f;
    const float drive_norm = 1.0f / std::sqrt (drive);
    const float dc_pole = s.dc_pole;
    const float limit = 15.0f * m3 + 1.0f;

    const float cs = s.glide;
    auto& st = f.store;
    // (Copied into the store's scratch even where it was rendered ahead: read in place instead,
    // as modes 8 and 9 read it, this mode built to more instructions, not fewer.)
    f.tone (st.read_a, n);

    // The excitation first: its filters do not depend on the loop.
    alignas (16) float excitation[kChunk];
    for (int j = 0; j < n; ++j)
    {
        const float x = st.read_a[j];
        float e = x;
        if (m3 != 0.0f)
        {
            float& lp = mem[SORBEL_WarpFilterState::kStringLowPass];
            lp = guard (lp_pole * lp + (1.0f - lp_pole) * x);
            if (m3 < 0.0f)
                e = x - (lp * lp_boost - x) * m3;
            else
            {
                float v = ((x - lp) * m3 + x) * drive;
                v = v / (std::abs (v) + 1.0f) * drive_norm;
                float& xin = mem[SORBEL_WarpFilterState::kDcIn];
                float& yout = mem[SORBEL_WarpFilterState::kDcOut];
                const float hp = guard (v - xin + dc_pole * yout);
                xin = v;
                yout = hp;
                e = (hp - x) * m3 + x;
            }
            if (! std::isfinite (lp) || ! std::isfinite (e))
            {
                mem[SORBEL_WarpFilterState::kStringLowPass] = mem[SORBEL_WarpFilterState::kDcIn] = mem[SORBEL_WarpFilterState::kDcOut] = 0.0f;
                e = x;
            }
        }
        excitation[j] = e;
    }

    loop.saturation = f.v;
    loop.feedback = (float) g;
    loop.tap_gain = (float) tap_gain;
    loop.limit_amount = std::max (m3, 0.0f);
    loop.limit = limit;
    // Where the length holds and one glide step would leave the loop filter and the norm as they
    // stand, the loop below would run its first sample alone only to find them settled: the
    // kernel takes the whole block, eight samples a pass from the first.
    bool settled = s.fade_left == 0 && string_coefficients_hold (s.coef, coef, cs)
                   && same_bits (s.norm + ((float) norm - s.norm) * cs, s.norm);
    int j = 0;
    for (; j < n && (! settled || s.fade_left > 0); ++j)
    {
        if (! settled)
        {
            bool moved = false;
            for (int k = 0; k < 16; ++k)
            {
                const float was = s.coef[k];
                s.coef[k] += (coef[k] - s.coef[k]) * cs;
                moved |= ! same_bits (was, s.coef[k]);
            }
            const float was = s.norm;
            s.norm += ((float) norm - s.norm) * cs;
            settled = ! moved && same_bits (was, s.norm);
        }

        float end;
        float y = string_loop_output (s, now, end);
        if (s.fade_left > 0)
        {
            float end_before;
            const float y_before = string_loop_output (s, before, end_before);
            const float w = smoothstep ((float) s.fade_left / (float) s.fade_length);
            y += (y_before - y) * w;
            end += (end_before - end) * w;
            if (--s.fade_left == 0)
                s.previous_length = s.length;
        }
        st.read_b[j] = string_loop_tail (s, loop, y, end, excitation[j]);
    }
    // The loop filter has arrived and the length holds: four samples at a time from here.
    string_loop (s, loop, excitation, j, n, st.read_b);

    double d = f.previous_amount;
    blend_with_tone (f, c.out, st.read_a, st.read_b, 0, n, d);
    f.st.main_phase = wrap01 (f.st.main_phase + n * f.inc);
}

void render_mode_8 (Frame& f) noexcept
{
    const auto& c = f.c;
    const int n = c.n;
    if (! (f.curve && f.shaper != nullptr && usable_increment (f.inc)))
    {
        resonator_fallback (f);
        return;
    }
    auto& b = f.ms->body;
    constexpr int K = BodyRecord::kModes;
    const double A = f.A;
    const double f0 = std::abs (usable_ratio (f.R)) * std::abs (f.inc);
    double q = A * 11.35 + 0.65;
    if (f.mod2 != 0.0f)
        q = std::clamp (q * std::exp2 (3.0 * f.mod2), 0.4, 32.0);
    float curve[K];
    f.curve_samples (K, curve);
    if (b.rate_of != f.rate)
    {
        b.rate_of = f.rate;
        b.smoothing = glide_coefficient (f);
        b.peak_fall = (float) std::exp (-1.0 / (0.1 * f.rate));
    }
    const double cs = b.smoothing;
    const float peak_fall = b.peak_fall;
    // Settled bands meeting the inputs they settled with: the targets would come out as they
    // were (a quiet band's keep where it last was), and one glide step toward them changes nothing.
    bool held = b.held && same_bits (b.held_f0, std::bit_cast<uint64_t> (f0)) && same_bits (b.held_q, std::bit_cast<uint64_t> (q))
                && same_bits (b.held_smoothing, std::bit_cast<uint64_t> (cs)) && b.held_mod1 == std::bit_cast<uint32_t> (f.mod1)
                && b.held_mod3 == std::bit_cast<uint32_t> (f.mod3);
    for (int k = 0; k < K && held; ++k)
        held = b.held_curve[k] == std::bit_cast<uint32_t> (curve[k]);

    float* mem = f.feedback;
    const bool limiter = f.mod3 != 0.0f;
    float local_peak = 0.0f;
    float& peak = mem != nullptr ? mem[SORBEL_WarpFilterState::kBodyPeak] : local_peak;
    auto& st = f.store;
    // (The tone is only read here: where it was rendered ahead, it is read where it lies.)
    const float* const tone = take_tone_in_place (st, c, f.reader, st.read_a, n);
    bool settled = held;
    int j = 0;
    if (! held)
    {
        const double shift = f.mod3 != 0.0f ? std::exp2 (2.0 * f.mod3) : 1.0;
        double freq[K], Q[K];
        float amp[K];
        int valid = 0;
        for (int k = 0; k < K; ++k)
        {
            const float ck = curve[k];
            freq[k] = (k + 1) * f0 * shift;
            Q[k] = std::clamp ((ck * 0.6 + 0.7) * q, 0.25, 32.0);
            float a = ck;
            if (f.mod1 != 0.0f)
            {
                const float m = std::abs (f.mod1);
                const float centre = (f.mod1 + 1.0f) * 0.5f;
                const float dk = (float) k / 7.0f - centre;
                a = ck * (std::exp (-24.0f * dk * dk) * m + 1.0f - m);
            }
            if (freq[k] > 1e-6 && freq[k] < 0.49 && a > 1e-6f)
            {
                amp[k] = a;
                ++valid;
            }
            else
            {
                // An unusable mode goes quiet where it last was.
                amp[k] = 0.0f;
                freq[k] = b.freq[k] > 0.0 ? b.freq[k] : 0.48;
                Q[k] = b.q[k] > 0.0f ? b.q[k] : Q[k];
            }
        }
        const float gain = valid > 0 ? 1.35f / std::sqrt ((float) valid) : 0.0f;
        const float mode_gain = f.mod3 != 0.0f ? std::exp2 (1.5f * f.mod3) : 1.0f;

        double target[K][3];
        for (int k = 0; k < K; ++k)
        {
            const auto bp = band_pass (b.bands[k], freq[k], Q[k]);
            target[k][0] = bp.b0;
            target[k][1] = bp.a1;
            target[k][2] = bp.a2;
            b.freq[k] = freq[k];
            b.q[k] = (float) Q[k];
        }
        if (! b.initialised)
        {
            for (int k = 0; k < K; ++k)
            {
                for (int i = 0; i < 3; ++i)
                    b.coef[k][i] = target[k][i];
                b.amp[k] = amp[k];
            }
            b.out_gain = gain;
            b.mode_gain = mode_gain;
            b.initialised = true;
        }

        // Where one glide step would leave every value as it stands (a resting band's coefficients
        // do not glide), the loop below would run its first sample only to find the bands settled:
        // the bank takes the whole block.
        {
            float g = b.out_gain, h = b.mode_gain;
            settled = ! glide (g, gain, cs) && ! glide (h, mode_gain, cs);
            for (int k = 0; k < K && settled; ++k)
            {
                float a = b.amp[k];
                a += (float) ((amp[k] - a) * cs);
                const bool resting = amp[k] == 0.0f && a < 1e-8f;
                if (resting)
                    a = 0.0f;
                settled = same_bits (a, b.amp[k]);
                for (int i = 0; i < 3 && settled && ! resting; ++i)
                {
                    double v = b.coef[k][i];
                    settled = ! glide (v, target[k][i], cs);
                }
            }
        }
        for (; j < n && ! settled; ++j)
        {
            const float x = tone[j];
            bool moved = false;
            if (! settled)
            {
                moved |= glide (b.out_gain, gain, cs);
                moved |= glide (b.mode_gain, mode_gain, cs);
            }
            float bound = 0.0f;
            if (limiter)
            {
                peak = std::max (peak * peak_fall, std::abs (x));
                if (! std::isfinite (peak))
                    peak = 0.0f;
                bound = std::max (peak, 1e-5f) * 4.0f;
            }
            float sum = 0.0f;
            for (int k = 0; k < K; ++k)
            {
                float& a = b.amp[k];
                const float a_before = a;
                if (! settled)
                    a += (float) ((amp[k] - a) * cs);
                if (amp[k] == 0.0f && a < 1e-8f)
                {
                    a = 0.0f;
                    moved |= ! same_bits (a_before, a);
                    b.state[k][0] = b.state[k][1] = 0.0f;
                    continue;
                }
                moved |= ! same_bits (a_before, a);
                double* co = b.coef[k];
                if (! settled)
                    for (int i = 0; i < 3; ++i)
                        moved |= glide (co[i], target[k][i], cs);
                float* z = b.state[k];
                const float y = (float) co[0] * x + z[0];
                z[0] = guard (-(float) co[1] * y + z[1]);
                z[1] = guard (-(float) co[0] * x - (float) co[2] * y);
                if (limiter)
                {
                    z[0] = std::clamp (z[0], -2.0f * bound, 2.0f * bound);
                    z[1] = std::clamp (z[1], -2.0f * bound, 2.0f * bound);
                }
                if (! std::isfinite (y))
                {
                    z[0] = z[1] = 0.0f;
                    continue;
                }
                sum += a * y;
            }
            settled = settled || ! moved;
            float r = sum * 3.5f * b.out_gain * b.mode_gain;
            if (limiter)
            {
                const float half = bound * 0.5f;
                const float over = std::abs (r) - half;
                if (over > 0.0f)
                    r = std::copysign (half + over / (over / half + 1.0f), r);
            }
            st.read_b[j] = r;
        }
        b.held = settled;
        if (settled)
        {
            b.held_f0 = std::bit_cast<uint64_t> (f0);
            b.held_q = std::bit_cast<uint64_t> (q);
            b.held_smoothing = std::bit_cast<uint64_t> (cs);
            b.held_mod1 = std::bit_cast<uint32_t> (f.mod1);
            b.held_mod3 = std::bit_cast<uint32_t> (f.mod3);
            for (int k = 0; k < K; ++k)
            {
                b.held_curve[k] = std::bit_cast<uint32_t> (curve[k]);
                b.held_sounding[k] = ! (amp[k] == 0.0f && b.amp[k] < 1e-8f);
            }
        }
    }
    if (j < n)
    {
        // Every glide has arrived: the bands run side by side for the rest of the block.
        BodyBank bank;
        for (int k = 0; k < K; ++k)
        {
            bank.b0[k] = (float) b.coef[k][0];
            bank.a1[k] = (float) b.coef[k][1];
            bank.a2[k] = (float) b.coef[k][2];
            bank.amp[k] = b.amp[k];
            bank.sounding[k] = b.held_sounding[k];
        }
        bank.out_gain = b.out_gain;
        bank.mode_gain = b.mode_gain;
        bank.limiter = limiter;
        bank.peak_fall = peak_fall;
        body_bank (bank, tone, j, n, b.state, peak, st.read_b);
    }

    double d = f.previous_amount;
    blend_with_tone (f, c.out, tone, st.read_b, 0, n, d);
    f.st.main_phase = wrap01 (f.st.main_phase + n * f.inc);
}

void render_mode_9 (Frame& f) noexcept
{
    const auto& c = f.c;
    const int n = c.n;
    if (! (f.curve && f.shaper != nullptr && usable_increment (f.inc) && f.A > 0.0f))
    {
        resonator_fallback (f);
        return;
    }
    auto& m = f.ms->modal;
    constexpr int K = ModalRecord::kModes;
    const double A = f.A;
    const double f0 = std::clamp (std::abs (usable_ratio (f.R)), 1.0 / 32.0, 64.0) * std::abs (f.inc);
    const double spread = 2.0 * f.mod1 + 4.0; // octaves across the 12 modes
    double q = 22.0 * A * A + 0.8;
    if (f.mod2 != 0.0f)
        q = std::clamp (q * std::exp2 (2.0 * f.mod2), 0.4, 32.0);

    float curve[K];
    f.curve_samples (K, curve);
    if (spread != m.spread_of)
    {
        m.spread_of = spread;
        for (int i = 0; i < K; ++i)
            m.spread_factor[i] = std::exp2 (spread * i / 11.0);
    }
    if (m.rate_of != f.rate)
    {
        m.rate_of = f.rate;
        m.smoothing = 1.0 - std::exp (-1.0 / (0.003 * std::max (f.rate, 1.0)));
    }
    const double cs = m.smoothing;
    // A settled bank meeting the inputs it settled with: the targets would come out as they
    // were, and one glide step toward them changes nothing.
    bool held = m.held && same_bits (m.held_f0, std::bit_cast<uint64_t> (f0)) && same_bits (m.held_spread, std::bit_cast<uint64_t> (spread))
                && same_bits (m.held_q, std::bit_cast<uint64_t> (q)) && same_bits (m.held_smoothing, std::bit_cast<uint64_t> (cs));
    for (int i = 0; i < K && held; ++i)
        held = m.held_curve[i] == std::bit_cast<uint32_t> (curve[i]);

    auto& st = f.store;
    // (The tone is only read here: where it was rendered ahead, it is read where it lies.)
    const float* const tone = take_tone_in_place (st, c, f.reader, st.read_a, n);
    bool settled = held;
    int j = 0;
    if (! held)
    {
        m.bank_made = false;
        double target[K][4];
        float amp[K];
        int used = 0;
        for (int i = 0; i < K; ++i)
        {
            const float ci = curve[i];
            const double fi = f0 * m.spread_factor[i];
            if (ci > 5e-4f && fi > 1e-6 && fi < 0.49)
            {
                const auto bp = band_pass (m.bands[i], fi, std::clamp ((ci * 0.75 + 0.75) * q, 0.25, 32.0));
                target[i][0] = bp.b0;
                target[i][1] = -bp.b0;
                target[i][2] = bp.a1;
                target[i][3] = bp.a2;
                amp[i] = ci;
                ++used;
            }
            else
            {
                for (int t = 0; t < 4; ++t)
                    target[i][t] = m.coef[i][t];
                amp[i] = 0.0f;
            }
        }
        const float gain = used > 0 ? 1.55f / std::sqrt ((float) used) : 0.0f;
        if (! m.initialised)
        {
            for (int i = 0; i < K; ++i)
            {
                for (int t = 0; t < 4; ++t)
                    m.coef[i][t] = target[i][t];
                m.amp[i] = amp[i];
            }
            m.out_gain = gain;
            m.initialised = true;
        }

        // Where one glide step would leave every value as it stands, the loop below would run its
        // first sample only to find the bank settled: the bank takes the whole block.
        {
            float g = m.out_gain;
            settled = ! glide (g, gain, cs);
            for (int i = 0; i < K && settled; ++i)
            {
                float a = m.amp[i];
                a += (float) ((amp[i] - a) * cs);
                if (amp[i] == 0.0f && a < 1e-8f)
                    a = 0.0f;
                settled = same_bits (a, m.amp[i]);
                for (int t = 0; t < 4 && settled; ++t)
                {
                    double v = m.coef[i][t];
                    settled = ! glide (v, target[i][t], cs);
                }
            }
        }
        for (; j < n && ! settled; ++j)
        {
            const double x = tone[j];
            bool moved = settled ? false : glide (m.out_gain, gain, cs);
            double sum = 0.0;
            for (int i = 0; i < K; ++i)
            {
                float& a = m.amp[i];
                double* co = m.coef[i];
                const float a_before = a;
                if (! settled)
                {
                    a += (float) ((amp[i] - a) * cs);
                    for (int t = 0; t < 4; ++t)
                        moved |= glide (co[t], target[i][t], cs);
                }
                double* z = m.state[i];
                if (amp[i] == 0.0f && a < 1e-8f)
                {
                    a = 0.0f;
                    moved |= ! same_bits (a_before, a);
                    z[0] = z[1] = 0.0;
                    continue;
                }
                moved |= ! same_bits (a_before, a);
                double y;
                if (! modal_step (co, x, z, y))
                    continue;
                sum += a * y;
            }
            settled = settled || ! moved;
            st.read_b[j] = (float) (sum * m.out_gain * 4.4);
        }
        m.held = settled;
        if (settled)
        {
            m.held_f0 = std::bit_cast<uint64_t> (f0);
            m.held_spread = std::bit_cast<uint64_t> (spread);
            m.held_q = std::bit_cast<uint64_t> (q);
            m.held_smoothing = std::bit_cast<uint64_t> (cs);
            for (int i = 0; i < K; ++i)
            {
                m.held_curve[i] = std::bit_cast<uint32_t> (curve[i]);
                m.held_sounding[i] = ! (amp[i] == 0.0f && m.amp[i] < 1e-8f);
            }
        }
    }
    if (j < n)
    {
        // Every glide has arrived: the modes run side by side for the rest of the block, as
        // they did in the blocks before where the bank held.
        if (! m.bank_made)
        {
            auto& bank = m.bank;
            for (int i = 0; i < K; ++i)
            {
                for (int t = 0; t < 4; ++t)
                    bank.c[i][t] = m.coef[i][t];
                bank.amp[i] = m.amp[i];
                bank.sounding[i] = m.held_sounding[i];
            }
            bank.gain = m.out_gain;
            make_modal_lanes (bank, m.lanes);
            m.bank_made = true;
        }
        modal_bank_with (m.bank, m.lanes, tone, j, n, m.state, st.read_b);
    }

    double d = f.previous_amount;
    blend_with_tone (f, c.out, tone, st.read_b, 0, n, d);
    f.st.main_phase = wrap01 (f.st.main_phase + n * f.inc);
}
}
