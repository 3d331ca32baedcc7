// The 16x oversampler's stages: JUCE's maximum-quality half-band designs, and the two all-pass
// cascades of both channels run as the four lanes of one register. Each lane does exactly the
// arithmetic of the one-channel, one-cascade loop, in the same order.
#include "modules/distortion/HalfBandOversampler.h"

#include <algorithm>
#include <cassert>

namespace sorbel::distortion
{
namespace
{
using Design = juce::dsp::FilterDesign<float>;

// The all-pass coefficients as JUCE's oversampler takes them from a design: the direct cascade,
// then the delayed one without its leading pure delay.
HalfBandOversampler::Cascades cascades_of (float transition_width, float stopband_db)
{
    auto structure = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (transition_width, stopband_db);
    HalfBandOversampler::Cascades c;
    for (int i = 0; i < structure.directPath.size(); ++i)
        c.coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    c.direct = (int) c.coefficients.size();
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        c.coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
    return c;
}

// States this close to zero are set to zero after every block, as JUCE's stages do, so that
// they never decay into denormals.
inline void snap (float& v) noexcept
{
    if (! (v < -1.0e-8f || v > 1.0e-8f))
        v = 0.0f;
}
}

const std::array<HalfBandOversampler::StageDesign, HalfBandOversampler::kStages>& HalfBandOversampler::designs()
{
    // The maximum-quality settings of JUCE's polyphase IIR oversampler, stage by stage.
    static const std::array<StageDesign, kStages> shared = [] {
        std::array<StageDesign, kStages> d;
        for (int n = 0; n < kStages; ++n)
        {
            const float tw_up = 0.10f * (n == 0 ? 0.5f : 1.0f);
            const float tw_down = 0.12f * (n == 0 ? 0.5f : 1.0f);
            d[(size_t) n].up = cascades_of (tw_up, -90.0f + 10.0f * (float) n);
            d[(size_t) n].down = cascades_of (tw_down, -75.0f + 10.0f * (float) n);
        }
        return d;
    }();
    return shared;
}

void HalfBandOversampler::set_up (Lanes& lanes, const Cascades& design)
{
    const int total = (int) design.coefficients.size();
    const int direct = design.direct;
    const int delayed = total - direct;
    assert (delayed == direct || delayed == direct - 1);
    assert (direct <= kMaxSections);
    lanes.sections = direct;
    lanes.uneven = delayed < direct;
    lanes.coefficient.fill (Vec::expand (0.0f));
    lanes.state.fill (Vec::expand (0.0f));
    for (int k = 0; k < direct; ++k)
    {
        const float a = design.coefficients[(size_t) k];
        const float b = k < delayed ? design.coefficients[(size_t) (direct + k)] : 0.0f;
        alignas (16) const float c[4] = { a, b, a, b };
        lanes.coefficient[(size_t) k] = Vec::fromRawArray (c);
    }
}

HalfBandOversampler::HalfBandOversampler (size_t block)
{
    const auto& d = designs();
    for (int s = 0; s < kStages; ++s)
    {
        set_up (stages[(size_t) s].up, d[(size_t) s].up);
        set_up (stages[(size_t) s].down, d[(size_t) s].down);
    }
    initProcessing (block);
}

void HalfBandOversampler::initProcessing (size_t block)
{
    max_block = std::max<size_t> (1, block);
    // Stage s holds 2^(s+1) max_block samples per channel: 30 max_block per channel in all.
    const size_t size = kChannels * max_block * (2 + 4 + 8 + 16);
    if (size != storage_size)
    {
        storage = std::make_unique<float[]> (size);
        storage_size = size;
    }
    float* at = storage.get();
    size_t length = max_block;
    for (auto& stage : stages)
    {
        length *= 2;
        stage.length = length;
        for (int c = 0; c < kChannels; ++c)
        {
            stage.channels[c] = at;
            at += length;
        }
    }
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    // The buffers too: a one-channel block's later stages also filter what the other channel's
    // buffer holds.
    for (auto& stage : stages)
    {
        for (Lanes* lanes : { &stage.up, &stage.down })
        {
            std::fill (lanes->state.begin(), lanes->state.end(), Vec::expand (0.0f));
            lanes->delay[0] = lanes->delay[1] = 0.0f;
        }
        const size_t length = std::min (stage.length, stage.length / max_block * used);
        for (float* b : stage.channels)
            std::fill (b, b + length, 0.0f);
    }
    used = 0;
}

namespace
{
using Vec = juce::dsp::SIMDRegister<float>;

// The two cascades of a stage on four lanes (channel 0 direct, channel 0 delayed, channel 1
// direct, channel 1 delayed), each lane exactly the scalar all-pass loop. With `uneven` the
// direct cascade has one section more; the delayed lanes keep their value through it.
[[gnu::always_inline]] inline Vec cascade (const Vec* coefficient, Vec* state, int sections, bool uneven, Vec v) noexcept
{
    const int full = uneven ? sections - 1 : sections;
    for (int k = 0; k < full; ++k)
    {
        const Vec out = coefficient[k] * v + state[k];
        state[k] = v - coefficient[k] * out;
        v = out;
    }
    if (uneven)
    {
        static const auto direct_lanes = [] {
            alignas (16) const uint32_t bits[4] = { 0xffffffffu, 0u, 0xffffffffu, 0u };
            return Vec::vMaskType::fromRawArray (bits);
        }();
        const Vec out = coefficient[full] * v + state[full];
        state[full] = v - coefficient[full] * out;
        v = (out & direct_lanes) + (v & ~direct_lanes);
    }
    return v;
}
}

void HalfBandOversampler::snap_to_zero (Lanes& lanes) noexcept
{
    for (int k = 0; k < lanes.sections; ++k)
    {
        auto& s = lanes.state[(size_t) k];
        alignas (16) float v[4];
        s.copyToRawArray (v);
        for (float& x : v)
            snap (x);
        s = Vec::fromRawArray (v);
    }
}

void HalfBandOversampler::store_state (Lanes& lanes, const std::array<Vec, kMaxSections>& state, bool first_channel_only) noexcept
{
    alignas (16) float now[4], before[4];
    for (size_t k = 0; k < (size_t) lanes.sections; ++k)
    {
        if (first_channel_only)
        {
            // The second channel's lanes keep the state they had before the block.
            state[k].copyToRawArray (now);
            lanes.state[k].copyToRawArray (before);
            now[2] = before[2];
            now[3] = before[3];
            lanes.state[k] = Vec::fromRawArray (now);
        }
        else
            lanes.state[k] = state[k];
    }
}

void HalfBandOversampler::up_stage (Stage& stage, const float* in0, const float* in1, int channels, size_t n) noexcept
{
    Lanes& lanes = stage.up;
    float* out0 = stage.channels[0];
    float* out1 = stage.channels[1];
    // A one-channel block leaves the second channel's state and output as they were.
    const bool mono = channels < 2;
    std::array<Vec, kMaxSections> state = lanes.state;
    if (mono)
        in1 = in0;
    const Vec* coefficient = lanes.coefficient.data();
    const int sections = lanes.sections;
    const bool uneven = lanes.uneven;
    alignas (16) float v[4];
    for (size_t i = 0; i < n; ++i)
    {
        v[0] = v[1] = in0[i];
        v[2] = v[3] = in1[i];
        cascade (coefficient, state.data(), sections, uneven, Vec::fromRawArray (v)).copyToRawArray (v);
        out0[2 * i] = v[0];
        out0[2 * i + 1] = v[1];
        if (! mono)
        {
            out1[2 * i] = v[2];
            out1[2 * i + 1] = v[3];
        }
    }
    store_state (lanes, state, mono);
    snap_to_zero (lanes);
}

void HalfBandOversampler::down_stage (Stage& stage, float* out0, float* out1, int channels, size_t n) noexcept
{
    Lanes& lanes = stage.down;
    const float* in0 = stage.channels[0];
    const float* in1 = stage.channels[1];
    const bool mono = channels < 2;
    std::array<Vec, kMaxSections> state = lanes.state;
    if (mono)
        in1 = in0;
    const Vec* coefficient = lanes.coefficient.data();
    const int sections = lanes.sections;
    const bool uneven = lanes.uneven;
    float delay0 = lanes.delay[0], delay1 = lanes.delay[1];
    alignas (16) float v[4];
    for (size_t i = 0; i < n; ++i)
    {
        v[0] = in0[2 * i];
        v[1] = in0[2 * i + 1];
        v[2] = in1[2 * i];
        v[3] = in1[2 * i + 1];
        cascade (coefficient, state.data(), sections, uneven, Vec::fromRawArray (v)).copyToRawArray (v);
        out0[i] = (delay0 + v[0]) * 0.5f;
        delay0 = v[1];
        if (! mono)
        {
            out1[i] = (delay1 + v[2]) * 0.5f;
            delay1 = v[3];
        }
    }
    lanes.delay[0] = delay0;
    if (! mono)
        lanes.delay[1] = delay1;
    store_state (lanes, state, mono);
    snap_to_zero (lanes);
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    // As JUCE's oversampler: the first stage filters the block's channels, the later ones every
    // channel of the stage before (a one-channel caller reads channel 0 only).
    const int channels = std::min<int> ((int) input.getNumChannels(), kChannels);
    const size_t n = std::min (input.getNumSamples(), max_block);
    if (channels < 1 || n == 0)
        return {};
    used = std::max (used, n);
    const float* in0 = input.getChannelPointer (0);
    up_stage (stages[0], in0, channels > 1 ? input.getChannelPointer (1) : in0, channels, n);
    for (int s = 1; s < kStages; ++s)
        up_stage (stages[(size_t) s], stages[(size_t) s - 1].channels[0], stages[(size_t) s - 1].channels[1], kChannels,
                  n << s);
    return juce::dsp::AudioBlock<float> (stages[kStages - 1].channels, (size_t) kChannels, n << kStages);
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const int channels = std::min<int> ((int) output.getNumChannels(), kChannels);
    const size_t n = std::min (output.getNumSamples(), max_block);
    if (channels < 1 || n == 0)
        return;
    used = std::max (used, n);
    for (int s = kStages - 1; s > 0; --s)
        down_stage (stages[(size_t) s], stages[(size_t) s - 1].channels[0], stages[(size_t) s - 1].channels[1], kChannels,
                    n << s);
    float* out0 = output.getChannelPointer (0);
    down_stage (stages[0], out0, channels > 1 ? output.getChannelPointer (1) : out0, channels, n);
}
}
