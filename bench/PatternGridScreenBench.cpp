// The pattern-grid screen at 1056 x 600: a frame with trace marks on every cell, a frame in the
// middle of a zoom into level 2, the rebuild of the cached honeycomb layers after a resize, and the
// nearest-cell search one mouse move costs. Aims: a trace frame under 16 ms, a zoom frame under
// 16 ms, a layer rebuild under 50 ms, a cell search well under 0.1 ms.
#include "gui/kit/UiClock.h"
#include "gui/shapeeditor/PatternGridScreen.h"
#include "shapes/SG.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
void startGridFramework()
{
    // Kept to the end of the process: its end would come after the framework's own statics.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
}

struct GridFrame
{
    static constexpr int kW = 1056, kH = 600;

    GridFrame()
    {
        node.shapes.clear();
        auto shape = std::make_unique<NIRD_SHAPE_Store>();
        shape->push_segment ({ 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f });
        shape->eS[20] = 1;
        shape->eS[21] = 1;
        shape->eS[0] = 1075 * 3 + 40;
        shape->eS[1] = 1075 * 8;
        node.shapes.push_back (std::move (shape));
        screen = std::make_unique<NIRD_SG_EDITOR_MOTIFLOOM_SCREEN> (&node);
        parent.addAndMakeVisible (*screen);
        parent.setVisible (true);
        parent.setSize (kW, kH);
        screen->setBounds (0, 0, kW, kH);
        screen->ZEPH_Refresh_from_SG_Current();
        image = juce::Image (juce::Image::RGB, kW, kH, true);
        paint();
        screen->stopTimer();
    }

    void paint()
    {
        juce::Graphics g (image);
        screen->paint (g);
    }

    SG node;
    juce::Component parent;
    std::unique_ptr<NIRD_SG_EDITOR_MOTIFLOOM_SCREEN> screen;
    juce::Image image;
};

void traceFrame (benchmark::State& state)
{
    startGridFramework();
    GridFrame f;
    auto& s = *f.screen;
    s.trace_on = true;
    s.trace_fade = 1.0f;
    for (int i = 1; i < 1075; ++i)
        s.seen[1][i] = (i % 3 == 0) ? 0.2f : 0.9f; // grey and violet marks, every cell
    s.hover_cell = 500;
    s.hover_fade = 1.0f;
    s.link_alpha = 1.0f;
    s.anchors[0] = 500.0f;
    s.anchors[1] = 100.0f;
    s.anchors[2] = 300.0f;
    for (auto _ : state)
        f.paint();
}

void zoomFrame (benchmark::State& state)
{
    startGridFramework();
    GridFrame f;
    auto& s = *f.screen;
    f.node.shapes[0]->eS[17] = 3;
    f.node.shapes[0]->eS[18] = 600;
    s.ZEPH_Refresh_from_SG_Current();
    s.transition_progress = 0.3f;
    for (auto _ : state)
        f.paint();
}

void layerRebuild (benchmark::State& state)
{
    startGridFramework();
    GridFrame f;
    int width = GridFrame::kW;
    for (auto _ : state)
    {
        // Every other width: the layout releases the layers, the next frame renders them again.
        width = width == GridFrame::kW ? GridFrame::kW - 1 : GridFrame::kW;
        f.screen->setSize (width, GridFrame::kH);
        f.screen->render_layers();
    }
}

void cellSearch (benchmark::State& state)
{
    startGridFramework();
    GridFrame f;
    float x = 10.0f;
    for (auto _ : state)
    {
        x = x > 1000.0f ? 10.0f : x + 3.7f;
        benchmark::DoNotOptimize (f.screen->cell_under ({ x, 0.37f * x }));
    }
}
}

BENCHMARK (traceFrame)->Unit (benchmark::kMillisecond);
BENCHMARK (zoomFrame)->Unit (benchmark::kMillisecond);
BENCHMARK (layerRebuild)->Unit (benchmark::kMillisecond);
BENCHMARK (cellSearch)->Unit (benchmark::kMicrosecond);
