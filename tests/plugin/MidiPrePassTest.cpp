// Sustain pedal deferral and the reset controllers of the MIDI pre-pass.
#include "plugin/MidiPrePass.h"
#include "plugin/SubBlocks.h"

#include <gtest/gtest.h>

namespace
{
using Msg = juce::MidiMessage;

// The position is a sample offset within the block handed to the pre-pass.
struct Event { int position; juce::MidiMessage message; };

// Sends the events through the pass as one block and returns what comes out. Pedal and held-note
// state lives in the pass, so a second call with the same pass carries on from the first.
std::vector<Event> run (sorbel::MidiPrePass& pass, std::initializer_list<Event> events, int* allOff = nullptr)
{
    juce::MidiBuffer in, out;
    for (const auto& e : events)
        in.addEvent (e.message, e.position);
    // The callback only counts its calls, and does nothing when the caller gave no counter.
    pass.process (in, out, [allOff] { if (allOff) ++*allOff; });
    std::vector<Event> result;
    // The metadata points into the local buffer, so getMessage() makes messages that outlive it.
    for (const auto m : out)
        result.push_back ({ m.samplePosition, m.getMessage() });
    return result;
}
}

TEST (MidiPrePass, NoteOffHeldWhilePedalDownIsSentWhenItRises)
{
    sorbel::MidiPrePass pass;
    auto out = run (pass, { { 0, Msg::controllerEvent (1, 64, 127) }, { 10, Msg::noteOn (1, 60, (juce::uint8) 100) },
                            { 20, Msg::noteOff (1, 60) }, { 30, Msg::controllerEvent (1, 64, 0) } });
    // Two of four events come out: neither pedal message is forwarded. The assert also guards the
    // indexing below.
    ASSERT_EQ (out.size(), 2u);
    EXPECT_TRUE (out[0].message.isNoteOn());
    EXPECT_TRUE (out[1].message.isNoteOff());
    // The note-off sent at 20 leaves at 30, the sample of the pedal's rise.
    EXPECT_EQ (out[1].position, 30);
    EXPECT_EQ (out[1].message.getVelocity(), 0);
    EXPECT_FALSE (pass.isSustained (1));
}

TEST (MidiPrePass, ARepeatedNoteReleasesItsHeldOffFirst)
{
    sorbel::MidiPrePass pass;
    // Pedal value 64 already counts as down, and the note-on with velocity 0 at sample 2 is held
    // as a note-off.
    auto out = run (pass, { { 0, Msg::controllerEvent (1, 64, 64) }, { 1, Msg::noteOn (1, 60, (juce::uint8) 100) },
                            { 2, Msg::noteOn (1, 60, (juce::uint8) 0) }, { 3, Msg::noteOn (1, 60, (juce::uint8) 90) } });
    ASSERT_EQ (out.size(), 3u);
    // Passing false excludes note-ons with velocity 0, so the held event must come out as a real
    // note-off. It shares sample 3 with the repeated note and has to precede it, or it would end
    // the new note.
    EXPECT_TRUE (out[1].message.isNoteOff (false));
    EXPECT_EQ (out[1].position, 3);
    EXPECT_TRUE (out[2].message.isNoteOn());
    EXPECT_EQ (pass.deferredCount (1, 60), 0);
}

TEST (MidiPrePass, AllNotesOffDropsHeldOffsAndResetControllersReleaseThem)
{
    sorbel::MidiPrePass pass;
    int allOff = 0;
    auto out = run (pass, { { 0, Msg::controllerEvent (2, 64, 127) }, { 1, Msg::noteOff (2, 61) },
                            { 2, Msg::controllerEvent (2, 123, 0) } }, &allOff);
    // Controller 123 is not forwarded either; it reaches the caller through the callback alone.
    EXPECT_TRUE (out.empty());
    EXPECT_EQ (allOff, 1);
    EXPECT_FALSE (pass.isSustained (2));
    EXPECT_EQ (pass.deferredCount (2, 61), 0);

    // Channel 3 has no state left from the run above, though the pass is the same.
    out = run (pass, { { 0, Msg::controllerEvent (3, 64, 127) }, { 1, Msg::noteOff (3, 62) },
                       { 5, Msg::controllerEvent (3, 121, 0) }, { 6, Msg::noteOff (3, 63) } });
    ASSERT_EQ (out.size(), 3u);
    EXPECT_TRUE (out[0].message.isNoteOff());
    EXPECT_TRUE (out[1].message.isController()); // 121 is passed on after the release
    EXPECT_TRUE (out[2].message.isNoteOff());    // the pedal is up again
}

TEST (MidiPrePass, PedalStateIsPerChannelAndOtherEventsPassThrough)
{
    sorbel::MidiPrePass pass;
    // Only channel 1 has its pedal down, so the note-off on channel 2 is not held.
    auto out = run (pass, { { 0, Msg::controllerEvent (1, 64, 127) }, { 1, Msg::noteOff (2, 60) },
                            { 2, Msg::pitchWheel (1, 100) }, { 3, Msg::midiClock() } });
    ASSERT_EQ (out.size(), 3u);
    EXPECT_TRUE (out[0].message.isNoteOff());
    EXPECT_TRUE (out[1].message.isPitchWheel());
    EXPECT_TRUE (out[2].message.isMidiClock());
}

TEST (SubBlocks, APartIsCutIntoSixtyFourSampleBlocksAndARemainder)
{
    // Each pair is a start and a length, not an end: 300 gives four blocks of 64 and then 44 from
    // 256.
    struct Case { int64_t n; std::vector<std::pair<int64_t, int64_t>> blocks; };
    const Case cases[] = {
        { 300, { { 0, 64 }, { 64, 64 }, { 128, 64 }, { 192, 64 }, { 256, 44 } } },
        { 64, { { 0, 64 } } },
        { 10, { { 0, 10 } } },
        { 128, { { 0, 64 }, { 64, 64 } } },
    };
    for (const auto& c : cases)
    {
        std::vector<std::pair<int64_t, int64_t>> got;
        sorbel::forEachSubBlock (c.n, [&] (int64_t s, int64_t n) { got.emplace_back (s, n); });
        EXPECT_EQ (got, c.blocks) << c.n;
    }
}
