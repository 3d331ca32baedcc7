// A change of the render core's mode or of its on/off switch, made without a click. The voices'
// partner (the plain tone of the same wave, read at the main reader's place) carries the change:
// first the old mode's sound crossfades into the plain tone, then the mode switches while only
// the plain tone is heard, and then the plain tone crossfades into the new mode's sound. When the
// core was off the first half is skipped (its sound already is the plain tone); when it goes off
// the second half is (the plain tone is the new sound). While nothing sounds, a change is made at
// once.
//
// The crossfade runs through the render entry's transient blend: the tables pass the partner and
// drop the core's own signal, so the blend reads u + (p - u) x wet, and the wet ramp, set per
// block from the position in the fade, rises 0 -> 1 over the first half and falls 1 -> 0 over the
// second. Outside a fade the partner stays off and the output is exactly the core's.
#pragma once

#include <algorithm>

namespace sorbel::ringmod::core
{
class ModeChangeFade
{
public:
    // What a block plays: the mode and switch the voices render with, and the partner's ramp.
    struct Block
    {
        int mode = 0;
        bool on = false;
        bool partner = false;
        bool switched = false; // the mode or switch changed at this block's start, under the fade
        float wet_offset = 0.0f, wet_slope = 0.0f;
    };

    // Samples per half of the fade (at least 1).
    void set_length (int samples) noexcept { length = std::max (1, samples); }

    // The next block wants `mode` with the core `on`: what it plays.
    Block begin (int mode, bool on) noexcept
    {
        if (fresh)
        {
            shown_mode = mode;
            shown_on = on;
            fresh = false;
        }
        bool switched = false;
        if (stage == Stage::idle && (on != shown_on || (on && mode != shown_mode)))
        {
            position = 0;
            stage = shown_on ? Stage::out : Stage::in;
            if (stage == Stage::in)
            {
                shown_mode = mode;
                shown_on = on;
                switched = true;
            }
        }
        if (stage == Stage::idle)
            shown_mode = mode; // a mode change while the core is off is silent
        if (stage == Stage::out && position >= length)
        {
            switched = true;
            shown_mode = mode;
            shown_on = on;
            position = 0;
            stage = on ? Stage::in : Stage::idle;
        }
        Block b;
        b.mode = shown_mode;
        b.on = shown_on;
        b.partner = stage != Stage::idle;
        b.switched = switched;
        const float step = 1.0f / (float) length;
        if (stage == Stage::out)
        {
            b.wet_offset = (float) position * step;
            b.wet_slope = step;
        }
        else if (stage == Stage::in)
        {
            b.wet_offset = 1.0f - (float) position * step;
            b.wet_slope = -step;
        }
        return b;
    }

    // The block of n samples is done.
    void end (int n) noexcept
    {
        if (stage == Stage::idle)
            return;
        position += std::max (0, n);
        if (stage == Stage::in && position >= length)
            stage = Stage::idle;
    }

    // After a light reset the next block starts with what it asks for, without a fade.
    void reset() noexcept
    {
        stage = Stage::idle;
        position = 0;
        fresh = true;
    }

    bool fading() const noexcept { return stage != Stage::idle; }

private:
    enum class Stage { idle, out, in };
    Stage stage = Stage::idle;
    int length = 480;
    int position = 0;
    int shown_mode = 0;
    bool shown_on = false;
    bool fresh = true;
};
}
