// One paint of the control surface with the built-in element list, at the editor's default width
// (1408) and at 1989: everything dirty (a full redraw), nothing dirty (the composite and the
// overlays only) and one value text changed (layer 5 alone). Aims: a full redraw under 16 ms, an
// unchanged frame under 1 ms.
#include "gui/main/MainLayout.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandIds.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr float kBuiltInRatio = 2.7253f;

struct Frame
{
    explicit Frame (int width)
    {
        p.chain->OPENGL_Send_FFX_Data();
        std::vector<COMMAND_POST*> records;
        p.chain->COMMAND_get_ENGINE_POST_To_GUI (&records);
        for (auto* r : records)
        {
            if (r->id == sorbel::cmd::display_list && surface.set_FFX_List_And_Rebuilt_OPENGL (
                                                           static_cast<std::vector<FFX_Element*>*> (r->payload)))
                r->payload = nullptr;
            COMMAND_POST_delete (r);
        }
        surface.veil_level = 0.0f;
        const auto area = sorbel::gui::computeMainLayout (width, width, kBuiltInRatio, true).surface;
        surface.setSize (area.getWidth(), area.getHeight());
        // An opaque window paints into an image without alpha, as the editor's window does.
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        paint(); // the layers are made on the first paint
        for (int i = 0; i < surface.element_count(); ++i)
            if (auto* e = surface.element (i); e != nullptr && e->label[0] == '*' && value_text < 0)
                value_text = i;
    }

    void paint()
    {
        juce::Graphics g (image);
        surface.paint (g);
    }

    NIRDAudioProcessor p;
    NIRD_OPENGL_FINAL_FX surface;
    juce::Image image;
    int value_text = -1;
};

void allDirty (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Frame f ((int) state.range (0));
    for (auto _ : state)
    {
        f.surface.full_redraw();
        f.paint();
    }
    state.counters["elements"] = f.surface.element_count();
}

void nothingDirty (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Frame f ((int) state.range (0));
    for (auto _ : state)
        f.paint();
}

void oneValueText (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Frame f ((int) state.range (0));
    int n = 0;
    for (auto _ : state)
    {
        f.surface.set_FFX_Label_Value (f.value_text, (++n & 1) != 0 ? "12.5 %" : "13.0 %", false);
        f.surface.set_layer_dirty (5);
        f.paint();
    }
}
}

BENCHMARK (allDirty)->Arg (1408)->Arg (1989)->Unit (benchmark::kMillisecond);
BENCHMARK (nothingDirty)->Arg (1408)->Arg (1989)->Unit (benchmark::kMillisecond);
BENCHMARK (oneValueText)->Arg (1408)->Arg (1989)->Unit (benchmark::kMillisecond);
