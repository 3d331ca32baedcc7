// The millisecond clock of the interface's timers and animations. The window tests put a clock of
// their own in its place and advance it themselves, so what they observe never depends on how fast
// the machine runs.
#pragma once

#include <juce_core/juce_core.h>

namespace sorbel::gui
{
using ClockSource = juce::uint32 (*)();

// The current value: the framework's millisecond counter unless a source was installed.
juce::uint32 nowMs();

// Installs a source (null restores the framework's counter). Message thread only.
void setClockSource (ClockSource source);
}
