// One repaint of the kick-sync panel at 1400 px wide with a 48 kHz capture: both traces (one
// segment per column each), the mixed trace, and the instructions alone. Aim: under 4 ms, so that
// dragging the handle, which repaints at every pointer move, keeps up with the pointer.
#include "gui/surface/NIRD_KICK_SYNC.h"
#include "messages/KickSync.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
constexpr int kWidth = 1400, kHeight = 560;

void repaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRD_KICK_SYNC panel;
    panel.setSize (kWidth, kHeight);
    panel.set_start_value (0.3f);
    const int view = (int) state.range (0);  // 0 no capture, 1 separate, 2 mixed
    if (view > 0)
    {
        KICK_SYNC_str c (48000.0);
        for (int i = 0; i < c.capacity; ++i)
        {
            c.kick_l[i] = c.kick_r[i] = 0.8f * std::sin (0.002f * (float) i) * std::exp (-0.0003f * (float) i);
            c.output_l[i] = c.output_r[i] = 0.5f * std::sin (0.0011f * (float) i);
        }
        c.kick_l_peak = c.kick_r_peak = 0.8f;
        c.output_l_peak = c.output_r_peak = 0.5f;
        panel.take_capture (c);
        panel.mix_view = view == 2;
    }
    juce::Image image (juce::Image::RGB, kWidth, kHeight, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        panel.paint (g);
    }
}
}

BENCHMARK (repaint)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
