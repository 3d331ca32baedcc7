// Wrapper of the Moog low-pass (effect type 76; also inside the Filter module). Beyond the plain
// pattern it maps the cutoff through a response table, tracks the keyboard with a 50 ms glide,
// changes filter modes through a 25 ms fade to silence, has a gain-only mode 10, and fades its
// enable crossfade over 25 ms from a freshly reset processor.
#pragma once

#include "wrappers/KQ_Wrapper.h"

#include <array>

class KQ_MoogLpf final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 10;

    // The streams of filter_MoogLpf's array form, in order.
    enum Stream
    {
        Variant, Cutoff, Reso, GainComp, SideChainOn, SideChainAmp, SelfOn, SelfAmp, SelfLpf, EnvTable,
        StreamCount
    };

    // sampleRate in Hz; the block length is 64 whatever maxBlock says.
    KQ_MoogLpf (double sampleRate, long maxBlock);

    // Also recomputes the enable fade step (a 25 ms fade at the new rate).
    void set_Samplerate (double sampleRate) override;

    // mode: 0..9 filter modes, 10 gain only (by the envelope-table stream); above 10 nothing
    // happens. streams: StreamCount streams in the order variant, cutoff, resonance, DC gain
    // compensation, side-chain FM on, side-chain FM amount, self-FM on, self-FM amount, self-FM
    // low-pass, envelope table. linear: the cutoff passes without the response table. Then the
    // mix ("Dry/Wet"), the enable flag and n (1..64 samples, processed in place). The side-chain
    // and self-FM switches and the self-FM amount always reach the processor as 0.
    void filter_MoogLpf (float* left, float* right, int mode, const KQ_Stream* streams, bool linear,
                         KQ_Stream mix, bool enable, long n);

    // Key tracking: a new target offset (0.1 per octave) starts a 50 ms linear glide from the
    // current offset; the same target leaves a running glide alone.
    void set_key_target (float target) noexcept;
    float get_key_offset() const noexcept { return key_offset; }
    float get_key_target() const noexcept { return key_target; }

    // The mode running now (-1 before the first block) and the mode-change fade.
    int get_stored_mode() const noexcept { return stored_mode; }
    int get_mode_state() const noexcept { return mode_state; }
    float get_mode_gain() const noexcept { return mode_gain; }
    float get_fade_step() const noexcept { return fade_step; }

    // The response table: 0 and below give 0, 1 and above 0.94398, else linear between the 101
    // points i / 100. NaN stays NaN (and is then never sent).
    static float map_cutoff (float v) noexcept;

private:
    void set_fade_step() noexcept;
    void run_mode_fade (float* left, float* right, long n) noexcept;

    std::array<float, 128> cutoff_buffer {};
    float previous_cutoff = 0.0f;
    int stored_mode = -1;
    int mode_state = 0; // 0 steady, 1 fading the old mode out, 2 faded out, 3 fading the new one in
    float mode_gain = 1.0f;
    float key_offset = 0.0f;
    float key_target = 0.0f;
    float key_increment = 0.0f;
    int key_steps = 0;
    // The processor has run with the three parameters that are always 0 (filter_MoogLpf).
    bool fixed_zeros_sent = false;
};
