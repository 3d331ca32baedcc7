// The oscillator render core: one oscillator of the unison engine for one block. The voice's
// band-limited wavetable reader gives the base tone; the mode decides what happens to it. This
// file holds the frame every mode shares (mode change, amount smoothing, curve modulation
// routing, modulator ratio, wave-bank read contexts), the curve phase reader, the formant stage
// and the borrowed oversampler; the modes live beside it.
#include "modules/ringmod/core/CoreFrame.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <cstdint>
#include <cmath>

namespace sorbel::ringmod::core
{
namespace
{
// Modes whose amount is smoothed per voice (20 ms); the others use it as given.
bool smoothed_mode (int mode) noexcept
{
    switch (mode)
    {
        case 2: case 4: case 6: case 7: case 8: case 9: case 10: case 12: case 13: return true;
        default: return false;
    }
}

float clamp01 (float x) noexcept { return std::clamp (x, 0.0f, 1.0f); }


// Inline: a call asks it once, and its memo mostly answers; out of line, the core's set-up spills
// its live values around the call.
[[gnu::always_inline]] inline void set_levels (SORBEL_WarpOscBank::ReadContext& ctx, double f, ReadLevelsMemo& memo) noexcept
{
    // The levels are a function of f alone: those of the last f are taken again for the same f.
    if (! (memo.of == f)) [[unlikely]]
    {
        double L = 0.0;
        if (std::isfinite (f) && f > 0.0)
            L = std::clamp (std::log2 (f * 2048.0) + 1.0, 0.0, 11.0);
        memo.mip_level = (int32_t) std::floor (L);
        memo.next_level = std::min (memo.mip_level + 1, 11);
        memo.fraction = (float) (L - memo.mip_level);
        memo.of = f;
    }
    ctx.mip_level = memo.mip_level;
    ctx.next_level = memo.next_level;
    ctx.fraction = memo.fraction;
}

// Cycles per output sample of the reader at its current pitch, from its fixed-point step.
double carrier_increment (const rsplold::ResamplerFltPhaseWarp& reader) noexcept
{
    const auto& v = reader.use_cur_voice();
    if (v._table == nullptr)
        return 0.0;
    // A mip level scales the step by its power of two: the product is ldexp's value exactly.
    const double scaled = v._level >= 0 && v._level < 31 ? (double) v._step * (double) (1u << v._level)
                                                          : std::ldexp ((double) v._step, v._level);
    const double step = scaled * (v._ovrspl_flag ? 2.0 : 1.0);
    return step / ((double) Vorlo_FX_RingMod::kWaveLength * 4294967296.0);
}
}

float Frame::shaper_phase (double p) const noexcept
{
    if (shaper == nullptr)
        return (float) wrap01 (p);
    return shaper->get_phase_curve_01 ((float) p, c.bipolar, c.shape);
}

double Frame::phase_warp (double p) const noexcept
{
    const int mode = c.mode;
    if (mod1 != 0.0f && (mode == 1 || mode == 3))
    {
        const double d = 0.42 * mod1 + 0.5;
        p = p < d ? 0.5 * p / d : 0.5 + 0.5 * (p - d) / (1.0 - d);
    }
    if (mod2 != 0.0f && mode == 5 && feedback != nullptr)
        p = wrap01 (p + (double) (feedback[SORBEL_WarpFilterState::kFeedbackLast] + feedback[SORBEL_WarpFilterState::kFeedbackPrevious]) * mod2 * 0.12);
    return p;
}

float Frame::phase_shape (float value) noexcept
{
    if (! std::isfinite (value))
        value = 0.5f;
    switch (c.mode)
    {
        case 2:
            if (mod1 != 0.0f)
            {
                const float cc = clamp01 (value);
                const float den = (1.0f - cc) * (float) am_factor + cc;
                return den > 0.0f ? cc / den : cc;
            }
            return mod2 != 0.0f ? curve_bend (value, mod2) : value;
        case 3:
            if (mod2 > 0.0f)
                return triangle_fold (value, mod2);
            return mod2 < 0.0f ? curve_bend (value, mod2) : value;
        case 4:
            if (mod3 != 0.0f)
                return value;
            if (mod1 != 0.0f)
                return curve_bend (value, mod1);
            if (mod2 != 0.0f)
                return (2.0f * value - 1.0f + 0.85f * mod2) / (0.85f * std::abs (mod2) + 1.0f) * 0.5f + 0.5f;
            return value;
        case 5:
            if (mod2 != 0.0f && feedback != nullptr)
            {
                feedback[SORBEL_WarpFilterState::kFeedbackPrevious] = feedback[SORBEL_WarpFilterState::kFeedbackLast];
                feedback[SORBEL_WarpFilterState::kFeedbackLast] = std::clamp (2.0f * value - 1.0f, -1.0f, 1.0f);
            }
            return value;
        default:
            return value;
    }
}

float Frame::phase_curve (double p, int i) noexcept
{
    p = phase_warp (p);
    float value;
    if (phase_ctx_on)
    {
        const float fallback = bank_ready ? (float) p : shaper_phase (p);
        value = bank->read_table (phase_ctx, c.bank_offset + i, p, fallback);
    }
    else
        value = shaper_phase (p);
    return phase_shape (value);
}

void Frame::phase_curves (double* p, int count, int first, int per, float* out) noexcept
{
    // Feedback FM warps each phase by the values read before it: sample by sample.
    const bool sequential = c.mode == 5 && mod2 != 0.0f && feedback != nullptr;
    if (sequential || ! phase_ctx_on)
    {
        for (int k = 0; k < count; ++k)
            out[k] = phase_curve (p[k], (first + k) / per);
        return;
    }
    // Most calls neither warp the phases nor shape the values: those steps are left out of the
    // loops then (a value that is not finite still reads as 0.5).
    if (warps_phases())
        for (int k = 0; k < count; ++k)
            p[k] = phase_warp (p[k]);
    if (bank_ready && ! shapes_values() && per >= 1)
    {
        // Every read's fallback is its phase as a float: the bank's phase reader makes them only
        // where a read needs one.
        bank->read_tables_at_phases (phase_ctx, p, 0, count, c.bank_offset + first / per, per, out);
        return;
    }
    static const rsplold::KernelPath path = rsplold::kernel_path();
    // A read gives a finite value or its fallback: with every fallback finite, so is every value.
    bool finite_fallbacks = false;
    if (bank_ready)
        finite_fallbacks = phases_as_floats (path, p, count, out);
    else
        for (int k = 0; k < count; ++k)
            out[k] = shaper_phase (p[k]);
    bank->read_tables (phase_ctx, p, count, c.bank_offset + first / per, per, out, out);
    if (shapes_values())
        for (int k = 0; k < count; ++k)
            out[k] = phase_shape (out[k]);
    else if (! finite_fallbacks)
        finite_or_half (path, out, count);
}

double Frame::phase_curve_wrap_jump (double start, float* start_value) noexcept
{
    // The reads of one sample, at the cycle's end and start (and at start), in one run.
    double at[3] = { 1.0 - 0x1p-24, 0.0, start };
    float value[3];
    const int count = start_value != nullptr ? 3 : 2;
    phase_curves (at, count, 0, count, value);
    if (start_value != nullptr)
        *start_value = value[2];
    return (double) value[0] - (double) value[1];
}

bool Frame::formant_enabled() const noexcept
{
    return cv != nullptr && cv->formant_type >= SORBEL_MicroFX_MONO::kFirstType
           && cv->formant_type <= SORBEL_MicroFX_MONO::kLastType && m.micro != nullptr;
}

void Frame::formant_stage (float* buf, int len, int F) noexcept
{
    if (! formant_enabled() || buf == nullptr || len <= 0)
        return;
    auto& micro = m.micro[(size_t) WarpCoreStore::index (c.side, c.slot, c.lane)];
    const double r = rate * F;
    if (std::abs (micro.rate - r) >= 0.5)
        micro.set_rate (r);
    const bool mpe = m.key_state.mpe_mode;
    const float amount = clamp01 (std::isfinite (c.amount) ? c.amount : 0.0f);
    const bool wet_on = c.core_on && c.shape != nullptr;
    for (int done = 0; done < len; done += kChunk)
    {
        const int k = std::min (kChunk, len - done);
        for (int j = 0; j < k; ++j)
        {
            const int i = (done + j) / F; // output sample
            const float a = level_at (i);
            float pos = 0.5f;
            if (c.formant_shape != nullptr)
            {
                float x = c.formant_position.at (c.offset + i, 0.5f);
                x = clamp01 (x);
                const float y = Vorlo_FX_Distortion::read_warp_curve_shape (c.formant_shape, x, 1.0f, m.bezier);
                pos = std::isfinite (y) ? y : 0.5f;
            }
            if (mpe)
            {
                const float t = clamp01 ((float) (c.offset + i + 1) / (float) std::max (1, store.mpe_length));
                pos += store.mpe_start[(size_t) c.slot] + (store.mpe_end[(size_t) c.slot] - store.mpe_start[(size_t) c.slot]) * t;
            }
            store.formant_pos[j] = clamp01 (pos);
            store.formant_wet[j] = wet_on ? std::min (1.0f, 2.0f * a) * amount : 0.0f;
        }
        micro.filter (buf + done, k, cv->formant_type, SORBEL_MicroFX_MONO::kFormantBase, store.formant_wet, store.formant_pos);
    }
}

bool begin_up (Frame& f, int n, const float* input, Upsampled& u) noexcept
{
    if (f.shaper == nullptr || n <= 0)
        return false;
    auto& os = f.shaper->get_oversampler();
    const int F = (int) os.getOversamplingFactor();
    if (F != 2 && F != 4 && F != 8 && F != 16)
        return false;
    if (f.shaper->get_work_buffer_size() < (size_t) n || n > f.shaper->get_max_oversampled_block())
        return false;
    float* work = f.shaper->get_work_buffer();
    if (input != nullptr)
        std::copy (input, input + n, work);
    else
        std::fill (work, work + n, 0.0f);
    float* channels[1] = { work };
    juce::dsp::AudioBlock<float> block (channels, 1, (size_t) n);
    auto up = os.processSamplesUp (block);
    if (up.getNumSamples() < (size_t) (F * n))
    {
        os.processSamplesDown (block);
        return false;
    }
    u.data = up.getChannelPointer (0);
    u.F = F;
    return true;
}

void end_down (Frame& f, int n, float* out) noexcept
{
    float* work = f.shaper->get_work_buffer();
    float* channels[1] = { work };
    juce::dsp::AudioBlock<float> block (channels, 1, (size_t) n);
    f.shaper->get_oversampler().processSamplesDown (block);
    std::copy (work, work + n, out);
}
}

