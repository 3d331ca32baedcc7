// Comb and all-pass reverberator; every read and filter store flushes denormals, so silence in
// gives exact zeros out once the tail has decayed.
#include "modules/classic/revmodel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
// Zero for a denormal or zero (all exponent bits clear), the value otherwise.
inline float flush (float x) noexcept
{
    // The bits are copied because reading a float through an integer pointer is undefined.
    // Infinities and NaN have exponent bits set and pass through; -0 becomes +0.
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) == 0 ? 0.0f : x;
}
}

float revmodel::Comb::process (float input) noexcept
{
    const float out = flush (buffer[index]);
    // A one-pole low-pass inside the loop. With damp1 = 0.2 and damp2 = 0.8, a lone 1 leaves 0.8,
    // then 0.16, so highs fade faster with each pass.
    filterstore = flush (out * damp2 + filterstore * damp1);
    buffer[index] = input + filterstore * feedback;
    if (++index >= size)
        index = 0;
    return out;
}

float revmodel::Allpass::process (float input) noexcept
{
    const float b = flush (buffer[index]);
    buffer[index] = input + b * feedback;
    if (++index >= size)
        index = 0;
    // With a feedback of 0.5, a lone 1 gives -1 at once, 1 after size samples, then 0.5, 0.25 and
    // so on.
    return b - input;
}

revmodel::revmodel()
{
    // Buffers lie in the object: left comb 1, right comb 1, ..., then the all-passes likewise.
    using namespace sorbel::classic::reverb_sizes;
    const auto& kCombSizes = kComb;
    const auto& kAllpassSizes = kAllpass;
    // memory must hold both sides' lengths, the right ones longer by kStereoSpread.
    float* p = memory.data();
    for (size_t i = 0; i < (size_t) kCombs; ++i)
    {
        comb_l[i].buffer = p;
        comb_l[i].size = kCombSizes[i];
        p += kCombSizes[i];
        comb_r[i].buffer = p;
        comb_r[i].size = kCombSizes[i] + kStereoSpread;
        p += kCombSizes[i] + kStereoSpread;
    }
    for (size_t i = 0; i < (size_t) kAllpasses; ++i)
    {
        allpass_l[i].buffer = p;
        allpass_l[i].size = kAllpassSizes[i];
        p += kAllpassSizes[i];
        allpass_r[i].buffer = p;
        allpass_r[i].size = kAllpassSizes[i] + kStereoSpread;
        p += kAllpassSizes[i] + kStereoSpread;
    }
    update();
    mute();
}

void revmodel::update() noexcept
{
    // wet1 and wet2 add up to wet: width 1 gives wet and 0, width 0 gives half each.
    wet1 = wet * (width / 2.0f + 0.5f);
    wet2 = wet * (1.0f - width) / 2.0f;
    if (mode >= kFreezeMode)
    {
        // Full feedback, no damping and no new input keep the present tail circulating without
        // loss.
        roomsize1 = 1.0f;
        damp1 = 0.0f;
        gain = 0.0f;
    }
    else
    {
        roomsize1 = roomsize;
        damp1 = damp;
        gain = kFixedGain;
    }
    for (auto* combs : { &comb_l, &comb_r })
        for (auto& c : *combs)
        {
            c.feedback = roomsize1;
            c.damp1 = damp1;
            c.damp2 = 1.0f - damp1;
        }
}

void revmodel::mute() noexcept
{
    // A frozen tail is meant to be held, so it is not erased.
    if (mode >= kFreezeMode)
        return;
    std::fill (memory.begin(), memory.end(), 0.0f);
    // The filters lie outside memory and would otherwise feed an old value back into the cleared
    // lines.
    for (auto* combs : { &comb_l, &comb_r })
        for (auto& c : *combs)
            c.filterstore = 0.0f;
}

void revmodel::processmono (float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float x = samples[i];
        const float in = x * gain;
        float s = 0.0f;
        // Combs run in parallel on the same input and are summed; the all-passes then follow in
        // series.
        for (auto& c : comb_l)
            s += c.process (in);
        for (auto& a : allpass_l)
            s = a.process (s);
        // Uses the left filters and wet1 alone; the dry part takes the input before gain, so it
        // also sounds during a freeze.
        samples[i] = s * wet1 + x * dry;
    }
}
