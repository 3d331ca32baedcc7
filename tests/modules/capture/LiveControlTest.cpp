// Live Control: rate floor, the silent start-up, key gestures and their commands' MIDI, events
// kept inside short sub-blocks, and the untouched audio.
#include "modules/capture/CaptureSlotFixture.h"
#include "modules/capture/LiveControlKeys.h"
#include "modules/capture/Vorlo_FX_oldFilter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kBlockMs = 64.0 * 1000.0 / kRate;

struct Event
{
    int64_t time; // samples since the rig started
    juce::MidiMessage message;
};

// A Live Control slot driven block by block with the process's key flags.
struct LiveRig
{
    capture_test::SlotRig rig { 9, kRate };
    std::vector<Event> events;
    int64_t block = 0;

    LiveRig() { rig.set (11, 1.0f); } // On
    ~LiveRig() { keys (false, false); }

    static void keys (bool up, bool down)
    {
        sorbel::capture::live_control_keys().page_up = up;
        sorbel::capture::live_control_keys().page_down = down;
    }

    void run (int blocks, bool up = false, bool down = false, int n = 64)
    {
        keys (up, down);
        float l[64] {}, r[64] {};
        for (int b = 0; b < blocks; ++b, ++block)
        {
            rig.midi.clear();
            rig.run (l, r, n);
            for (const auto m : rig.midi)
                events.push_back ({ block * 64 + m.samplePosition, m.getMessage() });
        }
    }

    int64_t first_controller (int number) const
    {
        for (const auto& e : events)
            if (e.message.isController() && e.message.getControllerNumber() == number)
                return e.time;
        return -1;
    }
};
}

TEST (LiveControl, RateFloor)
{
    struct Case { double given; double module; double analyser; };
    for (const Case k : { Case { 8000.0, 11025.0, 8000.0 }, Case { 48000.0, 48000.0, 48000.0 },
                          Case { 0.0, 11025.0, 44100.0 } })
    {
        Vorlo_FX_oldFilter m (k.given);
        EXPECT_EQ (m.get_sample_rate(), k.module) << k.given;
        EXPECT_EQ (m.page_up_analyser().get_sample_rate(), k.analyser) << k.given;
        m.set_Samplerate (96000.0);
        EXPECT_EQ (m.get_sample_rate(), 96000.0);
        EXPECT_EQ (m.page_up_analyser().get_sample_rate(), k.analyser); // the analysers keep theirs
    }
}

TEST (LiveControl, StartUpBlocksIgnoreGestures)
{
    LiveRig live;
    live.run (2);
    live.run (3, false, true); // a tap inside the first ten sub-blocks
    live.run (400);
    EXPECT_TRUE (live.events.empty());
}

TEST (LiveControl, SingleTapStartsTheWaitingSong)
{
    LiveRig live;
    live.run (12);
    const int64_t press = live.block * 64;
    live.run (5, false, true);
    live.run (400);

    // Song 0, marker 0, waiting: start pulse, marker note 0 on channel 1, the two first-song
    // pulses and the level, about 430 ms after the press.
    ASSERT_EQ (live.events.size(), 9u);
    const int64_t d = live.first_controller (27);
    // The window counts the 5 held blocks twice, so the command comes a little before 430 ms.
    EXPECT_NEAR ((double) (d - press) * 1000.0 / kRate, 430.0 - 4 * kBlockMs, 2.0 * kBlockMs);
    struct Expected { int offset; int status; int data1; int data2; };
    const Expected expected[] = {
        { 0, 0xB0, 27, 127 }, { 0, 0xB0, 28, 108 }, { 2, 0xB0, 27, 0 },  { 4, 0x90, 0, 64 },
        { 6, 0x80, 0, 64 },   { 8, 0xB0, 30, 127 }, { 10, 0xB0, 30, 0 }, { 12, 0xB0, 31, 127 },
        { 14, 0xB0, 31, 0 },
    };
    for (size_t i = 0; i < live.events.size(); ++i)
    {
        const auto& e = live.events[i];
        const auto* raw = e.message.getRawData();
        EXPECT_EQ (e.time - d, expected[i].offset) << i;
        EXPECT_EQ (raw[0], expected[i].status) << i;
        EXPECT_EQ (raw[1], expected[i].data1) << i;
        EXPECT_EQ (raw[2], expected[i].data2) << i;
    }
}

