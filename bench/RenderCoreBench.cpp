// The oscillator render core's cost: one voice per mode (0 to 5) at the base rate and through
// the voice shaper's 16x oversampler, and the whole plug-in with the built-in document playing an
// 8-note chord of 7 voices with the oscillator warp off and on in each mode (real-time factor).
#include "BlockTimer.h"
#include "PluginChord.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "modules/ringmod/core/FmSteps.h"
#include "plugin/PluginProcessor.h"
#include "shapes/FastBezier.h"
#include "shapes/ShapeStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

fast_Bezier& tables()
{
    static fast_Bezier t;
    return t;
}

// The render call of one voice (side 0, slot 0) of m at 220 Hz in a mode, playing a triangle
// curve; the caller gives it its output.
sorbel::ringmod::core::WarpRenderCall voice_call (Vorlo_FX_RingMod& m, NIRD_SHAPE_Store& shape, int mode, bool oversampled)
{
    m.set_Samplerate (kRate);
    shape.push_segment ({ 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f });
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
    return call;
}

// One voice through the render entry, one second per iteration.
void BM_RenderCoreVoice (benchmark::State& state)
{
    Vorlo_FX_RingMod m (kRate, 64, &tables(), 1);
    NIRD_SHAPE_Store shape;
    auto call = voice_call (m, shape, (int) state.range (0), state.range (1) != 0);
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

// The whole plug-in playing the chord: warp off (mode -1), and warp on in every mode without and
// with "Ws Per Osc". Real-time factor from the thread's CPU time.
void BM_PluginChord8x7Warp (benchmark::State& state)
{
    PluginChordSetup setup;
    setup.warp_mode = (int) state.range (0);
    setup.per_osc = state.range (1) != 0;
    PluginChordPlayer player (setup);
    constexpr int kBlocks = 94; // about one second
    double cpu = 0.0;
    for (auto _ : state)
        cpu += player.render (kBlocks);
    state.counters["realtime_x"] = (double) state.iterations() * PluginChordPlayer::audio_seconds (kBlocks) / cpu;
}
BENCHMARK (BM_PluginChord8x7Warp)
    ->Args ({ -1, 0 })->ArgsProduct ({ benchmark::CreateDenseRange (0, 15, 1), { 0, 1 } })
    ->Unit (benchmark::kMillisecond);

// The built-in patch as it loads (2 unison voices per note, warp off): 8 notes, 1 note, and no
// note at all (the idle instance, effects resting), in percent of one core.
void BM_PluginBuiltinPatch (benchmark::State& state)
{
    PluginChordSetup setup;
    setup.builtin = true;
    const int notes = (int) state.range (0);
    if (notes == 1)
        setup.notes = { 60 };
    else if (notes == 0)
        setup.notes.clear();
    PluginChordPlayer player (setup);
    constexpr int kBlocks = 94;
    double cpu = 0.0;
    for (auto _ : state)
        cpu += player.render (kBlocks);
    state.counters["core_pct"] = 100.0 * cpu / ((double) state.iterations() * PluginChordPlayer::audio_seconds (kBlocks));
}
BENCHMARK (BM_PluginBuiltinPatch)->Arg (8)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
}

namespace
{
// The render dumps below run only when SORBEL_RENDER_DIR names their folder.
const char* render_dir (benchmark::State& state)
{
    const char* dir = std::getenv ("SORBEL_RENDER_DIR");
    if (dir == nullptr)
        state.SkipWithError ("SORBEL_RENDER_DIR is not set: nothing to write");
    return dir;
}

void write_raw (const std::string& name, const std::vector<float>& rendered)
{
    if (FILE* file = std::fopen (name.c_str(), "wb"))
    {
        std::fwrite (rendered.data(), sizeof (float), rendered.size(), file);
        std::fclose (file);
    }
}

// Not a timing: the chord's output in every mode 0 to 15 (with and without "Ws Per Osc") written as raw
// floats into the folder SORBEL_RENDER_DIR names, so that two builds' renders can be compared
// sample by sample.
void BM_PluginChordWarpRender (benchmark::State& state)
{
    const char* dir = render_dir (state);
    if (dir == nullptr)
        return;
    const int mode = (int) state.range (0);
    const bool per_osc = state.range (1) != 0;
    std::vector<float> rendered;
    for (auto _ : state)
    {
        PluginChordSetup setup;
        setup.warp_mode = mode;
        setup.per_osc = per_osc;
        PluginChordPlayer player (setup);
        rendered.clear();
        juce::MidiBuffer none;
        for (int b = 0; b < 60; ++b)
        {
            player.buffer.clear();
            player.p.processBlock (player.buffer, none);
            for (int ch = 0; ch < 2; ++ch)
                rendered.insert (rendered.end(), player.buffer.getReadPointer (ch),
                                 player.buffer.getReadPointer (ch) + player.buffer.getNumSamples());
        }
    }
    write_raw (std::string (dir) + "/chord_" + std::to_string (mode) + "_" + std::to_string (per_osc ? 1 : 0) + ".raw", rendered);
}
BENCHMARK (BM_PluginChordWarpRender)->ArgsProduct ({ benchmark::CreateDenseRange (0, 15, 1), { 0, 1 } })->Iterations (1)->Unit (benchmark::kMillisecond);
}

