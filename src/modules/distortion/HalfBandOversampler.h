// The Distortion module's 16-times oversampler for one or two channels: four 2x stages of
// polyphase IIR half-band filters (two cascades of first-order all-passes per stage), designed as
// JUCE's oversampler designs them at its maximum quality, and run the same way sample for sample,
// so that it gives JUCE's output. Both cascades of both channels of a stage run side by side in
// one SIMD register, and the filter designs are made once per process.
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

namespace sorbel::distortion
{
class HalfBandOversampler
{
public:
    static constexpr int kStages = 4;
    static constexpr int kFactor = 1 << kStages;
    static constexpr int kChannels = 2;

    // Prepared for blocks of up to max_block samples (at least 1) before oversampling.
    explicit HalfBandOversampler (size_t max_block);

    // Sizes the stage buffers for blocks of up to max_block samples and clears the state.
    // Allocates: not for the audio thread.
    void initProcessing (size_t max_block);
    // Clears every filter state.
    void reset() noexcept;
    size_t getOversamplingFactor() const noexcept { return kFactor; }

    // Upsamples 1 or 2 channels of at most max_block samples; the result (16 times as long) lives
    // in the last stage's buffer until the next call and may be processed in place there.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;
    // Filters the last stage's buffer back down into `output` (its channels and length as given
    // to the matching processSamplesUp).
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

    // The all-pass coefficients of one direction of one stage: the direct cascade first, then the
    // delayed one (which has as many sections, or one fewer).
    struct Cascades
    {
        std::vector<float> coefficients;
        int direct = 0;
    };
    struct StageDesign
    {
        Cascades up, down;
    };
    static const std::array<StageDesign, kStages>& designs();

private:
    using Vec = juce::dsp::SIMDRegister<float>;
    static_assert (Vec::size() == 4, "both cascades of two channels fill one register");
    static constexpr int kMaxSections = 16; // the designs above need at most 6

    // One direction of one stage: per section, the coefficients of the four lanes (channel 0
    // direct, channel 0 delayed, channel 1 direct, channel 1 delayed) and their states.
    struct Lanes
    {
        std::array<Vec, kMaxSections> coefficient, state;
        int sections = 0;      // the direct cascade's length
        bool uneven = false;   // the delayed cascade is one section shorter
        float delay[kChannels] = { 0.0f, 0.0f }; // down only: the delayed cascade's last output
    };
    struct Stage
    {
        Lanes up, down;
        float* channels[kChannels] = { nullptr, nullptr }; // this stage's output rate, in `storage`
        size_t length = 0;
    };

    static void set_up (Lanes& lanes, const Cascades& design);
    static void snap_to_zero (Lanes& lanes) noexcept;
    static void store_state (Lanes& lanes, const std::array<Vec, kMaxSections>& state, bool first_channel_only) noexcept;
    static void up_stage (Stage& stage, const float* in0, const float* in1, int channels, size_t n) noexcept;
    static void down_stage (Stage& stage, float* out0, float* out1, int channels, size_t n) noexcept;

    std::array<Stage, kStages> stages;
    std::unique_ptr<float[]> storage; // every stage buffer, one allocation
    size_t storage_size = 0;
    size_t max_block = 0;
    // The longest block run since the last reset: each stage has read and written its buffers
    // only below that block's length at its rate, and holds zeros beyond (as allocated, or as the
    // reset before left them), so a reset zeroes that much and no more. Most of the oscillator's
    // per-voice shapers never run between two clears, and their buffers are not written again.
    size_t used = 0;
};
}
