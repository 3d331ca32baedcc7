// The freeze family at 48 kHz in 64-sample sub-blocks, as shares of the real-time budget
// (64 / 48000 s per sub-block): the freeze machine slots (types 16 and 91) with four captures
// playing against one bare spectral freeze call, the seed voice (type 18) in freeze and in
// pitched playback with grains on every voice, and one voice's grain heads against JUCE's
// Lagrange interpolator at the same rate.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/foundation/piapi/ProcInfo.h"
#include "dsp/processors/sfreeze/SFreeze.h"
#include "engine/slot/Engine_FX.h"
#include "shapes/SGProcessor.h"
#include "wrappers/FreezeSlotAccess.h"
#include "wrappers/KQ_FreezeMachine.h"
#include "wrappers/Seed_VOICE.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr double kBudgetSeconds = kBlock / kRate;
constexpr size_t kSignalLength = 48000;

struct BudgetClock
{
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    void report (benchmark::State& state) const
    {
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.counters["budget_pct"] = 100.0 * seconds / ((double) state.iterations() * kBudgetSeconds);
    }
};

struct Music
{
    std::vector<float> left, right;
    Music() : left (kSignalLength), right (kSignalLength)
    {
        for (size_t i = 0; i < kSignalLength; ++i)
        {
            const double t = (double) i / kRate;
            left[i] = (float) (0.3 * std::sin (2 * 3.14159265 * 220 * t) + 0.1 * std::sin (2 * 3.14159265 * 3100 * t));
            right[i] = (float) (0.3 * std::sin (2 * 3.14159265 * 330 * t) + 0.1 * std::sin (2 * 3.14159265 * 1700 * t));
        }
    }
};

const Music& music()
{
    static const Music m;
    return m;
}

struct BenchSlot
{
    explicit BenchSlot (int type)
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
    }
    ~BenchSlot()
    {
        for (auto* p : processors)
            delete p;
    }

    void set (int k, float v) { processors[(size_t) k]->out[0] = v; }

    void run (float* l, float* r, juce::MidiBuffer& m)
    {
        fx->process_Stereo (l, r, nullptr, nullptr, nullptr, nullptr, triggers, nullptr, nullptr, nullptr, false,
                            &records, m, 0, 0, kBlock, false, false);
    }

    std::unique_ptr<Engine_FX> fx;
    std::vector<SG_Processor*> processors;
    int triggers[67] = {};
    WTS_Structure record;
    WTS_StructureList records { &record, &record, &record, &record };
};

// Plays music through the slot, one sub-block per iteration (or untimed when state is null).
void play (BenchSlot& slot, juce::MidiBuffer& midi, size_t& pos, long blocks)
{
    float l[kBlock], r[kBlock];
    for (long b = 0; b < blocks; ++b)
    {
        std::copy_n (music().left.begin() + (long) pos, kBlock, l);
        std::copy_n (music().right.begin() + (long) pos, kBlock, r);
        slot.run (l, r, midi);
        benchmark::DoNotOptimize (l);
        pos = (pos + kBlock) % (kSignalLength - kBlock);
    }
}

void BM_FreezeMachineSlot (benchmark::State& state)
{
    const int type = (int) state.range (0);
    BenchSlot slot (type);
    const bool machine = type == 91;
    slot.set (0, 1.0f);                                    // freeze
    slot.set (machine ? 53 : 50, 1.0f);                    // dry/wet
    slot.set (machine ? 54 : 51, 1.0f);                    // On
    slot.set (machine ? 17 : 16, 0.4f);                    // scan width
    slot.set (machine ? 16 : 15, 0.3f);                    // scan position
    for (int k = 0; k < 4; ++k)
        slot.set ((machine ? 11 : 7) + k, 1.0f);           // slot volumes
    juce::MidiBuffer midi;
    size_t pos = 0;
    play (slot, midi, pos, (long) (0.5 * kRate / kBlock)); // all four captures ready
    auto* m = sorbel::slot::freeze_machine_of (slot.fx->get_module());
    for (int k = 0; k < 4; ++k)
        if (! m->get_slot_ready (k))
            state.SkipWithError ("captures not ready");

    const BudgetClock clock;
    for (auto _ : state)
        play (slot, midi, pos, 1);
    clock.report (state);
}

