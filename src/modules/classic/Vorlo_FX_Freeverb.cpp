// Tone filter and reverberator per side, fully wet, then the dry/wet mix and the on/off fade.
#include "modules/classic/Vorlo_FX_Freeverb.h"

#include <algorithm>
#include <cstring>

using sorbel::classic::clamp_safe;

// The tone filter is set here because filter_block calls set_color only when the colour differs
// from last_color. A first block at the default 0.5 would otherwise run without it.
Vorlo_FX_Freeverb::Vorlo_FX_Freeverb (double sampleRate)
    : sample_rate (sampleRate), model_l (std::make_unique<revmodel>()),
      model_r (std::make_unique<revmodel>())
{
    tone.set_color (last_color, sample_rate);
}

void Vorlo_FX_Freeverb::set_Samplerate (double sampleRate)
{
    // The rate is stored first because set_color reads it from the member.
    sample_rate = sampleRate;
    set_color (last_color);
    model_l->mute();
    model_r->mute();
}

void Vorlo_FX_Freeverb::Clear_Buffers()
{
    model_l->mute();
    model_r->mute();
}

// Leaves last_color alone; filter_block records the new value itself after the call.
void Vorlo_FX_Freeverb::set_color (float color)
{
    tone.set_color (color, sample_rate);
}

void Vorlo_FX_Freeverb::filter (float* left, float* right, int n, float size, float color,
                                FxStream dryWet, bool on)
{
    for (int pos = 0; pos < n; pos += sorbel::classic::kMaxBlock)
    {
        // A piece may not exceed kMaxBlock, the size of the dry buffers that filter_block copies
        // into.
        const int len = std::min (sorbel::classic::kMaxBlock, n - pos);
        filter_block (left + pos, right + pos, len, size, color, dryWet.from (pos), on);
    }
}

void Vorlo_FX_Freeverb::filter_block (float* left, float* right, int n, float size, float color,
                                      FxStream dryWet, bool on)
{
    if (n < 1 || ! fade.begin (on))
        return;

    // Copied before the tone filter runs, so the dry part of the mix is the untouched input.
    std::memcpy (dry_l.data(), left, sizeof (float) * (size_t) n);
    std::memcpy (dry_r.data(), right, sizeof (float) * (size_t) n);
    const bool copies = fade.needs_copy (on);
    if (copies)
        fade.keep_input (left, right, n);

    color = clamp_safe (color, 0.0f, 1.0f);
    size = clamp_safe (size, 0.0f, 1.0f);
    if (color != last_color)
    {
        set_color (color);
        last_color = color;
    }
    for (auto* m : { model_l.get(), model_r.get() })
    {
        // Size 0.5 gives 0.28 * 0.5 + 0.7 = 0.84. The fields are written directly, so update()
        // must follow them.
        if (size != last_size)
            m->roomsize = 0.28f * size + 0.7f;
        if (size != last_width)
            m->width = size;
        m->wet = kWet;
        m->dry = 0.0f;
        m->update();
    }
    // Stored only after the loop, so that both reverberators see the same change and get the same
    // settings.
    last_size = size;
    last_width = size;

    for (int i = 0; i < n; ++i)
        left[i] = tone.process (0, left[i]);
    model_l->processmono (left, n);
    for (int i = 0; i < n; ++i)
        right[i] = tone.process (1, right[i]);
    model_r->processmono (right, n);

    // The reverberators already deliver a fully wet signal, so a constant mix of 1 needs no
    // further work.
    if (dryWet.per_sample() || dryWet.first() != 1.0f)
    {
        sorbel::classic::mix_dry_wet (left, dry_l.data(), dryWet, n);
        sorbel::classic::mix_dry_wet (right, dry_r.data(), dryWet, n);
    }
    // Comes last, so the crossfade covers the finished dry/wet mix.
    if (copies)
        fade.apply (left, right, n, on);
}
