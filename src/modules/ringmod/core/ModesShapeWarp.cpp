// The render core's shape, warp and modulation modes: 0 "WAVESHAPER" (the voice shaper, or its
// law applied inline along the curve path), 1 "PHASE WARP" and 5 "FREQ MOD" (warped reads of the
// wavetable at twice the rate or oversampled), 2 "AMPLI MOD" and 4 "RING MOD" (the curve as
// modulator gain) and 3 "CURVE OSC" (the curve played as a second oscillator).
#include "modules/ringmod/core/CoreFrame.h"
#include "dsp/foundation/rsplold/KernelPath.h"
#include "modules/ringmod/core/FmSteps.h"
#include "modules/ringmod/core/ModulatorKernels.h"
#include "modules/ringmod/core/PhaseStretches.h"
#include "shapes/FastBezier.h"
#include "shapes/ShapeStore.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cmath>
#include <numbers>

namespace sorbel::ringmod::core
{
namespace
{
float clamp01 (float x) noexcept { return std::clamp (x, 0.0f, 1.0f); }

// A stream pointer positioned at the call's first sample, in the shaper's stride convention.
struct ShaperStream
{
    const float* data;
    int64_t stride;
};

ShaperStream for_shaper (const CoreStream& s, int offset) noexcept
{
    static const float one = 1.0f;
    if (s.data == nullptr)
        return { &one, 0 };
    if (s.stride == 1)
        return { s.data + offset, 1 };
    return { s.data, 0 };
}

// The voice shaper's transfer law on an already driven input u: |u| folded with period 4, the
// quarter-wave phase bent by s and read through the shape blended toward the line by `amount`.
float fold_read (float u, float s, const NIRD_SHAPE_Store* shape, float amount, fast_Bezier* tables) noexcept
{
    if (! std::isfinite (u))
        return 0.0f;
    float y = std::abs (u);
    if (y > 4.0f)
        y = 4.0f * (y / 4.0f - std::floor (y / 4.0f));
    float p, sign;
    if (y <= 1.0f) { p = y; sign = 1.0f; }
    else if (y <= 2.0f) { p = 2.0f - y; sign = 1.0f; }
    else if (y <= 3.0f) { p = y - 2.0f; sign = -1.0f; }
    else { p = 4.0f - y; sign = -1.0f; }
    if (s != 0.5f && p < 0.5f)
        p = 0.5f * tables->get_Y_01_from_X_01_DATA (2.0f * p, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f - s, s, 1.0f, 1.0f);
    float v = Vorlo_FX_Distortion::read_warp_curve_shape (shape, p, amount, tables);
    if (! std::isfinite (v))
        v = 0.0f;
    v *= sign;
    return u < 0.0f ? -v : v;
}

// The dry/wet law of the voice shaper over the level stream and the curve level: out from the
// shaped signal and the dry one (out may be dry).
void mix_with_dry (Frame& f, float* out, const float* shaped, const float* dry, int n) noexcept
{
    const auto& c = f.c;
    if (level_is_constant (c.level.data, c.level.stride, c.wet.data, c.wet.stride, f.cv))
    {
        // One level and wet value for the block: the same law with its gains found once.
        static const rsplold::KernelPath path = rsplold::kernel_path();
        const float a = f.level_at (0);
        steady_wet_dry_mix (path, out, shaped, dry, n, f.wet_at (0), wet_side (a), dry_side (a));
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float a = f.level_at (i);
        out[i] = shaped[i] * f.wet_at (i) * wet_side (a) + dry[i] * dry_side (a);
    }
}

// Whether the level or wet stream changes anything: only then are the warped reads blended with
// plain ones and scaled per sample.
bool needs_gain_pairs (const Frame& f) noexcept
{
    auto moves = [&f] (const CoreStream& s) { return s.present() && (s.per_sample() || s.at (f.c.offset, 1.0f) != 1.0f); };
    return moves (f.c.level) || moves (f.c.wet) || (f.cv != nullptr && f.cv->level_on);
}

void advance_main_phase (Frame& f, double cycles) noexcept { f.st.main_phase = wrap01 (f.st.main_phase + cycles); }

// Whether the phase curve of modes 1 and 5 is the ready bank's reading with nothing shaped: its
// reads' fallbacks are their own phases then.
bool bank_phase_curves (const Frame& f) noexcept { return f.phase_ctx_on && f.bank_ready && ! f.shapes_values(); }

// The phase curve of modes 1 and 5 at count phases (Frame::phase_curves, the same values), from
// the bank without a pass writing the fallbacks first where bank_phase_curves holds. Ahead of
// them, `lead` phases read for the piece's first sample (bank_phase_curves only, warping none).
// With `source`, the bank's source of the reads (SORBEL_WarpOscBank::read_tables_at_phases_sourced;
// empty where they were not read from one).
void warped_phase_curves (Frame& f, double* p, int lead, int count, int first, int per, float* out,
                          SORBEL_WarpOscBank::PhaseSource* source = nullptr) noexcept
{
    if (! bank_phase_curves (f))
    {
        if (source != nullptr)
            *source = {};
        f.phase_curves (p, count, first, per, out);
        return;
    }
    if (f.warps_phases())
        for (int k = 0; k < count; ++k)
            p[k] = f.phase_warp (p[k]);
    const int index = f.c.bank_offset + first / per;
    if (source != nullptr)
        f.bank->read_tables_at_phases_sourced (f.phase_ctx, p - lead, lead, count, index, per, out - lead, *source);
    else
        f.bank->read_tables_at_phases (f.phase_ctx, p - lead, lead, count, index, per, out - lead);
}

// The rare paths of modes 1 and 5, out of line and cold: the voice loop runs the render core for
// every voice in turn, and with these inline its usual path's code spread over more lines than
// the instruction cache keeps from one voice to the next.

// Feedback FM's steps of a piece, each read warped by the output before it.
[[gnu::cold, gnu::noinline]] void sequential_fm_steps (Frame& f, int k0, int count, int S, double T, double k_fm, double carrier_step,
                                                       double mod_step) noexcept
{
    auto& st = f.st;
    for (int q = 0; q < count; ++q)
    {
        const int k = k0 + q;
        const double ph = st.main_phase;
        fm_step (st.smoothed, st.fm_offset, f.phase_curve (ph, k / S), T, k_fm, carrier_step, f.store.warp + k);
        st.main_phase = wrap01 (ph + mod_step);
    }
}

// fm_steps of a depth still moving (or without the vector path).
[[gnu::cold, gnu::noinline]] void moving_fm_steps (double& d, double& offset, double* mean, int count, double T, double k_fm,
                                                   double carrier_step, float* warp) noexcept
{
    fm_steps (d, offset, mean, count, T, k_fm, carrier_step, warp);
}

// fm_offsets_avx of a piece whose phases cannot be stepped beside its offsets.
[[gnu::cold, gnu::noinline]] void offsets_alone (double& offset, const double* dev, int count, bool small, float* warp) noexcept
{
    fm_offsets_avx (offset, dev, count, small, warp);
}

// The lead reads on their own (the curve at the cycle's end and start, and at the block's
// start), as a piece's run reads them ahead of its phases: the wrap's jump and the start's value.
[[gnu::cold, gnu::noinline]] void lead_reads_alone (Frame& f, double start, int per, double& jump, float& start_value) noexcept
{
    double at[3] = { 1.0 - 0x1p-24, 0.0, start };
    float value[3];
    f.bank->read_tables_at_phases (f.phase_ctx, at, 3, 0, f.c.bank_offset, per, value);
    jump = (double) value[0] - (double) value[1];
    start_value = value[2];
}

// Per-sample level and wet: each output sample's crossfade and gain over its S sub-samples.
[[gnu::cold, gnu::noinline]] void gain_pairs_per_sample (Frame& f, int n, int S) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto gp = gain_crossfade_pair (f.level_at (i), f.wet_at (i));
        for (int k = i * S; k < (i + 1) * S; ++k)
        {
            f.store.mix[k] = gp.crossfade;
            f.store.gain[k] = gp.gain;
        }
    }
}

