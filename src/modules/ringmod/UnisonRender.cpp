// The unison renderer: per call it takes the held notes into voice groups, renders every voice of
// every sounding group on the wave lanes, and mixes the sum into the slot's buffers with the
// "Volume", "Wet Gain", "Dry/Wet" and "On" laws and the output fade-in.
//
// Per voice v of a group of N: its position x = v / (N - 1) places it in the stereo field (equal
// power, narrowed to mono for notes below the "U FREQ" corner; "FLIP" mirrors the stereo places,
// so the upper voices move left) and, through the "U SH" shape (the identity when there is
// none), sets its detune (2 y - 1) x depth with
// depth = 2 UNI^2 semitones, so the voices spread symmetrically around the note. "R.PT" adds a
// random pitch of up to +-0.5 semitone per voice and "R.PH" a random start phase, both drawn when
// the note starts. "U.LOCK" moves every voice to the nearest pitch of the "Scale"; "HARM.SN"
// widens the spread to +-24 UNI semitones and snaps each voice to the nearest harmonic or
// subharmonic ratio (1..16) of the note. The note pitch follows the sub-effect path's laws (coarse
// "Pitch" unless "OSC NOTE", "Fine Post", "Pitch Post", bend) plus the "MICROTU" table, so unison
// and sub slots play in tune with each other.
//
// With "WS ON" each voice renders through the render core (src/modules/ringmod/core) in the
// "WARP" mode: the "WS" shape is the voice's curve, "WS ST" the mode amount, "WS x4" the
// oversampled path, "WS LV" the wet gain and "WS MIX" the dry/wet position, "SYM" the bipolar
// curve reads and the ratio switches the modulator ratio. The waveshaper mode (0) shapes every
// voice on its own when "WS per OSC" ("P.OSC") is set, else the summed output once; the other
// modes work on each oscillator's phase, so they always run per voice and the summed output is
// only read for the "WS" node's display curve.
//
// "CRV ON" gives every voice curve values, a pitch interval, a stereo place or a start phase from
// the "CRV" shape read at the voice's position, by "CRV MODE" and "C1".."C3" (CurveModes.h).
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "modules/ringmod/CurveModes.h"
#include "modules/ringmod/VoiceMix.h"
#include "dsp/foundation/rsplold/PlainGroup.h"
#include "modules/wavebank/SORBEL_WarpOscBank.h"
#include "shapes/SG.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

using namespace sorbel::ringmod;

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr float kVoiceGain = 0.5f;
constexpr double kAttackSeconds = 0.002;   // start of a group (the "Volume" envelope shapes the rest)
constexpr double kReleaseSeconds = 0.06;   // a released note while others play
constexpr double kStealSeconds = 0.004;    // a group taken over by a newer note

// The stream with every value brought into 0..1 (not finite: 1), in `store` (n floats), or null
// when there is none: the voices' shapers take the values as they are.
core::CoreStream clean_stream (const UnisonStream& s, int n, float* store) noexcept
{
    if (s.data == nullptr)
        return {};
    const auto clean = [] (float v) noexcept { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 1.0f; };
    if (s.stride == 1)
    {
        // The usual stream, a value per sample: a plain loop the compiler runs several lanes wide.
        const float* __restrict in = s.data;
        float* __restrict out = store;
        for (int i = 0; i < n; ++i)
            out[i] = clean (in[i]);
        return { store, 1 };
    }
    const int count = s.stride != 0 ? n : 1;
    for (int i = 0; i < count; ++i)
        store[i] = clean (s.at (i, 1.0f));
    return { store, s.stride != 0 ? 1 : 0 };
}

UnisonStream shifted (const UnisonStream& s, int offset) noexcept
{
    UnisonStream out = s;
    if (s.data != nullptr && s.stride != 0)
        out.data = s.data + (long) offset * s.stride;
    return out;
}

// Whether the render core reads the voice's plain tone of the whole block before anything else
// moves its reader: only then is a tone rendered ahead of the core call taken over.
bool tone_leads (const core::WarpRenderCall& c) noexcept
{
    if (! c.core_on)
        return true;
    switch (c.mode)
    {
        case 1: case 5: return false;             // warped reads in place of the tone
        case 2: case 3: case 4: return ! c.oversampled;
        default: return true;
    }
}

// The "U SH" curve at voice place x, 0..1 (the identity without a curve).
float detune_curve_at (const NIRD_SHAPE_Store* shape, float x) noexcept
{
    if (shape == nullptr || shape->segments().empty())
        return x;
    const float y = shape->segment_list_value (x);
    return std::isfinite (y) ? std::clamp (y, 0.0f, 1.0f) : x;
}

double note_hz (double semitones) noexcept { return 13.75 * std::exp2 ((semitones - 9.0) / 12.0); }

// Ratio 2^(d/12) moved to the nearest k or 1/k (k = 1..16) on a log scale.
double harmonic_snap (double d) noexcept
{
    const double oct = d / 12.0;
    double best = 0.0, best_distance = 1e9;
    for (int k = 1; k <= 16; ++k)
    {
        const double l = std::log2 ((double) k);
        for (double c : { l, -l })
            if (std::abs (c - oct) < best_distance)
            {
                best_distance = std::abs (c - oct);
                best = c;
            }
    }
    return best * 12.0;
}

// The pitch every voice of a call shares beside its note (coarse, fine, post and bend), in
// semitones: read at the call's last sample as the sub-effect path does.
double shared_pitch_offset (const UnisonArgs& a, int n) noexcept
{
    const double coarse = a.osc_note ? 0.0 : 96.0 * a.pitch.last (n, 0.5f) - 48.0;
    const double fine = 4.0 * (a.fine_post.last (n, 0.5f) - 0.5);
    const double post = 24.0 * (a.pitch_post.last (n, 0.5f) - 0.5);
    double bend = 0.0;
    if (a.pitch_bend.present())
    {
        const float b = a.pitch_bend.last (n, 0.5f);
        const float r = std::clamp (a.pitch_bend_range, 0.0f, 1.0f);
        if (std::isfinite (b) && r > 0.0f)
            bend = (2.0 * std::clamp (b, 0.0f, 1.0f) - 1.0) * 48.0 * r;
    }
    return (std::isfinite (coarse) ? coarse : 0.0) + (std::isfinite (fine) ? fine : 0.0)
           + (std::isfinite (post) ? post : 0.0) + bend;
}

// The unison's detune depth in semitones.
double detune_depth (const UnisonArgs& a) noexcept
{
    const float depth_in = std::isfinite (a.unison_depth) ? std::clamp (a.unison_depth, 0.0f, 1.0f) : 0.0f;
    return a.harmonic_snap ? 24.0 * depth_in : 2.0 * depth_in * depth_in;
}

