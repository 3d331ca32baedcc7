// The voice render entry: what stands between the unison renderer and the render core for one
// oscillator and block. It prepares the oscillator, renders the partner (a plain copy of the tone
// that carries the dry part past the core), glides the curve modulation amount in short chunks so
// a jump in it never clicks, blends the partner back in, runs the formant micro-filter and the
// bowed string.
#include "modules/ringmod/core/CoreFrame.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <type_traits>

using namespace sorbel::ringmod;
using namespace sorbel::ringmod::core;

namespace
{
// Positions closer than this (32.32 fixed point, level-0 samples) count as equal: the reader
// keeps its position at its mip level's resolution.
constexpr int64_t kAlignTolerance = int64_t (1) << 24;

double usable (double rate) noexcept { return (std::isfinite (rate) && rate >= 2000.0) ? rate : 44100.0; }

double reader_phase (const rsplold::ResamplerFltPhaseWarp& r) noexcept
{
    const double p = (double) r.get_playback_pos() / ((double) Vorlo_FX_RingMod::kWaveLength * 4294967296.0);
    return p - std::floor (p);
}

double reader_increment (const rsplold::ResamplerFltPhaseWarp& r) noexcept
{
    const auto& v = r.use_cur_voice();
    if (v._table == nullptr)
        return 0.0;
    return std::ldexp ((double) v._step, v._level) * (v._ovrspl_flag ? 2.0 : 1.0)
           / ((double) Vorlo_FX_RingMod::kWaveLength * 4294967296.0);
}

inline double biquad (double x, const float* k, double* s) noexcept
{
    const double y = k[0] * x + s[0];
    s[0] = k[1] * x - k[3] * y + s[1];
    s[1] = k[2] * x - k[4] * y;
    return y;
}
}

void Vorlo_FX_RingMod::UNISON_render_osc_with_warp (const WarpRenderCall& c) noexcept
{
    render_osc_body (c);
    if (c.slot < 0 || c.slot >= kVoiceSlots || c.lane < 0 || c.lane >= kLanes || c.out == nullptr || c.n <= 0)
        return;
    if (bow_switch && bowed != nullptr && lanes != nullptr && lanes->has_readers())
        bowed->process (c.slot, lanes->wave_of (c.lane, c.slot), c.side, c.out, c.n, bow_phase, bow_increment);
}

void Vorlo_FX_RingMod::render_osc_body (const WarpRenderCall& c) noexcept
{
    const float* tone = render_osc_tone (c);
    if (tone != c.out)
        std::copy (tone, tone + c.n, c.out);
}

const float* Vorlo_FX_RingMod::render_osc_tone (const WarpRenderCall& c, DeferredWarp* defer) noexcept
{
    // A deferral is taken only where the core renders the call in one piece with nothing between
    // the core and the entry's last steps.
    if (c.slot < 0 || c.slot >= kVoiceSlots || c.lane < 0 || c.lane >= kLanes || c.out == nullptr || c.n <= 0)
        return c.out;
    if (core == nullptr || lanes == nullptr || ! lanes->has_readers())
        return c.out;
    if (c.n > kChunk)
    {
        const double phase = bow_switch ? reader_phase (lanes->reader (c.side ? 1 : 0, c.slot, c.lane)) : 0.0;
        for (int done = 0; done < c.n; done += kChunk)
        {
            WarpRenderCall piece = c;
            piece.out = c.out + done;
            piece.n = std::min (kChunk, c.n - done);
            piece.offset = c.offset + done;
            piece.bank_offset = c.bank_offset + done;
            render_osc_body (piece);
        }
        bow_phase = phase;
        return c.out;
    }
    return checked_tone (c, defer);
}

