// The whole chain of the built-in instrument per 64-sample sub-block at 48 kHz, silent and with a
// held note: its share of the sub-block's real-time budget (64 / 48000 s), split into the node
// processors and the slots.
#include "engine/chain/DetachedChain.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/slot/Engine_FX.h"
#include "plugin/MidiShot.h"
#include "shapes/SGProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr double kBudgetSeconds = kBlock / kRate;

using Clock = std::chrono::steady_clock;
using Stage = Engine_FX_Chain::Stage;

// Times the steps of each sub-block: the node processors, and the slots (the first slot's key
// state included) up to the shared value.
struct StepClock : Engine_FX_Chain::Tracer
{
    Clock::time_point start, nodes_start, slots_start;
    bool in_nodes = false, in_slots = false;
    double chain = 0.0, nodes = 0.0, slots = 0.0;

    static double since (Clock::time_point t, Clock::time_point now)
    {
        return std::chrono::duration<double> (now - t).count();
    }

    void on_stage (Stage stage, int) noexcept override
    {
        const auto now = Clock::now();
        if (in_nodes && stage != Stage::nodes)
        {
            nodes += since (nodes_start, now);
            in_nodes = false;
        }
        if (stage == Stage::midi_window)
            start = now;
        else if (stage == Stage::nodes)
        {
            nodes_start = now;
            in_nodes = true;
        }
        else if ((stage == Stage::key_state || stage == Stage::slot) && ! in_slots)
        {
            slots_start = now;
            in_slots = true;
        }
        else if (stage == Stage::shared_value || stage == Stage::end)
        {
            if (in_slots)
            {
                slots += since (slots_start, now);
                in_slots = false;
            }
            if (stage == Stage::end)
                chain += since (start, now);
        }
    }
};

struct Instrument : sorbel::chain::DetachedChain
{
    juce::AudioPlayHead::CurrentPositionInfo position;
    std::vector<float> left = std::vector<float> (kBlock), right = std::vector<float> (kBlock);
    std::vector<float> dry_left = std::vector<float> (kBlock), dry_right = std::vector<float> (kBlock);
    NIRD_DSP_STATS stats;
    bool follow = false;
    float transport = 0.0f;
    int64_t shot = -1;
    std::vector<int64_t> shot_values = std::vector<int64_t> (kBlock, -1);

    Instrument() : DetachedChain (kRate)
    {
        load_built_in();
        chain.prepareToPlay (kRate, 0);
        chain.disable_all_effect_for_CPU (false);
        position.resetToDefault();
        position.bpm = 120.0;
        position.isPlaying = true;
    }

    // Strikes a note and keeps it held, as the processor's MIDI-shot tracking would report it.
    void hold (int note, juce::MidiBuffer& midi)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        chain.SEND_MIDISHOT_NOTE_TO_SORBEL ({ sorbel::ShotNote { note, juce::Time::getMillisecondCounter() } });
        chain.set_CURRENT_NOTE_MIDISHOT (note, 0);
        shot = 0;
    }

    double run (juce::MidiBuffer& midi)
    {
        for (auto& v : shot_values)
            v = shot >= 0 ? shot++ : -1;
        chain.midi_shots.midishot_values = shot_values.data();
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        ChainCall call;
        call.position = &position;
        call.left = left.data();
        call.right = right.data();
        call.side_b_left = dry_left.data();
        call.side_b_right = dry_right.data();
        call.stats = &stats;
        call.follow_transport = &follow;
        call.transport_value = &transport;
        call.midi = &midi;
        call.n = kBlock;
        call.velocity = 0.8f;
        call.note = 0.5f;
        const double r = chain.process_Stereo (call);
        position.timeInSamples += kBlock;
        position.timeInSeconds = (double) position.timeInSamples / kRate;
        position.ppqPosition = position.timeInSeconds * 2.0;
        return r;
    }
};

void BM_ChainSubBlock (benchmark::State& state)
{
    Instrument inst;
    juce::MidiBuffer midi;
    if (state.range (0) != 0)
        inst.hold (48, midi);
    // Let the wave banks build and the start-up passes settle.
    for (int i = 0; i < 400; ++i)
    {
        inst.run (midi);
        midi.clear();
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    StepClock clock;
    inst.chain.tracer = &clock;
    double energy = 0.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (inst.run (midi));
        for (float v : inst.left)
            energy += (double) v * v;
    }
    inst.chain.tracer = nullptr;

    const double n = (double) state.iterations();
    state.counters["rt_fraction"] = clock.chain / n / kBudgetSeconds;
    state.counters["nodes_fraction"] = clock.nodes / n / kBudgetSeconds;
    state.counters["slots_fraction"] = clock.slots / n / kBudgetSeconds;
    state.counters["out_rms"] = std::sqrt (energy / (n * kBlock));
}
}

BENCHMARK (BM_ChainSubBlock)->ArgName ("held_note")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
