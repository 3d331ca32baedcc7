// The editor's 1 ms tick on the message thread: idle while the host plays, with 100 records each
// way, with a 4096-record drain, and one block of the drive while the host is stopped. The idle
// tick should stay well under 20 us.
#include "gui/PluginEditor.h"
#include "gui/main/NIRD_GUI_MAIN.h"
#include "messages/CommandIds.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct Open
{
    Open()
    {
        p.prepareToPlay (48000.0, 256);
        editor.reset (p.createEditorIfNeeded());
        shell = dynamic_cast<NIRDAudioProcessorEditor*> (editor.get());
        shell->stopTimer();
    }
    // As while the host plays: a block just ran, and the block counter moves.
    void hostPlays()
    {
        p.last_block_ms = juce::Time::getMillisecondCounter();
        ++p.block_counter;
    }

    NIRDAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    NIRDAudioProcessorEditor* shell = nullptr;
};

void postToInterface (NIRDAudioProcessor& p, int n, int id)
{
    for (int i = 0; i < n; ++i)
    {
        auto* r = new COMMAND_POST();
        r->id = id;
        r->e = 3;
        p.rings.toInterface.push (r);
    }
}

void clearEngineRing (NIRDAudioProcessor& p)
{
    COMMAND_POST* r = nullptr;
    while (p.rings.toEngine.pop (r))
        COMMAND_POST_delete (r);
}

void idleTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Open o;
    for (auto _ : state)
    {
        o.hostPlays();
        o.shell->timerCallback();
    }
}

// Ticks, each after `prepare` set up (untimed) what it finds.
template <typename Prepare>
void timedTicks (benchmark::State& state, Prepare prepare)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Open o;
    for (auto _ : state)
    {
        state.PauseTiming();
        o.hostPlays();
        prepare (o);
        state.ResumeTiming();
        o.shell->timerCallback();
    }
}

void hundredEachWay (benchmark::State& state)
{
    timedTicks (state, [] (Open& o) {
        clearEngineRing (o.p);
        postToInterface (o.p, 100, 581); // an id the main component passes over
        for (int i = 0; i < 100; ++i)
            o.shell->main_component()->___POST (true, sorbel::cmd::set_preference, false, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                                nullptr, nullptr);
    });
}

void drain4096 (benchmark::State& state)
{
    timedTicks (state, [] (Open& o) { postToInterface (o.p, 4096, 581); });
}

void driveBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Open o;
    juce::uint32 now = 1000;
    for (auto _ : state)
        o.p.drive_stopped_host (now += 11);
    state.counters["budget_us"] = 11000.0;
}
}

BENCHMARK (idleTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (hundredEachWay)->Unit (benchmark::kMicrosecond);
BENCHMARK (drain4096)->Unit (benchmark::kMicrosecond);
BENCHMARK (driveBlock)->Unit (benchmark::kMicrosecond);
