// One paint of the shape editor's curve surface at 1408 x 528 with a shape of 64 curved segments:
// every layer dirty (a bind or a resize), layers 4 to 8 dirty (one drag step) and nothing dirty (an
// idle tick), and the surface's 5 ms tick on its own during a drag. Aims: a drag step under 8 ms, an idle paint
// under 1 ms, a tick well under 0.1 ms.
#include "gui/kit/UiClock.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_CURVE_GL.h"
#include "shapes/FastBezier.h"
#include "shapes/SG.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
juce::uint32 benchNow = 1000;

// One framework start for all four: the surface's tick runs only inside a visible parent, and
// showing one brings up the desktop, which does not survive being started twice in one process.
void startFramework()
{
    // Kept to the end of the process: its end would come after the framework's own statics.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
}

struct Frame
{
    Frame()
    {
        node.shapes.clear();
        auto shape = std::make_unique<NIRD_SHAPE_Store>();
        constexpr int kSegments = 64;
        for (int i = 0; i < kSegments; ++i)
        {
            const float x1 = (float) i / kSegments, x2 = (float) (i + 1) / kSegments;
            const auto v = [] (float x) { return 0.5f + 0.4f * std::sin (x * 12.0f); };
            shape->push_segment (NIRD_SHAPE_SEGMENT_Store { x1, v (x1), 0.3f, 0.7f, x2, v (x2) });
        }
        node.shapes.push_back (std::move (shape));
        surface = std::make_unique<NIRD_SG_EDITOR_CURVE_GL> (&node, &curves);
        parent.addAndMakeVisible (*surface);
        parent.setVisible (true);
        parent.setSize (1408, 528);
        surface->setBounds (0, 0, 1408, 528);
        surface->bind_node (&node);
        image = juce::Image (juce::Image::RGB, 1408, 528, true);
        paint();
    }

    void paint()
    {
        juce::Graphics g (image);
        surface->paint (g);
    }

    fast_Bezier curves;
    SG node;
    juce::Component parent;
    std::unique_ptr<NIRD_SG_EDITOR_CURVE_GL> surface;
    juce::Image image;
};

void allLayersDirty (benchmark::State& state)
{
    startFramework();
    Frame f;
    for (auto _ : state)
    {
        f.surface->mark_all_layers_dirty();
        f.paint();
    }
}

void dragStep (benchmark::State& state)
{
    startFramework();
    Frame f;
    for (auto _ : state)
    {
        f.surface->mark_view_dirty();
        f.paint();
    }
}

void idle (benchmark::State& state)
{
    startFramework();
    Frame f;
    for (auto _ : state)
        f.paint();
}

void tick (benchmark::State& state)
{
    startFramework();
    sorbel::gui::setClockSource ([] { return benchNow; });
    Frame f;
    f.surface->stopTimer();
    // A tick during a drag: the point flashes and the selection highlights take their passes.
    for (auto _ : state)
    {
        benchNow += 5;
        f.surface->Points_Dirty = f.surface->Selection_Dirty = true;
        f.surface->timerCallback();
    }
    sorbel::gui::setClockSource (nullptr);
}
}

BENCHMARK (allLayersDirty)->Unit (benchmark::kMillisecond);
BENCHMARK (dragStep)->Unit (benchmark::kMillisecond);
BENCHMARK (idle)->Unit (benchmark::kMicrosecond);
BENCHMARK (tick)->Unit (benchmark::kMicrosecond);
