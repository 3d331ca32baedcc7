// The oscillator engine's cost and memory: one held note with 2, 7 and 16 unison voices and an
// 8-note chord with 7 voices at 48 kHz, rendered by the unison renderer in 64-sample sub-blocks
// (real-time factor: audio seconds per CPU second); resident memory of one warp-variant module
// and of a whole plug-in instance with the built-in document and its three type-7 slots.
#include "BlockTimer.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/slot/Engine_FX.h"
#include "modules/ringmod/VoiceMix.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "plugin/PluginProcessor.h"
#include "shapes/ShapeStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <vector>
#include <unistd.h>

namespace
{
constexpr double kRate = 48000.0;

double thread_seconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

double resident_mb()
{
    std::ifstream statm ("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void render_notes (benchmark::State& state, int unison, std::vector<int> notes)
{
    Vorlo_FX_RingMod engine (kRate, 64, nullptr, 1);
    engine.set_Samplerate (kRate);
    std::vector<sorbel::ShotNote> held;
    for (int i = 0; i < (int) notes.size(); ++i)
        held.push_back ({ notes[(size_t) i], (juce::uint32) i + 1 });
    engine.SEND_MIDISHOT_NOTE_TO_SORBEL (held);

    float left[64] = {}, right[64] = {};
    sorbel::ringmod::UnisonArgs a;
    a.left = left;
    a.right = right;
    a.n = 64;
    a.unison_count = unison;
    a.unison_depth = 0.4f;
    a.random_phase = 1.0f;
    for (int i = 0; i < 200; ++i) // past the attack and the fade-in
        engine.UNISON_filter (a);

    constexpr int kBlocks = 750; // one second of audio per iteration
    const double cpu = time_blocks (state, kBlocks, [&] {
        engine.UNISON_filter (a);
        benchmark::DoNotOptimize (left[0]);
    });
    state.counters["realtime_x"] = (double) state.iterations() * (kBlocks * 64 / kRate) / cpu;
    int groups = 0;
    for (const auto& g : engine.voices->groups)
        groups += g.sounding() ? 1 : 0;
    state.counters["voices"] = (double) (unison * groups); // voices sounding
}

void BM_RingModHeldNote (benchmark::State& state) { render_notes (state, (int) state.range (0), { 60 }); }
BENCHMARK (BM_RingModHeldNote)->Arg (2)->Arg (7)->Arg (16)->Unit (benchmark::kMillisecond);

void BM_RingModChord8x7 (benchmark::State& state)
{
    // Eight notes of 7 voices want 56 slots: 7 groups fit, the oldest note is stolen.
    render_notes (state, 7, { 48, 52, 55, 59, 62, 65, 69, 72 });
}
BENCHMARK (BM_RingModChord8x7)->Unit (benchmark::kMillisecond);

void BM_RingModModuleMemory (benchmark::State& state)
{
    for (auto _ : state)
    {
        // The shared wave tables are built by the first module; measure a second one alone.
        auto first = std::make_unique<Vorlo_FX_RingMod> (kRate, 64, nullptr, 1);
        const double before = resident_mb();
        auto module = std::make_unique<Vorlo_FX_RingMod> (kRate, 64, nullptr, 1);
        module->set_Samplerate (kRate);
        state.counters["warp_module_mb"] = resident_mb() - before;
        const double before2 = resident_mb();
        auto sub = std::make_unique<Vorlo_FX_RingMod> (kRate, 64, nullptr, 2);
        sub->set_Samplerate (kRate);
        state.counters["sub_module_mb"] = resident_mb() - before2;
    }
}
BENCHMARK (BM_RingModModuleMemory)->Iterations (1)->Unit (benchmark::kMillisecond);

void BM_PluginInstanceMemory (benchmark::State& state)
{
    for (auto _ : state)
    {
        const double before = resident_mb();
        auto processor = std::make_unique<NIRDAudioProcessor>();
        processor->prepareToPlay (kRate, 512);
        state.counters["instance_mb"] = resident_mb() - before;
        state.counters["process_mb"] = resident_mb();
        int ringmods = 0;
        for (size_t i = 0; i < processor->chain->numSlots(); ++i)
            if (auto* fx = processor->chain->slot (i); fx != nullptr && fx->fx_type == 7)
                ringmods += fx->get_module() != nullptr && fx->get_module()->get_ringmod() != nullptr ? 1 : 0;
        state.counters["slots"] = (double) processor->chain->numSlots();
        state.counters["ringmod_slots"] = ringmods;
        processor->releaseResources();
    }
}
BENCHMARK (BM_PluginInstanceMemory)->Iterations (1)->Unit (benchmark::kMillisecond);
}

namespace
{
// The whole plug-in with the built-in document: held notes with `unison` voices each, one second
// of audio per iteration in 512-sample host blocks.
void plugin_notes (benchmark::State& state, int unison, std::vector<int> notes)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, 512);
    for (auto* param : p.getParameters())
    {
        if (param->getName (100) == "Unison-x Voice Number")
            param->setValue ((float) (unison - 2) / 53.0f);
        if (param->getName (100) == "Unison-x Unison")
            param->setValue (0.4f);
    }
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer start, none;
    for (int i = 0; i < (int) notes.size(); ++i)
        start.addEvent (juce::MidiMessage::noteOn (1, notes[(size_t) i], (juce::uint8) 100), 10 * i);
    p.processBlock (buffer, start);
    for (int b = 0; b < 40; ++b)
        p.processBlock (buffer, none);

    constexpr int kBlocks = 94; // about one second
    double cpu = 0.0, best = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = thread_seconds();
        for (int b = 0; b < kBlocks; ++b)
        {
            buffer.clear();
            p.processBlock (buffer, none);
            benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
        }
        cpu += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        best = std::max (best, (kBlocks * 512 / kRate) / (thread_seconds() - c0));
    }
    state.counters["realtime_x"] = (double) state.iterations() * (kBlocks * 512 / kRate) / cpu;
    // The fastest second on this thread's own CPU time: on a shared machine the mean above
    // includes time the thread waited for a core.
    state.counters["realtime_x_best"] = best;
    int voices = 0;
    for (size_t i = 0; i < p.chain->numSlots(); ++i)
        if (auto* fx = p.chain->slot (i); fx != nullptr && fx->fx_type == 7 && fx->fx_index == 0)
            if (auto* m = fx->get_module()->get_ringmod(); m != nullptr && m->voices != nullptr)
                for (const auto& g : m->voices->groups)
                    voices += g.sounding() ? m->voices->unison : 0;
    state.counters["voices"] = voices;
}

