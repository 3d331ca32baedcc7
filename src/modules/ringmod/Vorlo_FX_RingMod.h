// The module of effect type 7 "Ring/Amp Mod" and the instrument's oscillator engine. The slot with
// effect index 0 runs the unison renderer (UNISON_filter): MIDI-shot notes play groups of unison
// voices reading the built-in single-cycle waves. Every other type-7 slot runs the sub-effect path
// (SUB_Filter). All audio state is allocated by the constructor; the per-block paths never
// allocate, lock or touch files.
#pragma once

#include "modules/capture/BeatSliceCapture.h"
#include "modules/classic/Vorlo_FX_Flanger.h"
#include "modules/distortion/Vorlo_FX_Distortion.h"
#include "modules/ringmod/BowedVoiceBank.h"
#include "modules/ringmod/CurveModes.h"
#include "modules/ringmod/MicroFx.h"
#include "modules/ringmod/MidiShotNotes.h"
#include "modules/ringmod/ToneTables.h"
#include "modules/ringmod/UnisonArgs.h"
#include "modules/ringmod/UnisonVoices.h"
#include "modules/ringmod/WarpBankLink.h"
#include "modules/ringmod/WaveLanes.h"
#include "modules/ringmod/core/ModeChangeFade.h"
#include "modules/ringmod/core/WarpCore.h"
#include "modules/ringmod/sub/SubArgs.h"
#include "wrappers/KQ_ColorMe.h"
#include "wrappers/KQ_FrequencyShifter.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <vector>

class fast_Bezier;
class NIRD_SHAPE_Store;
struct NIRD_SHAPE_Display;
class SG;

namespace sorbel::ringmod
{
class SubEffectPath;
}

// The key state the chain writes (MPE and channel-1 tables) and the module reads while rendering.
struct SORBEL_KeyState
{
    struct Channel
    {
        int note = -1;
        float timbre = 0.0f;
        float pressure = 0.0f;
        bool pressure_before_note = false;
    };

    bool mpe_mode = false, mpe_global = false;
    bool key_tracking_active = false, global_mode_was_on = false, valid = false;
    std::array<Channel, 17> channels {};
    std::array<float, 128> channel1_velocity {}; // 0..1; 0 = unknown
    std::array<float, 128> channel1_timbre {};
    std::array<float, 128> channel1_pressure {};
    std::array<float, 128> timbre_weight {}, pressure_weight {}, velocity_weight {};
};

class Vorlo_FX_RingMod
{
public:
    static constexpr int kSides = 2;
    static constexpr int kVoiceSlots = sorbel::ringmod::kVoiceSlots;
    static constexpr int kWaves = 312;
    static constexpr int kWaveLength = 2048;
    static constexpr int kTailCap = 7072;
    // The slot parameter ("WS") whose linked node holds the shapes the warp's wave bank plays.
    static constexpr int kShaperParameter = 48;

    // sampleRate in Hz (below 2000 or not finite: 44100); maxBlock: longest call in samples;
    // bezier: the shared curve tables (not owned, may be null); variant 0..4 (1: the warp engine
    // of effect index 0, 2: 39 waves, 3 and 4: one wave an octave or two lower).
    Vorlo_FX_RingMod (double sampleRate, long maxBlock, fast_Bezier* bezier, int variant);
    ~Vorlo_FX_RingMod();

    Vorlo_FX_RingMod (const Vorlo_FX_RingMod&) = delete;
    Vorlo_FX_RingMod& operator= (const Vorlo_FX_RingMod&) = delete;

    // Re-derives every rate value for rate Hz (below 2000 or not finite: 44100); no allocation.
    void set_Samplerate (double rate);
    // Light reset: voices, notes, wave lanes and mixing state; no allocation.
    void SORBEL_Memset_Zero_LIGHT();
    // Deletes the wave readers and tables; the engine is silent afterwards.
    void delete_OSC();
    // Ends the latched tail of the last note, which the engine cannot see close (the envelope
    // that shapes it comes later in the chain): the chain calls it once its output has been
    // silent for the idle time with no note played, so the chain can rest. The ended tail no
    // longer counts as activity: the slot's knobs rest with it, as they did before the first note.
    void end_latched_tail() noexcept;
    // The slot's clearing after a preset load; effectIndexZero: the slot runs the unison path.
    void Clear_Buffers (bool effectIndexZero);

