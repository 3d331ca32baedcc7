// Beat-slice capture: a 65,536-frame stereo ring of a module's input, from which a slice two
// periods long at the played pitch is copied into one of two slots on a rhythmic trigger (or
// blended into the current slot between triggers) and looped back at any pitch, with a 20 ms
// crossfade whenever playback moves to the other slot. Shared by the Dade and Raduro 2 modules and
// by the oscillator engine's sub-effect path.
#pragma once

#include <cstdint>
#include <vector>

class FLUX_Capture
{
public:
    static constexpr int kRingFrames = 65536;
    static constexpr int kRingMask = kRingFrames - 1;
    static constexpr int kMaxBlock = 64;
    static constexpr int64_t kMinSlice = 32;
    // The longest slice whose every read (start alignment 496 frames back, tail source, trigger
    // offset up to 63) stays among the last 65,536 frames written: 63 + 2c + 496 + c/8 + 4 fits.
    static constexpr int64_t kMaxSlice = 30575;

    // The three users share one algorithm; they differ only in these two choices.
    struct Options
    {
        bool align_start = false; // move the start to an upward zero crossing of a stereo seam
        bool keep_peak = false;   // measure each capture's peak and skip weights of 0 or less
    };

    // Allocates and zeroes the slots and the ring (never on the audio thread), then resets.
    FLUX_Capture (Options options, double sampleRate);

    // Rate in Hz; clears capture and playback state, keeps slot and ring contents.
    void reset (double sampleRate) noexcept;

    // Zeroes the ring and marks both slots empty (a clear after a preset load): nothing captured
    // before is heard again (an empty slot's old frames are never read).
    void clear_audio() noexcept;

    // clear_audio and reset at the same rate: nothing of what was captured or played is left (a
    // clear after a non-number). A fixed amount of work; allocates nothing.
    void clear_all() noexcept;

    // Appends n (0..64) input frames to the ring.
    void write_ring (const float* left, const float* right, int n) noexcept;

    // One capture: frequency f in Hz (the slice holds two periods of it), offset = first frame of
    // the sub-block that carries the trigger (0 without one), weight 1 for a triggered capture
    // into the other slot, below 1 for a blend into the current slot.
    void FLUX_Trig (double frequency, int offset, float weight) noexcept;

    // Fills n (0..64) frames of both buffers from the slots at the module's frequency f (Hz) with a
    // rate ratio per channel; slotGains (two values, optional) scale each slot's own signal.
    void play (float* left, float* right, int n, double frequency, double rateLeft,
               double rateRight, const float* slotGains = nullptr) noexcept;

    // ---- state, read by the modules and by tests
    bool is_filled (int slot) const noexcept { return filled[slot & 1]; }
    int64_t get_count (int slot) const noexcept { return count[slot & 1]; }
    int get_active_slot() const noexcept { return active_slot; }
    float get_crossfade() const noexcept { return crossfade; }
    int64_t get_write_position() const noexcept { return write_pos; }
    const float* slot_data (int slot, int channel) const noexcept;
    // Peak of the slot's last capture (-1 when it copied nothing); measured only with keep_peak.
    float get_peak (int slot) const noexcept { return peak[slot & 1]; }
    float normalise_amount = 1.0f; // 0..1, used by the Dade module's output gain

    static int64_t tail_length (int64_t sliceLength) noexcept
    {
        const int64_t t = sliceLength >> 3;
        return t < 4 ? 4 : t;
    }

private:
    int64_t aligned_start (int64_t s) const noexcept;
    void render_slot (int slot, int channel, float* out, int n, double increment) noexcept;

    Options options;
    std::vector<float> slots; // [slot][channel][kRingFrames]
    std::vector<float> ring;  // [channel][kRingFrames]
    bool ring_written = true; // false only while every frame of the ring is zero
    bool filled[2] {};
    int64_t count[2] {};
    double half_frequency[2] {};
    double frame_step[2] {};
    double read_pos[2][2] {};
    float peak[2] { -1.0f, -1.0f };
    int active_slot = 0;
    float crossfade = 0.0f;
    int64_t write_pos = 0;
    float scratch[4][kMaxBlock] {};
    double sample_rate = 44100.0;
    double sample_period = 1.0 / 44100.0;
};

// The Dade module's capture: no start alignment, peaks measured for its normalisation.
class FLUX_for_flux : public FLUX_Capture
{
public:
    explicit FLUX_for_flux (double sampleRate) : FLUX_Capture ({ false, true }, sampleRate) {}
};

// The Raduro 2 module's capture: slices start at an upward zero crossing near a stereo seam.
class FLUX_for_Raduro2 : public FLUX_Capture
{
public:
    explicit FLUX_for_Raduro2 (double sampleRate) : FLUX_Capture ({ true, false }, sampleRate) {}
};

// The oscillator engine's sub-effect capture: the same as Raduro 2's.
class FLUX_for_ring : public FLUX_Capture
{
public:
    explicit FLUX_for_ring (double sampleRate) : FLUX_Capture ({ true, false }, sampleRate) {}
};
