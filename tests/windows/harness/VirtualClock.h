// The interface's clock in the window tests: it moves only when the harness pumps the message loop
// (one millisecond per pump step), so every timing the tests check is counted in steps, not in
// how fast the machine happens to run.
#pragma once

#include <juce_core/juce_core.h>

namespace sorbel_window
{
class VirtualClock
{
public:
    // Installs the clock, starting at `start`.
    explicit VirtualClock (juce::uint32 start);
    ~VirtualClock();

    static juce::uint32 now();
    static void advance (juce::uint32 ms);
};
}
