// Dade module: pitch and scale, capture calls, normalisation, noise, fades and mixes.
#include "modules/capture/Vorlo_FX_Flux.h"

#include "modules/capture/PitchScale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

using namespace sorbel::capture;

Vorlo_FX_Flux::Vorlo_FX_Flux (double sampleRate)
    : capture (std::make_unique<FLUX_for_flux> (sampleRate))
{
    set_Samplerate (sampleRate);
}

void Vorlo_FX_Flux::set_Samplerate (double sampleRate) noexcept
{
    sample_rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    capture->reset (sample_rate);
}

void Vorlo_FX_Flux::clear_after_fault() noexcept
{
    capture->clear_all();
    std::fill (std::begin (dry_left), std::end (dry_left), 0.0f);
    std::fill (std::begin (dry_right), std::end (dry_right), 0.0f);
    frequency = -10000000.0;
    started = false;
}

void Vorlo_FX_Flux::filter (float* left, float* right, const Controls& c, const int* triggers,
                            int n) noexcept
{
    if (n < 1)
        return;
    n = std::min (n, kMaxBlock);
    if (c.dry_wet.is_constant (0.0f))
        return;
    if (! fade.begin (c.on))
        return;

    // The dry copy also serves the on/off crossfade: both are the unprocessed input.
    std::memcpy (dry_left, left, sizeof (float) * (size_t) n);
    std::memcpy (dry_right, right, sizeof (float) * (size_t) n);

    const int bit = trigger_bit (c.trigger_choice);
    const int fired = first_trigger_frame (triggers, bit, n);

    // A pitch that moves within the sub-block is taken where the slice is cut.
    const float pitchValue = (fired >= 0 && c.pitch.per_sample()) ? c.pitch.at (fired) : c.pitch.last (n);
    const double p = snap_to_scale ((double) pitchValue * 96.0, c.scale);
    const int noteNumber = choice_index (c.note.last (n), 127);
    const double candidate = note_to_frequency ((double) noteNumber + p - 48.0);

    const double spread = c.spread.last (n, 0.5f);
    const double fine = (double) unit_value (c.fine, 0.5f);
    const double rateLeft = channel_ratio (std::clamp (1.0 - spread + fine - 0.5, 0.0, 1.0));
    const double rateRight = channel_ratio (std::clamp (spread + fine - 0.5, 0.0, 1.0));

    // On a scale, a new pitch waits for the "16" division so that the melody moves in time.
    const bool hold = c.scale != 0 && frequency >= 0.0;
    if (! hold || (triggers != nullptr && (triggers[66] & 256) != 0))
        frequency = candidate;

    capture->write_ring (left, right, n);
    if (frequency >= 1.0)
    {
        if (fired >= 0)
            capture->FLUX_Trig (frequency, fired, 1.0f);
        else
        {
            const float m = unit_value (c.blend);
            capture->FLUX_Trig (frequency, 0, m * m * m * m * 0.25f);
        }
    }

    // Each slot is normalised to its own captured peak before the two are crossfaded, so a loud
    // slice fading in is never raised by the gain of a quiet one fading out.
    capture->normalise_amount = unit_value (c.volume);
    const float amount = capture->normalise_amount;
    float gains[2];
    for (int s = 0; s < 2; ++s)
    {
        const float peak = capture->get_peak (s);
        gains[s] = peak > 1e-7f ? amount / peak + (1.0f - amount) : 1.0f;
    }
    capture->play (left, right, n, frequency, rateLeft, rateRight, gains);

    if (! c.noise.is_constant (0.0f))
        for (int i = 0; i < n; ++i)
        {
            const float v = c.noise.at (i);
            const float gs = std::clamp (2.0f * (1.0f - v), 0.0f, 1.0f);
            const float gn = std::clamp (2.0f * v, 0.0f, 1.0f);
            left[i] = std::clamp (left[i] * gs + noise.next_bipolar() * gn, -1.0f, 1.0f);
            right[i] = std::clamp (right[i] * gs + noise.next_bipolar() * gn, -1.0f, 1.0f);
        }

    if (! started)
    {
        started = true;
        for (int i = 0; i < n; ++i)
        {
            const float g = (float) (i + 1) / (float) n;
            left[i] *= g;
            right[i] *= g;
        }
    }

    if (! c.dry_wet.is_constant (1.0f))
        mix_dry_wet (left, right, dry_left, dry_right, c.dry_wet, n);

    if (fade.fading (c.on))
        fade.apply (left, right, dry_left, dry_right, n, c.on);
}
