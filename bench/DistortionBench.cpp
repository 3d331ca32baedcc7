// The Distortion module at 16x against JUCE's oversampler with its waveshaper doing a comparable
// 16x fold, in one run with the ratio as a counter, and each side's oversampling alone (so the
// share of the drawn shape's reading shows); the module's base-rate mode; the per-voice
// shaper filter_MONO; and the heap memory of one instance by its piece size.
#include "modules/distortion/HalfBandOversampler.h"
#include "modules/distortion/Vorlo_FX_Distortion.h"
#include "shapes/FastBezier.h"
#include "shapes/ShapeStore.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <malloc.h>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

fast_Bezier& curve_tables()
{
    static fast_Bezier tables;
    return tables;
}

// A curved three-segment transfer shape folded twice (SP 2).
std::unique_ptr<NIRD_SHAPE_Store> bench_shape()
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    s->push_segment ({ 0.0f, 0.0f, 0.8f, 0.3f, 0.4f, 0.6f });
    s->push_segment ({ 0.4f, 0.6f, 0.3f, 0.7f, 0.7f, 0.8f });
    s->push_segment ({ 0.7f, 0.8f, 0.1f, 0.9f, 1.0f, 1.0f });
    s->SP = 2.0f;
    return s;
}

void fill_sine (std::vector<float>& v, double& phase)
{
    for (auto& x : v)
    {
        x = 0.8f * (float) std::sin (phase);
        phase += 2.0 * 3.14159265358979 * 440.0 / kRate;
    }
}

// The same kind of fold the module does (period 4 over the input), with a smooth curve in place
// of the shape: what a JUCE waveshaper would be given for this effect.
float fold_curve (float x)
{
    float y = std::fabs (2.0f * x);
    if (y > 4.0f)
        y = 4.0f * (y * 0.25f - std::floor (y * 0.25f));
    float p = y <= 1.0f ? y : (y <= 2.0f ? 2.0f - y : (y <= 3.0f ? y - 2.0f : 4.0f - y));
    const float v = p * (1.5f - 0.5f * p * p);
    return (y > 2.0f) != (x < 0.0f) ? -v : v;
}

// Heap bytes in use (small blocks and mapped large ones), independent of what the allocator keeps.
double heap_bytes()
{
    const auto info = mallinfo2();
    return (double) info.uordblks + (double) info.hblkhd;
}

