// Beat-slice capture: ring write, slice capture with tail fade, two-slot looped playback.
#include "modules/capture/BeatSliceCapture.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr size_t kSlotFloats = (size_t) FLUX_Capture::kRingFrames;

inline int64_t wrap (int64_t i) noexcept { return i & FLUX_Capture::kRingMask; }
}

FLUX_Capture::FLUX_Capture (Options opts, double sampleRate)
    : options (opts),
      slots (4 * kSlotFloats, 0.0f),
      ring (2 * kSlotFloats, 0.0f)
{
    reset (sampleRate);
}

void FLUX_Capture::reset (double sampleRate) noexcept
{
    sample_rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    sample_period = 1.0 / sample_rate;
    for (int s = 0; s < 2; ++s)
    {
        filled[s] = false;
        count[s] = 0;
        half_frequency[s] = 0.0;
        frame_step[s] = 0.0;
        read_pos[s][0] = read_pos[s][1] = 0.0;
        peak[s] = -1.0f;
    }
    active_slot = 0;
    crossfade = 0.0f;
    write_pos = 0;
    normalise_amount = 1.0f;
}

void FLUX_Capture::clear_audio() noexcept
{
    // The slots are not zeroed: a slot is read (played, blended into) only while it is filled, and
    // only below its count, and the capture that fills it writes every frame below that count
    // first; what an empty slot holds is never heard. The ring is read back from the write
    // position into frames not written since, so it is zeroed, unless nothing was written to it
    // since the last clear (a module whose capture does not run): it holds zeros then. That
    // leaves the job worker's clear after a load or randomize 0.5 MB of 1.5 at most.
    if (ring_written)
        std::fill (ring.begin(), ring.end(), 0.0f);
    ring_written = false;
    filled[0] = filled[1] = false;
}

void FLUX_Capture::clear_all() noexcept
{
    clear_audio();
    reset (sample_rate);
    for (auto& s : scratch)
        std::fill (std::begin (s), std::end (s), 0.0f);
}

const float* FLUX_Capture::slot_data (int slot, int channel) const noexcept
{
    return slots.data() + (size_t) ((slot & 1) * 2 + (channel & 1)) * kSlotFloats;
}

void FLUX_Capture::write_ring (const float* left, const float* right, int n) noexcept
{
    float* rl = ring.data();
    float* rr = ring.data() + kSlotFloats;
    ring_written = true;
    int64_t w = write_pos;
    for (int i = 0; i < n; ++i)
    {
        rl[w] = left[i];
        rr[w] = right[i];
        w = wrap (w + 1);
    }
    write_pos = w;
}

int64_t FLUX_Capture::aligned_start (int64_t s) const noexcept
{
    const float* rl = ring.data();
    const float* rr = ring.data() + kSlotFloats;
    const auto product = [&] (int64_t i) { return rl[wrap (i)] * rr[wrap (i)]; };

    // Look back for the first place where the channels' product turns negative: a seam where the
    // two channels disagree in sign, near which the slice should begin.
    float previous = product (s);
    for (int k = 16; k <= 496; k += 16)
    {
        const float current = product (s - k);
        if (previous >= 0.0f && current < 0.0f)
        {
            const int64_t p = s - k;
            for (int64_t q = p + 1; q <= p + 16; ++q)
                if (rl[wrap (q - 1)] < 0.0f && rl[wrap (q)] >= 0.0f)
                    return wrap (q);
            return wrap (p + 16);
        }
        previous = current;
    }
    return wrap (s);
}

