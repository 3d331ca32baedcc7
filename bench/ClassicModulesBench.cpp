// The classic effect modules per 64-sample sub-block at 48 kHz. Where JUCE has a comparable
// processor the benchmark also times it on the same input in the same run and reports the ratio
// (ours / JUCE); every module also reports its cost as a fraction of the sub-block's real-time
// budget (64 / 48000 s).
#include "modules/classic/Vorlo_FX_Delay.h"
#include "modules/classic/Vorlo_FX_Filter.h"
#include "modules/classic/Vorlo_FX_Flanger.h"
#include "modules/classic/Vorlo_FX_Freeverb.h"
#include "modules/classic/Vorlo_FX_Phaser.h"
#include "modules/classic/Vorlo_FX_Ravev_Evoraz.h"
#include "modules/classic/Vorlo_FX_Reverb.h"
#include "modules/classic/Vorlo_FX_Volume_Pedal.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr double kBudgetNs = 1e9 * kBlock / kRate;

// A long noise signal read block after block, so the modules see changing audio.
struct Signal
{
    Signal()
    {
        juce::Random random (1);
        for (auto* s : { &left, &right })
        {
            s->resize (kBlock * 1024);
            for (auto& v : *s)
                v = random.nextFloat() - 0.5f;
        }
    }

    // Copies the next block into l/r.
    void next (float* l, float* r)
    {
        std::copy_n (left.data() + pos, kBlock, l);
        std::copy_n (right.data() + pos, kBlock, r);
        pos = (pos + kBlock) % left.size();
    }

    std::vector<float> left, right;
    size_t pos = 0;
};

double time_blocks (int64_t count, const std::function<void (float*, float*)>& run)
{
    Signal signal;
    float l[kBlock], r[kBlock];
    for (int i = 0; i < 256; ++i) // warm-up
    {
        signal.next (l, r);
        run (l, r);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < count; ++i)
    {
        signal.next (l, r);
        run (l, r);
        benchmark::DoNotOptimize (l[0]);
    }
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / (double) count;
}

// Times `ours` in the benchmark loop and, when given, `reference` for as many blocks afterwards.
void measure (benchmark::State& state, const std::function<void (float*, float*)>& ours,
              const std::function<void (float*, float*)>& reference = {})
{
    Signal signal;
    float l[kBlock], r[kBlock];
    for (int i = 0; i < 256; ++i)
    {
        signal.next (l, r);
        ours (l, r);
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        signal.next (l, r);
        ours (l, r);
        benchmark::DoNotOptimize (l[0]);
    }
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    const double ours_ns = spent.count() / (double) std::max<int64_t> (1, state.iterations());
    state.counters["budget_fraction"] = ours_ns / kBudgetNs;
    if (reference)
    {
        const double ref_ns = time_blocks (std::max<int64_t> (state.iterations(), 2000), reference);
        state.counters["juce_ns"] = ref_ns;
        state.counters["ratio_to_juce"] = ours_ns / ref_ns;
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
}

juce::dsp::ProcessSpec process_setup() { return { kRate, (juce::uint32) kBlock, 2 }; }

template <class Processor>
std::function<void (float*, float*)> juce_block (Processor& p)
{
    return [&p] (float* l, float* r) {
        float* channels[2] = { l, r };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) kBlock);
        p.process (juce::dsp::ProcessContextReplacing<float> (block));
    };
}

void delay (benchmark::State& state)
{
    Vorlo_FX_Delay d (kRate);
    d.set_Samplerate (kRate);
    const float time = 0.7f, fb = 0.5f, mix = 0.5f, send = 1.0f;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> line (384000);
    line.prepare (process_setup());
    const float delay_samples = (float) (std::pow (0.7, 4) * (384000 - 10)) + 0.37f;
    line.setDelay (delay_samples);
    measure (
        state,
        [&] (float* l, float* r) {
            d.filter (l, r, kBlock, { &time, 0 }, { &fb, 0 }, { &mix, 0 }, { &send, 0 }, 0.5f, true);
        },
        [&] (float* l, float* r) {
            for (int i = 0; i < kBlock; ++i)
            {
                const float yl = line.popSample (0);
                line.pushSample (0, l[i] + 0.5f * yl);
                const float yr = line.popSample (1);
                line.pushSample (1, r[i] + 0.5f * yr);
                l[i] = l[i] + yl;
                r[i] = r[i] + yr;
            }
        });
}

void reverb (benchmark::State& state)
{
    Vorlo_FX_Freeverb v (kRate);
    v.set_Samplerate (kRate);
    const float mix = 0.5f;
    juce::dsp::Reverb reference;
    reference.prepare (process_setup());
    measure (state, [&] (float* l, float* r) { v.filter (l, r, kBlock, 0.6f, 0.3f, { &mix, 0 }, true); },
             juce_block (reference));
}