// Module (16x) and JUCE oversampler + waveshaper (16x) on the same 64-sample stereo blocks; the
// counters give each side's cost per sample and their ratio.
void distortion16xAgainstJuce (benchmark::State& state)
{
    auto shape = bench_shape();
    Vorlo_FX_Distortion module ((float) kRate, 0.0f, &curve_tables());
    module.set_Samplerate (kRate);

    using OS = juce::dsp::Oversampling<float>;
    OS oversampler (2, 4, OS::filterHalfBandPolyphaseIIR, true, false);
    oversampler.initProcessing (kBlock);
    juce::dsp::WaveShaper<float, float (*) (float)> shaper { fold_curve };
    // The oversamplers alone, up and straight down again.
    OS bare_juce (2, 4, OS::filterHalfBandPolyphaseIIR, true, false);
    bare_juce.initProcessing (kBlock);
    sorbel::distortion::HalfBandOversampler bare_module ((size_t) kBlock);

    std::vector<float> l (kBlock), r (kBlock), jl (kBlock), jr (kBlock), bl (kBlock), br (kBlock);
    const float one = 1.0f;
    double phase = 0.0;
    double module_ns = 0.0, juce_ns = 0.0, module_os_ns = 0.0, juce_os_ns = 0.0;
    using clock = std::chrono::steady_clock;

    for (auto _ : state)
    {
        fill_sine (l, phase);
        r = l;
        jl = l;
        jr = l;

        const auto t0 = clock::now();
        std::unique_ptr<NIRD_SHAPE_Store> display (module.filter (l.data(), r.data(), shape.get(), 1.0f, true, 1.0, &one, 0,
                                                                  true, 1.0f, &one, 0, true, kBlock, nullptr));
        const auto t1 = clock::now();
        float* channels[2] = { jl.data(), jr.data() };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) kBlock);
        auto up = oversampler.processSamplesUp (block);
        shaper.process (juce::dsp::ProcessContextReplacing<float> (up));
        oversampler.processSamplesDown (block);
        const auto t2 = clock::now();

        bl = jl;
        br = jr;
        float* bare[2] = { bl.data(), br.data() };
        juce::dsp::AudioBlock<float> bare_block (bare, 2, (size_t) kBlock);
        const auto t3 = clock::now();
        bare_module.processSamplesUp (bare_block);
        bare_module.processSamplesDown (bare_block);
        const auto t4 = clock::now();
        bare_juce.processSamplesUp (bare_block);
        bare_juce.processSamplesDown (bare_block);
        const auto t5 = clock::now();

        module_ns += (double) std::chrono::duration_cast<std::chrono::nanoseconds> (t1 - t0).count();
        juce_ns += (double) std::chrono::duration_cast<std::chrono::nanoseconds> (t2 - t1).count();
        module_os_ns += (double) std::chrono::duration_cast<std::chrono::nanoseconds> (t4 - t3).count();
        juce_os_ns += (double) std::chrono::duration_cast<std::chrono::nanoseconds> (t5 - t4).count();
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (jl.data());
    }
    const double samples = (double) state.iterations() * kBlock;
    state.counters["module_ns_per_sample"] = module_ns / samples;
    state.counters["juce_ns_per_sample"] = juce_ns / samples;
    state.counters["module_over_juce"] = module_ns / std::max (1.0, juce_ns);
    state.counters["module_oversampling_ns_per_sample"] = module_os_ns / samples;
    state.counters["juce_oversampling_ns_per_sample"] = juce_os_ns / samples;
    state.SetItemsProcessed (state.iterations() * kBlock);
}

// The module alone, base rate (0) or 16x (1): stereo 64-sample blocks at 48 kHz. With the second
// argument set, the shape is marked as changed every other block, as a running slot's node does
// when it takes back each display curve (crossfade and display curve every other block).
void distortionModule (benchmark::State& state)
{
    const bool x4 = state.range (0) != 0;
    const bool display_loop = state.range (1) != 0;
    int block = 0;
    auto shape = bench_shape();
    Vorlo_FX_Distortion module ((float) kRate, 0.0f, &curve_tables());
    module.set_Samplerate (kRate);
    std::vector<float> l (kBlock), r (kBlock);
    const float one = 1.0f;
    double phase = 0.0;
    for (auto _ : state)
    {
        fill_sine (l, phase);
        r = l;
        if (display_loop && (++block & 1) == 0)
            Vorlo_FX_Distortion::set_changed_mark (shape.get(), 1.0f);
        std::unique_ptr<NIRD_SHAPE_Store> display (module.filter (l.data(), r.data(), shape.get(), 1.0f, x4, 1.0, &one, 0,
                                                                  true, 1.0f, &one, 0, true, kBlock, nullptr));
        benchmark::DoNotOptimize (l.data());
    }
    state.counters["budget_us"] = 1e6 * kBlock / kRate;
    state.SetItemsProcessed (state.iterations() * kBlock);
}

