// SG_Processor, Proc stage: dispatch over the 48 operators, the operators without memory (two- and
// three-input, audio input, "LFO BI") and the closing of the value stream.
#include "shapes/SGProcessor.h"

#include "shapes/ProcTwoInput.h"
#include "shapes/StreamFill.h"
#include "shapes/StreamScan.h"

#include <algorithm>
#include <cmath>

namespace
{
float c01 (float x) noexcept
{
    return sorbel::shapes::proc_c01 (x);
}

// A stream read by the reading rule, or a single value.
struct Stream
{
    const float* data;
    int step; // 0: one value
    float operator[] (int i) const noexcept { return data[i * step]; }
    bool per_sample() const noexcept { return step != 0; }
};

Stream stream_of (const SG_Processor* p, const float* fallback) noexcept
{
    if (p == nullptr)
        return { fallback, 0 };
    return { p->out, p->stride != 0 ? 1 : 0 };
}

float three_input (int op, float a, float b, float m) noexcept
{
    switch (op)
    {
        case SG_PROC_CROSSFADE: return m * b + (1.0f - m) * a;
        case SG_PROC_CRFDSQR:
        {
            const float s = std::sqrt (std::max (0.0f, m));
            return s * b + (1.0f - s) * a;
        }
        case SG_PROC_DRYWET: return c01 (b * c01 (2.0f * m) + a * c01 (2.0f * (1.0f - m)));
        case SG_PROC_CF_MULT: return (m * b + (1.0f - m) * a) * a;
        default: return a;
    }
}
}

const SG_Processor* SG_Processor::other_input() const noexcept
{
    return role_uses_substitute[SG_ROLE_OTHER] ? substitutes[SG_ROLE_OTHER] : inputs[SG_ROLE_OTHER];
}

const SG_Processor* SG_Processor::mixer_input() const noexcept
{
    return role_uses_substitute[SG_ROLE_MIXER] ? substitutes[SG_ROLE_MIXER] : inputs[SG_ROLE_MIXER];
}

void SG_Processor::proc_stage (const Eval& e)
{
    const int n = e.n;
    const int op = proc_index;
    // Whether the kind's step left a stream of one value's bits: taken back here, as every
    // evaluation that sets it comes here next. It holds through the operators that change no value
    // and through a two-input operator that says so (every value taken alike with one "Other"
    // value); any other operator writes the stream without telling.
    bool held = stream_held && stride == 1;
    stream_held = false;
    // A two-input operator writes a held stream of which the first value alone is written
    // itself; every other operator reads the stream as it was filled.
    if (stream_first_only && sorbel::shapes::proc_two_input_run_op (op) < 0)
        write_held_stream (n);
    if (op <= 0)
    {
        close_stream (n, false, held);
        return;
    }
    switch (op)
    {
        case SG_PROC_ADD: case SG_PROC_ADD05: case SG_PROC_SUB: case SG_PROC_SUB05: case SG_PROC_MULT:
        case SG_PROC_MULTBI: case SG_PROC_MULTTOP: case SG_PROC_MIN: case SG_PROC_MAX: case SG_PROC_MULT100:
        case SG_PROC_MULT10: case SG_PROC_INVERT: case SG_PROC_DIV16: case SG_PROC_MULTBI2: case SG_PROC_SUB_INV:
        case SG_PROC_PLUS_MINUS_1:
            proc_two_input (op, n, held);
            break;
        case SG_PROC_INPUT: case SG_PROC_INLVL: case SG_PROC_SUBIN: case SG_PROC_SUBLVL:
            proc_audio_input (op, e);
            break;
        case SG_PROC_CROSSFADE: case SG_PROC_CRFDSQR: case SG_PROC_DRYWET: case SG_PROC_CF_MULT:
            proc_three_input (op, n);
            break;
        case SG_PROC_LFO_BI: proc_lfo_bi (n); break;
        case SG_PROC_LFO_BI_PCT: proc_lfo_bi_pct (n); break;
        case SG_PROC_NOISE: proc_noise (n); break;
        case SG_PROC_DERIVE: proc_derive (n); break;
        case SG_PROC_PLAYSTOP: proc_playstop (e); break;
        case SG_PROC_DELAY2S: proc_delay (n); break;
        case SG_PROC_LFOSWITCH: proc_lfoswitch (n); break;
        case SG_PROC_CHAOS: proc_chaos (e); break;
        case SG_PROC_PRE_RNG: proc_pre_range (n); break;
        case SG_PROC_LFOSWITCH2: proc_lfoswitch2 (n); break;
        case SG_PROC_QUANT_TRIG: proc_quant_trig (e); break;
        case SG_PROC_VELOCITY: proc_velocity (n); break;
        case SG_PROC_NOTE_NO: proc_note_no (e); break;
        default: // "RETIME", "RANGE-OFS", "ReSyncTrig" and the reserved ones change nothing here
            close_stream (n, true, held);
            return;
    }
    close_stream (n, true, held && sorbel::shapes::proc_two_input_run_op (op) >= 0);
}

