// SG_Processor, Proc stage: the operators that keep state between sub-blocks, follow the host
// transport or the last note, or route another node's stream into this node.
#include "shapes/SGProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// A NaN fails the comparison and comes out as 0, so the result lies in 0..1 whatever the input.
float c01 (float x) noexcept
{
    return x > 0.0f ? std::min (1.0f, x) : 0.0f;
}

// With stride 0, out[0] stands for the whole sub-block and the index is ignored, as later
// positions may hold old values.
float at (const SG_Processor* p, int i) noexcept
{
    return p->out[p->stride != 0 ? i : 0];
}
}

void SG_Processor::proc_noise (int n)
{
    const SG_Processor* b = other_input();
    // One amount serves the whole sub-block: 0.5 keeps the noise within 0.25..0.75, and 0 gives a
    // flat 0.5.
    const float g = b != nullptr ? b->out[0] : own_record().SGC_GUI_FOLLOW_OUT[SG_ROLE_OTHER];
    // Read before the loop overwrites the stream: position n keeps the incoming value and gets no
    // noise.
    const float own_end = value_at (n);
    for (int i = 0; i < n; ++i)
        out[i] = c01 ((noise_random.nextFloat() - 0.5f) * g + 0.5f);
    out[n] = own_end;
    stride = 1;
}

void SG_Processor::proc_derive (int n)
{
    const SG_Processor* b = other_input();
    const float missing = own_record().SGC_GUI_FOLLOW_OUT[SG_ROLE_OTHER];
    // The slope is the step from the previous sample times 500, centred on 0.5: a rise of 0.0005
    // gives 0.75, a steady input 0.5, and steps of 0.001 or more reach the limits. derive_prev
    // outlives the call and changes with each value, so samples must pass through once and in
    // order.
    const auto slope_blend = [&] (float a, float w)
    {
        const float d = c01 ((a - derive_prev) * 1000.0f * 0.5f + 0.5f);
        derive_prev = a;
        return c01 ((1.0f - w) * a + w * d);
    };
    if (stride == 1)
    {
        for (int i = 0; i <= n; ++i)
            out[i] = slope_blend (out[i], b != nullptr ? at (b, i) : missing);
        return;
    }
    if (b != nullptr && b->stride == 1)
    {
        // Copied first, because the loop's first pass overwrites out[0].
        const float a0 = out[0];
        for (int i = 0; i <= n; ++i)
            out[i] = slope_blend (a0, b->out[i]);
        stride = 1;
        return;
    }
    // With one value on both sides no slope is taken and derive_prev stays as it was: an input of
    // 0.8 with a weight of 0.25 gives 0.6.
    const float w = b != nullptr ? b->out[0] : missing;
    out[0] = c01 ((1.0f - w) * out[0]);
}

void SG_Processor::proc_playstop (const Eval& e)
{
    const bool playing = e.pos != nullptr && e.pos->isPlaying;
    const float v = playing ? 1.0f : 0.0f;
    if (playing == was_playing)
    {
        out[0] = v;
        stride = 0;
    }
    else
    {
        // Filled up to and including position n. As the values are all equal, close_stream
        // publishes the last one and makes the stream a single value again.
        std::fill (out, out + e.n + 1, v);
        stride = 1;
    }
    was_playing = playing;
}

