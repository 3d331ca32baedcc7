// The freeze machine of effect types 16 and 91: a master spectral freeze captures up to four
// spectra of the live input, one after another as a freeze counter rises, and four player
// instances (one per capture slot) resynthesise them. A scan window over the four slots, the slot
// volumes and a dry level that follows the counter mix the players with the input; the "Dry/Wet"
// and "On" controls act as in every processor wrapper.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/piapi/EventTs.h"
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "wrappers/KQ_Wrapper.h"

#include <array>
#include <memory>
#include <vector>

namespace ziv::pi::sfreeze
{
class SpectralFreeze;
}

class KQ_FreezeMachine
{
public:
    static constexpr int kSlots = 4;
    static constexpr long kBlock = 64;

    // Settings of one player, normalised 0..1: its crystalise amount and radius and its thinning
    // controls ("crossfade gain" and "crossfade" of the processor).
    struct SlotTone
    {
        float cry_amount = 0.0f;
        float cry_radius = 0.0f;
        float xfade_gain = 0.0f;
        float xfade = 0.0f;
    };

    // Everything one block reads besides the audio. Streams hold normalised values; a null
    // stream reads as its default (0, or gap 0). Values outside 0..1 are clamped and NaN is the
    // default, so no stream can make the counter or a slot index undefined.
    struct Inputs
    {
        KQ_Stream freeze;                           // counter target, x 4
        std::array<KQ_Stream, kSlots> volume {};    // weight of each player in the mix
        std::array<SlotTone, kSlots> tone {};
        float gap = 0.0f;                           // counter rise: 8 gap^4 + 0.05 s for 0 -> 4
        float scan_width = 0.0f;                    // 0 switches the scan window off
        KQ_Stream scan;                             // position on the ring of slots, 0..1
        KQ_Stream mix;                              // "Dry/Wet"
    };

    // sampleRate in Hz (below 2000 or not finite: 44100); maxBlock is not used, blocks are at
    // most 64 samples. Builds and resets the master and the four players; may allocate.
    KQ_FreezeMachine (double sampleRate, long maxBlock);
    ~KQ_FreezeMachine();
    KQ_FreezeMachine (const KQ_FreezeMachine&) = delete;
    KQ_FreezeMachine& operator= (const KQ_FreezeMachine&) = delete;

    // Resets the master, then the players, for sampleRate Hz (floored as above) and recomputes
    // the counter's fall step and the scan slew. The counter, the slot flags, the gate and the
    // scan state stay; the processors capture afresh. Not for the audio thread.
    void set_Samplerate (double sampleRate);

    // After the slot's output held a sample that is not a number: the master and the players
    // forget their captures and every counter, gate, scan and mix state starts again as in a
    // fresh machine (the enable crossfade stays). A fixed amount of work; allocates nothing.
    void clear_after_fault() noexcept;

    // n samples (1..64, more are cut to 64) of left/right in place.
    void filter_FreezeMachine (float* left, float* right, const Inputs& in, bool enable, long n);

    // Position of the enable crossfade, 0..1; the slot's activity test reads it.
    float get_enable_level() const noexcept { return enable_level; }
    // How many slots are engaged, 0..4 with fractions.
    float get_counter() const noexcept { return counter; }
    // Whether slot k's flag (the freeze switch sent to the master) is on.
    bool get_slot_flag (int k) const noexcept { return slot_flags[(size_t) k] != 0.0f; }
    // Whether the player of slot k held a ready capture in the last block.
    bool get_slot_ready (int k) const noexcept { return previous_ready[(size_t) k]; }
    // Fade-in of the players once a capture is ready, 0..1.
    float get_gate_level() const noexcept { return gate_level; }
    double get_sample_rate() const noexcept { return sample_rate; }
    float get_fall_step() const noexcept { return fall_step; }
    float get_scan_slew_step() const noexcept { return scan_slew_step; }
    const ziv::pi::sfreeze::SpectralFreeze& get_master() const noexcept { return *master; }

private:
    // A block's value stream: element 0 alone stands for the block unless per_sample is set.
    struct Lane
    {
        std::array<float, kBlock> v {};
        bool per_sample = false;

        float at (long i) const noexcept { return v[per_sample ? (size_t) i : 0]; }
        void set_constant (float x) noexcept
        {
            v[0] = x;
            per_sample = false;
        }
        void spread (long n) noexcept;
        void take (KQ_Stream s, long n, float fallback) noexcept;
    };

    using AlignedBuffer = std::vector<float, fstb::AllocAlign<float, 16>>;
    using Processor = ziv::pi::sfreeze::SpectralFreeze;

    void reset_processors();
    void run_counter (const Lane& freeze, float up, long n, std::array<int, kSlots>& changeTime,
                      bool& slot0Froze, bool& someFroze) noexcept;
    void run_gate (const std::array<bool, kSlots>& ready, float up, long n) noexcept;
    void run_scan (const std::array<bool, kSlots>& ready, float width, const Lane& scan, long n) noexcept;
    void process_master (long n, bool pulse, bool someFroze, const std::array<int, kSlots>& changeTime);
    void process_slave (int k, const SlotTone& tone, long n);
    void run_processor (Processor& p, const float* inLeft, const float* inRight, long n);
    void mix_output (float* left, float* right, long n) noexcept;

    ziv::PluginPoolHostMini host; // outlives the processors built on it
    std::array<std::unique_ptr<Processor>, kSlots> slaves;
    std::unique_ptr<Processor> master;

    double sample_rate = 44100.0;
    float enable_level = 0.0f;
    float fall_step = 0.0f;      // counter fall per sample: a full fall takes 0.1 s
    float scan_slew_step = 0.0f; // largest change of a smoothed scan gain per sample

    // The block's input: the dry side of the dry/wet law, the input of the output mix and the
    // dry side of the enable crossfade (all three are the same samples).
    std::array<float, kBlock> input_left {}, input_right {};
    std::array<std::array<float, kBlock>, kSlots> slave_left {}, slave_right {};
    std::array<float, kBlock> mix_left {}, mix_right {};

    Lane freeze_lane, mix_lane, scan_lane;
    std::array<Lane, kSlots> volume_lanes;
    std::array<Lane, kSlots> slot_gains;
    std::array<Lane, kSlots> raw_scan;
    std::array<Lane, kSlots> smooth_scan;
    std::array<float, kSlots> scan_state {};
    Lane dry_level;

    bool armed = false;
    bool pending = false;
    bool gate_open = false;
    float gate_level = 0.0f;
    float counter = 0.0f;
    std::array<bool, kSlots> previous_ready {};
    std::array<float, kSlots> slot_flags {};

    AlignedBuffer silent_left, silent_right;
    AlignedBuffer master_in_left, master_in_right;
    AlignedBuffer out_left, out_right;

    static constexpr int kEventCount = 14;
    std::array<ziv::piapi::EventTs, kEventCount> events {};
    std::array<const ziv::piapi::EventTs*, kEventCount> event_pointers {};
};
