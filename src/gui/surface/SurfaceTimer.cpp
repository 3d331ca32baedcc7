// The control surface's timer: pacing, the element-list request, the loaded-preset fade and the
// redraw requests that wait for a later tick.
#include "gui/kit/UiClock.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandIds.h"

void NIRD_OPENGL_FINAL_FX::timerCallback()
{
    const juce::uint32 now = sorbel::gui::nowMs();
    const juce::uint32 interval = now - previous_call_ms;
    previous_call_ms = now;

    if (now - previous_work_ms < (fast_animation ? 6u : 66u))
        return;
    previous_work_ms = now;
    // The time since the previous call, not since the previous working tick: calls the gate
    // skipped add nothing to the animations.
    const float dt = (float) interval / 1000.0f;

    if (theme.edit_glow > 0.0f)
        repaint();
    if (loaded_preset_fade > 0.0f)
    {
        loaded_preset_fade = std::max (0.0f, loaded_preset_fade - 0.33f * dt);
        full_redraw();
        repaint();
    }

    if (! isVisible())
        return;

    if (list_request_counter++ >= 30)
    {
        list_request_counter = 0;
        if (element_count() == 0)
            ___POST (true, sorbel::cmd::send_display_list, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr,
                     nullptr);
    }

    if (deferred_layer5)
    {
        deferred_layer5 = false;
        set_layer_dirty (5);
        repaint();
    }

    if (full_redraw_countdown >= 0)
    {
        const int was = full_redraw_countdown--;
        if (was == 1)
        {
            full_redraw_countdown = -1;
            full_redraw();
        }
    }

    if (full_redraw_delay > 0.0f)
    {
        full_redraw_delay -= 10.0f * dt;
        if (full_redraw_delay <= 0.0f)
        {
            full_redraw_delay = 0.0f;
            full_redraw();
            repaint();
        }
    }
}
