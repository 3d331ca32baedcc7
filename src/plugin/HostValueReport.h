// How the host learns of the host-parameter changes the engine makes while a block renders.
//
// On the audio thread the framework's own notification would hold the parameter's listener lock
// while it calls every listener, so a block could wait for whatever holds it on the message thread
// (a gesture, an edit the host takes its time over). The engine sets the value alone and this
// report tells the processor's listeners itself, from its own copy of their list, without a lock;
// for a VST3 host the wrapper's edit controller then hands the value with that block's output
// parameter changes, as it does for any change it hears of off the message thread.
//
// Those changes alone reach a host only through its processing; one that reads its parameters
// through the edit controller (JUCE's own hosting, for one) would not see a MIDI-mapped knob move.
// So every marked entry is also told again on the message thread, 30 times a second whether an
// editor is open or not, in full: the controller passes it to the host as an edit there, and the
// parameter's own listeners hear of it too.
//
// The host-display change a block asks for (a load's) waits for the same timer: the framework
// tells the listeners of it under the processor's listener lock, and the VST3 controller then
// rereads every parameter's texts.
#pragma once

#include "engine/chain/NIRD_HOST_PARAM.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>

namespace sorbel
{
class HostValueReport final : public EngineValueRoad, private juce::Timer
{
public:
    // Listeners of the processor told on the audio thread; any beyond these hear of a change from
    // the message thread's report alone.
    static constexpr int kListeners = 8;

    // `list` is the processor's host-parameter list; both outlive this report. Each entry's
    // changes made in a block take this road from here on.
    HostValueReport (juce::AudioProcessor& processor, const NIRD_HOST_PARAM_LIST* list);
    ~HostValueReport() override;

    // Message thread, beside the framework's own list (the processor's listener hooks). A removal
    // returns once no block is telling the listener any more.
    void listener_added (juce::AudioProcessorListener* listener) noexcept;
    void listener_removed (juce::AudioProcessorListener* listener) noexcept;

    // Audio thread: tells the listeners of the copy that parameter `index` now holds `value`.
    void engine_value_set (int index, float value) noexcept override;

    // Any thread: the host display changed; on the audio thread the change is told by the next
    // report, elsewhere at once. `rendering` says whether a block renders on this thread.
    void host_display_changed (const juce::AudioProcessorListener::ChangeDetails& details, bool rendering);

    // Message thread: tells the host every marked entry's value, and a host-display change a block
    // asked for, now (the timer does it 30 times a second).
    void report_now();

private:
    void timerCallback() override { report_now(); }

    juce::AudioProcessor& processor;
    const NIRD_HOST_PARAM_LIST* params;
    std::array<std::atomic<juce::AudioProcessorListener*>, kListeners> listeners {};
    // Slots ever taken, from the first: a block looks at these alone (none, most often outside a
    // host: it returns at once).
    std::atomic<int> slots_used { 0 };
    // Blocks telling the copy's listeners now: a removal waits for none to be left.
    std::atomic<int> telling { 0 };
    // The host-display changes asked for by blocks and not told yet (bits of kDisplay*).
    std::atomic<int> display_pending { 0 };
};
}
