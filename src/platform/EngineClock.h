// The one wall clock the engine reads. Sound never depends on it: it paces what the interface sees
// (knob displays, pattern-grid takes), dates host automation for a preset load, and, in real-time
// mode only, tells a host restart from a stall. Tests hand the processor a clock they drive.
#pragma once

#include <juce_core/juce_core.h>

namespace sorbel
{
class EngineClock
{
public:
    virtual ~EngineClock() = default;

    // Milliseconds on a free-running counter (wraps like the system's millisecond counter).
    virtual juce::uint32 now_ms() const noexcept { return juce::Time::getMillisecondCounter(); }

    // The system's millisecond counter.
    static const EngineClock& system() noexcept
    {
        static const EngineClock clock;
        return clock;
    }
};

// A clock a test moves by hand.
class ManualClock final : public EngineClock
{
public:
    juce::uint32 now_ms() const noexcept override { return ms; }
    void advance (juce::uint32 by) noexcept { ms += by; }

    juce::uint32 ms = 1000;
};
}