void BM_PluginHeldNote (benchmark::State& state) { plugin_notes (state, (int) state.range (0), { 60 }); }
BENCHMARK (BM_PluginHeldNote)->Arg (2)->Arg (7)->Arg (16)->Unit (benchmark::kMillisecond);

void BM_PluginChord8x7 (benchmark::State& state) { plugin_notes (state, 7, { 48, 52, 55, 59, 62, 65, 69, 72 }); }
BENCHMARK (BM_PluginChord8x7)->Unit (benchmark::kMillisecond);
// The voices of a chord added into the wet sums as the unison renderer mixes them: 8 notes of 7
// voices, each note's batch on its own lane fade, 32-sample sub-blocks (one second).
void BM_VoiceMixChord (benchmark::State& state)
{
    constexpr int kNotes = 8, kVoices = 7, kBlock = 32;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f), g (0.0f, 1.0f);
    std::vector<std::vector<float>> sides (kNotes * kVoices * 2, std::vector<float> (kBlock + 1));
    for (auto& side : sides)
        for (auto& x : side)
            x = u (rng);
    std::vector<std::vector<sorbel::ringmod::VoiceSource>> notes (kNotes);
    std::vector<std::vector<float>> envs (kNotes, std::vector<float> (kBlock));
    for (int j = 0; j < kNotes; ++j)
    {
        const float l0 = g (rng), l1 = g (rng);
        for (auto& x : envs[(size_t) j])
            x = g (rng);
        for (int k = 0; k < kVoices; ++k)
        {
            const int v = j * kVoices + k;
            notes[(size_t) j].push_back ({ sides[(size_t) (2 * v)].data() + 1, sides[(size_t) (2 * v + 1)].data() + 1,
                                           { l0, l1, g (rng), g (rng), g (rng), g (rng) }, envs[(size_t) j].data() });
        }
    }
    float wet_l[kBlock] {}, wet_r[kBlock] {};
    constexpr int kBlocks = 1500;
    const double cpu = time_blocks (state, kBlocks, [&] {
        std::fill (std::begin (wet_l), std::end (wet_l), 0.0f);
        std::fill (std::begin (wet_r), std::end (wet_r), 0.0f);
        for (int j = 0; j < kNotes; ++j)
            sorbel::ringmod::mix_voices (wet_l, wet_r, notes[(size_t) j].data(), kVoices, envs[(size_t) j].data(), kBlock);
        benchmark::DoNotOptimize (wet_l[0]);
        benchmark::DoNotOptimize (wet_r[0]);
    });
    state.counters["ns_per_voice_sample"] = cpu * 1e9 / ((double) state.iterations() * kBlocks * kNotes * kVoices * kBlock);
}
BENCHMARK (BM_VoiceMixChord)->Unit (benchmark::kMillisecond);