using namespace sorbel::ringmod;
using namespace sorbel::ringmod::core;

void Vorlo_FX_RingMod::UNISON_render_osc_warp_core (const WarpRenderCall& c, WarpVoiceState& st, rsplold::ResamplerFltPhaseWarp& reader) noexcept
{
    const int n = c.n;

    Frame f (*this, c, *core, st, reader);
    f.shaper = voice_shaper (c.side ? 1 : 0, c.slot);
    f.bank = bank.get();
    f.cv = (c.values != nullptr && c.values->active) ? c.values : nullptr;
    f.feedback = (c.values != nullptr && c.values->filter_state != nullptr) ? c.values->filter_state->v : nullptr;
    f.rate = (std::isfinite (sample_rate) && sample_rate > 0.0) ? sample_rate : 44100.0;
    f.inc = carrier_increment (reader);

    // A new mode (or the core switched back on) starts from that mode's rest state. The modes of
    // this family keep nothing that needs clearing beyond what the amount and depth jumps reset.
    const int mode = c.mode;
    if (mode == 5)
    {
        // Mode 5's render asks first thing whether the phases and lead reads kept for this voice
        // state serve its piece: their record (one of about 1 KB per state) is seldom still in
        // the cache, so its first lines are asked for here, ahead of the frame's set-up.
        const auto& kept = core->next_phases_of (st);
        const char* next = reinterpret_cast<const char*> (&kept);
        __builtin_prefetch (next);
        __builtin_prefetch (next + 64);
        __builtin_prefetch (reinterpret_cast<const char*> (&kept.lead_reads + 1) - 1);
    }
    f.mode_changed = st.stored_mode != mode || ! st.stored_core_on;
    f.ms = &core->mode_state (WarpCoreStore::index (c.side, c.slot, c.lane));
    if (f.mode_changed)
    {
        st.stored_mode = mode;
        st.stored_core_on = true;
        f.ms->reset_for_mode (mode, f.tone_phase());
    }
    st.main_phase = wrap01 (st.main_phase);

    // Amount: smoothed with a 20 ms time constant for the smoothed modes.
    float x = c.amount;
    x = (std::isfinite (x) && x > 0.0f) ? std::min (x, 1.0f) : 0.0f;
    f.tau = 0.02 * f.rate;
    if (core->smoothing_rate != f.rate || core->smoothing_n != n)
    {
        core->smoothing_rate = f.rate;
        core->smoothing_n = n;
        core->smoothing_coef = 1.0 - std::exp (-1.0 / f.tau);
        core->smoothing_block = std::exp (-(double) n / f.tau);
    }
    f.coef = core->smoothing_coef;
    f.previous_amount = st.smoothed;
    if (smoothed_mode (mode))
    {
        if (f.mode_changed || ! std::isfinite (st.smoothed))
        {
            st.smoothed = x;
            f.previous_amount = x;
        }
        else
        {
            double s = x + (st.smoothed - x) * core->smoothing_block;
            if (std::abs (s - x) < 1e-10)
                s = x;
            st.smoothed = s;
        }
        f.A = (float) st.smoothed;
    }
    else
        f.A = x;

    // Curve modulation routing.
    if (f.cv != nullptr && f.cv->modulation_target >= 1 && f.cv->modulation_target <= 3)
    {
        const float amt = f.cv->modulation_amount;
        f.v = std::isfinite (amt) ? std::clamp (amt, -1.0f, 1.0f) * f.A : 0.0f;
        if (f.cv->modulation_target == 1)
            f.mod1 = f.v;
        else if (f.cv->modulation_target == 2)
            f.mod2 = f.v;
        else
            f.mod3 = f.v;
    }
    f.ratio_base = (std::isfinite (c.modulator_ratio) && c.modulator_ratio > 0.0) ? c.modulator_ratio : 1.0;
    if (mode == 4 && f.mod3 != 0.0f)
        f.ratio_base *= std::exp2 (2.0 * f.mod3);
    f.G = f.mod2 != 0.0f ? std::exp2 (2.0 * f.mod2) : 1.0;
    f.fm_factor = (mode == 5 && f.mod1 != 0.0f) ? std::exp2 (3.0 * f.mod1) : 1.0;
    f.am_factor = (mode == 2 && f.mod1 != 0.0f) ? std::exp2 (-4.0 * f.mod1) : 1.0;
    f.B = (f.v != 0.0f && f.mod3 == 0.0f) ? std::abs (f.v) * 8.0 + 1.0 : 1.0;

    // Curve availability and the modulation switch; mode 5's depth jumps on a mode change.
    f.curve = c.shape != nullptr;
    f.M = f.curve && (f.A > 0.0f || mode == 5);
    if (mode == 5)
    {
        const double target = f.A * f.fm_factor;
        if (f.mode_changed || ! std::isfinite (st.smoothed))
        {
            st.smoothed = target;
            st.fm_offset = 0.0;
        }
    }

    f.R = f.ratio_base;
    const double p_oct = std::isfinite (c.pitch_offset) ? c.pitch_offset / 65536.0 : 0.0;

    // Wave bank: read contexts, voice morph and the bank's own ratio.
    if (f.bank != nullptr)
    {
        const auto serve = f.bank->serve_state();
        f.bank_ready = serve.ready;
        const bool has = serve.serving;
        const auto& values = f.cv;
        const float morph = (values != nullptr && values->morph_override) ? values->morph_position : core->default_morph;
        const float ms = core->morph_start[(size_t) c.slot], me = core->morph_end[(size_t) c.slot];
        const float sp = (c.shape != nullptr && std::isfinite (c.shape->SP) && c.shape->SP > 0.0f) ? c.shape->SP : 1.0f;
        const float repeat_fallback = c.shape != nullptr ? c.shape->SP : 1.0f;
        if (mode >= 1 && mode <= 5 && has)
        {
            double carrier = f.inc;
            // Without a pitch offset both powers are 1 exactly: the carrier as it is.
            if (mode == 3 && p_oct != 0.0)
            {
                double down, up;
                f.pitch_powers (p_oct, down, up);
                carrier = carrier / down * up;
            }
            f.phase_ctx.flags = (c.bipolar ? 1 : 0) + (mode == 1 ? 2 : 0);
            // The bank's repeat value sets the levels where the waves hold processed curves (the
            // repeat is read without them).
            const bool repeats = serve.processed;
            if (! repeats)
                set_levels (f.phase_ctx, std::abs (carrier * f.ratio_base * f.B), st.levels);
            bool morphed = false;
            if (ms != 0.0f || me != 0.0f)
                morphed = f.bank->prepare_voice_morph_ramp (morph, ms, me);
            else if (values != nullptr && values->morph_override)
                morphed = f.bank->prepare_voice_morph (morph);
            f.phase_ctx.morph = morphed;
            f.phase_ctx_on = true;
            if (repeats)
            {
                float b = f.bank->read_repeat (f.phase_ctx, c.bank_offset, repeat_fallback);
                if (! std::isfinite (b))
                    b = 1.0f;
                f.R = f.ratio_base * b / sp;
                set_levels (f.phase_ctx, std::abs (carrier * f.R * f.B), st.levels);
            }
        }
        else if ((mode == 0 || mode >= 6) && f.curve)
        {
            bool morphed = false;
            if (ms != 0.0f || me != 0.0f)
                morphed = f.bank->prepare_voice_morph_ramp (morph, ms, me);
            else if ((values != nullptr && values->morph_override) || serve.processed)
                morphed = f.bank->prepare_voice_morph (morph);
            f.voice_morph = morphed;
            f.sample_ctx.morph = morphed;
            if (morphed)
            {
                float b = f.bank->read_repeat (f.sample_ctx, c.bank_offset, repeat_fallback);
                if (! std::isfinite (b))
                    b = 1.0f;
                f.R = b * ratio_of_flags (c.ratio_flags);
            }
        }
    }

    switch (mode)
    {
        case 0: render_mode_0 (f); break;
        case 1: case 5: render_mode_1_or_5 (f); break;
        case 2: case 4: render_mode_2_or_4 (f); break;
        case 3: render_mode_3 (f); break;
        case 6: render_mode_6 (f); break;
        case 7: render_mode_7 (f); break;
        case 8: render_mode_8 (f); break;
        case 9: render_mode_9 (f); break;
        case 10: render_mode_10 (f); break;
        case 11: render_mode_11 (f); break;
        case 12: render_mode_12 (f); break;
        case 13: render_mode_13 (f); break;
        case 14: render_mode_14 (f); break;
        case 15: render_mode_15 (f); break;
        default:
            // Modes without a renderer of their own play the plain tone, the modulator running on.
            take_tone (*core, c, reader, c.out, n);
            st.main_phase = wrap01 (st.main_phase + n * f.R * f.inc);
            break;
    }
    if (! std::isfinite (st.main_phase))
        st.main_phase = 0.0;
}