void SG_Processor::proc_delay (int n)
{
    // Allocated on the audio thread the first time the operator runs, then kept.
    if (delay_buffer == nullptr)
    {
        delay_buffer.reset (new float[kDelaySamples]);
        std::fill (delay_buffer.get(), delay_buffer.get() + kDelaySamples, 0.0f);
    }
    // The input's form and first value are kept here because stride is set to 1 below and out[0]
    // is overwritten by the first pass. Later inputs are read from out[i] just before that
    // position is written.
    const bool a_per_sample = stride == 1;
    const float a0 = out[0];
    const auto a_at = [&] (int i) { return a_per_sample ? out[i] : a0; };
    stride = 1;

    const SG_Processor* m = mixer_input();
    const auto m_at = [&] (int i) { return m != nullptr ? at (m, i) : 0.5f; };
    const SG_Processor* b = other_input();

    if (b != nullptr && b->out[0] != 0.0f)
    {
        const float b0 = b->out[0];
        // Twice the value in seconds: 0.25 at 48000 Hz gives 24000 samples. A length that is not
        // above 0 becomes 0, and a long one stops at the buffer's last index.
        const float length = static_cast<float> (sample_rate) * (b0 + b0);
        int len = (length > 0.0f) ? static_cast<int> (std::min (length, static_cast<float> (kDelaySamples - 1))) : 0;
        len = std::clamp (len, 0, kDelaySamples - 1);
        delay_length = len;
        for (int i = 0; i < n; ++i)
        {
            const float mv = m_at (i);
            // Both sides are full at 0.5, the value of an unconnected mixer. At 0.25 wet is 0.5
            // and dry stays 1; at 0.75 it is the reverse.
            const float wet = c01 (2.0f * mv);
            const float dry = c01 (2.0f * (1.0f - mv));
            const int j = std::clamp (delay_pos, 0, kDelaySamples - 1);
            // Wraps at the current length, so a position left beyond a length that has since
            // shrunk returns to 0 after one step.
            delay_pos = (j + 1 >= len) ? 0 : j + 1;
            // The old sample is read before the new one takes its place; that order makes the
            // delay.
            const float d = delay_buffer[static_cast<size_t> (j)];
            const float av = a_at (i);
            delay_buffer[static_cast<size_t> (j)] = av;
            out[i] = c01 (d * wet + av * dry);
        }
    }
    else
    {
        // Without a delay time only the dry part is heard, and neither the buffer nor its position
        // moves.
        for (int i = 0; i < n; ++i)
            out[i] = c01 (c01 (2.0f * (1.0f - m_at (i))) * a_at (i));
    }
    out[n] = out[n - 1];
    if (n == 1 || std::all_of (out + 1, out + n, [&] (float v) { return v == out[0]; }))
        stride = 0;
}

void SG_Processor::proc_lfoswitch (int n)
{
    const SG_Processor* b = inputs[SG_ROLE_OTHER];
    const SG_Processor* p = parent_link;
    // The raw inputs are used here, so a substitute does not count. Without a connected switch or
    // a parent the stream passes unchanged.
    if (b == nullptr || p == nullptr)
        return;
    const auto take_parent = [&]
    {
        if (p->stride == 0)
        {
            out[0] = p->out[0];
            stride = 0;
        }
        else
        {
            std::copy (p->out, p->out + n + 1, out);
            stride = 1;
        }
    };
    // A single switch value decides for the whole sub-block: below 0.5 the parent's stream
    // replaces this one, otherwise it stays. A moving switch chooses sample by sample further
    // down.
    if (b->stride == 0)
    {
        if (b->out[0] < 0.5f)
            take_parent();
        return;
    }
    const bool a_per_sample = stride == 1;
    const float a0 = out[0];
    const float an = value_at (n);
    for (int i = 0; i < n; ++i)
        out[i] = (b->out[i] < 0.5f) ? at (p, i) : (a_per_sample ? out[i] : a0);
    out[n] = an;
    stride = 1;
}

void SG_Processor::proc_pre_range (int n)
{
    const SG_Processor* p = parent_link;
    if (p == nullptr)
    {
        out[0] = c01 (own_record().SGC_GUI_FOLLOW_OUT[SG_ROLE_OTHER]);
        stride = 0;
        return;
    }
    // The parent's form is taken along with its values, so a single value is not read as a full
    // stream.
    stride = p->pre_range_stride;
    const int last = stride == 1 ? n : 0;
    for (int i = 0; i <= last; ++i)
        out[i] = c01 (p->pre_range_out[i]);
}