// The oversampled reads of modes 1 and 5, their gains and the way down.
[[gnu::cold, gnu::noinline]] void oversampled_warp_reads (Frame& f, Upsampled& u, int n, bool crossfades, bool pairs, bool one_gain,
                                                          float gain) noexcept
{
    const int len = n * u.F;
    f.reader.interpolate_block_oversampled_internal (u.data, f.store.warp, n, u.F, crossfades ? f.store.mix : nullptr);
    if (one_gain)
        for (int k = 0; k < len; ++k)
            u.data[k] *= gain;
    else if (pairs)
        for (int k = 0; k < len; ++k)
            u.data[k] *= f.store.gain[k];
    end_down (f, n, f.c.out);
}

// The mode-0 curve path: the voice shaper's law applied inline (oversampled when asked), with
// the curve modulation, the wave bank's transfer curve in place of the shape when a voice morph
// was prepared, and the shaper's dry/wet mix.
void mode_0_curve_path (Frame& f, double flags_ratio) noexcept
{
    const auto& c = f.c;
    const int n = c.n;
    auto* tables = f.m.bezier;
    const float amount01 = clamp01 (std::isfinite (c.amount) ? c.amount : 0.0f);
    const int target = f.cv != nullptr ? f.cv->modulation_target : 0;
    float v = 0.0f;
    if (f.cv != nullptr && std::isfinite (f.cv->modulation_amount))
        v = std::clamp (f.cv->modulation_amount, -1.0f, 1.0f) * amount01;
    const double ratio = (f.store.bank_shaper || f.voice_morph) ? flags_ratio : 1.0;

    // The tone in c.out stays as the dry signal: the shaped one is made beside it, at the base
    // rate in `shaped`, oversampled in place in the oversampler's buffer and brought down into
    // `shaped`.
    float* shaped = f.store.dry;
    Upsampled u;
    const bool os = c.oversampled && begin_up (f, n, c.out, u);
    const float* x = os ? u.data : c.out;
    float* y = os ? u.data : shaped;
    const int F = os ? u.F : 1;
    const int len = n * F;

    const float sp = std::isfinite (c.shape->SP) ? c.shape->SP : 1.0f;
    const float st = std::isfinite (c.shape->ST) ? c.shape->ST : 0.0f;
    const float s = clamp01 ((st * c.amount + 1.0f) * 0.5f);
    const float drive = (float) (sp * ratio);
    const float g2 = target == 2 && v != 0.0f ? std::exp2 (3.0f * v) : 1.0f;
    const float out_gain = 1.0f / std::sqrt (g2);

    if (f.voice_morph)
    {
        // The shaper's own reading is the fallback only while the bank is not ready.
        float* fallbacks = f.bank_ready ? nullptr : f.store.warp;
        // A ratio and gain of one scale nothing (x * 1 is x exactly, in double and back too): the
        // passes are left out then.
        const float* in = x;
        if (fallbacks != nullptr)
        {
            for (int k = 0; k < len; ++k)
            {
                fallbacks[k] = fold_read (x[k] * drive, s, c.shape, c.amount, tables);
                y[k] = (float) (x[k] * ratio) * g2;
            }
            in = y;
        }
        else if (ratio != 1.0 || g2 != 1.0f)
        {
            for (int k = 0; k < len; ++k)
                y[k] = (float) (x[k] * ratio) * g2;
            in = y;
        }
        f.bank->read_curves (f.sample_ctx, in, len, c.bank_offset, F, fallbacks, 0.0f,
                             SORBEL_WarpOscBank::CurveKind::TransferCurve, c.bipolar, c.amount, y);
        if (out_gain != 1.0f)
            for (int k = 0; k < len; ++k)
                y[k] *= out_gain;
    }
    else
    {
        const float bias = target == 1 ? 0.65f * v : 0.0f;
        const float rest = bias != 0.0f ? fold_read (bias, s, c.shape, c.amount, tables) : 0.0f;
        float* mem = f.feedback;
        const bool dc = target == 1 && v != 0.0f && mem != nullptr;
        const float pole = (float) std::exp (-2.0 * std::numbers::pi * 12.0 / (F * f.rate));
        const float blend = std::abs (v);
        for (int k = 0; k < len; ++k)
        {
            float sample = fold_read (x[k] * drive * g2 + bias, s, c.shape, c.amount, tables) - rest;
            sample *= out_gain;
            if (dc)
            {
                float& xin = mem[SORBEL_WarpFilterState::kDcIn];
                float& yout = mem[SORBEL_WarpFilterState::kDcOut];
                float hp = sample - xin + pole * yout;
                if (! std::isfinite (hp))
                    hp = 0.0f;
                xin = std::isfinite (sample) ? sample : 0.0f;
                yout = std::abs (hp) < 1e-20f ? 0.0f : hp;
                sample += (hp - sample) * blend;
            }
            y[k] = sample;
        }
    }
    if (os)
        end_down (f, n, shaped);
    mix_with_dry (f, c.out, shaped, c.out, n);
}
}

