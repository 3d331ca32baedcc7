// The interface's clock in a unit test: it reads `now`, which only the test moves. Installed for
// the object's lifetime; the framework's counter comes back afterwards.
#pragma once

#include "gui/kit/UiClock.h"

namespace sorbel_test
{
struct ManualUiClock
{
    explicit ManualUiClock (juce::uint32 start)
    {
        now = start;
        sorbel::gui::setClockSource ([] { return now; });
    }
    ~ManualUiClock() { sorbel::gui::setClockSource (nullptr); }
    ManualUiClock (const ManualUiClock&) = delete;
    ManualUiClock& operator= (const ManualUiClock&) = delete;

    static inline juce::uint32 now = 0;
};
}