void SG_Processor::proc_lfoswitch2 (int n)
{
    const SG_Processor* b = inputs[SG_ROLE_OTHER];
    const SG_Processor* m = inputs[SG_ROLE_MIXER];
    const SG_Processor* p = parent_link;
    if (b == nullptr || m == nullptr || p == nullptr)
        return;
    // The mixer's first value decides for the whole sub-block: below 0.5 the parent passes as it
    // is, otherwise it is scaled by "Other", so 0.8 and 0.5 give 0.4. This node's own stream is
    // dropped either way.
    if (m->out[0] < 0.5f)
    {
        if (p->stride == 0)
        {
            out[0] = p->out[0];
            stride = 0;
        }
        else
        {
            std::copy (p->out, p->out + n + 1, out);
            stride = 1;
        }
        return;
    }
    for (int i = 0; i <= n; ++i)
        out[i] = at (p, i) * at (b, i);
    stride = 1;
}

void SG_Processor::proc_quant_trig (const Eval& e)
{
    const int n = e.n;
    const SG_Processor* p = parent_link;
    const SG_Processor* b = inputs[SG_ROLE_OTHER];
    if (p == nullptr || b == nullptr)
        return;
    const float bv = b->out[0];
    int q = 13;
    if (bv < 1.0f)
    {
        if (! (bv > 0.0f))
            return;
        // Rounds to the nearest of 13 steps: 0.4 gives 5.2 + 0.5, so step 5, while 0.02 gives step
        // 0 and leaves the stream alone.
        q = std::clamp (static_cast<int> (std::floor ((bv + 1.0f / 26.0f) * 13.0f)), 0, 13);
        if (q == 0)
            return;
    }
    const bool a_per_sample = stride == 1;
    const float a0 = out[0];
    stride = 1;
    const uint32_t mask = NIRD_TRIG_RESULT[q];
    bool changed = false;
    for (int i = 0; i <= n; ++i)
    {
        const float av = a_per_sample ? out[i] : a0;
        // A flagged sample takes a new value from the parent, unless the held value already equals
        // this node's own input there. Until a first value is taken trig_hold is negative and the
        // parent passes straight through.
        if (e.sample_flags != nullptr && (e.sample_flags[i] & mask) != 0 && trig_hold != av)
        {
            trig_hold = at (p, i);
            changed = true;
        }
        if (trig_hold >= 0.0f)
            out[i] = trig_hold;
        else
        {
            out[i] = at (p, i);
            changed = true;
        }
    }
    // Nothing new was taken, so each position holds the same trig_hold and out[0] is enough.
    if (! changed)
        stride = 0;
}

void SG_Processor::proc_velocity (int n)
{
    auto& r = own_record();
    const int k = r.sync_trigger_index;
    if (k < 0)
    {
        out[0] = r.trigger_level_now;
        stride = 0;
        return;
    }
    // Samples before index k keep the old level and those from k on get the new one: with k = 5,
    // samples 0 to 4 are old.
    for (int i = 0; i < n; ++i)
        out[i] = (k - i > 0) ? r.trigger_level_now : r.sync_trigger_level;
    // A trigger beyond this sub-block is moved into the next one's count: k = 20 with n = 16
    // leaves 4, and k = 16 leaves 0, so the new level starts at once there. A trigger reached here
    // becomes the current level, and -1 marks that none is pending.
    r.sync_trigger_index = k - n;
    if (k <= n - 1)
    {
        r.sync_trigger_index = -1;
        r.trigger_level_now = r.sync_trigger_level;
    }
}

void SG_Processor::proc_note_no (const Eval& e)
{
    // The note of the last note-on, taken at once when it changes (at the sub-block's start).
    if (note_hold < 0.0f || e.note != note_hold)
        note_hold = e.note;
    out[0] = note_hold;
    stride = 0;
}