void render_mode_0 (Frame& f) noexcept
{
    const auto& c = f.c;
    const int n = c.n;
    f.tone (c.out, n);
    f.formant_stage (c.out, n, 1);

    double flags_ratio = ratio_of_flags (c.ratio_flags);
    if (f.cv != nullptr && f.cv->formant_type < 0)
        flags_ratio = f.cv->curve_ratio_absolute ? f.cv->curve_ratio : flags_ratio * f.cv->curve_ratio;
    if (! std::isfinite (flags_ratio) || flags_ratio <= 0.0)
        flags_ratio = 1.0;

    const bool morph_path = f.voice_morph && c.shaper_on && f.bank != nullptr && f.bank->has_current();
    const bool wants_curve_path = f.store.bank_shaper || (f.cv != nullptr && f.cv->forcing) || morph_path;
    if (wants_curve_path && f.shaper != nullptr && c.shape != nullptr && c.core_on && f.m.bezier != nullptr)
        mode_0_curve_path (f, flags_ratio);
    else if (c.shape != nullptr)
    {
        // A shaper that has not yet seen the current shape generation crossfades to it.
        auto& seen = f.store.shaper_seen[(size_t) ((c.side ? kVoiceSlots : 0) + c.slot)];
        const bool run = c.shaper_on && f.shaper != nullptr;
        const bool changed = c.shape_changed || (run && seen != f.store.shape_generation);
        Vorlo_FX_Distortion::set_changed_mark (c.shape, changed ? 1.0f : 0.0f);
        if (run)
        {
            seen = f.store.shape_generation;
            const auto w = for_shaper (c.wet, c.offset);
            const auto a = for_shaper (c.level, c.offset);
            f.shaper->filter_MONO (c.out, c.shape, c.amount, c.oversampled, c.rate_ratio, w.data, w.stride,
                                   (float) flags_ratio, a.data, a.stride, c.core_on, n, 0.0f);
        }
    }
    advance_main_phase (f, n * f.inc * f.R);
}

