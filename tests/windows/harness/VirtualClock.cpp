// The window tests' clock.
#include "windows/harness/VirtualClock.h"
#include "gui/kit/UiClock.h"

namespace sorbel_window
{
namespace
{
// Static, so source() can read it without an object; constructing another clock overwrites it.
juce::uint32 current = 0;
juce::uint32 source() { return current; }
}

VirtualClock::VirtualClock (juce::uint32 start)
{
    current = start;
    sorbel::gui::setClockSource (source);
}

// Takes out the source only; now() still returns the last time.
VirtualClock::~VirtualClock() { sorbel::gui::setClockSource (nullptr); }

juce::uint32 VirtualClock::now() { return current; }

void VirtualClock::advance (juce::uint32 ms) { current += ms; }
}
