// Capture, control and recorder modules at 48 kHz: each slot type per 64-sample sub-block as a
// fraction of its real-time budget; Raduro 2's oscillator against juce::dsp::Oscillator and the
// 131,072-point transform against juce::dsp::FFT, as ratios; note detection and export times; the
// resident memory a VUR2 slot costs.
#include "dsp/foundation/fft/FFTReal.h"
#include "engine/slot/Engine_FX.h"
#include "modules/capture/VUR2Export.h"
#include "modules/capture/VUR2NoteDetector.h"
#include "modules/capture/Vorlo_FX_Raduro2.h"
#include "shapes/SGProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <unistd.h>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr double kPi = 3.14159265358979323846;

// Budget fraction: time per sub-block over the 1.33 ms that 64 samples last at 48 kHz.
benchmark::Counter budget_fraction()
{
    return benchmark::Counter (kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate
                                                   | benchmark::Counter::kInvert);
}

struct Slot
{
    std::unique_ptr<Engine_FX> fx;
    std::vector<SG_Processor*> processors;

    explicit Slot (int type)
    {
        juce::XmlElement e ("FX0");
        e.setAttribute ("D", type);
        fx = std::make_unique<Engine_FX> (&e, kRate, 0, true, nullptr);
        fx->prepareToPlay (kRate, kBlock, 0, nullptr);
        fx->SG_Process_Construct_LEVEL_FX (&processors, nullptr);
        for (auto* p : processors)
        {
            p->stride = 0;
            p->out[0] = 0.0f;
        }
        fx->render_flag = true;
    }
    ~Slot()
    {
        fx.reset();
        for (auto* p : processors)
            delete p;
    }
    void set (int param, float v) { processors[(size_t) param]->out[0] = v; }
};

