// Frames of the control surface with every element family drawn, the built-in list on the
// surface: a full repaint at 1408 x 264 and 2560 x 394, a paint with nothing dirty while twenty
// knobs stream their modulated value (drawn live), and a paint with the MIDI-learn panel shown.
#include "SurfaceFrame.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kSizes[2][2] = { { 1408, 264 }, { 2560, 394 } };


void familiesFullRepaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto f = std::make_unique<SurfaceFrame> (kSizes[state.range (0)][0], kSizes[state.range (0)][1]);
    for (auto _ : state)
    {
        f->surface.full_redraw();
        f->paint();
    }
    state.counters["elements"] = f->surface.element_count();
}

void streamingKnobs (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto f = std::make_unique<SurfaceFrame> (1408, 264);
    auto& s = f->surface;
    int streaming = 0;
    for (int i = 0; i < s.element_count() && streaming < 20; ++i)
        if (auto* e = s.element (i); e != nullptr && e->type >= 17 && e->type <= 19 && s.is_element_shown (i))
        {
            s.pending_third[(size_t) i] = true;
            ++streaming;
        }
    f->paint();
    int n = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < s.element_count(); ++i)
            if (s.pending_third[(size_t) i])
                s.element (i)->follow_out = (float) ((n + i) % 100) / 100.0f;
        ++n;
        f->paint();
    }
    state.counters["knobs"] = streaming;
}

void learnPanel (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto f = std::make_unique<SurfaceFrame> (1408, 264);
    f->surface.learn_fade = 1.0f;
    f->paint(); // the mask is made once
    for (auto _ : state)
        f->paint();
}
}

BENCHMARK (familiesFullRepaint)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (streamingKnobs)->Unit (benchmark::kMillisecond);
BENCHMARK (learnPanel)->Unit (benchmark::kMillisecond);