void SG_Processor::close_stream (int n, bool publish, bool held)
{
    // The operators that do not clamp can overflow on extreme inputs; readers (slot modules,
    // other nodes) are never handed a value that is not finite. The rare stream that holds one
    // is mended value by value.
    // A per-sample stream becomes one value only when every position holds that value: a stream
    // that moves inside the sub-block and returns to its first value keeps its motion. Both are
    // found in one pass over a stream that needs no mending.
    bool moves = true;
    if (stride != 1)
    {
        if (! std::isfinite (out[0]))
            out[0] = 0.0f;
    }
    else
    {
        // A stream of one value's bits (held) does not move, and is finite where that value is.
        held_close_count += held ? 1 : 0;
        const sorbel::shapes::StreamFacts facts = held ? sorbel::shapes::StreamFacts { ! std::isfinite (out[0]), false }
                                                       : sorbel::shapes::scan_stream (out, n + 1);
        moves = facts.differs;
        if (facts.not_finite)
        {
            for (int i = 0; i <= n; ++i)
                if (! std::isfinite (out[i]))
                    out[i] = 0.0f;
            moves = sorbel::shapes::any_differs (out + 1, n, out[0]);
        }
    }

    if (publish)
    {
        SG_RECORD& r = own_record();
        r.SG_GUI_POS_FOLLOW_OUT = (stride == 1) ? out[n - 1] : out[0];
        r.values_changed = true;
    }

    if (stride == 1 && ! moves)
        stride = 0;
}

void SG_Processor::write_held_stream (int n) noexcept
{
    sorbel::shapes::fill_run (out, n + 1, out[0]);
    stream_first_only = false;
}

void SG_Processor::proc_two_input (int op, int n, bool& held)
{
    const float missing = own_record().SGC_GUI_FOLLOW_OUT[SG_ROLE_OTHER];
    const SG_Processor* bp = other_input();
    const Stream b = stream_of (bp, &missing);
    // A held stream of which the first value alone is written (stream_first_only: its stride is
    // 1) is written out here, by the operator's own fill where it makes one.
    const bool first_only = stream_first_only;
    stream_first_only = false;

    if (stride == 1 && ! b.per_sample())
    {
        const float b0 = b[0];
        if (op == SG_PROC_MULT)
        {
            if (b0 == 0.0f)
            {
                if (first_only)
                    sorbel::shapes::fill_run (out, n + 1, out[0]);
                out[0] = 0.0f;
                stride = 0;
                return;
            }
            if (bp != nullptr)
            {
                // Every value has the first's bits, so every product is the first's product.
                if (first_only)
                    sorbel::shapes::fill_run (out, n + 1, b0 != 1.0f ? out[0] * b0 : out[0]);
                else if (b0 != 1.0f)
                    for (int i = 0; i <= n; ++i)
                        out[i] *= b0;
                return;
            }
        }
        else if ((op == SG_PROC_MULTBI || op == SG_PROC_MULTTOP) && b0 == 0.0f)
        {
            if (first_only)
                sorbel::shapes::fill_run (out, n + 1, out[0]);
            out[0] = op == SG_PROC_MULTBI ? 0.5f : 1.0f;
            stride = 0;
            return;
        }
    }

    if (stride == 0 && ! b.per_sample())
    {
        out[0] = sorbel::shapes::proc_two_input_value (op, out[0], b[0]);
        return;
    }
    if (stride == 0)
    {
        const float a0 = out[0];
        sorbel::shapes::proc_two_input_block (op, out, &a0, 0, b.data, b.step, n + 1);
        stride = 1;
        return;
    }
    if (held && ! b.per_sample())
    {
        // Every value of the block is the operator on the same two values: made once (the value
        // each lane of the block makes) and filled in, so the stream stays held.
        sorbel::shapes::fill_run (out, n + 1, sorbel::shapes::proc_two_input_value (op, out[0], b[0]));
        return;
    }
    held = false;
    if (first_only)
    {
        // Every lane takes the first value, as in the block of a stream of one value above.
        const float a0 = out[0];
        sorbel::shapes::proc_two_input_block (op, out, &a0, 0, b.data, b.step, n + 1);
        return;
    }
    sorbel::shapes::proc_two_input_block (op, out, out, 1, b.data, b.step, n + 1);
}