// The detune from its note of the voice at place x (0..1) in its group.
double voice_detune (const UnisonArgs& a, double depth, float x) noexcept
{
    const float y = detune_curve_at (a.unison_shape, x);
    const double detune = (2.0 * y - 1.0) * depth;
    return a.harmonic_snap ? harmonic_snap (detune) : detune;
}
}

NIRD_SHAPE_Store* Vorlo_FX_RingMod::UNISON_filter (const UnisonArgs& a)
{
    const long n = a.n;
    if (n <= 0 || a.left == nullptr || a.right == nullptr)
        return nullptr;

    legato_result = a.legato;
    bank.begin (a, sample_rate, (int) n);
    prepare_core_block (a);
    if (bank_published.exchange (false))
        refresh_request.exchange (1);

    if (voices != nullptr)
    {
        // A note that starts later in this sub-block waits for its own call.
        if (notes.note_change && (midishot_offset < 0 || a.starts_at_note))
        {
            // The output fade-in after a clearing or a rate change eases in sound that carries on
            // through them. A note struck on a silent engine starts from its own envelope; faded,
            // its onset would depend on how much silence the slot happened to render since the
            // clearing, which is none while its chain rests or right after a state restore.
            if (fade_in_on && activity_level <= 0.0f)
            {
                fade_in_on = false;
                fade_in_gain = 1.0f;
            }
            voices->allocate (notes, a.unison_count, a.legato);
            notes.note_change = false;
        }
        else if (std::clamp (a.unison_count, 2, kVoiceSlots) != voices->unison && voices->pending_unison < 0)
            voices->allocate (notes, a.unison_count, a.legato);
    }
    if (bowed != nullptr)
    {
        bow_switch = a.bow;
        bowed->enabled = a.bow;
        bowed->set_rate (sample_rate);
        // Clearing the strings' per-frame copy marks touches every string state (megabytes);
        // with the bow off nothing reads them, and the first frame with it on clears them.
        if (a.bow)
            bowed->next_frame();
        else
            ++bowed->frame;
    }

    for (long done = 0; done < n;)
    {
        const int part = (int) std::min<long> (max_block, n - done);
        block_start = (int) done;
        if (done == 0)
            render_block (a, part);
        else
        {
            UnisonArgs c = a;
            const int o = (int) done;
            c.left = a.left + o;
            c.right = a.right + o;
            for (auto* s : { &c.note, &c.pitch_bend, &c.pitch, &c.volume, &c.fine_post, &c.pitch_post,
                             &c.wet_gain, &c.v2a_velocity, &c.shaper_level, &c.shaper_mix, &c.dry_wet, &c.morph })
                *s = shifted (*s, o);
            render_block (c, part);
        }
        mode_fade.end (part);
        done += part;
    }

    count_down_note_position (n);
    plan_string_pages (a);
    bank.end();
    if (! a.refresh)
        return nullptr;
    refresh_request.exchange (0);
    return make_unison_display (a);
}

void Vorlo_FX_RingMod::plan_string_pages (const UnisonArgs& a) noexcept
{
    if (string_pages == nullptr || bowed == nullptr || voices == nullptr || lanes == nullptr)
        return;
    const int N = voices->pending_unison;
    if (N < 0 || ! a.bow)
    {
        string_pages_planned = -1;
        return;
    }
    if (N == string_pages_planned)
        return;
    auto* ranges = string_pages->begin();
    if (ranges == nullptr)
        return;
    // The groups the layout starts: the newest held notes in order, or the latched tail alone.
    const int held = notes.count();
    const int groups = std::min (UnisonVoices::group_capacity (N, a.legato), held > 0 ? held : 1);
    const int latched = voices->relayout_latched;
    const double offset = shared_pitch_offset (a, (int) a.n);
    const double depth = detune_depth (a);
    // A voice's new random pitch lies within half a semitone of its place's; one more semitone
    // covers a scale snap. A curve that moves the voices' pitches further starts strings longer
    // than named here, whose last pages then fault in on the audio thread as before.
    const double spare = 0.5 * (std::isfinite (a.random_pitch) ? std::clamp (a.random_pitch, 0.0f, 1.0f) : 0.0f) + 1.0;
    const int tuning = std::clamp (a.microtuning, 0, kTuningCount - 1);
    const int wave = std::clamp (a.wave_index, 0, wave_count - 1);
    int count = 0;
    for (int gi = 0; gi < groups; ++gi)
    {
        const int note = held > 0 ? notes.note_at (gi) : latched;
        if (note < 0 || note > 127)
            continue;
        const double target = note + tables.tuning_semitones[(size_t) tuning][(size_t) (note % 12)] + offset;
        for (int v = 0; v < N && gi * N + v < kVoiceSlots; ++v)
        {
            const int slot = gi * N + v;
            const float x = N > 1 ? (float) v / (float) (N - 1) : 0.5f;
            const double lowest = target + voice_detune (a, depth, x) - spare;
            const double f = std::clamp (note_hz (lowest), 1.0, 0.45 * sample_rate);
            // The keys the slot plays once the layout starts: those of the lanes still sounding,
            // and the wave the lane selected then binds (spread over the new voice count).
            int keys[kLanes + 1];
            const int n = sounding_keys (slot, lanes->wave_for (wave, a.zidure, N, slot), keys);
            count += bowed->string_ranges (slot, keys, n, bowed->line_need (sample_rate / f), ranges + count,
                                           sorbel::PageCommitter::kRanges - count);
        }
    }
    string_pages->post (count);
    string_pages_planned = N;
}

int Vorlo_FX_RingMod::sounding_keys (int slot, int extra, int* keys) const noexcept
{
    int n = 0;
    for (int k = 0; k < kLanes; ++k)
        if (lanes->lanes[(size_t) k].level > 0.0f)
            keys[n++] = lanes->wave_of (k, slot);
    keys[n++] = extra;
    std::sort (keys, keys + n);
    return (int) (std::unique (keys, keys + n) - keys);
}

int Vorlo_FX_RingMod::plan_bow_switch_pages() noexcept
{
    if (string_pages == nullptr || bow_switch_strings == nullptr || bowed == nullptr || voices == nullptr || lanes == nullptr
        || bow_switch)
        return 0;
    // The groups sounding now are the ones the bow's first blocks string, with the voice count
    // they play (a pending relayout starts only once they have faded). Each voice's strings: the
    // states of its lanes' keys, and one more for a wave the change may select (a key that owns
    // no state is handed the first one not in use).
    const auto& vs = *voices;
    const int N = vs.unison;
    int count = 0;
    for (int gi = 0; gi < UnisonVoices::kMaxGroups; ++gi)
    {
        const auto& g = vs.groups[(size_t) gi];
        if (! g.sounding() || g.note < 0 || g.note > 127)
            continue;
        for (int v = 0; v < N && gi * N + v < kVoiceSlots; ++v)
        {
            const int slot = gi * N + v;
            int keys[kLanes + 1];
            const SORBEL_BowedStringState* taken[kLanes + 1];
            const int n = bowed->string_states (slot, keys, sounding_keys (slot, -1, keys), taken,
                                                std::min (kLanes + 1, kPlannedStrings - count));
            for (int i = 0; i < n; ++i)
                bow_switch_strings[(size_t) count++] = taken[i];
        }
    }
    return count;
}