    // Room for the display shapes the unison renderer hands out (the "U SH" curve with its
    // report, the main shaper's "WS" curve): once their owner hands each replaced one back,
    // making a display allocates nothing. Allocates: not for the audio thread.
    void reserve_display_stores();
    // Audio side: a "U SH" display this module handed out, now replaced by its node; kept as
    // a spare when it has room for every voice and its report, else left in `old`.
    void keep_unison_display (std::unique_ptr<NIRD_SHAPE_Store>& old) noexcept;
    // Two: the node keeps the display it shows until the next one replaces it, so one is always
    // out while the next is made in the other.
    std::unique_ptr<NIRD_SHAPE_Store> unison_display_spares[2];
    // A spare to make the next "U SH" display in, or null.
    NIRD_SHAPE_Store* take_unison_display_store() noexcept;

    // The unison renderer, in place on args.left/right for args.n samples. Returns a new display
    // shape for the "U SH" node or null (owned by the caller), and may leave a second one in
    // *args.shaper_display.
    NIRD_SHAPE_Store* UNISON_filter (const sorbel::ringmod::UnisonArgs& args);

    // The sub-effect path of the other type-7 slots, in place on args.left/right for args.n
    // samples (sub/SubEffectPath.h).
    void SUB_Filter (const sorbel::ringmod::SubArgs& args);

    // The sub-effect notch bank: depth, centre and width values 0..1 (variant 2 only; the other
    // variants leave the buffers unchanged).
    void filter_SUB_FX_PEQ (float* L, float* R, long n, float gainValue, float positionValue, float widthValue) noexcept;

    // The block's MIDI-shot notes, from the chain: held keys, the note-change flag, the list most
    // recent first and the fresh-note flag. Takes the list by reference: copying it on the audio
    // thread would allocate.
    void SEND_MIDISHOT_NOTE_TO_SORBEL (const std::vector<sorbel::ShotNote>& notes);
    void SEND_MIDISHOT_NOTE_TO_SORBEL (const sorbel::ShotNote* notes, int count);

    // Renders voice slot `slot`'s oscillator on wave lane `lane` for both sides: side 0 into l,
    // side 1 into r, at reader pitch `pitch` (1/65536 octave, table samples per output sample)
    // plus each side's offset (1/65536 octave, clamped to +-96 semitones).
    // voice: the voice's render call for the render core (null: the plain table read); its slot,
    // lane, output, length and side are filled in here. Returns side 1's samples: r; or, where
    // share_sides lets both sides sound alike from one, the samples of both sides: l, or the plain
    // tone rendered ahead for the voice where it lies (neither l nor r is then written). defer: where
    // both sides sound alike from l, the entry a warped voice may leave its decimation in (its
    // taken flag tells; finish_deferred_warp completes l once the caller has decimated it).
    const float* UNISON_interpolate_block_stereo (int slot, int lane, int n, int64_t pitch, int64_t offsetLeft,
                                                  int64_t offsetRight, float* l, float* r,
                                                  const sorbel::ringmod::core::WarpRenderCall* voice = nullptr,
                                                  bool share_sides = false,
                                                  sorbel::ringmod::core::DeferredWarp* defer = nullptr) noexcept;

    // UNISON_interpolate_block_stereo of a plain voice whose sides sound alike: no render call,
    // no side offsets, share_sides, the bow off; for a call the voice loop has checked: a render
    // core and readers, slot and lane in range, 1 to core::kChunk samples into a non-null l.
    // Returns where the samples of both sides are (l, or the tone rendered ahead where it lies),
    // with the reader, the oscillator's state and the side flags as the stereo read leaves them.
    const float* plain_voice_tone (int slot, int lane, int n, int64_t pitch, float* l) noexcept;

