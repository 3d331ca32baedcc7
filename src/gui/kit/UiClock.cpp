// The interface's millisecond clock.
#include "gui/kit/UiClock.h"

namespace sorbel::gui
{
namespace
{
// Readings go through one replaceable pointer; while it is null, the framework's millisecond
// counter answers.
ClockSource installed = nullptr;
}

juce::uint32 nowMs() { return installed != nullptr ? installed() : juce::Time::getMillisecondCounter(); }

void setClockSource (ClockSource source) { installed = source; }
}
