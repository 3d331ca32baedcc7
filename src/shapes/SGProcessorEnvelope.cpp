// SG_Processor, kind "ENV": an RC envelope gated by the note triggers or the "Trig" input, with
// its times and sustain level taken from the "A", "D", "S" and "R" inputs.
#include "shapes/SGProcessor.h"

#include "dsp/foundation/ctrl/env/AdsrRc.h"

#include <algorithm>

namespace
{
// Stage time in seconds of a 0..1 role value: 0.001 s to 32.001 s, finer at the short end.
float stage_seconds (float v) noexcept
{
    return 32.0f * v * v * v * v + 0.001f;
}

// 0..1, NaN as 0: the inputs may be unclamped operator results.
float unit (float v) noexcept
{
    return v > 0.0f ? std::min (v, 1.0f) : 0.0f;
}
}

void SG_Processor::process_envelope (const Eval& e)
{
    using ziv::dsp::ctrl::env::AdsrRc;
    const int n = e.n;

    // 1.
    if (adsr == nullptr)
    {
        adsr = std::make_unique<AdsrRc>();
        adsr->set_sample_freq (static_cast<float> (sample_rate));
        gate = false;
        last_attack = last_decay = last_sustain = last_release = -1.0f;
    }
    const auto idle_or_releasing = [&]
    {
        const uint32_t stage = adsr->get_stage();
        return stage == AdsrRc::Stage_OFF || stage == AdsrRc::Stage_RELEASE;
    };

    // 2. Gate.
    if (e.triggers != nullptr)
    {
        const long long t = e.triggers[0];
        if (! gate)
        {
            if (t != -1)
            {
                adsr->note_on();
                gate = true;
            }
        }
        else if (t == -1)
        {
            if (idle_or_releasing())
                gate = false;
            else
                adsr->note_off();
        }
        else if (! e.no_retrigger && t < last_trigger)
            adsr->note_on();
        last_trigger = t;
    }
    else if (const SG_Processor* trig = inputs[SG_ROLE_TRIG])
    {
        if (! gate)
        {
            if (trig->stride == 1 || trig->out[0] != 0.0f)
            {
                adsr->note_on();
                gate = true;
            }
        }
        else if (trig->stride == 0 && trig->out[0] == 0.0f)
        {
            gate = false;
            if (! idle_or_releasing())
                adsr->note_off();
        }
    }

    // 3. Parameters, when a linked input moved.
    if (const SG_Processor* a = inputs[SG_ROLE_A]; a != nullptr && a->out[0] != last_attack)
    {
        last_attack = a->out[0];
        adsr->set_attack_time (stage_seconds (unit (last_attack)));
    }
    if (const SG_Processor* d = inputs[SG_ROLE_D]; d != nullptr && d->out[0] != last_decay)
    {
        last_decay = d->out[0];
        adsr->set_decay_time (stage_seconds (unit (last_decay)));
    }
    if (const SG_Processor* s = inputs[SG_ROLE_S]; s != nullptr && s->out[0] != last_sustain)
    {
        last_sustain = s->out[0];
        adsr->set_sus_lvl (unit (last_sustain));
    }
    if (const SG_Processor* rl = inputs[SG_ROLE_R]; rl != nullptr && rl->out[0] != last_release)
    {
        last_release = rl->out[0];
        adsr->set_release_time (stage_seconds (unit (last_release)));
    }

    // 4.
    adsr->process_block (out, n);

    // 5.
    stride = (out[0] > 0.0f || out[n - 1] > 0.0f) ? 1 : 0;
    out[n] = out[n - 1];
    if (stride == 1)
    {
        bool all_full = true;
        for (int i = 0; i < n; ++i)
        {
            if (out[i] >= 1.0f)
                out[i] = 1.0f;
            else
                all_full = false;
        }
        if (out[n] >= 1.0f)
            out[n] = 1.0f;
        if (all_full)
            stride = 0;
    }
    if (stride == 0)
        out[0] = std::clamp (out[0], 0.0f, 1.0f);

    // The node's values follow its stream, so role readers (e.g. "MORPH") see the envelope move.
    current_out = follow_out = (stride == 1) ? out[n - 1] : out[0];
}
