// The control surface's pointer work over the built-in element list: one knob drag event (edit
// path, host parameter, repaint request) and one hover move (zones, the element under the pointer,
// help text).
#include "DetachedSurface.h"

#include <benchmark/benchmark.h>

namespace
{
struct Surface : DetachedSurface
{
    juce::MouseEvent event (juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &surface, &surface, now, down, now, 1, at != down);
    }

    // The centre of the first shown knob with a continuous host parameter.
    juce::Point<float> knob()
    {
        const auto* hosts = chain.host_param_list();
        for (int i = 0; i < surface.element_count(); ++i)
            if (auto* e = surface.element (i); e != nullptr && e->type == 17 && surface.is_element_shown (i)
                                               && e->host_index >= 0 && e->host_index < (int) hosts->size()
                                               && ! (*hosts)[(size_t) e->host_index]->is_choice && e->params[48] <= 0.0f)
                return { (e->x + 0.5f * e->w) * 1408.0f, (e->y + 0.5f * e->h) * 217.0f };
        return {};
    }
};

void BM_SurfaceDragEvent (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Surface s;
    const auto at = s.knob();
    if (at.isOrigin())
    {
        state.SkipWithError ("no knob with a host parameter");
        return;
    }
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    s.surface.mouseDown (s.event (at, at, left));
    std::vector<juce::MouseEvent> moves;
    for (int k = 1; k <= 64; ++k)
        moves.push_back (s.event (at + juce::Point<float> (0.0f, (float) -(k % 32)), at, left));
    size_t k = 0;
    for (auto _ : state)
    {
        s.surface.mouseDrag (moves[k]);
        k = (k + 1) % moves.size();
    }
    // The knob moved through its host parameter (the element keeps what the parameter got).
    state.counters["value"] = s.surface.element (s.surface.pressed_element)->current_in;
    s.surface.mouseUp (s.event (at, at, left));
    s.drain();
    state.counters["host parameters"] = s.chain.host_param_list() != nullptr ? (double) s.chain.host_param_list()->size() : 0.0;
}
BENCHMARK (BM_SurfaceDragEvent)->Unit (benchmark::kMicrosecond);

void BM_SurfaceHoverMove (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Surface s;
    // A sweep over the whole surface, so the moves find knobs, grids, displays and nothing.
    std::vector<juce::MouseEvent> moves;
    for (int y = 5; y < 217; y += 23)
        for (int x = 5; x < 1408; x += 37)
            moves.push_back (s.event ({ (float) x, (float) y }, { (float) x, (float) y }, {}));
    size_t k = 0;
    for (auto _ : state)
    {
        s.surface.mouseMove (moves[k]);
        k = (k + 1) % moves.size();
        if (k == 0)
        {
            state.PauseTiming();
            s.drain();
            state.ResumeTiming();
        }
    }
    state.counters["elements"] = s.surface.element_count();
}
BENCHMARK (BM_SurfaceHoverMove)->Unit (benchmark::kMicrosecond);
}
