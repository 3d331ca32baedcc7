// The top bar: opening it with a preset cache of 1771 entries that matches the presets folder
// (one JSON read) against the same folder with no cache (every preset file read, the cache
// written), and one full repaint of a 1000 x 31 and a 1988 x 61 bar with everything lit.
#include "gui/topbar/NIRD_GUI_PRESET.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr int kFactoryCount = 1771;

struct PresetFolder
{
    PresetFolder()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("topbar-bench", "", false);
        prefs = root.getChildFile ("Preferences");
        presets = root.getChildFile ("Presets");
        prefs.createDirectory();
        presets.createDirectory();
        // Files of a factory preset's size (a few kilobytes of Base64 before the trailer).
        const auto body = juce::String::repeatedString ("QUJDRA", 1200);
        const char letters[] = "ABCDEFGH";
        for (int i = 0; i < kFactoryCount; ++i)
        {
            const auto name = "Preset " + juce::String (i);
            presets.getChildFile (name + ".txt")
                .replaceWithText ("Sorbel_PRESET:" + body + ":END" + name + "(" + juce::String::charToString (letters[i % 8]) + "00)");
        }
    }
    ~PresetFolder() { root.deleteRecursively(); }

    juce::File root, prefs, presets;
};

void openWithCache (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    PresetFolder folder;
    {
        const NIRD_GUI_PRESET first (folder.prefs, folder.presets); // writes the cache once
    }
    for (auto _ : state)
    {
        NIRD_GUI_PRESET bar (folder.prefs, folder.presets);
        benchmark::DoNotOptimize (bar.cache.presets.size());
    }
    state.counters["entries"] = kFactoryCount;
}

void openWithRebuild (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    PresetFolder folder;
    const auto cacheFile = folder.prefs.getChildFile ("presets_cache.json");
    for (auto _ : state)
    {
        state.PauseTiming();
        cacheFile.deleteFile();
        state.ResumeTiming();
        NIRD_GUI_PRESET bar (folder.prefs, folder.presets);
        benchmark::DoNotOptimize (bar.cache.presets.size());
    }
    state.counters["entries"] = kFactoryCount;
}

void fullRepaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    PresetFolder folder;
    NIRD_GUI_PRESET bar (folder.prefs, folder.presets);
    const int W = (int) state.range (0), H = (int) state.range (1);
    bar.setSize (W, H);
    bar.refresh_preset_list (nullptr);
    bar.preset_bar.set_current_selection (5);
    bar.veil_level = 0.5f;
    bar.favourite = bar.keep_midi_map = true;
    bar.lock_indicator = 4;
    bar.lock_active_fade = bar.learn_on_fade = 1.0f;
    bar.undo_available = bar.redo_available = true;
    bar.activity_flash = 0.5f;
    bar.midi_map_size = 2;
    bar.meter_mode = 0;
    bar.resized();
    juce::Image image (juce::Image::RGB, W, H, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        bar.paintEntireComponent (g, false);
    }
}
}

BENCHMARK (openWithCache)->Unit (benchmark::kMillisecond);
BENCHMARK (openWithRebuild)->Unit (benchmark::kMillisecond);
BENCHMARK (fullRepaint)->Args ({ 1000, 31 })->Args ({ 1988, 61 })->Unit (benchmark::kMicrosecond);
