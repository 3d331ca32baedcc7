// One paint of the control surface with the built-in element list, at the editor's default width
// (1408) and at 1989: everything dirty (a full redraw), nothing dirty (the composite and the
// overlays only) and one value text changed (layer 5 alone). Aims: a full redraw under 16 ms, an
// unchanged frame under 1 ms.
#include "SurfaceFrame.h"
#include "gui/main/MainLayout.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr float kBuiltInRatio = 2.7253f;

struct Frame : SurfaceFrame
{
    explicit Frame (int width) : SurfaceFrame (area (width).getWidth(), area (width).getHeight())
    {
        for (int i = 0; i < surface.element_count(); ++i)
            if (auto* e = surface.element (i); e != nullptr && e->label[0] == '*' && value_text < 0)
                value_text = i;
    }

    static juce::Rectangle<int> area (int width) { return sorbel::gui::computeMainLayout (width, width, kBuiltInRatio, true).surface; }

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
