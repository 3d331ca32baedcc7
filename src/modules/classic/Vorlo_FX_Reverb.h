// "DeviDidi": per side the reverbs' tone filter, a per-sample send, four series all-pass stages
// whose lengths follow "Size" and two spread controls, and a tap line from which eight closely
// spaced taps are summed; then a dry/wet mix and an on/off crossfade. Any change of "Size" or of a
// spread control clears the whole memory (an audible cut of the tail, by design).
#pragma once

#include "modules/classic/ClassicCommon.h"
#include "modules/classic/ToneFilter.h"

#include <array>
#include <cstdint>
#include <vector>

class Vorlo_FX_Reverb
{
public:
    using FxStream = sorbel::classic::FxStream;

    static constexpr int kStages = 4;
    static constexpr int kTaps = 8;
    static constexpr int64_t kTapLineSize = 8192;
    static constexpr int64_t kStageSize = 32768;

    // sampleRate in Hz. Allocates the lines of both sides.
    explicit Vorlo_FX_Reverb (double sampleRate);

    // Stores the rate and derives the tap lengths from it; memories, all-pass lengths and the tone
    // filter stay. Allocates nothing.
    void set_Samplerate (double sampleRate);

    // All-pass lengths for x = 17 x "Size" (0..17), then Clear_Buffers.
    void set_new_size (float x);

    // Zeroes every all-pass and tap memory and the running values; allocates nothing.
    void Clear_Buffers();

    // One block in place: size, color and the four spread controls (all 0..1) are taken once,
    // send (linear) and dryWet (0..1) per sample; on enables. Any n is accepted.
    void filter (float* left, float* right, int n, float size, FxStream send, float color,
                 float leftRnd1, float leftRnd2, float rightRnd1, float rightRnd2, FxStream dryWet,
                 bool on);

    float get_fade() const noexcept { return fade.level; }
    // Length of all-pass stage k (0..3) of a side (0 left, 1 right), in samples.
    int64_t get_stage_length (int side, int k) const noexcept
    {
        return sides[(size_t) side].stages[(size_t) k].length;
    }
    // Tap k (0..7) of a side, in samples behind the write position.
    int64_t get_tap_length (int side, int k) const noexcept
    {
        return sides[(size_t) side].taps[(size_t) k];
    }

private:
    struct Stage
    {
        std::vector<double> memory = std::vector<double> ((size_t) kStageSize, 0.0);
        double g = 0.7071;
        int64_t length = 0;
        int64_t write = 0;
        double last = 0.0;

        double process (double v) noexcept;
        void clear() noexcept;
    };

    struct Side
    {
        std::vector<double> tap_line = std::vector<double> ((size_t) kTapLineSize, 0.0);
        std::array<int64_t, kTaps> taps {};
        double running = 0.0;
        std::array<float, kStages> allpass_spread {};
        std::array<float, kTaps> tap_spread {};
        float last_rnd1 = 0.5f, last_rnd2 = 0.5f;
        std::array<Stage, kStages> stages;

        // Takes new spread controls; true when they changed.
        bool set_spreads (float rnd1, float rnd2) noexcept;
        void set_lengths (float x) noexcept;
        void set_taps (double sampleRate) noexcept;
    };

    void filter_block (float* left, float* right, int n, FxStream send, FxStream dryWet, bool on);

    int64_t tap_counter = 0;
    double sample_rate = 44100.0;
    std::array<float, sorbel::classic::kMaxBlock> dry_l {}, dry_r {};
    sorbel::classic::ToneFilter tone;
    float last_color = 0.5f;
    sorbel::classic::OnOffFade fade;
    float last_size = 4.0f; // 17 x "Size"
    std::array<Side, 2> sides;
};
