// The multi-effect per 64-sample sub-block at 48 kHz: each kind and the setting crossfade as a
// fraction of the real-time budget, and three kinds against a JUCE counterpart ("ratio" is ours /
// theirs).
#include "modules/multifx/MultiFxCommon.h"
#include "modules/multifx/SORBEL_MultiFX.h"
#include "modules/multifx/SORBEL_ZIV_DELAY.h"
#include "SideBySide.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr double kBudgetNs = 1.0e9 * kBlock / kRate;

// The test signal (two partials per side), precomputed so that a block costs only its copy.
struct Source
{
    static constexpr size_t kLength = 1 << 16;
    std::vector<float> left, right;
    Source() : left (kLength), right (kLength)
    {
        for (size_t t = 0; t < kLength; ++t)
        {
            left[t] = 0.3f * std::sin (0.031f * (float) t) + 0.1f * std::sin (0.77f * (float) t);
            right[t] = 0.3f * std::sin (0.029f * (float) t) + 0.1f * std::sin (0.53f * (float) t);
        }
    }
    static const Source& get()
    {
        static const Source s;
        return s;
    }
};

struct Stereo
{
    std::array<float, kBlock> left {}, right {};
    size_t t = 0;

    // The next block of the test signal.
    void fill()
    {
        const Source& s = Source::get();
        std::copy_n (s.left.begin() + (long) t, kBlock, left.begin());
        std::copy_n (s.right.begin() + (long) t, kBlock, right.begin());
        t = (t + kBlock) % Source::kLength;
    }
};

// A slowly moving per-sample "FREQ" (one value per sample of the block).
struct Sweep
{
    std::array<float, kBlock> values {};
    int64_t t = 0;
    const float* next()
    {
        for (auto& v : values)
            v = 0.5f + 0.4f * std::sin (2.0f * 3.14159265f * 0.5f * (float) (t++ % 96000) / (float) kRate);
        return values.data();
    }
};

// The kind against its counterpart, with the kind's share of the block's budget.
template <typename A, typename B>
void side_by_side_budget (benchmark::State& state, A&& ours, B&& theirs)
{
    side_by_side (state, ours, theirs);
    state.counters["budget_fraction"] = state.counters["ours_ns"] / kBudgetNs;
}

juce::dsp::ProcessSpec stereo_setup() { return { kRate, (juce::uint32) kBlock, 2 }; }

void run_kind (SORBEL_MultiFX& fx, Stereo& s, int kind, const float* freq, int64_t stride, int selector, bool stereo = true)
{
    const float one = 1.0f;
    s.fill();
    fx.filter (s.left.data(), s.right.data(), kind, freq, stride, selector, false, stereo, false, &one, 0, &one, 0, true, kBlock);
    benchmark::DoNotOptimize (s.left.data());
}

// Every kind, constant (arg 1 = 0) or per-sample (1) "FREQ", as a share of the block's budget.
void BM_MultiFx_Kind (benchmark::State& state)
{
    const int kind = (int) state.range (0);
    const bool perSample = state.range (1) != 0;
    SORBEL_MultiFX fx (kRate, kBlock);
    Stereo s;
    Sweep sweep;
    const float constant = 0.6f;
    using clk = std::chrono::steady_clock;
    double total = 0.0;
    for (auto _ : state)
    {
        const float* freq = perSample ? sweep.next() : &constant;
        const auto t0 = clk::now();
        run_kind (fx, s, kind, freq, perSample ? 1 : 0, 7);
        total += std::chrono::duration<double, std::nano> (clk::now() - t0).count();
    }
    state.counters["budget_fraction"] = total / (double) state.iterations() / kBudgetNs;
    state.SetLabel (perSample ? "per-sample FREQ" : "constant FREQ");
}

