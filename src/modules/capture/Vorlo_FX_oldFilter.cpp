// Live Control module: start-up copy, gesture-to-command rules and the commands' MIDI messages.
#include "modules/capture/Vorlo_FX_oldFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
// Turns two keys into host commands. For each sub-block, process feeds both key states to their
// analysers, picks at most one command from the resulting gestures and calls
// Send_LIVE_CONTROL_Message, which writes the MIDI events and updates song, marker and level. What
// a gesture does depends on state kept between calls: whether a song waits to start, whether level
// mode is on and whether an undo was just sent. The first ten enabled sub-blocks copy the settings
// and ignore the keys.
double floored_rate (double r) noexcept
{
    return std::isfinite (r) ? std::max (r, Vorlo_FX_oldFilter::kMinRate) : 44100.0;
}
}

Vorlo_FX_oldFilter::Vorlo_FX_oldFilter (double sampleRate)
    : page_up (sampleRate), page_down (sampleRate)
{
    sample_rate = floored_rate (sampleRate);
    sample_period = 1.0 / sample_rate;
}

void Vorlo_FX_oldFilter::set_Samplerate (double sampleRate) noexcept
{
    const double r = floored_rate (sampleRate);
    if (r != sample_rate)
    {
        sample_rate = r;
        sample_period = 1.0 / r;
    }
}

int Vorlo_FX_oldFilter::level_value (double v) noexcept
{
    if (v >= 1.0)
        return 127;
    if (! (v > 0.0))
        return 0;
    // Rounds to the nearest step, as 1/254 of the range is half a step: 0.8538 gives 108.43 + 0.5
    // and so 108. A NaN level was already caught above as 0.
    return std::clamp ((int) std::floor ((v + 1.0 / 254.0) * 127.0), 0, 127);
}

void Vorlo_FX_oldFilter::Send_LIVE_CONTROL_Message (juce::MidiBuffer& midi, int d, int command, int n)
{
    // A command spans up to 14 samples; in a short sub-block its tail stays on the last sample.
    const int lastSample = d + std::max (n, 1) - 1;
    // With n = 4 and d = 0, events meant for samples 12 and 14 both land on 3. They keep their
    // order because MidiBuffer places a new event after those at the same position.
    const auto at = [&] (int p) { return std::min (p, lastSample); };
    const auto controller = [&] (int number, int value, int p) {
        midi.addEvent (juce::MidiMessage::controllerEvent (1, number, value), at (p));
    };
    const auto pulse = [&] (int number, int p) {
        controller (number, 127, p);
        controller (number, 0, p + 2);
    };
    const auto markerNote = [&] (int p) {
        // Song 3 with marker 5 becomes note 5 on channel 4.
        const int channel = std::clamp (song + 1, 1, 16);
        midi.addEvent (juce::MidiMessage::noteOn (channel, marker, (juce::uint8) 64), at (p));
        midi.addEvent (juce::MidiMessage::noteOff (channel, marker, (juce::uint8) 64), at (p + 2));
    };

    // Any command other than undo clears the flag, so a repeated gesture means clear only directly
    // after an undo.
    undo_pending = command == 4;
    switch (command)
    {
        case 0: // next song, waiting for its start
            if (song <= 14)
            {
                waiting = true;
                ++song;
                marker = 0;
            }
            break;
        case 1: // start the song, or next marker
            if (waiting)
            {
                pulse (27, d);
                markerNote (d + 4);
                if (song == 0 && marker == 0)
                    pulse (30, d + 8);
                pulse (31, d + 12);
                level = kDefaultLevel;
                recording = false;
                undo_pending = false;
                level_mode = false;
                // Added last but placed at d, so the level reaches the host ahead of the later
                // pulses.
                controller (28, level_value (level), d);
            }
            else if (marker <= 14)
            {
                ++marker;
                markerNote (d);
            }
            waiting = false;
            break;
        case 2: pulse (25, d); pulse (32, d); break;   // record on
        case 3: pulse (25, d); break;                  // record off
        case 4: pulse (26, d); break;                  // undo
        case 5: pulse (27, d); recording = false; break; // clear
        case 6:
            level = std::clamp (level - 0.01, 0.0, 1.0);
            controller (28, level_value (level), d);
            break;
        case 7:
            level = std::clamp (level + 0.01, 0.0, 1.0);
            controller (28, level_value (level), d);
            break;
        case 8: // reset everything and stop
            waiting = true;
            song = 0;
            marker = 0;
            pulse (29, d);
            markerNote (d + 4);
            pulse (27, d + 8);
            controller (31, 127, d + 12);
            controller (31, 0, d + 12);
            break;
        case 9: controller (28, level_value (level), d); break;
        default: break;
    }
}

void Vorlo_FX_oldFilter::process (const Controls& c, bool pageUp, bool pageDown, juce::MidiBuffer& midi,
                                  int d, int n)
{
    if (n < 1 || ! c.on)
        return;

    if (startup_count > 0)
    {
        song = std::clamp (c.song, 0, 15);
        marker = std::clamp (c.marker, 0, 15);
        recording = c.record;
        level = std::isfinite (c.level) ? std::clamp ((double) c.level, 0.0, 1.0) : kDefaultLevel;
        --startup_count;
        return;
    }

    // Both analysers run before the gesture tests below can return, so neither misses a sub-block
    // while the other key decides the command.
    const int gA = page_up.Process_Key (pageUp, n);
    const int gB = page_down.Process_Key (pageDown, n);

    if (! pageUp)
    {
        // Releasing Page Up ends level mode and forgets a sent undo, so the next gesture 2 with
        // the key held starts again at undo.
        level_mode = false;
        undo_pending = false;
    }
    if (gA == 0 && gB == 0)
        return;

    if (! pageUp && gA == 0)
    {
        const int command = gB == 3 ? 0 : gB == 4 ? 8 : gB == 1 ? 1 : -1;
        if (command >= 0)
        {
            Send_LIVE_CONTROL_Message (midi, d, command, n);
            return;
        }
    }

    // Does not require Page Up to be still held, which is why it stands before that test. The step
    // back sends no MIDI.
    if (waiting && gA == 2 && gB == 0 && ! pageDown)
    {
        if (song >= 1)
            --song; // back to the previous song
        return;
    }
    if (! pageUp)
        return;

    if (level_mode)
    {
        if (gB == 3)
        {
            // Set first, because command 9 sends whatever level is stored.
            level = kDefaultLevel;
            Send_LIVE_CONTROL_Message (midi, d, 9, n);
        }
        else if (gB == 2)
            Send_LIVE_CONTROL_Message (midi, d, 7, n);
        else if (gB == 1)
            Send_LIVE_CONTROL_Message (midi, d, 6, n);
        return;
    }

    if (gB == 3)
        level_mode = true;
    else if (gB == 1)
    {
        // The command follows the state before it flips: with recording off it sends 2, and
        // recording then counts as on.
        Send_LIVE_CONTROL_Message (midi, d, recording ? 3 : 2, n);
        recording = ! recording;
    }
    else if (gB == 2)
        Send_LIVE_CONTROL_Message (midi, d, undo_pending ? 5 : 4, n);
}
