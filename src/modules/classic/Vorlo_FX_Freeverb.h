// Stereo reverb: per side a tone filter and then its own reverberator in mono form, fully wet,
// followed by a dry/wet mix and an on/off crossfade. "Size" sets room size and width together.
#pragma once

#include "modules/classic/ClassicCommon.h"
#include "modules/classic/ToneFilter.h"
#include "modules/classic/revmodel.h"

#include <array>
#include <memory>

class Vorlo_FX_Freeverb
{
public:
    using FxStream = sorbel::classic::FxStream;

    // sampleRate in Hz.
    explicit Vorlo_FX_Freeverb (double sampleRate);

    // Stores the rate, applies the current colour again and mutes both reverberators, on every
    // call. Allocates nothing.
    void set_Samplerate (double sampleRate);

    // Mutes both reverberators (the tone filter keeps its state); allocates nothing.
    void Clear_Buffers();

    // Colour 0..1: 0.5 transparent, below it towards low-pass only, above it towards high-pass.
    void set_color (float color);

    // One block in place: size (0..1: room 0.7..0.98, wet 1.5..3.0) and color are taken once,
    // dryWet (0..1) per sample; on enables. Any n is accepted.
    void filter (float* left, float* right, int n, float size, float color, FxStream dryWet, bool on);

    float get_fade() const noexcept { return fade.level; }
    const revmodel& get_model (int side) const noexcept { return side == 0 ? *model_l : *model_r; }
    const sorbel::classic::ToneFilter& get_tone() const noexcept { return tone; }

private:
    void filter_block (float* left, float* right, int n, float size, float color, FxStream dryWet,
                       bool on);

    double sample_rate = 44100.0;
    std::unique_ptr<revmodel> model_l, model_r;
    float last_color = 0.5f;
    float last_size = 5000.0f; // outside 0..1: the first block always applies its size
    float last_width = 5000.0f;
    sorbel::classic::ToneFilter tone;
    std::array<float, sorbel::classic::kMaxBlock> dry_l {}, dry_r {};
    sorbel::classic::OnOffFade fade;

    static constexpr float kWet = 3.0f;
};
