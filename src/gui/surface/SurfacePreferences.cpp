// The interface preferences as the control surface applies them.
#include "gui/kit/Prompts.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"

void NIRD_OPENGL_FINAL_FX::set_Preference (int index, bool value, bool notify)
{
    if (index < 0 || index > 24)
        return;
    switch (index)
    {
        case 6:
            preferences[6] = value;
            repaint();
            break;
        case 8:
            // The engine reports its latency once, when the host loads it.
            if (notify)
                sorbel::gui::Prompts::current().showMessage (
                    juce::translate ("Sorbel need restart."),
                    juce::translate ("Changing Sorbel latency compensation requires a restart.") + "\n\n"
                        + juce::translate ("Please save your project and reload it to activate changes."));
            break;
        case 13:
            // Fast animation paces the timer: 1 ms calls with a 6 ms gate, or 35 ms calls with 66 ms.
            preferences[13] = value;
            if (value != fast_animation)
            {
                fast_animation = value;
                timer_period_ms = value ? 1 : 35;
                startTimer (timer_period_ms);
            }
            break;
        case 14:
            // The half-size glow changes the sprite: the layers are made again on the next paint.
            preferences[14] = value;
            painter.forget_size();
            resized();
            break;
        case 18:
            if (preferences[18] != value)
            {
                preferences[18] = value;
                set_layer_dirty (0);
                repaint();
            }
            break;
        default:
            // Read where they act: 7 the wheel on knobs, 10 the hidden pointer while dragging, 12
            // the glowing point, 16 the inverted wheel zoom, 19 the knob menu on a right click,
            // 22 the wheel zoom on displays; the others the surface only keeps.
            preferences[(size_t) index] = value;
            break;
    }
}
