// The render core's additive modes, built from eight reads of the voice's own wave:
// 6 "HARMONICS" (partials at harmonic multiples, amplitudes drawn by the curve), 12 "INHARMONIC"
// (the same partials detuned by the curve, equal weights) and 13 "PHASE BANK" (copies of the wave
// at spread phase offsets, weighted by the curve). Each is blended with the plain tone by the
// amount; changes of the partial ratios or offsets crossfade over 12 ms instead of jumping.
#include "modules/ringmod/core/CoreFrame.h"
#include "modules/ringmod/core/ModeKernels.h"
#include "modules/ringmod/core/ModeMath.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace sorbel::ringmod::core
{
namespace
{
void identity_mix (Frame& f) noexcept
{
    const auto& c = f.c;
    if (f.curve)
        SORBEL_apply_identity_level_mix (c.out, c.n, c.wet.data, c.wet.stride, c.level.data, c.level.stride, c.offset, f.cv);
}

void advance_phases (PartialVoice& v, const std::array<double, kPartials>& ratio, double inc, int n) noexcept
{
    for (int k = 0; k < kPartials; ++k)
        v.phase[(size_t) k] = wrap01 (v.phase[(size_t) k] + ratio[(size_t) k] * inc * n);
}

float shape_sp (const Frame& f) noexcept { return f.c.shape != nullptr ? f.c.shape->SP : 1.0f; }

// Two cascaded one-pole smoothers of the partial and copy amplitudes (4 ms); the rate holds from
// one block to the next, and so the voice keeps the coefficient it made for it.
double amplitude_coefficient (const Frame& f) noexcept
{
    auto& ms = *f.ms;
    if (! (ms.smoother_rate == f.rate))
    {
        ms.smoother_rate = f.rate;
        ms.smoother_coefficient = 1.0 - std::exp (-1.0 / (0.004 * f.rate));
    }
    return ms.smoother_coefficient;
}

int fade_samples (const Frame& f, int least) noexcept { return std::max (least, (int) std::lround (0.012 * f.rate)); }

}

void render_mode_6 (Frame& f) noexcept
{
    const auto& c = f.c;
    const int n = c.n;
    auto& ms = *f.ms;
    auto& rec = ms.partial;
    const std::array<double, kPartials> target = harmonic_multipliers (ms.multipliers, shape_sp (f), c.ratio_flags, f.cv);

    if (! (f.curve && f.A > 0.0f && f.shaper != nullptr))
    {
        rec.initialised = rec.amplitudes_valid = false;
        rec.fade_length = 0;
        f.tone (c.out, n);
        advance_phases (ms.partials, target, f.inc, n);
        identity_mix (f);
        f.st.main_phase = wrap01 (f.st.main_phase + n * f.inc);
        return;
    }

    float curve[kPartials];
    f.curve_samples (kPartials, curve);

    if (! rec.initialised)
    {
        rec.current.multiplier = target;
        rec.initialised = true;
        rec.fade_length = 0;
    }
    else if (rec.fade_length == 0 && target != rec.current.multiplier)
    {
        // The playing set fades out on its own phases while the new one takes over.
        rec.old = rec.current;
        rec.old_gain = rec.current_gain;
        rec.old_voice = ms.partials;
        rec.current.multiplier = target;
        rec.fade_length = fade_samples (f, 2);
        rec.fade_position = 0;
    }
    rec.current_gain = prepare_partial_set (rec.current, curve, f.inc, f.mod1, f.mod2, f.mod3, f.reader);
    rec.amplitudes_valid = true;

    auto& s = f.store;
    const double pc = amplitude_coefficient (f);
    render_partial_set (rec.current, ms.partials, rec.current_gain, f.inc, pc, f.reader, s.sum_new, s.partial_scratch, n);
    if (rec.fade_length > 0)
    {
        render_partial_set (rec.old, rec.old_voice, rec.old_gain, f.inc, pc, f.reader, s.sum_old, s.partial_scratch, n);
        const int len = rec.fade_length;
        for (int j = 0; j < n; ++j)
        {
            float w = 1.0f;
            if (rec.fade_position < len)
            {
                w = smoothstep ((float) rec.fade_position / (float) (len - 1));
                ++rec.fade_position;
            }
            s.sum_new[j] = s.sum_old[j] + (s.sum_new[j] - s.sum_old[j]) * w;
        }
        if (rec.fade_position >= len)
            rec.fade_length = 0;
    }

    // (The tone is only read by the blend: where it was rendered ahead, it is read where it lies.)
    const float* tone = take_tone_in_place (s, c, f.reader, s.read_a, n);
    double d = f.previous_amount;
    blend_with_tone (f, c.out, tone, s.sum_new, 0, n, d);
    f.st.main_phase = wrap01 (f.st.main_phase + n * f.inc);
}

void render_mode_12 (Frame& f) noexcept
{
    const auto& c = f.c;
    const int n = c.n;
    auto& ms = *f.ms;
    const std::array<double, kPartials>& m = harmonic_multipliers (ms.multipliers, shape_sp (f), c.ratio_flags, f.cv);

    if (! (f.curve && f.A > 0.0f && f.shaper != nullptr))
    {
        f.tone (c.out, n);
        advance_phases (ms.partials, m, f.inc, n);
        identity_mix (f);
        f.st.main_phase = wrap01 (f.st.main_phase + n * f.inc);
        return;
    }

    // Detune of up to +-100 cents x A x G per partial from the curve, stretch with mod1.
    std::array<double, kPartials> r {};
    int audible = 0;
    float curve[kPartials];
    f.curve_samples (kPartials, curve);
    // The curve, the amount and the stretch mostly hold from one run to the next: where a
    // partial's inputs are those its factor was made from, the factor serves as it is.
    const bool held = ms.detune_inputs_made && ms.detune_amount == f.A && ms.detune_g == f.G && ms.detune_stretch == f.mod1;
    // Every factor held, and the multipliers and the carrier's step are those of the last run:
    // so are its ratios, steps and sounding partials.
    bool same = held && ms.ratios_made && ms.ratios_inc == std::bit_cast<uint64_t> (f.inc);
    for (int k = 0; k < kPartials && same; ++k)
        same = ms.detune_curve[k] == curve[k] && ms.ratios_multiplier[k] == std::bit_cast<uint64_t> (m[(size_t) k]);
    auto& s = f.store;
    std::fill (s.sum_new, s.sum_new + n, 0.0f);
    int sounding[kPartials];
    int count = 0;
    std::array<double, kPartials> inc {};
    if (same)
    {
        // (Copies of a length fixed at compile time, which the build makes a few moves where
        // std::copy over the arrays became calls; the list whole, the entries past count unread.)
        static_assert (sizeof ms.ratios_ratio == sizeof r && sizeof ms.ratios_step == sizeof inc
                       && sizeof ms.ratios_sounding == sizeof sounding);
        std::memcpy (r.data(), ms.ratios_ratio, sizeof r);
        std::memcpy (inc.data(), ms.ratios_step, sizeof inc);
        audible = ms.ratios_audible;
        count = ms.ratios_count;
        std::memcpy (sounding, ms.ratios_sounding, sizeof sounding);
        if (count < kPartials)
            for (int k = 0, q = 0; k < kPartials; ++k)
            {
                if (q < count && sounding[q] == k)
                    ++q;
                else
                {
                    double& phase = ms.partials.phase[(size_t) k];
                    phase = wrap01 (phase + n * inc[(size_t) k]);
                }
            }
    }
    else
    {
        for (int k = 0; k < kPartials; ++k)
        {
            if (! (held && ms.detune_curve[k] == curve[k]))
            {
                const double cents = ((double) curve[k] - 0.5) * 200.0 * f.A * f.G;
                const double x = 2.0 * f.mod1 * k / 7.0 + cents / 1200.0;
                ms.detune_curve[k] = curve[k];
                if (! (ms.detune_made[k] && ms.detune_of[k] == x))
                {
                    ms.detune_made[k] = true;
                    ms.detune_of[k] = x;
                    ms.detune[k] = std::exp2 (x);
                }
            }
            r[(size_t) k] = m[(size_t) k] * ms.detune[k];
            if (std::abs (r[(size_t) k] * f.inc) < 0.49)
                ++audible;
        }
        ms.detune_inputs_made = true;
        ms.detune_amount = f.A;
        ms.detune_g = f.G;
        ms.detune_stretch = f.mod1;

        // The audible partials' phases side by side (eight independent chains), then their reads.
        for (int k = 0; k < kPartials; ++k)
        {
            inc[(size_t) k] = r[(size_t) k] * f.inc;
            if (std::abs (inc[(size_t) k]) < 0.49)
                sounding[count++] = k;
            else
            {
                double& phase = ms.partials.phase[(size_t) k];
                phase = wrap01 (phase + n * inc[(size_t) k]);
            }
        }
        ms.ratios_made = true;
        ms.ratios_inc = std::bit_cast<uint64_t> (f.inc);
        for (int k = 0; k < kPartials; ++k)
            ms.ratios_multiplier[k] = std::bit_cast<uint64_t> (m[(size_t) k]);
        std::copy (r.begin(), r.end(), ms.ratios_ratio);
        std::copy (inc.begin(), inc.end(), ms.ratios_step);
        ms.ratios_audible = audible;
        ms.ratios_count = count;
        std::copy (sounding, sounding + count, ms.ratios_sounding);
    }
    auto* ctx = ms.inharmonic_table;
    rsplold::ResamplerFltPhaseWarp::HarmPartial parts[kPartials];
    double sounding_ratio[kPartials];
    for (int q = 0; q < count; ++q)
        sounding_ratio[q] = r[(size_t) sounding[q]];
    f.reader.keep_harm_read_contexts (ctx, sounding_ratio, count, ms.inharmonic_key);
    for (int q = 0; q < count; ++q)
    {
        const auto k = (size_t) sounding[q];
        parts[q] = { &ctx[q], &ms.partials.phase[k], inc[k], nullptr, 1.0f };
    }
    // All of them in one pass where the reader takes them, else phases first and a pass per partial.
    if (count > 0 && ! add_partials_kept (f.reader, parts, count, s.sum_new, n, ms.partials.lanes))
    {
        alignas (16) double phases[kPartials][kPhaseRun];
        run_phases (ms.partials.phase.data(), inc.data(), sounding, count, n, phases, [] (double x) noexcept { return wrap01 (x); });
        for (int q = 0; q < count; ++q)
            f.reader.add_harm_block (ctx[q], phases[sounding[q]], 1.0f, s.sum_new, n);
    }
    const float scale = audible > 0 ? 1.0f / (float) audible : 0.0f;
    static const rsplold::KernelPath path = rsplold::kernel_path();
    scale_on (path, s.sum_new, n, scale);

    // (The tone is only read by the blend: where it was rendered ahead, it is read where it lies.)
    const float* tone = take_tone_in_place (s, c, f.reader, s.read_a, n);
    double d = f.previous_amount;
    blend_with_tone (f, c.out, tone, s.sum_new, 0, n, d);
    f.st.main_phase = wrap01 (f.st.main_phase + n * f.inc);
}

void render_mode_13 (Frame& f) noexcept
{
    const auto& c = f.c;
    const int n = c.n;
    auto& rec = f.ms->bank;
    constexpr int K = PhaseBankRecord::kCopies;

    if (! (f.curve && f.A > 0.0f))
    {
        f.tone (c.out, n);
        identity_mix (f);
        f.st.main_phase = wrap01 (f.st.main_phase + n * f.inc);
        return;
    }

    double w[K], o[K];
    float curve[K];
    f.curve_samples (K, curve);
    // The weights and offsets are a function of their inputs alone: where those hold bit for bit
    // from the last chunk, so do they.
    bool held = rec.targets_made && rec.targets_amount == std::bit_cast<uint32_t> (f.A)
                && rec.targets_stretch == std::bit_cast<uint32_t> (f.mod1) && rec.targets_g == std::bit_cast<uint64_t> (f.G)
                && rec.targets_r == std::bit_cast<uint64_t> (f.R);
    for (int k = 0; k < K && held; ++k)
        held = rec.targets_curve[k] == std::bit_cast<uint32_t> (curve[k]);
    if (held)
    {
        std::memcpy (w, rec.targets_weight, sizeof w);
        std::memcpy (o, rec.targets_offset, sizeof o);
    }
    else
    {
        double total = 0.0;
        for (int k = 0; k < K; ++k)
        {
            const double v = curve[k];
            w[k] = v * v;
            total += w[k];
            o[k] = ((double) k / 7.0 - 0.5 + 0.3 * f.mod1 * std::sin (2.0 * std::numbers::pi * k / 7.0)) * f.A * f.G * f.R;
            if (! std::isfinite (o[k]))
                o[k] = 0.0;
        }
        for (double& v : w)
            v = total > 1e-6 ? v / total : 0.0;
        for (int k = 0; k < K; ++k)
            rec.targets_curve[k] = std::bit_cast<uint32_t> (curve[k]);
        rec.targets_amount = std::bit_cast<uint32_t> (f.A);
        rec.targets_stretch = std::bit_cast<uint32_t> (f.mod1);
        rec.targets_g = std::bit_cast<uint64_t> (f.G);
        rec.targets_r = std::bit_cast<uint64_t> (f.R);
        std::copy (w, w + K, rec.targets_weight);
        std::copy (o, o + K, rec.targets_offset);
        rec.targets_made = true;
        rec.steady_listed = false;
    }

    if (! rec.initialised)
    {
        std::copy (o, o + K, rec.old_offset);
        std::copy (o, o + K, rec.new_offset);
        std::copy (w, w + K, rec.first);
        std::copy (w, w + K, rec.second);
        rec.fade_length = 0;
        rec.initialised = true;
        rec.steady_listed = false;
    }
    else if (rec.fade_length == 0 && ! std::equal (o, o + K, rec.new_offset))
    {
        std::copy (rec.new_offset, rec.new_offset + K, rec.old_offset);
        std::copy (o, o + K, rec.new_offset);
        rec.fade_length = fade_samples (f, 1);
        rec.fade_position = 0;
        rec.steady_listed = false;
    }
    std::copy (w, w + K, rec.weight);

    auto& s = f.store;
    const double p0 = f.tone_phase();
    const double pc = amplitude_coefficient (f);
    const bool fading = rec.fade_length > 0;
    const double unity = 1.0;
    f.reader.keep_harm_read_contexts (&rec.reading, &unity, 1, rec.reading_key);
    const auto& ctx = rec.reading;
    std::fill (s.sum_new, s.sum_new + n, 0.0f);
    // The carrier's phase at each sample, shared by the copies.
    alignas (16) double carrier[kChunk];
    static const rsplold::KernelPath path = rsplold::kernel_path();
    carrier_phases_on (path, p0, f.inc, n, carrier);
    const int old_reads = fading ? std::clamp (rec.fade_length - rec.fade_position, 0, n) : 0;
    // Every sounding copy at its weight and none fading: all of them from one set-up where the
    // reader takes them.
    double offset[K];
    float gain[K];
    int steady = 0;
    bool all_steady = old_reads == 0;
    if (all_steady && rec.steady_listed)
    {
        // Listed from these weights and offsets with every smoother on its weight, which the
        // steady reads leave as they are: the same list again.
        // (Whole arrays: a copy of a fixed length is a few moves, where one of the list's length
        // is a call; the entries past the list are not read.)
        steady = rec.steady_count;
        static_assert (sizeof rec.steady_offset == sizeof offset && sizeof rec.steady_gain == sizeof gain);
        std::memcpy (offset, rec.steady_offset, sizeof offset);
        std::memcpy (gain, rec.steady_gain, sizeof gain);
    }
    else
    {
        for (int k = 0; k < K; ++k)
        {
            const double target = rec.weight[k];
            if (target == 0.0 && rec.first[k] == 0.0 && rec.second[k] == 0.0)
                continue;
            all_steady = all_steady && rec.first[k] == target && rec.second[k] == target;
            offset[steady] = rec.new_offset[k];
            gain[steady++] = (float) target;
        }
        rec.steady_listed = all_steady;
        if (all_steady)
        {
            rec.steady_count = steady;
            std::copy (offset, offset + steady, rec.steady_offset);
            std::copy (gain, gain + steady, rec.steady_gain);
        }
    }
    // (The carrier is a ramp: the copies' set-up takes its bounds from its ends.)
    const bool done = all_steady
                      && (steady == 0
                          || rsplold::add_ramp_copies_on (path, f.reader.plain_kernel(), ctx, carrier, offset, gain, steady,
                                                          s.sum_new, n));
    for (int k = 0; k < K && ! done; ++k)
    {
        double& s1 = rec.first[k];
        double& s2 = rec.second[k];
        const double target = rec.weight[k];
        if (target == 0.0 && s1 == 0.0 && s2 == 0.0)
            continue;
        // The copy's reads at its new offset (and, while the offsets cross-fade, at its old one)
        // four at a time, then its weight and the fade per sample.
        if (old_reads == 0 && s1 == target && s2 == target)
        {
            // At its weight and not fading: the reads go into the sum as they are made.
            f.reader.add_harm_offset_block (ctx, carrier, rec.new_offset[k], (float) target, s.sum_new, n);
            continue;
        }
        f.reader.read_harm_offset_block (ctx, carrier, rec.new_offset[k], s.read_b, n);
        f.reader.read_harm_offset_block (ctx, carrier, rec.old_offset[k], s.partial_scratch, old_reads);
        for (int j = 0; j < old_reads; ++j)
        {
            const float old = s.partial_scratch[j];
            s.read_b[j] = old + (s.read_b[j] - old) * smoothstep ((float) (rec.fade_position + j + 1) / (float) rec.fade_length);
        }
        add_smoothed (s.read_b, target, s1, s2, pc, s.sum_new, n);
    }
    if (fading)
    {
        rec.fade_position += n;
        if (rec.fade_position >= rec.fade_length)
        {
            rec.fade_length = 0;
            std::copy (rec.new_offset, rec.new_offset + K, rec.old_offset);
        }
    }

    // (The tone is only read by the blend: where it was rendered ahead, it is read where it lies.)
    const float* tone = take_tone_in_place (s, c, f.reader, s.read_a, n);
    double d = f.previous_amount;
    blend_with_tone (f, c.out, tone, s.sum_new, 0, n, d);
    f.st.main_phase = wrap01 (f.st.main_phase + n * f.inc);
}
}
