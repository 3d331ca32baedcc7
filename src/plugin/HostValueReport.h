// Repeats on the message thread the host-parameter changes the engine made on the audio thread.
//
// JUCE's VST3 wrapper hands a change made on the audio thread to the host only as an output
// parameter change of that block; a host that reads its parameters through the edit controller
// (JUCE's own hosting, for one) never sees it, so a MIDI-mapped knob would move the sound but not
// the host's control. A change told on the message thread goes through the controller.
#pragma once

#include "engine/chain/NIRD_HOST_PARAM.h"

#include <juce_events/juce_events.h>

namespace sorbel
{
class HostValueReport : private juce::Timer
{
public:
    // `list` is the processor's host-parameter list; it outlives this report.
    explicit HostValueReport (const NIRD_HOST_PARAM_LIST* list);
    ~HostValueReport() override;

    // Tells the host every marked entry's value now (the timer does it 30 times a second).
    void report_now();

private:
    void timerCallback() override { report_now(); }

    const NIRD_HOST_PARAM_LIST* params;
};
}
