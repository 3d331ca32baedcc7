// SG_Processor, Proc operator "CHAOS": a smooth random walk of half-cosine segments tied to the
// host transport, restarted from a reproducible seed (beat number plus an index from "Other").
#include "shapes/SGProcessor.h"

#include <algorithm>
#include <cmath>

// Fills the node's output with a stream of values in 0..1 for one sub-block, or with a single held
// value. The walk's clock, level, segment and seed live in the record, so a segment carries over
// from one call to the next. Comparisons with the stored seed index, period and beat come first
// and decide on a restart; the sample loop then counts down to the reseed, starts segments and
// evaluates the cosine.
void SG_Processor::proc_chaos (const Eval& e)
{
    auto& r = own_record();
    const int n = e.n;

    // 1. Held at 1 while the editor edits live, or when the first segment ends at 0.
    bool held = e.gui != nullptr && e.gui->live_edit;
    if (! held && node->morphed != nullptr && ! node->morphed->segments().empty()
        && node->morphed->segments().front().y2 == 0.0f)
        held = true;
    if (held)
    {
        out[0] = 1.0f;
        // With a stride of 0, readers take out[0] as the value of the whole sub-block.
        stride = 0;
        return;
    }

    // 2. Seed index from "Other".
    bool changed = false;
    if (const SG_Processor* b = other_input())
    {
        const int64_t k = SG_quantise (b->out[0], 99);
        if (k != r.chaos_seed_index)
            changed = true;
        r.chaos_seed_index = k;
    }

    // 3.
    const double period = r.phase_step;
    if (period != r.chaos_last_period)
    {
        r.chaos_last_period = period;
        changed = true;
    }

    // 4.
    if (const SG_Processor* m = mixer_input(); m != nullptr && m->out[0] >= 0.5f)
        changed = true;

    // 5.
    const bool playing = e.pos != nullptr && e.pos->isPlaying;
    // The mixer input is tested by level, so at 0.5 or above it restarts the walk in every playing
    // sub-block.
    bool restart = changed || (playing && ! r.chaos_was_playing);
    r.chaos_was_playing = playing;

    // 6.
    const double ppq = (e.pos != nullptr && std::isfinite (e.pos->ppqPosition)) ? e.pos->ppqPosition : 0.0;
    // Rounds to the nearest beat: positions 3.98 and 4.02 both give 4, hence the same seed.
    const int64_t beat = static_cast<int64_t> (std::floor (ppq + 0.5));
    if (r.chaos_last_beat > beat && e.pos != nullptr && e.pos->isLooping)
        restart = true;
    r.chaos_last_beat = beat;

    // 7.
    if (! playing)
    {
        out[0] = 0.0f;
        stride = 0;
        return;
    }

    // 8. Cycle length in samples.
    const float cycle = static_cast<float> (std::floor (1.0 / period + 0.5));

    // 9. Kept by value: made once, no allocation on the audio thread.
    if (! chaos_random.has_value())
        chaos_random.emplace (beat);

    // 10.
    if (restart)
    {
        // A restart gets here only while playing, so e.pos is not null.
        const double bpm = (e.pos->bpm > 0.0 && std::isfinite (e.pos->bpm)) ? e.pos->bpm : 120.0;
        const double elapsed = (ppq - std::floor (ppq)) * (60.0 / bpm) * sample_rate;
        // Position 4.25 at 120 bpm and 48000 Hz gives 0.25 * 0.5 * 48000 = 6000; the clamp keeps
        // the cast within int32_t.
        r.chaos_countdown = static_cast<int32_t> (std::clamp (elapsed, 0.0, 2.0e9));
        r.chaos_seed = beat + r.chaos_seed_index;
        r.chaos_offset = 0.0f;
        r.chaos_value = 0.0f;
    }

    constexpr float pi = 3.1415927f;
    constexpr float scale = 1.0f / 16384.0f;
    for (int i = 0; i < n; ++i)
    {
        // a.
        float t = r.chaos_time + 1.0f;
        r.chaos_time = t;
        // b.
        if (r.chaos_countdown > 0)
            --r.chaos_countdown;
        else if (r.chaos_countdown == 0)
        {
            r.chaos_countdown = -1;
            // Makes the test below start a segment on this same sample, from the first draws after
            // the reseed.
            r.chaos_length = t;
            chaos_random->setSeed (r.chaos_seed);
        }
        // c. A new segment toward a random level that stays within -1..1.
        if (t >= r.chaos_length)
        {
            const float v = r.chaos_value;
            float a = 0.0f;
            int x1 = 0;
            int accepted_try = -1;
            for (int attempt = 0; attempt < 10; ++attempt)
            {
                x1 = chaos_random->nextInt (32768);
                const int x2 = chaos_random->nextInt (32768);
                a = static_cast<float> (x2) * scale - 1.0f;
                // The cosine runs from v at t = 0 to v - 2a at the segment's end: v = 0.5 with a =
                // 0.5 ends at -0.5.
                const float end = v - 2.0f * a;
                if (end >= -1.0f && end <= 1.0f)
                {
                    accepted_try = attempt;
                    break;
                }
            }
            // An x1 of 0 gives half a cycle, 16384 a whole one.
            r.chaos_length = (static_cast<float> (x1) * scale * 0.5f + 0.5f) * cycle;
            if (accepted_try >= 0 && accepted_try < 9)
            {
                r.chaos_amplitude = a;
                r.chaos_offset = v - a;
            }
            else
            {
                r.chaos_amplitude = 0.0f;
                r.chaos_offset = v;
            }
            t = 0.0f;
        }
        // d.
        float value = std::cos (t / r.chaos_length * pi) * r.chaos_amplitude + r.chaos_offset;
        value = std::clamp (value, -1.0f, 1.0f);
        // The clamp passes NaN through, as from 0 / 0 when the cycle rounds to 0.
        if (! std::isfinite (value))
            value = r.chaos_offset;
        r.chaos_value = value;
        r.chaos_time = t + 1.0f;
        // e.
        const float o = value * 0.5f + 0.5f;
        out[i] = o > 0.0f ? std::min (1.0f, o) : 0.0f;
    }
    // Needs n of at least 1, which make_call ensures.
    out[n] = out[n - 1];
    stride = 1;
}
