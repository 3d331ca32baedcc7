// Installing a preset pack of 1000 presets of a factory preset's size: every entry inflated,
// counted and checked against its CRC in a staging folder, moved into the pack folder, and the
// preset cache rebuilt from the presets folder.
#include "CountingPrompts.h"
#include "gui/topbar/NIRD_GUI_PRESET.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr int kPackPresets = 1000;

void importPack (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("pack-bench", "", false);
    const auto prefs = root.getChildFile ("Preferences"), presets = root.getChildFile ("Presets");
    prefs.createDirectory();
    presets.createDirectory();
    const auto archive = root.getChildFile ("Sorbel_PACK_Bench.zip");
    {
        const auto body = juce::String::repeatedString ("QUJDRA", 1200);
        juce::ZipFile::Builder builder;
        for (int i = 0; i < kPackPresets; ++i)
        {
            const auto name = "Preset " + juce::String (i);
            const auto text = "Sorbel_PRESET:" + body + juce::String (i) + ":END" + "Bench/" + name + "(A00)";
            builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, name + ".txt",
                              juce::Time::getCurrentTime());
        }
        juce::FileOutputStream out (archive);
        builder.writeToStream (out, nullptr);
    }
    CountingPrompts prompts;
    NIRD_GUI_PRESET bar (prefs, presets);
    for (auto _ : state)
    {
        bar.import_PRESET_Pack (archive.getFullPathName());
        benchmark::DoNotOptimize (bar.cache.presets.size());
        state.PauseTiming();
        presets.getChildFile ("Bench").deleteRecursively();
        state.ResumeTiming();
    }
    state.counters["presets"] = kPackPresets;
    root.deleteRecursively();
}
}

BENCHMARK (importPack)->Unit (benchmark::kMillisecond);
