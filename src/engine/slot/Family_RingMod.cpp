// Module holder of effect type 7 "Ring/Amp Mod", the oscillator engine. Per sub-block it reads
// the slot's 77 parameters, runs the unison renderer (effect index 0) or the sub-effect path
// (every other slot), and cuts the sub-block where the pending MIDI-shot note starts, so the note
// begins at its own sample; one configuration of the sub-effect path runs in steps of 8 samples.
#include "engine/slot/ParamReadings.h"
#include "engine/slot/SlotFamilies.h"
#include "modules/distortion/Vorlo_FX_Distortion.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "modules/ringmod/sub/SubEffectPath.h"
#include "shapes/SG.h"
#include "shapes/SGRecord.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>

namespace sorbel::slot
{
namespace
{
using sorbel::ringmod::UnisonArgs;
using sorbel::ringmod::UnisonStream;

enum Param
{
    Note = 0, Pitch = 1, Osc = 2, OSync = 3, LR = 4, Modulation = 5, DryWet = 6, On = 7, Scale = 8,
    Dade = 9, Volume = 10, FinePost = 11, PitchPost = 12, WetGain = 13, OscNote = 14, IfmFm = 15,
    OSyncDiv = 16, Legato = 17, PEnvX2 = 18, V2A = 19, V2ALvl = 20, V2AVel = 21, SlUp = 22, SlDw = 23,
    OscType = 24, Phase = 25, Nz = 28, UNum = 29, Blend = 30, UFreq = 32, USh = 33, ULock = 35,
    RPt = 36, Auto = 38, Ofx = 40, C1 = 41, C2 = 42, C3 = 43, RPh = 44, Uni = 45, MM = 46, Flip = 47,
    Ws = 48, WsSt = 49, WsX4 = 50, WsLv = 51, WsMix = 52, WsOn = 53, POsc = 54, Warp = 55, Sym = 56,
    R32 = 57, R2 = 58, R4 = 59, RDiv = 60, RAlt = 61, PostSpr = 62, PchXf = 63, MicroTu = 64,
    Zidure = 65, CrvOn = 66, CrvMode = 67, Crv = 68, Pb = 69, PbRng = 70, Morph = 71, MorphF = 72,
    Bow = 73, HarmSn = 74, BassXo = 75, Ow6db = 76
};
constexpr int kParamCount = 77;

template <class R>
UnisonStream ustream (const R& r, int i) noexcept
{
    const auto s = r.stream (i);
    return { s.data, (long) s.stride };
}

sorbel::ringmod::SubStream sstream (const Engine_FX& slot, int i) noexcept
{
    const auto s = stream (slot, i);
    return { s.data, (long) s.stride };
}

UnisonStream advanced (const UnisonStream& s, int by) noexcept
{
    UnisonStream out = s;
    if (s.data != nullptr && s.stride != 0)
        out.data = s.data + (long) by * s.stride;
    return out;
}

// The shape of the node linked to parameter i's node: its current morph result, else its first
// shape; read in place (never copied on the audio thread). Null without a link.
SG* linked_node (const Engine_FX& slot, int i) noexcept
{
    if (i < 0 || (size_t) i >= slot.sg_processors.size() || slot.sg_processors[(size_t) i] == nullptr)
        return nullptr;
    const auto* link = slot.sg_processors[(size_t) i]->parent_link;
    return link != nullptr ? link->node : nullptr;
}

NIRD_SHAPE_Store* shape_of (SG* node) noexcept
{
    if (node == nullptr)
        return nullptr;
    if (node->morphed != nullptr)
        return node->morphed.get();
    return node->shapes.empty() ? nullptr : node->shapes.front().get();
}

NIRD_SHAPE_Store* linked_shape (const Engine_FX& slot, int i) noexcept
{
    return shape_of (linked_node (slot, i));
}

// A display shape goes to the linked node, which owns it from then on and is marked changed; the
// store it replaces (or the shape itself, with no node to show it) is handed back in `replaced`,
// for the module that made it to make its next display in.
void hand_to_node (SG* node, NIRD_SHAPE_Store* shape, std::unique_ptr<NIRD_SHAPE_Store>& replaced)
{
    replaced.reset();
    if (shape == nullptr)
        return;
    if (node == nullptr || node->rec == nullptr)
    {
        replaced.reset (shape);
        return;
    }
    replaced.reset (shape);
    node->hand_edit_shape (replaced);
    node->rec->display_changed = true;
}

class RingModHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<RingModHolder>; }
    RingModHolder (double r, fast_Bezier* curves, int effectIndex)
        : index (effectIndex), module (r, 64, curves, variant_for (effectIndex))
    {
        module.reserve_display_stores();
        if (module.main_shaper != nullptr)
        {
            shapers[static_cast<size_t> (shaper_count++)] = module.main_shaper.get();
            for (auto& v : module.voice_shapers)
                if (v != nullptr)
                    shapers[static_cast<size_t> (shaper_count++)] = v.get();
        }
    }