    // ---- the voice render entry and the render core (src/modules/ringmod/core)
    // Brings one oscillator (side, voice slot, wave lane) to its start the first time it is used
    // after a light reset, after its lane took another wave or after its voice started a note.
    void SORBEL_prepare_warp_state (int slot, int lane, bool side) noexcept;
    // One oscillator for one block: partner, modulation glide, core, partner blend, formant
    // micro-filter and bowed string.
    void UNISON_render_osc_with_warp (const sorbel::ringmod::core::WarpRenderCall& call) noexcept;
    // The render core alone: the wavetable tone in the call's mode (a call with the core on; the
    // render entry takes a plain tone itself), for a call the render entry has checked and
    // prepared: its slot and lane in range, 1 to kChunk samples into a non-null out, st the
    // oscillator's state prepared for its lane's wave and reader its reader.
    void UNISON_render_osc_warp_core (const sorbel::ringmod::core::WarpRenderCall& call, sorbel::ringmod::core::WarpVoiceState& st,
                                      rsplold::ResamplerFltPhaseWarp& reader) noexcept;

    // ---- state the slot, the chain and the block road read or write
    int current_note = -1;            // the MIDI-shot note the chain set last
    int midishot_offset = -1;         // pending note start within the next call; -1 = none
    int midishot_note = -1, midishot_value = 0;
    bool midishot_flag = false;
    bool legato_result = false;       // "Legato" as the last call saw it
    uint8_t still_sounding = 0;       // bit 0: a voice still sounds
    bool busy = false;                // notes are sounding (keeps the block road awake)
    std::array<uint8_t, 128> key_report {}; // per note: 0 silent, else its level 1..127
    bool key_report_fresh = false;    // the report changed since the block road took it
    std::atomic<uint8_t> refresh_request { 0 };
    std::atomic<bool> bank_published { false }; // set by the wave bank's builder when it publishes
    float activity_level = 0.0f;      // the slot counts the module active above 1e-6
    float enable_level = 0.0f;        // "On" crossfade 0..1
    SORBEL_KeyState key_state;
    sorbel::ringmod::MidiShotNotes notes;

    // Transient filter tables of the render entry: one set of biquad coefficients (b0, b1, b2,
    // a1, a2) per 16-sample segment of the 7072-sample note-start window, for two sections. The
    // one pair every voice shares only ever carries a mode fade's partner: its first section
    // passes the partner, its second drops the core, so the blend is the wet ramp's plain
    // crossfade. Nothing would fill tables of a voice's own, so there are none.
    struct TransientTables
    {
        static constexpr int kSegments = 442;
        float coef[2][kSegments][5];
        void reset() noexcept;          // both sections pass their signal
        void make_crossfade() noexcept; // the first passes, the second drops
    };
    std::unique_ptr<TransientTables> transient_global;

    // ---- construction results
    int variant = 1;
    bool warp_variant = true, variant3 = false, variant4 = false;
    int wave_count = kWaves;
    bool pool_ok = false;             // the voice pools were allocated (else the engine is silent)
    std::span<const float> waves;     // wave_count cycles of kWaveLength samples, shared read-only

    // ---- rate values
    double sample_rate = 44100.0;
    float inv_rate = 1.0f / 44100.0f;
    float wave_fade_step = 50.0f / 44100.0f;
    double rate_over_2048 = 44100.0 / 2048.0;
    float sync_fade_step = 1.0f / 16.0f;
    int sync_fade_length = 16;
    float onepole_coef = 0.0f;
    float coef_50 = 0.001f, coef_250 = 0.001f;
    int tail_length = 884;
    float tail_step = 0.01f;
    bool fade_in_on = true;           // output fade-in after a rate change or a clearing
    float fade_in_gain = 0.0f;        // output x gain^4 while it rises
    float fade_in_step = 0.01f;       // 5.5 / rate per sample

    fast_Bezier* bezier = nullptr;
    std::mt19937 twister;
    juce::Random random;
    const sorbel::ringmod::ToneTables& tables;