// The 25 ms crossfade running all the time: the selector changes as soon as a fade ends.
void BM_MultiFx_Crossfade (benchmark::State& state)
{
    SORBEL_MultiFX fx (kRate, kBlock);
    Stereo s;
    const float freq = 0.6f;
    int selector = 0;
    using clk = std::chrono::steady_clock;
    double total = 0.0;
    for (auto _ : state)
    {
        if (fx.get_crossfade_state() == SORBEL_MultiFX::idle)
            selector = (selector + 5) % 12;
        const auto t0 = clk::now();
        run_kind (fx, s, (int) state.range (0), &freq, 0, selector);
        total += std::chrono::duration<double, std::nano> (clk::now() - t0).count();
    }
    state.counters["budget_fraction"] = total / (double) state.iterations() / kBudgetNs;
}

void BM_MultiFx_NPhase_vs_JucePhaser (benchmark::State& state)
{
    SORBEL_MultiFX fx (kRate, kBlock);
    Stereo ours, theirs;
    Sweep sweep;
    juce::dsp::Phaser<float> phaser;
    phaser.prepare (stereo_setup());
    phaser.setRate (0.5f);
    phaser.setDepth (0.8f);
    phaser.setCentreFrequency (1000.0f);
    phaser.setFeedback (0.5f);
    phaser.setMix (0.5f);
    side_by_side_budget (
        state, [&] { run_kind (fx, ours, SORBEL_MultiFX::N_PHASE, sweep.next(), 1, 9); },
        [&] {
            theirs.fill();
            float* ch[2] = { theirs.left.data(), theirs.right.data() };
            juce::dsp::AudioBlock<float> block (ch, 2, (size_t) kBlock);
            phaser.process (juce::dsp::ProcessContextReplacing<float> (block));
            benchmark::DoNotOptimize (theirs.left.data());
        });
}

void BM_MultiFx_AFlange_vs_JuceChorus (benchmark::State& state)
{
    SORBEL_MultiFX fx (kRate, kBlock);
    Stereo ours, theirs;
    Sweep sweep;
    juce::dsp::Chorus<float> chorus;
    chorus.prepare (stereo_setup());
    chorus.setRate (0.5f);
    chorus.setDepth (0.5f);
    chorus.setCentreDelay (7.0f);
    chorus.setFeedback (0.5f);
    chorus.setMix (0.5f);
    side_by_side_budget (
        state, [&] { run_kind (fx, ours, SORBEL_MultiFX::A_FLANGE, sweep.next(), 1, 9); },
        [&] {
            theirs.fill();
            float* ch[2] = { theirs.left.data(), theirs.right.data() };
            juce::dsp::AudioBlock<float> block (ch, 2, (size_t) kBlock);
            chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
            benchmark::DoNotOptimize (theirs.left.data());
        });
}

// A-FLANGE's delay-line work alone against the chorus's: per sample its four four-point taps
// (two per side, near the kind's tap positions for the swept "FREQ") and one write, against JUCE's
// linear-interpolating delay line read once per side with the delay set per sample, as the
// chorus does. Shows what the two cubic taps cost beyond the chorus's one linear tap.
void BM_MultiFx_AFlangeTaps_vs_JuceLinearTaps (benchmark::State& state)
{
    SORBEL_ZIV_DELAY line (sorbel::multifx::line_length (kRate, 0.1f));
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> theirs_line (4800);
    theirs_line.prepare (stereo_setup());
    Stereo ours, theirs;
    Sweep sweep;
    static constexpr int channels[4] = { 0, 0, 1, 1 };
    float sink = 0.0f;
    side_by_side_budget (
        state,
        [&] {
            ours.fill();
            const float* freq = sweep.next();
            for (int i = 0; i < kBlock; ++i)
            {
                const double T = kRate / sorbel::multifx::base_frequency (kRate, 0.55f * freq[i]);
                const double d[4] = { T * 0.57, T * 1.3, 1.11 * T * 0.57, 0.89 * T * 1.3 };
                float tap[4];
                line.read_x4 (channels, d, tap);
                line.write (ours.left[(size_t) i] + 0.5f * tap[0], ours.right[(size_t) i] + 0.5f * tap[2]);
                sink += tap[1] + tap[3];
            }
            benchmark::DoNotOptimize (sink);
        },
        [&] {
            theirs.fill();
            const float* freq = sweep.next();
            for (int i = 0; i < kBlock; ++i)
            {
                const float delay = 20.0f + 300.0f * freq[i];
                for (int ch = 0; ch < 2; ++ch)
                {
                    theirs_line.setDelay (delay);
                    const float tap = theirs_line.popSample (ch);
                    theirs_line.pushSample (ch, (ch == 0 ? theirs.left : theirs.right)[(size_t) i] + 0.5f * tap);
                    sink += tap;
                }
            }
            benchmark::DoNotOptimize (sink);
        });
}