void Vorlo_FX_RingMod::SORBEL_prepare_warp_state (int slot, int lane, bool side) noexcept
{
    if (slot < 0 || slot >= kVoiceSlots || lane < 0 || lane >= kLanes || core == nullptr || lanes == nullptr
        || ! lanes->has_readers())
        return;
    const int idx = WarpCoreStore::index (side, slot, lane);
    auto& st = core->voices[(size_t) idx];
    const uint32_t binding = lanes->binding (lane);
    if (st.prepared_for (binding))
        return;

    // The reader is left as it is: the renderer starts it (position at the voice's start phase,
    // interpolation state cleared) when the voice starts or its lane takes a wave, so only the
    // modulator is brought in step with it here.
    const int64_t pos = lanes->reader (side ? 1 : 0, slot, lane).get_playback_pos();

    if (core->partners != nullptr)
    {
        auto& partner = core->partners[(size_t) idx];
        partner.set_sample (lanes->table (std::max (0, lanes->wave_of (lane, slot))));
        partner.clear_buffers();
    }
    st.partner_aligned = false;
    std::fill (std::begin (st.transient), std::end (st.transient), 0.0);
    if (micro != nullptr)
        micro[(size_t) idx].restart();
    st.glide = WarpGlide {};
    core->mode_state (idx).reset_all();
    st.stored_mode = -1;
    st.stored_core_on = false;
    st.main_phase = wrap01 ((double) pos / ((double) kWaveLength * 4294967296.0));
    st.smoothed = 0.0;
    st.fm_offset = 0.0;
    st.rendered_as = -3;
    st.declick = 0.0f;
    st.declick_left = 0;
    st.binding = binding;
    st.prepared = true;
}
