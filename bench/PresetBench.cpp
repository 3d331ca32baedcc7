// Preset work of the built-in instrument: writing a preset text, reading one back into the patch
// (the load step of a preset switch, which runs on the audio thread inside the switch's silence),
// and building the display records of the surface.
#include "engine/chain/ChainPresetText.h"
#include "engine/chain/DetachedChain.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "messages/CommandPost.h"
#include "shapes/SGProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
struct Instrument : sorbel::chain::DetachedChain
{
    Instrument() : DetachedChain (48000.0) { load_built_in(); }

    void drop_posts()
    {
        std::vector<COMMAND_POST*> records;
        chain.COMMAND_get_ENGINE_POST_To_GUI (&records);
        for (auto* r : records)
            COMMAND_POST_delete (r);
    }
};

void BM_PresetTextWrite (benchmark::State& state)
{
    Instrument instrument;
    size_t bytes = 0;
    for (auto _ : state)
    {
        auto text = instrument.chain.make_preset_text ("Bench", true, false);
        bytes = (size_t) text.getNumBytesAsUTF8();
        benchmark::DoNotOptimize (text);
    }
    state.counters["text_bytes"] = (double) bytes;
}
BENCHMARK (BM_PresetTextWrite)->Unit (benchmark::kMillisecond);

void BM_PresetTextDecode (benchmark::State& state)
{
    Instrument instrument;
    const auto text = instrument.chain.make_preset_text ("Bench", true, false);
    for (auto _ : state)
    {
        auto decoded = sorbel::preset::decode (text, instrument.chain.preset_header());
        benchmark::DoNotOptimize (decoded.root);
    }
}
BENCHMARK (BM_PresetTextDecode)->Unit (benchmark::kMillisecond);

// The whole load of a preset switch: decode, defaults, entries, host values pushed back.
void BM_PresetLoad (benchmark::State& state)
{
    Instrument instrument;
    const auto text = instrument.chain.make_preset_text ("Bench", true, false);
    for (auto _ : state)
    {
        auto decoded = sorbel::preset::decode (text, instrument.chain.preset_header());
        instrument.chain.Load_TOVEK_Preset ({}, {}, std::move (decoded.root), 3);
        state.PauseTiming();
        instrument.drop_posts();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_PresetLoad)->Unit (benchmark::kMillisecond);

void BM_DisplayRecords (benchmark::State& state)
{
    Instrument instrument;
    instrument.chain.OPENGL_Send_FFX_Data(); // the tag properties are parsed on the first list
    instrument.drop_posts();
    for (auto _ : state)
    {
        instrument.chain.OPENGL_Send_FFX_Data();
        state.PauseTiming();
        instrument.drop_posts();
        state.ResumeTiming();
    }
    state.counters["records"] = (double) instrument.chain.masterList().size();
}
BENCHMARK (BM_DisplayRecords)->Unit (benchmark::kMillisecond);
}
