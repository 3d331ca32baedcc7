// The oscillator engine's sub-effect path at 48 kHz per 64-sample sub-block, as fractions of the
// real-time budget: every sub-effect in variant 2, the wave oscillator in variants 3 and 4 with
// and without sync. In the same run, as ratios: the 17-band notch bank against 17 juce::dsp IIR
// peaking sections in series (stereo), and the wave oscillator against juce::dsp::Oscillator
// with a lookup table of the same wave (stereo).
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "modules/ringmod/sub/SubEffectPath.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>

namespace
{
constexpr double kRate = 48000.0;
// Sets the length of the audio buffers, the sample count given to each call and the budget
// arithmetic together, so a change here keeps them in step.
constexpr int kBlock = 64;
constexpr double kPi = 3.14159265358979323846;

benchmark::Counter budget_fraction()
{
    // A sub-block lasts 64 / 48000 s, about 1.333 ms. The rate flag makes this value times
    // iterations over elapsed time, and the inversion turns that into time used over time
    // available: 13.3 us per block reads as about 0.01.
    return benchmark::Counter (kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate
                                                   | benchmark::Counter::kInvert);
}

// The argument record holds pointers into this object's own fields, so a Path has to stay where it
// was built; a bitwise copy would still refer to the first one's floats and buffers.
struct Path
{
    Vorlo_FX_RingMod module;
    float note = 57.0f / 127.0f, pitch = 0.37f, lr = 0.6f, volume = 0.8f, fine = 0.5f, post = 0.62f;
    float wet = 5.0f / 9.0f, ifm = 0.5f, bend = 0.5f, velocity = 1.0f, dry_wet = 1.0f;
    int triggers[67] {};
    float in_l[kBlock], in_r[kBlock], l[kBlock], r[kBlock];
    // Counts samples across calls, so the sine runs on from one block to the next without a jump.
    long phase = 0;
    sorbel::ringmod::SubArgs a;

    Path (int variant, int mode, bool sync) : module (kRate, kBlock, nullptr, variant)
    {
        module.set_Samplerate (kRate);
        a.triggers = triggers;
        a.note = { &note, 0 };
        a.pitch = { &pitch, 0 };
        a.lr = { &lr, 0 };
        a.volume = { &volume, 0 };
        a.fine_post = { &fine, 0 };
        a.pitch_post = { &post, 0 };
        a.wet_gain = { &wet, 0 };
        a.ifm = { &ifm, 0 };
        a.pitch_bend = { &bend, 0 };
        a.v2a_velocity = { &velocity, 0 };
        a.dry_wet = { &dry_wet, 0 };
        a.mode = mode;
        a.osc_sync = sync;
        a.dade = 0.5f;
        a.on = true;
        a.n = kBlock;
        a.left = l;
        a.right = r;
        // 200 blocks are 12,800 samples, about 267 ms of audio. They run in the constructor,
        // before a benchmark enters its timed loop.
        for (int i = 0; i < 200; ++i) // past the mode fade-in, the "On" fade and the wrappers' fades
            block();
    }