namespace
{
// Not a timing either: one voice through the render entry in modes 0 to 5, at the base rate and
// through the voice shaper's oversampler, with a held level (curve values active) and with
// per-sample level and wet streams; the output goes where SORBEL_RENDER_DIR names, as above.
void BM_RenderCoreVoiceRender (benchmark::State& state)
{
    const char* dir = render_dir (state);
    if (dir == nullptr)
        return;
    const int mode = (int) state.range (0);
    const bool oversampled = state.range (1) != 0;
    const bool streams = state.range (2) != 0;
    std::vector<float> rendered;
    for (auto _ : state)
    {
        Vorlo_FX_RingMod m (kRate, 64, &tables(), 1);
        NIRD_SHAPE_Store shape;
        auto call = voice_call (m, shape, mode, oversampled);
        SORBEL_WarpCurveVoiceValues values;
        values.active = true;
        values.level_on = true;
        values.level = 0.7f;
        float level[64], wet[64];
        for (int i = 0; i < 64; ++i)
        {
            level[i] = 0.5f + 0.45f * std::sin (0.1f * (float) i);
            wet[i] = 0.8f + 0.2f * std::cos (0.07f * (float) i);
        }
        call.values = streams ? nullptr : &values;
        if (streams)
        {
            call.level = { level, 1 };
            call.wet = { wet, 1 };
        }
        float out[64];
        call.out = out;
        call.n = 64;
        rendered.clear();
        for (int b = 0; b < 200; ++b)
        {
            call.amount = b < 100 ? 0.7f : 0.3f; // the smoothed modes' depth moves, then arrives
            m.UNISON_render_osc_with_warp (call);
            rendered.insert (rendered.end(), out, out + 64);
        }
    }
    write_raw (std::string (dir) + "/voice_" + std::to_string (mode) + "_" + std::to_string (oversampled ? 1 : 0) + "_"
                   + std::to_string (streams ? 1 : 0) + ".raw",
               rendered);
}
BENCHMARK (BM_RenderCoreVoiceRender)
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, 5, 1), { 0, 1 }, { 0, 1 } })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

// The modulator's phases of a warp block (128 half samples, a step near the chord's): 0 the
// plain chain of sums (one add after another), 1 the same phases side by side within each binade
// (step_phases_noting_wraps, as mode 5 makes them). The phase carries on from block to block.
void BM_ModulatorPhaseSteps (benchmark::State& state)
{
    namespace core = sorbel::ringmod::core;
    const bool side_by_side = state.range (0) != 0;
    alignas (32) double seq[129];
    int wraps[128];
    double p = 0.3;
    const double step = 0.0045991;
    for (auto _ : state)
    {
        if (side_by_side)
            core::step_phases_noting_wraps (p, step, seq, 128, wraps);
        else
            p = core::step_phases (p, step, seq, 128);
        benchmark::DoNotOptimize (seq);
        benchmark::DoNotOptimize (p);
    }
}
BENCHMARK (BM_ModulatorPhaseSteps)->Arg (0)->Arg (1);

