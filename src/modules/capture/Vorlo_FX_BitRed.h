// The "Bit/Samplerate" module: a stereo lo-fi stage with a DC offset that moves the clipping
// point, 16 formula waveshapers, bit-depth reduction, sample-and-hold rate reduction, output level,
// dry/wet and an on/off crossfade.
#pragma once

#include "modules/capture/ModuleFades.h"
#include "modules/capture/ValueStream.h"

#include <cstdint>

class Vorlo_FX_BitRed
{
public:
    static constexpr int kMaxBlock = 64;

    // sampleRate in Hz; below 2000 (or not a number) runs at 44100.
    explicit Vorlo_FX_BitRed (double sampleRate);

    // Rate in Hz (the slot has already replaced unusable rates); sets the DC step 4 / rate and
    // keeps every other state.
    void set_Samplerate (double sampleRate) noexcept;

    struct Controls
    {
        float bit = 1.0f;         // 0..1, bit reduction while below 1
        float sample = 1.0f;      // 0..1, rate reduction while below 1
        int formula = 0;          // 0 (none) .. 16
        sorbel::capture::ValueStream level;   // output gain 0..1
        float dc_offset = 0.5f;   // 0..1, DC target 2v - 1
        bool on_bit = false, on_sr = false, on_math = false; // with on_dc: run the lo-fi stages
        bool on_dc = false;       // DC stage on
        bool auto_dc = false;     // remove the offset again after clipping
        sorbel::capture::ValueStream dry_wet;
        bool on = false;
    };

    // After the slot's output held a sample that is not a number: the held sample, the DC
    // offset and the work buffers start again as in a fresh module (the on/off fade stays).
    void clear_after_fault() noexcept;

    // One sub-block of n (0..64) frames in place.
    void filter (float* left, float* right, const Controls& c, int n) noexcept;

    // Formula 1..16 on n samples in place; any other formula leaves the buffer unchanged.
    static void Process_Math (float* buffer, int formula, int n) noexcept;

    float get_fade_level() const noexcept { return fade.level; }
    float get_dc_offset() const noexcept { return dc_offset; }
    float get_dc_step() const noexcept { return dc_step; }
    double get_sample_rate() const noexcept { return sample_rate; }

private:
    void dc_stage (float* left, float* right, float target, bool autoDc, int n) noexcept;
    void reduce_bits (float* x, float bit, int n) const noexcept;
    void sample_and_hold (float* x, float sample, int n) noexcept;

    double sample_rate = 44100.0;
    float dry_left[kMaxBlock] {}, dry_right[kMaxBlock] {};
    float input_left[kMaxBlock] {}, input_right[kMaxBlock] {};
    int64_t hold_counter = 0;
    float held_sample = 0.0f;
    sorbel::capture::EnableFade fade;
    float dc_offset = 0.5f;
    float dc_step = 4.0f / 44100.0f;
};
