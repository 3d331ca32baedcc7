// The seed voice of effect type 18 ("VAVU VC"): a sound source of four voices. In a sub-block
// without a channel-16 trigger each voice plays the frozen spectra of its own spectral freeze
// processor; in a sub-block with one it reads a 64-sample source block at its playback rate,
// through one plain read head or through two alternating grain heads whose grains have random
// lengths, pans and polarities. A scan window over the ring of voices, the voices' volumes and
// pans and the group volume mix them; the group is added to the slot's audio.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/FixedPoint.h"
#include "dsp/foundation/piapi/EventTs.h"
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/foundation/rspl/InterpolatorHermite43.h"
#include "wrappers/KQ_Wrapper.h"
#include "wrappers/Seed_VOICE_WaveTables.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class fast_Bezier;

namespace ziv::pi::sfreeze
{
class SpectralFreeze;
}

class Seed_VOICE
{
public:
    static constexpr int kVoices = 4;
    static constexpr long kBlock = 64;

    // The parameter streams one block reads (normalised values). Every value is clamped to 0..1
    // where it enters, NaN taking the default (pitches 0.5, everything else 0). A modulated
    // control is (1 - depth) * base + depth * lfo.
    struct Inputs
    {
        KQ_Stream volume, volume_depth, volume_lfo;  // group volume
        KQ_Stream pitch, pitch_depth, pitch_lfo;     // group pitch (0.5: unchanged)
        KQ_Stream scan, scan_depth, scan_lfo;        // scan position on the ring of voices
        KQ_Stream scan_width;                        // first value; 0 switches the scan off
        float grain_randomness = 0.0f;
        bool wide_grains = false;                    // random pans and polarities per grain
        std::array<KQ_Stream, kVoices> voice_volume {};
        std::array<KQ_Stream, kVoices> voice_pitch {}; // 0..1 is two octaves down to two up
        std::array<KQ_Stream, kVoices> voice_pan {};
        std::array<float, kVoices> grain_amount {};  // 0: plain head; above 0: grains
    };

    // sampleRate in Hz (below 2000 or not finite: 44100); the curve tables are kept, not owned.
    // Blocks are at most 64 samples whatever maxBlock says. Builds and resets four processors.
    Seed_VOICE (fast_Bezier* curves, double sampleRate, long maxBlock = kBlock);
    ~Seed_VOICE();
    Seed_VOICE (const Seed_VOICE&) = delete;
    Seed_VOICE& operator= (const Seed_VOICE&) = delete;

    // Re-tunes for sampleRate Hz (floored as above): rate compensation, processors, crossfade
    // length. Grain lengths and countdowns keep their values in samples. Not for the audio thread.
    void set_Samplerate (double sampleRate);

    // After the slot's output held a sample that is not a number: the read heads, grains, scan
    // smoothing, work buffers and the processors' captures start again as in a fresh voice. A
    // fixed amount of work; allocates nothing.
    void clear_after_fault() noexcept;

    // The trigger of a sub-block: the first data byte of the MIDI buffer's only event when that
    // event is a channel message on channel 16; -1 for anything else (no event, two or more,
    // another channel, a system message).
    static int scan_trigger (const juce::MidiBuffer* midi) noexcept;

    // One sub-block of n samples (1..64): with a null record list nothing happens; otherwise the
    // group output is added to left/right.
    void process_block (float* left, float* right, long n, const juce::MidiBuffer* midi,
                        const WTS_StructureList* records, const Inputs& in);

    // Renders n samples (1..64) of voice v into left/right: freeze playback for trigger -1,
    // pitched playback for a trigger 0..127. Pitches are streams (values, stride).
    void MODULE_PROCESS_OSC1_SLAVE_WITH_PITCH (int v, float* left, float* right, long n, int trigger,
                                               const float* voicePitch, long voicePitchStride,
                                               const float* groupPitch, long groupPitchStride,
                                               bool wideGrains, float grainAmount, float grainRandomness);

    // Freeze playback of voice v: its processor with all four slots frozen and only slot v heard.
    void MODULE_PROCESS_OSC1_SLAVE (int v, float* left, float* right, long n);

    // Nothing in the system writes the source block the read heads play; tests and tools fill it
    // here (64 samples per channel). A voice without a wave-table record clears it again.
    void fill_source_block (const float* left, const float* right) noexcept;