// Inlined into the stereo read too, whose checks leave only the call's own to make.
[[gnu::always_inline]] inline const float* Vorlo_FX_RingMod::checked_tone (const WarpRenderCall& c, DeferredWarp* defer) noexcept
{
    auto& store = *core;
    const int idx = WarpCoreStore::index (c.side, c.slot, c.lane);
    auto& st = store.voices[(size_t) idx];
    if (! st.prepared_for (lanes->binding (c.lane)))
        SORBEL_prepare_warp_state (c.slot, c.lane, c.side);
    auto& reader = lanes->reader (c.side ? 1 : 0, c.slot, c.lane);
    const int n = c.n;

    // The bowed string follows the reader's own phase.
    bow_phase = bow_switch ? reader_phase (reader) : 0.0;
    bow_increment = bow_switch ? reader_increment (reader) : 0.0;

    if (! c.core_on)
    {
        // The plain tone: no partner, glide or core; a tone rendered ahead is filtered and
        // declicked where it lies.
        st.glide = WarpGlide {};
        st.stored_core_on = false;
        float* const tone = take_tone_in_place (store, c, reader, c.out, n);
        formant_filter (c, tone, reader);
        declick (c, tone, st, store.fade_in_charge);
        return tone;
    }

    // Partner: a plain reading of the same wave at the same place, mixed back as the dry part.
    static const float one = 1.0f;
    const bool partner = store.partner_switch && store.partners != nullptr
                         && (c.mode != 0 || c.shaper_on || store.partner_force || (c.values != nullptr && c.values->forcing));

    // Modulation-amount glide: at most 8 samples per core call while the amount moves, so the
    // modulation never jumps by more than 8 / (0.012 s x rate) between calls.
    const auto* cv = c.values;
    bool glide = cv != nullptr && cv->active && c.amount > 0.0f && c.shape != nullptr && cv->modulation_target > 0;
    auto& g = st.glide;
    if (glide && cv->modulation_amount == 0.0f && g.current == 0.0f)
        glide = false;

    if (! partner && ! glide)
    {
        // The core renders the call as it came: no partner changes its levels and no glide its
        // curve values.
        g = WarpGlide {};
        if (defer != nullptr && ! bow_switch)
        {
            defer->taken = false;
            store.defer_to = defer;
            UNISON_render_osc_warp_core (c, st, reader);
            store.defer_to = nullptr;
            if (defer->taken)
            {
                if (&defer->call != &c)
                    defer->call = c;
                return c.out; // finish_deferred_warp runs the rest once the reads are decimated
            }
        }
        else
            UNISON_render_osc_warp_core (c, st, reader);
        formant_filter (c, c.out, reader);
        declick (c, c.out, st, store.fade_in_charge);
        return c.out;
    }

    WarpRenderCall call = c;
    SORBEL_WarpCurveVoiceValues values;
    if (c.values != nullptr)
    {
        values = *c.values;
        call.values = &values;
    }

    if (partner)
    {
        auto& p = store.partners[(size_t) idx];
        const int64_t pos = reader.get_playback_pos();
        const int64_t drift = p.get_playback_pos() - pos;
        if (! st.partner_aligned || drift > kAlignTolerance || drift < -kAlignTolerance)
        {
            p.clear_buffers();
            p.set_pitch (reader.get_pitch());
            p.clear_buffers();
            p.set_playback_pos (pos);
            std::fill (std::begin (st.transient), std::end (st.transient), 0.0);
            st.partner_aligned = true;
        }
        else if (p.get_pitch() != reader.get_pitch())
            p.set_pitch (reader.get_pitch());
        p.interpolate_block (store.partner_out, n);
        call.wet = { &one, 0 };
        call.level = { &one, 0 };
        values.level_on = false;
    }

    if (glide)
    {
        if (g.last_mode != c.mode)
        {
            g = WarpGlide {};
            g.last_mode = c.mode;
        }
        const double r = sample_rate;
        const double span = (std::isfinite (r) && r > 0.0) ? 0.012 * r : 529.2;
        const float amount = cv->modulation_amount;
        for (int done = 0; done < n;)
        {
            if (g.key != cv->modulation_target && g.current == 0.0f)
            {
                g.key = cv->modulation_target;
                g.filter = SORBEL_WarpFilterState {};
            }
            const bool agree = g.key == cv->modulation_target;
            int chunk = n - done;
            if (! agree || g.current != amount)
                chunk = std::min (chunk, 8);
            const float target = agree ? (std::isfinite (amount) ? std::clamp (amount, -1.0f, 1.0f) : 0.0f) : 0.0f;
            const float move = (float) (chunk / span);
            if (g.current < target)
                g.current = std::min (target, g.current + move);
            else if (g.current > target)
                g.current = std::max (target, g.current - move);
            if (std::abs (g.current - target) < 1e-7f)
                g.current = target;

            SORBEL_WarpCurveVoiceValues gv = values;
            gv.modulation_target = g.key;
            gv.modulation_amount = g.current;
            gv.filter_state = &g.filter;
            WarpRenderCall piece = call;
            piece.values = &gv;
            piece.out = c.out + done;
            piece.n = chunk;
            piece.offset = c.offset + done;
            piece.bank_offset = c.bank_offset + done;
            UNISON_render_osc_warp_core (piece, st, reader);
            done += chunk;
        }
    }
    else
    {
        // With the partner on, the entry's last steps follow the core: no deferral.
        g = WarpGlide {};
        UNISON_render_osc_warp_core (call, st, reader);
    }

    if (partner)
    {
        // Note-start transient: both signals through their filter sections, the core's sound
        // pulled toward the filtered sum by the wet ramp; then the level mix against the partner.
        const int L = std::max (1, std::min (store.transient_length, TransientTables::kSegments * 16));
        const TransientTables* t = transient_global.get();
        for (int j = 0; j < n; ++j)
        {
            const int X = std::clamp (c.offset + j, 0, L - 1);
            const int s = X / 16;
            float u = c.out[j];
            const float p = store.partner_out[j];
            if (! std::isfinite (u) || ! std::isfinite (p))
            {
                std::fill (std::begin (st.transient), std::end (st.transient), 0.0);
                continue;
            }
            if (t != nullptr)
            {
                double* z = st.transient;
                const double pf = biquad (biquad (p, t->coef[0][s], z), t->coef[0][s], z + 2);
                const double uf = biquad (biquad (u, t->coef[1][s], z + 4), t->coef[1][s], z + 6);
                const double y = pf + uf;
                if (! std::isfinite (y))
                    std::fill (std::begin (st.transient), std::end (st.transient), 0.0);
                else
                    u += (float) ((y - u) * std::clamp ((double) X * store.wet_slope + store.wet_offset, 0.0, 1.0));
            }
            const float w = c.wet.at (c.offset + j, 1.0f);
            float a = c.level.at (c.offset + j, 1.0f);
            if (cv != nullptr)
                a = cv->scale_level (a, c.offset + j);
            a = std::clamp (a, 0.0f, 1.0f);
            c.out[j] = u * w * wet_side (a) + dry_side (a) * p;
        }
    }

    formant_filter (c, reader);
    declick (c, st, store.fade_in_charge);
    return c.out;
}

