// The control surface taking over the built-in element list: the records handed over and every
// table derived from them (special elements, masters and slaves, hide/show map, visual links).
#include "engine/chain/DetachedChain.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandIds.h"

#include <benchmark/benchmark.h>

namespace
{
struct BuiltInList : sorbel::chain::DetachedChain
{
    BuiltInList() : DetachedChain (48000.0) { load_built_in(); }

    // A fresh list as the engine sends it; the records the chain posted besides are freed.
    std::vector<FFX_Element*>* take()
    {
        chain.OPENGL_Send_FFX_Data();
        std::vector<COMMAND_POST*> records;
        chain.COMMAND_get_ENGINE_POST_To_GUI (&records);
        std::vector<FFX_Element*>* list = nullptr;
        for (auto* r : records)
        {
            if (r->id == sorbel::cmd::display_list && list == nullptr)
            {
                list = static_cast<std::vector<FFX_Element*>*> (r->payload);
                r->payload = nullptr;
            }
            COMMAND_POST_delete (r);
        }
        return list;
    }
};

void BM_SurfaceTakeOver (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    BuiltInList source;
    NIRD_OPENGL_FINAL_FX surface;
    int count = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto* list = source.take();
        state.ResumeTiming();
        surface.set_FFX_List_And_Rebuilt_OPENGL (list);
        count = surface.element_count();
    }
    state.counters["elements"] = count;
}
BENCHMARK (BM_SurfaceTakeOver)->Unit (benchmark::kMicrosecond);
}