void SG_Processor::proc_audio_input (int op, const Eval& e)
{
    const int n = e.n;
    if (op == SG_PROC_SUBLVL)
    {
        const SG_Processor* m = inputs[SG_ROLE_MIXER];
        if (m == nullptr || m->node == nullptr || ! (m->record()->SG_GUI_POS_FOLLOW_OUT > 0.5f))
            return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float l = e.left != nullptr ? e.left[i] : 0.0f;
        const float r = e.right != nullptr ? e.right[i] : 0.0f;
        if (op == SG_PROC_INPUT || op == SG_PROC_SUBIN)
            out[i] = c01 ((l + r) * 0.25f + 0.5f);
        else
        {
            const float v = (std::fabs (l) + std::fabs (r)) * 0.5f;
            out[i] = v > 0.0f ? std::min (1.0f, v) : 0.0f;
        }
    }
    out[n] = out[n - 1];
    stride = 1;
}

void SG_Processor::proc_three_input (int op, int n)
{
    static const float half = 0.5f;
    const Stream a { out, stride != 0 ? 1 : 0 };
    const Stream b = stream_of (other_input(), &half);
    const Stream m = stream_of (mixer_input(), &half);
    const bool s = a.per_sample() || b.per_sample() || m.per_sample();
    const float a0 = out[0];
    const int count = s ? n : 1;
    const auto a_at = [&] (int i) { return a.per_sample() ? out[i] : a0; };

    if (! m.per_sample() && (m[0] == 0.0f || m[0] == 1.0f))
    {
        const bool zero = m[0] == 0.0f;
        for (int i = 0; i < count; ++i)
        {
            const float av = a_at (i);
            float v;
            if (zero)
                v = (op == SG_PROC_DRYWET) ? c01 (av) : av;
            else if (op == SG_PROC_CF_MULT)
                v = av * b[i];
            else
                v = (op == SG_PROC_DRYWET) ? c01 (b[i]) : b[i];
            out[i] = v;
        }
    }
    else
    {
        for (int i = 0; i < count; ++i)
            out[i] = three_input (op, a_at (i), b[i], m[i]);
    }
    stride = s ? 1 : 0;
    if (s)
        out[n] = out[n - 1];
}

void SG_Processor::proc_lfo_bi (int n)
{
    static const float half = 0.5f;
    const Stream b = stream_of (other_input(), &half);
    const Stream m = stream_of (mixer_input(), &half);
    const auto result = [] (float a, float bv, float mv)
    {
        const float g = (mv - 0.5f) * 4.0f;
        return c01 ((g * bv + a) - 0.5f * g);
    };

    if (! m.per_sample() && m[0] == 0.5f)
    {
        if (stride == 1)
        {
            for (int i = 0; i < n; ++i)
                out[i] = c01 (out[i]);
            out[n] = out[n - 1];
        }
        else
            out[0] = c01 (out[0]);
        return;
    }
    if (stride == 0 && ! b.per_sample() && ! m.per_sample())
    {
        out[0] = result (out[0], b[0], m[0]);
        return;
    }
    const bool a_per_sample = stride == 1;
    const float a0 = out[0];
    stride = 1;
    for (int i = 0; i < n; ++i)
        out[i] = result (a_per_sample ? out[i] : a0, b[i], m[i]);
    out[n] = out[n - 1];
}

void SG_Processor::proc_lfo_bi_pct (int n)
{
    static const float half = 0.5f;
    const Stream b = stream_of (other_input(), &half);
    const Stream m = stream_of (mixer_input(), &half);
    const auto result = [] (float a, float bv, float mv)
    {
        if (mv > 0.5f)
        {
            const float k = (mv - 0.5f) * 2.0f;
            return c01 (a * (1.0f - k) + bv * k);
        }
        if (mv < 0.5f)
        {
            const float k = (0.5f - mv) * 2.0f;
            return c01 (a * (1.0f - k) + (1.0f - bv) * k);
        }
        return a;
    };

    if (! m.per_sample() && m[0] == 0.5f)
    {
        if (stride == 1)
            out[n] = out[n - 1];
        return;
    }
    if (stride == 0 && ! b.per_sample() && ! m.per_sample())
    {
        out[0] = result (out[0], b[0], m[0]);
        return;
    }
    if (stride == 0)
        std::fill (out + 1, out + n, out[0]);
    stride = 1;
    for (int i = 0; i < n; ++i)
        out[i] = result (out[i], b[i], m[i]);
    out[n] = out[n - 1];
}
