// The cost of the render core's modes 6 to 15 and of the bowed string at 48 kHz, as fractions of
// the real-time budget: one voice through the render entry, and an 8-note chord of 7 unison
// voices through the unison renderer. Beside them, the resonator banks against the same work
// done with JUCE's filters: BODY's 8 and MODAL's 12 band-passes and DISPERSION's 8 all-passes
// against as many juce::dsp::IIR::Filter sections, STRING's loop against a Lagrange
// juce::dsp::DelayLine feeding a 16-tap juce::dsp::FIR::Filter. A mode's own share is its voice
// cost less the plain tone's.
#include "BlockTimer.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "modules/ringmod/core/ModeKernels.h"
#include "modules/ringmod/core/ModeState.h"
#include "shapes/FastBezier.h"
#include "shapes/ShapeStore.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlocks = 750; // one second of audio

fast_Bezier& tables()
{
    static fast_Bezier t;
    return t;
}

NIRD_SHAPE_Store& curve()
{
    static NIRD_SHAPE_Store shape = [] {
        NIRD_SHAPE_Store s;
        s.push_segment ({ 0.0f, 0.2f, 0.5f, 0.5f, 0.5f, 1.0f });
        s.push_segment ({ 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.4f });
        return s;
    }();
    return shape;
}

// CPU seconds for one second of one voice at 220 Hz; mode -1: the plain tone (core off), -2:
// the plain tone with the bowed string.
double voice_seconds (int mode)
{
    Vorlo_FX_RingMod m (kRate, 64, &tables(), 1);
    m.set_Samplerate (kRate);
    sorbel::ringmod::core::WarpRenderCall call;
    call.lane = m.lanes->select (0);
    call.shape = &curve();
    call.amount = 0.7f;
    call.mode = std::max (0, mode);
    call.core_on = mode >= 0;
    call.shaper_on = true;
    m.lanes->reader (0, 0, call.lane).set_pitch (std::llround (std::log2 (220.0 * 2048.0 / kRate) * 65536.0));
    SORBEL_WarpCurveVoiceValues values;
    values.active = true;
    values.modulation_target = 1;
    values.modulation_amount = 0.3f;
    call.values = &values;
    const bool bow = mode == -2;
    if (bow)
    {
        m.bow_switch = true;
        m.bowed->enabled = true;
        m.bowed->set_rate (kRate);
    }
    float out[64];
    call.out = out;
    call.n = 64;
    auto block = [&] {
        if (bow)
            m.bowed->next_frame();
        m.UNISON_render_osc_with_warp (call);
        benchmark::DoNotOptimize (out[0]);
    };
    for (int i = 0; i < 100; ++i)
        block();
    const auto t0 = std::chrono::steady_clock::now();
    for (int b = 0; b < kBlocks; ++b)
        block();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
}

void BM_ModeVoice (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    double cpu = 0.0, plain = 0.0;
    for (auto _ : state)
    {
        cpu += voice_seconds (mode);
        plain += voice_seconds (-1);
    }
    const double n = (double) state.iterations();
    state.counters["budget_fraction"] = cpu / n;          // CPU seconds per audio second
    state.counters["own_ns_per_sample"] = (cpu - plain) * 1e9 / (n * kBlocks * 64);
}
// 6..15: the modes; -2: the plain tone with the bowed string.
BENCHMARK (BM_ModeVoice)->DenseRange (6, 15)->Arg (-2)->Unit (benchmark::kMillisecond)->Iterations (3);

void BM_ModeChord (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    Vorlo_FX_RingMod engine (kRate, 64, &tables(), 1);
    engine.set_Samplerate (kRate);
    std::vector<sorbel::ShotNote> held;
    const int notes[8] = { 48, 52, 55, 59, 62, 65, 69, 72 };
    for (int i = 0; i < 8; ++i)
        held.push_back ({ notes[i], (juce::uint32) i + 1 });
    engine.SEND_MIDISHOT_NOTE_TO_SORBEL (held);
    float left[64] = {}, right[64] = {};
    sorbel::ringmod::UnisonArgs a;
    a.left = left;
    a.right = right;
    a.n = 64;
    a.unison_count = 7;
    a.unison_depth = 0.4f;
    a.random_phase = 1.0f;
    a.shaper_on = true;
    a.shaper_shape = &curve();
    a.shaper_st = 0.7f;
    a.warp_mode = mode;
    a.curve_on = true;
    a.curve_shape = &curve();
    a.c1 = true;
    for (int i = 0; i < 100; ++i)
        engine.UNISON_filter (a);
    const double cpu = time_blocks (state, kBlocks, [&] {
        engine.UNISON_filter (a);
        benchmark::DoNotOptimize (left[0]);
    });
    state.counters["budget_fraction"] = cpu / (double) state.iterations();
}
BENCHMARK (BM_ModeChord)->DenseRange (6, 15)->Unit (benchmark::kMillisecond)->Iterations (2);