uint64_t Vorlo_FX_RingMod::commit_bow_switch_pages (int count) noexcept
{
    if (string_pages == nullptr || bow_switch_strings == nullptr)
        return 0;
    // The longest lines: in their first blocks with the bow the voices may sound far below the
    // pitch the change's values settle at (two octaves under the note where the settled values
    // put them 14 semitones under), and a line only grows.
    sorbel::PageCommitter::Range ranges[sorbel::PageCommitter::kRanges];
    int n = 0;
    for (int i = 0; i < std::clamp (count, 0, kPlannedStrings); ++i)
        n += BowedBank::state_ranges (*bow_switch_strings[(size_t) i], SORBEL_BowedStringHalf::kLineLength, ranges + n);
    return string_pages->commit_now (ranges, n);
}

int Vorlo_FX_RingMod::line_need_at (double note, const StringPitch& pitch) const noexcept
{
    const int tuning = std::clamp (pitch.microtuning, 0, kTuningCount - 1);
    const int key = std::clamp ((int) note, 0, 127);
    const double lowest = note + tables.tuning_semitones[(size_t) tuning][(size_t) (key % 12)] + pitch.offset
                          - std::max (0.0, pitch.detune) + (pitch.curve_on ? lowest_curve_interval (pitch.curve_mode) : 0.0) - 1.5;
    const double f = std::clamp (note_hz (lowest), 1.0, 0.45 * sample_rate);
    return bowed->line_need (sample_rate / f);
}

uint64_t Vorlo_FX_RingMod::commit_fresh_strings (const FreshStrings& layout) const noexcept
{
    if (string_pages == nullptr || bowed == nullptr || layout.notes == nullptr || layout.count <= 0 || ! (sample_rate > 0.0))
        return 0;
    // The voices' slots: N per group, a group per note; the notes may be struck in another order,
    // so every string is planned for the one of them that needs the longest lines.
    const int N = std::clamp (layout.unison, 2, kVoiceSlots);
    const int groups = std::min (UnisonVoices::group_capacity (N, layout.legato), layout.count);
    int need = 0;
    for (int i = 0; i < layout.count; ++i)
        if (const int note = layout.notes[i]; note >= 0 && note <= 127)
            need = std::max (need, line_need_at (note, layout.pitch));
    if (need <= 0)
        return 0;
    sorbel::PageCommitter::Range ranges[sorbel::PageCommitter::kRanges];
    int count = 0;
    for (int slot = 0; slot < std::min (groups * N, kVoiceSlots) && count + BowedBank::kStateRanges <= sorbel::PageCommitter::kRanges;
         ++slot)
        count += BowedBank::state_ranges (bowed->first_state (slot), need, ranges + count);
    return string_pages->commit_now (ranges, count);
}

void Vorlo_FX_RingMod::prepare_core_block (const UnisonArgs& a) noexcept
{
    if (core == nullptr)
        return;
    auto& c = *core;
    c.partner_switch = false; // set again by the mode fade while it plays the partner
    c.ow6db = a.ow6db;
    const SORBEL_WarpOscBank* b = bank.usable();
    // A ready bank sends the per-voice waveshaper along its inline curve path (the bank's curves
    // in place of the shape); without "WS per OSC" the sum is shaped instead, not the voices.
    c.bank_shaper = a.warp_mode == 0 && a.partner_osc && b != nullptr && b->is_ready();
    const SG* node = a.shaper_node;
    c.default_morph = node != nullptr && node->rec != nullptr ? std::clamp (node->morph_position(), 0.0f, 1.0f) : 0.5f;
    if (! std::isfinite (c.default_morph))
        c.default_morph = 0.5f;

    // A new or rebuilt "WS" shape, or a new amount: each voice shaper crossfades to it once.
    NIRD_SHAPE_Store* shape = a.shaper_shape;
    const float amount = std::isfinite (a.shaper_st) ? a.shaper_st : 0.0f;
    shape_changed_now = shape != nullptr
                        && (shape != last_core_shape || amount != last_core_amount
                            || Vorlo_FX_Distortion::get_changed_mark (shape) == 1.0f);
    if (shape_changed_now)
    {
        ++c.shape_generation;
        Vorlo_FX_Distortion::set_changed_mark (shape, 0.0f);
    }
    last_core_shape = shape;
    last_core_amount = amount;
}

void Vorlo_FX_RingMod::render_tones_ahead (int lane, int n, int count) noexcept
{
    rsplold::ResamplerFltPhaseWarp::PlainState* states[kVoiceSlots];
    float* tones[kVoiceSlots];
    const rsplold::InterpPackPhaseWarp* pack = nullptr;
    int m = 0;
    for (int d = 0; d < count; ++d)
    {
        const int slot = draws[(size_t) d].slot;
        auto& ahead = core->ahead[(size_t) (slot * kLanes + lane)];
        if (ahead.valid)
        {
            // The last one went unused: the voice's core reads otherwise for now.
            ahead.valid = false;
            ahead.pause = 8;
        }
        if (ahead.pause > 0)
        {
            --ahead.pause;
            continue;
        }
        // The pitch the stereo read sets again (setting it twice changes nothing).
        auto& reader = lanes->reader (0, slot, lane);
        reader.set_pitch (draws[(size_t) d].pitch);
        if (! reader.is_plain_steady())
            continue;
        // Both copies from the reader's own fields (a copy of the first would load back what was
        // just stored, at other widths).
        reader.get_plain_state (ahead.from);
        reader.get_plain_state (ahead.to);
        ahead.n = n;
        ahead.valid = true;
        states[m] = &ahead.to;
        tones[m] = ahead.tone;
        pack = &reader.plain_pack();
        ++m;
    }
    if (m > 0)
        rsplold::render_plain_group (*pack, states, tones, m, n);
}