// One oscillator voice through filter_MONO, base rate (0) or 16x (1), with a voice shaper built
// for 64-sample chunks as the oscillator engine builds them.
void voiceShaperMono (benchmark::State& state)
{
    const bool x4 = state.range (0) != 0;
    auto shape = bench_shape();
    Vorlo_FX_Distortion shaper ((float) kRate, 0.0f, &curve_tables(), kBlock);
    shaper.set_Samplerate (kRate);
    std::vector<float> x (kBlock);
    const float one = 1.0f;
    double phase = 0.0;
    for (auto _ : state)
    {
        fill_sine (x, phase);
        shaper.filter_MONO (x.data(), shape.get(), 1.0f, x4, 1.0, &one, 0, 1.5f, &one, 0, true, kBlock, 0.0f);
        benchmark::DoNotOptimize (x.data());
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
}

// Heap memory taken by 111 instances (one main and two banks of 55 voice shapers, as the
// oscillator engine holds them), by piece size: 7072 (the default) or 64.
void distortionInstanceMemory (benchmark::State& state)
{
    const int max_block = (int) state.range (0);
    double per_instance = 0.0;
    for (auto _ : state)
    {
        const double before = heap_bytes();
        std::vector<std::unique_ptr<Vorlo_FX_Distortion>> shapers;
        for (int i = 0; i < 111; ++i)
        {
            shapers.push_back (std::make_unique<Vorlo_FX_Distortion> ((float) kRate, 0.0f, &curve_tables(), max_block));
            shapers.back()->set_Samplerate (kRate);
        }
        per_instance = (heap_bytes() - before) / 111.0;
        benchmark::DoNotOptimize (shapers.data());
    }
    state.counters["heap_kib_per_instance"] = per_instance / 1024.0;
}
}

namespace
{
// The call that takes up a changed transfer shape (a node's new morph result after a shape swap):
// argument 0 builds the curve and its display curve there, on the audio thread; 1 takes the curve
// made ahead (untimed, as the job worker makes it) by pointer. The smallest time of the
// iterations ("take_us").
void distortionShapeTake (benchmark::State& state)
{
    const bool ahead = state.range (0) != 0;
    Vorlo_FX_Distortion d ((float) kRate, 0.0f, &curve_tables());
    d.set_Samplerate (kRate);
    std::vector<float> l ((size_t) kBlock), r ((size_t) kBlock);
    double phase = 0.0;
    const float wet = 1.0f, mix = 1.0f;
    std::unique_ptr<NIRD_SHAPE_Store> shapes[2] = { bench_shape(), bench_shape() };
    shapes[1]->segments_for_edit()[1].c1 = 0.9f;
    const auto call = [&] (NIRD_SHAPE_Store* shape) {
        fill_sine (l, phase);
        r = l;
        return std::unique_ptr<NIRD_SHAPE_Store> (d.filter (l.data(), r.data(), shape, 0.8f, false, 1.0, &wet, 0, true, 1.0f,
                                                            &mix, 0, true, kBlock, nullptr));
    };
    for (int k = 0; k < 20; ++k)
        call (shapes[0].get());
    double take = 1.0;
    int next = 1;
    for (auto _ : state)
    {
        state.PauseTiming();
        NIRD_SHAPE_Store* shape = shapes[(size_t) next].get();
        NIRD_SHAPE_Store* old_shape = shapes[(size_t) (1 - next)].get();
        next = 1 - next;
        for (int k = 0; k < 4; ++k) // past the crossfade of the previous take
            call (old_shape);
        std::unique_ptr<sorbel::distortion::PreparedCurve> made;
        if (ahead)
        {
            made = d.prepare_curve (*shape, 0.8f);
            d.offer_curve (made); // `made` now holds what the module gave back
        }
        Vorlo_FX_Distortion::set_changed_mark (shape, 1.0f);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        auto display = call (shape);
        take = std::min (take, std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        state.PauseTiming();
        display.reset();
        made.reset();
        state.ResumeTiming();
    }
    state.counters["take_us"] = 1e6 * take;
}
}

BENCHMARK (distortion16xAgainstJuce)->Unit (benchmark::kMicrosecond);
BENCHMARK (distortionModule)->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (voiceShaperMono)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (distortionShapeTake)->Arg (0)->Arg (1)->Iterations (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (distortionInstanceMemory)->Arg (Vorlo_FX_Distortion::kDefaultMaxOversampledBlock)->Arg (64)->Iterations (1)->Unit (benchmark::kMillisecond);