void Vorlo_FX_RingMod::finish_deferred_warp (DeferredWarp& d) noexcept
{
    const WarpRenderCall& c = d.call;
    finish_mode_1_or_5 (d, c.out, c.n);
    formant_filter (c, c.out, lanes->reader (c.side ? 1 : 0, c.slot, c.lane));
    declick (c, c.out, core->voices[(size_t) WarpCoreStore::index (c.side, c.slot, c.lane)], core->fade_in_charge);
    d.taken = false;
}

void Vorlo_FX_RingMod::declick (const WarpRenderCall& c, WarpVoiceState& st, bool faded) noexcept
{
    declick (c, c.out, st, faded);
}

void Vorlo_FX_RingMod::formant_filter (const WarpRenderCall& c, const rsplold::ResamplerFltPhaseWarp& reader) noexcept
{
    formant_filter (c, c.out, reader);
}

// Inlined into both forms: the core's calls keep their record's own out without an argument more.
[[gnu::always_inline]] inline void Vorlo_FX_RingMod::declick (const WarpRenderCall& c, float* out, WarpVoiceState& st, bool faded) noexcept
{
    // A new mode starts from the last sample of the old one: the output crossfades from that held
    // value to the new waveform over 2 ms, so the change has no step however the waveforms differ.
    // A change the renderer's mode fade carries needs none: it is made under the plain tone.
    const int as = c.core_on ? c.mode : -2;
    if (as != st.rendered_as)
    {
        if (! faded && st.rendered_as != -3 && std::isfinite (st.last_out))
        {
            st.declick = st.last_out;
            st.declick_length = std::max (1, (int) (0.002 * usable (sample_rate)));
            st.declick_left = st.declick_length;
        }
        st.rendered_as = as;
    }
    for (int j = 0; j < c.n && st.declick_left > 0; ++j)
    {
        const float t = (float) (st.declick_length - st.declick_left + 1) / (float) (st.declick_length + 1);
        out[j] = st.declick + (out[j] - st.declick) * t;
        --st.declick_left;
    }
    st.last_out = out[c.n - 1];
}