    std::unique_ptr<sorbel::ringmod::WaveLanes> lanes;
    std::unique_ptr<sorbel::ringmod::UnisonVoices> voices;
    using BowedBank = SORBEL_BowedVoiceBank<55, 8>;
    std::unique_ptr<BowedBank> bowed;
    // The warp variant's committer of the strings' pages a new voice layout will write (declared
    // after the bank: it goes first). Null where no committing thread or batch could be made.
    std::unique_ptr<sorbel::PageCommitter> string_pages;
    // Where a change that is being prepared puts the voices' pitch, as a worker reads it from the
    // values it draws: the semitones every voice shares beside its note, the furthest the unison
    // puts a voice below it, the tuning and the curve.
    struct StringPitch
    {
        double offset = 0.0;
        double detune = 0.0;
        int microtuning = 0;
        bool curve_on = false; // the curve and its mode, which may move a voice further down
        int curve_mode = 0;
    };
    // The strings' pages while the bow is off, ahead of a change that may switch it on: the audio
    // thread names the strings the sounding voices would start (plan_bow_switch_pages: the
    // states their keys own or would be handed, one more for a wave the change may select), and
    // a thread that knows the bow comes on commits their pages (commit_bow_switch_pages, any
    // thread: it reads the states' addresses alone) for the longest lines. Returns the strings
    // named (0 with the bow on, or with no committer) and the pages asked for.
    int plan_bow_switch_pages() noexcept;
    uint64_t commit_bow_switch_pages (int count) noexcept;
    // A layout that starts on strings a clearing freed (a whole randomize clears the slots before
    // its patch sounds): the notes it is expected to play and its settings, as a worker reads
    // them from the patch it prepares. The strings' pages are committed on the calling thread
    // (any thread: it reads only what stays put after the pools are built); returns the pages.
    struct FreshStrings
    {
        const int8_t* notes = nullptr;
        int count = 0;
        int unison = 2;
        bool legato = false;
        StringPitch pitch;
    };
    uint64_t commit_fresh_strings (const FreshStrings& layout) const noexcept;
    SORBEL_MicroFX_MONO::Pool micro; // [side][voice slot][lane]
    sorbel::ringmod::WarpBankLink bank;
    bool bow_switch = false;
    double bow_phase = 0.0, bow_increment = 0.0; // the reader's phase and step for the bowed string
    std::unique_ptr<sorbel::ringmod::core::WarpCoreStore> core; // render core state (unison variants)

    // The waveshaper of the summed output ("WS") and one voice shaper per side and voice slot,
    // which the render core runs on each voice; the renderer may exchange the two of a slot. The
    // sub-effect variants have none.
    std::unique_ptr<Vorlo_FX_Distortion> main_shaper;
    // The curves the voice shapers share: they all shape with the "WS" shape at one strength.
    // Declared first, so that it outlives the shapers that read it.
    std::unique_ptr<sorbel::distortion::SharedCurves> voice_curves;
    std::array<std::unique_ptr<Vorlo_FX_Distortion>, kSides * kVoiceSlots> voice_shapers;
    // The sub-effect path's flanger (0.5 to 2.5 ms) and beat-slice capture.
    std::unique_ptr<Vorlo_FX_Flanger> flanger;
    std::unique_ptr<FLUX_for_ring> flux;
    // The sub-effect path's colour stage (every variant) and frequency shifter (variant 2).
    std::unique_ptr<KQ_ColorMe> color_me;
    std::unique_ptr<KQ_FrequencyShifter> frequency_shifter;
    // The sub-effect path's own state: its wave oscillator, notch bank and buffers.
    std::unique_ptr<sorbel::ringmod::SubEffectPath> sub_path;