// One slot type with a setting that exercises its main path.
void slot_type (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int type = (int) state.range (0);
    const int variant = (int) state.range (1);
    Slot slot (type);
    switch (type)
    {
        case 8: // every stage on
            for (int p : { 3, 5, 6, 7, 8, 10, 11 })
                slot.set (p, 1.0f);
            slot.set (0, 0.4f);
            slot.set (1, 0.3f);
            slot.set (2, 0.5f);
            slot.set (4, 0.6f);
            break;
        case 9: slot.set (11, 1.0f); break;
        case 11: // Note, Pitch, Fine, L/R, Trigs "Points", Dade, Volume, Dry/Wet, On
            for (auto [p, v] : { std::pair { 0, 0.5f }, { 1, 0.5f }, { 2, 0.5f }, { 3, 0.2f }, { 4, 0.6f },
                                 { 5, 1.0f }, { 7, 0.7f }, { 8, 1.0f }, { 9, 0.6f }, { 10, 1.0f } })
                slot.set (p, v);
            break;
        case 13: // recording in loop mode
            for (int p : { 0, 18, 21, 27 })
                slot.set (p, 1.0f);
            slot.set (2, 0.1f);
            slot.set (3, 0.5f);
            break;
        case 15: // MOD: 1 ring, 3 capture, 5 oscillator; hard sync on
            slot.set (0, (float) variant / 6.0f);
            for (auto [p, v] : { std::pair { 1, 0.5f }, { 2, 0.0f }, { 4, 1.0f }, { 5, 1.0f }, { 6, 1.0f },
                                 { 8, 0.5f }, { 11, 0.5f }, { 12, 0.6f }, { 15, 1.0f }, { 16, 1.0f } })
                slot.set (p, v);
            break;
        case 19: slot.set (3, 1.0f); slot.set (9, 0.5f); break;
        default: break;
    }

    // One second of input, made before the timing starts.
    constexpr int kBlocks = (int) (kRate / kBlock);
    std::vector<float> inLeft ((size_t) (kBlocks * kBlock)), inRight (inLeft.size()), ramp (inLeft.size());
    for (size_t i = 0; i < inLeft.size(); ++i)
    {
        inLeft[i] = 0.5f * (float) std::sin (2.0 * kPi * 220.0 * (double) i / kRate);
        inRight[i] = 0.5f * (float) std::sin (2.0 * kPi * 331.0 * (double) i / kRate);
        ramp[i] = 0.5f + 0.4f * (float) std::sin (2.0 * kPi * (double) i / (double) inLeft.size());
    }

    juce::AudioBuffer<float> audio (2, kBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    int triggers[67] {};
    int64_t block = 0;
    for (auto _ : state)
    {
        float* l = audio.getWritePointer (0);
        float* r = audio.getWritePointer (1);
        const size_t at = (size_t) (block % kBlocks) * kBlock;
        std::copy (inLeft.begin() + (long) at, inLeft.begin() + (long) at + kBlock, l);
        std::copy (inRight.begin() + (long) at, inRight.begin() + (long) at + kBlock, r);
        triggers[0] = triggers[66] = (block % 16 == 0) ? 1 : 0; // a slice every 16 sub-blocks
        if (type == 19)
        {
            auto* value = slot.processors[0];
            value->stride = 1;
            std::copy (ramp.begin() + (long) at, ramp.begin() + (long) at + kBlock, value->out);
        }
        midi.clear();
        slot.fx->process_Stereo (l, r, nullptr, nullptr, nullptr, nullptr, triggers, nullptr, nullptr, nullptr,
                                 false, nullptr, midi, 0, 0, kBlock, false, false);
        benchmark::DoNotOptimize (l);
        ++block;
    }
    state.counters["budget_fraction"] = budget_fraction();
}

// Raduro 2 in oscillator-only mode against a JUCE table oscillator of 2048 points, both stereo.
void raduro_oscillator_vs_juce (benchmark::State& state)
{
    Vorlo_FX_Raduro2 raduro (kRate, nullptr);
    float noise = 0.0f, volume = 1.0f, pitch = 0.5f, spread = 0.5f, dryWet = 1.0f;
    Vorlo_FX_Raduro2::Controls c;
    c.mode = 5;
    c.noise = { &noise, 0 };
    c.volume = { &volume, 0 };
    c.pitch = { &pitch, 0 };
    c.spread = { &spread, 0 };
    c.dry_wet = { &dryWet, 0 };
    c.on = true;
    int triggers[67] {};

    juce::dsp::Oscillator<float> osc[2];
    for (auto& o : osc)
    {
        o.initialise ([] (float x) { return std::sin (x); }, 2048);
        o.prepare ({ kRate, (juce::uint32) kBlock, 1 });
        o.setFrequency (329.63f);
    }

    float l[kBlock] {}, r[kBlock] {};
    using clock = std::chrono::steady_clock;
    clock::duration ours {}, theirs {};
    constexpr int kRun = 64;
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        for (int k = 0; k < kRun; ++k)
            raduro.filter (l, r, c, triggers, kBlock);
        const auto t1 = clock::now();
        for (int k = 0; k < kRun; ++k)
        {
            float* ch[2] = { l, r };
            juce::dsp::AudioBlock<float> block (ch, 2, (size_t) kBlock);
            for (int side = 0; side < 2; ++side)
            {
                auto one = block.getSingleChannelBlock ((size_t) side);
                osc[side].process (juce::dsp::ProcessContextReplacing<float> (one));
            }
        }
        const auto t2 = clock::now();
        benchmark::DoNotOptimize (l);
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    const double blocks = (double) state.iterations() * kRun;
    const double oursUs = std::chrono::duration<double, std::micro> (ours).count() / blocks;
    const double theirsUs = std::chrono::duration<double, std::micro> (theirs).count() / blocks;
    state.counters["raduro_us_per_block"] = oursUs;
    state.counters["juce_us_per_block"] = theirsUs;
    state.counters["ratio"] = oursUs / theirsUs;
}

// The recorder's 131,072-point real transform against juce::dsp::FFT of the same order.
void fft131072_vs_juce (benchmark::State& state)
{
    constexpr int order = 17, n = 1 << order;
    ziv::dsp::fft::FFTReal ours (order);
    juce::dsp::FFT theirs (order);
    std::vector<float> x ((size_t) n), f ((size_t) n), work ((size_t) (2 * n));
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = std::sin (0.01f * (float) i) + 0.3f * std::sin (0.37f * (float) i);
    using clock = std::chrono::steady_clock;
    clock::duration a {}, b {};
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        ours.do_fft (f.data(), x.data());
        const auto t1 = clock::now();
        std::copy (x.begin(), x.end(), work.begin());
        theirs.performRealOnlyForwardTransform (work.data(), true);
        const auto t2 = clock::now();
        benchmark::DoNotOptimize (f.data());
        benchmark::DoNotOptimize (work.data());
        a += t1 - t0;
        b += t2 - t1;
    }
    const double it = (double) state.iterations();
    state.counters["ours_ms"] = std::chrono::duration<double, std::milli> (a).count() / it;
    state.counters["juce_ms"] = std::chrono::duration<double, std::milli> (b).count() / it;
    state.counters["ratio"] = (double) a.count() / (double) b.count();
}