void render_mode_1_or_5 (Frame& f) noexcept
{
    const auto& c = f.c;
    const int n = c.n;
    auto& st = f.st;
    const bool fm = c.mode == 5;
    if (fm ? (! f.curve || f.shaper == nullptr) : ! f.M)
    {
        f.tone (c.out, n);
        advance_main_phase (f, n * f.R * f.inc);
        if (! fm && f.curve)
            SORBEL_apply_identity_level_mix (c.out, n, c.wet.data, c.wet.stride, c.level.data, c.level.stride, c.offset, f.cv);
        return;
    }

    // The reader's record (one per voice, seldom still in the cache) is read only after the
    // phases', curve's and offsets' work: its lines are asked for now, so that its first checks
    // do not wait on them.
    const char* reader_record = reinterpret_cast<const char*> (&f.reader);
#pragma GCC unroll 16
    for (std::size_t b = 0; b < sizeof (f.reader); b += 64)
        __builtin_prefetch (reader_record + b);

    Upsampled u;
    const bool os = c.oversampled && f.shaper != nullptr && begin_up (f, n, nullptr, u);
    // Sub-samples per output sample: 2 for the reader's own doubled rate, else the oversampling.
    const int S = os ? u.F : 2;
    const int len = n * S;
    const bool pairs = needs_gain_pairs (f);

    const double mod_step = f.R * f.inc / S;
    const double depth_factor = (double) f.A * f.G;
    // FM: depth toward its target with a 5 ms time constant; the phase offset integrates the
    // frequency deviation, and returns to a whole cycle when the depth is taken away.
    const double T = (double) f.A * f.fm_factor;
    // The depth's coefficient is made where a step moves the depth; a depth that has arrived only
    // asks whether it is finite, which its exponent tells (fm_coefficient_finite).
    const double k_exponent = fm ? -1.0 / (S * 0.005 * f.rate) : 0.0;
    double k_fm = 0.0;
    bool k_made = ! fm;
    auto depth_coefficient = [&] {
        if (! k_made)
        {
            k_fm = 1.0 - std::exp (k_exponent);
            k_made = true;
        }
        return k_fm;
    };
    auto depth_arrived = [&] (double d) {
        return d == T && T != 0.0 && std::isfinite (T) && fm_coefficient_finite (k_exponent);
    };
    const double carrier_step = f.inc / S;
    // The offset integrates the deviation over each step, not just its value at the step's start:
    // the curve's mean over a step is the trapezoid of its ends, corrected for the jump where the
    // modulator wraps (most curves jump there, e.g. the ramp from 1 back to 0). With values taken
    // at the step starts alone, the error a jump makes depends on where the steps fall around it,
    // so the offset drifts with the beat between the modulator and the sample grid: a pitch shift,
    // or sidebands a few hertz from every partial. Feedback FM moves its reads by the output, so it
    // keeps the plain per-step value.
    const bool integrate = fm && f.mod2 == 0.0f && mod_step > 0.0 && mod_step < 0.5;
    // The jump's reads (the curve at the cycle's end and start, and where the block starts) go
    // ahead of the first piece's reads, in the same run, where the bank reads the curve.
    const bool jump_ahead = integrate && bank_phase_curves (f) && ! f.warps_phases();
    float m_next = 0.0f;
    double jump = integrate && ! jump_ahead ? f.phase_curve_wrap_jump (st.main_phase, &m_next) : 0.0;
    // Those reads as a block before left them (kept_leads, for a block of one piece), where this
    // block reads in the same context from the phase that block ended on and its run reads from
    // the same source (the run tells): then the run reads the piece's phases alone. What is kept
    // depends on nothing else, so it serves however many blocks later.
    KeptLeadReads* kept_leads = nullptr;
    bool may_keep = false;
    if (jump_ahead && len <= 2 * kChunk)
    {
        kept_leads = &f.store.next_phases_of (st).lead_reads;
        may_keep = kept_leads->holds (f.phase_ctx, st.main_phase);
    }
    SORBEL_WarpOscBank::PhaseSource source;

    // The modulator's phases of a piece and their curve values in one read: seq holds the phases
    // the steps go through (the read leaves its own warped ones in `warped`). A piece is a whole
    // block at the reader's doubled rate, so that the reads' set-up is made once per block.
    constexpr int kPiece = 2 * kChunk;
    double warped[kPiece];
    // Three places ahead of the curve values for the jump's reads (of the phases two: the FM reads from seq + 1).
    constexpr int kLead = 3;
    alignas (16) float curve_reads[kLead + kPiece];
    float* curve = curve_reads + kLead;
    const bool sequential = fm && ! integrate;
    const bool warps = f.warps_phases();
    static const rsplold::KernelPath path = rsplold::kernel_path();
    const bool wide = path != rsplold::KernelPath::sse2;
    double phase_reads[kLead + kPiece + 1];
    static_assert (offsetof (NextPhases, seq) - offsetof (NextPhases, lead) == kLead * sizeof (double));
    for (int k0 = 0; k0 < len; k0 += kPiece)
    {
        double* seq = phase_reads + kLead;
        const int count = std::min (kPiece, len - k0);
        if (sequential)
        {
            // Each step moves the depth by its coefficient.
            sequential_fm_steps (f, k0, count, S, T, depth_coefficient(), carrier_step, mod_step);
            continue;
        }
        // The integrating FM corrects the steps where the modulator wraps: they are noted as the
        // phases are stepped.
        int wraps[kPiece];
        int wrap_count = 0;
        auto& next = f.store.next_phases_of (st);
        if (fm && next.count >= count && std::bit_cast<uint64_t> (st.main_phase) == next.from
            && std::bit_cast<uint64_t> (mod_step) == next.step)
        {
            // The phases made beside the last piece's offsets, from this phase by this step, read
            // where they lie: the offsets below write the next piece's there only once every read
            // of these is made.
            seq = next.seq;
            for (int w = 0; w < next.wrap_count; ++w)
                if (next.wraps[w] < count)
                    wraps[wrap_count++] = next.wraps[w];
        }
        else if (fm)
        {
            double p = st.main_phase;
            wrap_count = wide ? step_phases_noting_wraps_avx (p, mod_step, seq, count, wraps)
                              : step_phases_noting_wraps (p, mod_step, seq, count, wraps);
            seq[count] = p;
        }
        else
            seq[count] = wide ? step_phases_between_wraps_avx (st.main_phase, mod_step, seq, count)
                              : step_phases_between_wraps (st.main_phase, mod_step, seq, count);
        // Phase warp reads the phase at each step; the integrating FM the phase after it. The read
        // leaves the phases as they are unless it warps them: only then does it take a copy.
        double* read_at = seq + (fm ? 1 : 0);
        if (warps)
        {
            std::copy (read_at, read_at + count, warped);
            read_at = warped;
        }
        // The jump's phases just before the first step's: the cycle's end and start, then the
        // block's start (seq[0]).
        const int lead = jump_ahead && k0 == 0 && ! may_keep ? kLead : 0;
        if (lead != 0)
        {
            seq[-2] = 1.0 - 0x1p-24;
            seq[-1] = 0.0;
        }
        warped_phase_curves (f, read_at, lead, count, k0, S, curve, kept_leads != nullptr ? &source : nullptr);
        if (lead != 0)
        {
            jump = (double) curve[-3] - (double) curve[-2];
            m_next = curve[-1];
        }
        else if (may_keep && k0 == 0)
        {
            if (! source.empty() && source == kept_leads->source)
            {
                jump = kept_leads->jump;
                m_next = kept_leads->last;
                ++f.store.kept_lead_reads;
            }
            else // the run read other waves
                lead_reads_alone (f, seq[0], S, jump, m_next);
        }
        if (! fm)
            phase_warp_offsets (path, curve, seq, count, depth_factor, f.store.warp + k0);
        else
        {
            double d = st.smoothed, offset = st.fm_offset;
            // The steps' mean modulator values (the trapezoids side by side, then the rare
            // wraps), then the steps. The wrap falls (1 - ph) / step of the way through its step:
            // the jump holds over that share of it, where the trapezoid counts half.
            double mean[kPiece];
            auto mean_at = [&] (int q) { return 0.5 * ((double) (q == 0 ? m_next : curve[q - 1]) + (double) curve[q]); };
            auto wrapped = [&] (int q, double m) { return m + jump * ((1.0 - seq[q]) / mod_step - 0.5); };
            if (wide && depth_arrived (d))
            {
                // The deviations straight from the curve values, those of the wrapping steps
                // made again from their corrected means (made first: the phases made beside the
                // offsets below may take the place of this piece's).
                double fixes[kPiece];
                bool fixes_small = true;
                for (int w = 0; w < wrap_count; ++w)
                {
                    const int q = wraps[w];
                    fixes[w] = d * (2.0 * wrapped (q, mean_at (q)) - 1.0) * carrier_step;
                    fixes_small = fixes_small && std::abs (fixes[w]) < 1.0;
                }
                const auto deviations = [&] {
                    bool small = mean_deviations_avx (curve, m_next, count, d, carrier_step, mean);
                    for (int w = 0; w < wrap_count; ++w)
                        mean[wraps[w]] = fixes[w];
                    return small && fixes_small;
                };
                // The next piece's phases (from where this one's end, by the same step) beside
                // the offsets, while the step lets them be stepped between wraps.
                const double from = seq[count];
                if (from >= 0.0 && from < 1.0 && mod_step >= 0.0 && mod_step < 0.5)
                {
                    PhasesAlong along { from, mod_step, next.seq, next.wraps, NextPhases::kWraps };
                    // Where the processor has AVX-512, the deviations made inside the offsets'
                    // chain while they are all below 1 in size (as a rule), else made first and
                    // the piece made again from them.
                    static const bool inside = fm_deviations_inside_run();
                    bool made = false;
                    if (inside && fixes_small)
                    {
                        curve[-1] = m_next;
                        const DeviationsAhead ahead { curve - 1, d, carrier_step, wraps, fixes, wrap_count };
                        made = fm_offsets_with_deviations_avx512 (offset, ahead, mean, count, f.store.warp + k0, along);
                    }
                    if (! made)
                    {
                        // The run asks the deviations' sizes itself where it needs them.
                        mean_deviations_unasked_avx (curve, m_next, count, d, carrier_step, mean);
                        for (int w = 0; w < wrap_count; ++w)
                            mean[wraps[w]] = fixes[w];
                        fm_offsets_with_phases_avx (offset, mean, count, false, f.store.warp + k0, along);
                    }
                    next.seq[count] = along.p;
                    seq = phase_reads + kLead; // next.seq holds the next piece's phases now
                    seq[count] = from;
                    next.from = std::bit_cast<uint64_t> (from);
                    next.step = std::bit_cast<uint64_t> (mod_step);
                    next.count = along.wrap_count <= NextPhases::kWraps ? count : 0;
                    next.wrap_count = along.wrap_count;
                }
                else
                    offsets_alone (offset, mean, count, deviations(), f.store.warp + k0);
            }
            else
            {
                for (int q = 0; q < count; ++q)
                    mean[q] = mean_at (q);
                for (int w = 0; w < wrap_count; ++w)
                    mean[wraps[w]] = wrapped (wraps[w], mean[wraps[w]]);
                moving_fm_steps (d, offset, mean, count, T, depth_coefficient(), carrier_step, f.store.warp + k0);
            }
            m_next = curve[count - 1];
            st.smoothed = d;
            st.fm_offset = offset;
        }
        st.main_phase = seq[count];
    }
    // The last read is the curve at the phase the next block starts from.
    if (kept_leads != nullptr && ! source.empty())
        kept_leads->keep (source, f.phase_ctx, st.main_phase, jump, m_next);
    // Whether the reads blend the warped read with the plain one.
    bool crossfades = pairs;
    // One gain for every sample where the level law holds one value (else the per-sample gains).
    bool one_gain = false;
    float gain = 1.0f;
    if (pairs && level_is_constant (c.level.data, c.level.stride, c.wet.data, c.wet.stride, f.cv))
    {
        // One level and wet value for the block: one pair for every sample. A crossfade of 1
        // weighs the plain read by 0 (the tone's tables are finite): the warped read alone.
        const auto gp = gain_crossfade_pair (f.level_at (0), f.wet_at (0));
        crossfades = gp.crossfade != 1.0f;
        if (crossfades)
            std::fill (f.store.mix, f.store.mix + len, gp.crossfade);
        one_gain = true;
        gain = gp.gain;
    }
    else if (pairs)
        gain_pairs_per_sample (f, n, S);

    if (os)
    {
        oversampled_warp_reads (f, u, n, crossfades, pairs, one_gain, gain);
        return;
    }
    const float* mix = crossfades ? f.store.mix : nullptr;
    float* gains = f.store.gain;
    if (DeferredWarp* d = f.store.defer_to; d != nullptr && f.reader.read_block_phase_warp_undecimated (d->reads, f.store.warp, n, mix))
    {
        // The reads alone: the voice loop decimates them with other voices', then applies the
        // gains (finish_mode_1_or_5).
        d->taken = true;
        ++f.store.deferred_reads;
        d->gained = pairs;
        d->one_gain = one_gain;
        d->one_value = gain;
        if (pairs && ! one_gain)
            for (int i = 0; i < n; ++i)
                d->gain[i] = gains[2 * i];
        return;
    }
    f.reader.interpolate_block_phase_warp (c.out, f.store.warp, n, mix);
    if (one_gain)
        for (int i = 0; i < n; ++i)
            c.out[i] *= gain;
    else if (pairs)
        for (int i = 0; i < n; ++i)
            c.out[i] *= gains[2 * i];
}