    Vorlo_FX_Distortion* voice_shaper (int side, int slot) noexcept { return voice_shapers[(size_t) (side * kVoiceSlots + slot)].get(); }

private:
    void load_waves();
    void build_pools();
    // One stretch of at most max_block samples from args.left/right on.
    void render_block (const sorbel::ringmod::UnisonArgs& a, int n);
    void count_down_note_position (long n) noexcept;
    // With the bow on, a change of the voice count fades every group out before the new layout
    // starts its strings: meanwhile the pages those strings will write are handed to the
    // committer, once per pending layout (a batch it cannot take yet is tried again next call).
    void plan_string_pages (const sorbel::ringmod::UnisonArgs& a) noexcept;
    int string_pages_planned = -1; // the pending voice count whose pages were handed over
    // The distinct keys voice slot `slot` plays: those of the lanes still sounding and `extra`.
    int sounding_keys (int slot, int extra, int* keys) const noexcept;
    // The strings plan_bow_switch_pages named (kPlannedStrings, made with the committer).
    static constexpr int kPlannedStrings = sorbel::PageCommitter::kRanges / BowedBank::kStateRanges;
    std::unique_ptr<const SORBEL_BowedStringState*[]> bow_switch_strings;
    // The samples of each line a string of `note` needs at `pitch` (the lowest voice, with half
    // a semitone of random pitch and one of a scale snap to spare).
    int line_need_at (double note, const StringPitch& pitch) const noexcept;
    // The render entry without the bowed string (the stereo read bows both sides itself).
    void render_osc_body (const sorbel::ringmod::core::WarpRenderCall& call) noexcept;
    // The same, except that the plain tone (render core off) rendered ahead for the oscillator is
    // left where it lies: returns where the call's samples are, call.out or that tone. defer: as
    // UNISON_interpolate_block_stereo takes it.
    const float* render_osc_tone (const sorbel::ringmod::core::WarpRenderCall& call,
                                  sorbel::ringmod::core::DeferredWarp* defer = nullptr) noexcept;
    // render_osc_tone past its checks, for a call in range with a non-null out, 1 to kChunk
    // samples, a render core and readers.
    const float* checked_tone (const sorbel::ringmod::core::WarpRenderCall& call, sorbel::ringmod::core::DeferredWarp* defer) noexcept;
    // The render entry's formant micro-filter, and the fade of the step a mode change leaves. Both
    // work on out (call.out, or the tone rendered ahead where it lies) and read the rest of call, so
    // a call whose samples lie elsewhere needs no copy of its record.
    void formant_filter (const sorbel::ringmod::core::WarpRenderCall& call, float* out, const rsplold::ResamplerFltPhaseWarp& reader) noexcept;
    void declick (const sorbel::ringmod::core::WarpRenderCall& call, float* out, sorbel::ringmod::core::WarpVoiceState& st, bool faded) noexcept;
    // formant_filter's filter run, for a record mf that does not pass the call's `type` through.
    void run_formant_filter (const sorbel::ringmod::core::WarpRenderCall& call, float* out, const rsplold::ResamplerFltPhaseWarp& reader,
                             SORBEL_MicroFX_MONO& mf, int type, bool formant) noexcept;
    // The same on call.out.
    void formant_filter (const sorbel::ringmod::core::WarpRenderCall& call, const rsplold::ResamplerFltPhaseWarp& reader) noexcept;
    void declick (const sorbel::ringmod::core::WarpRenderCall& call, sorbel::ringmod::core::WarpVoiceState& st, bool faded) noexcept;
    // The rest of render_osc_body for a voice whose decimation the core left to the voice loop,
    // once its samples are decimated into d.call.out: the mode's gains, the formant filter and the
    // declick.
    void finish_deferred_warp (sorbel::ringmod::core::DeferredWarp& d) noexcept;
    // Per call: the render core's module state from the renderer's arguments.
    void prepare_core_block (const sorbel::ringmod::UnisonArgs& a) noexcept;
    // Voice slot `slot`'s curve values at voice position x.
    void fill_curve_values (const sorbel::ringmod::UnisonArgs& a, int slot, float x, sorbel::ringmod::CurveVoiceDrive& drive) noexcept;

