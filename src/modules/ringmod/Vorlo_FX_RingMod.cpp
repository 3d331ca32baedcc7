// Construction, rate changes, resets and the note hand-over of the oscillator engine.
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "modules/ringmod/sub/SubEffectPath.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

using namespace sorbel::ringmod;

namespace
{
double usable_rate (double r) noexcept { return (std::isfinite (r) && r >= 2000.0) ? r : 44100.0; }
}

Vorlo_FX_RingMod::Vorlo_FX_RingMod (double sampleRate, long maxBlock, fast_Bezier* bezierIn, int variantIn)
    : bezier (bezierIn), tables (tone_tables())
{
    sample_rate = usable_rate (sampleRate);
    inv_rate = (float) (1.0 / sample_rate);
    max_block = std::clamp (maxBlock, 1L, 4096L);

    // One value from the random device seeds the engine's own generator; the voices' random
    // pitches and phases come from it, so instances never share a sequence.
    std::random_device device;
    twister.seed (device());
    random.setSeedRandomly();

    variant = variantIn;
    warp_variant = variant == 1;
    variant3 = variant == 3;
    variant4 = variant == 4;
    wave_count = (unsigned) variant <= 1u ? kWaves : (variant == 2 ? kPlainSetWaves : 1);

    // Start values before the first set_Samplerate (the level estimator renders with these).
    wave_fade_step = 50.0f * inv_rate;
    rate_over_2048 = sample_rate / 2048.0;
    sync_fade_step = 44100.0f / (float) (16.0 * sample_rate);
    sync_fade_length = (int) (1.0f / sync_fade_step);
    onepole_coef = (float) (0.00031830987 / (1.0 / sample_rate + 0.00031830987));
    tail_length = 884;
    tail_step = 0.01f;
    fade_in_on = true;
    fade_in_gain = 0.0f;
    fade_in_step = 0.01f;

    load_waves();
    build_pools();
    // The warp variant with curve tables plays shape-built waves: its bank's builder thread starts
    // here and is joined by the destructor. Without tables there is no bank and no thread.
    if (warp_variant && bezier != nullptr)
        bank.start (*bezier, &bank_published);
    SORBEL_Memset_Zero_LIGHT();
    if (voices != nullptr)
        voices->reset_slot_arrays();
}

Vorlo_FX_RingMod::~Vorlo_FX_RingMod()
{
    bank.stop();
    delete_OSC();
}

void Vorlo_FX_RingMod::load_waves()
{
    // Every variant plays a prefix of the built-in waves; the expanded cycles are the process's.
    waves = std::span<const float> (builtin_expanded_waves().data(), (size_t) wave_count * kWaveLength);
}

