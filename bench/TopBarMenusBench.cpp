// The preset menu built for 1771 and 10,000 entries (ranks spread over every section, four packs),
// shown through a prompt service that dismisses it at once, so the time is the build; and one
// second of level-meter work at 30 posts per second: each post taken, a 16 ms tick and a repaint
// of a 400 x 31 meter with its scale shown.
#include "CountingPrompts.h"
#include "gui/topbar/NIRD_SG_SELECTOR.h"
#include "gui/topbar/NIRD_VUMETER.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
void presetMenuBuild (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    CountingPrompts prompts;
    NIRD_SG_SELECTOR bar (5135, NIRD_SG_SELECTOR::preset_mode);
    bar.setSize (200, 20);
    const char letters[] = "ABCDEFGH";
    const int count = (int) state.range (0);
    for (int i = 0; i < count; ++i)
    {
        const auto rank = juce::String::charToString (letters[i % 8]) + (i % 5 == 0 ? "1" : "0") + (i % 7 == 0 ? "1" : "0");
        const auto folder = i % 10 == 0 ? "Pack " + juce::String (i % 4) + "/" : juce::String();
        bar.entries.add (folder + "Preset " + juce::String ((i * 7919) % count) + "(" + rank + ")");
    }
    for (int p = 0; p < 4; ++p)
    {
        auto pack = std::make_unique<PRESET_PACK>();
        for (int j = 0; j < count / 40; ++j)
            pack->blind_add_preset ("Pack " + juce::String (p), {}, "Preset " + juce::String (j));
        bar.packs.push_back (std::move (pack));
    }
    for (auto _ : state)
        bar.show_preset_menu();
    state.counters["entries"] = count;
    state.counters["items"] = prompts.items;
}

void meterSecond (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRD_VUMETER meter (0);
    meter.stopTimer();
    meter.setSize (400, 31);
    meter.hovered = true;
    meter.hover_fade = 1.0f;
    juce::Image image (juce::Image::ARGB, 400, 31, true);
    juce::Random random (7);
    for (auto _ : state)
    {
        for (int post = 0; post < 30; ++post)
        {
            meter.set_input_Levels (random.nextFloat() * 1.2f, random.nextFloat());
            meter.timerCallback();
            juce::Graphics g (image);
            meter.paintEntireComponent (g, true);
        }
        benchmark::DoNotOptimize (image.getPixelAt (200, 10));
    }
    state.counters["posts"] = 30;
}
}

BENCHMARK (presetMenuBuild)->Arg (1771)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (meterSecond)->Unit (benchmark::kMillisecond);
