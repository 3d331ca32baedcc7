// Sorts the presses of one key into gestures, one sub-block at a time: a single press (reported
// when no second press followed within 430 ms), a double press, a long hold (about 1.1 s) and a
// very long hold (about 3.5 s). While the key is held the clock runs at twice its speed, so the
// hold thresholds of 2200 and 7000 ms are reached after half that time.
#pragma once

class Key_Analyser
{
public:
    enum Gesture { none = 0, single_press = 1, double_press = 2, long_press = 3, very_long_press = 4 };

    // sampleRate in Hz; 44100 when not above 0.
    explicit Key_Analyser (double sampleRate) noexcept;

    // One sub-block of n frames with the key's state now; returns the gesture completed in it.
    int Process_Key (bool down, long n) noexcept;

    void reset() noexcept;

    double get_sample_rate() const noexcept { return sample_rate; }

private:
    enum State { idle = 0, pressed = 1, long_held = 2, very_long_held = 3, released = 4 };

    double sample_rate = 44100.0;
    double sample_period = 1.0 / 44100.0;
    bool previous = false;
    int state = idle;
    double elapsed = 0.0; // ms
};
