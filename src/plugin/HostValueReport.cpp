/*
 * Carries parameter values and display changes from a rendering block to the processor's
 * listeners. A value goes out at once through a fixed array of atomic listener slots; a display
 * change is folded into an atomic bit mask, which report_now() empties after the marked parameters
 * have reported. Adding and removing listeners edits the same slots, and the telling counter keeps
 * a removal from returning while a block may still hold the pointer.
 */
#include "plugin/HostValueReport.h"

#include <thread>

namespace sorbel
{
namespace
{
// kDisplayAsked is set in every mask, so a request with no detail flag still differs from 0, which
// means nothing is pending. A latency change alone gives 1 | 8 = 9.
constexpr int kDisplayAsked = 1, kProgram = 2, kParameterInfo = 4, kLatency = 8, kNonParameterState = 16;

int bits_of (const juce::AudioProcessorListener::ChangeDetails& d) noexcept
{
    return kDisplayAsked | (d.programChanged ? kProgram : 0) | (d.parameterInfoChanged ? kParameterInfo : 0)
           | (d.latencyChanged ? kLatency : 0) | (d.nonParameterStateChanged ? kNonParameterState : 0);
}

juce::AudioProcessorListener::ChangeDetails details_of (int bits) noexcept
{
    return juce::AudioProcessorListener::ChangeDetails()
        .withProgramChanged ((bits & kProgram) != 0)
        .withParameterInfoChanged ((bits & kParameterInfo) != 0)
        .withLatencyChanged ((bits & kLatency) != 0)
        .withNonParameterStateChanged ((bits & kNonParameterState) != 0);
}
}

HostValueReport::HostValueReport (juce::AudioProcessor& p, const NIRD_HOST_PARAM_LIST* list) : processor (p), params (list)
{
    if (params != nullptr)
        for (auto* entry : *params)
            if (entry != nullptr)
                entry->road = this;
    startTimerHz (30);
}

HostValueReport::~HostValueReport()
{
    stopTimer();
    if (params != nullptr)
        for (auto* entry : *params)
            if (entry != nullptr)
                entry->road = nullptr;
}

void HostValueReport::listener_added (juce::AudioProcessorListener* listener) noexcept
{
    if (listener == nullptr)
        return;
    // All slots are searched before one is taken: the listener may sit behind a gap left by a
    // removal, and filling that gap would have it told twice.
    for (auto& slot : listeners)
        if (slot.load() == listener)
            return;
    for (int k = 0; k < kListeners; ++k)
    {
        juce::AudioProcessorListener* none = nullptr;
        if (listeners[(size_t) k].compare_exchange_strong (none, listener))
        {
            // Removals leave this count alone: with slots 0 to 2 taken, emptying slot 0 must not
            // hide slot 2.
            if (slots_used.load() <= k)
                slots_used.store (k + 1);
            return;
        }
    }
}

void HostValueReport::listener_removed (juce::AudioProcessorListener* listener) noexcept
{
    if (listener == nullptr)
        return;
    bool held = false;
    for (auto& slot : listeners)
    {
        // A failed exchange overwrites expected with the slot's content, so it is set afresh for
        // each slot.
        juce::AudioProcessorListener* expected = listener;
        held |= slot.compare_exchange_strong (expected, nullptr);
    }
    // A block that counted itself in before the slot emptied may still be telling the listener;
    // one that counts itself in after finds the slot empty (both orders are sequentially
    // consistent). Only the message thread waits here, for at most one block's calls.
    if (held)
        while (telling.load() != 0)
            std::this_thread::yield();
}

void HostValueReport::engine_value_set (int index, float value) noexcept
{
    // A listener being added meanwhile may miss this call; the message thread's report tells it.
    const int used = slots_used.load (std::memory_order_relaxed);
    if (index < 0 || used == 0)
        return;
    telling.fetch_add (1);
    for (int k = 0; k < used; ++k)
        if (auto* l = listeners[(size_t) k].load())
            l->audioProcessorParameterChanged (&processor, index, value);
    telling.fetch_sub (1);
}

void HostValueReport::host_display_changed (const juce::AudioProcessorListener::ChangeDetails& details, bool rendering)
{
    if (rendering)
        display_pending.fetch_or (bits_of (details), std::memory_order_release);
    else
        processor.updateHostDisplay (details);
}

void HostValueReport::report_now()
{
    if (params != nullptr)
        for (auto* p : *params)
            if (p != nullptr)
                p->report_pending_to_host();
    // Reading and clearing in one step leaves a request that arrives during the update for the
    // next report.
    if (const int bits = display_pending.exchange (0, std::memory_order_acq_rel); bits != 0)
        processor.updateHostDisplay (details_of (bits));
}
}