void Vorlo_FX_RingMod::decimate_deferred (int count, const std::array<int, kLanes>& sounding, int lanes_sounding, int n) noexcept
{
    constexpr int kMost = kVoiceSlots * kLanes;
    rsplold::Downsampler2Flt::State states[kMost];
    rsplold::Downsampler2Flt::State* state_of[kMost];
    const float* src[kMost];
    float* dst[kMost];
    rsplold::ResamplerFltPhaseWarp* readers[kMost];
    int m = 0;
    for (int d = 0; d < count; ++d)
        for (int li = 0; li < lanes_sounding; ++li)
        {
            const int k = sounding[(size_t) li];
            auto& e = core->deferred[(size_t) (d * kLanes + k)];
            if (! e.taken)
                continue;
            readers[m] = &lanes->reader (0, e.call.slot, k);
            states[m] = readers[m]->get_decimator_state();
            state_of[m] = &states[m];
            src[m] = e.reads;
            dst[m] = e.call.out;
            ++m;
        }
    rsplold::downsample_group (state_of, src, dst, m, n);
    for (int j = 0; j < m; ++j)
        readers[j]->set_decimator_state (states[j]);
}

core::ModeChangeFade::Block Vorlo_FX_RingMod::begin_mode_fade (const UnisonArgs& a) noexcept
{
    mode_fade.set_length ((int) (0.01 * sample_rate + 0.5));
    if (! busy)
        mode_fade.reset(); // nothing sounded in the last stretch: a change needs no fade
    const auto b = mode_fade.begin (std::clamp (a.warp_mode, 0, core::kModeCount - 1), a.shaper_on);
    if (core == nullptr)
        return b;
    auto& c = *core;
    c.fade_in_charge = b.partner || b.switched;
    if (! b.partner || transient_global == nullptr)
    {
        c.partner_switch = c.partner_force = false;
        c.transient_length = 1;
        c.wet_offset = c.wet_slope = 0.0f;
        return b;
    }
    // The global transient tables hold the crossfade: the wet ramp alone steers the blend.
    c.partner_switch = true;
    c.partner_force = true;
    c.transient_length = TransientTables::kSegments * 16;
    c.wet_offset = b.wet_offset;
    c.wet_slope = b.wet_slope;
    return b;
}

void Vorlo_FX_RingMod::fill_curve_values (const UnisonArgs& a, int slot, float x, CurveVoiceDrive& drive) noexcept
{
    if (core != nullptr)
    {
        fill_curve_voice (a, x, core->default_morph, core->values[(size_t) slot], drive);
        return;
    }
    // Without a render core the values go unread: a fresh record takes them (made only here, as
    // its defaults cost a record's stores on every voice of every block).
    SORBEL_WarpCurveVoiceValues unused;
    fill_curve_voice (a, x, 0.5f, unused, drive);
}

NIRD_SHAPE_Store* Vorlo_FX_RingMod::make_unison_display (const UnisonArgs& a)
{
    // The voices' detune over their position, one straight piece between neighbours: what the
    // "U SH" node shows of its shape as the voices use it. Made only on a display request.
    const int N = std::clamp (a.unison_count, 2, kVoiceSlots);
    NIRD_SHAPE_Store* shape = take_unison_display_store();
    if (shape != nullptr)
        shape->reset_in_place();
    else
        shape = new NIRD_SHAPE_Store();
    auto y_at = [&a] (float x) { return detune_curve_at (a.unison_shape, x); };
    auto& segs = shape->segments_for_edit();
    segs.reserve ((size_t) (N - 1));
    for (int v = 0; v + 1 < N; ++v)
    {
        const float x1 = (float) v / (float) (N - 1), x2 = (float) (v + 1) / (float) (N - 1);
        segs.push_back ({ x1, y_at (x1), 0.5f, 0.5f, x2, y_at (x2) });
    }
    if (voices != nullptr)
        report_voices (shape->display_for_edit(), a);
    return shape;
}

void Vorlo_FX_RingMod::report_voices (NIRD_SHAPE_Display& d, const UnisonArgs& a) const
{
    const NIRD_SHAPE_Store* unison_shape = a.unison_shape;
    // While the warp bank plays the shaper node's shapes, each voice names the math transforms its
    // own morph place stands between (a curve mode or the morph mix moves it off the node's).
    const SG* warp = bank.usable() != nullptr ? a.shaper_node : nullptr;
    // Every voice of every note played (held, or fading after its release or a steal), on the
    // detune curve where its place puts it (y downwards), at its note's level; the counts are the
    // voices per note and those notes. The latched tail of the last note is left out, as the key
    // report leaves it: no key holds it, and the chain may rest with it, when no report follows.
    const auto& vs = *voices;
    const int N = std::clamp (vs.unison, 2, kVoiceSlots);
    int played = 0;
    for (int gi = 0; gi < UnisonVoices::kMaxGroups; ++gi)
    {
        const auto& g = vs.groups[(size_t) gi];
        if (! g.sounding() || g.state == NoteGroup::State::Latched || ! (g.level > 0.0f) || g.note < 0 || g.note > 127)
            continue;
        ++played;
        for (int v = 0; v < N && gi * N + v < kVoiceSlots; ++v)
        {
            const auto& s = vs.slots[(size_t) (gi * N + v)];
            NIRD_SHAPE_Voice_Point p;
            p.x = (float) v / (float) (N - 1);
            p.y = 1.0f - detune_curve_at (unison_shape, p.x);
            p.level = std::min (g.level, 1.0f);
            p.voice = v;
            if (warp != nullptr)
            {
                float morph = core != nullptr ? core->default_morph : warp->morph_position();
                if (core != nullptr)
                    if (const auto& cv = core->values[(size_t) (gi * N + v)]; cv.active && cv.morph_override)
                        morph = cv.morph_position;
                const auto t = warp->morph_transforms (morph);
                p.transform_a = t.a;
                p.transform_b = t.b;
                p.transform_mix = t.mix;
            }
            if (g.pitch >= 0.0 && s.last_pitch > -1000.0f)
            {
                p.extra[0] = (float) (((double) s.last_pitch - g.pitch) * 65536.0 / 12.0);
                p.extra[1] = (float) note_hz (g.pitch);
            }
            d.add_voice (p);
        }
    }
    d.voice_counts = NIRD_SHAPE_Display::pack_counts (N, played);
}