void finish_mode_1_or_5 (const DeferredWarp& d, float* out, int n) noexcept
{
    if (! d.gained)
        return;
    if (d.one_gain)
    {
        const float g = d.one_value;
#pragma GCC unroll 16
        for (int i = 0; i < n; ++i)
            out[i] *= g;
        return;
    }
    for (int i = 0; i < n; ++i)
        out[i] *= d.gain[i];
}

void render_mode_2_or_4 (Frame& f) noexcept
{
    const auto& c = f.c;
    const int n = c.n;
    auto& st = f.st;
    if (! f.M)
    {
        f.tone (c.out, n);
        f.formant_stage (c.out, n, 1);
        advance_main_phase (f, n * f.R * f.inc);
        if (f.curve)
            SORBEL_apply_identity_level_mix (c.out, n, c.wet.data, c.wet.stride, c.level.data, c.level.stride, c.offset, f.cv);
        return;
    }

    Upsampled u;
    const bool os = c.oversampled && begin_up (f, n, nullptr, u);
    const int F = os ? u.F : 1;
    float* x = os ? u.data : c.out;
    double d = f.previous_amount;
    const double target = f.A;
    const bool steady_level = level_is_constant (c.level.data, c.level.stride, c.wet.data, c.wet.stride, f.cv);
    // The gains read the tone where it was rendered ahead unless the formant stage works on it
    // first: they are the block's one pass over it then.
    const float* tone = x;
    if (os)
        f.reader.interpolate_block_oversampled_internal (x, nullptr, n, F, nullptr);
    else if (! f.formant_enabled())
        tone = take_tone_in_place (f.store, c, f.reader, x, n);
    else
        f.tone (x, n);
    f.formant_stage (x, n * F, F);

    const bool ring = c.mode == 4;
    static const rsplold::KernelPath path = rsplold::kernel_path();
    const double step = f.R * f.inc / F;
    const double coef = F == 1 ? f.coef : 1.0 - std::exp (-1.0 / (f.tau * F));
    const float a0 = f.level_at (0);
    const float ds = dry_side (a0), ws = wet_side (a0), w = f.wet_at (0);
    // The phases of a piece first, then its curve values in one read, then the gains.
    double* phases = f.store.phases_a;
    float* curve = f.store.read_a;
    for (int start = 0; start < n * F; start += kChunk)
    {
        const int count = std::min (kChunk, n * F - start);
        st.main_phase = step_phases_in_stretches (st.main_phase, step, phases, count);
        f.phase_curves (phases, count, start, F, curve);
        if (d == target && steady_level)
        {
            // The depth has arrived (its steps leave it as it is) and the level law holds one
            // value: the same arithmetic per sample without the per-sample bookkeeping.
            steady_modulator_gains (path, ring, tone + start, x + start, curve, count, 1.0 - d, d, ds, ws, w);
            continue;
        }
        for (int j = 0; j < count; ++j)
        {
            const int k = start + j;
            const int i = F == 1 ? k : k / F;
            const float m = curve[j];
            d += (target - d) * coef;
            if (std::abs (d - target) < 1e-10)
                d = target;
            const float g = (float) ((1.0 - d) + (ring ? 2.0 * m - 1.0 : (double) m) * d);
            const float a = f.level_at (i);
            x[k] = tone[k] * (dry_side (a) + g * wet_side (a) * f.wet_at (i));
        }
    }
    if (os)
        end_down (f, n, c.out);
}

