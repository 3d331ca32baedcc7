// The blocks of the re-sync pulses a values pass asks for (what commands 1009 and 1016 leave): the
// built-in patch at 64-sample blocks (48 kHz) with a chord held, a quiet second, the values pass
// between two blocks (as 1009's, its slots' clear and map reset left out), then the 90 blocks
// that hold its four pulses, 17 ms apart. Counters, each the smallest over the iterations: the
// block of pulse k ("p<k>_us", k = 0..3) and the block after it ("a<k>_us", where the evaluations
// the pulse asked for are met once more before they rest), the longest of those ("pulse_max_us",
// "after_max_us"), and the work of the pulse blocks: processors set up ("pulse_visits") and
// evaluated ("pulse_evaluations"), over the four, and the evaluations of the blocks after them
// ("after_evaluations") and of all 90 ("window_evaluations"). Argument: 0 the pulses set up only
// the knobs they change, 1 every knob (as before), 2 only the knobs they change but every resting
// slot's knob that follows a node (as before). Under callgrind (--collect-atstart=no) each pulse
// block of the first iteration is dumped on its own as "pulse<k>-<road>", the block after it as
// "after<k>-<road>".
#include "CallgrindBlock.h"
#include "CommandEpisode.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/KnobConsumers.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SGProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <string>

namespace
{
constexpr int kBlock = 64;
constexpr double kRate = 48000.0;
constexpr int kSecond = (int) (kRate / kBlock);

double thread_seconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

void pulsesAfterValuesPass (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const bool every_knob = state.range (0) == 1, every_resting_knob = state.range (0) == 2;
    KnobConsumers::set_pulses_reached (! every_knob);
    KnobConsumers::set_resting_left (! every_resting_knob);
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int b = 0;
    const auto block = [&]
    {
        double t = 0.0;
        sorbel_bench::held_chord_block (p, buffer, midi, b++, [&] {
            const double t0 = thread_seconds();
            p.processBlock (buffer, midi);
            t = thread_seconds() - t0;
        });
        return t;
    };
    for (int k = 0; k < kSecond; ++k)
        block();
    std::array<double, 4> pulse, after;
    pulse.fill (1.0);
    after.fill (1.0);
    uint64_t visits = 0, evaluations = 0, after_evaluations = 0, window_evaluations = 0;
    const CallgrindBlock callgrind;
    const std::string road = every_knob ? "every-knob" : every_resting_knob ? "every-resting-knob" : "reached";
    bool first = true;
    for (auto _ : state)
    {
        for (int k = 0; k < kSecond; ++k)
            block();
        p.chain->HOST_PARAM_update_all_values_after_preset_Load (false, true);
        visits = evaluations = after_evaluations = 0;
        const uint64_t window0 = SG_Processor::evaluations();
        int seen = 0;
        bool after_pulse = false;
        for (int k = 0; k < 90; ++k)
        {
            const int left = p.chain->block_state.resync_pulses;
            const uint64_t v0 = p.chain->setUpVisits(), e0 = SG_Processor::evaluations();
            if (first)
                callgrind.begin();
            const double t = block();
            if (first)
                callgrind.end();
            if (after_pulse)
            {
                after[(size_t) seen - 1] = std::min (after[(size_t) seen - 1], t);
                after_evaluations += SG_Processor::evaluations() - e0;
                if (first)
                    callgrind.dump ("after" + std::to_string (seen - 1) + "-" + road);
                after_pulse = false;
            }
            // A pulse's block: the count of pulses left moved in it.
            if (p.chain->block_state.resync_pulses != left && seen < 4)
            {
                pulse[(size_t) seen] = std::min (pulse[(size_t) seen], t);
                if (first)
                    callgrind.dump ("pulse" + std::to_string (seen) + "-" + road);
                ++seen;
                visits += p.chain->setUpVisits() - v0;
                evaluations += SG_Processor::evaluations() - e0;
                after_pulse = true;
            }
        }
        window_evaluations = SG_Processor::evaluations() - window0;
        first = false;
    }
    KnobConsumers::set_pulses_reached (true);
    KnobConsumers::set_resting_left (true);
    for (int k = 0; k < 4; ++k)
    {
        state.counters["p" + std::to_string (k) + "_us"] = 1e6 * pulse[(size_t) k];
        state.counters["a" + std::to_string (k) + "_us"] = 1e6 * after[(size_t) k];
    }
    state.counters["pulse_max_us"] = 1e6 * *std::max_element (pulse.begin(), pulse.end());
    state.counters["after_max_us"] = 1e6 * *std::max_element (after.begin(), after.end());
    state.counters["pulse_visits"] = (double) visits;
    state.counters["pulse_evaluations"] = (double) evaluations;
    state.counters["after_evaluations"] = (double) after_evaluations;
    state.counters["window_evaluations"] = (double) window_evaluations;
}
}

BENCHMARK (pulsesAfterValuesPass)->Arg (0)->Arg (1)->Arg (2)->Iterations (12)->Unit (benchmark::kMillisecond);