[[gnu::always_inline]] inline void Vorlo_FX_RingMod::formant_filter (const WarpRenderCall& c, float* out, const rsplold::ResamplerFltPhaseWarp& reader) noexcept
{
    if (micro == nullptr || core == nullptr)
        return;
    const auto* cv = c.values;
    auto& mf = micro[(size_t) WarpCoreStore::index (c.side, c.slot, c.lane)];
    if (cv == nullptr || ! cv->active)
    {
        mf.restart();
        return;
    }
    const int type = cv->formant_type;
    const bool formant = type >= SORBEL_MicroFX_MONO::kFirstType && type <= SORBEL_MicroFX_MONO::kLastType;
    if (formant && (c.mode == 0 || c.mode == 2 || c.mode == 4))
        return; // the core's formant stage has run
    const double rate = usable (sample_rate);
    if (std::abs (mf.rate - rate) >= 0.5)
        mf.set_rate (rate);
    if (mf.passes_through (type))
        return; // no filter to run: the per-sample values would go unread
    run_formant_filter (c, out, reader, mf, type, formant);
}

// Out of line: the checks above, which most voices leave by, are inlined without its frame.
void Vorlo_FX_RingMod::run_formant_filter (const WarpRenderCall& c, float* out, const rsplold::ResamplerFltPhaseWarp& reader,
                                           SORBEL_MicroFX_MONO& mf, int type, bool formant) noexcept
{
    auto& store = *core;
    const auto* cv = c.values;
    const int n = c.n;
    const double rate = usable (sample_rate);
    double freq = reader_increment (reader) * rate * ratio_of_flags (c.ratio_flags);
    if (! std::isfinite (freq) || freq <= 0.0)
        freq = 440.0;
    const bool wet_on = c.core_on && c.shape != nullptr;
    const float amount = std::isfinite (c.amount) ? std::clamp (c.amount, 0.0f, 1.0f) : 0.0f;
    const bool mpe = key_state.mpe_mode;
    for (int done = 0; done < n; done += kChunk)
    {
        const int k = std::min (kChunk, n - done);
        for (int j = 0; j < k; ++j)
        {
            const int i = c.offset + done + j;
            float amp = c.level.at (i, 1.0f) * cv->curve_level (i);
            amp = std::isfinite (amp) ? std::min (1.0f, 2.0f * std::clamp (amp, 0.0f, 1.0f)) : 0.0f;
            float pos = cv->formant_position;
            if (formant)
            {
                pos = 0.5f;
                if (c.formant_shape != nullptr)
                {
                    const float x = std::clamp (c.formant_position.at (i, 0.5f), 0.0f, 1.0f);
                    const float y = Vorlo_FX_Distortion::read_warp_curve_shape (c.formant_shape, x, 1.0f, bezier);
                    pos = std::isfinite (y) ? y : 0.5f;
                }
                if (mpe)
                {
                    const float t = std::clamp ((float) (i + 1) / (float) std::max (1, store.mpe_length), 0.0f, 1.0f);
                    pos += store.mpe_start[(size_t) c.slot] + (store.mpe_end[(size_t) c.slot] - store.mpe_start[(size_t) c.slot]) * t;
                }
            }
            else
                amp *= amount;
            store.formant_wet[j] = wet_on ? amp : 0.0f;
            store.formant_pos[j] = std::clamp (pos, 0.0f, 1.0f);
        }
        mf.filter (out + done, k, type, (float) freq, store.formant_wet, store.formant_pos);
    }
}

const float* Vorlo_FX_RingMod::plain_voice_tone (int slot, int lane, int n, int64_t pitch, float* l) noexcept
{
    // The stereo read's steps for such a voice, without its checks, the copy of a call record
    // and the bow's branches: side 0 at the pitch renders for both sides.
    lanes->reader (0, slot, lane).set_pitch (pitch);
    WarpRenderCall& call = plain_call;
    call.slot = slot;
    call.lane = lane;
    call.n = n;
    call.out = l;
    const float* tone = checked_tone (call, nullptr);
    lanes->set_side_stale (slot, lane, true);
    return tone;
}

