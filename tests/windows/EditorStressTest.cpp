// Opening and closing the editor again and again while a host's audio thread runs blocks and
// records travel both ways. Passes when nothing breaks (the address-sanitizer build checks the
// memory as well).
#include "messages/CommandIds.h"
#include "messages/CommandRecordSupport.h"
#include "support/ScriptedPrompts.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace sorbel_window;

TEST (EditorStress, OpenAndCloseWithRecordsInFlightWhileAudioRuns)
{
    WindowSession s;
    // The latency preference tells the user to restart in a box; boxes are answered here so none
    // is left standing over the next tests' windows.
    sorbel_test::ScriptedPrompts prompts;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int n = 0;
        while (running)
        {
            midi.clear();
            if (++n % 20 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);
            if (n % 20 == 10)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), 7);
            buffer.clear();
            s.processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
            // Every other stretch of blocks stops, so the editor's drive and stall watch take over.
            std::this_thread::sleep_for (std::chrono::milliseconds ((n / 200) % 2 == 0 ? 2 : 30));
        }
    });

    for (int round = 0; round < 12; ++round)
    {
        for (int i = 0; i < 50; ++i)
        {
            s.postToEngine (sorbel::cmd::set_preference, i % 26, i % 2);
            s.postToEngine (sorbel::cmd::send_display_list, 0, 0);
            auto* levels = makeRecord (sorbel::cmd::note_levels);
            levels->payload = std::calloc (128, 1);
            s.postToInterface (levels);
        }
        pump (40 + (juce::uint32) round * 7);
        // Close with records still queued on both sides.
        s.postToEngine (sorbel::cmd::send_display_list, 0, 0);
        s.reopen();
    }
    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (s.processor.editor_open);
}