    // {1, 2, 2, 2, 2, 2, 3, 4} by effect index 0..7; any other index gives 2.
    static int variant_for (int effectIndex) noexcept
    {
        static constexpr int table[8] = { 1, 2, 2, 2, 2, 2, 3, 4 };
        return effectIndex >= 0 && effectIndex < 8 ? table[effectIndex] : 2;
    }

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }

    // The output and voice shapers read the "WS" node's morph result: room for the largest its
    // shapes give; later shapes come with their room from the worker (ShapeSwap).
    void prepare_room (Engine_FX& slot) override
    {
        if (const SG* node = linked_node (slot, Ws))
        {
            for (int i = 0; i < shaper_count; ++i)
                shapers[(size_t) i]->reserve_curve_room (node->morph_result_capacity());
            if (module.voice_curves != nullptr)
                module.voice_curves->reserve (node->morph_result_capacity());
        }
    }

    void publish_for_jobs (const Engine_FX& slot) noexcept override
    {
        published_shaper_node.store (shaper_count > 0 ? linked_node (slot, Ws) : nullptr, std::memory_order_relaxed);
    }

    int room_shapers_of (const SG* node, Vorlo_FX_Distortion* const*& out) const noexcept override
    {
        if (node == nullptr || published_shaper_node.load (std::memory_order_relaxed) != node)
            return 0;
        out = shapers.data();
        return shaper_count;
    }

    void Clear_Buffers (Engine_FX&) override { module.Clear_Buffers (index == 0); }

    // The oscillator also counts active while it holds notes: a note struck after silence must
    // have its knobs evaluated before it has made any sound.
    bool get_is_active (const Engine_FX&) const override
    {
        return module.activity_level > 1e-6f || (index == 0 && module.notes.count() > 0);
    }

    Vorlo_FX_RingMod* get_ringmod() noexcept override { return &module; }

    void process (Engine_FX& slot, const SlotCall& call) override
    {
        if (index == 0)
            process_unison (slot, call);
        else
            process_sub (slot, call);
    }