    // Refills l and r on each call, so whatever the previous call left there is not filtered
    // again. The timed loops call this method, so their figures include the 64 std::sin
    // evaluations.
    void block() noexcept
    {
        // A 110 Hz input: something to filter, capture and sync to.
        for (int k = 0; k < kBlock; ++k, ++phase)
            l[k] = r[k] = in_l[k] = in_r[k] = (float) (0.5 * std::sin (2.0 * kPi * 110.0 * (double) phase / kRate));
        module.SUB_Filter (a);
    }
};

void sub_effect (benchmark::State& state)
{
    Path p (2, (int) state.range (0), false);
    for (auto _ : state)
    {
        p.block();
        benchmark::DoNotOptimize (p.l[0]);
    }
    state.counters["budget_fraction"] = budget_fraction();
}

void sub_oscillator (benchmark::State& state)
{
    // Mode stays at 5, the wave oscillator; the first argument picks the variant and the second
    // turns sync on when it isn't zero.
    Path p ((int) state.range (0), 5, state.range (1) != 0);
    for (auto _ : state)
    {
        p.block();
        benchmark::DoNotOptimize (p.l[0]);
    }
    state.counters["budget_fraction"] = budget_fraction();
}

// The notch bank (deep, 17 bands at 1 kHz) against 17 juce::dsp::IIR peaking sections per channel.
void notch_bank_vs_juce_iir (benchmark::State& state)
{
    sorbel::ringmod::SubEqualiser bank (true);
    bank.set_Samplerate (kRate);
    // Left uses entries 0 to 16 and right 17 to 33, because each filter keeps the state of a
    // single channel.
    std::array<juce::dsp::IIR::Filter<float>, 34> juce_bands;
    for (int k = 0; k < 17; ++k)
    {
        // Centres run from 1000 Hz to 1059.2 Hz (16 x 3.7 above). Both channels' filters share one
        // coefficient object, while their states stay separate.
        auto c = juce::dsp::IIR::Coefficients<float>::makePeakFilter (kRate, 1000.0f + 3.7f * (float) k, 1.05f,
                                                                         juce::Decibels::decibelsToGain (-8.0f));
        juce_bands[(size_t) k].coefficients = c;
        juce_bands[(size_t) (17 + k)].coefficients = c;
    }
    float l[kBlock], r[kBlock];
    // 0.13 radians per sample is about 993 Hz at 48 kHz, close to the sections' centres.
    for (int k = 0; k < kBlock; ++k)
        l[k] = r[k] = (float) std::sin (0.13 * k);
    using clock = std::chrono::steady_clock;
    clock::duration ours {}, theirs {};
    // Each clock interval spans 64 blocks, which spreads the cost of reading the clock thinly over
    // them.
    constexpr int kRun = 64;
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        for (int i = 0; i < kRun; ++i)
            bank.filter (l, r, kBlock, 0.5f, 0.4f, 0.5f);
        // This one reading ends the bank's interval and starts the JUCE one, so both are measured
        // back to back in every iteration.
        const auto t1 = clock::now();
        for (int i = 0; i < kRun; ++i)
            for (int k = 0; k < 17; ++k)
            {
                auto& fl = juce_bands[(size_t) k];
                auto& fr = juce_bands[(size_t) (17 + k)];
                // A section finishes the whole block in place before the next one starts, which
                // puts the 17 in series.
                for (int s = 0; s < kBlock; ++s)
                {
                    l[s] = fl.processSample (l[s]);
                    r[s] = fr.processSample (r[s]);
                }
            }
        const auto t2 = clock::now();
        benchmark::DoNotOptimize (l);
        benchmark::DoNotOptimize (r);
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    // Each iteration runs kRun blocks per side: 1000 iterations make 64,000 blocks, so a total of
    // 128 ms would be 2 us per block.
    const double blocks = (double) state.iterations() * kRun;
    const double ours_us = std::chrono::duration<double, std::micro> (ours).count() / blocks;
    const double theirs_us = std::chrono::duration<double, std::micro> (theirs).count() / blocks;
    state.counters["bank_us_per_block"] = ours_us;
    state.counters["juce_us_per_block"] = theirs_us;
    // Below 1 the bank is the faster of the two.
    state.counters["ratio"] = ours_us / theirs_us;
}

// The wave oscillator (wave 0, a sine, stereo at 220 Hz) against two juce::dsp::Oscillator with a
// 2048-point lookup table of a sine.
void wave_oscillator_vs_juce_oscillator (benchmark::State& state)
{
    sorbel::ringmod::SubWaveOsc osc (1, kBlock);
    osc.set_Samplerate (kRate);
    sorbel::ringmod::SubWaveOsc::Render render;
    // 220 Hz as steps through a 2048-step cycle: about 9.39 per sample, so one cycle takes about
    // 218.2 samples.
    render.increment = 2048.0 * 220.0 / kRate;
    juce::dsp::Oscillator<float> juce_osc[2];
    for (auto& o : juce_osc)
    {
        o.initialise ([] (float x) { return std::sin (x); }, 2048);
        // Prepared for one channel each, which is why there are two oscillators for stereo.
        o.prepare ({ kRate, (juce::uint32) kBlock, 1 });
        o.setFrequency (220.0f);
    }
    float l[kBlock] {}, r[kBlock] {};
    using clock = std::chrono::steady_clock;
    clock::duration ours {}, theirs {};
    constexpr int kRun = 64;
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        for (int i = 0; i < kRun; ++i)
            osc.render (render, l, r, kBlock);
        const auto t1 = clock::now();
        for (int i = 0; i < kRun; ++i)
        {
            float* ch[2] = { l, r };
            juce::dsp::AudioBlock<float> block (ch, 2, (size_t) kBlock);
            for (int side = 0; side < 2; ++side)
            {
                // Needs a name because the replacing context takes its block by non-const
                // reference; it only views l or r, without copying samples.
                auto one = block.getSingleChannelBlock ((size_t) side);
                juce_osc[side].process (juce::dsp::ProcessContextReplacing<float> (one));
            }
        }
        const auto t2 = clock::now();
        benchmark::DoNotOptimize (l);
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    const double blocks = (double) state.iterations() * kRun;
    const double ours_us = std::chrono::duration<double, std::micro> (ours).count() / blocks;
    const double theirs_us = std::chrono::duration<double, std::micro> (theirs).count() / blocks;
    state.counters["osc_us_per_block"] = ours_us;
    state.counters["juce_us_per_block"] = theirs_us;
    state.counters["ratio"] = ours_us / theirs_us;
}
}

BENCHMARK (sub_effect)->ArgName ("mode")->DenseRange (0, 6);
// Four runs, every variant with sync off and on; the order of the names matches range (0) and
// range (1).
BENCHMARK (sub_oscillator)->ArgNames ({ "variant", "sync" })->ArgsProduct ({ { 3, 4 }, { 0, 1 } });
BENCHMARK (notch_bank_vs_juce_iir);
BENCHMARK (wave_oscillator_vs_juce_oscillator);