TEST (LiveControl, EventsStayInsideShortSubBlocks)
{
    for (int n : { 64, 10, 1 })
    {
        Vorlo_FX_oldFilter m (kRate);
        juce::MidiBuffer midi;
        m.Send_LIVE_CONTROL_Message (midi, 100, 8, n);
        ASSERT_EQ (midi.getNumEvents(), 8) << n; // reset: three pulses and a marker note
        for (const auto e : midi)
        {
            EXPECT_GE (e.samplePosition, 100);
            EXPECT_LE (e.samplePosition, 100 + std::min (14, n - 1)) << n;
        }
    }
}

TEST (LiveControl, HoldingPageDownMovesSongsThenResets)
{
    Vorlo_FX_oldFilter m (kRate);
    Vorlo_FX_oldFilter::Controls c;
    c.on = true;
    c.song = 3;
    juce::MidiBuffer midi;
    int64_t nextSongAt = -1, resetAt = -1;
    for (int64_t b = 0; b < 3000 && resetAt < 0; ++b)
    {
        midi.clear();
        m.process (c, false, b >= 10, midi, 0, 64);
        if (nextSongAt < 0 && m.get_song() == 4)
            nextSongAt = b - 10;
        for (const auto e : midi)
            if (e.getMessage().isController() && e.getMessage().getControllerNumber() == 29)
                resetAt = b - 10;
    }
    EXPECT_NEAR ((double) nextSongAt * kBlockMs, 1100.0, 2.0 * kBlockMs);
    EXPECT_NEAR ((double) resetAt * kBlockMs, 3500.0, 2.0 * kBlockMs);
    EXPECT_EQ (m.get_song(), 0);
    EXPECT_TRUE (m.is_waiting());
}

TEST (LiveControl, PageUpWithDoubleTapsUndoesThenClears)
{
    LiveRig live;
    live.run (12);
    for (int round = 0; round < 2; ++round)
    {
        live.run (2, true, false);
        live.run (2, true, true);
        live.run (2, true, false);
        live.run (2, true, true); // second press within the window: a double press
        live.run (2, true, false);
    }
    live.run (400, true, false);
    const int64_t undo = live.first_controller (26);
    const int64_t clear = live.first_controller (27);
    ASSERT_GE (undo, 0);
    ASSERT_GE (clear, 0);
    EXPECT_LT (undo, clear);
    EXPECT_EQ (live.events.size(), 4u); // two pulses, nothing else

    // Page Up with single taps toggles recording: record on, then record off.
    LiveRig rec;
    rec.run (12);
    for (int tap = 0; tap < 2; ++tap)
    {
        rec.run (2, true, true);
        rec.run (400, true, false);
    }
    ASSERT_EQ (rec.events.size(), 6u);
    EXPECT_EQ (rec.events[0].message.getControllerNumber(), 25);
    EXPECT_EQ (rec.events[1].message.getControllerNumber(), 32);
    EXPECT_EQ (rec.events[4].message.getControllerNumber(), 25);
}

TEST (LiveControl, LevelMode)
{
    Vorlo_FX_oldFilter m (kRate);
    Vorlo_FX_oldFilter::Controls c;
    c.on = true;
    c.level = 0.8538f;
    juce::MidiBuffer midi;
    const auto run = [&] (int blocks, bool up, bool down) {
        for (int b = 0; b < blocks; ++b)
            m.process (c, up, down, midi, 0, 64);
    };
    run (10, false, false);
    run (800, true, true); // Page Up held, Page Down held past 1.1 s: level mode
    run (2, true, false);
    EXPECT_TRUE (m.in_level_mode());
    midi.clear();
    run (2, true, true); // one tap: level down by 0.01
    run (400, true, false);
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ ((*midi.begin()).getMessage().getControllerValue(), 107);
    EXPECT_NEAR (m.get_level(), 0.8438, 1e-6);
    run (1, false, false);
    EXPECT_FALSE (m.in_level_mode());
}

TEST (LiveControl, AudioPassesUntouched)
{
    LiveRig live;
    float l[64], r[64];
    for (int i = 0; i < 64; ++i)
    {
        l[i] = 0.01f * (float) i;
        r[i] = -0.02f * (float) i;
    }
    live.rig.run (l, r, 64);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ (l[i], 0.01f * (float) i);
        ASSERT_EQ (r[i], -0.02f * (float) i);
    }
    EXPECT_TRUE (live.rig.fx->get_is_active());
}