// The same chord's voices in batches of 16 that span notes, each voice weighted by its own
// note's envelope, as the unison renderer mixes them.
void BM_VoiceMixChordAcrossNotes (benchmark::State& state)
{
    constexpr int kNotes = 8, kVoices = 7, kBlock = 32, kBatch = 16;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f), g (0.0f, 1.0f);
    std::vector<std::vector<float>> sides (kNotes * kVoices * 2, std::vector<float> (kBlock + 1));
    for (auto& side : sides)
        for (auto& x : side)
            x = u (rng);
    std::vector<sorbel::ringmod::VoiceSource> voices;
    std::vector<std::vector<float>> envs (kNotes, std::vector<float> (kBlock));
    for (int j = 0; j < kNotes; ++j)
    {
        const float l0 = g (rng), l1 = g (rng);
        for (auto& x : envs[(size_t) j])
            x = g (rng);
        for (int k = 0; k < kVoices; ++k)
        {
            const int v = j * kVoices + k;
            voices.push_back ({ sides[(size_t) (2 * v)].data() + 1, sides[(size_t) (2 * v + 1)].data() + 1,
                                { l0, l1, g (rng), g (rng), g (rng), g (rng) }, envs[(size_t) j].data() });
        }
    }
    float wet_l[kBlock] {}, wet_r[kBlock] {};
    constexpr int kBlocks = 1500;
    const double cpu = time_blocks (state, kBlocks, [&] {
        std::fill (std::begin (wet_l), std::end (wet_l), 0.0f);
        std::fill (std::begin (wet_r), std::end (wet_r), 0.0f);
        for (int first = 0; first < kNotes * kVoices; first += kBatch)
            sorbel::ringmod::mix_voices (wet_l, wet_r, voices.data() + first, std::min (kBatch, kNotes * kVoices - first), nullptr, kBlock);
        benchmark::DoNotOptimize (wet_l[0]);
        benchmark::DoNotOptimize (wet_r[0]);
    });
    state.counters["ns_per_voice_sample"] = cpu * 1e9 / ((double) state.iterations() * kBlocks * kNotes * kVoices * kBlock);
}
BENCHMARK (BM_VoiceMixChordAcrossNotes)->Unit (benchmark::kMillisecond);
}
