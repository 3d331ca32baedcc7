// The oscillator render core's cost: one voice per mode (0 to 5) at the base rate and through
// the voice shaper's 16x oversampler, and the whole plug-in with the built-in document playing an
// 8-note chord of 7 voices with the oscillator warp off and on in each mode (real-time factor,
// and the render core's share of the whole as the time it adds).
#include "BlockTimer.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/slot/Engine_FX.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "plugin/PluginProcessor.h"
#include "shapes/FastBezier.h"
#include "shapes/ShapeStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;

fast_Bezier& tables()
{
    static fast_Bezier t;
    return t;
}

// One voice (side 0, slot 0) at 220 Hz through the render entry, one second per iteration.
void BM_RenderCoreVoice (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    const bool oversampled = state.range (1) != 0;
    Vorlo_FX_RingMod m (kRate, 64, &tables(), 1);
    m.set_Samplerate (kRate);
    NIRD_SHAPE_Store shape;
    shape.push_segment ({ 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f }); // a triangle curve
    shape.push_segment ({ 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f });
    shape.SP = 2.0f;

    sorbel::ringmod::core::WarpRenderCall call;
    call.lane = m.lanes->select (0);
    call.shape = &shape;
    call.amount = 0.7f;
    call.mode = mode;
    call.oversampled = oversampled;
    call.shaper_on = true;
    call.ratio_flags = sorbel::ringmod::core::kRatio3to2;
    call.modulator_ratio = 1.5;
    m.lanes->reader (0, 0, call.lane).set_pitch (std::llround (std::log2 (220.0 * 2048.0 / kRate) * 65536.0));
    float out[64];
    call.out = out;
    call.n = 64;
    for (int i = 0; i < 100; ++i)
        m.UNISON_render_osc_with_warp (call);

    constexpr int kBlocks = 750;
    const double cpu = time_blocks (state, kBlocks, [&] {
        m.UNISON_render_osc_with_warp (call);
        benchmark::DoNotOptimize (out[0]);
    });
    state.counters["realtime_x"] = (double) state.iterations() * (kBlocks * 64 / kRate) / cpu;
    state.counters["ns_per_sample"] = cpu * 1e9 / ((double) state.iterations() * kBlocks * 64);
}
BENCHMARK (BM_RenderCoreVoice)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 0, 1 } })->Unit (benchmark::kMillisecond);

// Seconds of CPU per second of audio for the whole plug-in playing the chord; mode < 0: warp off.
double plugin_chord_seconds (int mode, bool perOsc, int iterations)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, 512);
    for (auto* param : p.getParameters())
    {
        const auto name = param->getName (100);
        if (name == "Unison-x Voice Number")
            param->setValue (5.0f / 53.0f); // 7 voices
        else if (name == "Unison-x Unison")
            param->setValue (0.4f);
        else if (name == "Osc Warp On")
            param->setValue (mode >= 0 ? 1.0f : 0.0f);
        else if (name == "Warp Mode")
            param->setValue (std::max (0, mode) / 15.0f);
        else if (name == "Ws Per Osc")
            param->setValue (perOsc ? 1.0f : 0.0f);
    }
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer start, none;
    int i = 0;
    for (int note : { 48, 52, 55, 59, 62, 65, 69, 72 })
        start.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 10 * i++);
    p.processBlock (buffer, start);
    for (int b = 0; b < 40; ++b)
        p.processBlock (buffer, none);

    constexpr int kBlocks = 94; // about one second
    double cpu = 0.0;
    for (int it = 0; it < iterations; ++it)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < kBlocks; ++b)
        {
            buffer.clear();
            p.processBlock (buffer, none);
            benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
        }
        cpu += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }
    return cpu / (iterations * kBlocks * 512 / kRate);
}

void BM_PluginChord8x7Warp (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    const bool perOsc = state.range (1) != 0;
    double off = 0.0, on = 0.0;
    for (auto _ : state)
    {
        off = plugin_chord_seconds (-1, false, 3);
        on = plugin_chord_seconds (mode, perOsc, 3);
    }
    state.counters["realtime_x"] = 1.0 / on;
    state.counters["realtime_x_warp_off"] = 1.0 / off;
    state.counters["core_share"] = std::max (0.0, (on - off) / on);
}
BENCHMARK (BM_PluginChord8x7Warp)
    ->Args ({ 0, 0 })->Args ({ 0, 1 })->Args ({ 1, 1 })->Args ({ 2, 1 })->Args ({ 3, 1 })->Args ({ 4, 1 })->Args ({ 5, 1 })
    ->Iterations (1)->Unit (benchmark::kMillisecond);
}