const float* Vorlo_FX_RingMod::UNISON_interpolate_block_stereo (int slot, int lane, int n, int64_t pitch, int64_t offsetLeft,
                                                                int64_t offsetRight, float* l, float* r,
                                                                const WarpRenderCall* voice, bool share_sides,
                                                                DeferredWarp* defer) noexcept
{
    constexpr int64_t kLimit = 8 * 65536; // 96 semitones
    if (lanes == nullptr || ! lanes->has_readers() || n <= 0 || slot < 0 || slot >= kVoiceSlots || lane < 0 || lane >= kLanes)
        return r;
    const int64_t offsets[2] = { std::clamp (offsetLeft, -kLimit, kLimit), std::clamp (offsetRight, -kLimit, kLimit) };
    auto& left_reader = lanes->reader (0, slot, lane);
    auto& right_reader = lanes->reader (1, slot, lane);

    // Made once, from the voice's call or as the plain tone's (copied from one made once: made
    // anew, its defaults took a string store of the whole record on every call).
    static constexpr WarpRenderCall plain_tone = [] {
        WarpRenderCall plain;
        plain.core_on = false;
        return plain;
    }();
    const WarpRenderCall& source = voice != nullptr ? *voice : plain_tone;

    if (offsets[0] == offsets[1])
    {
        // Both sides at one pitch sound alike: side 0 renders, side 1 takes a copy and catches up
        // (reader and oscillator state) when the two part.
        left_reader.set_pitch (pitch + offsets[0]);
        const bool bow = bow_switch && bowed != nullptr;
        // Only a voice whose output goes out as it leaves the entry may leave its decimation to
        // the caller. Its call is made in the entry, which keeps it for the finish (one copy of
        // the record, not one here and one there); any other is made here.
        DeferredWarp* const to = share_sides && ! bow ? defer : nullptr;
        static_assert (std::is_trivially_destructible_v<WarpRenderCall>);
        alignas (WarpRenderCall) std::byte own[sizeof (WarpRenderCall)];
        WarpRenderCall* const made = to != nullptr ? &(to->call = source) : ::new (own) WarpRenderCall (source);
        WarpRenderCall& call = *made;
        call.slot = slot;
        call.lane = lane;
        call.n = n;
        call.out = l;
        call.side = false;
        call.pitch_offset += (double) offsets[0];
        // The call is in range and its readers exist: render_osc_tone's own checks are these.
        const float* tone = core != nullptr && l != nullptr && n <= kChunk ? checked_tone (call, to) : render_osc_tone (call, to);
        lanes->set_side_stale (slot, lane, true);
        // The strings of each side ring on their own, so with the bow on side 1 is a copy of its own.
        if (share_sides && ! bow)
            return tone;
        const int wave = lanes->wave_of (lane, slot);
        if (tone != l)
            std::copy (tone, tone + n, l);
        std::copy (l, l + n, r);
        if (bow)
        {
            bowed->process (slot, wave, false, l, n, bow_phase, bow_increment);
            bowed->process (slot, wave, true, r, n, bow_phase, bow_increment);
        }
        return r;
    }
    if (lanes->side_stale (slot, lane))
    {
        right_reader.set_playback_pos (left_reader.get_playback_pos());
        if (core != nullptr)
        {
            const int from = WarpCoreStore::index (false, slot, lane), to = WarpCoreStore::index (true, slot, lane);
            core->voices[(size_t) to] = core->voices[(size_t) from];
            core->mode_state (to) = core->mode_state (from);
        }
        lanes->set_side_stale (slot, lane, false);
    }
    left_reader.set_pitch (pitch + offsets[0]);
    right_reader.set_pitch (pitch + offsets[1]);
    WarpRenderCall call = source;
    call.slot = slot;
    call.lane = lane;
    call.n = n;
    const double voice_offset = call.pitch_offset;
    for (int side = 0; side < 2; ++side)
    {
        call.out = side == 0 ? l : r;
        call.side = side == 1;
        call.pitch_offset = voice_offset + (double) offsets[side];
        UNISON_render_osc_with_warp (call);
    }
    return r;
}