// A store holding one take of `seconds` of a 440 Hz tone.
std::vector<float> tone_store (double seconds, VUR2_Slot& slot)
{
    const auto frames = (int64_t) (seconds * kRate);
    std::vector<float> store ((size_t) (2 * frames));
    for (int64_t i = 0; i < frames; ++i)
        store[(size_t) (2 * i)] = store[(size_t) (2 * i + 1)] = 0.5f * (float) std::sin (2.0 * kPi * 440.0 * (double) i / kRate);
    slot = VUR2_Slot::empty (0);
    slot.filled = slot.selected = true;
    slot.end = frames;
    return store;
}

void vur2_note_detection (benchmark::State& state)
{
    VUR2_Slot slot;
    const auto store = tone_store (2.0, slot);
    VUR2_NoteDetector detector;
    for (auto _ : state)
    {
        slot.note_frequency = 0.0f;
        detector.detect (store.data(), slot, kRate);
        benchmark::DoNotOptimize (slot.note_number);
    }
    state.counters["note"] = slot.note_number;
}

void vur2_export_10s_24bit (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    VUR2_Table table;
    const auto store = tone_store (10.0, table.slots[0]);
    table.current = 1;
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-bench-export");
    for (auto _ : state)
    {
        const auto folder = sorbel::capture::export_takes (store.data(), table, { kRate, false, true, true }, base,
                                                           juce::Time::getCurrentTime());
        state.PauseTiming();
        folder.deleteRecursively();
        state.ResumeTiming();
    }
    base.deleteRecursively();
}

#if defined(__linux__)
double resident_mb()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// Resident memory of a VUR2 slot: once built, and after one minute of recording.
void vur2_resident_memory (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    double built = 0.0, recorded = 0.0;
    for (auto _ : state)
    {
        const double before = resident_mb();
        Slot slot (13);
        built = resident_mb() - before;
        for (int p : { 0, 18, 21, 27 })
            slot.set (p, 1.0f);
        slot.set (2, 0.1f);
        slot.set (3, 0.5f);
        juce::MidiBuffer midi;
        float l[kBlock], r[kBlock];
        for (int b = 0; b < (int) (60.0 * kRate / kBlock); ++b)
        {
            for (int i = 0; i < kBlock; ++i)
                l[i] = r[i] = 0.5f * std::sin (0.03f * (float) (b * kBlock + i));
            slot.fx->process_Stereo (l, r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     false, nullptr, midi, 0, 0, kBlock, false, false);
        }
        recorded = resident_mb() - before;
    }
    state.counters["built_mb"] = built;
    state.counters["after_60s_recording_mb"] = recorded;
}
#endif
}

BENCHMARK (slot_type)->ArgNames ({ "type", "variant" })
    ->Args ({ 8, 0 })->Args ({ 9, 0 })->Args ({ 11, 0 })->Args ({ 13, 0 })
    ->Args ({ 15, 1 })->Args ({ 15, 3 })->Args ({ 15, 5 })->Args ({ 19, 0 })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (raduro_oscillator_vs_juce)->Unit (benchmark::kMicrosecond);
BENCHMARK (fft131072_vs_juce)->Unit (benchmark::kMillisecond);
BENCHMARK (vur2_note_detection)->Unit (benchmark::kMillisecond);
BENCHMARK (vur2_export_10s_24bit)->Unit (benchmark::kMillisecond)->Iterations (5);
#if defined(__linux__)
BENCHMARK (vur2_resident_memory)->Iterations (1)->Unit (benchmark::kMillisecond);
#endif