// Mode 5's read offsets of a warp block (128 half samples) from deviations like the chord's (a
// few ten-thousandths about an offset near 0.8): 0 fm_offsets (one add after another, each with
// its wrap tests), 1 fm_offsets_avx (the plain sums, their floats and range four at a time); with
// the next block's modulator phases (a step near the chord's): 2 fm_offsets_avx, then
// step_phases_noting_wraps, 3 fm_offsets_with_phases_avx (the two chains side by side). The
// offset and phase carry on from block to block, the offset pulled back to 0.8 now and then.
void BM_FmReadOffsets (benchmark::State& state)
{
    namespace core = sorbel::ringmod::core;
    const int form = (int) state.range (0);
    const bool avx = form != 0;
    if (avx && ! rsplold::avx_path_runs())
    {
        state.SkipWithError ("no AVX");
        return;
    }
    std::vector<double> dev (128);
    for (int q = 0; q < 128; ++q)
        dev[(size_t) q] = 6e-4 * std::sin (0.05 * q) + 1e-5 * ((q * 37) % 11 - 5);
    alignas (32) float warp[128];
    alignas (32) double seq[129];
    int wraps[128];
    double offset = 0.8, phase = 0.3;
    const double step = 0.0045991;
    int blocks = 0;
    for (auto _ : state)
    {
        if (form == 3)
        {
            core::PhasesAlong along { phase, step, seq, wraps, 8 };
            core::fm_offsets_with_phases_avx (offset, dev.data(), 128, true, warp, along);
            phase = along.p;
        }
        else if (avx)
        {
            core::fm_offsets_avx (offset, dev.data(), 128, true, warp);
            if (form == 2)
                core::step_phases_noting_wraps (phase, step, seq, 128, wraps);
        }
        else
            core::fm_offsets (offset, dev.data(), 128, true, warp);
        if (++blocks % 64 == 0)
            offset = 0.8;
        benchmark::DoNotOptimize (warp);
        benchmark::DoNotOptimize (seq);
        benchmark::DoNotOptimize (offset);
    }
}
BENCHMARK (BM_FmReadOffsets)->DenseRange (0, 3);

// Mode 5's deviations and read offsets of a warp block (128 half samples) from curve values like
// the chord's (a slow sine about 0.5, one wrapping step), with the next block's phases beside the
// offsets: 0 the deviations made first (mean_deviations_avx, the wrap's replaced), then
// fm_offsets_with_phases_avx; 1 fm_offsets_with_deviations_avx512 (the deviations made inside the
// offsets' chain, AVX-512 processors).
void BM_FmDeviationsAndOffsets (benchmark::State& state)
{
    namespace core = sorbel::ringmod::core;
    const bool inside = state.range (0) != 0;
    if (! rsplold::avx_path_runs() || (inside && ! core::fm_deviations_inside_run()))
    {
        state.SkipWithError ("no AVX, or no AVX-512 for the deviations made inside");
        return;
    }
    std::vector<float> ends (129);
    for (int q = 0; q <= 128; ++q)
        ends[(size_t) q] = 0.5f + 0.4f * (float) std::sin (0.05 * q);
    const int wraps[1] = { 77 };
    const double fixes[1] = { 3e-4 };
    const double d = 2.5, carrier_step = 2.5e-4;
    alignas (32) double dev[128];
    alignas (32) float warp[128];
    alignas (32) double seq[129];
    int next_wraps[8];
    double offset = 0.8, phase = 0.3;
    const double step = 0.0045991;
    int blocks = 0;
    for (auto _ : state)
    {
        core::PhasesAlong along { phase, step, seq, next_wraps, 8 };
        if (inside)
        {
            const core::DeviationsAhead ahead { ends.data(), d, carrier_step, wraps, fixes, 1 };
            core::fm_offsets_with_deviations_avx512 (offset, ahead, dev, 128, warp, along);
        }
        else
        {
            const bool small = core::mean_deviations_avx (ends.data() + 1, ends[0], 128, d, carrier_step, dev);
            dev[wraps[0]] = fixes[0];
            core::fm_offsets_with_phases_avx (offset, dev, 128, small, warp, along);
        }
        phase = along.p;
        if (++blocks % 64 == 0)
            offset = 0.8;
        benchmark::DoNotOptimize (warp);
        benchmark::DoNotOptimize (seq);
        benchmark::DoNotOptimize (offset);
    }
}
BENCHMARK (BM_FmDeviationsAndOffsets)->Arg (0)->Arg (1);
}