    // One voice of the stretch being rendered: slot, place in its group (0..1), reader pitch,
    // offset from the note (1/65536 octave) and the left and right gains at its start and end.
    struct VoiceDraw
    {
        int slot;
        float x;
        int64_t pitch;
        double pitch_offset;
        float sl, tl, sr, tr;
    };
    std::array<VoiceDraw, kVoiceSlots> draws {};
    // Voice v's curve drive as a block's first note with voice v made it, for the other notes to
    // copy (render_block): entries are written before they are read in every block, so they are
    // kept here rather than set to their defaults again in each one.
    std::array<sorbel::ringmod::CurveVoiceDrive, kVoiceSlots> block_drives;
    // The render core's call that every voice of a block shares (render_block). Each block sets
    // the fields its voices read and each voice its own three; the others are written by no one
    // and keep their defaults, so the call is kept here rather than made anew each block.
    sorbel::ringmod::core::WarpRenderCall block_call;
    // The plain tone's call (the render core off) that plain_voice_tone aims at each voice: each
    // sets its slot, lane, length and output; the rest keeps its defaults, which no one writes.
    sorbel::ringmod::core::WarpRenderCall plain_call = [] {
        sorbel::ringmod::core::WarpRenderCall plain;
        plain.core_on = false;
        return plain;
    }();
    // render_block's key report, all silent between blocks (the block clears what it lit).
    std::array<uint8_t, 128> block_report {};
    // The envelope's per-sample attack, release and steal steps, made again when the rate changes.
    double steps_rate = 0.0;
    float attack_step = 0.0f, release_step = 0.0f, steal_step = 0.0f;
    // "Wet Gain"'s power for the clamped value it was last made for (NaN: none yet), and the
    // activity level's decay over a block of decay_n samples at decay_rate: each made again only
    // when its input changes.
    float wet_gain_for = std::numeric_limits<float>::quiet_NaN(), wet_gain_power = 0.0f;
    int decay_n = -1;
    double decay_rate = 0.0;
    float activity_decay = 0.0f;
    // Per voice group: the width target render_block made last, with the pitch and corner it was
    // made for (NaN: none yet).
    struct WidthMemo
    {
        double pitch = std::numeric_limits<double>::quiet_NaN();
        float corner = std::numeric_limits<float>::quiet_NaN();
        float width = 0.0f;
    };
    std::array<WidthMemo, sorbel::ringmod::UnisonVoices::kMaxGroups> width_memo;
    // The plain tones of lane `lane` for the first `count` draws, rendered side by side ahead of
    // their core calls (core/WarpCore.h, take_tone).
    void render_tones_ahead (int lane, int n, int count) noexcept;
    // The decimators the first `count` draws' warped voices left waiting (core/WarpCore.h,
    // DeferredWarp) run side by side, in the sounding lanes (the first lanes_sounding of
    // `sounding`, in rising order), into each voice's output.
    void decimate_deferred (int count, const std::array<int, sorbel::ringmod::kLanes>& sounding, int lanes_sounding, int n) noexcept;

    int block_start = 0;                     // first sample of the stretch being rendered
    std::vector<float> core_wet, core_level; // the voices' "WS LV" and "WS MIX", checked (max_block)
    bool shape_changed_now = false;          // the "WS" shape changed in this call
    const NIRD_SHAPE_Store* last_core_shape = nullptr;
    float last_core_amount = 0.0f;
    sorbel::ringmod::core::ModeChangeFade mode_fade; // a mode or core switch change crossfades
    // The stretch's mode and core switch as the fade plays them; sets the partner and its ramp.
    sorbel::ringmod::core::ModeChangeFade::Block begin_mode_fade (const sorbel::ringmod::UnisonArgs& a) noexcept;
    // The "U SH" node's display: the detune curve as the voices use it, with the voices reported
    // beside it (where each sits on the curve, its level and index, the voice and note counts).
    // Made in the spare store when there is one (see reserve_display_stores).
    NIRD_SHAPE_Store* make_unison_display (const sorbel::ringmod::UnisonArgs& a);
    void report_voices (NIRD_SHAPE_Display& d, const sorbel::ringmod::UnisonArgs& a) const;

    long max_block = 64;
    // 8 + kMixBatch buffers of max_block: wet L/R, side L/R, envelope, gains, and the envelopes
    // of the notes a batch of voices mixes at once.
    std::vector<float> scratch;
};
