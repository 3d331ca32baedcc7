// Key gesture analyser of the Live Control module.
#include "modules/capture/Key_Analyser.h"

#include <cmath>

// Turns a key's up/down level, sampled once per sub-block, into at most one gesture code per call.
// Each call finds a press or release edge against the level of the call before, then steps a small
// state machine timed in milliseconds. A short press waits in released for a second one, while a
// hold moves on through the held states. The clock advances only by the n passed in, so calls must
// continue while the key is up.
Key_Analyser::Key_Analyser (double sampleRate) noexcept
{
    sample_rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    sample_period = 1.0 / sample_rate;
}

void Key_Analyser::reset() noexcept
{
    // previous is left alone, so a key still down after a double press makes no new press edge.
    state = idle;
    elapsed = 0.0;
}

int Key_Analyser::Process_Key (bool down, long n) noexcept
{
    const double dt = (double) n * 1000.0 * sample_period;
    const bool press = down && ! previous;
    const bool release = previous && ! down;
    previous = down;
    if (state > idle)
        elapsed += dt;

    switch (state)
    {
        case released:
            // elapsed still contains the hold, counted double: after 100 ms held, about 230 ms
            // remain for a second press.
            if (elapsed > 430.0)
            {
                reset();
                return single_press;
            }
            if (press)
            {
                reset();
                return double_press;
            }
            return none;

        case pressed:
            if (release)
            {
                state = released;
                return none;
            }
            elapsed += dt;
            if (elapsed > 2200.0)
            {
                state = long_held;
                return long_press;
            }
            return none;

        case idle:
            if (! press)
                return none;
            state = pressed;
            elapsed = dt;
            if (elapsed > 2200.0)
            {
                state = long_held;
                return long_press;
            }
            return none;

        case long_held:
        case very_long_held:
            if (release)
            {
                state = idle;
                return none;
            }
            if (state == long_held)
            {
                elapsed += dt;
                if (elapsed > 7000.0)
                {
                    state = very_long_held;
                    return very_long_press;
                }
            }
            return none;

        default:
            reset();
            return none;
    }
}