void Vorlo_FX_RingMod::render_block (const UnisonArgs& a, int n)
{
    float* L = a.left;
    float* R = a.right;

    if (a.on && enable_level <= 0.0f)
        enable_level = 0.005f;
    if (! a.on && enable_level <= 0.0f)
    {
        // Off and faded out: the buffers stay as they are and nothing sounds.
        activity_level = 0.0f;
        busy = false;
        still_sounding = 0;
        return;
    }

    const long mb = max_block;
    float* wet_l = scratch.data();
    float* wet_r = wet_l + mb;
    float* side_l = wet_l + 2 * mb;
    float* side_r = wet_l + 3 * mb;
    float* env = wet_l + 4 * mb;
    float* note_envs = wet_l + 8 * mb; // kMixBatch notes' envelopes
    std::fill (wet_l, wet_l + n, 0.0f);
    std::fill (wet_r, wet_r + n, 0.0f);

    // The post chain's laws: "Volume", "Wet Gain", the output fade-in, "Dry/Wet" and the "On"
    // crossfade.
    const float enable_target = a.on ? 1.0f : 0.0f;
    float peak = 0.0f;
    // "Wet Gain" mostly holds across blocks: its power is computed again only when the clamped
    // value changes (the same call on the same value, so the same gain).
    float& wg_for = wet_gain_for;
    float& wg = wet_gain_power;
    // The on/off level steps toward its target and holds there.
    auto step_enable = [enable_target] (float e) noexcept {
        if (e == enable_target)
            return e;
        return enable_target > e ? std::min (1.0f, e + 0.005f) : std::max (0.0f, e - 0.005f);
    };
    // Sample i's "Volume" times "Wet Gain" (vw) and its "Dry/Wet" gains.
    auto gains_at = [&] (int i, float& vw, float& wet_gain, float& dry_gain) noexcept {
        float vol = a.volume.at (i, 1.0f);
        vol = std::isfinite (vol) ? std::max (0.0f, vol) : 0.0f;
        const float wg_in = a.wet_gain.at (i, 0.5f);
        const float wg_at = std::isfinite (wg_in) ? std::clamp (wg_in, 0.0f, 1.0f) : 0.5f;
        if (! (wg_at == wg_for))
        {
            wg_for = wg_at;
            wg = std::pow (10.0f, 1.8f * wg_at - 1.0f);
        }
        vw = vol * wg;
        const float m_in = a.dry_wet.at (i, 1.0f);
        const float m = std::isfinite (m_in) ? std::clamp (m_in, 0.0f, 1.0f) : 1.0f;
        wet_gain = std::min (1.0f, 2.0f * m);
        dry_gain = std::min (1.0f, 2.0f - 2.0f * m);
    };
    // Streams that hold for the call give every sample the first one's gains, which the output mix
    // takes as values. With no output shaper between, the voices' last batch then goes through
    // that mix in the pass that sums it (the same operations on the same values).
    const bool held = a.volume.stride == 0 && a.wet_gain.stride == 0 && a.dry_wet.stride == 0;
    const bool held_output = held && enable_level == enable_target && ! fade_in_on;
    const bool shaper_runs = a.shaper_on && a.shaper_shape != nullptr && main_shaper != nullptr;
    bool output_done = false;

    // sounding: any group runs (the chain wakes its slots for it). played: a group of a held
    // note or one fading after its release or steal. The latched tail of the last note runs on
    // for the "Volume" envelope after it, which the engine cannot see close: it lights no key
    // and keeps no one awake; the output level decides for it.
    bool sounding = false, played = false;
    // The block's key report, silent between blocks: the notes it lights are listed, and only
    // they are cleared again at the end (clearing all 128 entries took a string store a block).
    std::array<uint8_t, 128>& report = block_report;
    std::array<uint8_t, UnisonVoices::kMaxGroups> lit;
    int lit_count = 0;

    if (pool_ok && voices != nullptr && lanes != nullptr && lanes->has_readers())
    {
        auto& vs = *voices;
        if (vs.relayout_due())
            vs.finish_relayout (notes, a.legato);

        std::array<float, kLanes> lane_start {}, lane_end {};
        const int previous_lane = lanes->selected;
        // "ZIDURE" spreads the voices over the selected wave's neighbours (per group of vs.unison).
        const int lane_now = lanes->select (std::clamp (a.wave_index, 0, wave_count - 1), a.zidure, vs.unison);
        if (a.bow && a.legato && bowed != nullptr && previous_lane >= 0 && lane_now >= 0 && lane_now != previous_lane)
        {
            // Legato across a wave change: the strings keep ringing under the new wave.
            for (int slot = 0; slot < kVoiceSlots; ++slot)
                bowed->copySource (slot, lanes->wave_of (previous_lane, slot), lanes->wave_of (lane_now, slot));
        }
        lanes->advance (n, wave_fade_step, lane_start, lane_end);
        // The lanes every voice renders this block, found once for all of them.
        std::array<int, kLanes> sounding_lanes {};
        int lanes_sounding = 0;
        for (int k = 0; k < kLanes; ++k)
            if (! (lane_start[(size_t) k] <= 0.0f && lane_end[(size_t) k] <= 0.0f))
                sounding_lanes[(size_t) lanes_sounding++] = k;

        const double rate = sample_rate;
        if (rate != steps_rate)
        {
            attack_step = (float) (1.0 / (kAttackSeconds * rate));
            release_step = (float) (1.0 / (kReleaseSeconds * rate));
            steal_step = (float) (1.0 / (kStealSeconds * rate));
            steps_rate = rate;
        }
        const float attack = attack_step;
        const float release = release_step;
        const float steal = steal_step;

        const double offset = shared_pitch_offset (a, n);

        auto glide_rate = [rate] (float s) {
            return s > 0.0f && std::isfinite (s) ? 1.0 / (8.0 * std::pow ((double) s, 4.0) * rate) : 1e9;
        };
        const double up = glide_rate (a.slide_up), down = glide_rate (a.slide_down);

        const int N = vs.unison;
        const double depth = detune_depth (a);
        const float corner = std::isfinite (a.unison_freq) ? 390.0f * a.unison_freq * a.unison_freq + 10.0f : 107.5f;
        const float rpt = std::isfinite (a.random_pitch) ? std::clamp (a.random_pitch, 0.0f, 1.0f) : 0.0f;
        const float rph = std::isfinite (a.random_phase) ? std::clamp (a.random_phase, 0.0f, 1.0f) : 0.0f;
        const int tuning = std::clamp (a.microtuning, 0, kTuningCount - 1);
        const float gain = kVoiceGain / std::sqrt ((float) N);
        std::uniform_real_distribution<float> uniform (0.0f, 1.0f);

        // The render core's arguments shared by every voice of the block.
        const auto shown = begin_mode_fade (a);
        const bool core_on = shown.on;
        core::WarpRenderCall& call = block_call;
        call.shape = a.shaper_shape;
        call.amount = std::isfinite (a.shaper_st) ? a.shaper_st : 0.0f;
        call.oversampled = a.shaper_oversample;
        call.rate_ratio = a.factor;
        // Only the render core reads the checked "WS LV" and "WS MIX" of the call: a block with
        // the core off leaves them (its plain tones and the voice loop never look at them).
        call.wet = core_on ? clean_stream (a.shaper_level, n, core_wet.data()) : core::CoreStream {};
        call.level = core_on ? clean_stream (a.shaper_mix, n, core_level.data()) : core::CoreStream {};
        call.core_on = core_on;
        call.shaper_on = a.partner_osc; // "WS per OSC": the waveshaper mode shapes every voice
        call.mode = shown.mode;
        call.bipolar = a.sym;
        call.ratio_flags = (a.ratio_3_2 ? core::kRatio3to2 : 0) | (a.ratio_2 ? core::kRatio2 : 0) | (a.ratio_4 ? core::kRatio4 : 0)
                           | (a.ratio_div ? core::kRatioDiv : 0) | (a.ratio_alt ? core::kRatioAlt : 0);
        call.modulator_ratio = core::ratio_of_flags (call.ratio_flags);
        call.formant_shape = a.curve_shape;
        call.bank_offset = block_start;

        // Every note's voices are drawn first, then the plain tones of all of them are rendered
        // side by side (voices of several notes fill the decimator lanes a single note's few
        // would leave empty), then each note's voices in turn.
        struct NoteDraws
        {
            int first, count;
            float es, ee; // the note's envelope over the block
        };
        std::array<NoteDraws, UnisonVoices::kMaxGroups> drawn;
        int notes_drawn = 0, count = 0;
        // Voice v of every note stands at the same place, so its detune (a function of the place
        // and of this block's arguments) is worked out for the first note that has it.
        std::array<double, kVoiceSlots> detunes;
        int detunes_known = 0;
        // So are its curve values and drive (of the place, the block's arguments and the core's
        // default morph): the first note's voice v makes them, in its slot, and the others copy them.
        std::array<CurveVoiceDrive, kVoiceSlots>& drives = block_drives;
        std::array<int, kVoiceSlots> drive_slots;
        int drives_known = 0;
        // The groups sounding as the block starts, lowest first, from the voices' own mask (a
        // group's turn below changes no other group's state, and its own only once visited).
        for (uint32_t live = vs.sounding_groups(); live != 0; live &= live - 1)
        {
            const int gi = std::countr_zero (live);
            auto& g = vs.groups[(size_t) gi];
            if (g.needs_start)
            {
                for (int v = 0; v < N && gi * N + v < kVoiceSlots; ++v)
                {
                    auto& s = vs.slots[(size_t) (gi * N + v)];
                    s.random_pitch = rpt * 0.5f * (2.0f * uniform (twister) - 1.0f);
                    s.random_phase = rph * uniform (twister);
                    s.last_gain_left = s.last_gain_right = s.last_pitch = s.last_level = -10000.0f;
                    s.started = true;
                    double start = (double) s.random_phase + (double) a.phase;
                    if (a.curve_on && (a.curve_mode == kCurvePhase || a.curve_mode == kCurvePhase2))
                    {
                        const float x = N > 1 ? (float) v / (float) (N - 1) : 0.5f;
                        CurveVoiceDrive drive;
                        fill_curve_values (a, gi * N + v, a.flip ? 1.0f - x : x, drive);
                        start += drive.start_phase;
                    }
                    lanes->start_slot (gi * N + v, start);
                    if (core != nullptr)
                        core->unprepare_slot (gi * N + v);
                }
                g.needs_start = false;
            }
            // The group's note and pitch as they sound in this block: a fade that ends here frees
            // the group (or starts its next note) inside advance, yet its last stretch still plays.
            const int note = g.note;
            const double sounding_pitch = g.pitch;
            const bool latched = g.state == NoteGroup::State::Latched;
            float es = 0.0f, ee = 0.0f;
            vs.advance (gi, n, attack, release, steal, es, ee);
            if (es <= 0.0f && ee <= 0.0f)
                continue;
            const bool handed_over = g.note != note || ! g.sounding();
            if (note < 0 || note > 127)
                continue;
            sounding = true;
            if (! latched)
            {
                played = true;
                if (report[(size_t) note] == 0)
                    lit[(size_t) lit_count++] = (uint8_t) note;
                report[(size_t) note] = (uint8_t) std::max<int> (report[(size_t) note], std::max (1, (int) std::lround (127.0f * ee)));
            }

            const double target = note + tables.tuning_semitones[(size_t) tuning][(size_t) (note % 12)] + offset;
            double pitch_now = sounding_pitch;
            if (pitch_now < 0.0 || ! a.legato || (a.pitch_env_x2 && notes.fresh_note))
                pitch_now = target;
            else if (pitch_now != target)
            {
                const double step = (target > pitch_now ? up : down) * n;
                pitch_now = std::abs (target - pitch_now) <= step ? target : pitch_now + std::copysign (step, target - pitch_now);
            }
            if (! handed_over)
                g.pitch = pitch_now;

            float amp = gain;
            if (a.velocity_to_amp)
            {
                const float kv = key_state.channel1_velocity[(size_t) note];
                const float vel = kv > 0.0f ? kv : std::clamp (a.v2a_velocity.last (n, 1.0f), 0.0f, 1.0f);
                const float lvl = std::clamp (a.v2a_level, 0.0f, 1.0f);
                amp *= 1.0f - lvl + lvl * vel;
            }

            // The stereo width the note's pitch asks for, made again when the pitch or the
            // corner changes (a held note asks the same of every block).
            auto& wm = width_memo[(size_t) gi];
            if (! (pitch_now == wm.pitch && corner == wm.corner))
            {
                const double f0 = note_hz (pitch_now);
                wm.width = (float) std::clamp (std::log2 (f0 / corner), 0.0, 1.0) * 100.0f;
                wm.pitch = pitch_now;
                wm.corner = corner;
            }
            const float width_target = wm.width;

            // Every voice's pitch, place and gains.
            const int first = count;
            for (int v = 0; v < N; ++v)
            {
                const int slot = gi * N + v;
                if (slot >= kVoiceSlots)
                    break;
                auto& s = vs.slots[(size_t) slot];
                const float x = N > 1 ? (float) v / (float) (N - 1) : 0.5f;
                float pan_x = a.flip ? 1.0f - x : x;
                CurveVoiceDrive drive;
                if (v < drives_known)
                {
                    drive = drives[(size_t) v];
                    if (core != nullptr)
                        core->values[(size_t) slot] = core->values[(size_t) drive_slots[(size_t) v]];
                }
                else
                {
                    fill_curve_values (a, slot, pan_x, drive);
                    drives[(size_t) v] = drive;
                    drive_slots[(size_t) v] = slot;
                    drives_known = v + 1;
                }
                if (v == detunes_known)
                    detunes[(size_t) detunes_known++] = voice_detune (a, depth, x);
                const double detune = detunes[(size_t) v];
                double p = pitch_now + detune + s.random_pitch + drive.interval;
                if (a.unison_lock)
                    p = tables.snap_to_scale (a.scale, p);
                if (p != s.memo_p || rate != s.memo_rate)
                {
                    const double f = std::clamp (note_hz (p), 1.0, 0.45 * rate);
                    s.memo_pitch = std::llround (std::log2 (f * 2048.0 / rate) * 65536.0);
                    s.memo_p = p;
                    s.memo_rate = rate;
                }
                const int64_t pitch = s.memo_pitch;

                s.width += (width_target - s.width) * 0.25;
                if (drive.pan >= 0.0f)
                    pan_x = drive.pan;
                const double theta = kPi * 0.25 * (1.0 + (2.0 * pan_x - 1.0) * s.width * 0.01);
                if (theta != s.memo_theta)
                {
                    s.memo_cos = (float) std::cos (theta);
                    s.memo_sin = (float) std::sin (theta);
                    s.memo_theta = theta;
                }
                const float tl = amp * s.memo_cos;
                const float tr = amp * s.memo_sin;
                const float sl = s.last_gain_left < -1000.0f ? tl : s.last_gain_left;
                const float sr = s.last_gain_right < -1000.0f ? tr : s.last_gain_right;
                s.last_gain_left = tl;
                s.last_gain_right = tr;
                s.last_pitch = (float) p;
                s.last_level = ee;
                draws[(size_t) count++] = { slot, x, pitch, (p - pitch_now) * 65536.0 / 12.0, sl, tl, sr, tr };
            }
            drawn[(size_t) notes_drawn++] = { first, count - first, es, ee };
        }

        // The voices' plain tones of each lane side by side where the render core will want them.
        if (core != nullptr && core->ahead != nullptr && n <= rsplold::kPlainGroupMaxBlock && tone_leads (call))
            for (int k = 0; k < kLanes; ++k)
                if (lane_start[(size_t) k] > 0.0f || lane_end[(size_t) k] > 0.0f)
                    render_tones_ahead (k, n, count);

        // The warped voices of modes 1 and 5 may leave their decimation to this loop: every
        // voice renders into its own entry first, the waiting decimators run side by side, and
        // the voices are finished and mixed in their order.
        const bool deferring = core != nullptr && core_on && core->deferred != nullptr && core->defer_decimation && (call.mode == 1 || call.mode == 5)
                               && n <= core::kChunk && ! (bow_switch && bowed != nullptr);
        // The core call aimed at a voice: its place (the formant filter's position), its curve
        // values, and its own offset from the note (mode 3's curve oscillator follows it in
        // proportion to the amount).
        const auto aim_call = [&] (const auto& voice)
        {
            const int slot = voice.slot;
            core->voice_x[(size_t) slot] = a.flip ? 1.0f - voice.x : voice.x;
            call.values = &core->values[(size_t) slot];
            call.formant_position = { &core->voice_x[(size_t) slot], 0 };
            call.pitch_offset = voice.pitch_offset;
        };
        if (deferring)
        {
            // Each voice renders into its own entry, so their order is free: voice v of every
            // note in turn, then voice v + 1. Voices at one place ask the wave bank for the same
            // morph one after the other, which its memo of the last one then answers.
            int most = 0;
            for (int j = 0; j < notes_drawn; ++j)
                most = std::max (most, drawn[(size_t) j].count);
            for (int v = 0; v < most; ++v)
                for (int j = 0; j < notes_drawn; ++j)
                {
                    if (v >= drawn[(size_t) j].count)
                        continue;
                    const int d = drawn[(size_t) j].first + v;
                    const auto& voice = draws[(size_t) d];
                    const int slot = voice.slot;
                    aim_call (voice);
                    for (int li = 0; li < lanes_sounding; ++li)
                    {
                        const int k = sounding_lanes[(size_t) li];
                        auto& e = core->deferred[(size_t) (d * kLanes + k)];
                        e.taken = false;
                        e.right = UNISON_interpolate_block_stereo (slot, k, n, voice.pitch, 0, 0, e.left, e.right_side, &call, true, &e);
                    }
                }
            decimate_deferred (count, sounding_lanes, lanes_sounding, n);
        }
        {
            // Voices whose samples stay where they were rendered (tones rendered ahead, the
            // deferred entries, or the batch's own side buffers in the render core's store) are
            // mixed a batch at a time, in one pass over the wet sums, whatever notes they belong
            // to; one rendered into the shared side buffers (a block longer than the store's) is
            // mixed before the next voice uses them again. Either way every sample takes the
            // voices in their order.
            constexpr int kMixBatch = core::WarpCoreStore::kMixBatch;
            const bool own_sides = core != nullptr && n <= core::kChunk;
            // A plain voice (the render core off) in its own side buffers takes the stereo read's
            // steps without its checks (this loop has made them) unless the strings ring on each
            // side.
            const bool plain_road = own_sides && ! core_on && ! (bow_switch && bowed != nullptr);
            std::array<VoiceSource, kMixBatch> batch;
            int batched = 0;
            // No voice in the batch is of a note before batch_note: the note of its first voice,
            // or the note under way when it was last emptied.
            int note_now = 0, batch_note = 0;
            auto flush = [&] {
                if (batched > 0)
                    mix_voices (wet_l, wet_r, batch.data(), batched, env, n);
                batched = 0;
                batch_note = note_now;
            };
            for (int j = 0; j < notes_drawn; ++j)
            {
                const auto& nd = drawn[(size_t) j];
                note_now = j;
                // Each note's envelope where the batch's voices read it: note j's in buffer j
                // modulo kMixBatch (a power of two), so a batch that started fewer than kMixBatch
                // notes ago reads none that this note overwrites; an older one is mixed first.
                // Without own side buffers the notes share one, and each note's voices are mixed
                // before the next.
                if (batched > 0 && (! own_sides || j - batch_note >= kMixBatch))
                    flush();
                static_assert (std::has_single_bit ((unsigned) kMixBatch), "a buffer of its own by the note's low bits");
                float* const note_env = own_sides ? note_envs + (long) (j & (kMixBatch - 1)) * mb : env;
                envelope_ramp (note_env, nd.es, nd.ee, n);
                // A plain tone into the batch (the batch's first voice names its note).
                auto add = [&] (const float* left, const float* right, const VoiceMix& ramps) {
                    if (batched == 0)
                        batch_note = j;
                    batch[(size_t) batched++] = { left, right, ramps, note_env };
                };
                if (plain_road)
                {
                    // Each tone comes back as one buffer for both sides, in its own side buffers
                    // or where it was rendered ahead (never the shared ones): all are batched.
                    for (int d = nd.first; d < nd.first + nd.count; ++d)
                    {
                        const auto& voice = draws[(size_t) d];
                        for (int li = 0; li < lanes_sounding; ++li)
                        {
                            const int k = sounding_lanes[(size_t) li];
                            if (batched == kMixBatch)
                                flush();
                            const float* tone = plain_voice_tone (voice.slot, k, n, voice.pitch, core->mix_sides[batched][0]);
                            const VoiceMix ramps { lane_start[(size_t) k], lane_end[(size_t) k], voice.sl, voice.tl, voice.sr, voice.tr };
                            add (tone, tone, ramps);
                        }
                    }
                }
                else
                {
                    for (int d = nd.first; d < nd.first + nd.count; ++d)
                    {
                        const auto& voice = draws[(size_t) d];
                        const int slot = voice.slot;
                        const core::WarpRenderCall* voice_call = nullptr;
                        if (core != nullptr && core_on && ! deferring)
                        {
                            aim_call (voice);
                            voice_call = &call;
                        }

                        for (int li = 0; li < lanes_sounding; ++li)
                        {
                            const int k = sounding_lanes[(size_t) li];
                            const float* left = nullptr;
                            const float* right = nullptr;
                            if (! deferring)
                            {
                                // Both sides at the voice's pitch: side 1 is side 0 unless the strings
                                // ring. Sides that sound alike come back as one buffer, not always the
                                // left one.
                                if (own_sides && batched == kMixBatch)
                                    flush();
                                float* const l = own_sides ? core->mix_sides[batched][0] : side_l;
                                float* const r = own_sides ? core->mix_sides[batched][1] : side_r;
                                right = UNISON_interpolate_block_stereo (slot, k, n, voice.pitch, 0, 0, l, r, voice_call, true);
                                left = right == r ? l : right;
                            }
                            else
                            {
                                auto& e = core->deferred[(size_t) (d * kLanes + k)];
                                if (e.taken)
                                    finish_deferred_warp (e);
                                right = e.right;
                                left = right == e.right_side ? e.left : right;
                            }
                            const VoiceMix ramps { lane_start[(size_t) k], lane_end[(size_t) k], voice.sl, voice.tl, voice.sr, voice.tr };
                            if (left == side_l)
                            {
                                flush();
                                mix_voice (wet_l, wet_r, left, right, note_env, n, ramps);
                                continue;
                            }
                            if (batched == kMixBatch)
                                flush();
                            batch[(size_t) batched++] = { left, right, ramps, note_env };
                        }
                    }
                }
            }
            if (batched > 0 && held_output && ! shaper_runs)
            {
                float vw, wet_gain_held, dry_gain_held;
                gains_at (0, vw, wet_gain_held, dry_gain_held);
                peak = mix_voices_output_held (L, R, wet_l, wet_r, batch.data(), batched, env, n, vw, wet_gain_held, dry_gain_held,
                                               enable_level, peak);
                batched = 0;
                output_done = true;
            }
            flush();
        }
    }

    // The output shaper ("WS ON" with a "WS" shape). The waveshaper mode without "WS per OSC"
    // shapes the voice sum here, with "WS LV" as its wet level and "WS MIX" as its mix; otherwise
    // the voices are already shaped and it runs on a copy of the sum, only for the "WS" node's
    // display curve and level readouts.
    if (shaper_runs)
    {
        static const float one = 1.0f;
        const bool on_sum = a.warp_mode == 0 && ! a.partner_osc;
        float* l = on_sum ? wet_l : side_l;
        float* r = on_sum ? wet_r : side_r;
        if (! on_sum)
        {
            std::copy (wet_l, wet_l + n, side_l);
            std::copy (wet_r, wet_r + n, side_r);
        }
        const auto lv = on_sum && core != nullptr ? clean_stream (a.shaper_level, n, core_wet.data()) : core::CoreStream {};
        const auto mix = on_sum && core != nullptr ? clean_stream (a.shaper_mix, n, core_level.data()) : core::CoreStream {};
        Vorlo_FX_Distortion::set_changed_mark (a.shaper_shape, shape_changed_now ? 1.0f : 0.0f);
        shape_changed_now = false;
        NIRD_SHAPE_Store* shown = main_shaper->filter (l, r, a.shaper_shape, a.shaper_st, on_sum && a.shaper_oversample, 1.0,
                                                       lv.present() ? lv.data : &one, lv.stride, true, 1.0f,
                                                       mix.present() ? mix.data : &one, mix.stride, true, n, bank.usable());
        // A display the caller no longer takes goes back to the shaper, which makes the next
        // one in it.
        std::unique_ptr<NIRD_SHAPE_Store> replaced;
        if (a.shaper_display != nullptr)
        {
            replaced.reset (*a.shaper_display);
            *a.shaper_display = shown;
        }
        else
            replaced.reset (shown);
        main_shaper->keep_replaced_display (replaced);
    }

    // Post chain: "Volume", "Wet Gain", the output fade-in, "Dry/Wet" and the "On" crossfade (its
    // laws are above, where the voices' last batch may already have gone through them).
    // The gains, the fade-in and the enable level's steps come first, sample by sample, and the
    // mix into the output runs side by side (the same operations).
    {
        float* k = wet_l + 5 * mb;
        float* wet_gain = wet_l + 6 * mb;
        float* dry_gain = wet_l + 7 * mb;
        float* level = env;
        if (held_output)
        {
            // Unless the voices' last batch has taken the sums through it already.
            if (! output_done)
            {
                float vw, wet_gain_held, dry_gain_held;
                gains_at (0, vw, wet_gain_held, dry_gain_held);
                peak = mix_output_held (L, R, wet_l, wet_r, vw, wet_gain_held, dry_gain_held, enable_level, peak, n);
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                float vw;
                gains_at (i, vw, wet_gain[i], dry_gain[i]);
                float fade = 1.0f;
                if (fade_in_on)
                {
                    fade_in_gain = std::min (1.0f, fade_in_gain + fade_in_step);
                    const float g2 = fade_in_gain * fade_in_gain;
                    fade = g2 * g2;
                    if (fade_in_gain >= 1.0f)
                        fade_in_on = false;
                }
                k[i] = vw * fade;
                level[i] = enable_level;
                enable_level = step_enable (enable_level);
            }
            peak = mix_output (L, R, wet_l, wet_r, k, wet_gain, dry_gain, level, peak, n);
        }
    }

    // Activity: the wet output's peak with a 100 ms decay, so the slot idles once the tail is gone.
    if (n != decay_n || sample_rate != decay_rate)
    {
        activity_decay = std::exp (-(float) n / (0.1f * (float) sample_rate));
        decay_n = n;
        decay_rate = sample_rate;
    }
    const float decay = activity_decay;
    activity_level = std::isfinite (peak) ? std::max (peak, activity_level * decay) : 0.0f;
    if (activity_level < 1e-7f)
        activity_level = 0.0f;

    busy = played;
    still_sounding = sounding ? 1 : 0;
    if (report != key_report)
    {
        key_report = report;
        key_report_fresh = true;
    }
    for (int i = 0; i < lit_count; ++i)
        report[lit[(size_t) i]] = 0;
}