void Vorlo_FX_RingMod::build_pools()
{
    // Voice state exists only for what can sound: 55 voice slots x 2 sides x a few wave lanes,
    // not every (voice slot, wave) pair. When memory runs out the engine stays silent rather than
    // failing the slot.
    try
    {
        scratch.assign ((size_t) ((8 + core::WarpCoreStore::kMixBatch) * max_block), 0.0f);
        const bool unison = warp_variant || variant == 0;
        lanes = std::make_unique<WaveLanes> (WaveTableSet::builtin (unison), wave_count, unison);
        if (warp_variant || variant == 0)
        {
            voices = std::make_unique<UnisonVoices>();
            micro = SORBEL_MicroFX_MONO::make_pool (kSides * kVoiceSlots * kLanes);
            for (int i = 0; i < kSides * kVoiceSlots * kLanes; ++i)
                micro[(size_t) i].set_rate (sample_rate);
        }
        if (unison)
        {
            // The render core's oscillator states and partner readers, one per side, voice slot
            // and lane like the main readers.
            core = std::make_unique<core::WarpCoreStore>();
            core_wet.assign ((size_t) max_block, 1.0f);
            core_level.assign ((size_t) max_block, 1.0f);
            const auto& set = WaveTableSet::builtin (unison);
            core->partners.reset (new rsplold::ResamplerFltPhaseWarp[(size_t) core::WarpCoreStore::kStates]);
            for (int i = 0; i < core::WarpCoreStore::kStates; ++i)
            {
                core->partners[(size_t) i].set_interp (set.interp());
                core->partners[(size_t) i].set_sample (set.table (0));
                core->partners[(size_t) i].clear_buffers();
            }
        }
        if (warp_variant)
        {
            bowed = std::make_unique<BowedBank>();
            try
            {
                string_pages = std::make_unique<sorbel::PageCommitter>();
                bow_switch_strings = std::make_unique<const SORBEL_BowedStringState*[]> ((size_t) kPlannedStrings);
            }
            catch (const std::exception&) // no thread or no room for its batch
            {
                string_pages.reset(); // the strings' pages then fault in as they are first written
                bow_switch_strings.reset();
            }
        }
        // Shapers sized for this module's calls (at most max_block samples at a time). Only the
        // unison renderer shapes: the sub-effect path never reads them, so its variants have none.
        if (unison)
        {
            main_shaper = std::make_unique<Vorlo_FX_Distortion> ((float) sample_rate, 0.0f, bezier, (int) max_block);
            // The old voice shapers read the old set: they go before it does.
            for (auto& v : voice_shapers)
                v.reset();
            voice_curves = std::make_unique<sorbel::distortion::SharedCurves>();
            for (auto& v : voice_shapers)
            {
                v = std::make_unique<Vorlo_FX_Distortion> ((float) sample_rate, 0.0f, bezier, (int) max_block);
                v->share_curves (voice_curves.get());
            }
        }
        transient_global = std::make_unique<TransientTables>();
        transient_global->make_crossfade();
        flanger = std::make_unique<Vorlo_FX_Flanger> (sample_rate);
        flux = std::make_unique<FLUX_for_ring> (sample_rate);
        color_me = std::make_unique<KQ_ColorMe> (sample_rate, max_block);
        if (variant == 2)
            frequency_shifter = std::make_unique<KQ_FrequencyShifter> (sample_rate, max_block);
        sub_path = std::make_unique<SubEffectPath> (variant, (int) max_block);
        sub_path->set_Samplerate (sample_rate);
        pool_ok = true;
    }
    catch (const std::bad_alloc&)
    {
        lanes.reset();
        core.reset();
        voices.reset();
        micro.reset();
        string_pages.reset();
        bowed.reset();
        main_shaper.reset();
        for (auto& v : voice_shapers)
            v.reset();
        voice_curves.reset();
        color_me.reset();
        frequency_shifter.reset();
        sub_path.reset();
        flanger.reset();
        flux.reset();
        transient_global.reset();
        pool_ok = false;
    }
}

void Vorlo_FX_RingMod::delete_OSC()
{
    lanes.reset();
    pool_ok = false;
}

void Vorlo_FX_RingMod::set_Samplerate (double rate)
{
    SORBEL_Memset_Zero_LIGHT();
    sample_rate = usable_rate (rate);
    inv_rate = (float) (1.0 / sample_rate);
    sync_fade_step = 44100.0f / (float) (16.0 * sample_rate);
    sync_fade_length = (int) (1.0f / sync_fade_step);
    rate_over_2048 = sample_rate / 2048.0;
    tail_length = std::min ((int) ((double) (float) sample_rate * 882.0 / 44100.0), kTailCap);
    tail_step = 1.0f / (float) std::max (1, tail_length);
    onepole_coef = (float) (0.00031830987 / (1.0 / sample_rate + 0.00031830987));
    midishot_offset = -1;
    wave_fade_step = 50.0f * inv_rate;
    coef_50 = 50.0f * inv_rate;
    coef_250 = 250.0f * inv_rate;
    if (micro != nullptr)
        for (int i = 0; i < kSides * kVoiceSlots * kLanes; ++i)
            micro[(size_t) i].set_rate (sample_rate);
    if (flux != nullptr)
        flux->reset (sample_rate);
    if (flanger != nullptr)
        flanger->set_Samplerate (sample_rate);
    if (color_me != nullptr)
        color_me->set_Samplerate (sample_rate);
    if (frequency_shifter != nullptr)
        frequency_shifter->set_Samplerate (sample_rate);
    if (main_shaper != nullptr)
        main_shaper->set_Samplerate (sample_rate);
    for (auto& v : voice_shapers)
        if (v != nullptr)
            v->set_Samplerate (sample_rate);
    if (sub_path != nullptr)
        sub_path->set_Samplerate (sample_rate);
    fade_in_on = true;
    fade_in_gain = 0.0f;
    fade_in_step = 5.5f * inv_rate;
}