private:
    // The nodes linked to "U SH" and "WS", which the arguments and the displays both read (the
    // links change only with the structure, never within a call).
    struct UnisonLinks
    {
        SG* unison = nullptr;
        SG* shaper = nullptr;
    };

    // The unison renderer's arguments of this sub-block but its length and display links, read
    // through r (CoveredReadings or CheckedReadings).
    template <class R>
    void gather_unison (const Engine_FX& slot, const R& r, const SlotCall& call, const UnisonLinks& links) noexcept
    {
        UnisonArgs& a = unison_args;
        a.left = call.left;
        a.right = call.right;
        a.non_realtime = call.non_realtime;
        a.note = ustream (r, Note);
        a.pitch_bend = ustream (r, Pb);
        a.pitch_bend_range = r.first_value (PbRng);
        a.pitch = ustream (r, Pitch);
        a.volume = ustream (r, Volume);
        a.fine_post = ustream (r, FinePost);
        a.pitch_post = ustream (r, PitchPost);
        a.wet_gain = ustream (r, WetGain);
        a.wave_index = 39 * index_over_unit (r.first_value (OscType), 7) + index_over_unit (r.first_value (Osc), 38);
        a.zidure = r.switch_on (Zidure);
        a.scale = index_over_unit (r.first_value (Scale), 37);
        a.microtuning = index_over_unit (r.first_value (MicroTu), 54);
        a.osc_note = r.switch_on (OscNote);
        a.legato = r.switch_on (Legato);
        a.pitch_env_x2 = r.switch_on (PEnvX2);
        a.velocity_to_amp = r.switch_on (V2A);
        a.v2a_level = r.first_value (V2ALvl);
        a.v2a_velocity = ustream (r, V2AVel);
        a.slide_up = r.first_value (SlUp);
        a.slide_down = r.first_value (SlDw);
        a.phase = r.first_value (Phase);
        a.unison_count = 2 + index_over_unit (r.first_value (UNum), 53);
        a.unison_freq = r.first_value (UFreq);
        a.curve_on = r.switch_on (CrvOn);
        a.curve_mode = index_over_unit (r.first_value (CrvMode), 28);
        a.curve_shape = linked_shape (slot, Crv);
        a.unison_shape = shape_of (links.unison);
        a.unison_lock = r.first_value (ULock) != 0.0f;
        a.random_pitch = r.first_value (RPt);
        const int ofx = index_over_unit (r.first_value (Ofx), 4);
        const float noise = r.first_value (Nz);
        a.noise_feed = (ofx == 1 || ofx == 2) ? 0.5f * noise : 0.0f;
        a.ofx_choice2 = ofx == 2;
        a.auto_on = r.switch_on (Auto);
        a.c1 = r.switch_on (C1);
        a.c2 = r.switch_on (C2);
        a.c3 = r.switch_on (C3);
        a.random_phase = r.first_value (RPh);
        a.unison_depth = r.first_value (Uni);
        a.morph_mix = r.first_value (MM);
        a.blend = r.first_value (Blend);
        a.flip = r.switch_on (Flip);
        a.ofx = ofx;
        a.noise = noise;
        a.shaper_shape = shape_of (links.shaper);
        a.shaper_st = r.first_value (WsSt);
        a.shaper_oversample = r.first_value (WsX4) != 0.0f || call.forced_render;
        a.factor = 1.0;
        a.shaper_level = ustream (r, WsLv);
        a.shaper_mix = ustream (r, WsMix);
        a.shaper_on = r.switch_on (WsOn);
        a.partner_osc = r.switch_on (POsc);
        a.warp_mode = index_over_unit (r.first_value (Warp), 15);
        a.sym = r.switch_on (Sym);
        a.ratio_3_2 = r.switch_on (R32);
        a.ratio_2 = r.switch_on (R2);
        a.ratio_4 = r.switch_on (R4);
        a.ratio_div = r.switch_on (RDiv);
        a.ratio_alt = r.switch_on (RAlt);
        a.post_spread = r.switch_on (PostSpr);
        a.pitch_crossfade = r.switch_on (PchXf);
        a.dry_wet = ustream (r, DryWet);
        a.on = r.switch_on (On);
        a.ow6db = r.switch_on (Ow6db);
        a.shaper_node = links.shaper;
        a.morph = ustream (r, Morph);
        a.morph_f = r.first_value (MorphF);
        a.bow = r.switch_on (Bow);
        a.harmonic_snap = r.switch_on (HarmSn);
        a.bass_crossover = r.switch_on (BassXo);
    }

    void process_unison (Engine_FX& slot, const SlotCall& call)
    {
        const int n = call.n;
        UnisonArgs& a = unison_args;
        // Its readings, each checked against the slot's list only when the list does not reach
        // every parameter (it does: one entry a parameter, null or not).
        const UnisonLinks links { linked_node (slot, USh), linked_node (slot, Ws) };
        if (CoveredReadings::covers (slot, kParamCount))
            gather_unison (slot, CoveredReadings (slot), call, links);
        else
            gather_unison (slot, CheckedReadings (slot), call, links);

        // Display tick: 60 per second of audio; a period of at least 1 sample (made again only
        // when the rate changes).
        if (slot.sample_rate != tick_rate)
        {
            tick_rate = slot.sample_rate;
            tick_period = std::max<int64_t> (1, (int64_t) (slot.sample_rate / 60.0 + 0.5));
        }
        const int64_t period = tick_period;
        slot.tick_counter += n;
        const bool wrapped = slot.tick_counter >= period;
        if (wrapped)
            slot.tick_counter %= period;
        // A published bank asks for a display whether or not an editor is open (read, not taken:
        // the renderer takes it), as does the module's own refresh request.
        a.refresh = (wrapped && call.editor_open) || module.bank_published.load() || module.refresh_request.load() != 0;

        NIRD_SHAPE_Store* display = nullptr;
        NIRD_SHAPE_Store* shaper_display = nullptr;
        a.shaper_display = &shaper_display;

        const int c = module.midishot_offset;
        if (c >= 0 && c < n)
        {
            const float volume_first = a.volume.data[0];
            if (c > 0)
            {
                UnisonArgs first = a;
                first.n = c;
                std::unique_ptr<NIRD_SHAPE_Store> early (module.UNISON_filter (first));
                module.keep_unison_display (early);
                keep_shaper_display (shaper_display);
                shaper_display = nullptr;
            }
            UnisonArgs second = a;
            second.left = call.left + c;
            second.right = call.right + c;
            for (auto* s : { &second.note, &second.pitch_bend, &second.pitch, &second.volume, &second.fine_post,
                             &second.pitch_post, &second.wet_gain, &second.v2a_velocity, &second.shaper_level,
                             &second.shaper_mix, &second.dry_wet, &second.morph })
                *s = advanced (*s, c);
            second.scale = index_over (stream (slot, Scale).at (c), 37);
            second.on = stream (slot, On).at (c) > 0.5f;
            second.n = n - c;
            second.starts_at_note = true;
            second.retrigger = volume_first < 0.01f;
            display = module.UNISON_filter (second);
        }
        else
        {
            a.n = n;
            display = module.UNISON_filter (a);
        }

        std::unique_ptr<NIRD_SHAPE_Store> replaced;
        hand_to_node (links.unison, display, replaced);
        module.keep_unison_display (replaced);
        hand_to_node (links.shaper, shaper_display, replaced);
        keep_shaper_display (replaced.release());
    }

    // A "WS" display the main shaper made goes back to it (freed here only when it has no room).
    void keep_shaper_display (NIRD_SHAPE_Store* shape) noexcept
    {
        std::unique_ptr<NIRD_SHAPE_Store> back (shape);
        if (module.main_shaper != nullptr)
            module.main_shaper->keep_replaced_display (back);
    }

    void process_sub (Engine_FX& slot, const SlotCall& call)
    {
        const int n = call.n;
        const int c = module.midishot_offset;
        const bool at_note = c >= 0 && c < n;
        sorbel::ringmod::SubArgs& a = sub_args;
        a.left = call.left;
        a.right = call.right;
        a.triggers = call.triggers;
        // What every call reads, resting or not: its note bookkeeping, the early returns and the
        // choice of the 8-sample steps.
        a.osc_sync = switch_on (slot, OSync);
        a.volume = sstream (slot, Volume);
        a.ifm = sstream (slot, IfmFm);
        a.mode = index_over (slot, Modulation, 6);
        a.legato = switch_on (slot, Legato);
        a.dry_wet = sstream (slot, DryWet);
        a.on = switch_on (slot, On);
        // Switched off with its fade done, and off at the note's sample too, every call returns
        // after its note bookkeeping, before it reads anything else or writes the block (as does
        // a module without the path's buffers): the rest is not gathered, and the block passes on
        // as it came in.
        const auto* path = module.sub_path.get();
        const bool rests = path == nullptr
                           || (path->rests (a.on) && ! (at_note && stream (slot, On).at (c) > 0.5f));
        slot.output_untouched = rests;
        if (! rests)
        {
            a.note = sstream (slot, Note);
            a.pitch_bend = sstream (slot, Pb);
            a.pitch_bend_range = first_value (slot, PbRng);
            a.pitch = sstream (slot, Pitch);
            a.lr = sstream (slot, LR);
            a.dade = first_value (slot, Dade);
            a.fine_post = sstream (slot, FinePost);
            a.pitch_post = sstream (slot, PitchPost);
            a.wet_gain = sstream (slot, WetGain);
            a.wave_index = 39 * index_over (slot, OscType, 7) + index_over (slot, Osc, 38);
            a.sync_div = index_over (slot, OSyncDiv, 7);
            a.osc_note = switch_on (slot, OscNote) ? 1 : 0;
            a.pitch_env_x2 = switch_on (slot, PEnvX2);
            a.v2a = switch_on (slot, V2A);
            a.v2a_level = first_value (slot, V2ALvl);
            a.v2a_velocity = sstream (slot, V2AVel);
            a.slide_up = first_value (slot, SlUp);
            a.slide_down = first_value (slot, SlDw);
            a.phase = first_value (slot, Phase);
        }

        // A call over samples [start, start + len) of the sub-block: every stream from `start`.
        auto call_from = [&] (int start, int len, bool startsAtNote, bool lowVolume) {
            sorbel::ringmod::SubArgs part = a;
            part.left = call.left + start;
            part.right = call.right + start;
            for (auto* s : { &part.note, &part.pitch_bend, &part.pitch, &part.lr, &part.volume, &part.fine_post,
                             &part.pitch_post, &part.wet_gain, &part.ifm, &part.v2a_velocity, &part.dry_wet })
                *s = s->from (start);
            part.n = len;
            part.starts_at_note = startsAtNote;
            part.low_volume = lowVolume;
            return part;
        };

        const bool eight = index == 4 && (a.mode == 1 || a.mode == 5) && ! (a.ifm.first (0.5f) == 0.5f && ! a.osc_sync);
        if (eight)
        {
            // Short steps let the input frequency modulation and the sync follow the input.
            for (int start = 0; start < n; start += 8)
                module.SUB_Filter (call_from (start, std::min (8, n - start), c == start, false));
            return;
        }
        if (at_note)
        {
            module.SUB_Filter (call_from (0, c, false, false));
            auto second = call_from (c, n - c, true, a.volume.first (0.0f) < 0.01f);
            // "Dade" and "On" are read where the note starts.
            second.dade = stream (slot, Dade).at (c);
            second.on = stream (slot, On).at (c) > 0.5f;
            module.SUB_Filter (second);
        }
        else
        {
            // The whole sub-block from its start: the streams as gathered (a copy seen from
            // sample 0 would be the same).
            a.n = n;
            module.SUB_Filter (a);
        }
    }

    int index;
    Vorlo_FX_RingMod module;
    // The module's shapers (none for the sub-effect variants), fixed from construction on, and
    // the node whose morph result they read, as the audio thread last published it.
    std::array<Vorlo_FX_Distortion*, 1 + Vorlo_FX_RingMod::kSides * Vorlo_FX_RingMod::kVoiceSlots> shapers {};
    int shaper_count = 0;
    std::atomic<const SG*> published_shaper_node { nullptr };
    // The unison renderer's arguments, filled in place by process_unison: it sets every field but
    // three that it never writes here (the call's length, set before each use, and the two flags
    // only a note's own second part sets, on a copy), so the arguments are kept rather than set
    // to their defaults again on every sub-block.
    UnisonArgs unison_args;
    // The display tick's period, for the rate it was made at (none yet: 0 is no rate).
    double tick_rate = 0.0;
    int64_t tick_period = 1;
    // The sub-effect path's arguments, kept the same way: process_sub sets every field but the
    // three a part of the sub-block sets on its copy (its length, set before each use, and the two
    // note flags). A resting call gathers only what it reads, and the rest stays as the last call
    // that gathered it left it, unread, rather than the record being cleared for every call.
    sorbel::ringmod::SubArgs sub_args;
};
}

std::unique_ptr<SlotModule> make_ringmod_module (Engine_FX& slot, int type, double r, fast_Bezier* curves)
{
    if (type != 7)
        return nullptr;
    return std::make_unique<RingModHolder> (r, curves, slot.fx_index);
}
}