void FLUX_Capture::FLUX_Trig (double frequency, int offset, float weight) noexcept
{
    if (options.keep_peak && ! (weight > 0.0f))
        return;
    if (! (frequency * 0.5 >= 1.0))
        return;

    const bool triggered = weight >= 1.0f;
    if (triggered)
    {
        if (crossfade != 0.0f && crossfade != 1.0f)
            return; // a trigger while the slots crossfade is dropped
        active_slot ^= 1;
    }
    const int slot = active_slot;

    int64_t c;
    if (! triggered)
        c = filled[slot] ? count[slot] : 0;
    else
    {
        const double len = std::floor (sample_rate / (frequency * 0.5));
        c = (int64_t) std::clamp (len, (double) kMinSlice, (double) kMaxSlice);
    }

    const int64_t a = std::clamp (offset, 0, kMaxBlock - 1);
    int64_t start = wrap (write_pos - a - 2 * c);
    if (options.align_start && c > 0)
        start = aligned_start (start);

    const int64_t t = tail_length (c);
    const int64_t x = wrap (start - t);
    const float e = std::min (weight, 1.0f);
    float maxAbs = -1.0f;

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* r = ring.data() + (size_t) ch * kSlotFloats;
        float* dst = slots.data() + (size_t) (slot * 2 + ch) * kSlotFloats;
        const int64_t body = std::max<int64_t> (c - t, 0);
        for (int64_t i = 0; i < body; ++i)
        {
            const float v = r[wrap (start + i)];
            const float y = e >= 1.0f ? v : dst[i] * (1.0f - e) + v * e;
            dst[i] = y;
            maxAbs = std::max (maxAbs, std::abs (y));
        }
        // The last t frames fade into the frames just before the slice start, so the end of the
        // loop meets its beginning without a step.
        float g = 0.0f;
        const float gStep = 1.0f / (float) t;
        for (int64_t i = body, j = 0; i < c; ++i, ++j)
        {
            g = std::clamp (g + gStep, 0.0f, 1.0f);
            const float v = (1.0f - g) * r[wrap (start + i)] + g * r[wrap (x + j)];
            const float y = e >= 1.0f ? v : dst[i] * (1.0f - e) + v * e;
            dst[i] = y;
            maxAbs = std::max (maxAbs, std::abs (y));
        }
    }

    if (options.keep_peak)
        peak[slot] = c > 0 ? maxAbs : -1.0f;

    if (triggered)
    {
        filled[slot] = true;
        count[slot] = c;
        half_frequency[slot] = frequency * 0.5;
        frame_step[slot] = sample_rate / (double) c;
        read_pos[slot][0] = read_pos[slot][1] = 0.0;
    }
}

void FLUX_Capture::render_slot (int slot, int channel, float* out, int n, double increment) noexcept
{
    if (! filled[slot] || count[slot] < 1)
    {
        std::fill (out, out + n, 0.0f);
        return;
    }
    const float* src = slot_data (slot, channel);
    const int64_t c = count[slot];
    const double len = (double) c;
    double pos = read_pos[slot][channel];
    if (! (increment > 0.0) || ! std::isfinite (increment))
        increment = 0.0; // a frequency that is not yet set, or not a number, holds the position
    for (int k = 0; k < n; ++k)
    {
        const double fl = std::floor (pos);
        int64_t i = (int64_t) fl % c;
        if (i < 0)
            i += c;
        int64_t j = i + 1;
        if (j >= c)
            j = 0;
        const float phi = (float) (pos - fl);
        out[k] = (1.0f - phi) * src[i] + phi * src[j];
        pos += increment;
        if (pos >= len)
            pos -= len;
        if (pos >= len)
            pos = std::fmod (pos, len); // an increment beyond the whole slice
    }
    read_pos[slot][channel] = pos;
}

void FLUX_Capture::play (float* left, float* right, int n, double frequency, double rateLeft,
                         double rateRight, const float* slotGains) noexcept
{
    const float g0 = slotGains != nullptr ? slotGains[0] : 1.0f;
    const float g1 = slotGains != nullptr ? slotGains[1] : 1.0f;
    n = std::clamp (n, 0, kMaxBlock);
    const auto increment = [&] (int slot, double rate) {
        return frame_step[slot] > 0.0 ? frequency * 0.5 * rate / frame_step[slot] : 0.0;
    };

    if ((active_slot == 0 && crossfade == 0.0f) || (active_slot == 1 && crossfade == 1.0f))
    {
        const int s = active_slot;
        render_slot (s, 0, left, n, increment (s, rateLeft));
        render_slot (s, 1, right, n, increment (s, rateRight));
        const float g = s == 0 ? g0 : g1;
        if (g != 1.0f)
            for (int i = 0; i < n; ++i)
            {
                left[i] *= g;
                right[i] *= g;
            }
        return;
    }

    render_slot (0, 0, scratch[0], n, increment (0, rateLeft));
    render_slot (0, 1, scratch[1], n, increment (0, rateRight));
    render_slot (1, 0, scratch[2], n, increment (1, rateLeft));
    render_slot (1, 1, scratch[3], n, increment (1, rateRight));
    const float step = (float) (50.0 * sample_period); // 20 ms from one slot to the other
    float xf = crossfade;
    for (int i = 0; i < n; ++i)
    {
        left[i] = (1.0f - xf) * g0 * scratch[0][i] + xf * g1 * scratch[2][i];
        right[i] = (1.0f - xf) * g0 * scratch[1][i] + xf * g1 * scratch[3][i];
        xf = active_slot == 1 ? std::min (1.0f, xf + step) : std::max (0.0f, xf - step);
    }
    crossfade = xf;
}