void render_mode_3 (Frame& f) noexcept
{
    const auto& c = f.c;
    const int n = c.n;
    auto& st = f.st;
    const double p_oct = std::isfinite (c.pitch_offset) ? c.pitch_offset / 65536.0 : 0.0;
    // Without a pitch offset both powers are 1 exactly: the step as it is.
    double ci = f.R * f.inc;
    if (p_oct != 0.0)
    {
        double down, up;
        f.pitch_powers (p_oct, down, up);
        ci = f.R * f.inc / down * up;
    }
    if (! std::isfinite (ci) || ci == 0.0)
        ci = f.R * f.inc;

    if (! f.curve)
    {
        f.tone (c.out, n);
        advance_main_phase (f, n * ci);
        return;
    }

    Upsampled u;
    const bool os = c.oversampled && begin_up (f, n, nullptr, u);
    const int F = os ? u.F : 1;
    float* x = os ? u.data : c.out;
    // The mix reads the tone where it was rendered ahead.
    const float* tone = x;
    if (os)
        f.reader.interpolate_block_oversampled_internal (x, nullptr, n, F, nullptr);
    else
        tone = take_tone_in_place (f.store, c, f.reader, x, n);

    const float K = f.store.ow6db ? 2.0f : 1.0f;
    const double step = ci / F;
    // A curve whose ends differ (the ramp) jumps where its phase wraps, and a jump sampled as it
    // stands folds back at f / rate per harmonic however far the rate is raised. The samples on
    // either side of the wrap are corrected by the jump's band-limited step (the two-sample
    // polynomial residual), which takes the fold well below the tone.
    const bool smooth_wrap = step > 0.0 && step < 0.5;
    // The jump's two reads (the cycle's end and start, for the block's first sample) ride along
    // with the first piece's reads where a read gives the same value for any later sample: the
    // run's set-up is then made once.
    const bool jump_apart = smooth_wrap && f.phase_ctx_on && ! f.bank->reads_alike_from (f.phase_ctx, c.bank_offset);
    double half_jump = jump_apart ? 0.5 * K * f.phase_curve_wrap_jump() : 0.0;
    const bool warps = f.warps_phases();
    const bool steady_level = level_is_constant (c.level.data, c.level.stride, c.wet.data, c.wet.stride, f.cv);
    static const rsplold::KernelPath path = rsplold::kernel_path();
    double phases[kChunk + 2], warped[kChunk + 2];
    float curve[kChunk + 2];
    for (int k0 = 0; k0 < n * F; k0 += kChunk)
    {
        // The phases of the next piece and their curve values in one read. The read leaves the
        // phases as they are unless it warps them: only then does it take a copy.
        const int count = std::min (kChunk, n * F - k0);
        st.main_phase = step_phases_in_stretches (st.main_phase, step, phases, count);
        int reads = count;
        if (k0 == 0 && smooth_wrap && ! jump_apart)
        {
            phases[count] = 1.0 - 0x1p-24;
            phases[count + 1] = 0.0;
            reads += 2;
        }
        double* read_at = phases;
        if (warps)
        {
            std::copy (phases, phases + reads, warped);
            read_at = warped;
        }
        f.phase_curves (read_at, reads, k0, F, curve);
        if (reads > count)
            half_jump = 0.5 * K * ((double) curve[count] - (double) curve[count + 1]);
        float* xs = x + k0;
        const float* ts = tone + k0;
        if (steady_level)
        {
            // One level and wet value for the block.
            const float a = f.level_at (0);
            curve_osc_steady_mix (path, ts, xs, curve, phases, count, K, half_jump, step, dry_side (a), wet_side (a), f.wet_at (0));
            continue;
        }
        curve_osc_centred (curve, phases, count, K, half_jump, step);
        for (int j = 0; j < count; ++j)
        {
            const int i = (k0 + j) / F;
            const float a = f.level_at (i);
            xs[j] = ts[j] * dry_side (a) + curve[j] * wet_side (a) * f.wet_at (i);
        }
    }
    if (os)
        end_down (f, n, c.out);
}
}
