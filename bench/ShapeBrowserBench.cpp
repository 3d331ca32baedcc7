// The shape browser on the message thread: a rescan of a folder of 1000 shape files that form 100
// morph sets of ten (every file read, the sets grouped and sorted, the tiles built and laid out),
// and one tick of a hovered set of ten shapes playing (one blend and its column cache). Aims: a
// rescan well under a second, a play tick well under the 10 ms between ticks.
#include "gui/kit/UiClock.h"
#include "gui/shapeeditor/ShapeBrowser.h"
#include "gui/shapeeditor/ShapeFiles.h"
#include "shapes/FastBezier.h"
#include "shapes/SG.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <fstream>
#include <vector>

namespace
{
void startFramework()
{
    // Kept to the end of the process: its end would come after the framework's own statics.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
}

// Shape k of set s: 16 curved segments of a sine whose frequency depends on both.
void writeShapeFile (const juce::File& file, int s, int k)
{
    SG node;
    node.shapes.clear();
    auto shape = std::make_unique<NIRD_SHAPE_Store>();
    constexpr int kSegments = 16;
    for (int i = 0; i < kSegments; ++i)
    {
        const float x1 = (float) i / kSegments, x2 = (float) (i + 1) / kSegments;
        const auto v = [s, k] (float x) { return 0.5f + 0.4f * std::sin (x * (float) (1 + s + k)); };
        shape->push_segment (NIRD_SHAPE_SEGMENT_Store { x1, v (x1), 0.3f, 0.7f, x2, v (x2) });
    }
    node.shapes.push_back (std::move (shape));
    auto path = file.getFullPathName();
    node.Save_Shape_to_Path (path, 0);
}

struct Browser
{
    Browser()
    {
        startFramework();
        const auto folder = sorbel::shapeeditor::saveFolder (SG_KIND_LFO);
        folder.deleteRecursively();
        folder.createDirectory();
        // Seventy shapes from the writer, copied byte for byte: the writer syncs every file to the disk.
        std::vector<juce::MemoryBlock> made;
        for (int s = 0; s < 7; ++s)
            for (int k = 0; k < 10; ++k)
            {
                const auto model = folder.getSiblingFile ("model.xml");
                writeShapeFile (model, s, k);
                made.emplace_back();
                model.loadFileAsData (made.back());
                model.deleteFile();
            }
        for (int s = 0; s < 100; ++s)
            for (int k = 0; k < 10; ++k)
            {
                const auto& bytes = made[(size_t) ((s % 7) * 10 + k)];
                const auto path = folder.getChildFile ("Set " + juce::String (s) + "_" + juce::String (k) + ".xml").getFullPathName();
                std::ofstream (path.toStdString(), std::ios::binary).write (static_cast<const char*> (bytes.getData()), (std::streamsize) bytes.getSize());
            }
        node.shapes.clear();
        node.shapes.push_back (std::unique_ptr<NIRD_SHAPE_Store> (NIRD_SHAPE_Store::make_default()));
        node.rec->SG_MODE = SG_KIND_LFO;
        browser = std::make_unique<NIRD_SG_EDITOR_LOAD> (&node, &curves);
        browser->setBounds (0, 0, 1408, 792);
    }

    fast_Bezier curves;
    SG node;
    std::unique_ptr<NIRD_SG_EDITOR_LOAD> browser;
};

Browser& shared()
{
    static Browser b;
    return b;
}

void BM_BrowserRescan1000Files100Sets (benchmark::State& state)
{
    auto& b = shared();
    for (auto _ : state)
    {
        b.browser->Load_All_Shapes();
        benchmark::DoNotOptimize (b.browser->Set_Count);
    }
    if (b.browser->Set_Count != 100 || b.browser->User_Count != 1000)
        state.SkipWithError ("the folder did not read as 100 sets of 1000 files");
}
BENCHMARK (BM_BrowserRescan1000Files100Sets)->Unit (benchmark::kMillisecond)->Iterations (5);

void BM_BrowserSetPlayTick (benchmark::State& state)
{
    auto& b = shared();
    if (b.browser->Set_Tiles.empty())
        b.browser->Load_All_Shapes();
    auto& tile = *b.browser->Set_Tiles[0];
    tile.Morph_Playing = true;
    for (auto _ : state)
    {
        // 10 ms of play: one tick's step.
        tile.advance (10.0f * 0.004f);
        benchmark::DoNotOptimize (tile.Pixel_Y[0]);
    }
    tile.Morph_Playing = false;
}
BENCHMARK (BM_BrowserSetPlayTick)->Unit (benchmark::kMicrosecond);
}