// One spectral freeze playing one capture, fed music: the unit of the machine's work.
void BM_BareSpectralFreeze (benchmark::State& state)
{
    ziv::PluginPoolHostMini host;
    ziv::pi::sfreeze::SpectralFreeze proc (host);
    int latency = 0;
    proc.reset (kRate, kBlock, latency);
    std::vector<float, fstb::AllocAlign<float, 16>> inL (kBlock), inR (kBlock), outL (kBlock), outR (kBlock);
    float* dst[2] = { outL.data(), outR.data() };
    const float* src[2] = { inL.data(), inR.data() };
    const auto freeze = ziv::piapi::EventTs::make_param (0, 1.0f);
    const ziv::piapi::EventTs* events[1] = { &freeze };
    size_t pos = 0;
    auto block = [&] (bool first) {
        std::copy_n (music().left.begin() + (long) pos, kBlock, inL.begin());
        std::copy_n (music().right.begin() + (long) pos, kBlock, inR.begin());
        ziv::piapi::ProcInfo info;
        info.dst_arr = dst;
        info.src_arr = src;
        info.nbr_chn_in = 2;
        info.nbr_chn_out = 2;
        info.nbr_spl = kBlock;
        info.evt_arr = first ? events : nullptr;
        info.nbr_evt = first ? 1 : 0;
        proc.process_block (info);
        benchmark::DoNotOptimize (outL.data());
        pos = (pos + kBlock) % (kSignalLength - kBlock);
    };
    for (int b = 0; b < 200; ++b)
        block (b == 0);
    const BudgetClock clock;
    for (auto _ : state)
        block (false);
    clock.report (state);
}

// The seed voice with all four voices sounding: freeze playback (range 0 = 0) or pitched playback
// with grains on every voice, wide grains and several pitches (range 0 = 1).
void BM_SeedVoiceSlot (benchmark::State& state)
{
    const bool pitched = state.range (0) != 0;
    BenchSlot slot (18);
    slot.set (8, 0.8f);   // group volume
    slot.set (12, 0.5f);  // group pitch
    slot.set (20, 0.3f);  // scan width
    slot.set (16, 0.2f);  // scan position
    slot.set (23, 0.8f);  // grain randomness
    slot.set (114, 1.0f); // wide grains
    for (int v = 0; v < 4; ++v)
    {
        slot.set (24 + v, 1.0f);                    // volume
        slot.set (28 + v, 0.5f + 0.12f * (float) v); // pitch: 1, 1.39, 1.95, 2.7
        slot.set (32 + v, 0.2f + 0.2f * (float) v);  // pan
        slot.set (116 + v, 0.9f);                    // grain amount
    }
    auto* voice = sorbel::slot::seed_voice_of (slot.fx->get_module());
    float source[kBlock];
    for (int i = 0; i < kBlock; ++i)
        source[i] = (float) std::sin (2 * 3.14159265 * i / kBlock);
    voice->fill_source_block (source, source);

    juce::MidiBuffer midi;
    if (pitched)
        midi.addEvent (juce::MidiMessage::noteOn (16, 60, 0.8f), 0);
    size_t pos = 0;
    play (slot, midi, pos, 200); // fades done, grains running
    const BudgetClock clock;
    for (auto _ : state)
        play (slot, midi, pos, 1);
    clock.report (state);
}

// One voice's grain heads at rate 1.5 (time per 64-sample block, both channels, steady grains
// with their crossfades), against JUCE's Lagrange interpolator for two channels at that rate.
void BM_GrainHeads (benchmark::State& state)
{
    Seed_VOICE voice (nullptr, 44100.0);
    WTS_Structure record;
    WTS_StructureList records { &record, &record, &record, &record };
    Seed_VOICE::Inputs none;
    float l[kBlock] = {}, r[kBlock] = {};
    voice.process_block (l, r, kBlock, nullptr, &records, none); // stores the record list
    float source[kBlock];
    for (int i = 0; i < kBlock; ++i)
        source[i] = (float) std::sin (2 * 3.14159265 * i / kBlock);
    voice.fill_source_block (source, source);
    const float pitch = 0.5f + (float) std::log2 (1.5) * 0.25f; // factor 1.5
    const float group = 0.5f;
    for (int b = 0; b < 100; ++b)
        voice.MODULE_PROCESS_OSC1_SLAVE_WITH_PITCH (0, l, r, kBlock, 60, &pitch, 0, &group, 0, true, 1.0f, 0.8f);
    for (auto _ : state)
    {
        voice.MODULE_PROCESS_OSC1_SLAVE_WITH_PITCH (0, l, r, kBlock, 60, &pitch, 0, &group, 0, true, 1.0f, 0.8f);
        benchmark::DoNotOptimize (l);
    }
}

void BM_JuceLagrange (benchmark::State& state)
{
    juce::LagrangeInterpolator interp[2];
    std::vector<float> input (kSignalLength);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) std::sin (2 * 3.14159265 * (double) i / kBlock);
    float out[2][kBlock];
    size_t pos = 0;
    for (auto _ : state)
    {
        int used = 0;
        for (int c = 0; c < 2; ++c)
            used = interp[c].process (1.5, input.data() + pos, out[c], kBlock);
        benchmark::DoNotOptimize (out);
        pos += (size_t) used;
        if (pos > kSignalLength - 4 * kBlock)
            pos = 0;
    }
}
}

BENCHMARK (BM_FreezeMachineSlot)->Arg (16)->Arg (91);
BENCHMARK (BM_BareSpectralFreeze);
BENCHMARK (BM_SeedVoiceSlot)->Arg (0)->Arg (1);
BENCHMARK (BM_GrainHeads);
BENCHMARK (BM_JuceLagrange);