    // Always 0: a type-18 slot never counts as active.
    float get_activity_level() const noexcept { return activity_level; }
    double get_sample_rate() const noexcept { return sample_rate; }
    float get_rate_compensation() const noexcept { return rate_compensation; }
    int get_crossfade_length() const noexcept { return crossfade_length; }
    float get_crossfade_step() const noexcept { return crossfade_step; }
    int get_grain_length (int v) const noexcept { return voices[(size_t) v].grain_length; }
    float get_scan_state (int v) const noexcept { return scan_state[(size_t) v]; }
    float get_plain_gain (int v) const noexcept { return voices[(size_t) v].plain_gain; }
    float get_grain_gain (int v) const noexcept { return voices[(size_t) v].grain_gain; }
    const ziv::pi::sfreeze::SpectralFreeze& get_processor (int v) const noexcept { return *processors[(size_t) v]; }

private:
    using Processor = ziv::pi::sfreeze::SpectralFreeze;
    using AlignedBuffer = std::vector<float, fstb::AllocAlign<float, 16>>;
    using Block = std::array<float, kBlock>;

    // A block's value stream: element 0 alone stands for the block unless per_sample is set.
    struct Lane
    {
        Block v {};
        bool per_sample = false;

        float at (long i) const noexcept { return v[per_sample ? (size_t) i : 0]; }
        void set_constant (float x) noexcept
        {
            v[0] = x;
            per_sample = false;
        }
        void take (KQ_Stream s, long n, float fallback) noexcept;
    };

    // One read head over the (repeated) source block, with the samples it carries between calls.
    struct ReadHead
    {
        double position = 0.0; // fractional read position, 0..1 between calls
        Block history_left {}, history_right {};
        int history_count = 0;
        ziv::dsp::rspl::InterpolatorHermite43 interpolator;
        // Grain heads only.
        int64_t countdown = -1; // samples until the head's grain ends; -1: not started
        int64_t fade = 0;       // length of the crossfade that ends the grain
        float pan = 0.5f;
        int polarity = 0;       // 0 none, 1 left inverted, 2 right inverted, 3 both
    };

    struct Voice
    {
        ReadHead plain;
        std::array<ReadHead, 2> grain;
        float plain_gain = 0.0f;
        float grain_gain = 0.0f;
        float last_amount = -1.0f;
        int grain_length = 0;
        int active = 0;
        bool fading = false;
        Block head_weight {}; // weight of grain head 1; head 0 takes 1 - weight
    };

    void tune (double sampleRate);
    bool has_record (int v) const noexcept;
    void read_head (ReadHead& head, float* left, float* right, long n, fstb::FixedPoint rate, bool record) noexcept;
    void schedule_grains (Voice& voice, long n, bool wideGrains, float amount, float randomness) noexcept;
    void render_grains (Voice& voice, float* left, float* right, long n, fstb::FixedPoint rate, bool record) noexcept;
    static void modulate (Lane& out, const Lane& base, const Lane& depth, const Lane& lfo, long n, const Lane*& result) noexcept;
    void compute_scan_gains (const Lane& scan, const Lane& width, long n) noexcept;

    fast_Bezier* curves = nullptr;
    double sample_rate = 44100.0;
    double sample_period = 1.0 / 44100.0;
    float rate_compensation = 1.0f;
    int64_t block_length = kBlock;
    int crossfade_length = 0;
    float crossfade_step = 0.0f;
    float activity_level = 0.0f;

    ziv::PluginPoolHostMini host;
    std::array<std::unique_ptr<Processor>, kVoices> processors;
    std::array<Voice, kVoices> voices;
    juce::Random random { 1 };
    std::array<double, 128> note_to_freq {};

    Block source_left {}, source_right {};
    AlignedBuffer proc_in_left, proc_in_right, proc_out_left, proc_out_right;
    std::array<ziv::piapi::EventTs, 14> events {};
    std::array<const ziv::piapi::EventTs*, 14> event_pointers {};
    std::array<Block, 2> head_left {}, head_right {};
    std::vector<float> scratch_left, scratch_right; // 4 + ceil (64 * the fastest rate) samples

    const WTS_StructureList* records = nullptr;
    std::array<Block, kVoices> render_left {}, render_right {};
    Block sum_left {}, sum_right {};

    Lane volume, volume_depth, volume_lfo, pitch, pitch_depth, pitch_lfo, scan, scan_depth, scan_lfo, width;
    Lane mod_volume, mod_pitch, mod_scan;
    std::array<Lane, kVoices> voice_volume, voice_pitch, voice_pan;
    std::array<Lane, kVoices> scan_target, smooth_scan, voice_gain;
    std::array<float, kVoices> scan_state {};
};