void Vorlo_FX_RingMod::SORBEL_Memset_Zero_LIGHT()
{
    bow_switch = false;
    mode_fade.reset();
    if (bowed != nullptr)
        bowed->reset_keys();
    if (lanes != nullptr)
        lanes->silence();
    activity_level = 0.0f;
    current_note = -1;
    midishot_offset = -1;
    if (voices != nullptr)
        voices->reset_light();
    notes.clear();
    if (sub_path != nullptr)
        sub_path->reset_light();
    still_sounding = 0;
    busy = false;
    if (core != nullptr)
        core->unprepare_all();
}

void Vorlo_FX_RingMod::end_latched_tail() noexcept
{
    if (! busy && voices != nullptr && voices->end_latched())
    {
        still_sounding = 0;
        activity_level = 0.0f;
    }
}

void Vorlo_FX_RingMod::TransientTables::reset() noexcept
{
    // Pass-through sections: b0 = 1, everything else 0.
    for (auto& section : coef)
        for (auto& c : section)
        {
            c[0] = 1.0f;
            c[1] = c[2] = c[3] = c[4] = 0.0f;
        }
}

void Vorlo_FX_RingMod::TransientTables::make_crossfade() noexcept
{
    reset();
    for (auto& c : coef[1])
        c[0] = 0.0f;
}

void Vorlo_FX_RingMod::Clear_Buffers (bool effectIndexZero)
{
    if (effectIndexZero)
    {
        midishot_offset = -1;
        current_note = -1;
        refresh_request.store (0);
        midishot_flag = false;
        legato_result = false;
    }
    SORBEL_Memset_Zero_LIGHT();
    if (micro != nullptr)
        for (int i = 0; i < kSides * kVoiceSlots * kLanes; ++i)
            micro[(size_t) i].clear();
    if (voices != nullptr)
        voices->reset_slot_arrays();
    if (main_shaper != nullptr)
        main_shaper->Clear_Buffers();
    for (auto& v : voice_shapers)
        if (v != nullptr)
            v->Clear_Buffers();
    if (flux != nullptr)
        flux->clear_audio();
    if (flanger != nullptr)
    {
        // The flanger clears its lines and loop state on a rate change; passing through another
        // rate and back clears them without allocating.
        flanger->set_Samplerate (0.0);
        flanger->set_Samplerate (sample_rate);
    }
    if (sub_path != nullptr)
        sub_path->clear();
    if (effectIndexZero)
    {
        fade_in_on = true;
        fade_in_gain = 0.0f;
    }
}

void Vorlo_FX_RingMod::SEND_MIDISHOT_NOTE_TO_SORBEL (const std::vector<sorbel::ShotNote>& list)
{
    SEND_MIDISHOT_NOTE_TO_SORBEL (list.data(), (int) list.size());
}

void Vorlo_FX_RingMod::SEND_MIDISHOT_NOTE_TO_SORBEL (const sorbel::ShotNote* list, int count)
{
    notes.take (list, list != nullptr ? count : 0);
}

void Vorlo_FX_RingMod::count_down_note_position (long n) noexcept
{
    // A note due exactly at the next call's first sample keeps position 0, so that call still
    // starts it.
    if (midishot_offset < 0)
        return;
    const long left = (long) midishot_offset - n;
    midishot_offset = left < 0 ? -1 : (int) left;
}

void Vorlo_FX_RingMod::SUB_Filter (const sorbel::ringmod::SubArgs& args)
{
    if (sub_path != nullptr)
        sub_path->process (*this, args);
    else
    {
        // Without its buffers the path only keeps the note bookkeeping; the audio passes.
        legato_result = args.legato;
        if (args.n > 0)
            count_down_note_position (args.n);
    }
}

void Vorlo_FX_RingMod::filter_SUB_FX_PEQ (float* L, float* R, long n, float gainValue, float positionValue,
                                          float widthValue) noexcept
{
    if (sub_path != nullptr)
        sub_path->filter_equaliser (L, R, (int) std::clamp (n, 0L, max_block), gainValue, positionValue, widthValue);
}