// BELL against four JUCE peaking sections per channel, redesigned once per block (arg 0) or
// for every sample (arg 1), as the kind does for a constant or a per-sample "FREQ". The peer
// designs four sections shared by both sides; BELL with STEREO gives each side its own centres
// (eight designs): arg 2 is arg 1 with STEREO off, four designs like the peer's.
void BM_MultiFx_Bell_vs_JuceIIR (benchmark::State& state)
{
    const bool perSample = state.range (0) != 0;
    const bool stereo = state.range (0) != 2;
    SORBEL_MultiFX fx (kRate, kBlock);
    Stereo ours, theirs;
    Sweep sweep;
    std::array<std::array<juce::dsp::IIR::Filter<float>, 4>, 2> filters;
    juce::dsp::ProcessSpec mono { kRate, (juce::uint32) kBlock, 1 };
    for (auto& side : filters)
        for (auto& f : side)
            f.prepare (mono);
    float constant = 0.6f;
    const auto design = [&] (float x)
    {
        const float f = (2500.0f - 10.0f) * x + 10.0f;
        for (int k = 0; k < 4; ++k)
        {
            auto c = juce::dsp::IIR::Coefficients<float>::makePeakFilter (kRate, f + 3.7f * (float) k, 1.0f,
                                                                          juce::Decibels::decibelsToGain (2.0f));
            filters[0][(size_t) k].coefficients = c;
            filters[1][(size_t) k].coefficients = c;
        }
    };
    side_by_side_budget (
        state,
        [&] {
            if (perSample)
                run_kind (fx, ours, SORBEL_MultiFX::BELL, sweep.next(), 1, 9, stereo);
            else
            {
                constant = constant > 0.9f ? 0.1f : constant + 0.001f; // a new frequency every block
                run_kind (fx, ours, SORBEL_MultiFX::BELL, &constant, 0, 9, stereo);
            }
        },
        [&] {
            theirs.fill();
            if (perSample)
            {
                const float* x = sweep.values.data();
                for (size_t i = 0; i < (size_t) kBlock; ++i)
                {
                    design (x[i]);
                    for (auto& f : filters[0])
                        theirs.left[i] = f.processSample (theirs.left[i]);
                    for (auto& f : filters[1])
                        theirs.right[i] = f.processSample (theirs.right[i]);
                }
            }
            else
            {
                design (constant);
                for (size_t ch = 0; ch < 2; ++ch)
                {
                    float* data = ch == 0 ? theirs.left.data() : theirs.right.data();
                    for (auto& f : filters[ch])
                    {
                        juce::dsp::AudioBlock<float> block (&data, 1, (size_t) kBlock);
                        f.process (juce::dsp::ProcessContextReplacing<float> (block));
                    }
                }
            }
            benchmark::DoNotOptimize (theirs.left.data());
        });
    state.SetLabel (! perSample ? "new FREQ per block" : stereo ? "per-sample FREQ" : "per-sample FREQ, STEREO off");
}
}

BENCHMARK (BM_MultiFx_Kind)->ArgsProduct ({ benchmark::CreateDenseRange (0, 13, 1), { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MultiFx_Crossfade)->Arg (SORBEL_MultiFX::A_FLANGE)->Arg (SORBEL_MultiFX::SUB)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MultiFx_NPhase_vs_JucePhaser)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MultiFx_AFlange_vs_JuceChorus)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MultiFx_AFlangeTaps_vs_JuceLinearTaps)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MultiFx_Bell_vs_JuceIIR)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