std::vector<float> noise (int n)
{
    std::vector<float> x ((size_t) n);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    for (auto& v : x)
        v = u (rng);
    return x;
}

// `count` JUCE band-passes (or all-passes in a cascade) over one second, ns per sample.
void BM_JuceSections (benchmark::State& state)
{
    const int count = (int) state.range (0);
    const bool allpass = state.range (1) != 0;
    std::vector<juce::dsp::IIR::Filter<float>> filters ((size_t) count);
    for (int k = 0; k < count; ++k)
    {
        const double f = 220.0 * (k + 1);
        filters[(size_t) k].coefficients = allpass ? juce::dsp::IIR::Coefficients<float>::makeAllPass (kRate, f, 0.7)
                                                   : juce::dsp::IIR::Coefficients<float>::makeBandPass (kRate, f, 8.0);
    }
    const auto in = noise (kBlocks * 64);
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (float x : in)
        {
            float y = 0.0f;
            if (allpass)
            {
                y = x;
                for (auto& f : filters)
                    y = f.processSample (y);
            }
            else
                for (auto& f : filters)
                    y += f.processSample (x);
            sink += y;
        }
        benchmark::DoNotOptimize (sink);
    }
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * in.size(),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_JuceSections)->Args ({ 8, 0 })->Args ({ 12, 0 })->Args ({ 8, 1 })->Unit (benchmark::kMillisecond);

// A string loop the JUCE way: a Lagrange delay line at the loop length feeding a 16-tap FIR,
// fed back; ns per sample.
void BM_JuceStringLoop (benchmark::State& state)
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> line (8192);
    juce::dsp::ProcessSpec setup { kRate, 64, 1 };
    line.prepare (setup);
    line.setDelay (218.18f);
    std::vector<float> taps (16);
    for (int k = 0; k < 16; ++k)
        taps[(size_t) k] = 0.9f / 16.0f * (0.5f + 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) (k - 7.5f) / 16.0f));
    juce::dsp::FIR::Filter<float> fir (new juce::dsp::FIR::Coefficients<float> (taps.data(), taps.size()));
    fir.prepare (setup);
    const auto in = noise (kBlocks * 64);
    float sink = 0.0f, y = 0.0f;
    for (auto _ : state)
    {
        for (float x : in)
        {
            line.pushSample (0, 0.12f * x + 0.95f * y);
            y = fir.processSample (line.popSample (0));
            sink += y;
        }
        benchmark::DoNotOptimize (sink);
    }
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * in.size(),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_JuceStringLoop)->Unit (benchmark::kMillisecond);

// STRING's loop alone once its filter has arrived (the kernel the mode runs then): 16 taps read
// with linear interpolation across the loop and weighted, the saturation and the write back, at
// the same 218.18-sample loop as the JUCE loop above; ns per sample. The difference to the JUCE
// loop is the reading: sixteen interpolated reads spread over the line against one Lagrange
// read feeding a FIR over its own 16 most recent values.
void BM_StringLoopKernel (benchmark::State& state)
{
    namespace core = sorbel::ringmod::core;
    auto record = std::make_unique<core::StringRecord>();
    record->initialised = true;
    record->length = record->previous_length = 218.18;
    for (int k = 0; k < core::StringRecord::kTaps; ++k)
        record->coef[k] = 0.9f / 16.0f * (0.5f + 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) (k - 7.5f) / 16.0f));
    record->norm = 0.8f;
    core::StringLoop loop;
    core::make_string_taps (record->length, loop.taps);
    loop.saturation = 0.3f;
    loop.feedback = 0.95f;
    loop.tap_gain = 1.2f;
    const auto in = noise (kBlocks * 64);
    alignas (16) float out[64];
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (size_t b = 0; b < in.size(); b += 64)
        {
            core::string_loop (*record, loop, in.data() + b, 0, 64, out);
            sink += out[63];
        }
        benchmark::DoNotOptimize (sink);
    }
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * in.size(),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_StringLoopKernel)->Unit (benchmark::kMillisecond);
}