void phaser (benchmark::State& state)
{
    Vorlo_FX_Phaser p (kRate);
    const float pos = 0.4f, fb = 0.5f, lr = 0.4f, mix = 0.5f;
    juce::dsp::Phaser<float> reference;
    reference.prepare (process_setup());
    reference.setFeedback (0.5f);
    reference.setMix (0.5f);
    measure (state,
             [&] (float* l, float* r) { p.filter (l, r, kBlock, { &pos, 0 }, { &fb, 0 }, { &lr, 0 }, { &mix, 0 }, true); },
             juce_block (reference));
}

void flanger (benchmark::State& state)
{
    Vorlo_FX_Flanger f (kRate);
    std::vector<float> sweep (kBlock);
    for (int i = 0; i < kBlock; ++i)
        sweep[(size_t) i] = 0.3f + 0.002f * (float) i;
    const float fb = 0.5f, mix = 0.5f, lr = 0.4f;
    juce::dsp::Chorus<float> reference;
    reference.prepare (process_setup());
    reference.setFeedback (0.5f);
    reference.setMix (0.5f);
    measure (state,
             [&] (float* l, float* r) {
                 f.filter (l, r, sweep.data(), 1, &fb, 0, &mix, 0, &lr, 0, 1.0f, true, kBlock);
             },
             juce_block (reference));
}

void filter_svf (benchmark::State& state)
{
    Vorlo_FX_Filter f (kRate);
    const float cutoff = 0.5f, transpose = 0.5f, zero = 0.0f, one = 1.0f;
    Vorlo_FX_Filter::Controls c { { &cutoff, 0 }, 0.4f, (int) state.range (0), { &transpose, 0 }, false,
                                  { &zero, 0 }, { &zero, 0 }, false, { &zero, 0 }, { &one, 0 }, true };
    juce::dsp::StateVariableTPTFilter<float> reference;
    reference.prepare (process_setup());
    reference.setType (state.range (0) == 0   ? juce::dsp::StateVariableTPTFilterType::lowpass
                       : state.range (0) == 1 ? juce::dsp::StateVariableTPTFilterType::bandpass
                                              : juce::dsp::StateVariableTPTFilterType::highpass);
    reference.setCutoffFrequency (640.0f);
    reference.setResonance (0.25f + 21.75f * std::sqrt (0.4f));
    measure (state, [&] (float* l, float* r) { f.filter (l, r, kBlock, c); }, juce_block (reference));
}

void filter_other (benchmark::State& state)
{
    Vorlo_FX_Filter f (kRate);
    const float cutoff = 0.5f, transpose = 0.5f, zero = 0.0f, one = 1.0f, apf = 0.5f;
    Vorlo_FX_Filter::Controls c { { &cutoff, 0 }, 0.4f, (int) state.range (0), { &transpose, 0 }, false,
                                  { &apf, 0 }, { &apf, 0 }, false, { state.range (1) != 0 ? &one : &zero, 0 },
                                  { &one, 0 }, true };
    measure (state, [&] (float* l, float* r) { f.filter (l, r, kBlock, c); });
}

void devididi (benchmark::State& state)
{
    Vorlo_FX_Reverb v (kRate);
    v.set_Samplerate (kRate);
    const float send = 1.0f, mix = 0.5f;
    measure (state, [&] (float* l, float* r) {
        v.filter (l, r, kBlock, 0.6f, { &send, 0 }, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, { &mix, 0 }, true);
    });
}

void volume (benchmark::State& state)
{
    Vorlo_FX_Volume_Pedal v (kRate);
    std::vector<float> pan (kBlock);
    for (int i = 0; i < kBlock; ++i)
        pan[(size_t) i] = 0.3f + 0.003f * (float) i;
    const float level = 0.8f, mix = 0.7f, fine = 0.6f;
    Vorlo_FX_Volume_Pedal::Controls c;
    c.level = { &level, 0 };
    c.pan = { pan.data(), 1 };
    c.dry_wet = { &mix, 0 };
    c.vol_fine = { &fine, 0 };
    c.on = true;
    c.pan_law = 2;
    c.has_dly = true;
    c.ph_shf = 0.3f;
    measure (state, [&] (float* l, float* r) { v.filter (l, r, kBlock, nullptr, nullptr, nullptr, c); });
}

void gate (benchmark::State& state)
{
    Vorlo_FX_Ravev_Evoraz g (kRate);
    const float band = 0.2f, mix = 1.0f;
    Vorlo_FX_Ravev_Evoraz::Controls c;
    for (auto& s : c.band_level)
        s = { &band, 0 };
    c.dry_wet = { &mix, 0 };
    c.on = true;
    measure (state, [&] (float* l, float* r) { g.filter (l, r, nullptr, nullptr, kBlock, true, c); });
}
}

BENCHMARK (delay);
BENCHMARK (reverb);
BENCHMARK (phaser);
BENCHMARK (flanger);
BENCHMARK (filter_svf)->DenseRange (0, 2);
BENCHMARK (filter_other)->ArgsProduct ({ { 3, 9, 13 }, { 0, 1 } });
BENCHMARK (devididi);
BENCHMARK (volume);
BENCHMARK (gate);
