// One paint of the tool panel's column of ten shape tiles (120 x 80 each, the curve of 32 curved
// segments in every cache), and the rebuild of one tile's column cache when its shape arrives.
// Aims: the ten tiles well under 2 ms, a cache rebuild well under 0.1 ms.
#include "gui/shapeeditor/ComponentArray.h"
#include "gui/shapeeditor/PreviewTile.h"
#include "shapes/FastBezier.h"
#include "shapes/SG.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>

namespace
{
struct TileColumn
{
    TileColumn()
    {
        node.shapes.clear();
        for (int k = 0; k < 10; ++k)
        {
            auto shape = std::make_unique<NIRD_SHAPE_Store>();
            constexpr int kSegments = 32;
            for (int i = 0; i < kSegments; ++i)
            {
                const float x1 = (float) i / kSegments, x2 = (float) (i + 1) / kSegments;
                const auto v = [k] (float x) { return 0.5f + 0.4f * std::sin (x * (float) (6 + k)); };
                shape->push_segment (NIRD_SHAPE_SEGMENT_Store { x1, v (x1), 0.3f, 0.7f, x2, v (x2) });
            }
            shape->ST = 0.1f * (float) k;
            node.shapes.push_back (std::move (shape));
        }
        array.setBounds (0, 0, 120, 800);
        array.stopTimer();
        for (int k = 0; k < 10; ++k)
        {
            tiles[(size_t) k] = std::make_unique<NIRD_SHAPE_PREVIEW_CONTAINER> (&node, 0, 0, 0, 0, k, &curves);
            tiles[(size_t) k]->stopTimer();
            array.COMP_ADD (tiles[(size_t) k].get(), k);
            tiles[(size_t) k]->update_SG_Current (&node, true);
        }
        array.refresh_comp_sizes();
        tiles[3]->Flash = 0.8f; // one tile mid-flash
    }

    void paint()
    {
        juce::Graphics g (image);
        for (auto& t : tiles)
        {
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (t->getPosition());
            t->paint (g);
        }
    }

    fast_Bezier curves;
    SG node;
    NIRD_ARRAY array;
    std::array<std::unique_ptr<NIRD_SHAPE_PREVIEW_CONTAINER>, 10> tiles;
    juce::Image image { juce::Image::ARGB, 120, 800, true };
};

void tenTilesPaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TileColumn c;
    for (auto _ : state)
        c.paint();
}

void tileCacheRebuild (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TileColumn c;
    for (auto _ : state)
        c.tiles[0]->Update_Shape_from_engine (c.node.shapes[5].get());
}
}

BENCHMARK (tenTilesPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (tileCacheRebuild)->Unit (benchmark::kMicrosecond);
